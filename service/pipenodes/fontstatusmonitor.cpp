/*
 * Links the font status monitor module with one session client, the active connection of
 * fSocketMonitor. A client announces itself with the role command, and RoleChanged notifies
 * whichever connection becomes active. BroadcastNeeded passes the module's update ids to that
 * client; its loaded-font lists come in through HandleList, which checks sender, format and named
 * user before the module gets the rows.
 */
#include "service/pipenodes/fontstatusmonitor.h"

#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "service/db/virtualset.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSFontStatusMonitorNode::TVMKDSFontStatusMonitorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()),
      fFontStatusMonitor(aService.GetModule<TFontStatusMonitor>()),
      fSocketMonitor(std::make_unique<TVMKDSActiveSocketMonitor>(&IsSessionUser)) {
  fSocketMonitor->OnSocketChange = [this](uint32_t aOld, uint32_t aNew) { RoleChanged(aOld, aNew); };
  fFontStatusMonitor.SetOnBroadcastNeeded(TOnFontChangeNeeded::Of<&TVMKDSFontStatusMonitorNode::BroadcastNeeded>(this));
}

// The module's callback is removed before the monitor is destroyed, because BroadcastNeeded reads
// the monitor.
TVMKDSFontStatusMonitorNode::~TVMKDSFontStatusMonitorNode() {
  UnRegister();
  fFontStatusMonitor.SetOnBroadcastNeeded({});
  fSocketMonitor.reset();
}

void TVMKDSFontStatusMonitorNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  if (aEventType == setRemove) fSocketMonitor->RemoveSocket(aSocket.SocketID());
  fPeers.SocketChanged(aSocket, aEventType);
}

void TVMKDSFontStatusMonitorNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == kFontStatusRoleCommand) {
    uint32_t uid = 0;
    if (!fPeers.PeerUid(aCommand.SourceCID(), uid)) {
      LogWarning(SafeFormat("Connection %d announced the font status role, but its user is not known",
                            {static_cast<int32_t>(aCommand.SourceCID())}));
      return;
    }
    fSocketMonitor->AddSocket(aCommand.SourceCID(), uid);
  } else if (code == TLoadedFontListPayload::kCommand) {
    HandleList(aCommand);
  } else {
    CommandNotHandled(aCommand);
  }
}

void TVMKDSFontStatusMonitorNode::HandleList(TVMKDSCommand& aCommand) {
  const uint32_t sender = aCommand.SourceCID();
  const uint32_t active = fSocketMonitor->ActiveSocket();
  LogInfo(SafeFormat("Received a WM_FontChange dump from client %d, active = %d",
                     {static_cast<int32_t>(sender), static_cast<int32_t>(active)}));
  // A list from a connection without the role is dropped with no more than the log line above, for
  // example when client 4 sends while 3 is active.
  if (sender != active) return;
  TLoadedFontListPayload list;
  if (!ReadLoadedFontList(PayloadBytes(aCommand), list)) {
    LogError(SafeFormat("Loaded-font list of client %d is too short (%d bytes)",
                        {static_cast<int32_t>(sender), static_cast<int32_t>(aCommand.DataSize())}));
    return;
  }
  TVirtualResultSet rows;
  if (!rows.DeSerialize(list.List)) {
    LogError(SafeFormat("Loaded-font list of client %d is damaged; ignored", {static_cast<int32_t>(sender)}));
    return;
  }
  // Has to precede the reads by index below, which use columns 0 and 1.
  if (rows.ColumnCount() < 9) {
    LogError(SafeFormat("Loaded-font list of client %d has %d columns; ignored",
                        {static_cast<int32_t>(sender), rows.ColumnCount()}));
    return;
  }
  // The list acts for the sending connection's user only.
  uint32_t uid = 0;
  // An empty list has no first row; it skips the user comparison and is passed on.
  TDBRow* first = rows.FirstRow();
  if (first && first->FieldByIndex(0)->AsWideString() == "UserSID") {
    const std::string named = first->FieldByIndex(1)->AsWideString();
    // PeerUid must come first, as it fills in the uid that the second half compares. The
    // comparison is textual: user 1000 matches "1000" but not "01000".
    if (!fPeers.PeerUid(sender, uid) || named != std::to_string(uid)) {
      LogWarning(SafeFormat("Loaded-font list of client %d refused: it names the user \"%s\", the connection is "
                            "user %d",
                            {static_cast<int32_t>(sender), named, static_cast<int32_t>(uid)}));
      return;
    }
  }
  fFontStatusMonitor.Loaded().SetLoadedFonts(list.UpdateId, rows);
}

void TVMKDSFontStatusMonitorNode::BroadcastNeeded(int32_t aUpdateId) {
  const uint32_t active = fSocketMonitor->ActiveSocket();
  // Without an active client the update id is dropped; nothing here keeps it for a later one.
  if (active == 0) return;
  TVMKDSCommandRef packet = PayloadCommand(TFontChangeBroadcastPayload{aUpdateId});
  packet->SetDestNID(kFontStatusNodeId);
  packet->SetDestCID(active);
  SendEx(TFontChangeBroadcastPayload::kCommand, *packet);
}

// Zero means that the role has become vacant, so there is nobody to tell. A new holder gets an
// empty packet with the same code it used for its announcement.
void TVMKDSFontStatusMonitorNode::RoleChanged(uint32_t, uint32_t aNewSocketId) {
  if (aNewSocketId == 0) return;
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
  packet->SetDestNID(kFontStatusNodeId);
  packet->SetDestCID(aNewSocketId);
  SendEx(kFontStatusRoleCommand, *packet);
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_fontstatusmonitor, vm::TVMKDSFontStatusMonitorNode, 8)
