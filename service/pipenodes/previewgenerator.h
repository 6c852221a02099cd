#pragma once
// The preview generator node (PGEN): PREQ hands a list of collection ids to the preview
// generator's pool and returns; the pool's callback answers with PRDY and the previews. Packets of
// one connection may be handled in parallel. Records in common/vmkdsapi/payloads/generators.h.
#include <memory>
#include <mutex>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/previewgenerator.h"

namespace vm {

// What a finished request needs of its node; cleared when the node goes, so that an answer made
// after that is dropped.
struct TGeneratorNodeHandle {
  std::mutex Lock;
  TPipeServerNode* Node = nullptr;
};

class TVMKDSPreviewGeneratorNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSPreviewGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.PreviewGenerator"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"PreviewGenerator", MakeSignature("PGEN"), false}; }

  TVMKDSPreviewGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSPreviewGeneratorNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;

 private:
  TPreviewGenerator& fPreviewGenerator;
  std::shared_ptr<TGeneratorNodeHandle> fHandle;
};

}  // namespace vm
