/*
 * Lets clients add, change, remove, refresh and list library entries. RecvCommand handles the
 * short packets itself and hands additions and changes to HandleAddMod, since those carry a whole
 * row and need the asking user. That user comes from fPeers, which SocketChanged fills as
 * connections come and go. Apart from the copy into groups, each handled command ends in SendList
 * with the request id of its packet.
 */
#include "service/pipenodes/librarymanager.h"

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/librarymanager.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSLibraryManagerNode::TVMKDSLibraryManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fLibraryManager(aService.GetModule<TLibraryManager>()) {}

TVMKDSLibraryManagerNode::~TVMKDSLibraryManagerNode() { UnRegister(); }

// Keeps the peer table current; without this HandleAddMod would find no user and refuse every
// addition and change.
void TVMKDSLibraryManagerNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  fPeers.SocketChanged(aSocket, aEventType);
}

void TVMKDSLibraryManagerNode::SendList(TVMKDSCommand& aCommand, int32_t aRequestId) {
  auto list = fLibraryManager.ListEntries();
  const std::string data = TStringDBResultSet::Serialize(*list);
  list.reset();
  Reply(kLibraryListCommand, aCommand, *EnvelopeCommand(aRequestId, data, true));
}

// Unpacks in layers: the envelope gives the request id and the data, the data is a serialised
// result set, and its first row is the library entry. Further rows are not looked at. Each layer
// raises on failure, so the module sees only a completely read entry.
void TVMKDSLibraryManagerNode::HandleAddMod(TVMKDSCommand& aCommand, bool aAdd) {
  TRequestEnvelope envelope;
  if (!ReadEnvelope(aCommand, envelope)) {
    RaiseError(aAdd ? "TVMKDSLibraryManagerNode.HandleAdd: Invalid packet" : "TVMKDSLibraryManagerNode.HandleMod: Invalid packet");
  }
  TVirtualResultSet rows;
  if (!rows.DeSerialize(envelope.Data)) RaiseError("TVMKDSLibraryManagerNode.HandleAdd: Unreadable result set");
  TDBRow* row = nullptr;
  if (!rows.FetchRow(row)) {
    RaiseError(aAdd ? "TVMKDSLibraryManagerNode.HandleAdd: The result set holds no library entry"
                    : "TVMKDSLibraryManagerNode.HandleMod: The result set holds no library entry");
  }
  // Columns are taken by position: id, path, flags, interval. A row with more than four is
  // accepted and the rest ignored; one with three is refused because index 3 would not exist.
  if (row->FieldCount() < 4) RaiseError("TVMKDSLibraryManagerNode.HandleAdd: The library row has too few columns");
  // Used only for a change; an addition ignores the id in the row.
  const int32_t id = row->FieldByIndex(0)->AsInteger();
  const std::string path = row->FieldByIndex(1)->AsWideString();
  const uint32_t flags = row->FieldByIndex(2)->AsCardinal();
  const int32_t interval = row->FieldByIndex(3)->AsInteger();
  // The service may read what its clients may not: a folder is taken with the asking user's rights.
  uint32_t uid = 0;
  // The user is looked up by the connection the packet came from, not read from the packet, so a
  // client cannot name another one.
  if (!fPeers.PeerUid(aCommand.SourceCID(), uid))
    RaiseError("The user of connection %d is not known", {static_cast<int64_t>(aCommand.SourceCID())});
  if (aAdd)
    fLibraryManager.AddEntry(path, flags, interval, uid);
  else
    fLibraryManager.ModEntry(id, path, flags, interval, uid);
  SendList(aCommand, envelope.RequestId);
}

void TVMKDSLibraryManagerNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t sig = aCommand.CommandSig();
  if (sig == kLibraryAddCommand || sig == kLibraryModCommand) {
    HandleAddMod(aCommand, sig == kLibraryAddCommand);
  } else if (sig == kLibraryDelCommand || sig == kLibraryRefreshCommand) {
    const bool del = sig == kLibraryDelCommand;
    TLibraryEntryPayload request;
    if (!ReadPayload(aCommand, request) || request.DataSize != 4) {
      RaiseError(del ? "TVMKDSLibraryManagerNode.HandleDel expecting 4 bytes"
                     : "TVMKDSLibraryManagerNode.HandleRefresh expecting 4 bytes");
    }
    // Entry id -1 means the whole library for a refresh only; a delete passes it to RemoveEntry
    // like any other id.
    if (del)
      fLibraryManager.RemoveEntry(request.EntryId);
    else if (request.EntryId == -1)
      fLibraryManager.RefreshFullLibrary();
    else
      fLibraryManager.RefreshLibraryEntry(request.EntryId);
    SendList(aCommand, request.RequestId);
  } else if (sig == TLibraryToGroupsPayload::kCommand) {
    TLibraryToGroupsPayload request;
    // The size must be exactly 4, so a longer packet is refused too.
    if (aCommand.DataSize() != 4 || !ReadPayload(aCommand, request))
      RaiseError("TVMKDSLibraryManagerNode.HandleToGroups expecting 4 bytes");
    fLibraryManager.ConvertEntryToGroups(request.EntryId);
  } else if (sig == kLibraryListCommand) {
    TLibraryListRequestPayload request;
    if (!ReadPayload(aCommand, request)) {
      RaiseError("TVMKDSLibraryManagerNode.HandleList: Invalid packet size, expecting atleast 4 bytes");
    }
    SendList(aCommand, request.RequestId);
  } else {
    CommandNotHandled(aCommand);
  }
}

// Each code but the copy into groups counts as answered, including codes RecvCommand does not
// know.
bool TVMKDSLibraryManagerNode::HasAnswer(uint32_t aCode) const {
  return aCode != TLibraryToGroupsPayload::kCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_librarymanager, vm::TVMKDSLibraryManagerNode, 10)
