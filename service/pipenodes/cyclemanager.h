#pragma once
// The cycle manager node (CMGR): CINF (int32 request id) is answered by IRDY: the request id, the
// byte length of the report text and the report as UTF-16LE, then one zero byte.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/cyclemanager.h"

namespace vm {

class TPipeCycleManager final : public TPipeServerNode {
  VM_CLASS(TPipeCycleManager, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.CycleManagerNode"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"CycleManager", MakeSignature("CMGR"), false}; }

  TPipeCycleManager(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TPipeCycleManager() override;

  void HandleCommand(TVMKDSCommand& aCommand) override;

 private:
  TCycleManager& fCycleManager;
};

}  // namespace vm
