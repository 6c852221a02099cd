/*
 * Serves the ignore list to clients: one command takes items off it, the other only reads it, and
 * both end in SendList, which fetches the list afresh from the module. An un-ignore therefore
 * shows its own effect in its answer.
 */
#include "service/pipenodes/ignoredfonts.h"

#include "common/lists/cardinallist.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSIgnoredFontsNode::TVMKDSIgnoredFontsNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fIgnoredFonts(aService.GetModule<TIgnoredFontsModule>()) {}

TVMKDSIgnoredFontsNode::~TVMKDSIgnoredFontsNode() { UnRegister(); }

void TVMKDSIgnoredFontsNode::SendList(TVMKDSCommand& aCommand, int32_t aRequestId) {
  auto list = fIgnoredFonts.GetIgnoredList();
  const std::string data = TStringDBResultSet::Serialize(*list);
  list.reset();
  Reply(kListReadyCommand, aCommand, *EnvelopeCommand(aRequestId, data, true));
}

void TVMKDSIgnoredFontsNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == kIgnoredUnIgnoreCommand) {
    TRequestEnvelope envelope;
    TCardinalList ids;
    // The second test runs only if the envelope was read, and both come before the module call, so
    // a damaged id list un-ignores nothing.
    if (!ReadEnvelope(aCommand, envelope) || !ids.DeSerialize(envelope.Data))
      RaiseError("TVMKDSIgnoredFontsNode.HandleUnIgnore: Invalid packet");
    fIgnoredFonts.UnIngoreItems(ids);
    SendList(aCommand, envelope.RequestId);
  } else if (code == kIgnoredListCommand) {
    TListRequestPayload request;
    if (!ReadPayload(aCommand, request))
      RaiseError("TVMKDSIgnoredFontsNode.HandleList: Invalid packet size, expecting atleast 4 bytes");
    SendList(aCommand, request.RequestId);
  } else {
    CommandNotHandled(aCommand);
  }
}

// Must stay in step with RecvCommand: these are the two branches that reach SendList, and any
// other code is left to CommandNotHandled.
bool TVMKDSIgnoredFontsNode::HasAnswer(uint32_t aCode) const {
  return aCode == kIgnoredUnIgnoreCommand || aCode == kIgnoredListCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_ignoredfonts, vm::TVMKDSIgnoredFontsNode, 3)
