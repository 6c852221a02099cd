// The change notifier node (CNOT): registers with the service once (REGN) and hands every pushed
// notice to the one callback the host set for its kind.
#include <mutex>

#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/changenotifier.h"
#include "common/vmkdsapi/payloads/changenotifier.h"

namespace vm {

class TGlintChangeNotifierNode final : public TGlintVMKDSClientNode, public IGlintChangeNotifier {
  VM_CLASS(TGlintChangeNotifierNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.ChangeNotifier"; }
  GLINT_REFCOUNTING

  template <class F>
  struct TEventRecord {
    void* UserData = nullptr;
    F Method = nullptr;
  };

  explicit TGlintChangeNotifierNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("examplenode", "CNOT", aRouter) {
    SendToService(MakeSignature("REGN"));
  }
  ~TGlintChangeNotifierNode() override { Detach(); }

  void SetActiveChanged(void* aUserData, TGlintNotifyCallback aCallback) override { Set(fActive, aUserData, aCallback); }
  void SetLibraryChanged(void* aUserData, TGlintNotifyCallback aCallback) override { Set(fLibrary, aUserData, aCallback); }
  void SetLibraryManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) override {
    Set(fLibraryManager, aUserData, aCallback);
  }
  void SetPluginManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) override {
    Set(fPluginManager, aUserData, aCallback);
  }
  void SetGroupChanged(void* aUserData, TGlintGroupChangedCallback aCallback) override { Set(fGroup, aUserData, aCallback); }
  void SetUserDataChanged(void* aUserData, TGlintUserDataChangedCallback aCallback) override {
    Set(fUserData, aUserData, aCallback);
  }
  void SetRegistryFixerChanged(void* aUserData, TGlintRegistryFixerChangedCallback aCallback) override {
    Set(fRegistryFixer, aUserData, aCallback);
  }
  void SetTagManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) override { Set(fTagManager, aUserData, aCallback); }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == MakeSignature("ACHG")) return Notify(fActive);
    if (code == MakeSignature("LCHG")) return Notify(fLibrary);
    if (code == MakeSignature("LMCH")) return Notify(fLibraryManager);
    if (code == MakeSignature("PMCH")) return Notify(fPluginManager);
    if (code == MakeSignature("TMCH")) return Notify(fTagManager);
    if (code == TGroupChangedPayload::kCommand) {
      TGroupChangedPayload p;
      if (!ReadPayload(aCommand, p)) return;  // shorter than its 8 bytes: dropped
      auto e = Get(fGroup);
      if (e.Method) e.Method(e.UserData, static_cast<int32_t>(p.SourceGroup), static_cast<int32_t>(p.DestGroup));
      return;
    }
    if (code == TRegistryIssuesChangedPayload::kCommand) {
      TRegistryIssuesChangedPayload p;
      if (!ReadPayload(aCommand, p)) return;
      auto e = Get(fRegistryFixer);
      if (e.Method) e.Method(e.UserData, static_cast<int32_t>(p.LastIssueId), static_cast<int32_t>(p.TotalIssues));
      return;
    }
    if (code == MakeSignature("UCHG")) {
      auto e = Get(fUserData);
      if (e.Method) e.Method(e.UserData, aCommand.Data(), static_cast<int32_t>(aCommand.DataSize()));
      return;
    }
    CommandNotHandled(aCommand);
  }

 private:
  template <class F>
  void Set(TEventRecord<F>& aRecord, void* aUserData, F aCallback) {
    std::lock_guard g(fLock);
    aRecord.UserData = aUserData;
    aRecord.Method = aCallback;
  }
  template <class F>
  TEventRecord<F> Get(const TEventRecord<F>& aRecord) {
    std::lock_guard g(fLock);
    return aRecord;
  }
  void Notify(const TEventRecord<TGlintNotifyCallback>& aRecord) {
    auto e = Get(aRecord);
    if (e.Method) e.Method(e.UserData);
  }

  // Guards the records: a callback and its user data are read as one pair.
  std::mutex fLock;
  TEventRecord<TGlintNotifyCallback> fActive, fLibrary;
  TEventRecord<TGlintGroupChangedCallback> fGroup;
  TEventRecord<TGlintUserDataChangedCallback> fUserData;
  TEventRecord<TGlintNotifyCallback> fLibraryManager, fPluginManager;
  TEventRecord<TGlintRegistryFixerChangedCallback> fRegistryFixer;
  TEventRecord<TGlintNotifyCallback> fTagManager;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_changenotifier, vm::TGlintChangeNotifierNode, vm::IGlintChangeNotifier,
                   vm::IID_IGlintChangeNotifier)
