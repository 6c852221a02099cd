#pragma once
// The settings module: typed reads and writes of the application's preferences, which the
// service keeps and the client library holds a loaded copy of; listeners hear on the main thread
// when the settings change. TTyparaSettingsImpl offers the same store as a TAbstractSettings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/settings.h"
#include "common/lists/methodlist.h"
#include "common/utils/settings.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaSettingsException, ETyparaClientModuleException);

using TOnSettingsChange = TMethod<void()>;
using TOnSettingsChangeList = TMethodList<TOnSettingsChange>;

// The stored preview-quality choice as a font quality: 1 -> 3, 2 -> 5, 3 -> 4, else 0.
int32_t QualitySettingToFontQuality(int32_t aValue);

// Reads and writes through the library's settings interface (values UTF-8 here, UTF-16 there).
// Strings are read whole, however long.
class TGlintSettingsAccess {
 public:
  static bool ReadStringEx(IGlintSettings& aIntf, std::string_view aSection, std::string_view aName,
                           std::string& aValue);
  static void WriteString(IGlintSettings& aIntf, std::string_view aSection, std::string_view aName,
                          std::string_view aValue);
};

class TTyparaSettingsImpl final : public TAbstractSettings {
  VM_CLASS(TTyparaSettingsImpl, ETyparaSettingsException)

  explicit TTyparaSettingsImpl(IGlintSettings* aIntf) : fIntf(aIntf) {}

  bool ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const override;
  bool ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const override;
  bool ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const override;
  bool ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const override;
  bool ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const override;
  bool SectionExists(std::string_view aName) const override;
  void DeleteSection(std::string_view aSection) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void WriteBool(std::string_view aSection, std::string_view aName, bool aValue) override;
  void WriteFloat(std::string_view aSection, std::string_view aName, double aValue) override;
  void WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) override;
  void WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) override;
  void WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) override;

 private:
  TGlintPtr<IGlintSettings> fIntf;
};

class TTyparaSettings : public TTyparaClientModule {
  VM_CLASS(TTyparaSettings, ETyparaSettingsException)

  void Load(IVMKDSClient* aClient) override;
  void Start() override;
  void Unload() override;

  bool ReadBool(std::string_view aSection, std::string_view aName, bool aDefault) const;
  double ReadFloat(std::string_view aSection, std::string_view aName, double aDefault) const;
  int32_t ReadInteger(std::string_view aSection, std::string_view aName, int32_t aDefault) const;
  int64_t ReadInt64(std::string_view aSection, std::string_view aName, int64_t aDefault) const;
  std::string ReadString(std::string_view aSection, std::string_view aName, std::string_view aDefault) const;
  bool ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const;
  bool ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const;
  bool ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const;
  bool ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const;
  // True when the key exists; aValue empty otherwise.
  bool ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const;
  int32_t ReadQualityValue(std::string_view aSection, std::string_view aName, int32_t aDefault) const;

  void WriteBool(std::string_view aSection, std::string_view aName, bool aValue);
  void WriteFloat(std::string_view aSection, std::string_view aName, double aValue);
  void WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue);
  void WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue);
  void WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue);
  void WriteQualityValue(std::string_view aSection, std::string_view aName, int32_t aValue);

  bool SectionExists(std::string_view aName) const;
  void DeleteSection(std::string_view aSection);
  // A batch of writes; the EndUpdate that closes the outermost batch saves.
  void BeginUpdate();
  void EndUpdate();
  // Sends the changed values to the service, which then reports a settings change.
  void SaveChanges();
  bool SettingsLoaded() const;
  void SetNotificationsEnabled(bool aEnabled);

  void RegisterNotifier(const TOnSettingsChange& aNotifier) { fCallBacks.Add(aNotifier); }
  void UnRegisterNotifier(const TOnSettingsChange& aNotifier) { fCallBacks.Remove(aNotifier); }

  // The generic store over the same interface (between Load and Unload).
  TAbstractSettings* Wrapper() const { return fWrapper.get(); }

  // The library's change report (library thread).
  void SettingsChangedCallback();

 private:
  IGlintSettings& Intf(const char* aOperation) const;
  // The interface, after asserting that the settings are loaded.
  IGlintSettings& Loaded(const char* aOperation) const;
  static void HandleSettingsChanged(void* aUserData);

  TGlintPtr<IGlintSettings> fSettings;
  TOnSettingsChangeList fCallBacks;  // main thread only
  std::unique_ptr<TTyparaSettingsImpl> fWrapper;
};

}  // namespace vm::typara
