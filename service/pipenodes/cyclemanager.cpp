#include "service/pipenodes/cyclemanager.h"

#include <cstring>

#include "common/utils/readerwriter.h"

namespace vm {

TPipeCycleManager::TPipeCycleManager(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fCycleManager(aService.GetModule<TCycleManager>()) {}

TPipeCycleManager::~TPipeCycleManager() { UnRegister(); }

void TPipeCycleManager::HandleCommand(TVMKDSCommand& aCommand) {
  if (aCommand.CommandSig() != MakeSignature("CINF")) {
    CommandNotHandled(aCommand);
    return;
  }
  if (aCommand.DataSize() < 4) RaiseError("TPipeCycleManager.HandleInfo: Invalid packet size, expecting 4 bytes");
  int32_t requestId = 0;
  std::memcpy(&requestId, aCommand.Data(), 4);
  const std::u16string text = Utf8ToUtf16(fCycleManager.GetStatusReport());
  const uint32_t length = static_cast<uint32_t>(text.size() * 2);
  TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(9 + length));
  uint8_t* data = reply->Data();
  std::memcpy(data, &requestId, 4);
  std::memcpy(data + 4, &length, 4);
  for (size_t i = 0; i < text.size(); ++i) {
    data[8 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    data[9 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
  data[8 + length] = 0;
  Reply(MakeSignature("IRDY"), aCommand, *reply);
}

namespace {
void CycleManagerNodeUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(&CycleManagerNodeUnitProc, kNodeUnitPriority, 6);
      break;
    case TInitializerEvent::ieInitialize:
      TPipeServerNode::Register<TPipeCycleManager>();
      break;
    case TInitializerEvent::ieFinalize:
      break;
  }
}
}  // namespace

}  // namespace vm

VM_INITIALIZER_UNIT(pipenodes_cyclemanager, vm::CycleManagerNodeUnitProc)
