// The plug-in manager node (PMGR): lists the plug-ins the service knows (answered under the code
// LIST) and asks it to install, uninstall or update one. The service starts those operations
// without answering; their requests wait until the node goes (or the connection ends), and hosts
// learn the outcome from the plug-in change notice and a new list.
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/pluginmanager.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"

namespace vm {

class TGlintPluginManagerNode final : public TGlintVMKDSClientNode, public IGlintPluginManager {
  VM_CLASS(TGlintPluginManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.PluginManager"; }
  GLINT_REFCOUNTING

  explicit TGlintPluginManagerNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("pluginmanager", "PMGR", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintPluginManagerNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t IRequestList(TOnPluginManagerListReady aCallback, void* aUserData) override {
    return Request(kPluginListCommand, aCallback, aUserData, nullptr);
  }
  int32_t IInstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) override {
    return Request(kPluginInstallCommand, aCallback, aUserData, &aPluginId);
  }
  int32_t IUnInstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) override {
    return Request(kPluginUnInstallCommand, aCallback, aUserData, &aPluginId);
  }
  int32_t IUpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) override {
    return Request(kPluginUpdateCommand, aCallback, aUserData, &aPluginId);
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kPluginListCommand) return CommandNotHandled(aCommand);
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a plugin list while not requesting one ?! - Removed from queue ?",
                               "HandlePreviewReady callback raised exception!");
  }

 private:
  // With aPluginId the data is the id's 4 bytes (little-endian), else nothing.
  int32_t Request(uint32_t aCode, TOnPluginManagerListReady aCallback, void* aUserData, const int32_t* aPluginId) {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    std::string data;
    if (aPluginId) {
      TPayloadWriter w;
      w.I32(*aPluginId);
      data = w.Take();
    }
    SendToService(aCode, GlintEnvelopeRequest(id, data.data(), static_cast<int32_t>(data.size())));
    return id;
  }

  TGlintRequestList<TOnPluginManagerListReady> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_pluginmanager, vm::TGlintPluginManagerNode, vm::IGlintPluginManager,
                   vm::IID_IGlintPluginManager)
