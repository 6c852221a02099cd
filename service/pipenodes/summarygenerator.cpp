/*
 * Turns a summary request into a job for the generator and sends the result back when the job's
 * callback runs. RecvCommand checks the packet, builds a request object that keeps the command for
 * the later reply, and hands it over. The callback reaches the node only through the shared
 * handle, whose lock and Node pointer decide whether a reply can still be sent.
 */
#include "service/pipenodes/summarygenerator.h"

#include "common/vmkdsapi/payloads/generators.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

namespace {

class TVMKDSSummaryGeneratorNodeRequest : public TSummaryGeneratorRequest {
 public:
  TVMKDSSummaryGeneratorNodeRequest(TReady aCallback, TVMKDSCommand& aCommand, int32_t aRequestId)
      : TSummaryGeneratorRequest(std::move(aCallback)), fCommand(TVMKDSCommandRef::Share(&aCommand)), fRequest(aRequestId) {}
  TVMKDSCommandRef fCommand;
  int32_t fRequest;
};

}  // namespace

TVMKDSSummaryGeneratorNode::TVMKDSSummaryGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()),
      fSummaryGenerator(aService.GetModule<TSummaryGenerator>()),
      fHandle(std::make_shared<TGeneratorNodeHandle>()) {
  fHandle->Node = this;
}

TVMKDSSummaryGeneratorNode::~TVMKDSSummaryGeneratorNode() {
  {
    // Taking the lock waits for a callback that is inside Reply; later callbacks find Node null
    // and send nothing.
    std::lock_guard<std::mutex> guard(fHandle->Lock);
    fHandle->Node = nullptr;
  }
  UnRegister();
}

void TVMKDSSummaryGeneratorNode::RecvCommand(TVMKDSCommand& aCommand) {
  if (aCommand.CommandSig() != kSummaryRequestCommand) {
    CommandNotHandled(aCommand);
    return;
  }
  LogInfo("Received summary request");
  const std::string_view bytes = PayloadBytes(aCommand);
  TSummaryGeneratorHeader header;
  // The size test subtracts unsigned values, so it must come after ReadPayload has accepted the
  // header. With 10 bytes behind the header, a DataSize of 12 is refused.
  if (!ReadPayload(bytes, header) || bytes.size() - kSummaryGeneratorHeaderSize < header.DataSize)
    RaiseError("TVMKDSSummaryGeneratorNode.HandleSummary: Invalid packet");
  std::weak_ptr<TGeneratorNodeHandle> handle = fHandle;
  auto ready = [handle](TSummaryGeneratorRequest& aRequest) {
    auto& request = static_cast<TVMKDSSummaryGeneratorNodeRequest&>(aRequest);
    const std::string data = request.SerializeSummaries();
    // DataSize leaves out the closing zero: 20 bytes of summaries give DataSize 20 with 21 bytes
    // following the header.
    std::string out = WritePayload(TSummaryGeneratorHeader{request.fRequest, 0, static_cast<uint32_t>(data.size())});
    out += data;
    out.push_back('\0');
    TVMKDSCommandRef answer = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(out.data(), out.size()));
    auto node = handle.lock();
    if (!node) return;
    std::lock_guard<std::mutex> guard(node->Lock);
    if (node->Node != nullptr) node->Node->Reply(kSummaryReadyCommand, *request.fCommand, *answer);
  };
  auto* request = new TVMKDSSummaryGeneratorNodeRequest(ready, aCommand, header.RequestId);
  // Ownership is taken before the font ids are parsed, so the request is released if that raises.
  TManagedRef<TSummaryGeneratorRequest> own = TManagedRef<TSummaryGeneratorRequest>::Adopt(request);
  if (!request->fFontIds.DeSerialize(bytes.substr(kSummaryGeneratorHeaderSize, header.DataSize)))
    RaiseError("TVMKDSSummaryGeneratorNode.HandleSummary: Invalid font id list");
  fSummaryGenerator.GetSummaries(*request, TSummaryBlocks::FromBits(header.Blocks));
}

bool TVMKDSSummaryGeneratorNode::HasAnswer(uint32_t aCode) const {
  return aCode == kSummaryRequestCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_summarygenerator, vm::TVMKDSSummaryGeneratorNode, 15)
