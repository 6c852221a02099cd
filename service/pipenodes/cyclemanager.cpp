/*
 * Answers a client's status request with the cycle manager module's current report; other commands
 * go to CommandNotHandled.
 */
#include "service/pipenodes/cyclemanager.h"

#include "common/vmkdsapi/payloads/cyclemanager.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TPipeCycleManager::TPipeCycleManager(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fCycleManager(aService.GetModule<TCycleManager>()) {}

TPipeCycleManager::~TPipeCycleManager() { UnRegister(); }

void TPipeCycleManager::RecvCommand(TVMKDSCommand& aCommand) {
  if (aCommand.CommandSig() != TCycleInfoRequestPayload::kCommand) {
    CommandNotHandled(aCommand);
    return;
  }
  TCycleInfoRequestPayload request;
  if (!ReadPayload(aCommand, request)) {
    // The code below relies on RaiseError not returning, as request is not filled in.
    RaiseError("TPipeCycleManager.HandleInfo: Invalid packet size, expecting 4 bytes");
  }
  TCycleInfoReadyPayload answer;
  // Echoed so that the client can match the answer to its request.
  answer.RequestId = request.RequestId;
  answer.Report = fCycleManager.GetStatusReport();
  Reply(TCycleInfoReadyPayload::kCommand, aCommand, *PayloadCommand(answer));
}

// Names the one command that RecvCommand replies to.
bool TPipeCycleManager::HasAnswer(uint32_t aCode) const {
  return aCode == TCycleInfoRequestPayload::kCommand;
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_cyclemanager, vm::TPipeCycleManager, 6)
