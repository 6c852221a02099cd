#include "fontengine/unicode/mirrorjoin.h"

#include <algorithm>

#include "fontengine/unicode/resources.h"
#include "fontengine/unicode/textlines.h"

namespace vm::fe {

// ---- TUnicodeOMPL

void TUnicodeOMPL::LoadFromFile(const std::filesystem::path& aFilename) {
  LoadFromText(ReadUnicodeTextFile(aFilename));
}

void TUnicodeOMPL::LoadFromStream(TStream& aData) { LoadFromText(ReadUnicodeTextStream(aData)); }

void TUnicodeOMPL::LoadFromText(std::string_view aText) {
  const std::string text = DecodeUnicodeText(aText);
  fPairs.clear();
  ForEachTextLine(text, [this](std::string_view aLine) {
    std::string_view rest = aLine;
    const std::string_view first = CutField(rest, ';');
    if (first.empty()) return;
    const int32_t code = HexToIntDef(TrimText(first));
    const int32_t mirror = HexToIntDef(TrimText(CutField(rest, '#')));
    if (code >= 0 && mirror >= 0) fPairs.push_back({static_cast<uint32_t>(code), static_cast<uint32_t>(mirror)});
  });
  // Sorted here, once, so that lookups from several threads only read.
  std::stable_sort(fPairs.begin(), fPairs.end(),
                   [](const TOMPLPair& a, const TOMPLPair& b) { return a.UnicodeValue < b.UnicodeValue; });
  fQuick.assign(kQuickRange / 64, 0);
  for (const TOMPLPair& p : fPairs)
    if (p.UnicodeValue < kQuickRange) fQuick[p.UnicodeValue >> 6] |= uint64_t{1} << (p.UnicodeValue & 63);
}

bool TUnicodeOMPL::Exists(uint32_t aCharMapping, uint32_t& aMirror) const {
  if (aCharMapping < kQuickRange && (fQuick.empty() || (fQuick[aCharMapping >> 6] >> (aCharMapping & 63) & 1) == 0)) return false;
  auto it = std::lower_bound(fPairs.begin(), fPairs.end(), aCharMapping,
                             [](const TOMPLPair& p, uint32_t v) { return p.UnicodeValue < v; });
  if (it == fPairs.end() || it->UnicodeValue != aCharMapping) return false;
  aMirror = it->Mirror;
  return true;
}

// ---- TUnicodeArabicShapingEntries

void TUnicodeArabicShapingEntries::LoadFromFile(const std::filesystem::path& aFilename) {
  std::error_code ec;
  if (std::filesystem::exists(aFilename, ec)) {
    LoadFromText(ReadUnicodeTextFile(aFilename));
  } else {
    fEntries.clear();
  }
}

void TUnicodeArabicShapingEntries::LoadFromStream(TStream& aData) { LoadFromText(ReadUnicodeTextStream(aData)); }

void TUnicodeArabicShapingEntries::LoadFromText(std::string_view aText) {
  const std::string text = DecodeUnicodeText(aText);
  fEntries.clear();
  ForEachTextLine(text, [this](std::string_view aLine) {
    std::string_view rest = aLine;
    const std::string_view first = CutField(rest, ';');
    if (first.empty() || first[0] == '#') return;
    const int32_t code = HexToIntDef(TrimText(first));
    if (code < 0) return;
    CutField(rest, ';');  // the character's name
    const std::string_view type = TrimText(CutField(rest, ';'));
    TOpenTypeJoiningTypes joining = OTJTUndefined;
    if (type == "R") joining = OTJTRightJoining;
    else if (type == "L") joining = OTJTLeftJoining;
    else if (type == "D") joining = OTJTDualJoining;
    else if (type == "C") joining = OTJTJoinCausing;
    else if (type == "U") joining = OTJTNonJoining;
    else if (type == "T") joining = OTJTTransparent;
    fEntries.push_back({static_cast<uint32_t>(code), joining});
  });
  std::stable_sort(fEntries.begin(), fEntries.end(),
                   [](const TVMUnicodeArabicShapingEntry& a, const TVMUnicodeArabicShapingEntry& b) {
                     return a.CodePoint < b.CodePoint;
                   });
}

TOpenTypeJoiningTypes TUnicodeArabicShapingEntries::GetArabicShapingEntry(uint32_t aCharMapping) const {
  auto it = std::lower_bound(fEntries.begin(), fEntries.end(), aCharMapping,
                             [](const TVMUnicodeArabicShapingEntry& e, uint32_t v) { return e.CodePoint < v; });
  return it != fEntries.end() && it->CodePoint == aCharMapping ? it->JoiningType : OTJTUndefined;
}

const TUnicodeOMPL& UnicodeOMPL() {
  static const TUnicodeOMPL* const list = [] {
    auto* l = new TUnicodeOMPL;  // lives for the process: readers may run until exit
    l->LoadFromText(EmbeddedUnicodeFile("ompl.txt"));
    return l;
  }();
  return *list;
}

const TUnicodeArabicShapingEntries& ArabicShapingEntries() {
  static const TUnicodeArabicShapingEntries* const list = [] {
    auto* l = new TUnicodeArabicShapingEntries;  // lives for the process: readers may run until exit
    l->LoadFromText(EmbeddedUnicodeFile("ArabicShaping.txt"));
    return l;
  }();
  return *list;
}

}  // namespace vm::fe
