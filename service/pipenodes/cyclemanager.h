#pragma once
// The cycle manager node (CMGR): CINF (a request id) is answered by IRDY with the request id and
// the status report; both records are in common/vmkdsapi/payloads/cyclemanager.h.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/cyclemanager.h"

namespace vm {

class TPipeCycleManager final : public TPipeServerNode {
  VM_CLASS(TPipeCycleManager, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.CycleManagerNode"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"CycleManager", MakeSignature("CMGR"), false}; }

  TPipeCycleManager(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TPipeCycleManager() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  TCycleManager& fCycleManager;
};

}  // namespace vm
