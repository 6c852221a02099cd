/*
 * Maps glyph names to code points and back, and converts single-byte font encodings and name text.
 * The name tables are built on first use from an embedded text, sorted by code point and then
 * shared by the lookups; a name absent from them may still be read as a number or as a "uni" or
 * "u" form. The Mac conversions derive their lookup arrays from cMacGlyphs, and the whole-string
 * arrays are in turn filled by the per-character functions, so a change to a row reaches both. The
 * remaining helpers split, clean and escape text without shared state.
 */
#include "fontengine/unicode/glyphnames.h"

#include <algorithm>

#include "common/utils/strings.h"
#include "fontengine/core/codepages.h"
#include "fontengine/unicode/resources.h"

namespace vm::fe {

namespace {

// Only ASCII letters change and the length stays the same; RemovePrefixText relies on that when it
// cuts the original text by the prefix length.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
std::u16string AsciiUpper(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r) c = AsciiUpper(c);
  return r;
}
bool IsBlank(char16_t c) { return c <= u' '; }
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
// Unsigned hexadecimal digits only; -1 for anything else or a value beyond 31 bits.
int64_t ParseHex(std::u16string_view s) {
  // The length limit keeps the 64-bit sum far from overflow; the empty text is refused because it
  // would otherwise read as 0.
  if (s.empty() || s.size() > 8) return -1;
  int64_t v = 0;
  for (char16_t c : s) {
    const int d = HexDigit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v <= INT32_MAX ? v : -1;
}
// Optional sign and decimal digits; false for anything else or a value beyond 32 bits.
bool ParseDecimal(std::u16string_view s, int64_t& v) {
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  // Ten digits cover the 32-bit range, and even 9999999999 fits v, so the range can be tested once
  // at the end. v may already be changed when the result is false.
  if (s.empty() || s.size() > 10) return false;
  v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (negative) v = -v;
  return v >= INT32_MIN && v <= INT32_MAX;
}
// The integer forms of the parsers: decimal, "$hex" or "0xhex"; -1 otherwise.
int64_t ParseInteger(std::u16string_view s) {
  // "$41", "0x41" and "65" all give 65. A negative decimal such as "-5" comes back as -5, so a
  // caller that needs a code point must test the range, not just compare with -1.
  if (!s.empty() && s[0] == u'$') return ParseHex(s.substr(1));
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) return ParseHex(s.substr(2));
  int64_t v = 0;
  return ParseDecimal(s, v) ? v : -1;
}

}  // namespace

std::u16string_view TrimBlanks(std::u16string_view text) { return Trim(text); }

std::u16string FormatCodePoint(int32_t cp) {
  // At least two digits below 256 and four from there on: 65 gives "$41", 0x2019 gives "$2019".
  // ParseCodePoint reads both forms back.
  return ToU16(Format(cp < 256 ? "$%.2x" : "$%.4x", {cp}));
}
std::u16string FormatCodePointRange(int32_t a, int32_t b) {
  // Unless a is below b only a is written, so a range of one code point has no hyphen.
  return a < b ? FormatCodePoint(a) + u"-" + FormatCodePoint(b) : FormatCodePoint(a);
}
// Negative indices, the usual "none" here, give an empty text rather than a number.
std::u16string IndexToStr(int32_t i) { return i < 0 ? std::u16string() : ToU16(std::to_string(i)); }
// Reads a number without judging it: surrogates and negative decimals pass, unlike in
// ParseCodePointText. ParseInteger stays within 32 bits, so the cast loses nothing.
int32_t ParseCodePoint(std::u16string_view text) { return static_cast<int32_t>(ParseInteger(Trim(text))); }

// ---- glyph-name lists ----

void TGlyphNames::Add(int32_t aCodePoint, std::u16string aName) {
  fItems.push_back({aCodePoint, std::move(aName)});
  // Once sorted, the list must stay sorted for the binary search. An entry below its predecessor
  // forces a new sort and a new name index; an equal code point is still in order and goes after
  // the entries already there.
  if (fSorted && fItems.size() > 1 && fItems[fItems.size() - 2].CodePoint > aCodePoint) {
    std::stable_sort(fItems.begin(), fItems.end(),
                     [](const TGlyphNameEntry& a, const TGlyphNameEntry& b) { return a.CodePoint < b.CodePoint; });
    IndexNames();
    return;
  }
  fCodePointOfName.emplace(fItems.back().Name, aCodePoint);  // a name met before keeps its first entry
}
// Must follow each reordering of fItems. emplace leaves an existing key alone, so a name listed
// for two code points answers with the entry that comes first in the current order, the lower code
// point after a sort.
void TGlyphNames::IndexNames() {
  fCodePointOfName.clear();
  for (const TGlyphNameEntry& e : fItems) fCodePointOfName.emplace(e.Name, e.CodePoint);
}
const TGlyphNameEntry& TGlyphNames::GetItem(int32_t i) const {
  // The index is checked before the cast; a negative one would otherwise turn into a huge size_t.
  if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", {i}));
  return fItems[static_cast<size_t>(i)];
}
// Sorts once; from then on Add keeps the order. The sort is stable, so several names of one code
// point stay in the order they were added and the first remains the one GetName returns.
void TGlyphNames::SortByCodepoint() {
  if (fSorted) return;
  fSorted = true;
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const TGlyphNameEntry& a, const TGlyphNameEntry& b) { return a.CodePoint < b.CodePoint; });
  IndexNames();
}
// Sorts an unsorted list as a side effect. index is the first position whose code point is not
// below cp, so after a miss it is where cp would be inserted, possibly Count(); an empty list
// gives 0 and false.
bool TGlyphNames::FindCodePoint(int32_t cp, int32_t& index) {
  SortByCodepoint();
  // The first of several entries of one code point (the sort is stable): a list that gives a code
  // point several names answers with the one it gives first, as the unsorted search does.
  int32_t lo = 0, hi = Count() - 1;
  // With 32, 65, 65, 66 and cp = 65, mid = 1 moves hi to 0, mid = 0 moves lo to 1, and the loop
  // ends on the first 65.
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (fItems[static_cast<size_t>(mid)].CodePoint < cp) lo = mid + 1;
    else hi = mid - 1;
  }
  index = lo;
  return lo < Count() && fItems[static_cast<size_t>(lo)].CodePoint == cp;
}
// Unlike FindCodePoint this leaves an unsorted list in its order and scans it. The pointer refers
// to an element of fItems, so it must not be kept across Add or a sort.
const TGlyphNameEntry* TGlyphNames::FindByCodePoint(int32_t cp) {
  if (fSorted) {
    int32_t i = 0;
    return FindCodePoint(cp, i) ? &fItems[static_cast<size_t>(i)] : nullptr;
  }
  for (const auto& e : fItems)
    if (e.CodePoint == cp) return &e;
  return nullptr;
}
std::u16string TGlyphNames::GetName(int32_t cp) {
  const TGlyphNameEntry* e = FindByCodePoint(cp);
  return e ? e->Name : std::u16string();
}
std::u16string TGlyphNames::GetNameOrDefault(int32_t cp) {
  std::u16string n = GetName(cp);
  // The made-up name needs a valid code point: an unlisted 0x2070 gives "u2070", while a surrogate
  // or a negative value stays empty.
  if (n.empty() && IsValidCodePoint(cp)) n = ToU16(Format("u%.4x", {cp}));
  return n;
}
int32_t TGlyphNames::CodePointOfName(std::u16string_view name) const {
  const auto it = fCodePointOfName.find(name);
  return it == fCodePointOfName.end() ? -1 : it->second;
}
int32_t TGlyphNames::NameToCodePoint(std::u16string_view name) const {
  const int32_t cp = CodePointOfName(name);
  // A listed name wins over its reading as a number; only unlisted names such as "uni0041" or
  // "$41" are parsed.
  return cp != -1 ? cp : ParseCodePointText(name);
}

// Suffix keeps its dot, so Name + Suffix is the whole name again: "a.sc.alt" gives "a" and
// ".sc.alt". ".notdef" gives an empty Name.
TGlyphNameAndSuffix TGlyphNameAndSuffix::FromGlyphName(std::u16string_view aGlyphName) {
  TGlyphNameAndSuffix r;
  const size_t dot = aGlyphName.find(u'.');
  r.Name = std::u16string(aGlyphName.substr(0, dot));
  if (dot != std::u16string_view::npos) r.Suffix = std::u16string(aGlyphName.substr(dot));
  return r;
}
// Here Suffix loses its dot, unlike in TGlyphNameAndSuffix: "alef-ar.init" gives "alef", "ar" and
// "init". The hyphen is looked for only before the first dot, so "a.b-c" has no Script, and only
// the first hyphen splits, so "a-b-c" has the Script "b-c".
TGlyphNameBaseSuffix TGlyphNameBaseSuffix::FromGlyphName(std::u16string_view aGlyphName) {
  TGlyphNameBaseSuffix r;
  r.Name = std::u16string(aGlyphName);
  const size_t dot = aGlyphName.find(u'.');
  const std::u16string_view head = aGlyphName.substr(0, dot);
  if (dot != std::u16string_view::npos) r.Suffix = std::u16string(aGlyphName.substr(dot + 1));
  const size_t dash = head.find(u'-');
  r.Base = std::u16string(head.substr(0, dash));
  if (dash != std::u16string_view::npos) r.Script = std::u16string(head.substr(dash + 1));
  return r;
}

// Puts back the separators that FromGlyphName removed, and leaves out the separator of an empty
// part.
std::u16string TGlyphNameBaseSuffix::Compose(std::u16string_view aBase, std::u16string_view aScript,
                                             std::u16string_view aSuffix) {
  std::u16string r(aBase);
  if (!aScript.empty()) r += u"-" + std::u16string(aScript);
  if (!aSuffix.empty()) r += u"." + std::u16string(aSuffix);
  return r;
}
std::u16string TGlyphNameBaseSuffix::WithExtraSuffix(std::u16string_view aSuffix) const {
  return GlyphName() + u"." + std::u16string(aSuffix);
}
// Compares whole parts between dots: "sc.alt" has "sc" and "alt" but not "al".
bool TGlyphNameBaseSuffix::HasSuffix(std::u16string_view aSuffix) const {
  std::u16string_view rest = Suffix;
  // An empty Suffix has no parts at all and never enters the loop. With a non-empty one the loop
  // ends at the last part through the break, so the empty part after a trailing dot is still
  // compared.
  while (!rest.empty() || !Suffix.empty()) {
    const size_t dot = rest.find(u'.');
    if (rest.substr(0, dot) == aSuffix) return true;
    if (dot == std::u16string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return false;
}
bool TGlyphNameBaseSuffix::HasSmallCapSuffix() const {
  // "c2sc" and "c2pc" need entries of their own, since HasSuffix does not find "sc" or "pc" inside
  // them.
  for (const char16_t* s : {u"c2sc", u"smcp", u"c2pc", u"pcap", u"pc", u"sc"})
    if (HasSuffix(s)) return true;
  return false;
}
void TGlyphNameBaseSuffix::SplitAtFirstDot(std::u16string_view aName, std::u16string& aHead, std::u16string& aTail) {
  const size_t dot = aName.find(u'.');
  // aHead is written before the tail is read from aName, so aName must not be a view of aHead.
  aHead = std::u16string(aName.substr(0, dot));
  aTail = dot == std::u16string_view::npos ? std::u16string() : std::u16string(aName.substr(dot + 1));
}

void TGlyphNameAlternates::Add(std::u16string aName, std::u16string aAlternate) {
  fItems.push_back({std::move(aName), std::move(aAlternate)});
}
// The first entry of a name wins, and later ones with the same name are not reached. The pointer
// is good only until fItems changes.
const TGlyphNameAlternates::TEntry* TGlyphNameAlternates::Find(std::u16string_view name) const {
  for (const auto& e : fItems)
    if (e.Name == name) return &e;
  return nullptr;
}
std::u16string TGlyphNameAlternates::GetAlternate(std::u16string_view name) const {
  const TEntry* e = Find(name);
  return e ? e->Alternate : std::u16string();
}

namespace {

// The embedded list, every name (aPreferredOnly false) or only the names for new fonts.
TGlyphNames BuildGlyphList(bool aPreferredOnly) {
  TGlyphNames names;
  std::string_view text = EmbeddedGlyphListText();
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The smaller of the two values lets a last line without a line feed end the loop instead of
    // cutting past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t semi = line.find(';');
    // Lines without ";" carry no entry and are passed over.
    if (semi == std::string_view::npos) continue;
    const size_t flag = line.find(';', semi + 1);
    if (aPreferredOnly && flag == std::string_view::npos) continue;
    int32_t cp = 0;
    // The digits are not checked, so the embedded text must hold nothing but hexadecimal digits
    // before the first ";".
    for (char c : line.substr(0, semi)) cp = cp * 16 + HexDigit(static_cast<char16_t>(c));
    const std::string_view name = line.substr(semi + 1, flag == std::string_view::npos ? std::string_view::npos : flag - semi - 1);
    names.Add(cp, std::u16string(name.begin(), name.end()));
  }
  // Sorting here, before the table is shared, means FindCodePoint finds fSorted set and lookups do
  // not modify the static table.
  names.SortByCodepoint();
  return names;
}

}  // namespace

// Built once from the embedded text (thread-safe static initialisation), then only read.
TGlyphNames* GlyphListTable() {
  // Every caller gets the same object through a pointer that is not const; an Add through it would
  // change the names for all of them.
  static TGlyphNames table = BuildGlyphList(false);
  return &table;
}
TGlyphNames* DefaultNameTable() {
  static TGlyphNames table = BuildGlyphList(true);
  return &table;
}
// There is no table of alternates, so TranslateGlyphName returns an empty text for each name.
TGlyphNameAlternates* AlternateNameTable() { return nullptr; }

// ---- glyph names and code points ----

int32_t ParseCodePointText(std::u16string_view text) {
  // Numbers come first, so "65" is decimal 65. The text is not trimmed, and a blank at either end
  // makes the parse fail.
  int64_t a = ParseInteger(text);
  if (a == -1 && text.size() >= 2 && text[0] == u'0' && text[1] == u'x') a = ParseHex(text.substr(2));
  if (a == -1) {
    const std::u16string upper = AsciiUpper(text);
    // The prefix matches in either case, and what follows is one number, not groups of four:
    // "uni1F600" gives 0x1F600, while "uni00410042" exceeds 0x10FFFF and gives -1.
    // GlyphNameToCodePoints reads that second name as two characters.
    if (upper.starts_with(u"UNI")) a = ParseHex(std::u16string_view(upper).substr(3));
    else if (upper.starts_with(u"U")) a = ParseHex(std::u16string_view(upper).substr(1));
  }
  // Negative decimals, surrogates and noncharacters such as FFFE all end up as -1 here.
  return IsInvalidCodePoint(a) ? -1 : static_cast<int32_t>(a);
}
std::u16string GlyphNameOfCodePoint(int32_t cp) {
  TGlyphNames* t = GlyphListTable();
  return t ? t->GetName(cp) : std::u16string();
}
int32_t CodePointOfGlyphName(std::u16string_view name) {
  TGlyphNames* t = GlyphListTable();
  return t ? t->CodePointOfName(name) : -1;
}
std::u16string TranslateGlyphName(std::u16string_view name) {
  TGlyphNameAlternates* t = AlternateNameTable();
  return t ? t->GetAlternate(name) : std::u16string();
}
std::u16string GetDefaultGlyphName(int32_t cp) {
  // The control characters are answered before the table is asked: 0 is ".null", and tab, line
  // feed and carriage return share one name.
  if (cp == 0) return u".null";
  if (cp == 9 || cp == 10 || cp == 13) return u"nonmarkingreturn";
  TGlyphNames* t = DefaultNameTable();
  return t ? t->GetName(cp) : std::u16string();
}
std::u16string GetGlyphNameForCharacter(int32_t cp, std::u16string_view fallback) {
  TGlyphNames* t = DefaultNameTable();
  if (!t) return std::u16string(fallback);
  if (cp == 0) return u".null";
  if (cp == 9 || cp == 10 || cp == 13) return u"nonmarkingreturn";
  // The fallback decides what an unlisted character gets: a given fallback is returned as it is,
  // an empty one is replaced by the "u" form from GetNameOrDefault.
  if (!fallback.empty()) {
    std::u16string n = t->GetName(cp);
    return n.empty() ? std::u16string(fallback) : n;
  }
  return t->GetNameOrDefault(cp);
}

// Lists are asked first, then the "uni" form, then the "u" form, so a listed name that happens to
// begin with "u" is not taken for a number. aList is cleared at once, and its content counts only
// when the result is true.
bool GlyphNameToCodePoints(std::u16string_view aName, TIntegerList& aList) {
  aList.Clear();
  const std::u16string_view name = Trim(aName);
  const int32_t listed = CodePointOfGlyphName(name);
  if (IsValidCodePoint(listed)) {
    aList.Add(listed);
    return true;
  }
  if (TGlyphNames* t = DefaultNameTable()) {
    const int32_t cp = t->CodePointOfName(name);
    if (IsValidCodePoint(cp)) {
      aList.Add(cp);
      return true;
    }
  }
  if (name.starts_with(u"uni")) {
    std::u16string_view rest = name.substr(3);
    // The digits must fill whole groups of four: "uni00410042" gives 0x41 and 0x42, while five
    // digits are refused outright and not tried as a "u" name.
    if (rest.empty() || rest.size() % 4 != 0) return false;
    while (!rest.empty()) {
      const int64_t cp = ParseHex(rest.substr(0, 4));
      // A bad group ends the parse with false although earlier groups are already in aList:
      // "uni0041D800" leaves 0x41 there.
      if (!IsValidCodePoint(cp)) return false;
      aList.Add(static_cast<int32_t>(cp));
      rest.remove_prefix(4);
    }
    return !aList.Empty();
  }
  // One "u" and four to six digits, the lengths a code point up to 10FFFF can need.
  if (name.starts_with(u"u") && name.size() >= 5 && name.size() <= 7) {
    const int64_t cp = ParseHex(name.substr(1));
    if (IsValidCodePoint(cp)) {
      aList.Add(static_cast<int32_t>(cp));
      return true;
    }
  }
  return false;
}
int32_t GlyphNameToCodePoint(std::u16string_view name) {
  TIntegerList list;
  // A name that stands for several characters gives -1, as one value could not represent it.
  return GlyphNameToCodePoints(name, list) && list.Count() == 1 ? list[0] : -1;
}
// Not the opposite of IsInvalidCodePoint: noncharacters such as FDD0 or FFFE are valid by this
// test and invalid by the other. The 64-bit parameter lets callers test a parsed value before
// narrowing it.
bool IsValidCodePoint(int64_t cp) { return (cp >= 0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0x10FFFF); }
bool IsInvalidCodePoint(int64_t cp) {
  if (cp < 0 || cp >= 0x110000) return true;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  // The last two code points of each plane, such as FFFE, FFFF and 1FFFE, are noncharacters.
  return (cp & 0xFFFF) == 0xFFFE || (cp & 0xFFFF) == 0xFFFF;
}

// "1 a-b" becomes "_1_ab": the leading digit gets a "_", the blank turns into "_" and the hyphen
// is dropped. The names in the first test and the empty name are returned untouched; ".notdef"
// would otherwise gain a "_".
std::u16string MakeValidGlyphName(std::u16string_view name) {
  if (name == u".notdef" || name == u".null" || name == u"nonmarkingreturn" || name.empty()) return std::u16string(name);
  std::u16string r;
  if (name[0] == u'.' || (name[0] >= u'0' && name[0] <= u'9')) r += u'_';
  for (char16_t c : name) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_')
      r += c;
    else if (c == u' ')
      r += u'_';
  }
  // The result holds at most 63 characters, the leading "_" included. Different long names can
  // therefore become equal.
  if (r.size() >= 64) r.resize(63);
  return r;
}

// Accepts just a dot and three characters at the end: "a.001" gives base "a" and number 1,
// "a.0001" gives false. When the result is false, base is untouched and number tells why: -1 for a
// three-character ending that is no number, 0 otherwise.
bool SplitNumericSuffix(std::u16string_view name, std::u16string& base, int32_t& number) {
  number = 0;
  if (name.size() < 4 || name[name.size() - 4] != u'.') return false;
  int64_t v = 0;
  if (!ParseDecimal(name.substr(name.size() - 3), v)) {
    number = -1;
    return false;
  }
  if (v <= 0) return false;
  base = std::u16string(name.substr(0, name.size() - 4));
  number = static_cast<int32_t>(v);
  return true;
}
std::u16string RemovePrefixText(std::u16string_view text, std::u16string_view prefix) {
  // Case is ignored for the comparison, but the returned rest keeps its own case. An empty prefix
  // removes nothing.
  if (!prefix.empty() && AsciiUpper(text).starts_with(AsciiUpper(prefix))) return std::u16string(text.substr(prefix.size()));
  return std::u16string(text);
}
// Compares case exactly, unlike RemovePrefixText, and changes text only when it returns true.
bool RemoveSuffix(std::u16string& text, std::u16string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}
void SplitStyleName(std::u16string_view fullName, bool considerBold, std::u16string& family, std::u16string& style) {
  family = std::u16string(fullName);
  if (considerBold) {
    // Must come before the test for "Italic", which would also match and leave "Bold" in the
    // family. With considerBold false that is the intended split: bold stays part of the family
    // name.
    if (RemoveSuffix(family, u"Bold Italic")) {
      style = u"Bold Italic";
      return;
    }
    if (RemoveSuffix(family, u"Bold")) {
      style = u"Bold";
      return;
    }
  }
  if (RemoveSuffix(family, u"Italic")) {
    style = u"Italic";
    return;
  }
  // A name without a known ending is Regular, whether or not it says so; the word is removed if
  // present.
  style = u"Regular";
  RemoveSuffix(family, u"Regular");
}
std::u16string GlyphTypeToString(TGlyphType t) {
  switch (t) {
    case gtEmpty: return u"Empty";
    case gtSimple: return u"Simple";
    case gtComposite: return u"Composite";
    case gtHybrid: return u"Hybrid";
  }
  return u"Unknown";
}
std::u16string XMLEscape(std::u16string_view text) {
  std::u16string r;
  r.reserve(text.size());
  // One pass over the input means the "&" of an inserted entity is not escaped again.
  for (char16_t c : text) {
    switch (c) {
      case u'"': r += u"&quot;"; break;
      case u'&': r += u"&amp;"; break;
      case u'\'': r += u"&apos;"; break;
      case u'<': r += u"&lt;"; break;
      case u'>': r += u"&gt;"; break;
      default: r += c;
    }
  }
  return r;
}
// Cuts the next part off source: "a;b" with ";" returns "a" and leaves "b". Without a separator
// the whole text is returned and source becomes empty, so a loop can run until source is empty.
std::u16string FetchToken(std::u16string& source, std::u16string_view separator) {
  // find gives 0 for an empty separator, which would return empty tokens without ever shortening
  // source; it is treated as not found instead.
  const size_t p = separator.empty() ? std::u16string::npos : source.find(separator);
  std::u16string token;
  if (p == std::u16string::npos) {
    token.swap(source);
    return token;
  }
  token = source.substr(0, p);
  source.erase(0, p + separator.size());
  return token;
}
// Splits at the first separator only, so right may contain more of them. A miss clears both
// outputs, and since left is written before right is read, text must not be a view of left.
bool SplitAtSeparator(std::u16string_view text, std::u16string_view separator, std::u16string& left,
                      std::u16string& right) {
  const size_t p = separator.empty() ? std::u16string_view::npos : text.find(separator);
  if (p == std::u16string_view::npos) {
    left.clear();
    right.clear();
    return false;
  }
  left = std::u16string(text.substr(0, p));
  right = std::u16string(text.substr(p + separator.size()));
  return true;
}

// ---- single-byte codes ----

// The standard Macintosh glyph set. Kept as stored files expect it: "Apple" (capitalised) at 210,
// "nbspace" at 172 and "Idot" at 250, and the code points U+2126 (Omega), U+2215 (fraction) and
// U+2219 (periodcentered); "currency" holds the Mac code 219.
const std::array<TMacGlyph, 258> cMacGlyphs = {{
    {".notdef", -1, -1},
    {".null", -1, 0},
    {"nonmarkingreturn", -1, 13},
    {"space", 32, 32},
    {"exclam", 33, 33},
    {"quotedbl", 34, 34},
    {"numbersign", 35, 35},
    {"dollar", 36, 36},
    {"percent", 37, 37},
    {"ampersand", 38, 38},
    {"quotesingle", 39, 39},
    {"parenleft", 40, 40},
    {"parenright", 41, 41},
    {"asterisk", 42, 42},
    {"plus", 43, 43},
    {"comma", 44, 44},
    {"hyphen", 45, 45},
    {"period", 46, 46},
    {"slash", 47, 47},
    {"zero", 48, 48},
    {"one", 49, 49},
    {"two", 50, 50},
    {"three", 51, 51},
    {"four", 52, 52},
    {"five", 53, 53},
    {"six", 54, 54},
    {"seven", 55, 55},
    {"eight", 56, 56},
    {"nine", 57, 57},
    {"colon", 58, 58},
    {"semicolon", 59, 59},
    {"less", 60, 60},
    {"equal", 61, 61},
    {"greater", 62, 62},
    {"question", 63, 63},
    {"at", 64, 64},
    {"A", 65, 65},
    {"B", 66, 66},
    {"C", 67, 67},
    {"D", 68, 68},
    {"E", 69, 69},
    {"F", 70, 70},
    {"G", 71, 71},
    {"H", 72, 72},
    {"I", 73, 73},
    {"J", 74, 74},
    {"K", 75, 75},
    {"L", 76, 76},
    {"M", 77, 77},
    {"N", 78, 78},
    {"O", 79, 79},
    {"P", 80, 80},
    {"Q", 81, 81},
    {"R", 82, 82},
    {"S", 83, 83},
    {"T", 84, 84},
    {"U", 85, 85},
    {"V", 86, 86},
    {"W", 87, 87},
    {"X", 88, 88},
    {"Y", 89, 89},
    {"Z", 90, 90},
    {"bracketleft", 91, 91},
    {"backslash", 92, 92},
    {"bracketright", 93, 93},
    {"asciicircum", 94, 94},
    {"underscore", 95, 95},
    {"grave", 96, 96},
    {"a", 97, 97},
    {"b", 98, 98},
    {"c", 99, 99},
    {"d", 100, 100},
    {"e", 101, 101},
    {"f", 102, 102},
    {"g", 103, 103},
    {"h", 104, 104},
    {"i", 105, 105},
    {"j", 106, 106},
    {"k", 107, 107},
    {"l", 108, 108},
    {"m", 109, 109},
    {"n", 110, 110},
    {"o", 111, 111},
    {"p", 112, 112},
    {"q", 113, 113},
    {"r", 114, 114},
    {"s", 115, 115},
    {"t", 116, 116},
    {"u", 117, 117},
    {"v", 118, 118},
    {"w", 119, 119},
    {"x", 120, 120},
    {"y", 121, 121},
    {"z", 122, 122},
    {"braceleft", 123, 123},
    {"bar", 124, 124},
    {"braceright", 125, 125},
    {"asciitilde", 126, 126},
    {"Adieresis", 196, 128},
    {"Aring", 197, 129},
    {"Ccedilla", 199, 130},
    {"Eacute", 201, 131},
    {"Ntilde", 209, 132},
    {"Odieresis", 214, 133},
    {"Udieresis", 220, 134},
    {"aacute", 225, 135},
    {"agrave", 224, 136},
    {"acircumflex", 226, 137},
    {"adieresis", 228, 138},
    {"atilde", 227, 139},
    {"aring", 229, 140},
    {"ccedilla", 231, 141},
    {"eacute", 233, 142},
    {"egrave", 232, 143},
    {"ecircumflex", 234, 144},
    {"edieresis", 235, 145},
    {"iacute", 237, 146},
    {"igrave", 236, 147},
    {"icircumflex", 238, 148},
    {"idieresis", 239, 149},
    {"ntilde", 241, 150},
    {"oacute", 243, 151},
    {"ograve", 242, 152},
    {"ocircumflex", 244, 153},
    {"odieresis", 246, 154},
    {"otilde", 245, 155},
    {"uacute", 250, 156},
    {"ugrave", 249, 157},
    {"ucircumflex", 251, 158},
    {"udieresis", 252, 159},
    {"dagger", 8224, 160},
    {"degree", 176, 161},
    {"cent", 162, 162},
    {"sterling", 163, 163},
    {"section", 167, 164},
    {"bullet", 8226, 165},
    {"paragraph", 182, 166},
    {"germandbls", 223, 167},
    {"registered", 174, 168},
    {"copyright", 169, 169},
    {"trademark", 8482, 170},
    {"acute", 180, 171},
    {"dieresis", 168, 172},
    {"notequal", 8800, 173},
    {"AE", 198, 174},
    {"Oslash", 216, 175},
    {"infinity", 8734, 176},
    {"plusminus", 177, 177},
    {"lessequal", 8804, 178},
    {"greaterequal", 8805, 179},
    {"yen", 165, 180},
    {"mu", 181, 181},
    {"partialdiff", 8706, 182},
    {"summation", 8721, 183},
    {"product", 8719, 184},
    {"pi", 960, 185},
    {"integral", 8747, 186},
    {"ordfeminine", 170, 187},
    {"ordmasculine", 186, 188},
    {"Omega", 8486, 189},
    {"ae", 230, 190},
    {"oslash", 248, 191},
    {"questiondown", 191, 192},
    {"exclamdown", 161, 193},
    {"logicalnot", 172, 194},
    {"radical", 8730, 195},
    {"florin", 402, 196},
    {"approxequal", 8776, 197},
    {"Delta", 8710, 198},
    {"guillemotleft", 171, 199},
    {"guillemotright", 187, 200},
    {"ellipsis", 8230, 201},
    {"nbspace", 160, 202},
    {"Agrave", 192, 203},
    {"Atilde", 195, 204},
    {"Otilde", 213, 205},
    {"OE", 338, 206},
    {"oe", 339, 207},
    {"endash", 8211, 208},
    {"emdash", 8212, 209},
    {"quotedblleft", 8220, 210},
    {"quotedblright", 8221, 211},
    {"quoteleft", 8216, 212},
    {"quoteright", 8217, 213},
    {"divide", 247, 214},
    {"lozenge", 9674, 215},
    {"ydieresis", 255, 216},
    {"Ydieresis", 376, 217},
    {"fraction", 8725, 218},
    {"currency", 164, 219},
    {"guilsinglleft", 8249, 220},
    {"guilsinglright", 8250, 221},
    {"fi", 64257, 222},
    {"fl", 64258, 223},
    {"daggerdbl", 8225, 224},
    {"periodcentered", 8729, 225},
    {"quotesinglbase", 8218, 226},
    {"quotedblbase", 8222, 227},
    {"perthousand", 8240, 228},
    {"Acircumflex", 194, 229},
    {"Ecircumflex", 202, 230},
    {"Aacute", 193, 231},
    {"Edieresis", 203, 232},
    {"Egrave", 200, 233},
    {"Iacute", 205, 234},
    {"Icircumflex", 206, 235},
    {"Idieresis", 207, 236},
    {"Igrave", 204, 237},
    {"Oacute", 211, 238},
    {"Ocircumflex", 212, 239},
    {"Apple", -1, 240},
    {"Ograve", 210, 241},
    {"Uacute", 218, 242},
    {"Ucircumflex", 219, 243},
    {"Ugrave", 217, 244},
    {"dotlessi", 305, 245},
    {"circumflex", 710, 246},
    {"tilde", 732, 247},
    {"macron", 175, 248},
    {"breve", 728, 249},
    {"dotaccent", 729, 250},
    {"ring", 730, 251},
    {"cedilla", 184, 252},
    {"hungarumlaut", 733, 253},
    {"ogonek", 731, 254},
    {"caron", 711, 255},
    {"Lslash", 321, -1},
    {"lslash", 322, -1},
    {"Scaron", 352, -1},
    {"scaron", 353, -1},
    {"Zcaron", 381, -1},
    {"zcaron", 382, -1},
    {"brokenbar", 166, -1},
    {"Eth", 208, -1},
    {"eth", 240, -1},
    {"Yacute", 221, -1},
    {"yacute", 253, -1},
    {"Thorn", 222, -1},
    {"thorn", 254, -1},
    {"minus", 8722, -1},
    {"multiply", 215, -1},
    {"onesuperior", 185, -1},
    {"twosuperior", 178, -1},
    {"threesuperior", 179, -1},
    {"onehalf", 189, -1},
    {"onequarter", 188, -1},
    {"threequarters", 190, -1},
    {"franc", 8355, -1},
    {"Gbreve", 286, -1},
    {"gbreve", 287, -1},
    {"Idot", 304, -1},
    {"Scedilla", 350, -1},
    {"scedilla", 351, -1},
    {"Cacute", 262, -1},
    {"cacute", 263, -1},
    {"Ccaron", 268, -1},
    {"ccaron", 269, -1},
    {"dcroat", 273, -1},
}};

namespace {
const std::array<int32_t, 256>& StandardEncodingTable() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t;
    t.fill(-1);
    // ASCII maps to itself first and the special pairs are written over it, so 39 and 96 end up as
    // the curly quotes U+2019 and U+2018. Codes in neither step stay -1.
    for (int c = 32; c <= 126; ++c) t[c] = c;
    const std::pair<int, int32_t> special[] = {
        {39, 0x2019}, {96, 0x2018}, {161, 0xA1}, {162, 0xA2}, {163, 0xA3}, {164, 0x2044}, {165, 0xA5},
        {166, 0x192}, {167, 0xA7}, {168, 0xA4}, {169, 0x27}, {170, 0x201C}, {171, 0xAB}, {172, 0x2039},
        {173, 0x203A}, {174, 0xFB01}, {175, 0xFB02}, {177, 0x2013}, {178, 0x2020}, {179, 0x2021}, {180, 0x2219},
        {182, 0xB6}, {183, 0x2022}, {184, 0x201A}, {185, 0x201E}, {186, 0x201D}, {187, 0xBB}, {188, 0x2026},
        {189, 0x2030}, {191, 0xBF}, {193, 0x60}, {194, 0xB4}, {195, 0x2C6}, {196, 0x2DC}, {197, 0xAF},
        {198, 0x2D8}, {199, 0x2D9}, {200, 0xA8}, {202, 0x2DA}, {203, 0xB8}, {205, 0x2DD}, {206, 0x2DB},
        {207, 0x2C7}, {208, 0x2014}, {225, 0xC6}, {227, 0xAA}, {232, 0x141}, {233, 0xD8}, {234, 0x152},
        {235, 0xBA}, {241, 0xE6}, {245, 0x131}, {248, 0x142}, {249, 0xF8}, {250, 0x153}, {251, 0xDF}};
    for (auto [c, u] : special) t[c] = u;
    return t;
  }();
  return table;
}
}  // namespace

int32_t StandardEncodingToUnicode(int32_t code) {
  return code >= 0 && code < 256 ? StandardEncodingTable()[code] : -1;
}
int32_t AnsiCodeToUnicode(int32_t code) {
  if (code < 0) return -1;
  // Symbol fonts place their byte codes at F000-F0FF, so F041 is read as byte 41. Codes from 256
  // to EFFF and from F100 up give -1.
  if (code >= 0xF000) code -= 0xF000;
  if (code >= 256) return -1;
  const char byte = static_cast<char>(code);
  std::u16string text;
  if (!DecodeFromCodePage(std::string_view(&byte, 1), cAnsiCodePage, text) || text.empty()) return -1;
  return text[0];
}
int32_t UnicodeToSymbolCode(int32_t ch) {
  std::string bytes;
  bool usedDefault = false;
  // The cast drops the upper bits of a supplementary character, but the comparison with the full
  // ch below refuses it: 0x10041 encodes as "A" and 0x41 differs from 0x10041.
  const char16_t c = static_cast<char16_t>(ch);
  if (!EncodeToCodePage(std::u16string_view(&c, 1), cAnsiCodePage, bytes, usedDefault) || bytes.size() != 1) return -1;
  std::u16string back;
  // The byte must decode to the very same character, which refuses replacement characters and near
  // matches that the encoder may have chosen.
  if (!DecodeFromCodePage(bytes, cAnsiCodePage, back) || back.size() != 1 || back[0] != ch) return -1;
  // The cast to uint8_t matters where char is signed: bytes from 0x80 up would otherwise be
  // subtracted from 0xF000.
  return 0xF000 + static_cast<uint8_t>(bytes[0]);
}
namespace {
// Mac code -> Unicode of the last row with that code, and Unicode -> Mac code of the first row
// with that value (-2: no row), both built once from the glyph table.
struct TMacRomanTables {
  std::array<int32_t, 256> ToUnicode;
  std::vector<int16_t> FromUnicode;
  // -2 marks a character without a row, as -1 is already the Mac code of rows like "Lslash" that
  // have no code.
  TMacRomanTables() : FromUnicode(65536, -2) {
    ToUnicode.fill(-1);
    for (const TMacGlyph& g : cMacGlyphs)
      if (g.MacCode >= 0 && g.MacCode < 256) ToUnicode[static_cast<size_t>(g.MacCode)] = g.Unicode;
    // Running backwards lets an earlier row overwrite a later one, so the first row of a character
    // wins.
    for (size_t i = cMacGlyphs.size(); i-- > 0;)
      if (cMacGlyphs[i].Unicode >= 0 && cMacGlyphs[i].Unicode < 65536)
        FromUnicode[static_cast<size_t>(cMacGlyphs[i].Unicode)] = static_cast<int16_t>(cMacGlyphs[i].MacCode);
  }
};
const TMacRomanTables& MacRomanTables() {
  static const TMacRomanTables tables;
  return tables;
}
}  // namespace

int32_t MacRomanToUnicode(int32_t b) {
  return b >= 0 && b < 256 ? MacRomanTables().ToUnicode[static_cast<size_t>(b)] : -1;
}
namespace {
int32_t UnicodeToMacRomanIn(const TMacRomanTables& aTables, int32_t ch) {
  if (ch >= 0 && ch < 65536) {
    const int16_t code = aTables.FromUnicode[static_cast<size_t>(ch)];
    // A row without a Mac code returns its -1 at once; only characters without a row reach the
    // special cases below.
    if (code != -2) return code;
  }
  // The rows for codes 0 and 13 have no Unicode value, so the table cannot supply these two.
  if (ch == 0) return 0;
  if (ch == 13) return 13;
  // The euro shares code 219 with "currency". The way back differs: MacRomanToUnicode(219) gives
  // U+00A4.
  if (ch == 0x20AC) return 219;
  return -1;
}
}  // namespace

int32_t UnicodeToMacRoman(int32_t ch) { return UnicodeToMacRomanIn(MacRomanTables(), ch); }
namespace {
// Whole-string conversions, table driven: each UTF-16 unit becomes one Mac byte or none (-1), and
// each Mac byte one UTF-16 unit, with the ANSI fallbacks of the per-character rules folded in.
struct TMacRomanStringTables {
  std::vector<int16_t> FromUnicode;
  std::array<char16_t, 256> ToUnicode;
  TMacRomanStringTables() : FromUnicode(65536, -1) {
    std::array<int32_t, 256> ansi;
    // The ANSI values are decoded once up front, because the loop over 65536 characters below
    // reads them again and again.
    for (int b = 0; b < 256; ++b) ansi[static_cast<size_t>(b)] = AnsiCodeToUnicode(b);
    for (int b = 0; b < 256; ++b) {
      // Line feed and carriage return map to themselves; the glyph table has no Unicode value for
      // either. Other codes below 32 become blanks, and higher codes without a value take the ANSI
      // character, or "?" if there is none.
      int32_t u = b == 10 || b == 13 ? b : MacRomanToUnicode(b);
      if (u < 0) u = b < 32 ? u' ' : ansi[static_cast<size_t>(b)];
      ToUnicode[static_cast<size_t>(b)] = static_cast<char16_t>(u < 0 ? u'?' : u);
    }
    for (int32_t c = 0; c < 65536; ++c) {
      int32_t code = c == 10 || c == 13 ? c : UnicodeToMacRoman(c);
      if (code == -1) {
        // The character as the ANSI page holds it ("?" when it has none).
        const int32_t byte = UnicodeToCodePageChar(c, cAnsiCodePage);
        const int32_t back = byte >= 0 && byte < 256 ? ansi[static_cast<size_t>(byte)] : '?';
        // A second lookup, now for the character the ANSI byte stands for. If that is the same
        // character again, the answer is -1 again and the character gets no byte; a different one
        // or "?" can still yield a code.
        code = UnicodeToMacRoman(back);
      }
      // Code 0 is stored as -1 as well, so U+0000 never puts a zero byte into a converted string.
      FromUnicode[static_cast<size_t>(c)] = static_cast<int16_t>(code > 0 ? code : -1);
    }
  }
};
const TMacRomanStringTables& MacRomanStringTables() {
  static const TMacRomanStringTables tables;
  return tables;
}
}  // namespace

std::string UnicodeToMacRomanString(std::u16string_view text) {
  const TMacRomanStringTables& tables = MacRomanStringTables();
  std::string r;
  r.reserve(text.size());
  for (char16_t c : text) {
    const int16_t code = tables.FromUnicode[c];
    // Units without a code are left out, so the result can be shorter than the text and positions
    // need not match.
    if (code > 0) r += static_cast<char>(code);
  }
  return r;
}
std::u16string MacRomanStringToUnicode(std::string_view bytes) {
  const TMacRomanStringTables& tables = MacRomanStringTables();
  std::u16string r(bytes.size(), u'\0');
  // Each byte gives exactly one unit, so lengths agree. The cast keeps bytes from 0x80 up from
  // becoming negative indices where char is signed.
  for (size_t i = 0; i < bytes.size(); ++i) r[i] = tables.ToUnicode[static_cast<uint8_t>(bytes[i])];
  return r;
}

// ---- PostScript names and plain text ----

std::u16string RemoveHyphens(std::u16string_view text) {
  std::u16string r;
  for (char16_t c : text)
    if (c != u'-') r += c;
  return r;
}
// Hyphens are removed from both parts so that the only one left separates family from style:
// "Foo-Bar" and "Bold Italic" give "FooBar-BoldItalic", the blank being dropped by
// CleanPostScriptName.
std::u16string MakePostScriptName(std::u16string_view family, std::u16string_view style) {
  const std::u16string f = RemoveHyphens(family), s = RemoveHyphens(style);
  return s.empty() ? CleanPostScriptName(f) : CleanPostScriptName(f + u"-" + s);
}
// Replaces each UTF-16 unit on its own, so the length stays the same and a surrogate pair becomes
// two "?".
std::u16string AsciiOnlyText(std::u16string_view text) {
  std::u16string r(text);
  for (char16_t& c : r)
    if (c > 127) c = u'?';
  return r;
}
// Non-ASCII characters survive as "?", because AsciiOnlyText runs first and "?" is not among the
// delimiters; blanks, control characters and delimiters vanish.
std::u16string CleanPostScriptName(std::u16string_view text) {
  static constexpr std::u16string_view kDelimiters = u"%()/<>[]{}";
  std::u16string r;
  for (char16_t c : AsciiOnlyText(text))
    if (c >= 33 && c <= 126 && kDelimiters.find(c) == std::u16string_view::npos) r += c;
  return r;
}
std::u16string CleanPrintableText(std::u16string_view text) {
  std::u16string r;
  for (char16_t c : text) {
    if (c <= 32) {
      // Trimming before adding the blank folds a row of blanks into one, even across a dropped
      // character. Trim returns a view into r, so a new string is made from it before r is
      // assigned.
      r = std::u16string(Trim(r));
      r += u' ';
    } else if (c <= 126) {
      r += c;
    }
  }
  return std::u16string(Trim(r));
}

}  // namespace vm::fe
