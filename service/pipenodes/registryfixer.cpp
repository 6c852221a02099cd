/*
 * Answers both registry commands with the current issue list; a scan command first runs the scan
 * and waits for it. The two share one payload and one reply path, so they differ only in that
 * wait.
 */
#include "service/pipenodes/registryfixer.h"

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSRegistryFixerNode::TVMKDSRegistryFixerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fRegistryFixer(aService.GetModule<TRegistryFixerModule>()) {}

TVMKDSRegistryFixerNode::~TVMKDSRegistryFixerNode() { UnRegister(); }

void TVMKDSRegistryFixerNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code != kRegistryScanCommand && code != kRegistryListCommand) {
    CommandNotHandled(aCommand);
    return;
  }
  TListRequestPayload request;
  if (!ReadPayload(aCommand, request))
    RaiseError("TVMKDSRegistryFixerNode.HandleCommand: Invalid packet size, expecting atleast 4 bytes");
  // The left test keeps a plain list request from starting a scan. When the wait fails, the client
  // still gets an answer, but the list may lack the results of this scan.
  if (code == kRegistryScanCommand && !fRegistryFixer.UpdateNowAndWaitFor())
    LogWarning("The registry scan did not finish in time; answering with the current list");
  auto list = fRegistryFixer.GetIssueList();
  const std::string data = TStringDBResultSet::Serialize(*list);
  list.reset();
  Reply(kListReadyCommand, aCommand, *EnvelopeCommand(request.RequestId, data, true));
}

// Both codes are answered, even after a scan that ran out of time.
bool TVMKDSRegistryFixerNode::HasAnswer(uint32_t aCode) const {
  return aCode == kRegistryScanCommand || aCode == kRegistryListCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_registryfixer, vm::TVMKDSRegistryFixerNode, 16)
