// The group manager node (GMGR): every command changes the user's groups (or only asks) and is
// answered with the whole group list (LRDY).
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/groupmanager.h"
#include "common/vmkdsapi/payloads/groupmanager.h"

namespace vm {

class TGlintGroupManagerNode final : public TGlintVMKDSClientNode, public IGlintGroupManager {
  VM_CLASS(TGlintGroupManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.GroupManager"; }
  GLINT_REFCOUNTING

  explicit TGlintGroupManagerNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("groupmanager", "GMGR", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintGroupManagerNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t IAddGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kGroupAddCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IDelGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aGroupId) override {
    const std::string data = WritePayload(TPayloadWriterInt{aGroupId});
    return Request(TGroupDeletePayload::kCommand, aCallback, aUserData, data.data(), 4);
  }
  int32_t IModGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kGroupModCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IMoveGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aSourceGroupId, int32_t aDestGroupId,
                     int32_t aOperation) override {
    TPayloadWriter w;
    w.I32(aSourceGroupId);
    w.I32(aDestGroupId);
    w.U8(static_cast<uint8_t>(aOperation));
    const std::string data = w.Take();
    return Request(TGroupMovePayload::kCommand, aCallback, aUserData, data.data(), static_cast<int32_t>(data.size()));
  }
  int32_t IAddToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kGroupAddFontsCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IMovToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kGroupMoveFontsCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IDelFromGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kGroupDelFontsCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t IRequestList(TGroupListReadyCallback aCallback, void* aUserData) override {
    return Request(TGroupListRequestPayload::kCommand, aCallback, aUserData, nullptr, 0);
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kGroupListReadyCommand) return CommandNotHandled(aCommand);
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a group list while not requesting one ?! - Removed from queue ?",
                               "HandleListReady callback raised exception!");
  }

 private:
  // One int32 as a record of its own.
  struct TPayloadWriterInt {
    int32_t Value;
    template <class IO>
    bool Fields(IO& io) {
      return io.I32(Value);
    }
  };
  int32_t Request(uint32_t aCode, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(aCode, GlintEnvelopeRequest(id, aData, aSize));
    return id;
  }

  TGlintRequestList<TGroupListReadyCallback> fRequests;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_groupmanager, vm::TGlintGroupManagerNode, vm::IGlintGroupManager,
                   vm::IID_IGlintGroupManager)
