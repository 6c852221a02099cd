/*
 * Holds back packets that arrive early and releases each sender's packets in id order. A worker
 * calls Enqueue, then GetNextCommand until it comes back empty, holding the client's Lock() for
 * each call, as these methods do not take it. The list has its own mutex and hands out shared
 * references.
 */
#include "common/vmkdsapi/commands/queue.h"

#include <algorithm>

namespace vm {

uint32_t TVMKDSNodeClient::LastPacketId(uint32_t aSourceNID) const {
  auto it = fSequences.find(aSourceNID);
  return it == fSequences.end() ? 0 : it->second.LastPacketId;
}

bool TVMKDSNodeClient::Enqueue(TVMKDSCommandRef aCommand) {
  TSequence& seq = fSequences[aCommand->SourceNID()];
  const uint32_t id = aCommand->SourcePID();
  // Ids at or below the last delivered one (read as a signed distance, so that the counter may
  // wrap) belong to the past.
  if (static_cast<int32_t>(id - seq.LastPacketId) <= 0) return false;
  // A repeated id leaves the packet already queued in place and gives false.
  return seq.Queue.emplace(id, std::move(aCommand)).second;
}

TVMKDSCommandRef TVMKDSNodeClient::GetNextCommand() {
  for (auto& [sourceNID, seq] : fSequences) {
    // Looking up the exact id, not the map's first entry, still works when the counter wraps:
    // after 0xFFFFFFFF the sum is 0. With 4 delivered and 6 and 7 queued, nothing is found and the
    // next sender is tried; once 5 arrives, successive calls give 5, 6 and 7.
    auto it = seq.Queue.find(seq.LastPacketId + 1);
    if (it == seq.Queue.end()) continue;
    TVMKDSCommandRef command = std::move(it->second);
    seq.Queue.erase(it);
    ++seq.LastPacketId;
    return command;
  }
  return {};
}

std::size_t TVMKDSNodeClient::QueueCount() const {
  std::size_t n = 0;
  for (const auto& [sourceNID, seq] : fSequences) n += seq.Queue.size();
  return n;
}

std::shared_ptr<TVMKDSNodeClient> TVMKDSNodeClientList::FindConnection(uint64_t aConnectionSerial) {
  std::lock_guard<std::mutex> g(fLock);
  for (auto& c : fClients)
    if (c->ConnectionSerial() == aConnectionSerial) return c;
  return nullptr;
}

std::shared_ptr<TVMKDSNodeClient> TVMKDSNodeClientList::Find(uint32_t aClientId) {
  std::lock_guard<std::mutex> g(fLock);
  // Searched from the back because RegisterClient appends and ids may repeat.
  for (auto it = fClients.rbegin(); it != fClients.rend(); ++it)
    if ((*it)->ClientId() == aClientId) return *it;
  return nullptr;
}

void TVMKDSNodeClientList::RegisterClient(uint32_t aClientId, uint64_t aConnectionSerial) {
  auto client = std::make_shared<TVMKDSNodeClient>(aClientId, aConnectionSerial);
  std::lock_guard<std::mutex> g(fLock);
  for (auto& c : fClients)
    if (c->ConnectionSerial() == aConnectionSerial) return;
  fClients.push_back(std::move(client));
}

bool TVMKDSNodeClientList::SocketLeft(uint64_t aConnectionSerial) {
  std::shared_ptr<TVMKDSNodeClient> gone;  // let go after the lock
  std::lock_guard<std::mutex> g(fLock);
  auto it = std::find_if(fClients.begin(), fClients.end(), [&](const std::shared_ptr<TVMKDSNodeClient>& c) {
    return c->ConnectionSerial() == aConnectionSerial;
  });
  if (it == fClients.end()) return false;
  gone = std::move(*it);
  fClients.erase(it);
  return true;
}

void TVMKDSNodeClientList::Clear() {
  // Declared before the guard and so destroyed after it: clients and their queued packets are
  // freed with fLock released.
  std::vector<std::shared_ptr<TVMKDSNodeClient>> gone;
  std::lock_guard<std::mutex> g(fLock);
  gone.swap(fClients);
}

int32_t TVMKDSNodeClientList::Count() {
  std::lock_guard<std::mutex> g(fLock);
  return static_cast<int32_t>(fClients.size());
}

}  // namespace vm
