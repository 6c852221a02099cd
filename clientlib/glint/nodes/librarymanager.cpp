// The library manager node (LIBM): the registered font libraries. Every request is answered with
// the whole entry list under the code LIST; TOGR is one-way.
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/librarymanager.h"
#include "common/vmkdsapi/payloads/librarymanager.h"

namespace vm {

class TGlintLibraryManagerNode final : public TGlintVMKDSClientNode, public IGlintLibraryManager {
  VM_CLASS(TGlintLibraryManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.LibraryManager"; }
  GLINT_REFCOUNTING

  explicit TGlintLibraryManagerNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("librarymanager", "LIBM", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintLibraryManagerNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t IRequestList(TOnLibraryManagerListReady aCallback, void* aUserData) override {
    return Request(kLibraryListCommand, aCallback, aUserData, nullptr, 0);
  }
  int32_t IAddEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kLibraryAddCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IRemoveEntry(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryIndex) override {
    return Request(kLibraryDelCommand, aCallback, aUserData, Index(aEntryIndex).data(), 4);
  }
  int32_t IRefresh(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryIndex) override {
    return Request(kLibraryRefreshCommand, aCallback, aUserData, Index(aEntryIndex).data(), 4);
  }
  int32_t IRefreshAll(TOnLibraryManagerListReady aCallback, void* aUserData) override {
    return IRefresh(aCallback, aUserData, -1);
  }
  void IConvertToGroups(int32_t aEntryIndex) override {
    SendToService(TLibraryToGroupsPayload::kCommand, WritePayload(TLibraryToGroupsPayload{aEntryIndex}));
  }
  int32_t IModifyEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kLibraryModCommand, aCallback, aUserData, aData, aSize);
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kLibraryListCommand) return CommandNotHandled(aCommand);
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a library list while not requesting one ?! - Removed from queue ?",
                               "HandlePreviewReady callback raised exception!");
  }

 private:
  static std::string Index(int32_t aIndex) { return WritePayload(TLibraryToGroupsPayload{aIndex}); }
  int32_t Request(uint32_t aCode, TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                  int32_t aSize) {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(aCode, GlintEnvelopeRequest(id, aData, aSize));
    return id;
  }

  TGlintRequestList<TOnLibraryManagerListReady> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_librarymanager, vm::TGlintLibraryManagerNode, vm::IGlintLibraryManager,
                   vm::IID_IGlintLibraryManager)
