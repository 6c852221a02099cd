#pragma once
// The view generator node (VGEN): compiled, active, named, group and error views, view lists, view
// sources, deleting and renaming views; every request is answered with VRDY once the module has
// finished (an empty answer when it failed or was dropped for newer requests), except when its
// connection has gone. A connection's compile requests run only when their view id is not below
// the highest one already accepted from it. Records in common/vmkdsapi/payloads/viewgenerator.h.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/kerndale/viewgenerator.h"

namespace vm {

class TVMKDSViewGeneratorNodeRequest : public TViewGeneratorRequest {
 public:
  TVMKDSCommandRef fCommand;
  bool fConnectionGone = false;  // guarded by the node's request lock
};

class TVMKDSViewGeneratorNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSViewGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.ViewGenerator"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"ViewGenerator", MakeSignature("VGEN"), false}; }

  TVMKDSViewGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSViewGeneratorNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

 private:
  struct TViewIDCounter {
    int32_t ViewId = 0;
  };
  std::shared_ptr<TVMKDSViewGeneratorNodeRequest> NewRequest(TVMKDSCommand& aCommand);
  void HandleCompileView(TVMKDSCommand& aCommand);
  void Ready(TViewGeneratorRequest& aRequest);

  TViewGenerator& fViewGenerator;
  TVMKDSSocketDataList<TViewIDCounter> fSocketData;
  std::mutex fRequestsLock;
  std::list<std::shared_ptr<TVMKDSViewGeneratorNodeRequest>> fRequests;
  std::mutex fHandlerLock;
};

}  // namespace vm
