/*
 * Accepts preview requests and answers them later from a callback, so the thread that receives a
 * packet does not wait for the previews. Each request object holds its packet and request id for
 * the answer. The callback reaches the node only through a shared handle, whose lock orders
 * answers against the node's destruction.
 */
#include "service/pipenodes/previewgenerator.h"

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/generators.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

namespace {

// The request of one PREQ packet; keeps the packet (and so its request id and its connection)
// until the request is freed.
class TVMKDSPreviewGeneratorNodeRequest : public TPreviewGeneratorRequest {
 public:
  TVMKDSPreviewGeneratorNodeRequest(TReady aCallback, TVMKDSCommand& aCommand, int32_t aRequestId)
      : TPreviewGeneratorRequest(std::move(aCallback)), fCommand(TVMKDSCommandRef::Share(&aCommand)), fRequest(aRequestId) {}
  TVMKDSCommandRef fCommand;
  int32_t fRequest;
};

}  // namespace

TVMKDSPreviewGeneratorNode::TVMKDSPreviewGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()),
      fPreviewGenerator(aService.GetModule<TPreviewGenerator>()),
      fHandle(std::make_shared<TGeneratorNodeHandle>()) {
  fHandle->Node = this;
}

// Clearing the pointer under the lock waits for an answer that is just being sent; later callbacks
// find null and drop theirs. This must come before the node is torn down.
TVMKDSPreviewGeneratorNode::~TVMKDSPreviewGeneratorNode() {
  {
    std::lock_guard<std::mutex> guard(fHandle->Lock);
    fHandle->Node = nullptr;
  }
  UnRegister();
}

void TVMKDSPreviewGeneratorNode::RecvCommand(TVMKDSCommand& aCommand) {
  if (aCommand.CommandSig() != kPreviewRequestCommand) {
    CommandNotHandled(aCommand);
    return;
  }
  TRequestEnvelope envelope;
  if (!ReadEnvelope(aCommand, envelope)) RaiseError("TVMKDSPreviewGeneratorNode.HandlePreview: Invalid packet");
  // A weak reference, so waiting requests do not keep the handle alive after the node has gone.
  std::weak_ptr<TGeneratorNodeHandle> handle = fHandle;
  auto ready = [handle](TPreviewGeneratorRequest& aRequest) {
    auto& request = static_cast<TVMKDSPreviewGeneratorNodeRequest&>(aRequest);
    // Serialising happens before the lock is taken, so parallel requests wait for each other only
    // while sending.
    const std::string data = request.Previews().Serialize();
    TVMKDSCommandRef answer = EnvelopeCommand(request.fRequest, data, true);
    auto node = handle.lock();
    if (!node) return;
    std::lock_guard<std::mutex> guard(node->Lock);
    if (node->Node != nullptr) node->Node->Reply(kPreviewReadyCommand, *request.fCommand, *answer);
  };
  auto* request = new TVMKDSPreviewGeneratorNodeRequest(ready, aCommand, envelope.RequestId);
  // Takes over the reference from new before anything can raise, so a bad id list below frees the
  // request and its packet.
  TManagedRef<TPreviewGeneratorRequest> own = TManagedRef<TPreviewGeneratorRequest>::Adopt(request);
  if (!request->fCollectionIds.DeSerialize(envelope.Data))
    RaiseError("TVMKDSPreviewGeneratorNode.HandlePreview: Invalid collection id list");
  fPreviewGenerator.GetPreviews(*request);
}

bool TVMKDSPreviewGeneratorNode::HasAnswer(uint32_t aCode) const {
  return aCode == kPreviewRequestCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_previewgenerator, vm::TVMKDSPreviewGeneratorNode, 13)
