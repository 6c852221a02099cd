/*
 * Relays the change notifier module's events to the pipe clients that asked for them. The
 * constructor subscribes one member function per event; that function logs, builds the payload if
 * the event has one, and hands it to Push, which sends a packet to each registered connection.
 * RecvCommand adds connections to the shared list and SocketChanged takes them out, both under
 * fSocketsLock, while Push works on a copy, so that no sending happens under that lock.
 */
#include "service/pipenodes/changenotifier.h"

#include <algorithm>

#include "common/vmkdsapi/payloads/changenotifier.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TPipeChangeNotifierNode::TPipeChangeNotifierNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fChangeNotifier(aService.GetModule<TChangeNotifier>()) {
  LogInfo("Registering change notifiers");
  // Events can arrive from here on. The members are all constructed before the body runs, so a
  // handler called at once finds the locks and the list ready.
  Subscribe(true);
}

TPipeChangeNotifierNode::~TPipeChangeNotifierNode() {
  // Both calls belong in the body: the locks and the connection list that the handlers use are
  // destroyed as soon as it ends.
  UnRegister();
  LogInfo("Unregistering change notifiers");
  Subscribe(false);
}

// Removal passes delegates rebuilt from the same method and object instead of stored handles, so
// one set of eight serves both branches. An event added in the first branch needs its counterpart
// in the second, or the module would keep a delegate to a destroyed node.
void TPipeChangeNotifierNode::Subscribe(bool aAdd) {
  TChangeNotifier& n = fChangeNotifier;
  const auto active = TActiveChangedEvent::Of<&TPipeChangeNotifierNode::ActiveChanged>(this);
  const auto library = TLibraryChangedEvent::Of<&TPipeChangeNotifierNode::LibraryChanged>(this);
  const auto libraryManager = TLibraryManagerChangedEvent::Of<&TPipeChangeNotifierNode::LibraryManagerChanged>(this);
  const auto pluginManager = TPluginManagerChangedEvent::Of<&TPipeChangeNotifierNode::PluginManagerChanged>(this);
  const auto group = TGroupChangedEvent::Of<&TPipeChangeNotifierNode::GroupChanged>(this);
  const auto userData = TUserDataChangedEvent::Of<&TPipeChangeNotifierNode::UserDataChanged>(this);
  const auto registry = TRegistryIssuesChangedEvent::Of<&TPipeChangeNotifierNode::RegistryIssuesChanged>(this);
  const auto tags = TTagManagerChangedEvent::Of<&TPipeChangeNotifierNode::TagManagerChanged>(this);
  if (aAdd) {
    n.AddActiveChangeNotifier(active);
    n.AddLibraryChangeNotifier(library);
    n.AddLibraryManagerChangeNotifier(libraryManager);
    n.AddPluginManagerChangeNotifier(pluginManager);
    n.AddGroupChangeNotifier(group);
    n.AddUserDataChangeNotifier(userData);
    n.AddRegistryIssuesChangedNotifier(registry);
    n.AddTagManagerChangedNotifier(tags);
  } else {
    n.RemoveActiveChangeNotifier(active);
    n.RemoveLibraryChangeNotifier(library);
    n.RemoveLibraryManagerChangeNotifier(libraryManager);
    n.RemovePluginManagerChangeNotifier(pluginManager);
    n.RemoveGroupChangeNotifier(group);
    n.RemoveUserDataChangeNotifier(userData);
    n.RemoveRegistryIssuesChangedNotifier(registry);
    n.RemoveTagManagerChangedNotifier(tags);
  }
}

void TPipeChangeNotifierNode::RecvCommand(TVMKDSCommand& aCommand) {
  if (aCommand.CommandSig() == MakeSignature("REGN")) {
    LogInfo("Client is registering for change notifications!");
    // Held over search and insertion together; otherwise two REGN packets of one connection could
    // both miss the id and both add it.
    std::lock_guard guard(fSocketsLock);
    const uint32_t id = aCommand.SourceCID();
    // A second REGN adds nothing: one connection gets each push once.
    if (std::find(fNotifierSockets.begin(), fNotifierSockets.end(), id) == fNotifierSockets.end())
      fNotifierSockets.push_back(id);
  } else {
    CommandNotHandled(aCommand);
  }
}

void TPipeChangeNotifierNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  // Connecting alone does not register a client, so only the removal of a socket matters here.
  if (aEventType != setRemove) return;
  std::lock_guard guard(fSocketsLock);
  auto it = std::find(fNotifierSockets.begin(), fNotifierSockets.end(), aSocket.SocketID());
  // Erasing one entry is enough because RecvCommand keeps the ids unique. A client that did not
  // send REGN is not found, and end() must not be erased.
  if (it != fNotifierSockets.end()) fNotifierSockets.erase(it);
}

// Returns a copy that outlives the guard, so Push can walk it while a REGN or a disconnect changes
// the list.
std::vector<uint32_t> TPipeChangeNotifierNode::NotifierSockets() {
  std::lock_guard guard(fSocketsLock);
  return fNotifierSockets;
}

// Takes fPushLock first and fSocketsLock inside it, through NotifierSockets; code holding
// fSocketsLock must therefore not call Push. A client that registers during the loop is not in the
// copy and gets its first packet with the next event.
void TPipeChangeNotifierNode::Push(uint32_t aCommand, std::string_view aData) {
  std::lock_guard guard(fPushLock);
  // A connection that leaves meanwhile is not found by the router: its packet is dropped.
  for (uint32_t id : NotifierSockets()) {
    // A new packet per connection, since the destination is written into the packet itself.
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(
        aData.empty() ? TVMKDSCommand::CreateEmpty() : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    packet->SetDestNID(MakeSignature("CNOT"));
    packet->SetDestCID(id);
    SendEx(aCommand, *packet);
  }
}

namespace {
// Takes the list by reference so that its size is read under the lock. The number serves the log
// alone: the lock is released before Push makes its own copy, so the clients reached may differ
// from it.
int32_t ClientCount(std::mutex& aLock, const std::vector<uint32_t>& aList) {
  std::lock_guard guard(aLock);
  return static_cast<int32_t>(aList.size());
}
}  // namespace

void TPipeChangeNotifierNode::ActiveChanged() {
  LogDebug(SafeFormat("Sending active change notification to %d clients", {ClientCount(fSocketsLock, fNotifierSockets)}));
  Push(MakeSignature("ACHG"));
}

void TPipeChangeNotifierNode::LibraryChanged() {
  LogDebug(SafeFormat("Sending library change notification to %d clients", {ClientCount(fSocketsLock, fNotifierSockets)}));
  Push(MakeSignature("LCHG"));
}

void TPipeChangeNotifierNode::LibraryManagerChanged() {
  LogDebug(SafeFormat("Sending library manager change notification to %d clients",
                      {ClientCount(fSocketsLock, fNotifierSockets)}));
  Push(MakeSignature("LMCH"));
}

void TPipeChangeNotifierNode::PluginManagerChanged() {
  LogDebug(SafeFormat("Sending plugin manager change notification to %d clients",
                      {ClientCount(fSocketsLock, fNotifierSockets)}));
  Push(MakeSignature("PMCH"));
}

void TPipeChangeNotifierNode::TagManagerChanged() {
  LogDebug(SafeFormat("Sending tagmanager change notification to %d clients", {ClientCount(fSocketsLock, fNotifierSockets)}));
  Push(MakeSignature("TMCH"));
}

void TPipeChangeNotifierNode::GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup) {
  LogDebug(SafeFormat("Sending group change notification to %d clients S: %d  D: %d",
                      {ClientCount(fSocketsLock, fNotifierSockets), static_cast<int32_t>(aSourceGroup),
                       static_cast<int32_t>(aDestGroup)}));
  // aData is a view of WritePayload's temporary result, which lasts until Push returns; by then
  // its bytes have been handed to CreateCopyBuffer for each packet.
  Push(TGroupChangedPayload::kCommand, WritePayload(TGroupChangedPayload{aSourceGroup, aDestGroup}));
}

void TPipeChangeNotifierNode::RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  // The casts affect the log text alone: an id of 4294967295 is logged as -1, while the payload
  // carries the unsigned value.
  LogDebug(SafeFormat("Sending RegistryFixer event notification to %d clients L: %d  T: %d",
                      {ClientCount(fSocketsLock, fNotifierSockets), static_cast<int32_t>(aLastIssueId),
                       static_cast<int32_t>(aTotalIssues)}));
  Push(TRegistryIssuesChangedPayload::kCommand,
       WritePayload(TRegistryIssuesChangedPayload{aLastIssueId, aTotalIssues}));
}

void TPipeChangeNotifierNode::UserDataChanged(const TChangeNotificationList& aChanges) {
  LogDebug(SafeFormat("Sending userdata change notification to %d clients - %d changes",
                      {ClientCount(fSocketsLock, fNotifierSockets), static_cast<int32_t>(aChanges.Count())}));
  // The list is serialised once, and the same bytes go to all clients.
  Push(MakeSignature("UCHG"), aChanges.Serialize());
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_changenotifier, vm::TPipeChangeNotifierNode, 5)
