#pragma once
// The user data node (UDMG): tags, ratings, notes and the exchange file, passed to the user data
// manager; FTGL, TAGL, TAGN, TAGR, TAGM, TAGD and CLUN are answered with LRDY (an envelope with
// the tag list in transfer form). The exchange file (XEAD, MIAD) is written or read with the
// rights of the connection's user; a connection whose user is not known is refused. Records in
// common/vmkdsapi/payloads/userdata.h.
#include <cstdint>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/pipenodes/peerusers.h"
#include "service/kerndale/userdata.h"

namespace vm {

class TVMKDSUserdataManagerNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSUserdataManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.UserdataManagerNode"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"UserdataManager", MakeSignature("UDMG"), true}; }

  TVMKDSUserdataManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSUserdataManagerNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

 private:
  void SendList(TVMKDSCommand& aCommand, int32_t aRequestId, bool aFull);
  void HandleFile(TVMKDSCommand& aCommand, bool aExport);

  TUserdataManager& fUserdataManager;
  TPipePeerUsers fPeers;
};

}  // namespace vm
