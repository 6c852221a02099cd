/*
 * Carries work between the network locator provider and the one client that currently holds the
 * role. Provider calls go out through SendToHolder; what comes back enters through RecvCommand and
 * is matched to its request by id. Directory and file requests return once sent, while
 * GetResources blocks its caller until HandleResources, a role change, the destructor or the
 * time-out ends the wait. The socket monitor decides who holds the role and reports changes to
 * RoleChanged, which clears the old holder's work before announcing the new one. Two locks guard
 * the two request lists separately.
 */
#include "service/pipenodes/unclocator.h"

#include <chrono>
#include <cstring>

#include "common/utils/serialization.h"
#include "service/db.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/unclocator.h"
#include "service/kerndale/fontlocator.h"
#include "service/kerndale/fontstatusmonitor.h"
#include "service/kerndale/fontstatusmonitor/installed.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/kerndale/librarymanager.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

// Loaded anew for each read, so a changed value applies to waits that start afterwards.
std::atomic<uint32_t> TPipeUNCLocatorNode::ResourceTimeoutMs{TPipeUNCLocatorNode::kDefaultResourceTimeoutMs};

namespace {

// An IDXD packet; keeps the packet alive, as the data points into it.
class TUNCLocatorPipeUNCData : public TNetworkLocatorUNCData {
 public:
  explicit TUNCLocatorPipeUNCData(TVMKDSCommand& aCommand)
      : TNetworkLocatorUNCData(aCommand.Data(), aCommand.DataSize()), fCommand(TVMKDSCommandRef::Share(&aCommand)) {}

 private:
  TVMKDSCommandRef fCommand;
};

}  // namespace

void TUNCLocatorResRequest::Finish(bool aResult) {
  {
    std::lock_guard guard(fLock);
    if (fDone) return;
    fDone = true;
    fResult = aResult;
  }
  // Notifying after the lock is released lets the waiter take it at once. The callers keep the
  // request alive through a shared pointer, their own or the list's, until this returns.
  fReady.notify_all();
}

bool TUNCLocatorResRequest::WaitFor(uint32_t aTimeoutMs) {
  std::unique_lock guard(fLock);
  // The predicate covers an answer that arrives before the wait begins, as well as spurious
  // wake-ups; a bare wait would miss the first and end early on the second.
  fReady.wait_for(guard, std::chrono::milliseconds(aTimeoutMs), [&] { return fDone; });
  return fDone && fResult;
}

// ---------------------------------------------------------------------------------------------

TPipeUNCLocatorNode::TPipeUNCLocatorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()),
      fSocketMonitor(std::make_unique<TVMKDSActiveSocketMonitor>(&IsSessionUser)),
      fLocator(aService.GetModule<TFontLocator>()) {
  fSocketMonitor->OnSocketChange = [this](uint32_t aOld, uint32_t aNew) { RoleChanged(aOld, aNew); };
  fUNCLocator = dynamic_cast<TNetworkLocatorProvider*>(fLocator.GetProvider('N'));
  if (fUNCLocator == nullptr) RaiseError("Failed to find UNC Locator provider!");
  fLibraryManager = &aService.GetModule<TLibraryManager>();
  fFontStatusMonitor = &aService.GetModule<TFontStatusMonitor>();
  // Comes last because the provider can call in from here on, and those calls need the members set
  // above.
  SetNetworkLocatorInterface(this);
}

TPipeUNCLocatorNode::~TPipeUNCLocatorNode() {
  UnRegister();
  {
    std::lock_guard guard(fResLock);
    // Reads in the list are ended before the interface is cleared. Clearing waits for calls in
    // progress, so a GetResources call still waiting for its client could hold up the destructor
    // for the rest of its time-out.
    for (auto& r : fResRequests) r->Finish(false);
    fResRequests.clear();
  }
  // Waits for calls in progress through the interface.
  SetNetworkLocatorInterface(nullptr);
  {
    std::lock_guard guard(fFileLock);
    fFileRequests.clear();
  }
  fSocketMonitor.reset();
}

void TPipeUNCLocatorNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  // Connecting does not make a client a candidate for the role; only its own role command does
  // that, so only removal concerns the monitor here.
  if (aEventType == setRemove) fSocketMonitor->RemoveSocket(aSocket.SocketID());
  fPeers.SocketChanged(aSocket, aEventType);
}

void TPipeUNCLocatorNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == kUNCRoleCommand) {
    const uint32_t id = aCommand.SourceCID();
    LogInfo(SafeFormat("Client with ID %d is telling me it supports UNC locating!", {static_cast<int32_t>(id)}));
    uint32_t uid = 0;
    // The monitor needs the user id next to the connection id, so a connection whose user cannot
    // be found is not added.
    if (!fPeers.PeerUid(id, uid)) {
      LogWarning(SafeFormat("Connection %d announced the UNC role, but its user is not known", {static_cast<int32_t>(id)}));
      return;
    }
    fSocketMonitor->AddSocket(id, uid);
  } else if (code == kUNCLocatorDataCommand) {
    HandleData(aCommand);
  } else if (code == kUNCGetResourcesCommand) {
    HandleResources(aCommand);
  } else {
    CommandNotHandled(aCommand);
  }
}

void TPipeUNCLocatorNode::HandleData(TVMKDSCommand& aCommand) {
  const uint32_t sender = aCommand.SourceCID();
  if (sender != fSocketMonitor->ActiveSocket()) {
    LogWarning(SafeFormat("Locator data from connection %d, which does not hold the UNC role; dropped",
                          {static_cast<int32_t>(sender)}));
    return;
  }
  std::unique_ptr<TNetworkLocatorUNCData> data;
  // An unreadable packet makes the constructor throw. It is logged and dropped here, so the client
  // gets no error notice for it.
  try {
    data = std::make_unique<TUNCLocatorPipeUNCData>(aCommand);
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("Locator data from connection %d cannot be read; dropped: %s",
                          {static_cast<int32_t>(sender), std::string(e.what())}));
    return;
  }
  fUNCLocator->AddLocatorUNCData(std::move(data));
}

void TPipeUNCLocatorNode::HandleResources(TVMKDSCommand& aCommand) {
  TRequestEnvelope envelope;
  if (!ReadEnvelope(aCommand, envelope)) {
    LogWarning("A file answer too short for its envelope; dropped");
    return;
  }
  if (aCommand.SourceCID() != fSocketMonitor->ActiveSocket()) {
    LogWarning(SafeFormat("A file answer from connection %d, which does not hold the UNC role; dropped",
                          {static_cast<int32_t>(aCommand.SourceCID())}));
    return;
  }
  std::shared_ptr<TUNCLocatorResRequest> request;
  {
    // Finding the request and taking it off the list happen under one lock, so an answer and a
    // role change cannot both claim it. The local shared pointer keeps it alive after the erase.
    std::lock_guard guard(fResLock);
    for (auto it = fResRequests.begin(); it != fResRequests.end(); ++it) {
      if ((*it)->RequestId() == static_cast<uint32_t>(envelope.RequestId)) {
        request = *it;
        fResRequests.erase(it);
        break;
      }
    }
  }
  if (!request) {
    LogWarning("Errm... got a view while not requesting one ?! - Removed from queue ?");
    return;
  }
  // The answer: Cardinal size, raw bytes, Boolean, and for a pair Cardinal size and raw bytes.
  bool ok = false;
  try {
    std::string_view rest = envelope.Data;
    // Reads one size-prefixed block from the front of rest and moves rest past it. If the size
    // field takes 4 bytes and says 5, an answer of 10 bytes has 6 left, the block fits, and rest
    // keeps the 1 byte that holds the Boolean.
    auto readBlock = [&](TResourceInformation& aRes) {
      TBinaryDeSerializer d(rest.data(), static_cast<int64_t>(rest.size()));
      const uint32_t size = d.ReadCardinal();
      const auto at = static_cast<size_t>(d.Position());
      // Compared by subtraction because at never exceeds rest.size(), whereas adding a huge size
      // to an offset could overflow where size_t is narrow.
      if (size > rest.size() - at) RaiseError("HandleResources: a block of %d bytes in a shorter answer", {size});
      // An empty file still gets a one-byte buffer, so SetData receives a real allocation together
      // with size 0.
      auto bytes = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
      if (size != 0) std::memcpy(bytes.get(), rest.data() + at, size);
      aRes.SetData(std::move(bytes), size);
      rest = rest.substr(at + size);
    };
    auto& resources = request->IndexData().fResInfo;
    if (resources.empty()) RaiseError("HandleResources: index data without files");
    readBlock(*resources[0]);
    TBinaryDeSerializer d(rest.data(), static_cast<int64_t>(rest.size()));
    const bool second = d.ReadBoolean();
    rest = rest.substr(static_cast<size_t>(d.Position()));
    // A second block is read only if the request has a second file to put it in; otherwise the
    // remaining bytes are ignored.
    if (second && resources.size() > 1) readBlock(*resources[1]);
    ok = true;
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("A file answer that cannot be read: %s", {std::string(e.what())}));
  }
  // Runs for unreadable answers too: the request has already left the list, so without this call
  // its waiter would sit out the whole time-out.
  request->Finish(ok);
}

bool TPipeUNCLocatorNode::SendToHolder(uint32_t aCode, const std::string& aBytes) {
  // The holder is read once, so the test and the destination use the same id. Zero means that
  // nobody holds the role.
  const uint32_t active = fSocketMonitor->ActiveSocket();
  if (active == 0) return false;
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aBytes.data(), aBytes.size()));
  packet->SetDestNID(kUNCLocatorNodeId);
  packet->SetDestCID(active);
  SendEx(aCode, *packet);
  return true;
}

bool TPipeUNCLocatorNode::IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, uint32_t aLibEntry) {
  // The library entry doubles as the request id, and the all-files flag goes before the recursive
  // one: a recursive listing without all files is sent as (entry, 0, 1, path).
  return SendToHolder(kUNCIndexDirectoryCommand,
                      WriteUNCRequest(aLibEntry, aAllFiles ? 1 : 0, aRecursive ? 1 : 0, aPath));
}

bool TPipeUNCLocatorNode::IndexFile(const std::string& aFileName) {
  if (fSocketMonitor->ActiveSocket() == 0) return false;
  const uint32_t id = NextRequestId();
  {
    std::lock_guard guard(fFileLock);
    // Recorded before sending, since the request may be reported done before SendToHolder returns.
    // If the holder vanishes after the first check, the entry is taken out again below.
    fFileRequests[id] = aFileName;
  }
  if (SendToHolder(kUNCIndexFileCommand, WriteUNCRequest(id, 0, 0, aFileName))) return true;
  std::lock_guard guard(fFileLock);
  fFileRequests.erase(id);
  return false;
}

// Blocks until the files have arrived or the wait fails. The caller must not be the thread that
// delivers this node's packets, or the answer could not be handled before the time-out.
bool TPipeUNCLocatorNode::GetResources(TFontIndexData& aIndexData) {
  if (fSocketMonitor->ActiveSocket() == 0) return false;
  auto request = std::make_shared<TUNCLocatorResRequest>(NextRequestId(), aIndexData);
  {
    std::lock_guard guard(fResLock);
    // Listed before the packet goes out, because an answer that finds no matching request is
    // dropped.
    fResRequests.push_back(request);
  }
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(aIndexData.fResInfo.size()));
  for (const auto& res : aIndexData.fResInfo) s.WriteString(res->fPathInfo.Path + res->fPathInfo.FullName);
  const std::string data = WriteEnvelope(static_cast<int32_t>(request->RequestId()), s.AsRawByteString(), false);
  bool result = false;
  if (SendToHolder(kUNCGetResourcesCommand, data)) result = request->WaitFor(ResourceTimeoutMs.load());
  if (!result) {
    std::lock_guard guard(fResLock);
    // After a time-out or a failed send the request is still listed and must go. After a role
    // change or an unreadable answer it has already gone, and the erase does nothing.
    std::erase(fResRequests, request);
    LogWarning(SafeFormat("Request %d for %d files was not answered", {request->RequestId(),
                                                                       static_cast<uint32_t>(aIndexData.fResInfo.size())}));
  }
  return result;
}

void TPipeUNCLocatorNode::AbortDirectory(uint32_t aLibEntry) {
  // Uses the same id that IndexDirectory sent. Without a holder there is nothing to stop, so the
  // result is ignored.
  SendToHolder(kUNCAbortCommand, WriteUNCRequest(aLibEntry, 0, 0, std::string()));
}

void TPipeUNCLocatorNode::FileRequestDone(uint32_t aRequestId) {
  // The lock covers both the erase and the count, so the logged number is what remains after this
  // removal. An id can be missing because a role change emptied the map.
  std::lock_guard guard(fFileLock);
  const bool found = fFileRequests.erase(aRequestId) != 0;
  LogInfo(SafeFormat(found ? "Request %d has returned, and has been removed from the requestlist, remaining count: %d"
                           : "Request %d has returned, >> BUT IS NOT IN THE LIST ! <<<  !!, remaining count: %d",
                     {aRequestId, static_cast<uint32_t>(fFileRequests.size())}));
}

// Id 0 stands for no holder. A change from 7 to 0 runs only the loss part, 0 to 9 only the gain
// part, and 7 to 9 both, with the loss first so that the old holder's work is cleared before the
// new one is announced.
void TPipeUNCLocatorNode::RoleChanged(uint32_t aOldSocketId, uint32_t aNewSocketId) {
  LogInfo(SafeFormat("Active socket changing from SocketID %d to %d",
                     {static_cast<int32_t>(aOldSocketId), static_cast<int32_t>(aNewSocketId)}));
  if (aOldSocketId == aNewSocketId) return;
  if (aOldSocketId != 0) {
    {
      std::lock_guard guard(fResLock);
      LogInfo(SafeFormat("Aborting %d resource requests", {static_cast<uint32_t>(fResRequests.size())}));
      for (auto& r : fResRequests) r->Finish(false);
      fResRequests.clear();
    }
    {
      std::lock_guard guard(fFileLock);
      // fFileLock is held during these calls, so AbortFile must not lead back into FileRequestDone
      // or IndexFile on this thread.
      for (auto& [id, name] : fFileRequests) fUNCLocator->AbortFile(name);
      fFileRequests.clear();
    }
    fUNCLocator->ProviderLost();
    fLibraryManager->ProviderLost('N');
  }
  if (aNewSocketId != 0) {
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
    packet->SetDestNID(kUNCLocatorNodeId);
    packet->SetDestCID(aNewSocketId);
    // The client is told about its role before the monitor and the library manager hear that the
    // provider is back, so the notice goes ahead of requests they may start.
    SendEx(kUNCRoleCommand, *packet);
    fFontStatusMonitor->Installed().ProviderAvailable('N');
    fLibraryManager->ProviderAvail('N');
  }
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_unclocator, vm::TPipeUNCLocatorNode, 2)
