#pragma once
// The settings node (SETT): GSET answers with the whole settings store in its serialised form;
// SSET takes a client's changes in the store's dirty form and stores them (durable at once in the
// store's journal; the table follows without holding up this node). Packets of one
// connection are handled in order.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/settings.h"

namespace vm {

class TVMKDSSettingsNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSSettingsNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.Settings"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"Settings", MakeSignature("SETT"), true}; }

  TVMKDSSettingsNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSSettingsNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  TServiceSettings& fSettings;
};

}  // namespace vm
