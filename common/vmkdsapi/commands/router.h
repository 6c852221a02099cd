#pragma once
// The command router: the hub of one program's command transport. It is a thread pool that owns
// the program's connections, runs the handshake on each new one, delivers every incoming packet
// to the node its DestNID names on a worker of the pool, sends outgoing packets to one connection
// or to all, sends (service) and reads (client) status packets, tells nodes and listeners when
// connections join and leave, and frees connections that have ended, whatever ended them.
//
// The service creates one server router, which accepts many connections and asks its owner
// (OnCanAcceptSocket) whether to keep each; the client library creates one client router for its
// single connection (id 0).
//
// Delivery is fair and keeps each connection's order. Every active connection has a queue of its
// received packets, first in, first out. Connections with packets wait in a ring; a worker takes
// the connection at the head of the ring, hands its oldest packet to the node, and puts the
// connection back at the tail if more wait. So one connection's packets are handled one at a time
// in the order it sent them, and a packet waits for at most one packet of every other connection
// per packet ahead of it in its own queue. The pool's jobs are interchangeable turns ("serve the
// next connection"): the socket thread hands each turn straight to an idle worker, or to the
// first-in-first-out queue of turns that finishing workers take (TThreadPool::RunJobDirect), so no
// dispatcher thread stands between a packet and its node; the worker frees the turn itself.
//
// Memory: until its handshake has completed a connection accepts only messages of the handshake's
// size (kVMKDSHandshakeMessageLimit); afterwards up to kVMKDSMaxPacketSize. Every received
// packet's memory counts against the process's receive budget (platform/namedpipe.h) until a
// worker has handed it to its node, so all connections together never hold more than the budget
// in received packets (beyond one packet larger than it): reading waits while the budget is spent. A connection whose
// queue holds MaxQueuedPackets packets or MaxQueuedBytes bytes is read no further (back-pressure:
// its peer's writes wait in the system) until a worker has taken a packet from it. A service's
// connections also limit what waits for their peers (TVMKDSOutputLimits, sockets.h): a client
// that does not take its answers is read no further until it does. When the sweep frees a
// connection that let much wait for its peer (TVMKDSCommandSocket::HadLargeBacklog), the freed
// heap is given back to the system.
//
// Joining: a connection's numbering (every node's send counters for it) and the node clients of
// the strictly ordered nodes are settled before the connection is active, so no handler, listener
// or node that sends the moment it hears of the connection can be numbered twice, and a packet the
// peer sends the moment it is told "ready" finds its node client.
//
// Leaving: the packets a connection had received before it ended are still handled, in order;
// what nodes answer them is dropped, since the connection is gone. Listeners and nodes hear of the
// end (setRemove) after the last of those packets, and the sweep frees the connection only then.
// A connection that joins while an ended connection of the same peer user still has such packets
// is held (read within the queue limits above, but not served) until they are handled, so a
// peer that writes, closes and reconnects never sees its new packets overtake the old ones. A held
// connection is still read so that its own end is seen: a peer that writes and leaves while held
// gives back its place among the listener's live connections at once.
//
// Threads: socket threads run the handler methods (queuing, handshake results, status, join and
// leave notices) with that socket's handler list locked; pool workers run the nodes'
// HandleCommand with no transport lock held; a maintenance thread frees ended connections as soon
// as one is flagged (busy pool or not), ends handshakes that take too long (a service's
// connection whose client has not identified itself within the identify time-out, any connection
// whose handshake has not ended within the handshake time-out) and makes sure ended connections
// get swept. A service's connection is established (TVMKDSCommandSocket::MarkEstablished) when its
// handshake completes: until then it counts among the listener's pending connections. Any thread may send; a packet goes out with no connection list locked
// (its socket is pinned meanwhile, see TVMKDSCommandSocket::TSendPin).
// Lock order: a connection list, then a socket's out-queue; a connection list, then the node list,
// then a node's client list, then one node client; the node lookup lock, then the node list; a
// socket's handler list, then the serve lock (which guards the queues and the ring and is held
// only briefly, with no other lock taken under it).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/lists/methodlist.h"
#include "common/lists/threadlist.h"
#include "common/threading/brieflock.h"
#include "common/threading/threadpool.h"
#include "common/vmkdsapi/clienttypes.h"
#include "common/vmkdsapi/commands.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/packetsniffer.h"
#include "common/vmkdsapi/commands/queue.h"
#include "common/vmkdsapi/commands/sockets.h"
#include "common/vmkdsapi/status.h"

namespace vm {

VM_EXCEPTION(EVMKDSCommandRouterException, Exception);
VM_EXCEPTION(EVMKDSCommandNodeException, Exception);

enum TVMKDSSocketEventType : uint8_t { setAdd = 0, setRemove = 1 };

// The largest message of a connection that has not completed its handshake: the largest
// handshake packet ("HSFL") or status packet, with its header.
inline constexpr uint32_t kVMKDSHandshakeMessageLimit = static_cast<uint32_t>(
    kVMKDSPacketHeaderSize +
    (sizeof(TVMKDSHandshakeFailure) > kVMKDSStatusPayloadSize ? sizeof(TVMKDSHandshakeFailure)
                                                              : kVMKDSStatusPayloadSize));

class TVMKDSCommandRouter;
class TVMKDSCommandNode;
class TDeadSocketCleaner;
class TRouterMaintenance;

using TOnRouterSocketEvent = TMethod<void(TVMKDSCommandSocket*, TVMKDSSocketEventType)>;
using TOnRouterSocketEvents = TThreadSafeMethodList<TOnRouterSocketEvent>;
// Asked for each connection that completed its handshake (service only). On entry aCode is 0,
// aMsg empty, aErrCode 0 and aCanAccept false.
using TOnRouterCanAcceptSocket = std::function<void(TVMKDSCommandSocket& aSocket, uint32_t& aCode,
                                                    std::string& aMsg, uint32_t& aErrCode, bool& aCanAccept)>;
// Every status packet a client router reads, and a failed handshake (scFatalError).
using TOnVMKDSRouterStatus = std::function<void(uint32_t aStatus, uint32_t aErrCode, const std::string& aMsg)>;

// The registered nodes; node ids are unique.
class TVMKDSCommandNodeList : public TThreadList<TVMKDSCommandNode*> {
  VM_CLASS(TVMKDSCommandNodeList, EThreadListException)
  // Under the list's lock.
  TVMKDSCommandNode* NodeBySig(uint32_t aNodeId);
  bool NodeExists(uint32_t aNodeId) { return NodeBySig(aNodeId) != nullptr; }
};

// An endpoint with a four-letter node id. Derived classes implement HandleCommand, which runs on
// a pool worker; the packet is valid for the call, and a node that keeps it takes a reference.
//
// A node registers with the router when it is created and must be gone before the router is.
// A derived class calls UnRegister() first thing in its own destructor, so that no delivery can
// reach a half-destroyed node: UnRegister waits for deliveries in progress; packets still queued
// for the node are dropped when their turn comes.
class TVMKDSCommandNode : public TIObjectExNonRef {
  VM_CLASS(TVMKDSCommandNode, EVMKDSCommandNodeException)

  // Raises "A node with this same signature already exists!" for a node id already registered.
  TVMKDSCommandNode(std::string aName, uint32_t aNodeID, bool aForceOrder, TVMKDSCommandRouter& aRouter);
  ~TVMKDSCommandNode() override;

  // Leaves the router (once; "This node is not registered" when it never was) and waits until no
  // delivery to this node is in progress, unless called from inside one.
  void UnRegister();

  // Handles one delivered packet, on a pool worker.
  virtual void HandleCommand(TVMKDSCommand& aCommand) = 0;
  // A connection joined (setAdd) or left (setRemove). Runs with the node list locked: it must not
  // register or unregister nodes.
  virtual void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType);

  // Stamps the packet with this node's id and its next packet id for the packet's destination
  // (connection and node) and routes it; returns the id. The caller sets DestCID, DestNID, the
  // command code and the payload, and keeps its reference. A packet for every connection
  // (DestCID 0xFFFFFFFF) goes out as one copy per active connection, each numbered for its
  // connection; the id of the last copy is returned (0 when there was no connection).
  uint32_t Send(TVMKDSCommand& aCommand);
  uint32_t SendEx(uint32_t aCommandSig, TVMKDSCommand& aCommand);
  // Addresses aReply to the sender of aSource (DestPID, DestCID, DestNID from its SourcePID,
  // SourceCID, SourceNID), sets its command code and sends it.
  uint32_t Reply(uint32_t aCommandSig, const TVMKDSCommand& aSource, TVMKDSCommand& aReply);
  // For HandleCommand implementations that meet a code they do not know: logs it; no answer.
  void CommandNotHandled(const TVMKDSCommand& aCommand);

  const std::string& Name() const { return fName; }
  uint32_t NodeId() const { return fNodeID; }
  bool ForceOrder() const { return fForceOrder; }
  TVMKDSCommandRouter& Router() const { return fRouter; }
  // Packets this node has sent, whatever their destination.
  int32_t PacketCount() const { return fPacketId.load(); }
  TVMKDSNodeClientList& Clients() { return fClients; }

 private:
  friend class TVMKDSCommandRouter;
  friend class TVMKDSCommandRoute;

  // Routes a packet of connection aConnectionSerial to the node: at once, or through the
  // connection's node client (ForceOrder).
  void DeliverCommand(TVMKDSCommand& aCommand, uint64_t aConnectionSerial);
  uint32_t NewPacketId(uint32_t aDestCID, uint32_t aDestNID);
  // A connection joins (or, in a service, where ids never repeat, has left): its send counters
  // start again at 1.
  void ResetPacketIds(uint32_t aDestCID);
  void SocketLeft(uint32_t aClientId, uint64_t aConnectionSerial, bool aForgetCounters);

  std::string fName;
  const uint32_t fNodeID;
  std::atomic<int32_t> fPacketId{0};
  TVMKDSNodeClientList fClients;
  const bool fForceOrder;
  TVMKDSCommandRouter& fRouter;
  std::mutex fPacketIdLock;  // guards fPacketIds
  std::unordered_map<uint64_t, uint32_t> fPacketIds;  // (DestCID << 32 | DestNID) -> last id given
  std::atomic<bool> fRegistered{false};
  std::atomic<int32_t> fInFlight{0};  // deliveries to this node in progress
};

class TVMKDSCommandRouter : public TThreadPool, public IVMKDSSocketEventHandler {
  VM_CLASS(TVMKDSCommandRouter, EVMKDSCommandRouterException)
  std::string_view LogTagName() const override { return "Router"; }

  // How long a connection may take from its start to the end of its handshake, and (service) to
  // its client's identification ("INIT", which a client sends at once).
  static constexpr uint32_t kDefaultHandshakeTimeOut = 30000;
  static constexpr uint32_t kDefaultIdentifyTimeOut = 5000;
  // How long the router's end waits for its connections to write what was sent before.
  static constexpr uint32_t kWriteOutOnCloseMs = 2000;
  // Back-pressure: a connection is read no further while its queue holds this many packets or
  // bytes (a single larger packet is still taken when the queue is empty).
  static constexpr uint32_t kDefaultMaxQueuedPackets = 64;
  static constexpr size_t kDefaultMaxQueuedBytes = size_t{16} * 1024 * 1024;

  // Create with TThreadEx::Create<TVMKDSCommandRouter>(serverMode, 4, 0).
  TVMKDSCommandRouter(bool aServerRouter, uint32_t aPoolSize = 4, int32_t aPriority = 0);
  // Lets every active connection write out its queue (up to kWriteOutOnCloseMs), stops the pool,
  // frees every connection (active first, then those in the handshake list). Every node must be
  // gone and every listener unregistered before.
  ~TVMKDSCommandRouter() override;

  // Takes ownership of a new connection: attaches a handshake, starts the socket and, in client
  // mode, starts the handshake.
  void AddSocket(std::unique_ptr<TVMKDSCommandSocket> aSocket);

  void RegisterSocketEvent(const TOnRouterSocketEvent& aEvent);
  void UnRegisterSocketEvent(const TOnRouterSocketEvent& aEvent);

  // Service: sends every active connection a status packet and closes it once that is written.
  void DisconnectAllSockets(uint32_t aCode, std::string_view aMessage, uint32_t aErrCode);
  // Service: a status packet to one connection (only while it is cssActive).
  void SendStatus(TVMKDSCommandSocket& aSocket, uint32_t aCode, std::string_view aMessage, uint32_t aErrCode);
  // Service: SendStatus, then close the connection once its queue is written.
  void DropSocketWithError(TVMKDSCommandSocket& aSocket, uint32_t aCode, std::string_view aMessage,
                           uint32_t aErrCode);

  // A connection has ended: a sweep is due.
  void FlagDeadSocket();
  // The ClientType of the active connection the packet arrived on (sctUnknown when none).
  TVMKDSClientType GetVMKDSClientType(const TVMKDSCommand& aCommand);
  // True while the pool works or jobs wait.
  bool Busy() const { return fPoolBusy.load() || JobCount() > 0 || DirectJobCount() > 0; }
  bool IsServerRouter() const { return fIsServerRouter; }

  // Routes an outgoing packet (used by the nodes' Send and Reply): to every active connection for
  // DestCID 0xFFFFFFFF, otherwise to the connection DestCID. Undeliverable packets are logged and
  // dropped. False when nothing was queued.
  bool SendPacket(TVMKDSCommand& aCommand);

  // Set before the first connection.
  TOnRouterCanAcceptSocket OnCanAcceptSocket;
  TOnVMKDSRouterStatus OnRouterStatus;

  // This router's own handshake record, in place of the program's class record (two ends in one
  // process). Set before the first connection.
  void SetHandshakeIdent(const TVMKDSClientAppIdentInfo& aIdent) { fHandshakeIdent = aIdent; }
  // How long a connection may stay in its handshake (until it is active) before it is closed.
  void SetHandshakeTimeOut(uint32_t aMilliseconds) { fHandshakeTimeOut = aMilliseconds; }
  uint32_t HandshakeTimeOut() const { return fHandshakeTimeOut.load(); }
  // Service: how long a new connection may stay silent before its client's "INIT" (at most the
  // handshake time-out). Set before the first connection.
  void SetIdentifyTimeOut(uint32_t aMilliseconds) { fIdentifyTimeOut = aMilliseconds; }
  uint32_t IdentifyTimeOut() const { return fIdentifyTimeOut.load(); }

  // Back-pressure limits of each connection's queue (see the top of this file). Set before the
  // first connection; a value of 0 keeps the current one.
  void SetQueueLimits(uint32_t aMaxPackets, size_t aMaxBytes);
  uint32_t MaxQueuedPackets() const { return fMaxQueuedPackets.load(); }
  size_t MaxQueuedBytes() const { return fMaxQueuedBytes.load(); }
  // Service: what may wait for the peer of each connection (sockets.h). Set before the first
  // connection.
  void SetOutputLimits(const TVMKDSOutputLimits& aLimits) { fOutputLimits = aLimits; }
  const TVMKDSOutputLimits& OutputLimits() const { return fOutputLimits; }

  // For diagnostics and tests.
  // Packets received and not yet taken by a worker, over all connections.
  size_t QueuedPacketCount();
  // How often a connection was held back because its queue was full.
  uint32_t ReadPauseCount() const { return fReadPauses.load(); }
  int32_t ActiveSocketCount();
  int32_t HandshakeSocketCount();
  std::vector<uint32_t> ActiveSocketIds();
  TVMKDSCommandNodeList& Nodes() { return fNodes; }

  // IVMKDSSocketEventHandler, for live connections.
  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override;
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override;
  void ISocketPrimaryHandler(TVMKDSCommandSocket& aSocket) override;
  void ISocketTimeOut(TVMKDSCommandSocket& aSocket, bool& aHandled) override;
  // The router does nothing with write notices: they may wait (no wake-up per packet sent).
  bool ISocketWantsPromptWriteNotice() const override { return false; }

 protected:
  void PoolStarted() override;
  void PoolFinished() override;

 public:
  // A packet logger attached to no socket: attach it (AddHandler) to log a connection's traffic.
  TVMKDSCommandSniffer& CommandSniffer() { return fCommandSniffer; }

 private:
  friend class TVMKDSCommandNode;
  TVMKDSCommandSniffer fCommandSniffer;
  friend class TDeadSocketCleaner;
  friend class TRouterMaintenance;
  friend class TVMKDSCommandRoute;
  struct TConnectionQueue;
  using TConnectionQueueRef = std::shared_ptr<TConnectionQueue>;

  void RegisterNode(TVMKDSCommandNode& aNode);
  void UnRegisterNode(TVMKDSCommandNode& aNode);
  // The node with that id, or null; fNodeLookupLock is held (shared or exclusive).
  TVMKDSCommandNode* FindNode(uint32_t aNodeId);
  void SvrSocketHandshakeFinished(TVMKDSCommandSocketHandshake& aHandshake);
  void SvrClientIdentified(TVMKDSCommandSocketHandshake& aHandshake);
  void CliSocketHandshakeFinished(TVMKDSCommandSocketHandshake& aHandshake);
  void SocketHandshakeAborted(TVMKDSCommandSocketHandshake& aHandshake);
  void HandleVMKDSStatus(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand);
  bool SendToSocket(TVMKDSCommand& aCommand);
  void DispatchSocketEvent(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType);
  // SocketChanged to every node.
  void BroadcaseNodeChange(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType);
  void BroadcastSocketLeft(uint32_t aSocketId, uint64_t aConnectionSerial);
  // Before a connection becomes active: settles its numbering and node clients in every node, and
  // its queue, held behind the ended connections of the same peer user that still have packets.
  void ConnectionJoining(TVMKDSCommandSocket& aSocket);
  // The connection's packets are all handled: listeners and nodes hear of its end, connections
  // held behind it go on, and the sweep may free it.
  void SettleConnection(TVMKDSCommandSocket& aSocket);
  // The packets of a held connection may be served: puts it into the ring (or settles it, when it
  // has ended with nothing left). Under fServeLock; true when a worker's turn is due.
  bool ReleaseHeld(const TConnectionQueueRef& aQueue, std::vector<TVMKDSCommandSocket*>& aSettle);
  // Frees the ended connections of a list (telling the nodes for the active list); true when a
  // connection that has ended is still waiting for its thread to finish.
  bool CleanDeadSockets(TVMKDSCommandSocketList& aList, bool aTellNodes);
  void SweepDeadSockets();
  // Maintenance: closes handshakes past their time-out; flags a sweep for ended connections.
  void CheckConnections();
  void ParkHandshake(TVMKDSCommandSocketHandshake& aHandshake);
  // Queues a received packet for its connection; false when the connection must be read no
  // further for now (its queue is full).
  bool QueuePacket(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand);
  // A worker's turn: the oldest packet of the connection at the head of the ring (nothing when no
  // connection waits), then handing it to its node.
  void ServeNextConnection();
  // Puts a connection back into the ring after its packet was handled (or lets it rest).
  void ConnectionServed(const TConnectionQueueRef& aQueue);
  // The connection is being freed: its queue is dropped.
  void DropConnectionQueue(TVMKDSCommandSocket& aSocket);
  // Whether the connection's end has been announced after its last packet (or it never joined).
  bool ConnectionSettled(const TVMKDSCommandSocket& aSocket);

  TVMKDSCommandNodeList fNodes;
  // Taken shared by every packet's node lookup (socket threads and workers look up at once without
  // waiting for each other) and exclusively, besides the list's lock, to add or remove a node.
  std::shared_mutex fNodeLookupLock;
  TVMKDSCommandSocketList fActiveSockets;
  TVMKDSCommandSocketList fHandshakeSockets;
  const bool fIsServerRouter;
  std::atomic<bool> fDeadSocketFlag{false};
  std::unique_ptr<TDeadSocketCleaner> fDeadSocketCleaner;
  TOnRouterSocketEvents fOnSocketEvents;
  std::atomic<bool> fPoolBusy{false};
  std::atomic<bool> fShuttingDown{false};
  std::optional<TVMKDSClientAppIdentInfo> fHandshakeIdent;
  std::atomic<uint32_t> fHandshakeTimeOut{kDefaultHandshakeTimeOut};
  std::atomic<uint32_t> fIdentifyTimeOut{kDefaultIdentifyTimeOut};
  // When a connection in its handshake is closed: without its client's identification (0 once it
  // came, or on a client), and without the handshake's end.
  struct THandshakeDeadlines {
    uint64_t Identify = 0;
    uint64_t Complete = 0;
  };
  std::mutex fDeadlineLock;  // guards fHandshakeDeadlines
  std::unordered_map<const TVMKDSCommandSocket*, THandshakeDeadlines> fHandshakeDeadlines;
  std::mutex fMaintenanceLock;  // guards fMaintenance against its reset while a socket flags
  std::unique_ptr<TRouterMaintenance> fMaintenance;
  std::atomic<uint32_t> fMaxQueuedPackets{kDefaultMaxQueuedPackets};
  std::atomic<size_t> fMaxQueuedBytes{kDefaultMaxQueuedBytes};
  std::atomic<uint32_t> fReadPauses{0};
  TVMKDSOutputLimits fOutputLimits;
  TBriefLock fServeLock;  // guards fQueues, fServeRing and every queue's members
  std::unordered_map<const TVMKDSCommandSocket*, TConnectionQueueRef> fQueues;
  struct TQueuedPacket {
    TVMKDSCommandRef Packet;
    std::shared_ptr<const void> Lease;  // its share of the receive budget
  };
  std::deque<TConnectionQueueRef> fServeRing;  // connections with packets waiting for a worker
};

}  // namespace vm
