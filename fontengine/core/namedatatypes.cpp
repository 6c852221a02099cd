/*
 * Holds font names by language and carries them between memory and streams. Lookups are linear
 * searches that return the first match, and the default-name getters and Force methods build on
 * them. The two lists treat duplicates differently: TSingleNameList::AddName appends without
 * looking, while TNameInfoList::AddName overwrites the record with the same language and name ID.
 * AddNonDefault links them, copying one list's non-default texts into the other under a single
 * name ID. Streams are laid out column by column, so loading gathers the IDs before it reaches the
 * first text.
 */
#include "fontengine/core/namedatatypes.h"

#include <algorithm>

#include "common/utils/strings.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

namespace {
// aMinBytesPerItem is the size of an item whose text is empty, so only counts that cannot fit are
// rejected. The product is taken in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32
// bits and pass.
void CheckCount(TStream& aStream, int32_t aCount, int64_t aMinBytesPerItem) {
  if (aCount > 0 && static_cast<int64_t>(aCount) * aMinBytesPerItem > RemainingBytes(aStream))
    throw EReadError(Format("Name list count %d exceeds the stream", {aCount}));
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Replaces every occurrence of aFrom, ignoring (ASCII) letter case.
std::u16string ReplaceAllIgnoreCase(const std::u16string& aText, std::u16string_view aFrom, std::u16string_view aTo) {
  std::u16string r;
  size_t i = 0;
  while (i < aText.size()) {
    bool match = i + aFrom.size() <= aText.size();
    for (size_t k = 0; match && k < aFrom.size(); ++k) match = Lower(aText[i + k]) == Lower(aFrom[k]);
    // Inserted text is not scanned again, so a replacement may contain the searched text. An empty
    // aFrom matches everywhere but would never advance i, hence the second test.
    if (match && !aFrom.empty()) {
      r += aTo;
      i += aFrom.size();
    } else {
      r += aText[i++];
    }
  }
  return r;
}
}  // namespace

// ---- TSingleNameList ----

int32_t TSingleNameList::NonDefaultCount() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](const auto& n) { return !n->IsDefault(); }));
}
// A second text for a language is kept behind the first, where FindName does not reach it. The
// returned pointer survives later additions, since the vector moves only the unique_ptrs, but not
// the removal of the item.
TSingleName* TSingleNameList::AddName(int32_t aLanguage, std::u16string aValue) {
  fItems.push_back(std::make_unique<TSingleName>(aLanguage, std::move(aValue)));
  return fItems.back().get();
}
TSingleName* TSingleNameList::ForceName(int32_t aLanguage, std::u16string aValue) {
  if (TSingleName* n = FindName(aLanguage)) {
    n->Value = std::move(aValue);
    return n;
  }
  return AddName(aLanguage, std::move(aValue));
}
TSingleName* TSingleNameList::FindName(int32_t aLanguage) const {
  for (const auto& n : fItems)
    if (n->Language == aLanguage) return n.get();
  return nullptr;
}
std::u16string TSingleNameList::NameByLanguage(int32_t aLanguage) const {
  const TSingleName* n = FindName(aLanguage);
  return n ? n->Value : std::u16string();
}
void TSingleNameList::DeleteName(int32_t aLanguage) {
  std::erase_if(fItems, [&](const auto& n) { return n->Language == aLanguage; });
}
void TSingleNameList::ClearEmpty() {
  std::erase_if(fItems, [](const auto& n) { return n->Value.empty(); });
}
void TSingleNameList::ClearNonDefault() {
  std::erase_if(fItems, [](const auto& n) { return !n->IsDefault(); });
}
void TSingleNameList::CollectLanguages(TIntegerList& aLanguages) const {
  for (const auto& n : fItems) aLanguages.AddUnique(n->Language);
}
void TSingleNameList::Assign(const TSingleNameList& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const auto& n : aSource.fItems) AddName(n->Language, n->Value);
}
void TSingleNameList::SortByLanguage() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) { return a->Language < b->Language; });
}
// Both lists stay sorted afterwards, so positions used with Items may shift in either. The sort is
// stable, so repeated languages are compared in their existing order: 1031 "A", 1031 "B" differs
// from 1031 "B", 1031 "A".
bool TSingleNameList::Same(TSingleNameList& aOther) {
  SortByLanguage();
  aOther.SortByLanguage();
  if (Count() != aOther.Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->Language != aOther.fItems[i]->Language || fItems[i]->Value != aOther.fItems[i]->Value) return false;
  return true;
}
// Replaces the contents; a count of zero or less gives an empty list. An exception while the texts
// are read leaves the names added so far.
void TSingleNameList::LoadFromStream(TStream& aStream, bool aFromQS14Alfa) {
  Clear();
  const int32_t n = ReadInteger(aStream);
  if (n <= 0) return;
  CheckCount(aStream, n, aFromQS14Alfa ? 12 : 8);
  std::vector<int32_t> languages(static_cast<size_t>(n));
  for (int32_t& l : languages) l = ReadInteger(aStream);
  // The extra column has to be read past, or its values would be taken for text lengths.
  if (aFromQS14Alfa)
    for (int32_t i = 0; i < n; ++i) ReadInteger(aStream);
  for (int32_t l : languages) AddName(l, ReadUnicodeString(aStream));
}
void TSingleNameList::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& n : fItems) WriteInteger(aStream, n->Language);
  for (const auto& n : fItems) WriteUnicodeString(aStream, n->Value);
}

// ---- TNameInfoList ----

TNameInfo* TNameInfoList::FindByLangName(int32_t aLanguageId, int32_t aNameId) const {
  for (const auto& r : fItems)
    if (r->LanguageID == aLanguageId && r->NameID == aNameId) return r.get();
  return nullptr;
}
TNameInfo* TNameInfoList::AddName(int32_t aLanguageID, int32_t aNameID, std::u16string aContent) {
  TNameInfo* r = FindByLangName(aLanguageID, aNameID);
  if (!r) {
    fItems.push_back(std::make_unique<TNameInfo>());
    r = fItems.back().get();
  }
  r->LanguageID = aLanguageID;
  r->NameID = aNameID;
  r->NameString = std::move(aContent);
  return r;
}
TNameInfo* TNameInfoList::ForceName(int32_t aLanguageID, int32_t aNameID, std::u16string aContent) {
  return AddName(aLanguageID, aNameID, std::move(aContent));
}
std::u16string TNameInfoList::DefaultName(int32_t aNameID) const {
  const TNameInfo* r = FindByLangName(cDefaultLanguage, aNameID);
  return r ? r->NameString : std::u16string();
}
void TNameInfoList::SetDefaultName(int32_t aNameID, std::u16string aContent) {
  ForceName(cDefaultLanguage, aNameID, std::move(aContent));
}
void TNameInfoList::AddNonDefault(const TSingleNameList& aSingleNameList, int32_t aNameID) {
  for (int32_t i = 0; i < aSingleNameList.Count(); ++i) {
    const TSingleName* n = aSingleNameList.Items(i);
    if (!n->IsDefault()) ForceName(n->Language, aNameID, n->Value);
  }
}
void TNameInfoList::DeleteByLanguageName(int32_t aLanguageID, int32_t aNameID) {
  std::erase_if(fItems, [&](const auto& r) { return r->LanguageID == aLanguageID && r->NameID == aNameID; });
}
// Copying through AddName merges records with the same pair: they take the first one's place and
// the last one's text.
void TNameInfoList::Assign(const TNameInfoList& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const auto& r : aSource.fItems) AddName(r->LanguageID, r->NameID, r->NameString);
}
void TNameInfoList::SortByNameId() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    return a->NameID != b->NameID ? a->NameID < b->NameID : a->LanguageID < b->LanguageID;
  });
}
void TNameInfoList::LoadFromStream(TStream& aStream) {
  Clear();
  const int32_t n = ReadInteger(aStream);
  if (n <= 0) return;
  CheckCount(aStream, n, 12);
  // The records are filled outside the list and moved in at the end, so a read that throws leaves
  // the list empty, not half filled. They bypass AddName, so repeated pairs stay separate records.
  std::vector<std::unique_ptr<TNameInfo>> items(static_cast<size_t>(n));
  for (auto& r : items) {
    r = std::make_unique<TNameInfo>();
    r->LanguageID = ReadInteger(aStream);
  }
  for (auto& r : items) r->NameID = ReadInteger(aStream);
  for (auto& r : items) r->NameString = ReadUnicodeString(aStream);
  fItems = std::move(items);
}
void TNameInfoList::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& r : fItems) WriteInteger(aStream, r->LanguageID);
  for (const auto& r : fItems) WriteInteger(aStream, r->NameID);
  for (const auto& r : fItems) WriteUnicodeString(aStream, r->NameString);
}
// The plain tag must be renamed before the "Not Localized" one takes over its old spelling; the
// other way round, both would end as "Localized". For the same reason a second run would change
// the meaning again. The closing bracket in the pattern keeps "<Font Family>" from matching the
// longer tags.
void TNameInfoList::UpdateTagsToV5() {
  for (auto& r : fItems) {
    std::u16string s = ReplaceAllIgnoreCase(r->NameString, u"<Font Family>", u"<Font Family Localized>");
    s = ReplaceAllIgnoreCase(s, u"<Font Family Not Localized>", u"<Font Family>");
    s = ReplaceAllIgnoreCase(s, u"<Font Subfamily>", u"<Font Subfamily Localized>");
    s = ReplaceAllIgnoreCase(s, u"<Font Subfamily Not Localized>", u"<Font Subfamily>");
    r->NameString = std::move(s);
  }
}

}  // namespace vm::fe
