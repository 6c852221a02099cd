/*
 * Keeps the announcers in order of arrival and moves the role among them, running the change
 * handler while the monitor's lock is held. Monitors with a predicate also join a shared list, so
 * that one call can recheck them. That call locks the list first and each monitor second, so a
 * handler or predicate must not create or destroy such a monitor or call RevalidateAll.
 */
#include "service/kerndale/activesocketmonitor.h"

#include <algorithm>

namespace vm {

namespace {
// The monitors with a predicate, for RevalidateAll.
std::mutex gMonitorsLock;  // guards gMonitors
std::vector<TVMKDSActiveSocketMonitor*> gMonitors;
}  // namespace

TVMKDSActiveSocketMonitor::TVMKDSActiveSocketMonitor(TCanHoldRole aCanHold) : fCanHold(std::move(aCanHold)) {
  if (fCanHold) {
    std::lock_guard g(gMonitorsLock);
    gMonitors.push_back(this);
  }
  LogInfo("Created");
}

TVMKDSActiveSocketMonitor::~TVMKDSActiveSocketMonitor() {
  if (fCanHold) {
    std::lock_guard g(gMonitorsLock);
    // Waits for a running RevalidateAll, which would otherwise use a monitor being destroyed.
    gMonitors.erase(std::remove(gMonitors.begin(), gMonitors.end(), this), gMonitors.end());
  }
  LogInfo("Destroying");
}

void TVMKDSActiveSocketMonitor::RevalidateAll() {
  std::lock_guard g(gMonitorsLock);
  for (TVMKDSActiveSocketMonitor* m : gMonitors) m->Revalidate();
}

void TVMKDSActiveSocketMonitor::AddSocket(uint32_t aSocketId, uint32_t aPeerUid) {
  LogInfo(SafeFormat("Adding %d", {static_cast<int32_t>(aSocketId)}));
  std::lock_guard g(fLock);
  for (const TEntry& e : fSocketIds)
    if (e.SocketId == aSocketId) return;
  // Stored even when it may not hold the role now, since Revalidate can choose it later.
  fSocketIds.push_back({aSocketId, aPeerUid});
  if (fActiveId.load() == 0 && MayHold(aPeerUid)) MakeActive(aSocketId);
  else if (!MayHold(aPeerUid))
    LogWarning(SafeFormat("Connection %d of user %d is not of the session's user and cannot hold the role",
                          {static_cast<int32_t>(aSocketId), static_cast<int32_t>(aPeerUid)}));
}

void TVMKDSActiveSocketMonitor::RemoveSocket(uint32_t aSocketId) {
  LogInfo(SafeFormat("Removing socket %d", {static_cast<int32_t>(aSocketId)}));
  std::lock_guard g(fLock);
  for (auto it = fSocketIds.begin(); it != fSocketIds.end(); ++it)
    if (it->SocketId == aSocketId) {
      // Removed before the successor is sought, so the leaving connection cannot be chosen again.
      fSocketIds.erase(it);
      break;
    }
  if (fActiveId.load() == aSocketId) MakeActive(FirstEligible());
}

void TVMKDSActiveSocketMonitor::Revalidate() {
  std::lock_guard g(fLock);
  const uint32_t active = fActiveId.load();
  if (active != 0) {
    for (const TEntry& e : fSocketIds)
      if (e.SocketId == active && !MayHold(e.Uid)) {
        MakeActive(FirstEligible());
        return;
      }
    // A holder that still qualifies keeps the role, even if an earlier announcer now qualifies
    // too.
    return;
  }
  // With no candidate a vacant role stays as it is and the handler is not called.
  if (const uint32_t first = FirstEligible(); first != 0) MakeActive(first);
}

std::vector<uint32_t> TVMKDSActiveSocketMonitor::Sockets() {
  std::lock_guard g(fLock);
  std::vector<uint32_t> ids;
  for (const TEntry& e : fSocketIds) ids.push_back(e.SocketId);
  return ids;
}

uint32_t TVMKDSActiveSocketMonitor::FirstEligible() const {
  for (const TEntry& e : fSocketIds)
    if (MayHold(e.Uid)) return e.SocketId;
  return 0;
}

void TVMKDSActiveSocketMonitor::MakeActive(uint32_t aNewId) {
  const uint32_t old = fActiveId.load();
  LogInfo(SafeFormat("Changing socket from %d to %d", {static_cast<int32_t>(old), static_cast<int32_t>(aNewId)}));
  // Stored before the call, so the handler already sees the new holder in ActiveSocket().
  fActiveId.store(aNewId);
  if (OnSocketChange) OnSocketChange(old, aNewId);
}

}  // namespace vm
