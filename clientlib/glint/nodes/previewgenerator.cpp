// The preview generator node (PGEN): asks for the previews of a list of collection ids (PREQ) and
// hands each answer (PRDY) to the request's callback.
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/previewgenerator.h"
#include "common/vmkdsapi/payloads/generators.h"

namespace vm {

class TGlintPreviewGeneratorNode final : public TGlintVMKDSClientNode, public IGlintPreviewGenerator {
  VM_CLASS(TGlintPreviewGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.PreviewGenerator"; }
  GLINT_REFCOUNTING

  explicit TGlintPreviewGeneratorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("previewgenerator", "PGEN", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintPreviewGeneratorNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t RequestPreviews(TPreviewGeneratorReadyCallback aCallback, void* aUserData, const void* aData,
                          int32_t aDataSize) override {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(kPreviewRequestCommand, GlintEnvelopeRequest(id, aData, aDataSize));
    return id;
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kPreviewReadyCommand) return CommandNotHandled(aCommand);
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a view while not requesting one ?! - Removed from queue ?",
                               "HandlePreviewReady callback raised exception!");
  }

 private:
  TGlintRequestList<TPreviewGeneratorReadyCallback> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_previewgenerator, vm::TGlintPreviewGeneratorNode, vm::IGlintPreviewGenerator,
                   vm::IID_IGlintPreviewGenerator)
