#include "app/typara/settings.h"

#include <vector>

#include "common/utils/readerwriter.h"

namespace vm::typara {

namespace {
// The first buffer of a string read, in UTF-16 code units; a longer value is read again into a
// buffer that grows until it fits, up to kLongestRead.
constexpr int32_t kFirstRead = 65535;
constexpr int32_t kLongestRead = 1 << 26;

struct TKey {
  std::u16string section, name;
  TKey(std::string_view aSection, std::string_view aName) : section(Utf8ToUtf16(aSection)), name(Utf8ToUtf16(aName)) {}
};
}  // namespace

int32_t QualitySettingToFontQuality(int32_t aValue) {
  switch (aValue) {
    case 1: return 3;
    case 2: return 5;
    case 3: return 4;
    default: return 0;
  }
}

bool TGlintSettingsAccess::ReadStringEx(IGlintSettings& aIntf, std::string_view aSection, std::string_view aName,
                                        std::string& aValue) {
  const TKey key(aSection, aName);
  aValue.clear();
  for (int32_t size = kFirstRead; size <= kLongestRead; size *= 2) {
    std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(size)]);
    int32_t length = size;
    if (aIntf.ReadStringEx(key.section.c_str(), key.name.c_str(), buffer.get(), length)) {
      aValue = Utf16ToUtf8(std::u16string_view(buffer.get(), static_cast<size_t>(length)));
      return true;
    }
  }
  return false;
}

void TGlintSettingsAccess::WriteString(IGlintSettings& aIntf, std::string_view aSection, std::string_view aName,
                                       std::string_view aValue) {
  const TKey key(aSection, aName);
  const std::u16string value = Utf8ToUtf16(aValue);
  aIntf.WriteString(key.section.c_str(), key.name.c_str(), value.c_str(), static_cast<int32_t>(value.size()));
}

// The adapter.

bool TTyparaSettingsImpl::ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const {
  const TKey key(aSection, aName);
  return fIntf->ReadBoolEx(key.section.c_str(), key.name.c_str(), aValue);
}
bool TTyparaSettingsImpl::ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const {
  const TKey key(aSection, aName);
  return fIntf->ReadFloatEx(key.section.c_str(), key.name.c_str(), aValue);
}
bool TTyparaSettingsImpl::ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const {
  const TKey key(aSection, aName);
  return fIntf->ReadInt64Ex(key.section.c_str(), key.name.c_str(), aValue);
}
bool TTyparaSettingsImpl::ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const {
  const TKey key(aSection, aName);
  return fIntf->ReadIntegerEx(key.section.c_str(), key.name.c_str(), aValue);
}
bool TTyparaSettingsImpl::ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const {
  return TGlintSettingsAccess::ReadStringEx(*fIntf.get(), aSection, aName, aValue);
}
bool TTyparaSettingsImpl::SectionExists(std::string_view aName) const {
  return fIntf->SectionExists(Utf8ToUtf16(aName).c_str());
}
void TTyparaSettingsImpl::DeleteSection(std::string_view aSection) {
  fIntf->DeleteSection(Utf8ToUtf16(aSection).c_str());
}
void TTyparaSettingsImpl::BeginUpdate() { fIntf->BeginUpdate(); }
void TTyparaSettingsImpl::EndUpdate() { fIntf->EndUpdate(); }
void TTyparaSettingsImpl::WriteBool(std::string_view aSection, std::string_view aName, bool aValue) {
  const TKey key(aSection, aName);
  fIntf->WriteBool(key.section.c_str(), key.name.c_str(), aValue);
}
void TTyparaSettingsImpl::WriteFloat(std::string_view aSection, std::string_view aName, double aValue) {
  const TKey key(aSection, aName);
  fIntf->WriteFloat(key.section.c_str(), key.name.c_str(), aValue);
}
void TTyparaSettingsImpl::WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) {
  const TKey key(aSection, aName);
  fIntf->WriteInt64(key.section.c_str(), key.name.c_str(), aValue);
}
void TTyparaSettingsImpl::WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) {
  const TKey key(aSection, aName);
  fIntf->WriteInteger(key.section.c_str(), key.name.c_str(), aValue);
}
void TTyparaSettingsImpl::WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) {
  TGlintSettingsAccess::WriteString(*fIntf.get(), aSection, aName, aValue);
}

// The module.

void TTyparaSettings::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintSettings, fSettings);
  fWrapper = std::make_unique<TTyparaSettingsImpl>(fSettings.get());
  fSettings->RegisterCallback(&HandleSettingsChanged, this);
}

void TTyparaSettings::Start() {
  IGlintSettings& intf = Intf("Start");
  intf.SetNotificationsEnabled(true);
  intf.LoadSettings();
}

void TTyparaSettings::Unload() {
  fWrapper.reset();
  if (fSettings) fSettings->UnregisterCallback(&HandleSettingsChanged, this);
  fSettings.reset();
}

IGlintSettings& TTyparaSettings::Intf(const char* aOperation) const { return *Bound(fSettings, aOperation); }

IGlintSettings& TTyparaSettings::Loaded(const char* aOperation) const {
  IGlintSettings& intf = Intf(aOperation);
  Check(intf.GetLoaded(), std::string(aOperation) + ": Settings not loaded yet");
  return intf;
}

bool TTyparaSettings::ReadBool(std::string_view aSection, std::string_view aName, bool aDefault) const {
  const TKey key(aSection, aName);
  return Loaded("ReadBool").ReadBool(key.section.c_str(), key.name.c_str(), aDefault);
}
double TTyparaSettings::ReadFloat(std::string_view aSection, std::string_view aName, double aDefault) const {
  const TKey key(aSection, aName);
  return Loaded("ReadFloat").ReadFloat(key.section.c_str(), key.name.c_str(), aDefault);
}
int32_t TTyparaSettings::ReadInteger(std::string_view aSection, std::string_view aName, int32_t aDefault) const {
  const TKey key(aSection, aName);
  return Loaded("ReadInteger").ReadInteger(key.section.c_str(), key.name.c_str(), aDefault);
}
int64_t TTyparaSettings::ReadInt64(std::string_view aSection, std::string_view aName, int64_t aDefault) const {
  const TKey key(aSection, aName);
  return Loaded("ReadInt64").ReadInt64(key.section.c_str(), key.name.c_str(), aDefault);
}
std::string TTyparaSettings::ReadString(std::string_view aSection, std::string_view aName,
                                        std::string_view aDefault) const {
  std::string value;
  if (ReadStringEx(aSection, aName, value)) return value;
  return std::string(aDefault);
}
bool TTyparaSettings::ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const {
  Loaded("ReadBoolEx");
  return fWrapper->ReadBoolEx(aSection, aName, aValue);
}
bool TTyparaSettings::ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const {
  Loaded("ReadFloatEx");
  return fWrapper->ReadFloatEx(aSection, aName, aValue);
}
bool TTyparaSettings::ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const {
  Loaded("ReadIntegerEx");
  return fWrapper->ReadIntegerEx(aSection, aName, aValue);
}
bool TTyparaSettings::ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const {
  Loaded("ReadInt64Ex");
  return fWrapper->ReadInt64Ex(aSection, aName, aValue);
}
bool TTyparaSettings::ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const {
  return TGlintSettingsAccess::ReadStringEx(Loaded("ReadStringEx"), aSection, aName, aValue);
}
int32_t TTyparaSettings::ReadQualityValue(std::string_view aSection, std::string_view aName, int32_t aDefault) const {
  return QualitySettingToFontQuality(ReadInteger(aSection, aName, aDefault));
}

void TTyparaSettings::WriteBool(std::string_view aSection, std::string_view aName, bool aValue) {
  Loaded("WriteBool");
  fWrapper->WriteBool(aSection, aName, aValue);
}
void TTyparaSettings::WriteFloat(std::string_view aSection, std::string_view aName, double aValue) {
  Loaded("WriteFloat");
  fWrapper->WriteFloat(aSection, aName, aValue);
}
void TTyparaSettings::WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) {
  Loaded("WriteInteger");
  fWrapper->WriteInteger(aSection, aName, aValue);
}
void TTyparaSettings::WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) {
  Loaded("WriteInt64");
  fWrapper->WriteInt64(aSection, aName, aValue);
}
void TTyparaSettings::WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) {
  TGlintSettingsAccess::WriteString(Loaded("WriteString"), aSection, aName, aValue);
}
void TTyparaSettings::WriteQualityValue(std::string_view aSection, std::string_view aName, int32_t aValue) {
  int32_t stored = 0;
  switch (aValue) {
    case 3: stored = 1; break;
    case 4: stored = 3; break;
    case 5: stored = 2; break;
    default: break;
  }
  WriteInteger(aSection, aName, stored);
}

bool TTyparaSettings::SectionExists(std::string_view aName) const {
  return Loaded("SectionExists").SectionExists(Utf8ToUtf16(aName).c_str());
}
void TTyparaSettings::DeleteSection(std::string_view aSection) {
  Intf("DeleteSection").DeleteSection(Utf8ToUtf16(aSection).c_str());
}
void TTyparaSettings::BeginUpdate() { Intf("BeginUpdate").BeginUpdate(); }
void TTyparaSettings::EndUpdate() { Intf("EndUpdate").EndUpdate(); }
void TTyparaSettings::SaveChanges() { Intf("SaveChanges").SaveChanges(); }
bool TTyparaSettings::SettingsLoaded() const { return fSettings && fSettings->GetLoaded(); }
void TTyparaSettings::SetNotificationsEnabled(bool aEnabled) {
  Intf("SetNotificationsEnabled").SetNotificationsEnabled(aEnabled);
}

void TTyparaSettings::HandleSettingsChanged(void* aUserData) {
  static_cast<TTyparaSettings*>(aUserData)->SettingsChangedCallback();
}

void TTyparaSettings::SettingsChangedCallback() {
  TThreadEx::Synchronize(
      [this] {
        CallListeners(*this, ListenersOf(fCallBacks),
                      "TTyparaSettings.SettingsChangedCallback: callback at index %d caused exception: %s");
      },
      "TTyparaSettings._SettingsChangedCallback");
}

}  // namespace vm::typara
