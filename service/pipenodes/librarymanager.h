#pragma once
// The library manager node (LIBM): "ADD ", "MOD ", "DEL " and REFR change the libraries and are
// answered with the complete new list (LIST); TOGR asks for the one-time copy of a library's
// folder tree into groups (no answer); LIST asks for the list. Records in
// common/vmkdsapi/payloads/librarymanager.h and envelope.h. A folder is added (or a library moved
// to it) only when the connection's user may read it; a connection whose user is not known is
// refused.
#include "service/connectors/pipeserver.h"
#include "service/kerndale/librarymanager.h"
#include "service/pipenodes/peerusers.h"

namespace vm {

class TVMKDSLibraryManagerNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSLibraryManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.LibraryManager"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"LibraryManager", MakeSignature("LIBM"), true}; }

  TVMKDSLibraryManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSLibraryManagerNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  bool HasAnswer(uint32_t aCode) const override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

 private:
  void HandleAddMod(TVMKDSCommand& aCommand, bool aAdd);
  void SendList(TVMKDSCommand& aCommand, int32_t aRequestId);

  TLibraryManager& fLibraryManager;
  TPipePeerUsers fPeers;
};

}  // namespace vm
