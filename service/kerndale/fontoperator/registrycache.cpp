/*
 * Mirrors three font registrations from the registry in sorted lists and changes registry and
 * lists together. Update rebuilds the lists and remembers whose user key it read; later user
 * deletes go to that same user. Add and delete methods touch the registry first and the list last,
 * so an exception leaves the list as it was. Files are matched by trimmed, case-folded full path,
 * which is why values are expanded when read.
 */
#include "service/kerndale/fontoperator/registrycache.h"

#include <algorithm>

#include "platform/fontregistration.h"
#include "platform/registry.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/postscriptfont/filepair.h"

namespace vm {

namespace {
using platform::RegistryHive;
using platform::RegistryKey;

std::string Fold(std::string_view aText) { return platform::RegistryFoldName(aText); }

std::string Trim(std::string_view aText) {
  size_t b = 0, e = aText.size();
  while (b < e && (aText[b] == ' ' || aText[b] == '\t')) ++b;
  while (e > b && (aText[e - 1] == ' ' || aText[e - 1] == '\t')) --e;
  return std::string(aText.substr(b, e - b));
}
}  // namespace

void TFontList::AddFont(const std::string& aSubKey, const std::string& aDataValueName,
                        const std::string& aDataValueString) {
  TEntry e{Trim(aDataValueString), {aSubKey, aDataValueName}};
  const std::string key = Fold(e.Data);
  // upper_bound puts a new entry behind those with equal data, so values that point to the same
  // file stay in the order in which they were added. The search relies on the list being sorted by
  // folded data, so entries must not be inserted any other way.
  auto at = std::upper_bound(fEntries.begin(), fEntries.end(), key,
                             [](const std::string& k, const TEntry& x) { return k < Fold(x.Data); });
  fEntries.insert(at, std::move(e));
}

void TFontList::GetKeys(const std::string& aValue, std::vector<TKeyObject>& aKeys) const {
  aKeys.clear();
  // The wanted path is trimmed and folded just as AddFont does it, otherwise stray blanks or a
  // different case would hide a match. No match leaves aKeys empty.
  const std::string key = Fold(Trim(aValue));
  for (const auto& e : fEntries)
    if (Fold(e.Data) == key) aKeys.push_back(e.Key);
}

int TFontList::IndexOfKey(const std::string& aKey) const {
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].Key.fKey == aKey) return static_cast<int>(i);
  return -1;
}

void TFontList::RemoveFont(const std::string& aDataValueString) {
  const std::string key = Fold(Trim(aDataValueString));
  std::erase_if(fEntries, [&](const TEntry& e) { return Fold(e.Data) == key; });
}

void TFontList::RemoveKey(const std::string& aKey) {
  std::erase_if(fEntries, [&](const TEntry& e) { return e.Key.fKey == aKey; });
}

void TFontRegistryCache::Clear() {
  fListTTF.Clear();
  fListTTFUser.Clear();
  fListType1.Clear();
}

// Reads one key and then, by recursion, the keys below it. aSubKey grows along with the path: key
// "A" with "B" below it gives "\A\B", which the delete methods append to the font key's path to
// find the value again. A key that cannot be opened adds nothing, and an unreadable value is
// skipped without ending the read.
void TFontRegistryCache::ReadFontKey(TFontList& aList, const std::string& aKeyPath, const std::string& aSubKey) {
  auto key = RegistryKey::Open(RegistryHive::LocalMachine, aKeyPath);
  if (!key) return;
  for (const std::string& name : key->GetValueNames()) {
    std::string data;
    if (!key->ReadString(name, data)) {
      LogError(SafeFormat("An exception occurred %s: %s", {ClassName(), key->LastStatus().message}));
      continue;
    }
    aList.AddFont(aSubKey, name, platform::IncludeFontsFolder(Trim(data)));
  }
  for (const std::string& sub : key->GetKeyNames()) ReadFontKey(aList, aKeyPath + "\\" + sub, aSubKey + "\\" + sub);
}

void TFontRegistryCache::Update() {
  fListTTF.Clear();
  ReadFontKey(fListTTF, std::string(platform::kFontsKeyPath), "");
  fListTTFUser.Clear();
  // The id is kept even if it turns out empty or invalid; the user list then stays empty and
  // DeleteTTFUser does nothing.
  fUsedDirtyUserSID2 = CurrentUserSID();
  if (!fUsedDirtyUserSID2.empty() && platform::IsUserId(fUsedDirtyUserSID2))
    ReadFontKey(fListTTFUser, platform::UserFontsKeyPath(fUsedDirtyUserSID2), "");
  fListType1.Clear();
  // Create is used where the other keys are merely opened, so a missing Type 1 key is made here
  // and not treated as an error.
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, platform::kType1FontsKeyPath);
  if (!key) return;
  for (const std::string& name : key->GetValueNames()) {
    std::vector<std::string> value;
    if (!key->ReadMultiString(name, value)) {
      LogError(SafeFormat("An exception occurred %s: %s", {ClassName(), key->LastStatus().message}));
      continue;
    }
    // Only the path elements are expanded; empty elements and the "T" element must stay as they
    // are for the conversion below.
    for (auto& v : value)
      if (!v.empty() && v != "T") v = platform::IncludeFontsFolder(v);
    std::string paths;
    if (!Type1RegValueToPaths(value, paths, true)) {
      LogError(SafeFormat("Registry integrity issue: Type1 value is not in proper format (%s)", {name}));
      continue;
    }
    fListType1.AddFont("", name, paths);
  }
}

// Leaves a free name alone. Otherwise the number is always added to the original name: with
// "Arial" and "Arial(1)" taken, the result is "Arial(2)", not "Arial(1)(1)".
void TFontRegistryCache::Unique(const TFontList& aList, std::string& aValue) {
  if (aList.IndexOfKey(aValue) < 0) return;
  for (int n = 1;; ++n) {
    std::string candidate = aValue + "(" + std::to_string(n) + ")";
    if (aList.IndexOfKey(candidate) < 0) {
      aValue = candidate;
      return;
    }
  }
}

void TFontRegistryCache::AddTTF(const std::string& aKey, const std::string& aValue) {
  platform::RegistryStatus status;
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, platform::kFontsKeyPath, &status);
  if (!key) RaiseError("AddTTF: the font key cannot be opened: %s", {status.message});
  if (!key->WriteString(aKey, aValue)) RaiseError("AddTTF: %s", {key->LastStatus().message});
  // The registry gets aValue as given, while the list gets the full path, the same form that
  // Update would read back.
  fListTTF.AddFont("", aKey, platform::IncludeFontsFolder(aValue));
}

void TFontRegistryCache::AddType1(const std::string& aKey, const std::string& aValue) {
  std::vector<std::string> value;
  // The pair is converted before the key is opened, so a malformed value raises without touching
  // the registry.
  if (!PathsToType1RegValue(aValue, value)) RaiseError("AddType1: not a file pair: %s", {aValue});
  platform::RegistryStatus status;
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, platform::kType1FontsKeyPath, &status);
  if (!key) RaiseError("AddType1: the Type 1 key cannot be opened: %s", {status.message});
  if (!key->WriteMultiString(aKey, value)) RaiseError("AddType1: %s", {key->LastStatus().message});
  fListType1.AddFont("", aKey, aValue);
}

// A missing key or value counts as deleted, so the caller goes on to drop its list entry even when
// something else removed the value first. Any other failure raises, and the list entry stays.
void TFontRegistryCache::DeleteValue(const std::string& aKeyPath, const std::string& aName) {
  platform::RegistryStatus status;
  auto key = RegistryKey::Open(RegistryHive::LocalMachine, aKeyPath, platform::RegistryAccess::ReadWrite, false,
                               platform::RegistryView::Default, &status);
  if (!key) {
    if (status.error == platform::RegistryError::NotFound) return;  // nothing registered there
    RaiseError("Delete: the key %s cannot be opened: %s", {aKeyPath, status.message});
  }
  if (!key->DeleteValue(aName) && key->LastError() != platform::RegistryError::NotFound)
    RaiseError("Delete: %s", {key->LastStatus().message});
}

void TFontRegistryCache::DeleteTTF(const TKeyObject& aKeyObject) {
  DeleteValue(std::string(platform::kFontsKeyPath) + aKeyObject.fSubKey, aKeyObject.fKey);
  fListTTF.RemoveKey(aKeyObject.fKey);
}

void TFontRegistryCache::DeleteTTFByName(const std::string& aDataValueName) { DeleteTTF({"", aDataValueName}); }

void TFontRegistryCache::DeleteTTFUser(const TKeyObject& aKeyObject) {
  if (fUsedDirtyUserSID2.empty() || !platform::IsUserId(fUsedDirtyUserSID2)) return;
  DeleteValue(platform::UserFontsKeyPath(fUsedDirtyUserSID2) + aKeyObject.fSubKey, aKeyObject.fKey);
  fListTTFUser.RemoveKey(aKeyObject.fKey);
}

void TFontRegistryCache::DeleteTTFUserByName(const std::string& aDataValueName) {
  DeleteTTFUser({"", aDataValueName});
}

void TFontRegistryCache::DeleteType1(const std::string& aValue) {
  DeleteValue(std::string(platform::kType1FontsKeyPath), aValue);
  fListType1.RemoveKey(aValue);
}

}  // namespace vm
