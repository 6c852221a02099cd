#pragma once
// The plug-in manager node (PMGR): INST, UNST and UPDT run the plug-in manager's operation for the
// plug-in id of the packet, on the router thread, and send no answer (the change notifier node
// pushes PMCH after every change of a plug-in row); LIST answers with the plug-in rows. Operations
// are done for the connection's peer user: the module refuses users who may not administer
// plug-ins. Records in common/vmkdsapi/payloads/pluginmanager.h.
#include <memory>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/pipenodes/peerusers.h"
#include "service/kerndale/pluginmanager.h"

namespace vm {

class TVMKDSPluginManagerNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSPluginManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.PluginManager"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"PluginManager", MakeSignature("PMGR"), false}; }

  TVMKDSPluginManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSPluginManagerNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

 private:

  TPluginManager& fPluginManager;
  TPipePeerUsers fPeers;
};

}  // namespace vm
