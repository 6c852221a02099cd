// The settings node (SETT): a local copy of the service's settings store. GSET loads it whole;
// reads are answered from the copy; writes change the copy and travel as one SSET of the changed
// values when the host saves (directly, or by the EndUpdate that closes the outermost update).
#include <algorithm>
#include <list>
#include <mutex>

#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/settings.h"
#include "common/utils/readerwriter.h"
#include "common/utils/settings.h"

namespace vm {

namespace {
std::string Text(const char16_t* aText) {
  if (!aText) return {};
  return Utf16ToUtf8(std::u16string_view(aText));
}
}  // namespace

class TGlintSettingsNode;

class TGlintSettings final : public TCustomSettings {
 public:
  explicit TGlintSettings(TGlintSettingsNode& aNode) : fNode(aNode) {}
  void SaveChanges() override;

 private:
  TGlintSettingsNode& fNode;
};

class TGlintSettingsNode final : public TGlintVMKDSClientNode, public IGlintSettings {
  VM_CLASS(TGlintSettingsNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.Settings"; }
  GLINT_REFCOUNTING

  explicit TGlintSettingsNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("settings", "SETT", aRouter), fSettings(*this) {}
  ~TGlintSettingsNode() override { Detach(); }

  void LoadSettings() override { SendToService(MakeSignature("GSET")); }
  bool GetLoaded() override { return fLoaded.load(); }
  bool RegisterCallback(TSettingsChangedCallback aCallback, void* aUserData) override {
    std::lock_guard g(fCallbackLock);
    fCallbacks.push_back({aCallback, aUserData});
    return true;
  }
  bool UnregisterCallback(TSettingsChangedCallback aCallback, void* aUserData) override {
    std::lock_guard g(fCallbackLock);
    auto it = std::find_if(fCallbacks.begin(), fCallbacks.end(),
                           [&](const TEntry& e) { return e.Callback == aCallback && e.UserData == aUserData; });
    if (it == fCallbacks.end()) return false;
    fCallbacks.erase(it);
    return true;
  }
  bool GetNotificationsEnabled() override { return fNotificationsEnabled.load(); }
  void SetNotificationsEnabled(bool aValue) override { fNotificationsEnabled = aValue; }
  void BeginUpdate() override {
    std::lock_guard g(fLock);
    fSettings.BeginUpdate();
  }
  bool EndUpdate() override {
    std::lock_guard g(fLock);
    if (fSettings.UpdateCount() <= 0) {
      LogError("Invalid Begin/End update sequence");
      return false;
    }
    fSettings.EndUpdate();
    return true;
  }
  bool SectionExists(const char16_t* aSection) override {
    std::lock_guard g(fLock);
    return fSettings.SectionExists(Text(aSection));
  }
  void DeleteSection(const char16_t* aSection) override {
    std::lock_guard g(fLock);
    fSettings.DeleteSection(Text(aSection));
  }
  void SaveChanges() override {
    std::lock_guard g(fLock);
    fSettings.SaveChanges();
  }
  bool ReadBool(const char16_t* aSection, const char16_t* aKey, bool aDefault) override {
    bool v = aDefault;
    return ReadBoolEx(aSection, aKey, v) ? v : aDefault;
  }
  double ReadFloat(const char16_t* aSection, const char16_t* aKey, double aDefault) override {
    double v = aDefault;
    return ReadFloatEx(aSection, aKey, v) ? v : aDefault;
  }
  int32_t ReadInteger(const char16_t* aSection, const char16_t* aKey, int32_t aDefault) override {
    int32_t v = aDefault;
    return ReadIntegerEx(aSection, aKey, v) ? v : aDefault;
  }
  int64_t ReadInt64(const char16_t* aSection, const char16_t* aKey, int64_t aDefault) override {
    int64_t v = aDefault;
    return ReadInt64Ex(aSection, aKey, v) ? v : aDefault;
  }
  int32_t ReadString(const char16_t* aSection, const char16_t* aKey, const char16_t* aDefault, char16_t* aBuffer,
                     int32_t aBufferLength) override {
    std::string value;
    const std::u16string fallback = aDefault ? std::u16string(aDefault) : std::u16string();
    std::u16string text = Lookup(aSection, aKey, value) ? Utf8ToUtf16(value) : fallback;
    if (aBufferLength < 0) aBufferLength = 0;
    if (static_cast<int64_t>(text.size()) > aBufferLength) text = fallback;
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), aBufferLength);
    if (aBuffer && n > 0) std::copy_n(text.data(), n, aBuffer);
    return aBuffer ? n : 0;
  }
  bool ReadBoolEx(const char16_t* aSection, const char16_t* aKey, bool& aValue) override {
    std::lock_guard g(fLock);
    return fSettings.ReadBoolEx(Text(aSection), Text(aKey), aValue);
  }
  bool ReadFloatEx(const char16_t* aSection, const char16_t* aKey, double& aValue) override {
    std::lock_guard g(fLock);
    return fSettings.ReadFloatEx(Text(aSection), Text(aKey), aValue);
  }
  bool ReadIntegerEx(const char16_t* aSection, const char16_t* aKey, int32_t& aValue) override {
    std::lock_guard g(fLock);
    return fSettings.ReadIntegerEx(Text(aSection), Text(aKey), aValue);
  }
  bool ReadInt64Ex(const char16_t* aSection, const char16_t* aKey, int64_t& aValue) override {
    std::lock_guard g(fLock);
    return fSettings.ReadInt64Ex(Text(aSection), Text(aKey), aValue);
  }
  bool ReadStringEx(const char16_t* aSection, const char16_t* aKey, char16_t* aBuffer, int32_t& aLength) override {
    std::string value;
    if (!Lookup(aSection, aKey, value)) return false;
    const std::u16string text = Utf8ToUtf16(value);
    if (static_cast<int64_t>(text.size()) > aLength || (!aBuffer && !text.empty())) return false;
    std::copy(text.begin(), text.end(), aBuffer);
    aLength = static_cast<int32_t>(text.size());
    return true;
  }
  void WriteBool(const char16_t* aSection, const char16_t* aKey, bool aValue) override {
    std::lock_guard g(fLock);
    fSettings.WriteBool(Text(aSection), Text(aKey), aValue);
  }
  void WriteInteger(const char16_t* aSection, const char16_t* aKey, int32_t aValue) override {
    std::lock_guard g(fLock);
    fSettings.WriteInteger(Text(aSection), Text(aKey), aValue);
  }
  void WriteString(const char16_t* aSection, const char16_t* aKey, const char16_t* aText, int32_t aLength) override {
    const std::u16string text = aText && aLength > 0 ? std::u16string(aText, static_cast<size_t>(aLength)) : std::u16string();
    std::lock_guard g(fLock);
    fSettings.WriteString(Text(aSection), Text(aKey), Utf16ToUtf8(text));
  }
  void WriteInt64(const char16_t* aSection, const char16_t* aKey, int64_t aValue) override {
    std::lock_guard g(fLock);
    fSettings.WriteInt64(Text(aSection), Text(aKey), aValue);
  }
  void WriteFloat(const char16_t* aSection, const char16_t* aKey, double aValue) override {
    std::lock_guard g(fLock);
    fSettings.WriteFloat(Text(aSection), Text(aKey), aValue);
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == MakeSignature("GSET")) {
      std::lock_guard g(fLock);
      try {
        fSettings.Deserialize(PayloadView(aCommand));
        fSettings.ClearDirty();
        fLoaded = true;
      } catch (const std::exception& e) {
        LogError(std::string("Dropped a malformed settings store: ") + e.what());
      }
      return;
    }
    if (code == MakeSignature("SSET")) return;
    CommandNotHandled(aCommand);
  }

  // Called by the store's SaveChanges, with fLock held.
  void SendChanges() {
    const std::string changes = fSettings.SerializeDirty();
    if (changes.empty()) return;
    SendToService(MakeSignature("SSET"), changes);
    if (!fNotificationsEnabled.load()) return;
    std::lock_guard g(fCallbackLock);
    for (const TEntry& e : fCallbacks) {
      try {
        if (e.Callback) e.Callback(e.UserData);
      } catch (const std::exception& ex) {
        LogError(std::string("A settings callback raised: ") + ex.what());
      }
    }
  }

 private:
  struct TEntry {
    TSettingsChangedCallback Callback;
    void* UserData;
  };
  static std::string_view PayloadView(const TVMKDSCommand& aCommand) {
    return {reinterpret_cast<const char*>(aCommand.Data()), aCommand.DataSize()};
  }
  bool Lookup(const char16_t* aSection, const char16_t* aKey, std::string& aValue) {
    std::lock_guard g(fLock);
    return fSettings.ReadStringEx(Text(aSection), Text(aKey), aValue);
  }

  std::recursive_mutex fCallbackLock;  // guards fCallbacks
  std::list<TEntry> fCallbacks;
  // Serialises the copy's replacement on load with every read and write of the copy.
  std::recursive_mutex fLock;
  TGlintSettings fSettings;
  std::atomic<bool> fLoaded{false};
  std::atomic<bool> fNotificationsEnabled{false};
};

void TGlintSettings::SaveChanges() { fNode.SendChanges(); }

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_settings, vm::TGlintSettingsNode, vm::IGlintSettings, vm::IID_IGlintSettings)
