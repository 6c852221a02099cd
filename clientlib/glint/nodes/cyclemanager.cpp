// The cycle manager node (CMGR): asks the service for its indexing-cycle report (CINF) and hands
// each answer (IRDY) to the request's callback.
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/cyclemanager.h"
#include "common/vmkdsapi/payloads/cyclemanager.h"

namespace vm {

// Sends a numbered request to the service and matches the incoming report to it by that number.
// IRequestCycleInfo files the callback in fRequests and sends the id; RecvCommand later uses the
// id in the answer to find the callback and runs it inside its own call.
class TGlintCycleManagerNode final : public TGlintVMKDSClientNode, public IGlintCycleManager {
  VM_CLASS(TGlintCycleManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.CycleManagerNode"; }
  GLINT_REFCOUNTING

  explicit TGlintCycleManagerNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("cyclemanager", "CMGR", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintCycleManagerNode() override {
    // Detaching comes first, so the list RecvCommand takes from is emptied only afterwards.
    Detach();
    fRequests.Clear();
  }

  int32_t IRequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) override {
    // Added before sending, because the answer can only be matched to a request already in the
    // list.
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(TCycleInfoRequestPayload::kCommand, WritePayload(TCycleInfoRequestPayload{id}));
    return id;
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != TCycleInfoReadyPayload::kCommand) return CommandNotHandled(aCommand);
    TCycleInfoReadyPayload answer;
    if (!ReadPayload(aCommand, answer)) {
      LogError("Dropped a cycle report that is shorter than its record");
      return;
    }
    auto request = fRequests.Take(answer.RequestId);
    if (!request) {
      LogDebug("Errm... got a cycle info while not requesting one ?! - Removed from queue ?");
      return;
    }
    // A request made with a null callback ends here, its answer unused.
    if (!request->Callback) return;
    uint32_t size = 0;
    std::memcpy(&size, aCommand.Data() + 4, 4);
    try {
      // The callback gets a pointer into aCommand's data, not a copy, so it must copy whatever it
      // keeps.
      request->Callback(request->UserData, answer.RequestId, aCommand.Data() + 8, static_cast<int32_t>(size));
    } catch (const std::exception& e) {
      LogError(std::string("HandlePreviewReady callback raised exception! ") + e.what());
    }
  }

 private:
  TGlintRequestList<TOnCycleManagerInfoReady> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_cyclemanager, vm::TGlintCycleManagerNode, vm::IGlintCycleManager,
                   vm::IID_IGlintCycleManager)
