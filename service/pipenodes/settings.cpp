/*
 * Serves the settings store to clients: a read is answered under the code it came with, while a
 * change is applied without any reply of its own, so a client hears back about a change only when
 * it fails.
 */
#include "service/pipenodes/settings.h"

#include <string>

#include "service/kerndale/modules.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSSettingsNode::TVMKDSSettingsNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fSettings(aService.GetModule<TServiceSettings>()) {}

TVMKDSSettingsNode::~TVMKDSSettingsNode() { UnRegister(); }

void TVMKDSSettingsNode::RecvCommand(TVMKDSCommand& aCommand) {
  const uint32_t sig = aCommand.CommandSig();
  if (sig == MakeSignature("GSET")) {
    const std::string data = fSettings.Settings().GetSettingsData();
    TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(data.data(), data.size()));
    Reply(MakeSignature("GSET"), aCommand, *reply);
  } else if (sig == MakeSignature("SSET")) {
    // This is a view into the packet, not a copy, so it holds only while aCommand lives.
    const std::string_view data(reinterpret_cast<const char*>(aCommand.Data()), aCommand.DataSize());
    try {
      fSettings.Settings().ApplyChanges(data);
    } catch (const std::exception& e) {
      // Anything thrown while applying is raised again with the handler's name in front.
      RaiseError("TVMKDSSettingsNode.HandleSet: %s", {std::string(e.what())});
    }
  } else {
    CommandNotHandled(aCommand);
  }
}

bool TVMKDSSettingsNode::HasAnswer(uint32_t aCode) const {
  return aCode == MakeSignature("GSET");
}

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_settings, vm::TVMKDSSettingsNode, 12)
