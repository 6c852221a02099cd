#pragma once
// The font operator's view of the system's font registration: the machine's font key, the font key
// of the session's user and the machine's Type 1 key (platform/fontregistration.h), read into
// lists keyed by the value data (the font's file, as a full path), so that a job can find every
// value pointing to a file, whether a value name is taken, and write and delete values while
// keeping the lists in step. Writes that fail raise (the job turns them into per-font failures).
// Not thread-safe: used by one job at a time on the font operator's worker.
#include <memory>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EFontRegistryCacheException, Exception);

struct TKeyObject {
  std::string fSubKey;  // below the font key: empty or starting with "\"
  std::string fKey;     // the value name
};

// Entries sorted by their data, compared without regard to case.
class TFontList {
 public:
  void AddFont(const std::string& aSubKey, const std::string& aDataValueName, const std::string& aDataValueString);
  // Every entry whose data equals aValue (case-insensitive), in list order.
  void GetKeys(const std::string& aValue, std::vector<TKeyObject>& aKeys) const;
  int IndexOfKey(const std::string& aKey) const;
  void RemoveFont(const std::string& aDataValueString);
  // Removes every entry whose value name is aKey.
  void RemoveKey(const std::string& aKey);
  void Clear() { fEntries.clear(); }
  size_t Count() const { return fEntries.size(); }

 private:
  struct TEntry {
    std::string Data;
    TKeyObject Key;
  };
  std::vector<TEntry> fEntries;
};

class TFontRegistryCache : public TObjectEx {
  VM_CLASS(TFontRegistryCache, EFontRegistryCacheException)
  std::string_view LogTagName() const override { return "Modules.FontOperator.RegistryCache"; }

  void Update();
  void Clear();

  void GetKeysTTF(const std::string& aValue, std::vector<TKeyObject>& aKeys) const { fListTTF.GetKeys(aValue, aKeys); }
  void GetKeysTTFUser(const std::string& aValue, std::vector<TKeyObject>& aKeys) const {
    fListTTFUser.GetKeys(aValue, aKeys);
  }
  void GetKeysType1(const std::string& aValue, std::vector<TKeyObject>& aKeys) const {
    fListType1.GetKeys(aValue, aKeys);
  }
  void GetUniqueTTFKeyName(std::string& aValue) const { Unique(fListTTF, aValue); }
  void GetUniqueType1KeyName(std::string& aValue) const { Unique(fListType1, aValue); }

  void AddTTF(const std::string& aKey, const std::string& aValue);
  // aValue: the metrics and outline paths joined by "|".
  void AddType1(const std::string& aKey, const std::string& aValue);
  void DeleteTTF(const TKeyObject& aKeyObject);
  void DeleteTTFByName(const std::string& aDataValueName);
  void DeleteTTFUser(const TKeyObject& aKeyObject);
  void DeleteTTFUserByName(const std::string& aDataValueName);
  void DeleteType1(const std::string& aValue);

  const std::string& UsedUserSID() const { return fUsedDirtyUserSID2; }
  size_t CountTTF() const { return fListTTF.Count(); }
  size_t CountTTFUser() const { return fListTTFUser.Count(); }
  size_t CountType1() const { return fListType1.Count(); }

 private:
  static void Unique(const TFontList& aList, std::string& aValue);
  void ReadFontKey(TFontList& aList, const std::string& aKeyPath, const std::string& aSubKey);
  void DeleteValue(const std::string& aKeyPath, const std::string& aName);

  TFontList fListTTF, fListTTFUser, fListType1;
  std::string fUsedDirtyUserSID2;
};

}  // namespace vm
