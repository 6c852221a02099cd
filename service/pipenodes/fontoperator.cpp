/*
 * Connects pipe clients and the font operator module in both directions. HandlePerform turns a
 * client's packet into a request whose callbacks send progress and the final status back to the
 * sender. The other way round, the module's worker calls TPipeFontOperatorLoader, which sends the
 * work list to the active session client and keeps it in fPending until RecvCommand passes on the
 * answer, which is merged and reported to the worker. When the active client changes or the node
 * is destroyed, the pending lists are completed as failed.
 */
#include "service/pipenodes/fontoperator.h"

#include <mutex>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/kerndale/fontoperator/job.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

// The loader interface the font operator's worker holds. It lives as long as a job may use it; once
// the node is gone it sends nothing.
class TPipeFontOperatorLoader final : public IFontLoaderInterface {
 public:
  // A plain pointer without ownership: the node clears it through Detach in its destructor, and
  // Process and Answer test it under fLock before use.
  explicit TPipeFontOperatorLoader(TPipeFontOperator* aNode) : fNode(aNode) {}

  // The four list operations differ in command code and log text alone. The returned bool says
  // whether the list was sent; its outcome comes later through aReady.
  bool LoadFonts(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) override {
    return Process(aQueue, aReady, kRemoteLoadCommand, "Queue load needed. %d items in queue");
  }
  bool UnloadFonts(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) override {
    return Process(aQueue, aReady, kRemoteUnloadCommand, "Queue unload needed. %d items in queue");
  }
  bool DeleteFiles(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) override {
    return Process(aQueue, aReady, kRemoteDeleteCommand, "Queue delete needed. %d items in queue");
  }
  bool SaveFiles(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) override {
    return Process(aQueue, aReady, kRemoteSaveCommand, "Queue save needed. %d items in queue");
  }
  // Finds entries by the address of the queue. Completions run under fLock too, so once this
  // returns none of them touches aQueue any more, and a late answer finds no entry and is dropped.
  void AbandonRequest(TFontOperatorWorkQueue& aQueue) override {
    std::lock_guard g(fLock);
    std::erase_if(fPending, [&](const TPending& p) { return p.Queue == &aQueue; });
  }

  // The node goes: every pending list fails.
  void Detach() {
    std::lock_guard g(fLock);
    FailAll();
    fNode = nullptr;
  }

  // The loading client changed: every pending list fails.
  void RoleChanged() {
    std::lock_guard g(fLock);
    FailAll();
  }

  // Holds fLock from the lookup to the end of the callback, so that AbandonRequest cannot return
  // while the queue is still being merged.
  void Answer(TVMKDSCommand& aCommand) {
    std::lock_guard g(fLock);
    if (fNode == nullptr) return;
    TRemoteWorkList envelope;
    if (!ReadRemoteWorkList(aCommand, envelope)) {
      fNode->LogError("Remote list answer too short; dropped");
      return;
    }
    // Request id and sending connection must both match. If list 7 went to connection 3 and
    // connection 4 answers it, the entry stays pending for connection 3.
    auto it = std::find_if(fPending.begin(), fPending.end(), [&](const TPending& p) { return p.Id == envelope.RequestId; });
    if (it == fPending.end() || it->Socket != aCommand.SourceCID()) {
      fNode->LogWarning(
          "Errm... got a queue load ready while not requesting one ?! - Removed from queue ?, weird client ?");
      return;
    }
    TPending pending = std::move(*it);
    fPending.erase(it);
    TRemoteFontOpList list;
    bool ok = true;
    // The entry has already left fPending, so an exception escaping from here would leave the
    // worker without its callback. It is turned into a failed result instead.
    try {
      list.DeSerialize(envelope.Data);
    } catch (const std::exception& e) {
      fNode->LogError(SafeFormat("The session client's answer is damaged: %s", {e.what()}));
      ok = false;
    }
    fNode->LogInfo("Merging queues");
    if (ok) ok = Merge(*pending.Queue, list);
    // A list that cannot be merged fails as a whole; the worker never waits for it in vain.
    fNode->LogInfo("Calling callback");
    pending.Ready(*pending.Queue, ok);
    fNode->LogInfo("Done!");
  }

 private:
  struct TPending {
    uint32_t Id = 0;
    uint32_t Socket = 0;
    TFontOperatorWorkQueue* Queue = nullptr;
    TIFontLoaderIntfRequestReady Ready;
  };

  // False means that nothing was sent or stored and aReady will not be called: the node is gone or
  // no client holds the role. After true, the outcome comes from Answer, RoleChanged or Detach,
  // unless the worker abandons the list. aLog needs exactly one %d, for the item count.
  bool Process(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady, uint32_t aCode,
               const char* aLog) {
    std::lock_guard g(fLock);
    if (fNode == nullptr) return false;
    fNode->LogInfo(SafeFormat(aLog, {static_cast<int32_t>(aQueue.Count())}));
    const uint32_t active = fNode->SocketMonitor().ActiveSocket();
    if (active == 0) return false;
    const uint32_t id = ++fCounter;
    // An answer arriving on another thread waits in Answer for fLock, so it finds this entry
    // however fast the client is.
    fPending.push_back({id, active, &aQueue, aReady});
    TVMKDSCommandRef packet = RemoteWorkListCommand(id, aQueue.Serialize());
    packet->SetDestCID(active);
    packet->SetDestNID(kFontOperatorNodeId);
    fNode->SendEx(aCode, *packet);
    return true;
  }

  // Copies the client's results into the queue. With equal counts, items are paired by position
  // and the ids must agree; otherwise each result is looked up by font id. For a queue of fonts
  // 10, 11, 12 and an answer for 12 and 10, font 11 keeps its flags and status and the merge still
  // succeeds.
  bool Merge(TFontOperatorWorkQueue& aQueue, const TRemoteFontOpList& aList) {
    auto apply = [](TFontOperatorWorkQueueItem& aItem, const TRemoteFontOpItem& aRemote) {
      // Flags accumulate while the status is replaced: 1 already performed and 4 reported give 5.
      aItem.fPerformedFlags |= static_cast<TFontOperationFlags>(aRemote.fOpFlags);
      aItem.fStatus = static_cast<uint32_t>(aRemote.fStatus);
    };
    if (aQueue.Count() == aList.Items.size()) {
      // The ids are compared in a pass of their own, so a mismatch at the last item still leaves
      // the whole queue unchanged.
      for (size_t i = 0; i < aQueue.Count(); ++i)
        if (aQueue[i]->fFontId != aList.Items[i].fFontOpId) {
          fNode->LogError("TVMKDSFontOperatorNode.MergeQueue: Font ID mismatch ?!");
          return false;
        }
      for (size_t i = 0; i < aQueue.Count(); ++i) apply(*aQueue[i], aList.Items[i]);
      return true;
    }
    fNode->LogWarning(SafeFormat("Workqueue count %d does not match loadlist count %d!",
                                 {static_cast<int32_t>(aQueue.Count()), static_cast<int32_t>(aList.Items.size())}));
    for (const auto& remote : aList.Items) {
      TFontOperatorWorkQueueItem* item = nullptr;
      if (aQueue.FindItemByFontId(remote.fFontOpId, 0, item)) apply(*item, remote);
    }
    return true;
  }

  // The caller holds fLock. As that mutex is not recursive, a Ready callback must not call back
  // into the loader. The entries are moved to a local list, and fPending is cleared explicitly
  // because a moved-from vector has no guaranteed content.
  void FailAll() {
    std::vector<TPending> pending = std::move(fPending);
    fPending.clear();
    for (auto& p : pending) p.Ready(*p.Queue, false);
  }

  std::mutex fLock;  // guards fPending and fNode; completions run under it
  std::vector<TPending> fPending;
  TPipeFontOperator* fNode;
  uint32_t fCounter = 0;
};

namespace {

// The request of one PERF packet; keeps the packet for the request id it echoes.
class TPipeFontOperatorNodeRequest : public TFontOperatorRequest {
 public:
  // Operation and DataType are cast without a check here; HandlePerform compares both with their
  // upper limits before it creates the request. Sharing the packet keeps it available for Reply
  // after RecvCommand has returned.
  TPipeFontOperatorNodeRequest(TVMKDSCommand& aCommand, const TFontOperatorPacket& aPacket, uint8_t aClientType,
                               TFontOperatorRequestReady aReady)
      : TFontOperatorRequest(static_cast<uint32_t>(aPacket.Header.SessionId),
                             static_cast<TFontOperation>(aPacket.Header.Operation),
                             static_cast<TFontOperatorItemType>(aPacket.Header.DataType), aClientType, std::move(aReady)),
        fCommand(TVMKDSCommandRef::Share(&aCommand)),
        fRequestId(static_cast<uint32_t>(aPacket.Header.RequestId)) {}
  TVMKDSCommandRef fCommand;
  uint32_t fRequestId;
};

}  // namespace

TPipeFontOperator::TPipeFontOperator(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()),
      fFontOperator(aService.GetModule<TFontOperator>()),
      fLoader(std::make_shared<TPipeFontOperatorLoader>(this)),
      fSocketMonitor(std::make_unique<TVMKDSActiveSocketMonitor>(&IsSessionUser)) {
  fSocketMonitor->OnSocketChange = [this](uint32_t aOld, uint32_t aNew) {
    LogInfo(SafeFormat("Active socket changing from SocketID %d to %d",
                       {static_cast<int32_t>(aOld), static_cast<int32_t>(aNew)}));
    // Lists sent to the previous holder are failed before the new one hears of its role, so the
    // worker does not wait for a client that has lost it.
    fLoader->RoleChanged();
    if (aNew != 0) {
      TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
      packet->SetDestNID(kFontOperatorNodeId);
      packet->SetDestCID(aNew);
      SendEx(kFontLoadingRoleCommand, *packet);
    }
  };
  // Comes last because the worker may call the loader from now on, and Process reads
  // fSocketMonitor.
  fFontOperator.SetLoaderInterface(fLoader);
}

// The order matters: the module lets go of the loader first, then Detach fails what is pending and
// clears the loader's node pointer. The monitor may go only after that, since Process asks it for
// the active socket as long as the pointer is set.
TPipeFontOperator::~TPipeFontOperator() {
  UnRegister();
  fFontOperator.SetLoaderInterface(nullptr);
  fLoader->Detach();
  fSocketMonitor.reset();
}

// On false aUid is left as it was. The local shared_ptr keeps the record alive even if the
// connection is removed meanwhile.
bool TPipeFontOperator::PeerUid(uint32_t aSocketId, uint32_t& aUid) {
  std::shared_ptr<TPeer> peer = fPeers.GetSocketData(aSocketId);
  if (!peer || !peer->Known) return false;
  aUid = peer->Uid;
  return true;
}

void TPipeFontOperator::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  TPipeServerNode::SocketChanged(aSocket, aEventType);
  if (aEventType == setAdd) {
    // The user is recorded when the connection appears, because later lookups start from nothing
    // but the connection id of a packet.
    auto peer = std::make_shared<TPeer>();
    peer->Known = aSocket.Peer().Known;
    peer->Uid = aSocket.Peer().Uid;
    fPeers.AddSocket(aSocket.SocketID(), peer);
  } else if (aEventType == setRemove) {
    // Removing the active connection can change the role holder and so run OnSocketChange, which
    // fails the lists sent to this client.
    fSocketMonitor->RemoveSocket(aSocket.SocketID());
    fPeers.RemoveSocket(aSocket.SocketID());
  }
}

void TPipeFontOperator::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == TFontOperatorPacketHeader::kCommand) {
    HandlePerform(aCommand);
  } else if (code == kFontLoadingRoleCommand) {
    uint32_t uid = 0;
    LogInfo(SafeFormat("Client with ID %d is telling me it supports font loading!",
                       {static_cast<int32_t>(aCommand.SourceCID())}));
    if (!PeerUid(aCommand.SourceCID(), uid)) {
      LogWarning("The announcing connection's user is not known; role refused");
      return;
    }
    fSocketMonitor->AddSocket(aCommand.SourceCID(), uid);
  } else if (code == kRemoteLoadCommand || code == kRemoteUnloadCommand) {
    // Answer goes by the request id in the envelope, so the command code merely selects the log
    // text in these two branches.
    LogInfo("Queue has been loaded");
    fLoader->Answer(aCommand);
  } else if (code == kRemoteDeleteCommand || code == kRemoteSaveCommand) {
    LogInfo("Queue has been deleted");
    fLoader->Answer(aCommand);
  } else {
    CommandNotHandled(aCommand);
  }
}

void TPipeFontOperator::HandlePerform(TVMKDSCommand& aCommand) {
  LogInfo("Received an operation to perform!");
  TFontOperatorPacket packet;
  if (!ReadFontOperatorPacket(PayloadBytes(aCommand), packet)) RaiseError("PERF packet too short");
  // itGroupsAndFonts is the last value accepted, whereas kFontOperationCount is the first one
  // refused.
  if (packet.Header.DataType > itGroupsAndFonts) RaiseError("Unknown datatype in TVMKDSFontOperatorNodeRequest.Create");
  if (packet.Header.Operation >= kFontOperationCount) RaiseError("Unknown operation in PERF");
  const uint8_t clientType = static_cast<uint8_t>(Manager().Router().GetVMKDSClientType(aCommand));

  // Reduces the outcome to one status: the first fault's if there are faults, else the operation's
  // general failure status if it raised, else success. With three faults the client gets the
  // status of the first, and the count 3 appears in the log alone.
  auto ready = [this](TFontOperatorRequest& aRequest, const TFontOperatorWorkQueue& aFaults, bool aRaised) {
    // The cast holds because this callback is attached to no other request type than the one
    // created below.
    auto& r = static_cast<TPipeFontOperatorNodeRequest&>(aRequest);
    uint32_t status = ifsSucceeded;
    if (aFaults.Count() > 0) status = aFaults[0]->fStatus;
    else if (aRaised) status = OperationFailureStatus(aRequest.fOperation);
    LogInfo(SafeFormat("RequestReady: %d items failed, returning %d as errorcode",
                       {static_cast<int32_t>(aFaults.Count()), static_cast<int32_t>(status)}));
    TVMKDSCommandRef answer = PayloadCommand(TFontOperatorDonePayload{r.fRequestId, status});
    Reply(TFontOperatorDonePayload::kCommand, *r.fCommand, *answer);
  };
  auto request = std::make_shared<TPipeFontOperatorNodeRequest>(aCommand, packet, clientType, ready);
  if (packet.Header.DataType == itFontNames || packet.Header.DataType == itGroupNames) {
    TBinaryDeSerializer d(packet.Data);
    // Names arrive as a one-column table: the column count, the number of names, one string that
    // is skipped, then the names. The count comes from the client and goes through CheckCount
    // before the loop uses it.
    if (d.ReadInteger() != 1) RaiseError("TStringList can have only 1 column");
    const int32_t n = d.ReadInteger();
    (void)d.ReadString();
    d.CheckCount(n, 6, "names");
    for (int32_t i = 0; i < n; ++i) request->fItemNames.push_back(d.ReadString());
  } else if (!request->fItemIds.DeSerialize(packet.Data.data(), static_cast<int64_t>(packet.Data.size()))) {
    RaiseError("PERF: the id list is damaged");
  }
  // The request acts for the connection's user; machine-wide changes need the right to.
  uint32_t uid = 0;
  // known has to be tested before the right is asked for: with an unknown peer uid is still 0,
  // which is root's number on Linux.
  const bool known = PeerUid(aCommand.SourceCID(), uid);
  request->fPeerUid = uid;
  request->fMachineWide = known && TFontOperator::MayChangeMachine(uid);
  // Can run several times for one request; each feedback replies to the same kept packet.
  request->fOnFeedback = [this](TFontOperatorRequest& aRequest, const TFontOperatorWorkQueue& aQueue) {
    auto& r = static_cast<TPipeFontOperatorNodeRequest&>(aRequest);
    const std::string bytes = aQueue.SerializeForFeedback();
    TVMKDSCommandRef answer = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(bytes.data(), bytes.size()));
    Reply(kFontOperatorFeedbackCommand, *r.fCommand, *answer);
  };
  // Items, rights and callbacks are filled in before this call, since the module may start working
  // on the request as soon as it has it.
  fFontOperator.PerformOperation(request);
}

// Role announcements and list answers are not replied to; they end in the monitor or the loader.
bool TPipeFontOperator::HasAnswer(uint32_t aCode) const {
  return aCode == TFontOperatorPacketHeader::kCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_fontoperator, vm::TPipeFontOperator, 11)
