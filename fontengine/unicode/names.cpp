#include "fontengine/unicode/names.h"

#include <algorithm>
#include <array>
#include <map>

#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/resources.h"
#include "fontengine/unicode/textlines.h"

namespace vm::fe {

namespace {

struct CategoryRow {
  std::string_view code;
  std::u16string_view description;
};

// In the order of TGeneralCategory.
constexpr std::array<CategoryRow, 30> kCategories{{
    {"Lu", u"an uppercase letter"},
    {"Ll", u"a lowercase letter"},
    {"Lt", u"a digraphic character, with first part uppercase"},
    {"Lm", u"a modifier letter"},
    {"Lo", u"other letters, including syllables and ideographs"},
    {"Mn", u"a nonspacing combining mark (zero advance width)"},
    {"Mc", u"a spacing combining mark (positive advance width)"},
    {"Me", u"an enclosing combining mark"},
    {"Nd", u"a decimal digit"},
    {"Nl", u"a letterlike numeric character"},
    {"No", u"a numeric character of other type"},
    {"Pc", u"a connecting punctuation mark, like a tie"},
    {"Pd", u"a dash or hyphen punctuation mark"},
    {"Ps", u"an opening punctuation mark (of a pair)"},
    {"Pe", u"a closing punctuation mark (of a pair)"},
    {"Pi", u"an initial quotation mark"},
    {"Pf", u"a final quotation mark"},
    {"Po", u"a punctuation mark of other type"},
    {"Sm", u"a symbol of mathematical use"},
    {"Sc", u"a currency sign"},
    {"Sk", u"a non-letterlike modifier symbol"},
    {"So", u"a symbol of other type"},
    {"Zs", u"a space character (of various non-zero widths)"},
    {"Zl", u"U+2028 LINE SEPARATOR only"},
    {"Zp", u"U+2029 PARAGRAPH SEPARATOR only"},
    {"Cc", u"a C0 or C1 control code"},
    {"Cf", u"a format control character"},
    {"Cs", u"a surrogate code point"},
    {"Co", u"a private-use character"},
    {"Cn", u"a reserved unassigned code point or a noncharacter"},
}};

// In the order of TBidiClass, from bcLeftToRight on.
constexpr std::array<std::string_view, 23> kBidiCodes{
    "L",  "R",  "AL", "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B",  "S",
    "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};

struct DecompositionTag {
  std::string_view tag;
  TDecompositionType type;
};

constexpr std::array<DecompositionTag, 16> kDecompositionTags{{
    {"<compat>", dtCompatibility}, {"<font>", dtFont},       {"<noBreak>", dtNoBreak},
    {"<initial>", dtInitial},      {"<medial>", dtMedial},   {"<final>", dtFinal},
    {"<isolated>", dtIsolated},    {"<circle>", dtCircle},   {"<super>", dtSuperscript},
    {"<sub>", dtSubscript},        {"<vertical>", dtVertical}, {"<wide>", dtWide},
    {"<narrow>", dtNarrow},        {"<small>", dtSmall},     {"<square>", dtSquare},
    {"<fraction>", dtFraction},
}};

std::u16string AsciiToUtf16(std::string_view aText) {
  std::u16string out;
  out.reserve(aText.size());
  for (char c : aText) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

char16_t UpperAZ(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
char16_t LowerAZ(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string UpperCaseAZ(std::u16string_view aText) {
  std::u16string out(aText);
  for (char16_t& c : out) c = UpperAZ(c);
  return out;
}

}  // namespace

TGeneralCategory GeneralCategoryFromCode(std::string_view aCode) {
  for (size_t i = 0; i < kCategories.size(); ++i) {
    if (kCategories[i].code == aCode) return static_cast<TGeneralCategory>(i);
  }
  return gcUnassigned;
}

std::u16string_view GeneralCategoryDescription(TGeneralCategory aCategory) {
  return aCategory < kCategories.size() ? kCategories[aCategory].description : std::u16string_view();
}

TBidiClass BidiClassFromCode(std::string_view aCode) {
  for (size_t i = 0; i < kBidiCodes.size(); ++i) {
    if (kBidiCodes[i] == aCode) return static_cast<TBidiClass>(i + 1);
  }
  return bcUnknown;
}

// ---- TCanonicals

void TCanonicals::Clear() {
  fItems.clear();
  fByPair.clear();
  fFirsts.clear();
}

void TCanonicals::Add(int32_t aUnicodeValue, int32_t aDecompositionMapping1, int32_t aDecompositionMapping2) {
  fItems.push_back({aUnicodeValue, aDecompositionMapping1, aDecompositionMapping2});
}

void TCanonicals::BuildIndex() {
  fByPair.clear();
  fByPair.reserve(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i) {
    // emplace keeps the first entry of a pair, as a front-to-back scan finds it.
    fByPair.emplace(PairKey(fItems[i].fDecompositionMapping1, fItems[i].fDecompositionMapping2),
                    static_cast<uint32_t>(i));
  }
  fFirsts.clear();
  for (const TCanonical& c : fItems) fFirsts.push_back(c.fDecompositionMapping1);
  std::sort(fFirsts.begin(), fFirsts.end());
  fFirsts.erase(std::unique(fFirsts.begin(), fFirsts.end()), fFirsts.end());
}

const TCanonical* TCanonicals::ByCodePoint(int32_t aCodePoint) const {
  // The list follows the sorted database, so it is ascending by composed code point.
  auto it = std::lower_bound(fItems.begin(), fItems.end(), aCodePoint,
                             [](const TCanonical& c, int32_t v) { return c.fUnicodeValue < v; });
  return it != fItems.end() && it->fUnicodeValue == aCodePoint ? &*it : nullptr;
}

const TCanonical* TCanonicals::Find(int32_t aDecompositionMapping1, int32_t aDecompositionMapping2) const {
  auto it = fByPair.find(PairKey(aDecompositionMapping1, aDecompositionMapping2));
  return it == fByPair.end() ? nullptr : &fItems[it->second];
}

// ---- TUnicodeNames

void TUnicodeNames::LoadFromFile(const std::filesystem::path& aFilename) {
  LoadFromText(ReadUnicodeTextFile(aFilename));
}

void TUnicodeNames::LoadFromStream(TStream& aData) { LoadFromText(ReadUnicodeTextStream(aData)); }

void TUnicodeNames::LoadFromText(std::string_view aText) {
  const std::string text = DecodeUnicodeText(aText);
  ParseUnicodeData(text);
}

void TUnicodeNames::ParseUnicodeData(std::string_view aText) {
  fRecords.clear();
  fBmpIndex.clear();
  fCategoryBlocks.clear();
  fCategoryCells.clear();
  fCanonicals.Clear();
  ForEachTextLine(aText, [this](std::string_view aLine) {
    std::string_view rest = aLine;
    const std::string_view codeField = TrimText(CutField(rest, ';'));
    if (codeField.empty() || codeField[0] == '#') return;
    const int32_t code = HexToIntDef(codeField);
    if (code < 0) return;
    const std::string_view name = CutField(rest, ';');
    const std::string_view category = CutField(rest, ';');
    const int32_t combiningClass = DecToIntDef(CutField(rest, ';'));
    const std::string_view bidi = CutField(rest, ';');
    std::string_view decomposition = TrimText(CutField(rest, ';'));

    TDecompositionType type = dtNone;
    int32_t mapping[4] = {-1, -1, -1, -1};
    if (!decomposition.empty()) {
      if (decomposition[0] == '<') {
        const std::string_view tag = CutField(decomposition, ' ');
        for (const DecompositionTag& t : kDecompositionTags) {
          if (t.tag == tag) type = t.type;
        }
      } else {
        type = dtCanonical;
      }
      if (type == dtCanonical || type == dtInitial || type == dtMedial || type == dtFinal ||
          type == dtIsolated || type == dtCompatibility) {
        std::string_view tokens = decomposition;
        std::string_view probe = tokens;
        if (!TrimText(CutField(probe, ' ')).empty()) {
          for (int i = 0; i < 4; ++i) mapping[i] = HexToIntDef(TrimText(CutField(tokens, ' ')));
        }
      }
    }
    for (int i = 0; i < 4; ++i) CutField(rest, ';');  // fields 6 to 9
    const std::string_view oldName = CutField(rest, ';');
    CutField(rest, ';');  // field 11
    const int32_t upper = HexToIntDef(TrimText(CutField(rest, ';')));
    const int32_t lower = HexToIntDef(TrimText(CutField(rest, ';')));

    TUnicodeMapping m;
    m.UnicodeValue = code;
    if (name == "<control>" && !oldName.empty()) {
      m.UnicodeName = AsciiToUtf16(std::string(name) + " [" + std::string(oldName) + "]");
    } else {
      m.UnicodeName = AsciiToUtf16(name);
    }
    m.CanonicalCombiningClass = combiningClass;
    m.GeneralCategory = GeneralCategoryFromCode(category);
    m.BidiClass = BidiClassFromCode(bidi);
    m.DecompositionType = type;
    if (mapping[0] > 0 && mapping[0] != code) {
      m.DecompositionMapping1 = mapping[0];
      m.DecompositionMapping2 = mapping[1];
      m.DecompositionMapping3 = mapping[2];
      m.DecompositionMapping4 = mapping[3];
    }
    m.UppercaseMapping = upper;
    m.LowercaseMapping = lower;
    fRecords.push_back(std::move(m));
  });
  std::stable_sort(fRecords.begin(), fRecords.end(), [](const TUnicodeMapping& a, const TUnicodeMapping& b) {
    return a.UnicodeValue < b.UnicodeValue;
  });
  // The first record of each code point of the first plane, by code point.
  fBmpIndex.assign(0x10000, -1);
  for (size_t i = fRecords.size(); i-- > 0;) {
    const int32_t cp = fRecords[i].UnicodeValue;
    if (cp >= 0 && cp < 0x10000) fBmpIndex[static_cast<size_t>(cp)] = static_cast<int32_t>(i);
  }
  BuildCategories();
  BuildCanonicals();
}

void TUnicodeNames::BuildCategories() {
  constexpr int32_t kLast = 0x10FFFF;
  fCategoryBlocks.assign(static_cast<size_t>(kLast >> 8) + 1, 0);
  fCategoryCells.assign(256, kNoCategories);  // the block without records
  std::map<std::vector<uint16_t>, uint16_t> blocks{{std::vector<uint16_t>(256, kNoCategories), 0}};
  std::vector<uint16_t> cells;
  size_t r = 0;
  for (size_t block = 0; block < fCategoryBlocks.size(); ++block) {
    const int32_t first = static_cast<int32_t>(block << 8);
    cells.assign(256, kNoCategories);
    while (r < fRecords.size() && fRecords[r].UnicodeValue < first) ++r;
    for (; r < fRecords.size() && fRecords[r].UnicodeValue < first + 256; ++r) {
      uint16_t& cell = cells[static_cast<size_t>(fRecords[r].UnicodeValue - first)];
      if (cell == kNoCategories) cell = static_cast<uint16_t>(fRecords[r].GeneralCategory | (fRecords[r].BidiClass << 8));
    }
    const auto [at, added] = blocks.emplace(cells, static_cast<uint16_t>(fCategoryCells.size() >> 8));
    if (added) fCategoryCells.insert(fCategoryCells.end(), cells.begin(), cells.end());
    fCategoryBlocks[block] = at->second;
  }
}

void TUnicodeNames::BuildCanonicals() {
  fCanonicals.Clear();
  for (const TUnicodeMapping& m : fRecords) {
    if (m.DecompositionType == dtCanonical) {
      fCanonicals.Add(m.UnicodeValue, m.DecompositionMapping1, m.DecompositionMapping2);
    }
  }
  fCanonicals.BuildIndex();
}

bool TUnicodeNames::FindCodePoint(int32_t aCodePoint, int32_t& aPosition) const {
  int32_t low = 0, high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    if (fRecords[static_cast<size_t>(mid)].UnicodeValue < aCodePoint) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (fRecords[static_cast<size_t>(mid)].UnicodeValue == aCodePoint) found = true;
    }
  }
  aPosition = low;
  return found;
}

const TUnicodeMapping* TUnicodeNames::GetUnicodeCodePointInfo(int32_t aIndex) const {
  if (aIndex >= 0 && static_cast<size_t>(aIndex) < fBmpIndex.size()) {
    const int32_t at = fBmpIndex[static_cast<size_t>(aIndex)];
    return at < 0 ? nullptr : &fRecords[static_cast<size_t>(at)];
  }
  int32_t pos = 0;
  return FindCodePoint(aIndex, pos) ? &fRecords[static_cast<size_t>(pos)] : nullptr;
}

std::u16string TUnicodeNames::GetUnicode(int32_t aIndex) const {
  if (aIndex < 0) return {};
  const TUnicodeMapping* m = GetUnicodeCodePointInfo(aIndex);
  return m ? m->UnicodeName : std::u16string();
}

std::u16string TUnicodeNames::GetCharacterDescription(int32_t aCharMapping, bool aIsSymbol,
                                                      int32_t (*aSymbolToUnicode)(int32_t)) const {
  if (aCharMapping < 0) return {};
  if (aIsSymbol && aCharMapping > 0xEFFF) {
    aCharMapping = aSymbolToUnicode ? aSymbolToUnicode(aCharMapping) : AnsiCodeToUnicode(aCharMapping);
  }
  std::u16string name = GetUnicode(aCharMapping);
  for (char16_t& c : name) c = LowerAZ(c);
  constexpr std::u16string_view kCapital = u"capital letter ";
  const size_t p = name.find(kCapital);
  if (p != std::u16string::npos && p + kCapital.size() < name.size()) {
    name[p + kCapital.size()] = UpperAZ(name[p + kCapital.size()]);
  }
  if (!name.empty()) name[0] = UpperAZ(name[0]);
  return name;
}

std::u16string TUnicodeNames::GetCharacterGeneralCategory(int32_t aCharMapping, bool aIsSymbol) const {
  if (aIsSymbol) return {};
  const TUnicodeMapping* m = aCharMapping < 0 ? nullptr : GetUnicodeCodePointInfo(aCharMapping);
  return m ? std::u16string(GeneralCategoryDescription(m->GeneralCategory)) : std::u16string();
}

int32_t TUnicodeNames::SearchPartOfName(std::u16string_view aSearchString, int32_t aPreviousUnicodeValue,
                                        bool aMatchCase, bool aFindWholeWordsOnly, bool aSearchBackward) const {
  if (fRecords.empty()) return -1;
  const std::u16string needle = aMatchCase ? std::u16string(aSearchString) : UpperCaseAZ(aSearchString);
  auto matches = [&](const TUnicodeMapping& m) {
    const std::u16string name = aMatchCase ? m.UnicodeName : UpperCaseAZ(m.UnicodeName);
    return aFindWholeWordsOnly ? name == needle : name.find(needle) != std::u16string::npos;
  };
  if (!aSearchBackward) {
    for (const TUnicodeMapping& m : fRecords) {
      if (m.UnicodeValue > aPreviousUnicodeValue && matches(m)) return m.UnicodeValue;
    }
  } else {
    for (auto it = fRecords.rbegin(); it != fRecords.rend(); ++it) {
      if (it->UnicodeValue < aPreviousUnicodeValue && matches(*it)) return it->UnicodeValue;
    }
  }
  return -1;
}

// ---- free routines

namespace {

// The class comparison of canonical reordering: negative when a goes first, 0 when "equal".
int CompareCombiningClass(const TUnicodeMapping* a, const TUnicodeMapping* b) {
  if (!a || !b) return 0;
  const int32_t ca = a->CanonicalCombiningClass, cb = b->CanonicalCombiningClass;
  if (ca == 0) return cb != 0 ? -1 : 0;
  return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

void MoveItem(TStableIntegerList& aRun, size_t aFrom, size_t aTo) {
  const TStableInteger item = aRun[aFrom];
  aRun.erase(aRun.begin() + static_cast<std::ptrdiff_t>(aFrom));
  aRun.insert(aRun.begin() + static_cast<std::ptrdiff_t>(aTo), item);
}

void MoveModifierMarksToFront(TStableIntegerList& aRun, int32_t aClass, const TUnicodeNames& aNames) {
  size_t target = 0;
  bool stopped = false;
  for (size_t i = 0; i < aRun.size(); ++i) {
    if (aNames.CombiningClassOf(aRun[i].Value) != aClass) {
      target = 0;
      stopped = false;
    } else if (!stopped) {
      if (IsModifierCombiningMark(aRun[i].Value)) {
        MoveItem(aRun, i, target);
        ++target;
      } else {
        stopped = true;
      }
    }
  }
}

}  // namespace

void NFCReorder(TStableIntegerList& aRun) {
  // Runs are a base and its marks: a stable insertion sort is cheap on them, and unlike a library
  // sort it is well defined when items without a record compare equal to everything.
  const TUnicodeNames& names = UnicodeNames();
  std::vector<const TUnicodeMapping*> info(aRun.size());
  for (size_t i = 0; i < aRun.size(); ++i) info[i] = names.GetUnicodeCodePointInfo(aRun[i].Value);
  for (size_t i = 1; i < aRun.size(); ++i) {
    size_t j = i;
    while (j > 0 && CompareCombiningClass(info[j - 1], info[j]) > 0) {
      std::swap(aRun[j - 1], aRun[j]);
      std::swap(info[j - 1], info[j]);
      --j;
    }
  }
}

void ArabicMarkReorder(TStableIntegerList& aRun) {
  if (aRun.empty()) throw EListError("List index out of bounds (0)");
  const TUnicodeNames& names = UnicodeNames();
  const int32_t base = aRun.front().Value;
  aRun.erase(aRun.begin());
  // Shadda-class marks to the front, walking backward. After a move the walk stays at the same
  // position (it now holds the next item down) and stops at the marks already moved, so several
  // such marks keep their relative order.
  size_t moved = 0;
  size_t i = aRun.size();
  while (i > moved) {
    if (names.CombiningClassOf(aRun[i - 1].Value) == 33) {
      MoveItem(aRun, i - 1, 0);
      ++moved;
    } else {
      --i;
    }
  }
  MoveModifierMarksToFront(aRun, 230, names);
  MoveModifierMarksToFront(aRun, 220, names);
  aRun.insert(aRun.begin(), TStableInteger{base, -1});
}

bool IsModifierCombiningMark(int32_t aCodePoint) {
  switch (aCodePoint) {
    case 0x0654: case 0x0655: case 0x0658: case 0x06DC: case 0x06E3:
    case 0x06E7: case 0x06E8: case 0x08D3: case 0x08F3:
      return true;
    default:
      return false;
  }
}

bool IsInvisibleCharacter(int32_t aIndex) {
  if (aIndex <= 32) return true;
  if (aIndex >= 127 && aIndex <= 160) return true;
  // The 52 blanks, joiners, separators and variation selectors.
  if (aIndex == 0x0020 || aIndex == 0x00A0 || aIndex == 0x1680 || aIndex == 0x180E ||
      (aIndex >= 0x2000 && aIndex <= 0x200F) || aIndex == 0x2011 || aIndex == 0x2028 || aIndex == 0x2029 ||
      (aIndex >= 0x202A && aIndex <= 0x202F) || aIndex == 0x205F || (aIndex >= 0x2060 && aIndex <= 0x2063) ||
      aIndex == 0x3000 || (aIndex >= 0xFE00 && aIndex <= 0xFE0F) || aIndex == 0xFEFF) {
    return true;
  }
  switch (aIndex) {
    case 0x00AD: case 0x034F: case 0x115F: case 0x1160: case 0x2800: case 0x2D7C: case 0x3164: case 0xFFA0:
      return true;
    default:
      break;
  }
  if (aIndex >= 0xFFF9 && aIndex <= 0xFFFD) return true;
  const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(aIndex);
  return m && (m->GeneralCategory == gcControl || m->GeneralCategory == gcFormat);
}

const TUnicodeNames& UnicodeNames() {
  static const TUnicodeNames* const names = [] {
    auto* n = new TUnicodeNames;  // lives for the process: readers may run until exit
    n->LoadFromText(EmbeddedUnicodeFile("UnicodeData.txt"));
    return n;
  }();
  return *names;
}

}  // namespace vm::fe
