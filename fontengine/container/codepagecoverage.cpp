/*
 * Works out which code pages a font can claim, by counting how many characters of each page the
 * font maps to a glyph. The current list source supplies a page's text, TCodePageList parses it
 * into code points, and CodePageSupported holds the mapped share against a threshold. The two
 * range calculations turn those answers into 32-bit masks, some bits depending also on range
 * coverage or on the bits the font already has, and the last function joins both masks. The
 * current source is one process-wide atomic pointer; the built-in source behind it makes each
 * page's text on first request and keeps it under a lock.
 */
#include "fontengine/container/codepagecoverage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "fontengine/container/characterlist.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/codepages.h"

namespace vm::fe {

namespace {

// The characters of Windows-1252 (27 ranges and single points).
bool IsLatin1Repertoire(int32_t v) {
  static constexpr int32_t kRanges[][2] = {
      {0x0000, 0x007F}, {0x00A0, 0x00FF}, {0x0152, 0x0153}, {0x0160, 0x0161}, {0x0178, 0x0178}, {0x017D, 0x017E},
      {0x0192, 0x0192}, {0x02C6, 0x02C6}, {0x02DC, 0x02DC}, {0x2013, 0x2014}, {0x2018, 0x201A}, {0x201C, 0x201E},
      {0x2020, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203A}, {0x20AC, 0x20AC}, {0x2122, 0x2122}};
  for (const auto& r : kRanges)
    if (v >= r[0] && v <= r[1]) return true;
  return false;
}

// Leaves out the controls (0 to 31, 127 to 159), the surrogates and U+E000 to U+F8FF. Zero fails
// too, which is how a field that HexField could not read gets dropped.
bool IsAcceptedValue(int32_t v) {
  return (v >= 32 && v <= 126) || (v >= 160 && v <= 0xD7FF) || (v >= 0xF900 && v <= 0x10FFFF);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The field read as hexadecimal digits; 0 when it is no such number or passes 0x10FFFF.
int32_t HexField(std::string_view s) {
  s = TrimBlanks(s);
  // Eight digits at most keep the sum below 2^32, so the 64-bit value cannot overflow before the
  // limit is tested. A "0x" prefix is not accepted here: the x ends the parse with 0.
  if (s.empty() || s.size() > 8) return 0;
  int64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    v = v * 16 + d;
  }
  return v <= 0x10FFFF ? static_cast<int32_t>(v) : 0;
}

// The built-in lists: every code of the page that decodes to one character, as "code;character".
class TBuiltInCodePageLists final : public ICodePageListSource {
 public:
  bool Fetch(std::string_view aName, std::string& aText) override {
    const uint32_t page = PageOfName(aName);
    if (page == 0) return false;
    std::lock_guard lock(fLock);  // guards fTexts
    auto it = fTexts.find(page);
    // An empty text is kept as well, so a page that decodes nothing is scanned once and then
    // reported as not fetched.
    if (it == fTexts.end()) it = fTexts.emplace(page, MakeText(page)).first;
    aText = it->second;
    return !aText.empty();
  }

 private:
  static uint32_t PageOfName(std::string_view name) {
    if (name == "MCROMAN") return 10000;
    if (name == "OEM") return 437;
    // ASMO 708 is not among the engine's tables: its Arabic letters are those of ISO 8859-6.
    if (name == "MSWC708") return 28596;
    // Three to five digits may follow the prefix: "MSWC874" gives 874 and "MSWC1250" gives 1250.
    // Page 0 stands for an unknown name.
    if (!name.starts_with("MSWC") || name.size() < 7 || name.size() > 9) return 0;
    uint32_t page = 0;
    for (char c : name.substr(4)) {
      if (c < '0' || c > '9') return 0;
      page = page * 10 + static_cast<uint32_t>(c - '0');
    }
    return page;
  }
  static std::string MakeText(uint32_t page) {
    const bool doubleByte = page == 932 || page == 936 || page == 949 || page == 950 || page == 1361;
    // The double-byte pages are scanned over all 65536 codes, the others over 256.
    const int32_t last = doubleByte ? 0xFFFF : 0xFF;
    std::string text;
    char line[32];
    for (int32_t code = 0; code <= last; ++code) {
      const int32_t ch = CodePageCharToUnicode(code, page);
      if (ch < 0) continue;
      std::snprintf(line, sizeof line, "0x%X;%04X\n", static_cast<unsigned>(code), static_cast<unsigned>(ch));
      text += line;
    }
    return text;
  }

  std::mutex fLock;
  std::map<uint32_t, std::string> fTexts;
};

std::atomic<ICodePageListSource*>& SourceSlot() {
  // Built on first use, so the slot holds the built-in source however early another static object
  // asks for it.
  static std::atomic<ICodePageListSource*> slot{&BuiltInCodePageLists()};
  return slot;
}

}  // namespace

void TCodePageList::LoadFromText(std::string_view aText) {
  fValues.clear();
  while (!aText.empty()) {
    const size_t end = aText.find_first_of("\r\n");
    std::string_view line = aText.substr(0, end);
    if (end == std::string_view::npos) {
      aText = {};
    } else {
      // CR LF is taken as one line end, a lone CR or LF as one too; the list may come from any
      // platform.
      aText.remove_prefix(end + (aText.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    const size_t sep = line.find(';');
    const std::string_view first = line.substr(0, sep);
    if (first.empty() || first.front() == '#' || sep == std::string_view::npos) continue;
    const std::string_view rest = line.substr(sep + 1);
    // Just the second field counts: "0x80;20AC;text" yields 0x20AC. Values keep the order of the
    // text, and repeats are kept.
    const int32_t value = HexField(rest.substr(0, rest.find(';')));
    if (!IsAcceptedValue(value) || (IgnoreLatin1 && IsLatin1Repertoire(value))) continue;
    fValues.push_back(value);
  }
}

void TCodePageList::LoadFromFile(const std::string& aFileName) {
  fValues.clear();
  std::ifstream in(aFileName, std::ios::binary);
  // A file that cannot be opened or read leaves the list empty without an exception.
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return;
  LoadFromText(text.str());
}

// An index outside the list, negative ones included, throws std::out_of_range.
int32_t TCodePageList::GetUnicodeValue(int32_t aIndex) const { return fValues.at(static_cast<size_t>(aIndex)); }

bool TCodePageList::HasUnicodeValue(int32_t aValue) const {
  return std::find(fValues.begin(), fValues.end(), aValue) != fValues.end();
}

ICodePageListSource& BuiltInCodePageLists() {
  static TBuiltInCodePageLists lists;
  return lists;
}
// Hands back the previous source so that the caller can restore it. Ownership is not taken: a
// source must outlive its use here. With null set, CodePageSupported answers true for every page.
ICodePageListSource* SetCodePageListSource(ICodePageListSource* aSource) { return SourceSlot().exchange(aSource); }
ICodePageListSource* CodePageListSource() { return SourceSlot().load(); }

int32_t CharacterRangeCount(TFontContainer& aFont, int32_t aStart, int32_t aEnd) {
  TCharacterList& characters = aFont.Characters();
  int32_t index = 0;
  // Find sorts the font's list when needed, so counting may reorder its records and shift their
  // indices. The loop relies on that order to stop at aEnd and to meet equal code points side by
  // side, counting them once.
  characters.Find(aStart, index);
  int32_t count = 0;
  int64_t previous = -1;
  for (; index < characters.Count(); ++index) {
    const TCharacterContainer& c = characters[index];
    if (c.Codepoint() > aEnd) break;
    if (c.Codepoint() != previous && c.Glyph()) ++count;
    previous = c.Codepoint();
  }
  return count;
}

bool SupportsCharacterRange(TFontContainer& aFont, int32_t aStart, int32_t aEnd) {
  if (aEnd < aStart) return false;
  const int32_t count = CharacterRangeCount(aFont, aStart, aEnd);
  // One percent of the range is enough, but at least one character: 0x0590 to 0x05FF has 112 code
  // points, so 1.12 are needed and two must be mapped. The arithmetic is in double so that a wide
  // range cannot overflow.
  return count > 0 && count >= (double(aEnd) - aStart + 1) * 0.01;
}

bool TCodePages::CodePageSupported(std::string_view aName, TFontContainer& aFont) {
  ICodePageListSource* source = CodePageListSource();
  if (!source) return true;
  try {
    std::string text;
    // A page without a list counts as supported, as does a failure by exception below; a list that
    // parses to no values does not.
    if (!source->Fetch(aName, text)) return true;
    TCodePageList list;
    list.LoadFromText(text);
    const int64_t n = list.Count();
    if (n == 0) return false;
    int64_t mapped = 0;
    for (int32_t v : list.Values())
      if (aFont.GlyphIndexByCodepoint(v) > 0) ++mapped;
    // Lists under 1000 characters need 82 percent, longer ones 14: of 200 characters 164 must be
    // mapped, of 7000 characters 980. Glyph index 0 is not counted as mapped.
    const double needed = static_cast<double>(n * (n < 1000 ? 82 : 14)) / 100.0;
    return mapped > 0 && needed <= static_cast<double>(mapped);
  } catch (...) {
    return true;
  }
}

uint32_t TCodePages::CalculatedCodePageRange1(TFontContainer& aFont, uint32_t aCurrent) {
  // A symbol font gets bit 31 alone; no page is tested.
  if (aFont.IsSymbol()) return 1u << 31;
  const auto bit = [](int n) { return 1u << n; };
  const auto has = [&](int n) { return (aCurrent & bit(n)) != 0; };
  uint32_t r = bit(0);
  struct TPage {
    int bit;
    const char* name;
  };
  static constexpr TPage kWestern[] = {{1, "MSWC1250"}, {2, "MSWC1251"}, {3, "MSWC1253"}, {4, "MSWC1254"}};
  for (const auto& p : kWestern)
    if (CodePageSupported(p.name, aFont)) r |= bit(p.bit);
  if (SupportsCharacterRange(aFont, 0x0590, 0x05FF) || CodePageSupported("MSWC1255", aFont)) r |= bit(5);
  if (SupportsCharacterRange(aFont, 0x0600, 0x06FF) || CodePageSupported("MSWC1256", aFont)) r |= bit(6);
  if (CodePageSupported("MSWC1257", aFont)) r |= bit(7);
  if (CodePageSupported("MSWC1258", aFont)) r |= bit(8);
  if (CodePageSupported("MSWC874", aFont)) r |= bit(16);
  // An existing bit 17 is kept untested. Without it the page is tested if none of bits 18 to 20 is
  // set.
  if (has(17) || (!has(18) && !has(19) && !has(20) && CodePageSupported("MSWC932", aFont))) r |= bit(17);
  // Bits 18 to 20 can be lost here but not gained: each needs its current bit and enough coverage.
  // Bit 21 is carried over as it is.
  if (has(18) && CodePageSupported("MSWC936", aFont)) r |= bit(18);
  if (has(19) && CodePageSupported("MSWC949", aFont)) r |= bit(19);
  if (has(20) && CodePageSupported("MSWC950", aFont)) r |= bit(20);
  if (has(21)) r |= bit(21);
  if (CodePageSupported("MCROMAN", aFont)) r |= bit(29);
  if (CodePageSupported("OEM", aFont)) r |= bit(30);
  return r;
}

uint32_t TCodePages::CalculatedCodePageRange2(TFontContainer& aFont) {
  if (aFont.IsSymbol()) return 0;
  // The position sets the bit: entry i goes to bit 16 + i, so "MSWC869" is bit 16 and "MSWC437"
  // bit 31. Reordering the names would change the result.
  static constexpr const char* kPages[16] = {"MSWC869", "MSWC866", "MSWC865", "MSWC864", "MSWC863", "MSWC862",
                                             "MSWC861", "MSWC860", "MSWC857", "MSWC855", "MSWC852", "MSWC775",
                                             "MSWC737", "MSWC708", "MSWC850", "MSWC437"};
  uint32_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (CodePageSupported(kPages[i], aFont)) r |= 1u << (16 + i);
  return r;
}

uint64_t TCodePages::CalculatedCodePageRanges(TFontContainer& aFont) {
  const uint32_t first = CalculatedCodePageRange1(aFont, aFont.GlobalMetrics().CodePageRange1);
  // The second mask is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Its bit 16 ends up as bit 48.
  return (uint64_t{CalculatedCodePageRange2(aFont)} << 32) | first;
}

}  // namespace vm::fe
