/*
 * Passes plug-in operations to the plug-in manager on behalf of the connected user and serves the
 * plug-in list. SocketChanged records who is behind each connection, and RecvCommand looks that
 * user up before it starts an operation. The operations send no reply from here; only the list
 * request does.
 */
#include "service/pipenodes/pluginmanager.h"

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSPluginManagerNode::TVMKDSPluginManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fPluginManager(aService.GetModule<TPluginManager>()) {}

TVMKDSPluginManagerNode::~TVMKDSPluginManagerNode() { UnRegister(); }

// The base class is told as well, since this override replaces its handler; the peer table then
// follows the same event.
void TVMKDSPluginManagerNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  TPipeServerNode::SocketChanged(aSocket, aEventType);
  fPeers.SocketChanged(aSocket, aEventType);
}

void TVMKDSPluginManagerNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == kPluginInstallCommand || code == kPluginUnInstallCommand || code == kPluginUpdateCommand) {
    TPluginRequestPayload request;
    if (!ReadPayload(aCommand, request))
      RaiseError("TVMKDSPluginManagerNode.HandleCommand: Invalid packet size, expecting 12 bytes");
    uint32_t uid = 0;
    // Checked once for all three operations and before any of them starts, so a connection without
    // a known user changes nothing.
    if (!fPeers.PeerUid(aCommand.SourceCID(), uid))
      RaiseError("TVMKDSPluginManagerNode.HandleCommand: the user of connection %d is not known",
                 {static_cast<int64_t>(aCommand.SourceCID())});
    if (code == kPluginInstallCommand)
      fPluginManager.InstallPlugin(request.PluginId, uid);
    else if (code == kPluginUnInstallCommand)
      fPluginManager.UnInstallPlugin(request.PluginId, uid);
    else
      fPluginManager.UpdatePlugin(request.PluginId, uid);
  } else if (code == kPluginListCommand) {
    TListRequestPayload request;
    if (!ReadPayload(aCommand, request))
      RaiseError("TVMKDSPluginManagerNode.HandleList: Invalid packet size, expecting atleast 4 bytes");
    auto list = fPluginManager.ListEntries();
    const std::string data = TStringDBResultSet::Serialize(*list);
    list.reset();
    // The reply carries the same signature as the request, with the request id in the envelope to
    // match it to its question.
    Reply(kPluginListCommand, aCommand, *EnvelopeCommand(request.RequestId, data, true));
  } else {
    CommandNotHandled(aCommand);
  }
}

// Has to match the branch of RecvCommand that calls Reply.
bool TVMKDSPluginManagerNode::HasAnswer(uint32_t aCode) const {
  return aCode == kPluginListCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_pluginmanager, vm::TVMKDSPluginManagerNode, 7)
