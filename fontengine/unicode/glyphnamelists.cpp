/*
 * Turns typed glyph-name text into a list of entries and writes a list back as text with ranges.
 * Expansion cuts the text into tokens, holds a name until the next token shows whether a "-"
 * follows, and hands both ends of a possible run to DetectLoop; TLoopInfo::Member then spells the
 * names between them. Entries pass through a filter that compares canonical names from the shared
 * glyph list but stores each entry in its own spelling. Compression uses the same DetectLoop and
 * Member, so a range is written only where its members spell the list's own names.
 */
#include "fontengine/unicode/glyphnamelists.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

namespace {

constexpr std::array<std::u16string_view, 10> kDigitWords = {u"zero", u"one", u"two",   u"three", u"four",
                                                              u"five", u"six", u"seven", u"eight", u"nine"};

// Control characters, NUL included, count as blanks too.
bool IsBlank(char16_t c) { return c <= u' '; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Hexadecimal digits without prefix or sign; -1 for anything else or a value past 31 bits.
int32_t ReadHex(std::u16string_view s) {
  // Eight digits keep v within 32 unsigned bits, so the 64-bit sum cannot overflow; "80000000"
  // passes the loop and is refused by the final comparison.
  if (s.empty() || s.size() > 8) return -1;
  int64_t v = 0;
  for (char16_t c : s) {
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
}

// Decimal digits only; -1 for anything else or a value past 31 bits.
int32_t ReadDecimal(std::u16string_view s) {
  if (s.empty() || s.size() > 10) return -1;
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
}

bool IsValidCodePointRange(int32_t first, int32_t last, bool supplementary) {
  // A failed ReadHex gives -1 and is refused here, so callers need no test of their own.
  if (first < 0 || first > last || last > (supplementary ? 0x10FFFF : 0xFFFF)) return false;
  // Both ends must lie on the same side of the surrogates: D7F0-D7FF passes, D7F0-E000 does not,
  // as its members would include surrogates.
  return (first <= 0xD7FF && last < 0xD800) || first > 0xDFFF;
}

// The do loop makes 0 yield "0" instead of nothing. width is a minimum: in base 16, 0x41 at width
// 4 gives "0041", while 0x1F600 keeps its five digits.
std::u16string PaddedNumber(uint32_t value, int32_t width, uint32_t radix) {
  std::u16string digits;
  do {
    const uint32_t d = value % radix;
    digits.insert(digits.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
    value /= radix;
  } while (value != 0);
  if (static_cast<int32_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), u'0');
  return digits;
}

int32_t HexDigitCount(int32_t value) { return static_cast<int32_t>(PaddedNumber(static_cast<uint32_t>(value), 0, 16).size()); }

// A name cut at its first "." (the suffix keeps the dot), the rest split after n characters.
struct TSplitName {
  std::u16string_view Prefix, Number, Suffix;
};
// The parts are views into name and last only as long as its text. "uni0041.sc" with n = 3 gives
// "uni", "0041" and ".sc"; a name no longer than n gives an empty Number, which ReadHex refuses.
TSplitName SplitAt(std::u16string_view name, size_t n) {
  TSplitName r;
  const size_t dot = name.find(u'.');
  if (dot != std::u16string_view::npos) r.Suffix = name.substr(dot);
  const std::u16string_view head = name.substr(0, dot);
  r.Prefix = head.substr(0, std::min(n, head.size()));
  r.Number = head.substr(r.Prefix.size());
  return r;
}

// The "u", "$" and "0x" forms: a hexadecimal run whose width is that of the last value (at least 4).
bool DetectHexRun(std::u16string_view first, std::u16string_view last, std::u16string_view prefix, TLoopInfo& info) {
  const TSplitName a = SplitAt(first, prefix.size()), b = SplitAt(last, prefix.size());
  if (a.Prefix != prefix || a.Suffix != b.Suffix) return false;
  info.vFirst = ReadHex(a.Number);
  info.vLast = ReadHex(b.Number);
  if (!IsValidCodePointRange(info.vFirst, info.vLast, true)) return false;
  info.vLoopType = TLoopType::ltHex;
  info.vBefore = std::u16string(prefix);
  info.vAfter = std::u16string(a.Suffix);
  // The width holds for the first member too: uFFFF-u10001 has width 5 and starts with "u0FFFF".
  info.vLength = std::max(4, HexDigitCount(info.vLast));
  return true;
}

// The next token of aText (which it consumes): a quoted name, a "-", or a bare name that ends
// before a blank (consumed) or a "-" (left for the next token).
std::u16string NextGlyphNameToken(std::u16string_view& aText) {
  aText = Trim(aText);
  if (aText.empty()) return {};
  if (aText.front() == u'"') {
    const size_t close = aText.find(u'"', 1);
    if (close == std::u16string_view::npos) {
      // An unclosed quote is dropped alone; the caller skips the empty token and reads what
      // follows as bare text.
      aText.remove_prefix(1);
      return {};
    }
    std::u16string token(Trim(aText.substr(1, close - 1)));
    aText.remove_prefix(close + 1);
    return token;
  }
  if (aText.front() == u'-') {
    aText.remove_prefix(1);
    return u"-";
  }
  std::u16string token;
  size_t i = 0;
  for (; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    if (IsBlank(c)) {
      ++i;
      break;
    }
    if (c == u'-') break;
    token += c == u'|' ? u'-' : c;
  }
  aText.remove_prefix(i);
  return token;
}

// The expansion's output with the keys already added: two entries whose glyph names stand for the
// same character (uni0041 and A, with the standard glyph list) have one key.
class TUniqueGlyphNames {
 public:
  explicit TUniqueGlyphNames(std::vector<std::u16string>& aOutput) : fOutput(aOutput) {}
  // Only the part before "=" is compared, so "A=x" after "A" is dropped; an entry with nothing
  // before "=" is not stored.
  void Add(std::u16string_view aEntry) {
    const std::u16string_view entry = Trim(aEntry);
    const std::u16string_view key = entry.substr(0, entry.find(u'='));
    if (key.empty()) return;
    if (fKeys.insert(CanonicalKey(key)).second) fOutput.emplace_back(entry);
  }
  bool Full() const { return fOutput.size() >= cMaxGlyphNameListEntries; }

 private:
  // "uni0041.sc" has the base "uni0041", which gives 0x41; with "A" as its list name the key is
  // "A.sc". A name that yields no code point is its own key. Plain numbers are read as well, so
  // "8" and "08" share a key unless the list names them.
  static std::u16string CanonicalKey(std::u16string_view key) {
    static TGlyphNames emptyList;
    TGlyphNames* list = GlyphListTable();
    if (!list) list = &emptyList;
    const TGlyphNameBaseSuffix parts = TGlyphNameBaseSuffix::FromGlyphName(key);
    const int32_t cp = list->NameToCodePoint(parts.Script.empty() ? parts.Base : parts.Base + u"-" + parts.Script);
    if (cp < 0) return std::u16string(key);
    std::u16string canonical = list->GetNameOrDefault(cp);
    if (canonical.empty()) return std::u16string(key);
    if (!parts.Suffix.empty()) canonical += u"." + parts.Suffix;
    return canonical;
  }

  std::vector<std::u16string>& fOutput;
  std::unordered_set<std::u16string> fKeys;
};

}  // namespace

std::u16string DigitToWord(int32_t aCharacter) {
  return aCharacter >= u'0' && aCharacter <= u'9' ? std::u16string(kDigitWords[static_cast<size_t>(aCharacter - u'0')])
                                                  : std::u16string();
}

int32_t WordToDigit(std::u16string_view aWord) {
  for (size_t i = 0; i < kDigitWords.size(); ++i)
    if (kDigitWords[i] == aWord) return static_cast<int32_t>(u'0' + i);
  return -1;
}

std::u16string TLoopInfo::Member(int32_t k) const {
  std::u16string part;
  // For ltChar k is the character itself, for ltDigit the digit character: k = 0x33 gives "three".
  switch (vLoopType) {
    case TLoopType::ltChar: part = std::u16string(1, static_cast<char16_t>(k)); break;
    case TLoopType::ltDigit: part = DigitToWord(k); break;
    case TLoopType::ltNumber: part = PaddedNumber(static_cast<uint32_t>(k), vLength, 10); break;
    case TLoopType::ltHex: part = PaddedNumber(static_cast<uint32_t>(k), vLength, 16); break;
    case TLoopType::ltNone: return {};
  }
  return vBefore + part + vAfter;
}

TLoopInfo DetectLoop(std::u16string_view aFirst, std::u16string_view aLast) {
  TLoopInfo info;
  // Short names stay out of the "uni" and "u" forms, otherwise "ua-uf" would become a hexadecimal
  // run.
  if (aFirst.size() > 4 && aLast.size() > 4) {
    const TSplitName a = SplitAt(aFirst, 3), b = SplitAt(aLast, 3);
    if (a.Prefix == u"uni" && b.Prefix == u"uni" && a.Suffix == b.Suffix) {
      info.vFirst = ReadHex(a.Number);
      info.vLast = ReadHex(b.Number);
      // A refused attempt leaves values in vFirst and vLast, but vLoopType is still ltNone, and
      // that alone tells whether there is a run.
      if (IsValidCodePointRange(info.vFirst, info.vLast, false)) {
        info.vLoopType = TLoopType::ltHex;
        info.vLength = 4;
        info.vBefore = u"uni";
        info.vAfter = std::u16string(a.Suffix);
        return info;
      }
    }
    if (DetectHexRun(aFirst, aLast, u"u", info)) return info;
  }
  if (DetectHexRun(aFirst, aLast, u"$", info) || DetectHexRun(aFirst, aLast, u"0x", info)) return info;

  const TGlyphNameAndSuffix a = TGlyphNameAndSuffix::FromGlyphName(aFirst);
  const TGlyphNameAndSuffix b = TGlyphNameAndSuffix::FromGlyphName(aLast);
  // A run has one vAfter, so the suffixes must agree. ".notdef" has an empty Name and forms no
  // run.
  if (a.Suffix != b.Suffix || a.Name.empty() || b.Name.empty()) return info;
  info.vAfter = a.Suffix;
  // Single digits land here as well: "8-9" runs over the characters "8" and "9".
  if (a.Name.size() == 1 && b.Name.size() == 1) {
    info.vLength = 1;
    info.vFirst = a.Name[0];
    info.vLast = b.Name[0];
    if (info.vLast >= info.vFirst) info.vLoopType = TLoopType::ltChar;
    return info;
  }
  // Equal lengths are required because members are padded to one width: "08-11" is a run, "8-11"
  // is not. "one-two" also enters, fails ReadDecimal and goes on to the digit words.
  if (a.Name.size() == b.Name.size()) {
    info.vLength = static_cast<int32_t>(a.Name.size());
    info.vFirst = ReadDecimal(a.Name);
    info.vLast = ReadDecimal(b.Name);
    if (info.vFirst >= 0 && info.vLast >= info.vFirst) {
      info.vLoopType = TLoopType::ltNumber;
      return info;
    }
  }
  info.vFirst = WordToDigit(a.Name);
  info.vLast = WordToDigit(b.Name);
  if (info.vFirst >= 0 && info.vLast >= info.vFirst) info.vLoopType = TLoopType::ltDigit;
  return info;
}

bool ExpandGlyphNameList(std::u16string_view aText, std::vector<std::u16string>& aOutput, bool /*aRanges*/) {
  aOutput.clear();
  std::u16string text(aText);
  // Commas become blanks before tokens are cut, so a comma separates even between quotes.
  for (char16_t& c : text)
    if (c == u'\b' || c == u'\n' || c == u'\r' || c == u',') c = u' ';
  TUniqueGlyphNames output(aOutput);
  std::u16string_view rest = text;
  std::u16string pending;
  while (!Trim(rest).empty()) {
    std::u16string token = NextGlyphNameToken(rest);
    if (token.empty()) continue;
    if (token != u"-") {
      if (!pending.empty()) output.Add(pending);
      // The name waits here, as a following "-" would make it the first end of a run.
      pending = std::move(token);
      if (output.Full()) return false;
      continue;
    }
    const std::u16string end = NextGlyphNameToken(rest);
    const TLoopInfo run = DetectLoop(pending, end);
    if (run.vLoopType != TLoopType::ltNone) {
      // The counter is 64 bits wide because vLast can be INT32_MAX, where a 32-bit increment would
      // overflow.
      for (int64_t k = run.vFirst; k <= run.vLast; ++k) {
        output.Add(run.Member(static_cast<int32_t>(k)));
        if (output.Full()) return false;
      }
    } else {
      // Two names that form no run are one name with a hyphen, such as "alef-ar".
      output.Add(pending + u"-" + end);
      if (output.Full()) return false;
    }
    pending.clear();
  }
  if (!pending.empty()) output.Add(pending);
  return true;
}

namespace {

// The last index e > i + 1 such that aList[i..e] is one run, member for member; -1 when there is none.
int64_t FindLoopEnd(const std::vector<std::u16string>& aList, size_t i) {
  int64_t end = -1;
  TLoopInfo checked;  // the run whose members aList[i..end] were compared with
  // Starting at i + 2 leaves pairs alone: a range saves nothing worth writing for two names.
  for (size_t j = i + 2; j < aList.size(); ++j) {
    const TLoopInfo run = DetectLoop(aList[i], aList[j]);
    // DetectLoop sees only the two ends, so the count must first fit the distance: "a" and "d" at
    // distance 2 give 4 members for 3 entries.
    if (run.vLoopType == TLoopType::ltNone || run.Count() != static_cast<int64_t>(j - i + 1)) break;
    // A run that names its members as the one before did needs only its new member compared.
    const bool same = end >= 0 && run.vLoopType == checked.vLoopType && run.vLength == checked.vLength &&
                      run.vFirst == checked.vFirst && run.vBefore == checked.vBefore && run.vAfter == checked.vAfter;
    bool matches = true;
    // Entry p must be member vFirst + (p - i). After uFFFD, uFFFE, uFFFF the entry u10000 raises
    // the width to 5, the first member becomes "u0FFFD" and the run ends at uFFFF.
    for (size_t p = same ? j : i; p <= j && matches; ++p)
      matches = run.Member(run.vFirst + static_cast<int32_t>(p - i)) == aList[p];
    if (!matches) break;
    checked = run;
    end = static_cast<int64_t>(j);
  }
  return end;
}

// "-" is missing on purpose of the syntax: unquoted it would be read as a range sign. "=" is plain
// so that an entry can carry its definition.
bool IsPlainNameCharacter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
         c == u'_' || c == u'+' || c == u'=';
}

}  // namespace

// {"a", "b", "c", "x"} gives "a-c x": the run ends at index 2, because a-x would need 24 members,
// and the scan resumes at 3.
std::u16string CompressGlyphNameList(const std::vector<std::u16string>& aList) {
  std::u16string text;
  for (size_t i = 0; i < aList.size();) {
    if (!text.empty()) text += u' ';
    const int64_t end = FindLoopEnd(aList, i);
    text += QuoteGlyphName(aList[i]);
    if (end >= 0) {
      text += u'-';
      text += QuoteGlyphName(aList[static_cast<size_t>(end)]);
      i = static_cast<size_t>(end) + 1;
    } else {
      ++i;
    }
  }
  return text;
}

std::u16string QuoteGlyphName(std::u16string_view aName) {
  bool plain = true;
  for (char16_t c : aName) plain = plain && IsPlainNameCharacter(c);
  if (plain) return std::u16string(aName);
  std::u16string quoted = u"\"";
  for (char16_t c : aName) {
    quoted += c;
    if (c == u'"') quoted += u'"';
  }
  return quoted + u"\"";
}

}  // namespace vm::fe
