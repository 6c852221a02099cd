#pragma once
// The ignored fonts node (IGNF): UNIG takes the listed items off the ignore list and answers with
// the new list (LRDY); LIST answers with the list. Records in
// common/vmkdsapi/payloads/pluginmanager.h.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/ignoredfonts.h"

namespace vm {

class TVMKDSIgnoredFontsNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSIgnoredFontsNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.IgnoredFonts"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"IgnoredFonts", MakeSignature("IGNF"), false}; }

  TVMKDSIgnoredFontsNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSIgnoredFontsNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  void SendList(TVMKDSCommand& aCommand, int32_t aRequestId);
  TIgnoredFontsModule& fIgnoredFonts;
};

}  // namespace vm
