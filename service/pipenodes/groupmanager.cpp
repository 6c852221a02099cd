/*
 * Turns group packets into calls on the group manager module and answers each handled one with the
 * full group list, so a client need not merge partial changes. RecvCommand picks a branch by
 * command signature, unpacks the payload, calls the module and ends in SendList, which builds the
 * reply for every branch. The request id travels from the packet through SendList into the reply
 * envelope. An unreadable packet raises before the module is called, so it changes nothing and
 * gets no list from here.
 */
#include "service/pipenodes/groupmanager.h"

#include "common/lists/cardinallist.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/groupmanager.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSGroupManagerNode::TVMKDSGroupManagerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fGroupManager(aService.GetModule<TGroupManager>()) {}

// Unregisters while the object is still whole: once this body ends, virtual calls no longer reach
// this class's RecvCommand.
TVMKDSGroupManagerNode::~TVMKDSGroupManagerNode() { UnRegister(); }

void TVMKDSGroupManagerNode::SendList(TVMKDSCommand& aCommand, int32_t aRequestId) {
  auto list = fGroupManager.GetGroupList();
  const std::string data = TStringDBResultSet::Serialize(*list);
  // The rows are already copied into the string, so the result set is let go before the reply is
  // sent.
  list.reset();
  Reply(kGroupListReadyCommand, aCommand, *EnvelopeCommand(aRequestId, data, true));
}

void TVMKDSGroupManagerNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t sig = aCommand.CommandSig();
  if (sig == kGroupAddFontsCommand || sig == kGroupDelFontsCommand || sig == kGroupMoveFontsCommand) {
    TRequestEnvelope envelope;
    TCardinalList list;
    if (!ReadEnvelope(aCommand, envelope) || !list.DeSerialize(envelope.Data))
      RaiseError("TVMKDSGroupManagerNode.HandleFonts: Invalid packet");
    // Takes the last value off the list. The packet carries its parameters behind the font ids, so
    // once they are popped only font ids remain for the module. For an add, 11, 12, 5 means fonts
    // 11 and 12 into group 5. A list too short for its parameters raises before any change.
    auto pop = [&]() -> uint32_t {
      if (list.Count() == 0) RaiseError("TVMKDSGroupManagerNode.HandleFonts: List index out of bounds");
      const uint32_t v = list[list.Count() - 1];
      list.Delete(list.Count() - 1);
      return v;
    };
    if (sig == kGroupAddFontsCommand) {
      const auto group = static_cast<int32_t>(pop());
      fGroupManager.AddToGroup(group, list);
    } else if (sig == kGroupDelFontsCommand) {
      const auto group = static_cast<int32_t>(pop());
      // Only the low byte counts: 0x101 is true, 0x100 is false.
      const bool recursive = (pop() & 0xFF) != 0;
      fGroupManager.DelFromGroup(group, recursive, list);
    } else {
      // Pops run against the packet order, so they must not be swapped: 11, 0, 3, 8 moves font 11
      // from group 3 to group 8, not recursively.
      const auto dest = static_cast<int32_t>(pop());
      const auto source = static_cast<int32_t>(pop());
      const bool recursive = (pop() & 0xFF) != 0;
      fGroupManager.MoveToGroup(source, dest, recursive, list);
    }
    SendList(aCommand, envelope.RequestId);
  } else if (sig == kGroupAddCommand || sig == kGroupModCommand) {
    TRequestEnvelope envelope;
    if (!ReadEnvelope(aCommand, envelope)) RaiseError("TVMKDSGroupManagerNode.HandleGroup: Invalid packet");
    TGroupItem item;
    try {
      item.DeSerialize(envelope.Data);
    } catch (const std::exception& e) {
      RaiseError("TVMKDSGroupManagerNode.HandleGroup: %s", {std::string(e.what())});
    }
    if (sig == kGroupAddCommand)
      fGroupManager.AddGroup(static_cast<int32_t>(item.GroupID), item);
    else
      fGroupManager.ModGroup(item);
    SendList(aCommand, envelope.RequestId);
  } else if (sig == TGroupDeletePayload::kCommand) {
    TGroupDeletePayload request;
    if (!ReadPayload(aCommand, request)) RaiseError("TVMKDSGroupManagerNode.HandleDelete: expecting 12 bytes");
    fGroupManager.DelGroup(request.GroupId);
    SendList(aCommand, request.RequestId);
  } else if (sig == TGroupMovePayload::kCommand) {
    TGroupMovePayload request;
    // The range is checked before the cast below, so the module gets no move operation outside 0
    // to 2.
    if (!ReadPayload(aCommand, request) || request.Operation > 2)
      RaiseError("TVMKDSGroupManagerNode.HandleMove: expecting 17 bytes and a move operation of 0 to 2");
    fGroupManager.MoveGroup(static_cast<int32_t>(request.SourceGroup), static_cast<int32_t>(request.DestGroup),
                            static_cast<TGroupMoveOp>(request.Operation));
    SendList(aCommand, request.RequestId);
  } else if (sig == TGroupListRequestPayload::kCommand) {
    TGroupListRequestPayload request;
    if (!ReadPayload(aCommand, request))
      RaiseError("TVMKDSGroupManagerNode.HandleList: Invalid packet size, expecting atleast 4 bytes");
    SendList(aCommand, request.RequestId);
  } else {
    CommandNotHandled(aCommand);
  }
}

// Every command is answered with the group list.
bool TVMKDSGroupManagerNode::HasAnswer(uint32_t) const { return true; }

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_groupmanager, vm::TVMKDSGroupManagerNode, 9)
