// The view generator node (VGEN): compiles view sources (VCMP) and asks for views, the view list
// and view sources with the 295-byte view request record; every answer (VRDY) carries up to three
// serialised result sets.
//
// The service skips a compile request of a connection once a newer one of the same connection
// was accepted, so such a request would never hear back. When the answer to a compile request
// arrives, every older compile request still waiting has been overtaken: it is answered with
// three empty sets instead of being left waiting for good.
#include <set>
#include <vector>

#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "common/vmkdsapi/payloads/viewgenerator.h"

namespace vm {

class TGlintViewGeneratorNode final : public TGlintVMKDSClientNode, public IGlintViewGenerator {
  VM_CLASS(TGlintViewGeneratorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.ViewGenerator"; }
  GLINT_REFCOUNTING

  explicit TGlintViewGeneratorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("ViewGenerator", "VGEN", aRouter) {
    TrackRequests(fRequests);
  }
  ~TGlintViewGeneratorNode() override {
    Detach();
    fRequests.Clear();
  }

  int32_t CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t*,
                      const char16_t* aSource) override {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    {
      std::lock_guard g(fCompilesLock);
      fCompiles.insert(id);
    }
    const std::u16string source = Text(aSource);
    TPayloadWriter w;
    w.I32(id);
    w.I32(static_cast<int32_t>(source.size()));
    for (char16_t c : source) w.U16(c);
    w.U16(0);
    SendToService(kViewCompileCommand, w.Take());
    return id;
  }
  int32_t DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aViewName) override {
    return Request(kViewDeleteCommand, aCallback, aUserData, Text(aViewName));
  }
  int32_t RequestActiveView(TViewGeneratorReadyCallback aCallback, void* aUserData) override {
    return Request(kViewActiveCommand, aCallback, aUserData, u"%active%");
  }
  int32_t RequestGroupView(TViewGeneratorReadyCallback aCallback, void* aUserData, int32_t aGroupId,
                           bool aRecursive) override {
    return Request(kViewGroupCommand, aCallback, aUserData, u"%group%", [&](TViewRequestHeader& aRecord) {
      for (int i = 0; i < 4; ++i) aRecord.Params[i] = static_cast<uint8_t>(static_cast<uint32_t>(aGroupId) >> (8 * i));
      aRecord.Params[4] = aRecursive ? 1 : 0;
    });
  }
  int32_t RequestNamedView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aViewName) override {
    return Request(kViewNamedCommand, aCallback, aUserData, Text(aViewName));
  }
  int32_t RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData, uint8_t aSection) override {
    return Request(kViewListCommand, aCallback, aUserData, u"%viewlist%",
                   [&](TViewRequestHeader& aRecord) { aRecord.Params[0] = aSection; });
  }
  int32_t RequestViewSource(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aViewName) override {
    return Request(kViewSourceCommand, aCallback, aUserData, Text(aViewName));
  }
  int32_t RequestResErrorView(TViewGeneratorReadyCallback aCallback, void* aUserData) override {
    return Request(kViewResErrorCommand, aCallback, aUserData, u"%reserror%");
  }
  int32_t RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aOldName,
                     const char16_t* aNewName) override {
    return Request(kViewRenameCommand, aCallback, aUserData, Text(aOldName) + u'\n' + Text(aNewName));
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kViewReadyCommand) return CommandNotHandled(aCommand);
    const std::string_view bytes = PayloadBytes(aCommand);
    TViewReadyHeader answer;
    if (!ReadPayload(bytes, answer) ||
        bytes.size() - 16 < uint64_t{answer.StaticLength} + answer.DynamicLength + answer.TagLength) {
      LogError("Dropped a view answer that is shorter than its result sets");
      return;
    }
    const auto id = static_cast<int32_t>(answer.ViewID);
    for (int32_t overtaken : TakeOvertakenCompiles(id)) {
      auto request = fRequests.Take(overtaken);
      if (request) Deliver(*request, nullptr, 0, 0, 0);
    }
    auto request = fRequests.Take(id);
    if (!request) {
      LogDebug("Errm... got a view while not requesting one ?! - Removed from queue ?");
      return;
    }
    Deliver(*request, bytes.data() + 16, answer.StaticLength, answer.DynamicLength, answer.TagLength);
  }

 protected:
  void DropPendingRequests() override {
    fRequests.Clear();
    std::lock_guard g(fCompilesLock);
    fCompiles.clear();
  }

 private:
  using TRequest = TGlintRequestList<TViewGeneratorReadyCallback>::TRequest;

  static std::u16string Text(const char16_t* aText) { return aText ? std::u16string(aText) : std::u16string(); }

  // Sends aCode with the view request record: the name (cut to 129 code units), then what aFill
  // adds to the parameters.
  template <class F = void (*)(TViewRequestHeader&)>
  int32_t Request(uint32_t aCode, TViewGeneratorReadyCallback aCallback, void* aUserData, const std::u16string& aName,
                  F aFill = [](TViewRequestHeader&) {}) {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    TViewRequestHeader record;
    record.ViewID = id;
    for (size_t i = 0; i < aName.size() && i < kViewNameChars; ++i) {
      record.ViewName[2 * i] = static_cast<uint8_t>(aName[i] & 0xFF);
      record.ViewName[2 * i + 1] = static_cast<uint8_t>(aName[i] >> 8);
    }
    aFill(record);
    SendToService(aCode, WritePayload(record));
    return id;
  }

  // When the compile request aId is answered: takes it and every older compile request out of
  // the compile set and returns the older ones.
  std::vector<int32_t> TakeOvertakenCompiles(int32_t aId) {
    std::lock_guard g(fCompilesLock);
    if (!fCompiles.count(aId)) return {};
    std::vector<int32_t> older(fCompiles.begin(), fCompiles.lower_bound(aId));
    fCompiles.erase(fCompiles.begin(), fCompiles.upper_bound(aId));
    return older;
  }

  void Deliver(const TRequest& aRequest, const char* aSets, uint32_t aSize1, uint32_t aSize2, uint32_t aSize3) {
    if (!aRequest.Callback) return;
    const char* set1 = aSets;
    const char* set2 = aSets ? aSets + aSize1 : nullptr;
    const char* set3 = aSets ? set2 + aSize2 : nullptr;
    try {
      aRequest.Callback(aRequest.UserData, aRequest.RequestId, set1, set2, set3, static_cast<int32_t>(aSize1),
                        static_cast<int32_t>(aSize2), static_cast<int32_t>(aSize3));
    } catch (const std::exception& e) {
      LogDebug(std::string("HandleViewReady callback raised exception! ") + e.what());
    }
  }

  TGlintRequestList<TViewGeneratorReadyCallback> fRequests;
  std::mutex fCompilesLock;  // guards fCompiles
  std::set<int32_t> fCompiles;  // ids of the compile requests still waiting
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_viewgenerator, vm::TGlintViewGeneratorNode, vm::IGlintViewGenerator,
                   vm::IID_IGlintViewGenerator)
