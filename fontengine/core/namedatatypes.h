#pragma once
// Localised names: TSingleNameList holds one text per Windows language ID (1033, English (United
// States), is the default language); TNameInfoList holds name records keyed by language and name
// ID together. Both own their items.
//
// Stream layouts (little-endian Int32; texts as an Int32 count and UTF-16LE code units):
//   TSingleNameList  count n | n languages | n texts          (older layout: a 4-byte field per
//                                                               item between languages and texts)
//   TNameInfoList    count n | n language IDs | n name IDs | n texts
// Counts that the rest of the stream cannot hold raise EReadError before anything is allocated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontlists.h"

namespace vm::fe {

inline constexpr int32_t cDefaultLanguage = 1033;

class TSingleName {
 public:
  TSingleName(int32_t aLanguage, std::u16string aValue) : Language(aLanguage), Value(std::move(aValue)) {}
  int32_t Language = cDefaultLanguage;
  std::u16string Value;
  bool IsDefault() const { return Language == cDefaultLanguage; }
};

class TSingleNameList {
 public:
  TSingleNameList() = default;
  TSingleNameList(const TSingleNameList& aOther) { Assign(aOther); }
  TSingleNameList& operator=(const TSingleNameList& aOther) {
    Assign(aOther);
    return *this;
  }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TSingleName* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)).get(); }
  void Clear() { fItems.clear(); }

  std::u16string DefaultName() const { return NameByLanguage(cDefaultLanguage); }
  void SetDefaultName(std::u16string aValue) { ForceName(cDefaultLanguage, std::move(aValue)); }
  bool ContainsDefault() const { return FindName(cDefaultLanguage) != nullptr; }
  int32_t NonDefaultCount() const;

  TSingleName* AddName(int32_t aLanguage, std::u16string aValue);
  TSingleName* ForceName(int32_t aLanguage, std::u16string aValue);
  TSingleName* ForceName(std::u16string aValue) { return ForceName(cDefaultLanguage, std::move(aValue)); }
  TSingleName* FindName(int32_t aLanguage) const;
  std::u16string NameByLanguage(int32_t aLanguage) const;
  void DeleteName(int32_t aLanguage);
  void ClearEmpty();
  void ClearNonDefault();
  void CollectLanguages(TIntegerList& aLanguages) const;
  void Assign(const TSingleNameList& aSource);
  // Sorts both lists by language, then compares them item by item.
  bool Same(TSingleNameList& aOther);
  void LoadFromStream(TStream& aStream, bool aFromQS14Alfa);
  void SaveToStream(TStream& aStream) const;

 private:
  void SortByLanguage();
  std::vector<std::unique_ptr<TSingleName>> fItems;
};

class TNameInfo {
 public:
  int32_t LanguageID = 0;
  int32_t NameID = 0;
  std::u16string NameString;
};

class TNameInfoList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TNameInfo* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)).get(); }
  void Clear() { fItems.clear(); }

  TNameInfo* FindByLangName(int32_t aLanguageId, int32_t aNameId) const;
  bool Exists(int32_t aLanguageID, int32_t aNameID) const { return FindByLangName(aLanguageID, aNameID) != nullptr; }
  TNameInfo* AddName(int32_t aLanguageID, int32_t aNameID, std::u16string aContent);
  TNameInfo* ForceName(int32_t aLanguageID, int32_t aNameID, std::u16string aContent);
  std::u16string DefaultName(int32_t aNameID) const;
  void SetDefaultName(int32_t aNameID, std::u16string aContent);
  void AddNonDefault(const TSingleNameList& aSingleNameList, int32_t aNameID);
  void DeleteByLanguageName(int32_t aLanguageID, int32_t aNameID);
  void Assign(const TNameInfoList& aSource);
  void SortByNameId();
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;
  // Rewrites the placeholders of naming blocks older than version 5 to the current meaning.
  void UpdateTagsToV5();

 private:
  std::vector<std::unique_ptr<TNameInfo>> fItems;
};

}  // namespace vm::fe
