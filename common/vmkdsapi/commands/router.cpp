#include "common/vmkdsapi/commands/router.h"

#include <algorithm>
#include <cstring>

#include "common/utils/exceptionhandler.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/thread.h"

namespace vm {

namespace {

// The node whose delivery runs on this thread, so that a node unregistering from inside its own
// HandleCommand does not wait for itself.
thread_local const TVMKDSCommandNode* tDeliveringNode = nullptr;

}  // namespace

// Handler of refused and failed connections: drops whatever still arrives and asks for a sweep
// when the connection ends.
class TDeadSocketCleaner : public TIObjectExNonRef, public IVMKDSSocketEventHandler {
  VM_CLASS(TDeadSocketCleaner, EVMKDSCommandRouterException)
  explicit TDeadSocketCleaner(TVMKDSCommandRouter& aRouter) : fRouter(aRouter) {}

  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override {
    LogInfo("TDeadSocketCleaner.ISocketDestroying");
    aSocket.RemoveHandler(this);
  }
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override {
    aSocket.RemoveHandler(this);
    fRouter.FlagDeadSocket();
  }
  void ISocketPrimaryHandler(TVMKDSCommandSocket&) override { LogInfo("TDeadSocketCleaner.ISocketPrimaryHandler"); }
  void ISocketTimeOut(TVMKDSCommandSocket&, bool&) override { LogInfo("TDeadSocketCleaner.ISocketTimeOut"); }
  bool ISocketWantsPromptWriteNotice() const override { return false; }

 private:
  TVMKDSCommandRouter& fRouter;
};

// One turn of a pool worker: serve the connection at the head of the ring. Turns are
// interchangeable, so the order in which the pool starts them does not matter.
class TVMKDSCommandRoute : public TPoolJob {
  VM_CLASS(TVMKDSCommandRoute, EVMKDSCommandRouterException)

  explicit TVMKDSCommandRoute(TVMKDSCommandRouter& aRouter) : fRouter(aRouter) {}
  void Execute(uint32_t) override { fRouter.ServeNextConnection(); }

 private:
  TVMKDSCommandRouter& fRouter;
};

// Sweeps ended connections as soon as one is flagged, whatever the pool is doing (a pool that
// never goes idle must not keep them), closes handshakes that take too long, and makes sure ended
// connections get swept: a connection may end after the sweep its own end asked for has run.
class TRouterMaintenance : public TThreadEx {
  VM_CLASS(TRouterMaintenance, EVMKDSCommandRouterException)

  static constexpr uint32_t kInterval = 250;

  explicit TRouterMaintenance(TVMKDSCommandRouter& aRouter)
      : TThreadEx("TRouterMaintenance", false), fRouter(aRouter) {}
  ~TRouterMaintenance() override { TerminateAndWait(); }

  void Wake() { fWake.Set(); }

 protected:
  void Execute() override {
    while (!CheckTerminated()) {
      fWake.Wait(kInterval);
      if (CheckTerminated()) break;
      try {
        if (fRouter.fDeadSocketFlag.exchange(false)) fRouter.SweepDeadSockets();
        fRouter.CheckConnections();
      } catch (const std::exception& e) {
        LogError(SafeFormat("Connection check failed: %s", {std::string(e.what())}));
      }
    }
  }
  void TerminatedSet() override { fWake.Set(); }

 private:
  TVMKDSCommandRouter& fRouter;
  platform::Event fWake{false, false};
};

// ---------------------------------------------------------------------------------------------
// Node list

TVMKDSCommandNode* TVMKDSCommandNodeList::NodeBySig(uint32_t aNodeId) {
  auto g = LockGuard();
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->NodeId() == aNodeId) return Items(i);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Node

TVMKDSCommandNode::TVMKDSCommandNode(std::string aName, uint32_t aNodeID, bool aForceOrder,
                                     TVMKDSCommandRouter& aRouter)
    : fName(std::move(aName)), fNodeID(aNodeID), fForceOrder(aForceOrder), fRouter(aRouter) {
  fRouter.RegisterNode(*this);
  fRegistered = true;
}

TVMKDSCommandNode::~TVMKDSCommandNode() {
  try {
    UnRegister();
  } catch (const std::exception& e) {
    LogError(SafeFormat("UnRegister failed: %s", {std::string(e.what())}));
  }
  fClients.Clear();
}

void TVMKDSCommandNode::UnRegister() {
  if (!fRegistered.exchange(false)) return;
  fRouter.UnRegisterNode(*this);
  // Jobs already queued for this node still run; wait for them unless this is one of them.
  while (fInFlight.load() > 0 && tDeliveringNode != this) platform::SleepMs(2);
}

void TVMKDSCommandNode::SocketChanged(TVMKDSCommandSocket&, TVMKDSSocketEventType) {}

uint32_t TVMKDSCommandNode::NewPacketId(uint32_t aDestCID, uint32_t aDestNID) {
  fPacketId.fetch_add(1);
  std::lock_guard<std::mutex> g(fPacketIdLock);
  return ++fPacketIds[uint64_t(aDestCID) << 32 | aDestNID];
}

void TVMKDSCommandNode::ResetPacketIds(uint32_t aDestCID) {
  std::lock_guard<std::mutex> g(fPacketIdLock);
  std::erase_if(fPacketIds, [&](const auto& aEntry) { return uint32_t(aEntry.first >> 32) == aDestCID; });
}

uint32_t TVMKDSCommandNode::Send(TVMKDSCommand& aCommand) {
  if (aCommand.DestCID() == kAllConnections) {
    // One packet cannot carry a different id for each connection: each gets a copy of its own.
    uint32_t last = 0;
    for (uint32_t id : fRouter.ActiveSocketIds()) {
      TVMKDSCommandRef copy = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(aCommand.DataSize()));
      std::memcpy(copy->Header(), aCommand.Header(), kVMKDSPacketHeaderSize + aCommand.DataSize());
      copy->SetDestCID(id);
      last = NewPacketId(id, copy->DestNID());
      copy->SetSourcePID(last);
      copy->SetSourceNID(fNodeID);
      fRouter.SendPacket(*copy);
    }
    return last;
  }
  uint32_t id = NewPacketId(aCommand.DestCID(), aCommand.DestNID());
  aCommand.SetSourcePID(id);
  aCommand.SetSourceNID(fNodeID);
  fRouter.SendPacket(aCommand);
  return id;
}

uint32_t TVMKDSCommandNode::SendEx(uint32_t aCommandSig, TVMKDSCommand& aCommand) {
  aCommand.SetCommandSig(aCommandSig);
  return Send(aCommand);
}

uint32_t TVMKDSCommandNode::Reply(uint32_t aCommandSig, const TVMKDSCommand& aSource, TVMKDSCommand& aReply) {
  aReply.SetCommandSig(aCommandSig);
  aReply.SetDestPID(aSource.SourcePID());
  aReply.SetDestCID(aSource.SourceCID());
  aReply.SetDestNID(aSource.SourceNID());
  return Send(aReply);
}

void TVMKDSCommandNode::CommandNotHandled(const TVMKDSCommand& aCommand) {
  LogWarning(SafeFormat("## Node \"%s\" received an unknown command \"%s\"", {fName, aCommand.CommandTagAsString()}));
}

void TVMKDSCommandNode::SocketLeft(uint32_t aClientId, uint64_t aConnectionSerial, bool aForgetCounters) {
  fClients.SocketLeft(aConnectionSerial);
  if (aForgetCounters) ResetPacketIds(aClientId);
}

void TVMKDSCommandNode::DeliverCommand(TVMKDSCommand& aCommand, uint64_t aConnectionSerial) {
  if (!fForceOrder) {
    HandleCommand(aCommand);
    return;
  }
  // A connection never announced to this node (or already gone) has no node client: drop.
  std::shared_ptr<TVMKDSNodeClient> client = fClients.FindConnection(aConnectionSerial);
  if (!client) return;
  {
    std::lock_guard<std::mutex> g(client->Lock());
    if (!client->Enqueue(TVMKDSCommandRef::Share(&aCommand)))
      LogWarning(SafeFormat("Dropping packet %u of node 0x%.8x: already delivered",
                            {aCommand.SourcePID(), aCommand.SourceNID()}));
    // The worker that is busy with this client delivers the packet.
    if (client->IsBusy()) return;
    client->SetBusy(true);
  }
  for (;;) {
    TVMKDSCommandRef next;
    {
      std::lock_guard<std::mutex> g(client->Lock());
      next = client->GetNextCommand();
      if (!next) {
        client->SetBusy(false);
        return;
      }
    }
    // A failing packet must neither leave the client busy (which would hold back every later
    // packet of the connection) nor stop the packets behind it.
    try {
      HandleCommand(*next);
    } catch (const std::exception& e) {
      LogError(SafeFormat("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: %s",
                          {next->DestNID(), next->CommandTagAsString(), std::string(e.what())}));
    } catch (...) {
      std::lock_guard<std::mutex> g(client->Lock());
      client->SetBusy(false);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Router

// The received packets of one active connection that wait for a worker.
// Kept from the connection's join until its end has been announced after its last packet.
struct TVMKDSCommandRouter::TConnectionQueue {
  TVMKDSCommandSocket* Socket = nullptr;  // null once dropped (the socket is being freed)
  uint64_t Serial = 0;                    // the socket's ConnectionSerial
  uint32_t User = 0;                      // the peer's user (kUnknownUser when not known)
  std::deque<TQueuedPacket> Packets;
  size_t Bytes = 0;
  bool Scheduled = false;  // in the ring, or a worker handles one of its packets
  bool Paused = false;     // its socket was told to read no further
  bool Ended = false;      // the connection has ended; its packets are still handled
  bool Settling = false;   // its end is being announced
  uint32_t HeldBy = 0;     // ended connections of the same user whose packets come first
  std::vector<TConnectionQueueRef> Successors;  // connections held behind this one
  static constexpr uint32_t kUnknownUser = 0xFFFFFFFF;
};

TVMKDSCommandRouter::TVMKDSCommandRouter(bool aServerRouter, uint32_t aPoolSize, int32_t aPriority)
    : TThreadPool(aPoolSize, aPriority, kClassName), fIsServerRouter(aServerRouter) {
  SetAutoStart(true);
  // A client's transport threads hand each packet on at once and sleep: as background work a woken
  // one waits for its waker to sleep instead of pushing it off the processor first. A service's stay
  // as they are, so that its many connections get their turn promptly on a busy machine.
  if (!aServerRouter) SetBackgroundWork();
  fDeadSocketCleaner = std::make_unique<TDeadSocketCleaner>(*this);
  fMaintenance = TThreadEx::Create<TRouterMaintenance>(*this);
}

TVMKDSCommandRouter::~TVMKDSCommandRouter() {
  fShuttingDown = true;
  std::unique_ptr<TRouterMaintenance> maintenance;
  {
    std::lock_guard<std::mutex> g(fMaintenanceLock);
    maintenance = std::move(fMaintenance);
  }
  // Stopped outside the lock: the thread itself may be flagging a sweep.
  maintenance.reset();
  // What was sent before is written before the connections close (a rating sent just before an
  // application quits), within a bound: a peer that reads nothing cannot hold the end.
  {
    std::vector<TVMKDSCommandSocket::TSendPin> live;
    {
      auto g = fActiveSockets.LockGuard();
      for (int32_t i = 0; i < fActiveSockets.Count(); ++i) {
        TVMKDSCommandSocket* socket = fActiveSockets.Items(i);
        if (socket->Status() != cssActive) continue;
        socket->DisconnectAfterQueueIsEmpty();
        live.emplace_back(*socket);
      }
    }
    const uint64_t deadline = platform::TickMs() + kWriteOutOnCloseMs;
    for (auto& socket : live)
      while (!socket->Finished() && platform::TickMs() < deadline) platform::SleepMs(1);
  }
  Shutdown();
  // Free the connections outside the lists' locks: a socket that still runs may be dispatching
  // into this router and need them.
  std::vector<TVMKDSCommandSocket*> sockets;
  for (TVMKDSCommandSocketList* list : {&fActiveSockets, &fHandshakeSockets}) {
    auto g = list->LockGuard();
    while (list->Count() > 0) sockets.push_back(list->ExtractAt(list->Count() - 1));
  }
  for (TVMKDSCommandSocket* socket : sockets) delete socket;
  {
    std::deque<TQueuedPacket> dropped;
    std::lock_guard<TBriefLock> g(fServeLock);
    for (auto& [socket, queue] : fQueues) {
      queue->Socket = nullptr;
      for (auto& p : queue->Packets) dropped.push_back(std::move(p));
      queue->Packets.clear();
    }
    fQueues.clear();
    fServeRing.clear();
  }
  if (fOnSocketEvents.Count() != 0) LogError("Not all OnSocketEvents have unregistered themselves!");
  if (fNodes.Count() != 0) LogError("Nodes must be destroyed before their router");
}

void TVMKDSCommandRouter::RegisterNode(TVMKDSCommandNode& aNode) {
  std::unique_lock<std::shared_mutex> lookups(fNodeLookupLock);
  auto g = fNodes.LockGuard();
  if (fNodes.NodeExists(aNode.NodeId())) aNode.RaiseError("A node with this same signature already exists!");
  LogInfo(SafeFormat("[ NODES ] Registering %s = 0x%.8x", {aNode.ClassName(), aNode.NodeId()}));
  fNodes.Add(&aNode);
}

void TVMKDSCommandRouter::UnRegisterNode(TVMKDSCommandNode& aNode) {
  {
    std::unique_lock<std::shared_mutex> lookups(fNodeLookupLock);
    if (fNodes.Remove(&aNode) < 0) aNode.RaiseError("This node is not registered");
  }
  LogInfo(SafeFormat("[ NODES ] Unregistered %s = 0x%.8x", {aNode.ClassName(), aNode.NodeId()}));
}

TVMKDSCommandNode* TVMKDSCommandRouter::FindNode(uint32_t aNodeId) {
  // The list changes only under the lookup lock held exclusively, so it is read here without its
  // own lock.
  for (int32_t i = 0; i < fNodes.Count(); ++i)
    if (fNodes.Items(i)->NodeId() == aNodeId) return fNodes.Items(i);
  return nullptr;
}

void TVMKDSCommandRouter::AddSocket(std::unique_ptr<TVMKDSCommandSocket> aSocket) {
  TVMKDSCommandSocket* socket = aSocket.get();
  // The handshake attaches itself; the socket frees it when it is parked or the socket goes.
  auto handshake = std::make_unique<TVMKDSCommandSocketHandshake>(*socket, fHandshakeIdent);
  if (fIsServerRouter) {
    handshake->OnFinished = [this](TVMKDSCommandSocketHandshake& h) { SvrSocketHandshakeFinished(h); };
    handshake->OnIdentified = [this](TVMKDSCommandSocketHandshake& h) { SvrClientIdentified(h); };
  } else {
    handshake->OnFinished = [this](TVMKDSCommandSocketHandshake& h) { CliSocketHandshakeFinished(h); };
  }
  handshake->OnAbort = [this](TVMKDSCommandSocketHandshake& h) { SocketHandshakeAborted(h); };
  TVMKDSCommandSocketHandshake* hs = handshake.release();
  // Until the handshake completes the peer is unknown: only messages of the handshake's size.
  socket->SetMaxMessageSize(kVMKDSHandshakeMessageLimit);
  // A service's peers must take their answers (a client's peer is the service).
  if (fIsServerRouter) socket->SetOutputLimits(fOutputLimits);
  {
    const uint64_t now = platform::TickMs();
    const uint32_t complete = fHandshakeTimeOut.load();
    std::lock_guard<std::mutex> g(fDeadlineLock);
    THandshakeDeadlines& deadlines = fHandshakeDeadlines[socket];
    deadlines.Complete = now + complete;
    deadlines.Identify = fIsServerRouter ? now + std::min(fIdentifyTimeOut.load(), complete) : 0;
  }
  fHandshakeSockets.Add(aSocket.release());
  // The client's first packet is queued before the socket starts: once started, the connection
  // may end and be swept (freeing the socket and its handshake) before this thread goes on.
  if (!fIsServerRouter) {
    platform::SetThreadBackground(socket->ThreadId());
    hs->Start();
  }
  socket->Start();
}

void TVMKDSCommandRouter::RegisterSocketEvent(const TOnRouterSocketEvent& aEvent) { fOnSocketEvents.Add(aEvent); }
void TVMKDSCommandRouter::UnRegisterSocketEvent(const TOnRouterSocketEvent& aEvent) { fOnSocketEvents.Remove(aEvent); }

void TVMKDSCommandRouter::ParkHandshake(TVMKDSCommandSocketHandshake& aHandshake) {
  TVMKDSCommandSocket& socket = aHandshake.Socket();
  socket.RemoveHandler(&aHandshake);
  socket.HandshakeBugFix(std::unique_ptr<TObjectEx>(&aHandshake));
}

void TVMKDSCommandRouter::SvrClientIdentified(TVMKDSCommandSocketHandshake& aHandshake) {
  // A client on its way goes after the silent ones when room must be made.
  aHandshake.Socket().MarkPeerStarted();
  std::lock_guard<std::mutex> g(fDeadlineLock);
  auto it = fHandshakeDeadlines.find(&aHandshake.Socket());
  if (it != fHandshakeDeadlines.end()) it->second.Identify = 0;
}

void TVMKDSCommandRouter::SvrSocketHandshakeFinished(TVMKDSCommandSocketHandshake& aHandshake) {
  TVMKDSCommandSocket& socket = aHandshake.Socket();
  if (aHandshake.Status() == hssCompleted) {
    // No longer among the connections that have not started: it cannot be evicted to make room.
    socket.MarkEstablished();
    fHandshakeSockets.Remove(&socket);
    {
      std::lock_guard<std::mutex> g(fDeadlineLock);
      fHandshakeDeadlines.erase(&socket);
    }
    uint32_t code = 0;
    std::string msg;
    uint32_t errCode = 0;
    bool canAccept = false;
    if (OnCanAcceptSocket) {
      OnCanAcceptSocket(socket, code, msg, errCode, canAccept);
    } else {
      msg = "Fatal error, no OnCanAcceptSocket event assigned!";
      LogError("Not accepting socket (no OnAccept handler installed)");
    }
    if (canAccept) {
      socket.SetMaxMessageSize(static_cast<uint32_t>(kVMKDSMaxPacketSize));
      socket.AddHandler(this);
      LogInfo("Accepting socket (Hello!)");
      ConnectionJoining(socket);
      {
        auto g = fActiveSockets.LockGuard();
        fActiveSockets.Add(&socket);
        SendStatus(socket, code, msg, errCode);
      }
      DispatchSocketEvent(socket, setAdd);
      BroadcaseNodeChange(socket, setAdd);
    } else {
      LogInfo("Not accepting socket (OnAccept returned false)");
      socket.AddHandler(fDeadSocketCleaner.get());
      auto g = fActiveSockets.LockGuard();
      fActiveSockets.Add(&socket);
      DropSocketWithError(socket, code, msg, errCode);
    }
  } else {
    // The client sent "HSFL": it is leaving. Close our end too, so the connection gets swept.
    LogError("-- Handshake for a socket failed");
    socket.AddHandler(fDeadSocketCleaner.get());
    socket.DisconnectAfterQueueIsEmpty();
  }
  ParkHandshake(aHandshake);
}

void TVMKDSCommandRouter::CliSocketHandshakeFinished(TVMKDSCommandSocketHandshake& aHandshake) {
  TVMKDSCommandSocket& socket = aHandshake.Socket();
  if (aHandshake.Status() == hssCompleted) {
    LogInfo("Accepting socket (Hello!)");
    socket.SetMaxMessageSize(static_cast<uint32_t>(kVMKDSMaxPacketSize));
    socket.AddHandler(this);
  } else {
    LogError("-- Handshake for a socket failed");
    TExceptionHandler::StoreException(
        "TVMKDSCommandRouter.CliSocketHandshakeFinished -> Handshake for a socket failed : " +
        aHandshake.FailMessage());
    socket.AddHandler(fDeadSocketCleaner.get());
    if (OnRouterStatus) OnRouterStatus(scFatalError, ecUnknown, aHandshake.FailMessage());
  }
  ParkHandshake(aHandshake);
}

void TVMKDSCommandRouter::SocketHandshakeAborted(TVMKDSCommandSocketHandshake& aHandshake) {
  if (!fIsServerRouter) DispatchSocketEvent(aHandshake.Socket(), setRemove);
  FlagDeadSocket();
}

void TVMKDSCommandRouter::SendStatus(TVMKDSCommandSocket& aSocket, uint32_t aCode, std::string_view aMessage,
                                     uint32_t aErrCode) {
  if (aSocket.Status() != cssActive) return;
  LogInfo(SafeFormat("Sending Socket[%d] with status: %s", {aSocket.SocketID(), StatusCodeName(aCode)}));
  TVMKDSCommandRef status = TVMKDSCommandRef::Adopt(CreateStatusPacket(aCode, aMessage, aErrCode));
  aSocket.SendCommand(status.get());
}

void TVMKDSCommandRouter::DropSocketWithError(TVMKDSCommandSocket& aSocket, uint32_t aCode,
                                              std::string_view aMessage, uint32_t aErrCode) {
  if (!fIsServerRouter) RaiseError("Cannot call DropSocketWithError on a client!");
  SendStatus(aSocket, aCode, aMessage, aErrCode);
  aSocket.DisconnectAfterQueueIsEmpty();
}

void TVMKDSCommandRouter::DisconnectAllSockets(uint32_t aCode, std::string_view aMessage, uint32_t aErrCode) {
  auto g = fActiveSockets.LockGuard();
  for (int32_t i = 0; i < fActiveSockets.Count(); ++i)
    DropSocketWithError(*fActiveSockets.Items(i), aCode, aMessage, aErrCode);
}

void TVMKDSCommandRouter::HandleVMKDSStatus(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand) {
  if (fIsServerRouter) RaiseError("Server router receiving a client status... that can't be right!");
  TVMKDSStatusInfo info;
  if (!ReadStatusPayload(aCommand.Data(), aCommand.DataSize(), info))
    RaiseError(SafeFormat("HandleVMKDSStatus: Invalid status packet of %u bytes", {aCommand.DataSize()}));
  LogInfo(SafeFormat("RECEIVING STATUS CODE: %d \"%s\"", {info.Status, info.Message}));
  switch (info.Status) {
    case scUninitialized:
      LogError("RECEIVED > UNKNOWN < status!");
      TExceptionHandler::StoreException("TVMKDSCommandRouter.HandleVMKDSStatus -> RECEIVED > UNKNOWN < status! : " +
                                        info.Message);
      break;
    case scFatalError:
      LogError("RECEIVED > FATAL < status!");
      TExceptionHandler::StoreException("TVMKDSCommandRouter.HandleVMKDSStatus -> RECEIVED > FATAL < status! : " +
                                        info.Message);
      break;
    case scStarting: LogInfo("RECEIVED > WAIT < status!"); break;
    case scStopping: LogInfo("RECEIVED > STOP < status!"); break;
    case scReady:
      // A repeated scReady finds the connection already active and changes nothing.
      if (fHandshakeSockets.Remove(&aSocket) >= 0) {
        {
          std::lock_guard<std::mutex> g(fDeadlineLock);
          fHandshakeDeadlines.erase(&aSocket);
        }
        ConnectionJoining(aSocket);
        fActiveSockets.Add(&aSocket);
        DispatchSocketEvent(aSocket, setAdd);
        BroadcaseNodeChange(aSocket, setAdd);
      }
      break;
    default: break;
  }
  if (OnRouterStatus) OnRouterStatus(info.Status, info.ErrorCode, info.Message);
}

bool TVMKDSCommandRouter::ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) {
  aHandled = true;
  if (fShuttingDown.load()) return true;
  const uint32_t dest = aCommand.DestNID();
  if (dest == kAllNodes) RaiseError("Untested code!");
  if (dest == 0) {
    if (aCommand.CommandSig() == kVMKDSStatusCommand)
      HandleVMKDSStatus(aSocket, aCommand);
    else
      LogWarning(SafeFormat("## Router received an unknown command \"%s\"", {aCommand.CommandTagAsString()}));
    return true;
  }
  bool known = false;
  {
    std::shared_lock<std::shared_mutex> lookups(fNodeLookupLock);
    known = FindNode(dest) != nullptr;
  }
  if (!known) {
    LogWarning("Asking me to deliver a command to a node that does not exist!");
    return true;
  }
  return QueuePacket(aSocket, aCommand);
}

void TVMKDSCommandRouter::SetQueueLimits(uint32_t aMaxPackets, size_t aMaxBytes) {
  if (aMaxPackets != 0) fMaxQueuedPackets = aMaxPackets;
  if (aMaxBytes != 0) fMaxQueuedBytes = aMaxBytes;
}

size_t TVMKDSCommandRouter::QueuedPacketCount() {
  std::lock_guard<TBriefLock> g(fServeLock);
  size_t n = 0;
  for (auto& [socket, queue] : fQueues) n += queue->Packets.size();
  return n;
}

bool TVMKDSCommandRouter::QueuePacket(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand) {
  bool needTurn = false;
  bool keepReading = true;
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    TConnectionQueueRef& queue = fQueues[&aSocket];
    if (!queue) {
      queue = std::make_shared<TConnectionQueue>();
      queue->Socket = &aSocket;
      queue->Serial = aSocket.ConnectionSerial();
    }
    queue->Bytes += aCommand.TotalSize();
    queue->Packets.push_back(TQueuedPacket{TVMKDSCommandRef::Share(&aCommand), aSocket.ReceivedMemoryLease()});
    // Held behind an ended connection's packets, a connection is not served until they are
    // handled, but it is still read (within the limits below): a peer that wrote and left is seen
    // to have ended, and gives back its place among the listener's live connections at once.
    if (queue->HeldBy == 0 && !queue->Scheduled) {
      queue->Scheduled = true;
      fServeRing.push_back(queue);
      needTurn = true;
    }
    if (queue->Packets.size() >= fMaxQueuedPackets.load() || queue->Bytes >= fMaxQueuedBytes.load()) {
      queue->Paused = true;
      keepReading = false;
      fReadPauses.fetch_add(1);
    }
  }
  if (needTurn) RunJobDirect(new TVMKDSCommandRoute(*this));
  return keepReading;
}

void TVMKDSCommandRouter::ServeNextConnection() {
  TConnectionQueueRef queue;
  TVMKDSCommandRef packet;
  std::shared_ptr<const void> lease;  // given back once the node has had the packet
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    // Connections dropped while they waited are passed over (their packets are gone).
    while (!fServeRing.empty() && !packet) {
      queue = std::move(fServeRing.front());
      fServeRing.pop_front();
      if (!queue->Socket || queue->Packets.empty()) {
        queue->Scheduled = false;
        queue.reset();
        continue;
      }
      packet = std::move(queue->Packets.front().Packet);
      lease = std::move(queue->Packets.front().Lease);
      queue->Packets.pop_front();
      queue->Bytes -= packet->TotalSize();
      if (queue->Paused && !queue->Ended && queue->Packets.size() < fMaxQueuedPackets.load() &&
          queue->Bytes < fMaxQueuedBytes.load()) {
        queue->Paused = false;
        queue->Socket->ResumeReading();
      }
    }
  }
  if (!packet) return;
  struct TServed {
    TVMKDSCommandRouter* router;
    const TConnectionQueueRef& queue;
    ~TServed() { router->ConnectionServed(queue); }
  } served{this, queue};
  if (fShuttingDown.load()) return;
  TVMKDSCommandNode* node = nullptr;
  {
    std::shared_lock<std::shared_mutex> lookups(fNodeLookupLock);
    node = FindNode(packet->DestNID());
    // Counted under the lookup lock, so that UnRegister (which removes the node under it, held
    // exclusively, first) either sees this delivery or the node is not found here.
    if (node) node->fInFlight.fetch_add(1);
  }
  if (!node) {
    LogWarning(SafeFormat("Dropping packet \"%s\": its node 0x%.8x is gone",
                          {packet->CommandTagAsString(), packet->DestNID()}));
    return;
  }
  struct TDelivering {
    TVMKDSCommandNode* node;
    ~TDelivering() {
      tDeliveringNode = nullptr;
      node->fInFlight.fetch_sub(1);
    }
  } delivering{node};
  tDeliveringNode = node;
  try {
    node->DeliverCommand(*packet, queue->Serial);
  } catch (const std::exception& e) {
    LogError(SafeFormat("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: %s",
                        {packet->DestNID(), packet->CommandTagAsString(), std::string(e.what())}));
  } catch (...) {
    LogError(SafeFormat("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: unknown",
                        {packet->DestNID(), packet->CommandTagAsString()}));
  }
}

void TVMKDSCommandRouter::ConnectionServed(const TConnectionQueueRef& aQueue) {
  bool needTurn = false;
  TVMKDSCommandSocket* settle = nullptr;
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    if (aQueue->Socket && !aQueue->Packets.empty()) {
      fServeRing.push_back(aQueue);
      needTurn = true;
    } else {
      aQueue->Scheduled = false;
      if (aQueue->Socket && aQueue->Ended && aQueue->HeldBy == 0 && !aQueue->Settling) {
        aQueue->Settling = true;
        settle = aQueue->Socket;
      }
    }
  }
  if (fShuttingDown.load()) return;
  if (needTurn) RunJobDirect(new TVMKDSCommandRoute(*this));
  if (settle) SettleConnection(*settle);
}

void TVMKDSCommandRouter::ConnectionJoining(TVMKDSCommandSocket& aSocket) {
  {
    auto g = fNodes.LockGuard();
    for (int32_t i = 0; i < fNodes.Count(); ++i) {
      TVMKDSCommandNode* node = fNodes.Items(i);
      // A new connection's packet ids start at 1 in both directions.
      node->ResetPacketIds(aSocket.SocketID());
      if (node->ForceOrder()) node->fClients.RegisterClient(aSocket.SocketID(), aSocket.ConnectionSerial());
    }
  }
  auto queue = std::make_shared<TConnectionQueue>();
  queue->Socket = &aSocket;
  queue->Serial = aSocket.ConnectionSerial();
  queue->User = aSocket.Peer().Known ? aSocket.Peer().Uid : TConnectionQueue::kUnknownUser;
  uint32_t held = 0;
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    for (auto& [socket, other] : fQueues) {
      if (!other->Ended || other->Settling || other->User != queue->User) continue;
      other->Successors.push_back(queue);
      ++queue->HeldBy;
    }
    held = queue->HeldBy;
    fQueues[&aSocket] = queue;
  }
  if (held > 0)
    LogInfo(SafeFormat("Socket[%d]: held until %d ended connections of its user have been served",
                       {aSocket.SocketID(), held}));
}

bool TVMKDSCommandRouter::ReleaseHeld(const TConnectionQueueRef& aQueue, std::vector<TVMKDSCommandSocket*>& aSettle) {
  if (--aQueue->HeldBy > 0 || !aQueue->Socket) return false;
  if (aQueue->Paused && !aQueue->Ended && aQueue->Packets.size() < fMaxQueuedPackets.load() &&
      aQueue->Bytes < fMaxQueuedBytes.load()) {
    aQueue->Paused = false;
    aQueue->Socket->ResumeReading();
  }
  if (!aQueue->Packets.empty()) {
    if (aQueue->Scheduled) return false;
    aQueue->Scheduled = true;
    fServeRing.push_back(aQueue);
    return true;
  }
  if (aQueue->Ended && !aQueue->Scheduled && !aQueue->Settling) {
    aQueue->Settling = true;
    aSettle.push_back(aQueue->Socket);
  }
  return false;
}

void TVMKDSCommandRouter::SettleConnection(TVMKDSCommandSocket& aSocket) {
  DispatchSocketEvent(aSocket, setRemove);
  BroadcaseNodeChange(aSocket, setRemove);
  int turns = 0;
  std::vector<TVMKDSCommandSocket*> settle;
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    auto it = fQueues.find(&aSocket);
    if (it != fQueues.end()) {
      TConnectionQueueRef queue = std::move(it->second);
      fQueues.erase(it);
      for (const TConnectionQueueRef& next : queue->Successors)
        if (ReleaseHeld(next, settle)) ++turns;
      queue->Successors.clear();
    }
  }
  FlagDeadSocket();
  if (fShuttingDown.load()) return;
  for (int i = 0; i < turns; ++i) RunJobDirect(new TVMKDSCommandRoute(*this));
  for (TVMKDSCommandSocket* next : settle) SettleConnection(*next);
}

bool TVMKDSCommandRouter::ConnectionSettled(const TVMKDSCommandSocket& aSocket) {
  std::lock_guard<TBriefLock> g(fServeLock);
  return fQueues.find(&aSocket) == fQueues.end();
}

void TVMKDSCommandRouter::DropConnectionQueue(TVMKDSCommandSocket& aSocket) {
  TConnectionQueueRef queue;
  std::deque<TQueuedPacket> dropped;  // let go after the lock
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    auto it = fQueues.find(&aSocket);
    if (it == fQueues.end()) return;
    queue = std::move(it->second);
    fQueues.erase(it);
    queue->Socket = nullptr;
    queue->Bytes = 0;
    dropped.swap(queue->Packets);
  }
  if (!dropped.empty())
    LogInfo(SafeFormat("Socket[%d]: dropping %d packets of a connection that has ended",
                       {aSocket.SocketID(), static_cast<uint32_t>(dropped.size())}));
}

bool TVMKDSCommandRouter::ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) { return true; }

void TVMKDSCommandRouter::ISocketDestroying(TVMKDSCommandSocket& aSocket) {
  DropConnectionQueue(aSocket);
  aSocket.RemoveHandler(this);
}

void TVMKDSCommandRouter::ISocketDisconnected(TVMKDSCommandSocket& aSocket) {
  LogInfo("ROUTER SOCKET DISCONNECTED");
  // The packets received before the end are still handled; the end is announced after the last.
  bool settleNow = false;
  size_t waiting = 0;
  {
    std::lock_guard<TBriefLock> g(fServeLock);
    auto it = fQueues.find(&aSocket);
    if (it == fQueues.end()) {
      settleNow = true;  // never joined: nothing to wait for, nothing to release
    } else {
      TConnectionQueue& queue = *it->second;
      queue.Ended = true;
      waiting = queue.Packets.size();
      if (!queue.Scheduled && queue.Packets.empty() && queue.HeldBy == 0 && !queue.Settling) {
        queue.Settling = true;
        settleNow = true;
      }
    }
  }
  if (settleNow) {
    SettleConnection(aSocket);
    return;
  }
  LogInfo(SafeFormat("Socket[%d]: its end is announced once the %d packets it sent before are handled",
                     {aSocket.SocketID(), static_cast<uint32_t>(waiting)}));
  FlagDeadSocket();
}

void TVMKDSCommandRouter::ISocketPrimaryHandler(TVMKDSCommandSocket&) { LogInfo("ROUTER NOW PRIMARY HANDLER"); }

void TVMKDSCommandRouter::ISocketTimeOut(TVMKDSCommandSocket&, bool&) {
  LogInfo("Router received socket timeout notification");
}

// Packets go out with the connection list unlocked: a send may write to the pipe itself, and a
// sender the system preempts there must not hold up every other sender and the socket threads.
// The pins keep the sockets from being freed meanwhile (they leave the active list under its lock
// before they are freed).
bool TVMKDSCommandRouter::SendPacket(TVMKDSCommand& aCommand) {
  if (aCommand.DestCID() != kAllConnections) return SendToSocket(aCommand);
  std::vector<TVMKDSCommandSocket::TSendPin> targets;
  {
    auto g = fActiveSockets.LockGuard();
    targets.reserve(static_cast<size_t>(fActiveSockets.Count()));
    for (int32_t i = 0; i < fActiveSockets.Count(); ++i) {
      TVMKDSCommandSocket* socket = fActiveSockets.Items(i);
      if (socket->Status() == cssActive) targets.emplace_back(*socket);
    }
  }
  bool sent = false;
  for (auto& socket : targets) sent = socket->SendCommand(&aCommand) || sent;
  return sent;
}

bool TVMKDSCommandRouter::SendToSocket(TVMKDSCommand& aCommand) {
  std::optional<TVMKDSCommandSocket::TSendPin> socket;
  {
    auto g = fActiveSockets.LockGuard();
    TVMKDSCommandSocket* found = fActiveSockets.SocketById(aCommand.DestCID());
    if (found == nullptr) {
      LogWarning("Trying to send a packet to a socket that does not exist!!");
      return false;
    }
    if (found->Status() != cssActive) {
      LogWarning("Trying to send a packet to a socket that is not in the active state!!");
      return false;
    }
    socket.emplace(*found);
  }
  return (*socket)->SendCommand(&aCommand);
}

std::vector<uint32_t> TVMKDSCommandRouter::ActiveSocketIds() {
  std::vector<uint32_t> ids;
  auto g = fActiveSockets.LockGuard();
  for (int32_t i = 0; i < fActiveSockets.Count(); ++i)
    if (fActiveSockets.Items(i)->Status() == cssActive) ids.push_back(fActiveSockets.Items(i)->SocketID());
  return ids;
}

int32_t TVMKDSCommandRouter::ActiveSocketCount() {
  auto g = fActiveSockets.LockGuard();
  return fActiveSockets.Count();
}

int32_t TVMKDSCommandRouter::HandshakeSocketCount() {
  auto g = fHandshakeSockets.LockGuard();
  return fHandshakeSockets.Count();
}

TVMKDSClientType TVMKDSCommandRouter::GetVMKDSClientType(const TVMKDSCommand& aCommand) {
  auto g = fActiveSockets.LockGuard();
  TVMKDSCommandSocket* socket = fActiveSockets.SocketById(aCommand.SourceCID());
  return socket ? socket->ClientType() : sctUnknown;
}

void TVMKDSCommandRouter::DispatchSocketEvent(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  fOnSocketEvents.ForEach([&](const TOnRouterSocketEvent& aEvent) { aEvent(&aSocket, aEventType); });
}

void TVMKDSCommandRouter::BroadcaseNodeChange(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  auto g = fNodes.LockGuard();
  for (int32_t i = 0; i < fNodes.Count(); ++i) {
    TVMKDSCommandNode* node = fNodes.Items(i);
    try {
      node->SocketChanged(aSocket, aEventType);
    } catch (const std::exception&) {
      LogError(SafeFormat("BroadcaseNodeChange caught exception while trying to dispatch event to Node: %s",
                          {node->ClassName()}));
    }
  }
}

void TVMKDSCommandRouter::BroadcastSocketLeft(uint32_t aSocketId, uint64_t aConnectionSerial) {
  auto g = fNodes.LockGuard();
  for (int32_t i = 0; i < fNodes.Count(); ++i) {
    TVMKDSCommandNode* node = fNodes.Items(i);
    try {
      // A client's connection id is always 0: the counters belong to whichever connection joined
      // last, and a joining connection starts them afresh.
      node->SocketLeft(aSocketId, aConnectionSerial, fIsServerRouter);
    } catch (const std::exception&) {
      LogError(SafeFormat("BroadcastSocketLeft caught exception while trying to dispatch event to Node: %s",
                          {node->ClassName()}));
    }
  }
}

void TVMKDSCommandRouter::FlagDeadSocket() {
  LogInfo("FlagDeadSocket");
  fDeadSocketFlag = true;
  std::lock_guard<std::mutex> g(fMaintenanceLock);
  if (fMaintenance) fMaintenance->Wake();
}

void TVMKDSCommandRouter::PoolStarted() { fPoolBusy = true; }

void TVMKDSCommandRouter::PoolFinished() { fPoolBusy = false; }

void TVMKDSCommandRouter::SweepDeadSockets() {
  LogInfo("[SOCKETS] DeadSocket flag detected! checking for disconnected sockets!");
  LogInfo("[SOCKETS] DeadSocket check handshake list.");
  CleanDeadSockets(fHandshakeSockets, false);
  LogInfo("[SOCKETS] DeadSocket check active list.");
  CleanDeadSockets(fActiveSockets, true);
  LogInfo("[SOCKETS] Done performing cleanup");
}

bool TVMKDSCommandRouter::CleanDeadSockets(TVMKDSCommandSocketList& aList, bool aTellNodes) {
  std::vector<TVMKDSCommandSocket*> dead;
  bool pending = false;
  {
    auto g = aList.LockGuard();
    for (int32_t i = aList.Count() - 1; i >= 0; --i) {
      TVMKDSCommandSocket* socket = aList.Items(i);
      // Asked once: a thread that finishes between two questions would be freed unsettled, its
      // packets still waiting (a connection held behind its user's ended ones ends just so).
      const bool finished = socket->Finished();
      if (finished && !ConnectionSettled(*socket)) {
        pending = true;  // its packets are still being handled
      } else if (finished) {
        aList.ExtractAt(i);
        dead.push_back(socket);
        LogInfo("[SOCKETS] DeadSocket found in list! Freeing it!");
      } else if (socket->Status() == cssDisconnected) {
        pending = true;
      }
    }
  }
  // Nodes are told and the sockets freed outside the list's lock: a node that hears of a socket
  // that left may send (which takes the list's lock), while a socket thread that tells the nodes of
  // its disconnect holds the node list and may send too. The threads have ended, so nothing waits.
  bool releaseHeap = false;
  for (TVMKDSCommandSocket* socket : dead) {
    if (aTellNodes) BroadcastSocketLeft(socket->SocketID(), socket->ConnectionSerial());
    {
      std::lock_guard<std::mutex> g(fDeadlineLock);
      fHandshakeDeadlines.erase(socket);
    }
    releaseHeap = releaseHeap || socket->HadLargeBacklog();
    delete socket;
  }
  // What a connection that let much wait for its peer freed stays resident unless given back; by
  // now every packet it sent has been handled too.
  if (releaseHeap) platform::ReleaseFreeHeapMemory();
  return pending;
}

void TVMKDSCommandRouter::CheckConnections() {
  const uint64_t now = platform::TickMs();
  bool ended = false;
  {
    auto g = fHandshakeSockets.LockGuard();
    for (int32_t i = 0; i < fHandshakeSockets.Count(); ++i) {
      TVMKDSCommandSocket* socket = fHandshakeSockets.Items(i);
      if (socket->Status() == cssDisconnected || socket->Finished()) {
        ended = true;
        continue;
      }
      bool unidentified = false;
      bool expired = false;
      {
        std::lock_guard<std::mutex> dg(fDeadlineLock);
        auto it = fHandshakeDeadlines.find(socket);
        if (it != fHandshakeDeadlines.end()) {
          unidentified = it->second.Identify != 0 && now >= it->second.Identify;
          expired = unidentified || now >= it->second.Complete;
          if (expired) fHandshakeDeadlines.erase(it);
        }
      }
      if (expired) {
        LogWarning(unidentified ? SafeFormat("Socket[%d]: no client identification within %d ms",
                                             {socket->SocketID(), fIdentifyTimeOut.load()})
                                : SafeFormat("Socket[%d]: Handshake took too long to complete", {socket->SocketID()}));
        socket->DisconnectAfterQueueIsEmpty();
      }
    }
  }
  {
    auto g = fActiveSockets.LockGuard();
    for (int32_t i = 0; i < fActiveSockets.Count() && !ended; ++i) {
      TVMKDSCommandSocket* socket = fActiveSockets.Items(i);
      if (socket->Status() == cssDisconnected || socket->Finished()) ended = true;
    }
  }
  if (ended) FlagDeadSocket();
}

}  // namespace vm
