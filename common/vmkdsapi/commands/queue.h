#pragma once
// The ordering queues of nodes that ask for strict order (ForceOrder): one node client per
// connection and node, which hands the connection's packets to the node one at a time and in the
// order of their packet ids.
//
// Packet ids are counted by the sending node for each destination connection and node (see
// TVMKDSCommandNode::Send), so a receiver sees, from each sending node of a connection, the ids
// 1, 2, 3, ... without gaps. A node client therefore keeps one sequence per sending node
// (SourceNID) of its connection; a packet waits only while an earlier id of its own sequence is
// still on its way through the router's pool.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/utils/exceptions.h"
#include "common/vmkdsapi/commands.h"

namespace vm {

VM_EXCEPTION(EVMKDSNodeClientException, Exception);

// Orders two packets by SourcePID: the 32-bit difference left minus right, read as signed.
struct TPacketSorter {
  static int32_t Compare(const TVMKDSCommand& aLeft, const TVMKDSCommand& aRight) {
    return static_cast<int32_t>(aLeft.SourcePID() - aRight.SourcePID());
  }
};

class TVMKDSNodeClient : public TObjectEx {
  VM_CLASS(TVMKDSNodeClient, EVMKDSNodeClientException)

  explicit TVMKDSNodeClient(uint32_t aClientId, uint64_t aConnectionSerial = 0)
      : fClientId(aClientId), fConnectionSerial(aConnectionSerial) {}
  ~TVMKDSNodeClient() override = default;

  // Guards every member below; held only briefly, never while a node handles a packet.
  std::mutex& Lock() { return fLock; }

  // The members below are read and written under Lock().
  uint32_t ClientId() const { return fClientId; }
  // The connection (TVMKDSCommandSocket::ConnectionSerial) whose packets this client orders.
  uint64_t ConnectionSerial() const { return fConnectionSerial; }
  bool IsBusy() const { return fIsBusy; }
  void SetBusy(bool aValue) { fIsBusy = aValue; }
  // The id of the last packet delivered from sending node aSourceNID (0 before the first).
  uint32_t LastPacketId(uint32_t aSourceNID) const;
  // Queues a packet (the client keeps the reference). A packet whose id was already delivered, or
  // that repeats a queued id, is dropped: nothing could ever deliver it. False when dropped.
  bool Enqueue(TVMKDSCommandRef aCommand);
  // The next packet in order: the lowest queued id of a sequence when it is exactly one above the
  // last delivered id of that sequence (which it then becomes); empty otherwise.
  TVMKDSCommandRef GetNextCommand();
  // Packets waiting for an earlier id.
  std::size_t QueueCount() const;

 private:
  struct TSequence {
    uint32_t LastPacketId = 0;
    std::map<uint32_t, TVMKDSCommandRef> Queue;  // by SourcePID
  };

  std::mutex fLock;
  const uint32_t fClientId;
  const uint64_t fConnectionSerial;
  bool fIsBusy = false;  // a worker is delivering from this client
  std::map<uint32_t, TSequence> fSequences;  // by SourceNID
};

// The node clients of one node, one per announced connection. Clients are told apart by their
// connection's serial, not its id: a client library's connection always has id 0, and the packets
// an ended connection left behind are still delivered through its own client while a new
// connection with the same id has started its sequences afresh.
class TVMKDSNodeClientList : public TObjectEx {
  VM_CLASS(TVMKDSNodeClientList, EVMKDSNodeClientException)

  // A worker that drains a client keeps it alive through its shared reference, even while the
  // connection leaves and the client is removed from the list.
  std::shared_ptr<TVMKDSNodeClient> FindConnection(uint64_t aConnectionSerial);
  // The newest client of connection id aClientId (for diagnostics).
  std::shared_ptr<TVMKDSNodeClient> Find(uint32_t aClientId);
  // A new client for a connection that joins (nothing when it has one already).
  void RegisterClient(uint32_t aClientId, uint64_t aConnectionSerial);
  // Removes and lets go of the connection's client; false when there was none.
  bool SocketLeft(uint64_t aConnectionSerial);
  void Clear();
  int32_t Count();

 private:
  std::mutex fLock;  // guards fClients
  std::vector<std::shared_ptr<TVMKDSNodeClient>> fClients;
};

}  // namespace vm
