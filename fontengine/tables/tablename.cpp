#include "fontengine/tables/tablename.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/utils/strings.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/core/codepages.h"
#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

namespace {

constexpr std::string_view kNameStringNotFound = "Name string not found!";
constexpr std::string_view kFieldsTooLarge =
    "One or more naming fields too large. Check fields in Font Properties dialog.";

// The code page of Windows encodings that carry code-page bytes in UTF-16 units; 0 for none.
uint32_t WindowsCodePage(uint16_t aPlatformID, uint16_t aEncodingID) {
  if (aPlatformID != 3) return 0;
  switch (aEncodingID) {
    case 3: return 936;
    case 4: return 950;
    case 5: return 949;
    default: return 0;
  }
}

bool IsWidePlatform(uint16_t aPlatformID) { return aPlatformID == 0 || aPlatformID == 3; }

// A stable sort; insertion sort for the few records of a usual table, which needs no buffer.
template <class Less>
void StableSort(std::vector<TExtendedNameField*>& aItems, Less aLess) {
  if (aItems.size() > 16) {
    std::stable_sort(aItems.begin(), aItems.end(), aLess);
    return;
  }
  for (size_t i = 1; i < aItems.size(); ++i) {
    TExtendedNameField* item = aItems[i];
    size_t j = i;
    for (; j > 0 && aLess(item, aItems[j - 1]); --j) aItems[j] = aItems[j - 1];
    aItems[j] = item;
  }
}

// The first position of aNeedle's units in aText's, or npos. A vector of places at a time is
// tested for the needle's first and last units; only the places where both match are compared
// whole.
template <class TUnit>
size_t FindUnits(const TUnit* aText, size_t aSize, const TUnit* aNeedle, size_t aNeedleSize) {
  if (aNeedleSize == 0) return 0;
  if (aNeedleSize > aSize) return std::u16string_view::npos;
  using TLane = std::conditional_t<sizeof(TUnit) == 1, uint8_t, uint16_t>;
  typedef TLane TVector __attribute__((vector_size(16)));
  constexpr size_t kLanes = sizeof(TVector) / sizeof(TUnit);
  const TUnit first = aNeedle[0], last = aNeedle[aNeedleSize - 1];
  const size_t lastAt = aNeedleSize - 1, places = aSize - lastAt;
  const size_t rest = lastAt * sizeof(TUnit);  // the bytes after the first unit
  size_t i = 0;
  for (; i + kLanes <= places; i += kLanes) {
    TVector starts, ends;
    std::memcpy(&starts, aText + i, sizeof(TVector));
    std::memcpy(&ends, aText + i + lastAt, sizeof(TVector));
    const auto both = (starts == static_cast<TLane>(first)) & (ends == static_cast<TLane>(last));
    uint64_t words[2];
    static_assert(sizeof(both) == sizeof(words));
    std::memcpy(words, &both, sizeof(words));
    if ((words[0] | words[1]) == 0) continue;
    for (size_t k = 0; k < kLanes; ++k)
      if (both[k] && std::memcmp(aText + i + k + 1, aNeedle + 1, rest) == 0) return i + k;
  }
  for (; i < places; ++i)
    if (aText[i] == first && aText[i + lastAt] == last && std::memcmp(aText + i + 1, aNeedle + 1, rest) == 0) return i;
  return std::u16string_view::npos;
}

// The first position of aNeedle in aText (in code units), or npos.
size_t FindText(std::u16string_view aText, std::u16string_view aNeedle) {
  return FindUnits(aText.data(), aText.size(), aNeedle.data(), aNeedle.size());
}

// The first position of aNeedle's bytes in aText's, or npos.
size_t FindBytes(const char* aText, size_t aSize, const char* aNeedle, size_t aNeedleSize) {
  return FindUnits(aText, aSize, aNeedle, aNeedleSize);
}

// The position of the first NUL code unit, or the length. Whether there is one is found over
// every unit without an early end (the loop runs in vectors); only a text that holds one is
// searched for it.
size_t NulPosition(std::u16string_view aText) {
  // The least unit with its top bit flipped, as a signed value: the least possible only for NUL
  // (a signed minimum runs in every vector unit set).
  int16_t least = INT16_MAX;
  for (const char16_t c : aText) least = std::min(least, static_cast<int16_t>(c ^ 0x8000u));
  return least == INT16_MIN ? aText.find(u'\0') : aText.size();
}

// Which of 64 classes of code units (by their low six bits) aText holds, one bit a class. Four
// units at a time into four words, so that the loop does not wait on one value; each bit from a
// table (a load, where a variable shift costs several steps). Kept out of vectors: without a
// gather of their own they only cost more.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define VM_SCALAR_LOOPS
#endif
VM_SCALAR_LOOPS uint64_t UnitClasses(std::u16string_view aText) {
  static constexpr auto kClassBit = [] {
    std::array<uint64_t, 64> bits{};
    for (unsigned k = 0; k < 64; ++k) bits[k] = uint64_t{1} << k;
    return bits;
  }();
  uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  size_t k = 0;
  for (; k + 4 <= aText.size(); k += 4) {
    c0 |= kClassBit[aText[k] & 63u];
    c1 |= kClassBit[aText[k + 1] & 63u];
    c2 |= kClassBit[aText[k + 2] & 63u];
    c3 |= kClassBit[aText[k + 3] & 63u];
  }
  for (; k < aText.size(); ++k) c0 |= kClassBit[aText[k] & 63u];
  return c0 | c1 | c2 | c3;
}

// The longest text whose classes are worked out.
constexpr size_t kClassedText = 512;

std::u16string CutAtNul(std::u16string_view aText) { return std::u16string(aText.substr(0, NulPosition(aText))); }

// Whether the byte platforms' codecs (Mac Roman, the ANSI code page) store the line ends and
// printable ASCII as their own codes, both ways; checked once.
bool ByteCodecsKeepPlainText() {
  static const bool kKeep = [] {
    std::u16string plain = u"\n\r";
    for (char16_t c = 0x20; c <= 0x7E; ++c) plain += c;
    const std::string mac = UnicodeToMacRomanString(plain);
    std::string ansi;
    std::u16string ansiBack;
    bool usedDefault = false;
    if (!EncodeToCodePage(plain, cAnsiCodePage, ansi, usedDefault) || usedDefault ||
        !DecodeFromCodePage(ansi, cAnsiCodePage, ansiBack))
      return false;
    const auto same = [&](const std::string& aBytes) {
      return std::equal(plain.begin(), plain.end(), aBytes.begin(), aBytes.end(),
                        [](char16_t a, char b) { return a == static_cast<uint8_t>(b); });
    };
    return same(mac) && same(ansi) && MacRomanStringToUnicode(mac) == plain && ansiBack == plain;
  }();
  return kKeep;
}

// Whether every unit of aText is a line end or printable ASCII, which the byte platforms store as
// its own code: such a text needs no conversion either way.
template <class TUnit>
bool IsOwnByteForm(std::basic_string_view<TUnit> aText) {
  if (!ByteCodecsKeepPlainText()) return false;
  // The largest unit less 0x20 (wrapping below it), a line end counted as a space: printable
  // ASCII lies up to 0x5E. Over every unit, without an early end and in the units' own width, so
  // that the loop runs in vectors.
  using TValue = std::make_unsigned_t<TUnit>;
  TValue worst = 0;
  for (const TUnit c : aText) {
    const auto u = static_cast<TValue>(c);
    const auto lineEnd = static_cast<TValue>(-static_cast<TValue>((u == '\n') | (u == '\r')));
    const auto plain = static_cast<TValue>((u & ~lineEnd) | (0x20 & lineEnd));
    worst = std::max(worst, static_cast<TValue>(plain - 0x20));
  }
  return worst <= 0x5E;
}

// The file text of a record, decoded as the platform stores it.
std::u16string DecodeRecord(uint16_t aPlatformID, uint16_t aEncodingID, std::span<const uint8_t> aRecord) {
  if (IsWidePlatform(aPlatformID)) {
    std::u16string text(aRecord.size() / 2, u'\0');
    TBigEndianReader(aRecord).UInt16sAt(0, text);
    if (const uint32_t cp = WindowsCodePage(aPlatformID, aEncodingID)) return CodePageTextToUnicode(text, cp);
    return text;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(aRecord.data()), aRecord.size());
  if (IsOwnByteForm(bytes)) return std::u16string(aRecord.begin(), aRecord.end());
  if (aPlatformID == 1) return MacRomanStringToUnicode(bytes);
  std::u16string text;
  DecodeFromCodePage(bytes, cAnsiCodePage, text);
  return text;
}

// A record's text as the writer's storage sharing sees it.
struct TSharingText {
  TExtendedNameField* Field;
  int32_t Length;  // the field's byte length
  uint32_t Order;  // the place in the list
  uint64_t Classes;
  const char* Narrow;  // the units as bytes, the low byte of each
  uint32_t Shorter;    // the first text after this one of its width that is shorter
  uint32_t Twin;       // the first earlier text equal to this one, or this one's own place
  bool Wide;
  bool Done;   // empty, or stored inside another text: gains no host
  bool Small;  // every unit below 256
};
// Working lists larger than this are not kept for the next table.
constexpr size_t kKeptScratch = size_t{1} << 20;
// The writer's working lists, kept from table to table on each thread so that writing one
// allocates nothing once they have grown; lists that grew past kKeptScratch bytes are let go
// after the table that needed them.
struct TWriterScratch {
  std::vector<TSharingText> Texts;
  std::vector<uint64_t> Filter;
  std::vector<char> Narrow;
  std::vector<uint16_t> Records;
  void Trim() {
    if (Texts.capacity() * sizeof(TSharingText) + Filter.capacity() * 8 + Narrow.capacity() + Records.capacity() * 2 >
        kKeptScratch)
      *this = TWriterScratch();
  }
};
TWriterScratch& WriterScratch() {
  thread_local TWriterScratch scratch;
  return scratch;
}

}  // namespace

// ---- TNameLanguageList ----

void TNameLanguageList::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  fFields.erase(fFields.begin() + aIndex);
}
TNameField* TNameLanguageList::FindNameField(uint16_t aNameID) const {
  for (size_t i = fFields.size(); i-- > 0;)
    if (fFields[i].NameID == aNameID) return const_cast<TNameField*>(&fFields[i]);
  return nullptr;
}
void TNameLanguageList::SetNameString(uint16_t aNameID, std::u16string_view aNameString) {
  if (TNameField* f = FindNameField(aNameID)) {
    f->NameString = CutAtNul(aNameString);
    return;
  }
  fFields.emplace_back(aNameID, CutAtNul(aNameString));
}
void TNameLanguageList::SetNameString(uint16_t aNameID, std::u16string&& aNameString) {
  aNameString.resize(NulPosition(aNameString));
  if (TNameField* f = FindNameField(aNameID)) {
    f->NameString = std::move(aNameString);
    return;
  }
  fFields.emplace_back(aNameID, std::move(aNameString));
}
void TNameLanguageList::AppendField(uint16_t aNameID, std::u16string&& aNameString) {
  aNameString.resize(NulPosition(aNameString));
  fFields.emplace_back(aNameID, std::move(aNameString));
}
bool TNameLanguageList::GetNameString(uint16_t aNameID, std::u16string& aNameString) const {
  const TNameField* f = FindNameField(aNameID);
  if (!f) return false;
  aNameString = f->NameString;
  return true;
}
void TNameLanguageList::DeleteNameString(uint16_t aNameID) {
  for (size_t i = fFields.size(); i-- > 0;)
    if (fFields[i].NameID == aNameID) {
      fFields.erase(fFields.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  RaiseFontException(std::string(kNameStringNotFound));
}
bool TNameLanguageList::ContainsNameId(int32_t aNameId) const {
  return std::any_of(fFields.begin(), fFields.end(), [&](const TNameField& f) { return f.NameID == aNameId; });
}
void TNameLanguageList::Assign(const TNameLanguageList& aSource, uint16_t, uint16_t) {
  if (&aSource == this) return;
  Clear();
  for (const TNameField& f : aSource.fFields) SetNameString(f.NameID, f.NameString);
}

// ---- TNamePlatformList ----

void TNamePlatformList::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  fLanguages.erase(fLanguages.begin() + aIndex);
}
void TNamePlatformList::Remove(TNameLanguageList* aLanguageList) {
  std::erase_if(fLanguages, [&](const auto& l) { return l.get() == aLanguageList; });
}
TNameLanguageList* TNamePlatformList::AddLanguage(uint16_t aLanguageId) {
  if (TNameLanguageList* l = GetNameLanguageList(aLanguageId)) return l;
  fLanguages.push_back(std::make_unique<TNameLanguageList>(aLanguageId));
  return fLanguages.back().get();
}
TNameLanguageList* TNamePlatformList::AppendLanguage(uint16_t aLanguageId) {
  fLanguages.push_back(std::make_unique<TNameLanguageList>(aLanguageId));
  return fLanguages.back().get();
}
TNameLanguageList* TNamePlatformList::GetNameLanguageList(uint16_t aLanguageID) const {
  for (size_t i = fLanguages.size(); i-- > 0;)
    if (fLanguages[i]->LanguageID == aLanguageID) return fLanguages[i].get();
  return nullptr;
}
void TNamePlatformList::SetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string_view aNameString) {
  AddLanguage(aLanguageID)->SetNameString(aNameID, aNameString);
}
void TNamePlatformList::SetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string&& aNameString) {
  AddLanguage(aLanguageID)->SetNameString(aNameID, std::move(aNameString));
}
bool TNamePlatformList::GetNameStringEx(uint16_t aLanguageID, uint16_t aNameID, std::u16string& aNameString) const {
  const TNameLanguageList* l = GetNameLanguageList(aLanguageID);
  return l && l->GetNameString(aNameID, aNameString);
}
void TNamePlatformList::DeleteNameString(uint16_t aLanguageID, uint16_t aNameID) {
  TNameLanguageList* l = GetNameLanguageList(aLanguageID);
  if (!l) RaiseFontException(std::string(kNameStringNotFound));
  l->DeleteNameString(aNameID);
}
bool TNamePlatformList::ContainsNameId(int32_t aNameId) const {
  return std::any_of(fLanguages.begin(), fLanguages.end(), [&](const auto& l) { return l->ContainsNameId(aNameId); });
}
void TNamePlatformList::Assign(const TNamePlatformList& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const auto& l : aSource.fLanguages) AddLanguage(l->LanguageID)->Assign(*l);
}
bool TNamePlatformList::SameAsSingleNameList(const TSingleNameList& aNames, int32_t aNameID) const {
  int32_t matched = 0;
  for (const auto& l : fLanguages)
    for (int32_t i = 0; i < l->Count(); ++i) {
      const TNameField* f = l->Get(i);
      if (f->NameID != aNameID) continue;
      const TSingleName* n = aNames.FindName(l->LanguageID);
      if (!n || n->Value != f->NameString) return false;
      ++matched;
    }
  return matched == aNames.Count();
}

// ---- TNameList ----

TNamePlatformList* TNameList::AddPlatform(uint16_t aPlatformID, uint16_t aEncodingID) {
  fPlatforms.push_back(std::make_unique<TNamePlatformList>(aPlatformID, aEncodingID));
  return fPlatforms.back().get();
}
void TNameList::DeletePlatform(uint16_t aPlatformID, uint16_t aEncodingID) {
  TNamePlatformList* p = GetNamePlatformList(aPlatformID, aEncodingID);
  if (p) std::erase_if(fPlatforms, [&](const auto& x) { return x.get() == p; });
}
TNamePlatformList* TNameList::GetNamePlatformList(uint16_t aPlatformID, uint16_t aEncodingID) const {
  for (size_t i = fPlatforms.size(); i-- > 0;)
    if (fPlatforms[i]->PlatformID == aPlatformID && fPlatforms[i]->PlatformSpecificEncodingID == aEncodingID)
      return fPlatforms[i].get();
  return nullptr;
}
void TNameList::SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                              std::u16string_view aNameString) {
  TNamePlatformList* p = GetNamePlatformList(aPlatformID, aEncodingID);
  if (!p) p = AddPlatform(aPlatformID, aEncodingID);
  p->SetNameStringEx(aLanguageID, aNameID, aNameString);
}
void TNameList::SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                              std::u16string&& aNameString) {
  TNamePlatformList* p = GetNamePlatformList(aPlatformID, aEncodingID);
  if (!p) p = AddPlatform(aPlatformID, aEncodingID);
  p->SetNameStringEx(aLanguageID, aNameID, std::move(aNameString));
}
void TNameList::DeleteNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID) {
  TNamePlatformList* p = GetNamePlatformList(aPlatformID, aEncodingID);
  if (!p) RaiseFontException(std::string(kNameStringNotFound));
  p->DeleteNameString(aLanguageID, aNameID);
}
void TNameList::FromSingleNameList(const TSingleNameList& aSingleNameList, int32_t aNameID) {
  const auto nameID = static_cast<uint16_t>(aNameID);
  for (const auto& p : fPlatforms) {
    if (p->PlatformID == 1) {
      p->SetNameStringEx(0, nameID, aSingleNameList.DefaultName());
    } else if (p->PlatformID == 3 && aNameID != 18 && aNameID != 20) {
      for (int32_t i = 0; i < aSingleNameList.Count(); ++i) {
        const TSingleName* n = aSingleNameList.Items(i);
        p->SetNameStringEx(static_cast<uint16_t>(n->Language), nameID, n->Value);
      }
    }
  }
}
TNamePlatformList* TNameList::GetWindowsUnicodePlatform() const {
  if (TNamePlatformList* p = GetNamePlatformList(3, 1)) return p;
  return GetNamePlatformList(3, 0);
}
int32_t TNameList::ForceNameString(const TSingleNameList& aNames, TValidNameIds aValidNameIds) {
  const TNamePlatformList* windows = GetWindowsUnicodePlatform();
  if (!windows) RaiseFontException("The name table has no Windows Unicode platform");
  std::vector<int32_t> ids;
  for (int32_t l = 0; l < windows->Count(); ++l)
    for (int32_t f = 0; f < windows->Get(l)->Count(); ++f) {
      const int32_t id = windows->Get(l)->Get(f)->NameID;
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  auto allowed = [&](int32_t id) {
    switch (aValidNameIds) {
      case vniAll: return true;
      case vniFontSpecific: return id >= 256;
      case vniSubfamily: return id >= 256 || id == 2 || id == 17;
      case vniPostScript: return id >= 256 || id == 6;
    }
    return false;
  };
  for (int32_t id : ids)
    if (allowed(id) && windows->SameAsSingleNameList(aNames, id)) return id;
  const int32_t id = GetNextAvailableFontSpecificNameId();
  FromSingleNameList(aNames, id);
  return id;
}
int32_t TNameList::GetNextAvailableFontSpecificNameId() const {
  std::vector<bool> used(65536, false);
  for (const auto& p : fPlatforms)
    for (int32_t l = 0; l < p->Count(); ++l)
      for (int32_t f = 0; f < p->Get(l)->Count(); ++f) used[p->Get(l)->Get(f)->NameID] = true;
  int32_t id = 256;
  while (id < 65536 && used[static_cast<size_t>(id)]) ++id;
  return id;
}

// ---- writer records ----

void TExtendedNameField::SetNameString(std::u16string aValue) {
  fConverted = std::move(aValue);
  FNameString = fConverted;
  UpdateLength();
}
void TExtendedNameField::SetNameStringView(std::u16string_view aValue) {
  fConverted.clear();
  FNameString = aValue;
  UpdateLength();
}
void TExtendedNameField::SetPlatformID(uint16_t aValue) {
  FPlatformID = aValue;
  UpdateLength();
}
int64_t TExtendedNameField::GetEmbeddedFieldStringOffset() const {
  const int64_t inHost = static_cast<int64_t>(EmbeddedOffset) * (IsWide() ? 2 : 1);
  if (!EmbeddedField) return StringOffset;
  return inHost + (EmbeddedField->EmbeddedField ? EmbeddedField->GetEmbeddedFieldStringOffset()
                                                 : EmbeddedField->StringOffset);
}

TExtendedNameFieldList::TExtendedNameFieldList(const TNameList& NameList) {
  size_t count = 0;
  for (int32_t p = 0; p < NameList.Count(); ++p)
    for (int32_t l = 0; l < NameList.Get(p)->Count(); ++l) count += static_cast<size_t>(NameList.Get(p)->Get(l)->Count());
  fStorage = std::make_unique<TExtendedNameField[]>(count);
  fStorageSize = count;
  fFields.reserve(count);
  for (int32_t p = 0; p < NameList.Count(); ++p) {
    const TNamePlatformList* platform = NameList.Get(p);
    for (int32_t l = 0; l < platform->Count(); ++l) {
      const TNameLanguageList* language = platform->Get(l);
      for (int32_t f = 0; f < language->Count(); ++f)
        AddExtendedNameField(platform->PlatformID, platform->PlatformSpecificEncodingID, language->LanguageID,
                             language->Get(f)->NameID, language->Get(f)->NameString);
    }
  }
}

TExtendedNameField* TExtendedNameFieldList::AddExtendedNameField(uint16_t aPlatformID, uint16_t aEncodingID,
                                                                 uint16_t aLanguageID, uint16_t aNameID,
                                                                 std::u16string_view aNameString) {
  TExtendedNameField* field;
  if (fStorageUsed < fStorageSize) {
    field = &fStorage[fStorageUsed++];
  } else {
    fExtra.push_back(std::make_unique<TExtendedNameField>());
    field = fExtra.back().get();
  }
  fFields.push_back(field);
  field->SetPlatformID(aPlatformID);
  field->PlatformSpecificEncodingID = aEncodingID;
  field->LanguageID = aLanguageID;
  field->NameID = aNameID;
  std::u16string fileText;
  if (IsWidePlatform(aPlatformID)) {
    const uint32_t cp = WindowsCodePage(aPlatformID, aEncodingID);
    if (!cp) {
      // Held by the name list, which outlives this writer's list.
      field->SetNameStringView(aNameString);
      return field;
    }
    fileText = UnicodeToCodePageText(aNameString, cp);
  } else {
    if (IsOwnByteForm(aNameString)) {
      field->SetNameStringView(aNameString);
      return field;
    }
    std::string bytes;
    if (aPlatformID == 1) {
      bytes = UnicodeToMacRomanString(aNameString);
    } else {
      bool usedDefault = false;
      EncodeToCodePage(aNameString, cAnsiCodePage, bytes, usedDefault);
    }
    fileText.reserve(bytes.size());
    for (char b : bytes) fileText += static_cast<char16_t>(static_cast<uint8_t>(b));
  }
  field->SetNameString(std::move(fileText));
  return field;
}

void TExtendedNameFieldList::CalculateOffsets() {
  // The texts of each width longest first (by their byte length, in the list's order where
  // lengths are equal): a text can only occur in one of its own width longer than itself, or be
  // the same text. Each text notes which of 64 classes of code units it holds: a text holding a
  // class the host lacks cannot occur in it, which spares most searches. A text whose units all
  // lie below 256 is also kept one byte a unit, where the search runs quicker; a text with a unit
  // of 256 or more never occurs in such a one.
  const size_t count = fFields.size();
  TWriterScratch& scratch = WriterScratch();
  std::vector<TSharingText>& texts = scratch.Texts;
  texts.resize(count);
  // The order as one key a text: wide first, then the longer, then the earlier in the list.
  std::vector<uint64_t>& keys = scratch.Filter;
  keys.resize(count);
  size_t narrowSize = 0;
  for (size_t i = 0; i < count; ++i) {
    const TExtendedNameField* f = fFields[i];
    keys[i] = static_cast<uint64_t>(!f->IsWide()) << 63 | static_cast<uint64_t>(INT32_MAX - f->StringLength) << 32 | i;
    narrowSize += f->NameString().size();
  }
  std::sort(keys.begin(), keys.end());
  for (size_t k = 0; k < count; ++k) {
    const uint32_t i = static_cast<uint32_t>(keys[k]);
    TExtendedNameField* f = fFields[i];
    texts[k] = {f, f->StringLength, i, 0, nullptr, 0, static_cast<uint32_t>(k), f->IsWide(),
                f->NameString().empty() || f->EmbeddedField, false};
  }
  // Texts of one width and length: one equal to an earlier one that can hold texts is not
  // searched for but takes that one's place (below); the others cannot hold one another.
  for (size_t g = 0; g < count;) {
    size_t end = g + 1;
    while (end < count && texts[end].Wide == texts[g].Wide && texts[end].Length == texts[g].Length) ++end;
    for (size_t i = g; i < end; ++i) {
      texts[i].Shorter = static_cast<uint32_t>(end);
      texts[i].Twin = static_cast<uint32_t>(i);
      if (texts[i].Done) continue;
      const std::u16string_view text = texts[i].Field->NameString();
      for (size_t j = g; j < i; ++j) {
        if (texts[j].Done || texts[j].Twin != j) continue;
        const std::u16string_view other = texts[j].Field->NameString();
        if (text.back() == other.back() && text[text.size() / 2] == other[other.size() / 2] && text == other) {
          texts[i].Twin = static_cast<uint32_t>(j);
          break;
        }
      }
    }
    g = end;
  }
  // The bytes of each text are kept beside it as it is looked at (of use where its units all lie
  // below 256).
  if (scratch.Narrow.size() < narrowSize) scratch.Narrow.resize(narrowSize);
  char* narrow = scratch.Narrow.data();
  for (size_t i = 0; i < count; ++i) {
    TSharingText& t = texts[i];
    if (t.Twin != i) t.Done = true;
    if (t.Done) continue;
    const std::u16string_view text = t.Field->NameString();
    char16_t high = 0;
    for (size_t k = 0; k < text.size(); ++k) {  // in vectors of the units' own width
      high |= text[k];
      narrow[k] = static_cast<char>(text[k]);
    }
    t.Small = high < 256;
    t.Narrow = narrow;
    narrow += text.size();
    // A long text is taken to hold every class: as a host it holds most of them anyway, and as a
    // guest it meets only longer texts, taken the same way.
    t.Classes = text.size() > kClassedText ? ~uint64_t{0} : UnitClasses(text);
  }
  // The classes of every text in one array for the quick test of the pairs; a text that gains no
  // host there holds every class, so that the test lets it through only to hosts holding every
  // class, where the full test ends it.
  std::vector<uint64_t>& filter = scratch.Filter;
  filter.resize(count);
  for (size_t i = 0; i < count; ++i) filter[i] = texts[i].Done ? ~uint64_t{0} : texts[i].Classes;
  // A guest is stored inside the first text before it, not itself stored inside another, that
  // holds it, at the guest's first place there. A host stored inside another gains no guests:
  // whatever its text holds, its own host's text holds too, and that host came first.
  for (size_t a = 0; a < count; ++a) {
    TSharingText& host = texts[a];
    if (host.Done || host.Field->EmbeddedField) continue;
    const std::u16string_view hostText = host.Field->NameString();
    const uint64_t lacks = ~host.Classes;
    for (size_t b = host.Shorter; b < count && texts[b].Wide == host.Wide; ++b) {
      if (filter[b] & lacks) continue;
      TSharingText& guest = texts[b];
      if (guest.Done || (host.Small && !guest.Small)) continue;
      const std::u16string_view guestText = guest.Field->NameString();
      const size_t at = host.Small ? FindBytes(host.Narrow, hostText.size(), guest.Narrow, guestText.size())
                                   : FindText(hostText, guestText);
      if (at == std::u16string::npos) continue;
      guest.Field->EmbeddedField = host.Field;
      guest.Field->EmbeddedOffset = static_cast<int32_t>(at);
      guest.Done = true;
      filter[b] = ~uint64_t{0};
    }
  }
  // A text equal to an earlier one is stored where that one is: inside its host at the same
  // place, or inside it at its start.
  for (size_t i = 0; i < count; ++i) {
    if (texts[i].Twin == i) continue;
    TExtendedNameField* twin = texts[texts[i].Twin].Field;
    TExtendedNameField* f = texts[i].Field;
    f->EmbeddedField = twin->EmbeddedField ? twin->EmbeddedField : twin;
    f->EmbeddedOffset = twin->EmbeddedField ? twin->EmbeddedOffset : 0;
  }
  // The records sorted by platform, encoding, language and name ID; among equal IDs longest
  // first. A list already in that order with no IDs twice keeps its order.
  const auto ids = [](const TExtendedNameField* f) {
    return static_cast<uint64_t>(f->PlatformID()) << 48 | static_cast<uint64_t>(f->PlatformSpecificEncodingID) << 32 |
           static_cast<uint64_t>(f->LanguageID) << 16 | f->NameID;
  };
  bool ordered = true;
  for (size_t i = 1; i < count && ordered; ++i) ordered = ids(fFields[i - 1]) < ids(fFields[i]);
  if (!ordered) {
    for (size_t i = 0; i < count; ++i) fFields[i] = texts[i].Field;
    StableSort(fFields, [&](const TExtendedNameField* a, const TExtendedNameField* b) { return ids(a) < ids(b); });
  }
  int64_t total = 0;
  for (const auto& f : fFields)
    if (!f->EmbeddedField) {
      f->StringOffset = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
      total += f->StringLength;
    }
}

// ---- TTableName ----

TTableName::TTableName(std::string_view TheTableTag) : TBinaryTable(TheTableTag) {
  if (TheTableTag != "name")
    RaiseFontExceptionFmt("Creating Fonttable %s with tag %s", {kClassName, std::string(TheTableTag)});
}

void TTableName::LoadFromStream(TStream& StreamData) { Load(StreamData, false); }
void TTableName::LoadFromStreamLight(TStream& StreamData) { Load(StreamData, true); }

void TTableName::Load(TStream& StreamData, bool aLight) {
  // The whole rest of the stream is the table. A memory stream is read in place.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&StreamData)) {
    const int64_t at = memory->Position();
    const size_t size = static_cast<size_t>(RemainingBytes(*memory));
    memory->Seek(0, TSeekOrigin::soEnd);
    LoadFromMemory(memory->Memory() + at, size, aLight);
    return;
  }
  std::vector<uint8_t> copy(static_cast<size_t>(RemainingBytes(StreamData)));
  if (!copy.empty())
    copy.resize(static_cast<size_t>(std::max<int64_t>(0, StreamData.Read(copy.data(), static_cast<int64_t>(copy.size())))));
  LoadFromMemory(copy.data(), copy.size(), aLight);
}

void TTableName::LoadFromMemory(const uint8_t* data, size_t size, bool aLight) {
  Clear();
  // A header or record that the table does not hold whole ends the reading; nothing is raised.
  const TBigEndianReader r(data, size);
  if (!r.Has(0, 6)) return;
  const uint16_t format = r.UInt16At(0);
  if (format != 0 && !aLight)
    TWarningCollector::AddFmt("(Warning level: low) FormatSelector is supposed to be zero but is %d", {format});
  const uint16_t count = r.UInt16At(2);
  const uint16_t storage = r.UInt16At(4);
  // Tables list their records sorted by platform, encoding, language and name ID. While the
  // records come in that order, a record's platform and language are the last record's or new
  // ones, and no record repeats another's IDs, so nothing is looked up. The first record out of
  // order switches to an index of the platforms, languages and fields made so far, by their IDs:
  // a record of IDs met before replaces that field's text (as SetNameString does), a new one is
  // appended, neither searches.
  struct TIndex {
    std::unordered_map<uint32_t, TNamePlatformList*> Platforms;
    std::unordered_map<uint64_t, TNameLanguageList*> Languages;
    std::unordered_map<uint64_t, std::pair<TNameLanguageList*, int32_t>> Fields;
  };
  std::unique_ptr<TIndex> index;
  // The records the table holds whole, decoded in one pass into a list kept on the thread (a list
  // past kKeptScratch bytes is the table's own).
  const uint32_t held = static_cast<uint32_t>(std::min<size_t>(count, (size - 6) / 12));
  thread_local std::vector<uint16_t> recordScratch;
  std::vector<uint16_t> ownRecords;
  std::vector<uint16_t>& recordList = 12 * size_t{held} > kKeptScratch ? ownRecords : recordScratch;
  if (recordList.size() < 6 * size_t{held}) recordList.resize(6 * size_t{held});
  const std::span<uint16_t> records(recordList.data(), 6 * size_t{held});
  r.UInt16sAt(6, records);
  TNamePlatformList* platform = nullptr;
  TNameLanguageList* language = nullptr;
  uint64_t lastField = 0;  // the IDs of the last field appended in order
  size_t textLeft = std::max(4 * size, cMinTextBudget);
  for (uint32_t i = 0; i < held; ++i) {
    const uint16_t* record = records.data() + 6 * size_t{i};
    const uint16_t platformID = record[0], encodingID = record[1], languageID = record[2], nameID = record[3];
    if (format != 0 && platformID > 4 && encodingID > 10 && nameID > 20) break;
    if (aLight && nameID != 1 && nameID != 2 && nameID != 4 && nameID != 6 && nameID != 16 && nameID != 17) continue;
    const uint16_t length = record[4], offset = record[5];
    const size_t at = static_cast<size_t>(storage) + offset;
    if (!r.Has(at, length)) continue;
    if (length > textLeft) {
      if (!aLight)
        TWarningCollector::AddFmt("The name table's records take more than %d bytes of text; record %d and the rest are not read",
                                  {static_cast<int64_t>(std::max(4 * size, cMinTextBudget)), static_cast<int64_t>(i)});
      break;
    }
    textLeft -= length;
    std::u16string text = DecodeRecord(platformID, encodingID, r.BytesAt(at, length));
    const uint32_t platformKey = static_cast<uint32_t>(platformID) << 16 | encodingID;
    const uint64_t languageKey = static_cast<uint64_t>(platformKey) << 16 | languageID;
    const uint64_t fieldKey = languageKey << 16 | nameID;
    if (!index && language && fieldKey <= lastField) {
      index = std::make_unique<TIndex>();
      for (int32_t p = 0; p < fNameList.Count(); ++p) {
        TNamePlatformList* made = fNameList.Get(p);
        const uint32_t madeKey = static_cast<uint32_t>(made->PlatformID) << 16 | made->PlatformSpecificEncodingID;
        index->Platforms.emplace(madeKey, made);
        for (int32_t l = 0; l < made->Count(); ++l) {
          TNameLanguageList* list = made->Get(l);
          const uint64_t listKey = static_cast<uint64_t>(madeKey) << 16 | list->LanguageID;
          index->Languages.emplace(listKey, list);
          for (int32_t f = 0; f < list->Count(); ++f)
            index->Fields.emplace(listKey << 16 | list->Get(f)->NameID, std::make_pair(list, f));
        }
      }
    }
    if (!index) {
      if (!platform || (static_cast<uint32_t>(platform->PlatformID) << 16 | platform->PlatformSpecificEncodingID) != platformKey) {
        platform = fNameList.AddPlatform(platformID, encodingID);
        language = nullptr;
      }
      if (!language || language->LanguageID != languageID) {
        language = platform->AppendLanguage(languageID);
        // Room for the records of the same language that follow.
        int32_t run = 1;
        for (uint32_t j = i + 1; j < held && !aLight; ++j) {
          const uint16_t* next = records.data() + 6 * size_t{j};
          if (next[0] != platformID || next[1] != encodingID || next[2] != languageID) break;
          ++run;
        }
        language->Reserve(run);
      }
      language->AppendField(nameID, std::move(text));
      lastField = fieldKey;
      continue;
    }
    if (const auto f = index->Fields.find(fieldKey); f != index->Fields.end()) {
      text.resize(NulPosition(text));
      f->second.first->Get(f->second.second)->NameString = std::move(text);
      continue;
    }
    TNamePlatformList*& indexed = index->Platforms[platformKey];
    if (!indexed) indexed = fNameList.AddPlatform(platformID, encodingID);
    TNameLanguageList*& list = index->Languages[languageKey];
    if (!list) list = indexed->AppendLanguage(languageID);
    index->Fields.emplace(fieldKey, std::make_pair(list, list->Count()));
    list->AppendField(nameID, std::move(text));
  }
}

void TTableName::SaveToStream(TStream& StreamData) {
  // The whole table is built first and reaches the stream only once it is complete.
  const std::vector<uint8_t> out = SaveToBytes();
  if (StreamData.Write(out.data(), static_cast<int64_t>(out.size())) != static_cast<int64_t>(out.size()))
    throw EWriteError("Stream write error");
  if (StreamData.Position() != StreamData.Size()) StreamData.Seek(0, TSeekOrigin::soEnd);
}

std::vector<uint8_t> TTableName::SaveToBytes() const {
  TExtendedNameFieldList fields(fNameList);
  const int64_t n = fields.Count();
  const int64_t storage = 6 + 12 * n;
  if (storage > 65535)
    throw Exception(Format("Too many naming records (%d): the storage offset does not fit in 16 bits",
                           {static_cast<int32_t>(n)}));
  fields.CalculateOffsets();
  int64_t total = 0;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TExtendedNameField* f = fields.Get(i);
    const int64_t offset = f->EmbeddedField ? f->GetEmbeddedFieldStringOffset() : total;
    if (offset > 65535 || f->StringLength > 65535) throw Exception(std::string(kFieldsTooLarge));
    if (!f->EmbeddedField) total += f->StringLength;
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(storage + total));
  TBigEndianWriter w(out);
  w.WriteUInt16(0);
  w.WriteUInt16(static_cast<uint16_t>(n));
  w.WriteUInt16(static_cast<uint16_t>(storage));
  // The records in one pass of the writer.
  std::vector<uint16_t>& records = WriterScratch().Records;
  records.resize(6 * static_cast<size_t>(n));
  size_t running = 0;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TExtendedNameField* f = fields.Get(i);
    const size_t offset = f->EmbeddedField ? static_cast<size_t>(f->GetEmbeddedFieldStringOffset()) : running;
    uint16_t* record = records.data() + 6 * static_cast<size_t>(i);
    record[0] = f->PlatformID();
    record[1] = f->PlatformSpecificEncodingID;
    record[2] = f->LanguageID;
    record[3] = f->NameID;
    record[4] = static_cast<uint16_t>(f->StringLength);
    record[5] = static_cast<uint16_t>(offset);
    if (!f->EmbeddedField) running += static_cast<size_t>(f->StringLength);
  }
  w.WriteUInt16s(records);
  // The texts follow the records in record order, each at the offset its record names.
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TExtendedNameField* f = fields.Get(i);
    if (f->EmbeddedField) continue;
    if (f->IsWide()) {
      w.WriteUInt16s(f->NameString());
    } else {
      w.WriteUInt8s(f->NameString());
    }
  }
  WriterScratch().Trim();
  return out;
}

TNamePlatformList* TTableName::GetPlatform(int32_t aPlatformID, int32_t aEncodingID) const {
  if (aPlatformID < 0 || aEncodingID < 0) return nullptr;
  return fNameList.GetNamePlatformList(static_cast<uint16_t>(aPlatformID), static_cast<uint16_t>(aEncodingID));
}
void TTableName::ChangePlatform(uint16_t aPlatformID, uint16_t aSourceEncodingID, uint16_t aDestEncodingID) {
  if (TNamePlatformList* p = fNameList.GetNamePlatformList(aPlatformID, aSourceEncodingID))
    p->PlatformSpecificEncodingID = aDestEncodingID;
}
void TTableName::RemoveEmptyLanguageLists() {
  for (int32_t p = 0; p < fNameList.Count(); ++p) {
    TNamePlatformList* platform = fNameList.Get(p);
    for (int32_t l = platform->Count(); l-- > 0;)
      if (platform->Get(l)->Count() == 0) platform->Delete(l);
  }
}

std::u16string TTableName::GetBestNameString(bool aIsSymbol, uint16_t aNameID) const {
  std::u16string text;
  auto take = [&](const TNamePlatformList* p, uint16_t aLanguage) {
    return p && p->GetNameStringEx(aLanguage, aNameID, text) && !text.empty();
  };
  auto anyLanguage = [&](const TNamePlatformList* p) {
    for (int32_t l = 0; l < p->Count(); ++l)
      if (p->Get(l)->GetNameString(aNameID, text) && !text.empty()) return true;
    return false;
  };
  if (take(fNameList.GetNamePlatformList(3, aIsSymbol ? 0 : 1), 1033)) return text;
  if (take(fNameList.GetNamePlatformList(1, 0), 0)) return text;
  for (int32_t p = 0; p < fNameList.Count(); ++p)
    if (fNameList.Get(p)->PlatformID == 3 && anyLanguage(fNameList.Get(p))) return text;
  if (aNameID == 18 || aNameID == 20) return {};
  for (int32_t p = 0; p < fNameList.Count(); ++p)
    if (fNameList.Get(p)->PlatformID != 3 && anyLanguage(fNameList.Get(p))) return text;
  return {};
}

TNamePlatformList* TTableName::GetPreferredPlatform(int32_t aNameID, bool aIsSymbol) const {
  auto has = [&](TNamePlatformList* p, uint16_t aLanguage) {
    if (!p) return false;
    const TNameLanguageList* l = p->GetNameLanguageList(aLanguage);
    return l && l->ContainsNameId(aNameID);
  };
  if (TNamePlatformList* p = fNameList.GetNamePlatformList(3, aIsSymbol ? 0 : 1); has(p, 1033)) return p;
  if (TNamePlatformList* p = fNameList.GetNamePlatformList(1, 0); has(p, 0)) return p;
  for (int32_t i = 0; i < fNameList.Count(); ++i)
    if (fNameList.Get(i)->PlatformID == 3 && fNameList.Get(i)->ContainsNameId(aNameID)) return fNameList.Get(i);
  for (int32_t i = 0; i < fNameList.Count(); ++i)
    if (fNameList.Get(i)->PlatformID != 3 && fNameList.Get(i)->ContainsNameId(aNameID)) return fNameList.Get(i);
  return nullptr;
}

void TTableName::FillSingleNameList(TSingleNameList& aSingleNameList, int32_t aNameID, bool aIsSymbol) const {
  const TNamePlatformList* p = GetPreferredPlatform(aNameID, aIsSymbol);
  if (!p) return;
  for (int32_t l = 0; l < p->Count(); ++l) {
    const TNameLanguageList* language = p->Get(l);
    const TNameField* field = language->FindNameField(static_cast<uint16_t>(aNameID));
    if (!field) continue;
    aSingleNameList.ForceName(p->PlatformID == 3 ? language->LanguageID : cDefaultLanguage, field->NameString);
  }
}

TNamePlatformList* TTableName::GetDefaultPlatform() const {
  static constexpr uint16_t kOrder[][2] = {{3, 1}, {3, 10}, {3, 0}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {1, 0}};
  for (const auto& k : kOrder)
    if (TNamePlatformList* p = fNameList.GetNamePlatformList(k[0], k[1])) return p;
  return fNameList.Count() > 0 ? fNameList.Get(0) : nullptr;
}

TAdditionalFontNameInfo TTableName::GetAdditionalFontNameInfoEx(int32_t aPrefPlatformID, int32_t aPrefEncodingID) const {
  TAdditionalFontNameInfo info;
  const TNamePlatformList* p = GetPlatform(aPrefPlatformID, aPrefEncodingID);
  if (!p) p = GetDefaultPlatform();
  if (!p) return info;
  const uint16_t language = p->Count() == 1 ? p->Get(0)->LanguageID : static_cast<uint16_t>(cDefaultLanguage);
  const std::pair<std::u16string*, uint16_t> fields[] = {
      {&info.PreferredFamily, 16}, {&info.PreferredSubfamily, 17}, {&info.UniqueFontIdentifier, 3},
      {&info.Copyright, 0}, {&info.Trademark, 7}, {&info.VersionString, 5}, {&info.Description, 10},
      {&info.FontManufacturerName, 8}, {&info.FontVendorLink, 11}, {&info.FontDesigner, 9},
      {&info.FontDesignerLink, 12}, {&info.LicenseAgreement, 13}, {&info.LicenseAgreementLink, 14}};
  for (const auto& [text, id] : fields) p->GetNameStringEx(language, id, *text);
  return info;
}

void TTableName::AddFontNameInfo(TGeneralFontInfoItem& TheGeneralFontInfoItem, int32_t aPrefPlatformID,
                                 int32_t aPrefEncodingID) const {
  struct TFound {
    std::u16string Text;
    bool Found = false;
  };
  TFound full, family, style, prefFamily, prefStyle, fullWindows, postScript;
  const TNamePlatformList* platform = GetPlatform(aPrefPlatformID, aPrefEncodingID);
  if (!platform) platform = GetDefaultPlatform();
  if (!platform) return;

  auto take = [](TFound& aMark, const TNameLanguageList* aLanguage, uint16_t aNameID) {
    if (!aMark.Found && aLanguage->GetNameString(aNameID, aMark.Text)) aMark.Found = true;
  };
  auto complete = [&] { return full.Found && fullWindows.Found && family.Found && style.Found; };
  auto fill = [&](const TNamePlatformList* p) {
    if (!p || complete()) return;
    for (int32_t l = 0; l < p->Count(); ++l) {
      const TNameLanguageList* language = p->Get(l);
      take(full, language, 4);
      take(family, language, 1);
      take(style, language, 2);
      take(prefFamily, language, 16);
      take(prefStyle, language, 17);
      take(fullWindows, language, 4);
    }
  };

  if (platform->PlatformID == 3) {
    if (const TNameLanguageList* english = platform->GetNameLanguageList(1033)) {
      std::u16string text;
      if (english->GetNameString(4, text)) {
        full = {text, true};
        fullWindows = {text, true};
      } else if (english->GetNameString(1, text)) {
        family = {text, true};
        if (english->GetNameString(2, text)) {
          style = {text, true};
          full = {family.Text + u" " + style.Text, true};
        }
      }
      take(family, english, 1);
      take(style, english, 2);
      take(prefFamily, english, 16);
      take(prefStyle, english, 17);
      take(postScript, english, 6);
    }
    fill(platform);
    fill(fNameList.GetNamePlatformList(1, 0));
  } else {
    for (int32_t p = 0; p < fNameList.Count(); ++p) fill(fNameList.Get(p));
  }

  TGeneralFontInfoItem& item = TheGeneralFontInfoItem;
  if (full.Found) item.SetFullFontName(full.Text);
  if (family.Found) item.SetFontFamilyName(family.Text);
  if (style.Found) item.SetFontStyle(style.Text);
  if (prefFamily.Found) item.SetPreferredFontFamilyName(prefFamily.Text);
  if (prefStyle.Found) item.SetPreferredFontStyle(prefStyle.Text);
  if (fullWindows.Found) item.SetFullFontNameKnownByWindows(fullWindows.Text);
  if (item.FVFontType == fdtOpenTypeCFF && postScript.Found) item.SetFullFontNameKnownByWindows(postScript.Text);
}

}  // namespace vm::fe
