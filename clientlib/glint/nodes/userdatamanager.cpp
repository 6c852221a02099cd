// The user data node (UDMG): notes, ratings and tags of fonts and the exchange file. Most commands
// are one-way (the host's bytes as they are); the tag-list commands are requests answered with
// the tag list (LRDY).
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/userdatamanager.h"
#include "common/vmkdsapi/payloads/userdata.h"

namespace vm {

// Request files the callback in fRequests and sends the id with the command; RecvCommand later
// uses the id in the answer to find that callback again. One-way commands leave no entry in the
// list, so no callback here reports their outcome.
class TGlintUserdataManagerNode final : public TGlintVMKDSClientNode, public IGlintUserDataManager {
  VM_CLASS(TGlintUserdataManagerNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.UserdataManagerNode"; }
  GLINT_REFCOUNTING

  explicit TGlintUserdataManagerNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("userdatamanager", "UDMG", aRouter) {
    // Gives the base class the list as a TGlintPendingRequests, the interface that offers Forget
    // and Clear without knowing the callback type.
    TrackRequests(fRequests);
  }
  ~TGlintUserdataManagerNode() override {
    // Detach has to run here and not be left to the base destructor: members are destroyed before
    // the base, so by then fRequests would be gone.
    Detach();
    fRequests.Clear();
  }

  void NoteFonts(const void* aData, int32_t aSize) override { OneWay(kUserdataNoteCommand, aData, aSize); }
  // Builds its payload from the two arguments instead of from host bytes; neither value is
  // range-checked here.
  void RateFont(int32_t aFontId, int32_t aRating) override {
    SendToService(TRateFontPayload::kCommand, WritePayload(TRateFontPayload{aFontId, aRating}));
  }
  void RateFonts(const void* aData, int32_t aSize) override { OneWay(kUserdataRateFontsCommand, aData, aSize); }
  void RandomRating() override { SendToService(kUserdataRandomRatingCommand); }
  void TagFontsSet(const void* aData, int32_t aSize) override { OneWay(kUserdataTagSetCommand, aData, aSize); }
  void TagFontsAdd(const void* aData, int32_t aSize) override { OneWay(kUserdataTagAddCommand, aData, aSize); }
  void TagFontsDelete(const void* aData, int32_t aSize) override { OneWay(kUserdataTagDeleteCommand, aData, aSize); }
  int32_t RequestTagList(TTagListReadyCallback aCallback, void* aUserData) override {
    // A request without data still sends an envelope: the id, a byte count of 0 and the closing
    // zero byte.
    return Request(kUserdataTagListCommand, aCallback, aUserData, nullptr, 0);
  }
  int32_t RequestFullTagList(TTagListReadyCallback aCallback, void* aUserData) override {
    return Request(kUserdataFullTagListCommand, aCallback, aUserData, nullptr, 0);
  }
  int32_t DeleteTags(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kUserdataDeleteTagsCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t RenameTag(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kUserdataRenameTagCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t DeleteUnusedTags(TTagListReadyCallback aCallback, void* aUserData) override {
    return Request(kUserdataDeleteUnusedCommand, aCallback, aUserData, nullptr, 0);
  }
  int32_t AddTag(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kUserdataAddTagCommand, aCallback, aUserData, aData, aSize);
  }
  int32_t MergeTags(TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) override {
    return Request(kUserdataMergeTagsCommand, aCallback, aUserData, aData, aSize);
  }
  void TagFontsSetById(const void* aData, int32_t aSize) override { OneWay(kUserdataTagSetByIdCommand, aData, aSize); }
  void TagFontsAddById(const void* aData, int32_t aSize) override { OneWay(kUserdataTagAddByIdCommand, aData, aSize); }
  void TagFontsDeleteById(const void* aData, int32_t aSize) override {
    OneWay(kUserdataTagDeleteByIdCommand, aData, aSize);
  }
  void DataExport(const void* aData, int32_t aSize) override { OneWay(kUserdataExportCommand, aData, aSize); }
  void DataImport(const void* aData, int32_t aSize) override { OneWay(kUserdataImportCommand, aData, aSize); }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    // The requests of this node share this one answer code, so the id inside the envelope, not the
    // command, tells which call is being answered.
    if (aCommand.CommandSig() != kUserdataListReadyCommand) return CommandNotHandled(aCommand);
    // The request leaves the list before its callback runs, so a second answer with the same id is
    // only logged. The list's lock is free by then, and a callback may issue new requests.
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a tag list while not requesting one ?! - Removed from queue ?",
                               "HandleListReady callback raised exception!");
  }

 private:
  // The host's bytes as they are (a negative size or no pointer sends none).
  void OneWay(uint32_t aCode, const void* aData, int32_t aSize) {
    // A null pointer with size 5 gives n = 0 and an empty payload. Request differs: the same
    // arguments there send a count of 5 and five zero bytes.
    const size_t n = aData && aSize > 0 ? static_cast<size_t>(aSize) : 0;
    SendToService(aCode, std::string_view(static_cast<const char*>(aData), n));
  }
  int32_t Request(uint32_t aCode, TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) {
    // Add must come before the send, since an answer that found no entry would be dropped. The
    // callback can therefore run before the caller has received the returned id.
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(aCode, GlintEnvelopeRequest(id, aData, aSize));
    return id;
  }

  // Has its own lock and id counter, so ids are unique within this node only.
  TGlintRequestList<TTagListReadyCallback> fRequests;
};

}  // namespace vm

// Registers a factory, not a node: an instance is made when MakeGlintNode is called with a router.
VM_GLINT_NODE_UNIT(glint_nodes_userdatamanager, vm::TGlintUserdataManagerNode, vm::IGlintUserDataManager,
                   vm::IID_IGlintUserDataManager)
