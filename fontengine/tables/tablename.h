#pragma once
// The sfnt 'name' table: model, reader and writer. The table is held as a tree of platforms
// (platform ID, encoding ID), their languages (language ID) and name fields (name ID, text).
// Texts are UTF-16 in memory whatever their encoding in the file.
//
// Binary layout (big-endian, offsets from the table's first byte):
//   0 format selector | 2 record count n | 4 storage offset s
//   6 + 12 i: platform ID, encoding ID, language ID, name ID, byte length, offset from s
//   s ...   : string storage
// Platforms 0 and 3 store UTF-16BE ("wide"); every other platform one byte per character (Mac
// Roman on platform 1, the ANSI code page elsewhere). Windows encodings 3, 4 and 5 carry
// code-page bytes (936, 950, 949) inside their UTF-16 units.
//
// The writer shares storage between records whose file text is contained in another record's
// text of the same kind, builds the whole table in a scratch buffer and copies it to the target
// stream only when every offset and length fits its 16-bit field.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fontengine/tables/generalfontinfo.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/tables/tablebase.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TNameField {
 public:
  TNameField(uint16_t aNameID, std::u16string aNameString) : NameID(aNameID), NameString(std::move(aNameString)) {}
  uint16_t NameID;
  std::u16string NameString;
};

class TNameLanguageList {
 public:
  explicit TNameLanguageList(uint16_t aLanguageID) : LanguageID(aLanguageID) {}
  uint16_t LanguageID;

  int32_t Count() const { return static_cast<int32_t>(fFields.size()); }
  // Valid until the next field is added or removed.
  TNameField* Get(int32_t aIndex) const { return const_cast<TNameField*>(&fFields.at(static_cast<size_t>(aIndex))); }
  void Clear() { fFields.clear(); }
  void Delete(int32_t aIndex);
  // The last field with aNameID, or nullptr; valid until the next field is added or removed.
  TNameField* FindNameField(uint16_t aNameID) const;
  // Stores the text cut at its first NUL character, replacing an existing field's text.
  void SetNameString(uint16_t aNameID, std::u16string_view aNameString);
  void SetNameString(uint16_t aNameID, std::u16string&& aNameString);
  bool GetNameString(uint16_t aNameID, std::u16string& aNameString) const;
  void DeleteNameString(uint16_t aNameID);
  bool ContainsNameId(int32_t aNameId) const;
  void Assign(const TNameLanguageList& aSource, uint16_t aSourcePlatformID = 0, uint16_t aDestPlatformID = 0);
  // A field of a name ID the list does not hold yet, without looking for one (the table's reader).
  void AppendField(uint16_t aNameID, std::u16string&& aNameString);
  // Room for aCount fields in all, so that adding them moves none.
  void Reserve(int32_t aCount) { fFields.reserve(static_cast<size_t>(std::max(aCount, 0))); }

 private:
  std::vector<TNameField> fFields;
};

class TNamePlatformList {
 public:
  TNamePlatformList(uint16_t aPlatformID, uint16_t aEncodingID)
      : PlatformID(aPlatformID), PlatformSpecificEncodingID(aEncodingID) {}
  uint16_t PlatformID;
  uint16_t PlatformSpecificEncodingID;

  int32_t Count() const { return static_cast<int32_t>(fLanguages.size()); }
  TNameLanguageList* Get(int32_t aIndex) const { return fLanguages.at(static_cast<size_t>(aIndex)).get(); }
  void Clear() { fLanguages.clear(); }
  void Delete(int32_t aIndex);
  void Remove(TNameLanguageList* aLanguageList);
  TNameLanguageList* AddLanguage(uint16_t aLanguageId);
  // A language the list does not hold yet, without looking for it (the table's reader).
  TNameLanguageList* AppendLanguage(uint16_t aLanguageId);
  TNameLanguageList* GetNameLanguageList(uint16_t aLanguageID) const;
  void SetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string_view aNameString);
  void SetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string&& aNameString);
  bool GetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string& aNameString) const;
  void DeleteNameString(uint16_t aLanguageID, uint16_t aNameID);
  bool ContainsNameId(int32_t aNameId) const;
  void Assign(const TNamePlatformList& aSource);
  bool SameAsSingleNameList(const TSingleNameList& aNames, int32_t aNameID) const;

 private:
  std::vector<std::unique_ptr<TNameLanguageList>> fLanguages;
};

enum TValidNameIds : uint8_t { vniAll, vniFontSpecific, vniSubfamily, vniPostScript };

class TNameList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fPlatforms.size()); }
  TNamePlatformList* Get(int32_t aIndex) const { return fPlatforms.at(static_cast<size_t>(aIndex)).get(); }
  void Clear() { fPlatforms.clear(); }
  TNamePlatformList* AddPlatform(uint16_t aPlatformID, uint16_t aEncodingID);
  void DeletePlatform(uint16_t aPlatformID, uint16_t aEncodingID);
  // The last platform list with both IDs, or nullptr.
  TNamePlatformList* GetNamePlatformList(uint16_t aPlatformID, uint16_t aEncodingID) const;
  void SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                     std::u16string_view aNameString);
  void SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                     std::u16string&& aNameString);
  void DeleteNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID);
  void FromSingleNameList(const TSingleNameList& aSingleNameList, int32_t aNameID);
  // The name ID under which the Windows Unicode platform already holds aNames, or a new
  // font-specific ID whose texts are written. Raises FontException when there is no Windows
  // Unicode platform.
  int32_t ForceNameString(const TSingleNameList& aNames, TValidNameIds aValidNameIds);
  int32_t GetNextAvailableFontSpecificNameId() const;
  TNamePlatformList* GetWindowsUnicodePlatform() const;

 private:
  std::vector<std::unique_ptr<TNamePlatformList>> fPlatforms;
};

// The writer's flat record. Not copyable: FNameString may refer to fConverted.
class TExtendedNameField {
 public:
  TExtendedNameField() = default;
  TExtendedNameField(const TExtendedNameField&) = delete;
  TExtendedNameField& operator=(const TExtendedNameField&) = delete;
  TExtendedNameField(TExtendedNameField&&) = delete;
  std::u16string_view NameString() const { return FNameString; }
  void SetNameString(std::u16string aValue);
  // Refers to aValue, which must outlive the field.
  void SetNameStringView(std::u16string_view aValue);
  uint16_t PlatformID() const { return FPlatformID; }
  void SetPlatformID(uint16_t aValue);
  bool IsWide() const { return FPlatformID == 0 || FPlatformID == 3; }

  uint16_t PlatformSpecificEncodingID = 0, LanguageID = 0, NameID = 0;
  int32_t StringLength = 0;
  int32_t StringOffset = 0;
  TExtendedNameField* EmbeddedField = nullptr;
  int32_t EmbeddedOffset = 0;
  int64_t GetEmbeddedFieldStringOffset() const;

 private:
  void UpdateLength() {
    StringLength = static_cast<int32_t>(std::min<size_t>(FNameString.size() * (IsWide() ? 2 : 1), INT32_MAX));
  }
  std::u16string_view FNameString;  // the file form: UTF-16 units, or one byte value per character
  std::u16string fConverted;         // FNameString's storage when the file form had to be converted
  uint16_t FPlatformID = 0;
};

class TExtendedNameFieldList {
 public:
  explicit TExtendedNameFieldList(const TNameList& NameList);
  int32_t Count() const { return static_cast<int32_t>(fFields.size()); }
  TExtendedNameField* Get(int32_t aIndex) const { return fFields.at(static_cast<size_t>(aIndex)); }
  TExtendedNameField* AddExtendedNameField(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID,
                                           uint16_t aNameID, std::u16string_view aNameString);
  void CalculateOffsets();

 private:
  // Own the fields: fStorage is sized once by the constructor and never grows (so the addresses
  // stay); fields added later each get their own allocation.
  std::unique_ptr<TExtendedNameField[]> fStorage;
  size_t fStorageSize = 0, fStorageUsed = 0;
  std::vector<std::unique_ptr<TExtendedNameField>> fExtra;
  std::vector<TExtendedNameField*> fFields;  // the fields in their current order
};

struct TAdditionalFontNameInfo {
  std::u16string PreferredFamily, PreferredSubfamily, UniqueFontIdentifier, Copyright, Trademark, VersionString,
      Description, FontManufacturerName, FontVendorLink, FontDesigner, FontDesignerLink, LicenseAgreement,
      LicenseAgreementLink;
};

// Its bytes parsed where they lie, as every parsed table's (TBinaryTable); the stream forms are
// its own.
class TTableName : public TBinaryTable {
 public:
  static constexpr std::string_view kClassName = "TTableName";
  // Raises FontException for any tag but "name".
  explicit TTableName(std::string_view TheTableTag = "name");

  TNameList& NameList() { return fNameList; }
  const TNameList& NameList() const { return fNameList; }
  int32_t PlatformCount() const { return fNameList.Count(); }
  TNamePlatformList* GetPlatforms(int32_t aIndex) const { return fNameList.Get(aIndex); }

  void LoadFromStream(TStream& StreamData) override;
  // Reads only name IDs 1, 2, 4, 6, 16 and 17, without warnings.
  void LoadFromStreamLight(TStream& StreamData);
  // Raises vm::Exception, leaving StreamData untouched, when an offset or length does not fit.
  void SaveToStream(TStream& StreamData) override;
  // The same on table bytes in memory.
  void LoadFromMemory(const uint8_t* aData, size_t aSize, bool aLight = false);
  std::vector<uint8_t> SaveToBytes() const;
  void LoadFromBytes(std::span<const uint8_t> aBytes) override { LoadFromMemory(aBytes.data(), aBytes.size()); }
  std::vector<uint8_t> SaveToBytes() override { return std::as_const(*this).SaveToBytes(); }

  // The record texts a table may make its reader decode in all: four times its own bytes, at
  // least cMinTextBudget (records may share their storage).
  static constexpr size_t cMinTextBudget = size_t{1} << 20;

  void Clear() { fNameList.Clear(); }
  TNamePlatformList* AddPlatform(uint16_t aPlatformID, uint16_t aEncodingID) {
    return fNameList.AddPlatform(aPlatformID, aEncodingID);
  }
  void DeletePlatform(uint16_t aPlatformID, uint16_t aEncodingID) { fNameList.DeletePlatform(aPlatformID, aEncodingID); }
  void SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                     std::u16string_view aNameString) {
    fNameList.SetNameString(aPlatformID, aEncodingID, aLanguageID, aNameID, aNameString);
  }
  void DeleteNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID) {
    fNameList.DeleteNameString(aPlatformID, aEncodingID, aLanguageID, aNameID);
  }
  void FromSingleNameList(const TSingleNameList& aSingleNameList, int32_t aNameID) {
    fNameList.FromSingleNameList(aSingleNameList, aNameID);
  }
  TNamePlatformList* GetPlatform(int32_t aPlatformID, int32_t aEncodingID) const;
  void ChangePlatform(uint16_t aPlatformID, uint16_t aSourceEncodingID, uint16_t aDestEncodingID);
  void RemoveEmptyLanguageLists();

  std::u16string GetBestNameString(bool aIsSymbol, uint16_t aNameID) const;
  void FillSingleNameList(TSingleNameList& aSingleNameList, int32_t aNameID, bool aIsSymbol) const;
  TAdditionalFontNameInfo GetAdditionalFontNameInfoEx(int32_t aPrefPlatformID, int32_t aPrefEncodingID) const;
  void AddFontNameInfo(TGeneralFontInfoItem& TheGeneralFontInfoItem, int32_t aPrefPlatformID,
                       int32_t aPrefEncodingID) const;
  TNamePlatformList* GetPreferredPlatform(int32_t aNameID, bool aIsSymbol) const;
  TNamePlatformList* GetDefaultPlatform() const;

 private:
  void Load(TStream& StreamData, bool aLight);
  TNameList fNameList;
};

}  // namespace vm::fe
