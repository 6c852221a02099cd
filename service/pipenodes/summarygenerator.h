#pragma once
// The summary generator node (SGEN): SREQ hands a list of font ids and a block set to the summary
// generator's pool and returns; the pool's callback answers with SRDY and the summaries. Packets
// of one connection are handled in order. Records in common/vmkdsapi/payloads/generators.h.
#include <memory>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/summarygenerator.h"
#include "service/pipenodes/previewgenerator.h"

namespace vm {

class TVMKDSSummaryGeneratorNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSSummaryGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.SummaryGenerator"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"SummaryGenerator", MakeSignature("SGEN"), true}; }

  TVMKDSSummaryGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSSummaryGeneratorNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  TSummaryGenerator& fSummaryGenerator;
  std::shared_ptr<TGeneratorNodeHandle> fHandle;
};

}  // namespace vm
