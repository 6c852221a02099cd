// The summary generator node (SGEN): asks for the summaries of a list of font ids, with the set
// of summary blocks wanted (SREQ), and hands each answer (SRDY) to the request's callback.
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/summarygenerator.h"
#include "common/vmkdsapi/payloads/generators.h"

namespace vm {

class TGlintSummaryGeneratorNode final : public TGlintVMKDSClientNode, public IGlintSummaryGenerator {
  VM_CLASS(TGlintSummaryGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.SummaryGenerator"; }
  GLINT_REFCOUNTING

  explicit TGlintSummaryGeneratorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("summarygenerator", "SGEN", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintSummaryGeneratorNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t RequestSummaries(TSummaryGeneratorReadyCallback aCallback, uint16_t aBlocks, void* aUserData,
                           const void* aData, int32_t aDataSize) override {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    const size_t n = aDataSize > 0 ? static_cast<size_t>(aDataSize) : 0;
    std::string bytes = WritePayload(TSummaryGeneratorHeader{id, aBlocks, static_cast<uint32_t>(n)});
    const size_t at = bytes.size();
    bytes.resize(at + n + 1, '\0');
    if (aData && n) std::memcpy(bytes.data() + at, aData, n);
    SendToService(kSummaryRequestCommand, bytes);
    return id;
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kSummaryReadyCommand) return CommandNotHandled(aCommand);
    const std::string_view bytes = PayloadBytes(aCommand);
    TSummaryGeneratorHeader answer;
    if (!ReadPayload(bytes, answer) || bytes.size() - kSummaryGeneratorHeaderSize < answer.DataSize) {
      LogError("Dropped a summary answer that is shorter than its byte count");
      return;
    }
    auto request = fRequests.Take(answer.RequestId);
    if (!request) {
      LogDebug("Errm... got a summary while not requesting one ?! - Removed from queue ?");
      return;
    }
    if (!request->Callback) return;
    try {
      request->Callback(request->UserData, answer.RequestId, bytes.data() + kSummaryGeneratorHeaderSize,
                        static_cast<int32_t>(answer.DataSize));
    } catch (const std::exception& e) {
      LogDebug(std::string("HandleSummaryReady callback raised exception! ") + e.what());
    }
  }

 private:
  TGlintRequestList<TSummaryGeneratorReadyCallback> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_summarygenerator, vm::TGlintSummaryGeneratorNode, vm::IGlintSummaryGenerator,
                   vm::IID_IGlintSummaryGenerator)
