#pragma once
// The group manager node (GMGR): ADTG, DLFG, MVTG, GADD, GMOD, GDEL and GMOV change the group tree
// or its memberships, LIST asks for it; every one is answered with LRDY and the complete group
// list. Records in common/vmkdsapi/payloads/groupmanager.h and envelope.h.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/groupmanager.h"

namespace vm {

class TVMKDSGroupManagerNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSGroupManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.GroupManager"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"GroupManager", MakeSignature("GMGR"), true}; }

  TVMKDSGroupManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSGroupManagerNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  void SendList(TVMKDSCommand& aCommand, int32_t aRequestId);

  TGroupManager& fGroupManager;
};

}  // namespace vm
