#pragma once
// The font status monitor node (FSMN). A session client that can report its session's fonts
// announces the font status role with SCHG; the earliest announcer of the session's user holds it
// (and is told so with SCHG). The holder's loaded-font lists (LFLS) go to the loaded-fonts
// monitor; lists of other connections are ignored, and a list whose user row names another user
// than the sending connection's is refused. When the font status module asks for a font-change
// broadcast, the holder gets BRDC with the update id. Each connection's peer user is recorded
// when it joins.
#include <memory>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/kerndale/fontstatusmonitor.h"
#include "service/pipenodes/peerusers.h"

namespace vm {

class TVMKDSFontStatusMonitorNode final : public TPipeServerNode {
  VM_CLASS(TVMKDSFontStatusMonitorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.FontStatusMonitor"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"FontStatusMonitor", MakeSignature("FSMN"), false}; }

  TVMKDSFontStatusMonitorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TVMKDSFontStatusMonitorNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

  TVMKDSActiveSocketMonitor& SocketMonitor() { return *fSocketMonitor; }

 private:
  void BroadcastNeeded(int32_t aUpdateId);
  void RoleChanged(uint32_t aOldSocketId, uint32_t aNewSocketId);
  void HandleList(TVMKDSCommand& aCommand);

  TFontStatusMonitor& fFontStatusMonitor;
  std::unique_ptr<TVMKDSActiveSocketMonitor> fSocketMonitor;
  TPipePeerUsers fPeers;
};

}  // namespace vm
