#pragma once
// The font operator node (OPER). Clients send PERF requests, which become font operator requests
// (acting for the connection's peer user, with the right to change the whole machine only for the
// service's own user, root and the font administrators' group) and are answered with FEED while
// the operation runs and PERD when it ends. The node is also the font operator's way to the
// session client that holds the font loading role (announced with SLOD; the earliest announcer of
// the session's user holds it): the worker's load, unload, delete and save lists go to it as
// QLOD, QUNL, QDEL and QSAV, and its answers, accepted only from the connection the list was sent
// to, are merged into the pending list.
#include <memory>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/kerndale/fontoperator.h"

namespace vm {

class TPipeFontOperatorLoader;

class TPipeFontOperator final : public TPipeServerNode {
  VM_CLASS(TPipeFontOperator, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.FontOperator"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"FontOperator", MakeSignature("OPER"), true}; }

  TPipeFontOperator(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TPipeFontOperator() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

  TVMKDSActiveSocketMonitor& SocketMonitor() { return *fSocketMonitor; }

 private:
  friend class TPipeFontOperatorLoader;
  struct TPeer {
    bool Known = false;
    uint32_t Uid = 0;
  };
  void HandlePerform(TVMKDSCommand& aCommand);
  bool PeerUid(uint32_t aSocketId, uint32_t& aUid);

  TFontOperator& fFontOperator;
  std::shared_ptr<TPipeFontOperatorLoader> fLoader;
  std::unique_ptr<TVMKDSActiveSocketMonitor> fSocketMonitor;
  TVMKDSSocketDataList<TPeer> fPeers;
};

}  // namespace vm
