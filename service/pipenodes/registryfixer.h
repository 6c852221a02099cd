#pragma once
// The registry fixer node (REGF): SCAN has the registry fixer scan now and answers, when the scan
// has finished, with the open issues (LRDY); LIST answers with them without scanning. A SCAN holds
// its router thread for the length of the scan. Records in common/vmkdsapi/payloads/pluginmanager.h.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/registryfixer.h"

namespace vm {

class TVMKDSRegistryFixerNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSRegistryFixerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.RegistryFixer"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"RegistryFixer", MakeSignature("REGF"), false}; }

  TVMKDSRegistryFixerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSRegistryFixerNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  TRegistryFixerModule& fRegistryFixer;
};

}  // namespace vm
