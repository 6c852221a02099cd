#pragma once
// The text side of the font model: code points shown to the user and parsed back, glyph names and
// the code points they stand for, single-byte character codes (PostScript StandardEncoding, the
// standard Macintosh glyph set with its Mac Roman codes, the ANSI code page and the symbol area
// U+F000 ... U+F0FF), PostScript-name cleaning and small text helpers.
//
// Upper-casing in these routines is ASCII only, whatever the user's locale.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontlists.h"

namespace vm::fe {

std::u16string FormatCodePoint(int32_t cp);
std::u16string FormatCodePointRange(int32_t a, int32_t b);
std::u16string IndexToStr(int32_t i);
// Decimal, or hexadecimal after "$" or "0x"; -1 when the trimmed text is no such number.
int32_t ParseCodePoint(std::u16string_view text);

struct TGlyphNameEntry {
  int32_t CodePoint = 0;
  std::u16string Name;
};

class TGlyphNames {
 public:
  void Add(int32_t aCodePoint, std::u16string aName);
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TGlyphNameEntry& GetItem(int32_t i) const;
  void SortByCodepoint();
  bool FindCodePoint(int32_t cp, int32_t& index);
  const TGlyphNameEntry* FindByCodePoint(int32_t cp);
  std::u16string GetName(int32_t cp);
  std::u16string GetNameOrDefault(int32_t cp);
  // The code point of the first entry of the name, in the list's order; -1 when none has it.
  int32_t CodePointOfName(std::u16string_view name) const;
  int32_t NameToCodePoint(std::u16string_view name) const;

 private:
  void IndexNames();
  std::vector<TGlyphNameEntry> fItems;
  // Each name's first entry's code point: a font's glyphs look their names up one by one.
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view aName) const { return std::hash<std::u16string_view>{}(aName); }
  };
  std::unordered_map<std::u16string, int32_t, TNameHash, std::equal_to<>> fCodePointOfName;
  bool fSorted = false;
};

class TGlyphNameAlternates {
 public:
  struct TEntry {
    std::u16string Name, Alternate;
  };
  void Add(std::u16string aName, std::u16string aAlternate);
  const TEntry* Find(std::u16string_view name) const;
  std::u16string GetAlternate(std::u16string_view name) const;

 private:
  std::vector<TEntry> fItems;
};

// The process-wide glyph-list, default-name and alternate-name tables, sorted by code point. The
// glyph-list table is the standard glyph-name list built into the engine (see resources.h), every
// name that stands for one code point, the preferred name of a code point first; the default-name
// table holds only its names for new fonts (one per code point); the alternate-name table is not
// filled yet and stays absent.
TGlyphNames* GlyphListTable();
TGlyphNames* DefaultNameTable();
TGlyphNameAlternates* AlternateNameTable();

// The text without leading and trailing blanks and control characters (up to U+0020).
std::u16string_view TrimBlanks(std::u16string_view text);
int32_t ParseCodePointText(std::u16string_view text);
std::u16string GlyphNameOfCodePoint(int32_t cp);
int32_t CodePointOfGlyphName(std::u16string_view name);
std::u16string TranslateGlyphName(std::u16string_view name);
std::u16string GetDefaultGlyphName(int32_t cp);
std::u16string GetGlyphNameForCharacter(int32_t cp, std::u16string_view fallback);
bool GlyphNameToCodePoints(std::u16string_view name, TIntegerList& aList);
int32_t GlyphNameToCodePoint(std::u16string_view name);
bool IsValidCodePoint(int64_t cp);
bool IsInvalidCodePoint(int64_t cp);
inline bool ZeroResult(int32_t) { return false; }
std::u16string MakeValidGlyphName(std::u16string_view name);
bool SplitNumericSuffix(std::u16string_view name, std::u16string& base, int32_t& number);
std::u16string RemovePrefixText(std::u16string_view text, std::u16string_view prefix);
bool RemoveSuffix(std::u16string& text, std::u16string_view suffix);
void SplitStyleName(std::u16string_view fullName, bool considerBold, std::u16string& family, std::u16string& style);
std::u16string GlyphTypeToString(TGlyphType t);
std::u16string XMLEscape(std::u16string_view text);
std::u16string FetchToken(std::u16string& source, std::u16string_view separator);
bool SplitAtSeparator(std::u16string_view text, std::u16string_view separator, std::u16string& left,
                      std::u16string& right);

// A glyph name split at its first "." into the name and the suffix (the suffix keeps the dot;
// empty without one).
struct TGlyphNameAndSuffix {
  std::u16string Name, Suffix;
  static TGlyphNameAndSuffix FromGlyphName(std::u16string_view aGlyphName);
};
// A glyph name split into the base, the script after the first "-" of the part before the first
// ".", and the suffix after that "." (without the dot). A missing separator leaves the later part
// empty.
struct TGlyphNameBaseSuffix {
  std::u16string Name, Base, Script, Suffix;
  static TGlyphNameBaseSuffix FromGlyphName(std::u16string_view aGlyphName);
  // base, "-" and the script when there is one, "." and the suffix when there is one.
  static std::u16string Compose(std::u16string_view aBase, std::u16string_view aScript, std::u16string_view aSuffix);
  std::u16string GlyphName() const { return Compose(Base, Script, Suffix); }
  std::u16string GlyphNameWithoutSuffix() const { return Compose(Base, Script, u""); }
  // The name with one more suffix, and with a text appended to the base.
  std::u16string WithExtraSuffix(std::u16string_view aSuffix) const;
  std::u16string WithBaseAppended(std::u16string_view aText) const { return Compose(Base + std::u16string(aText), Script, Suffix); }
  // The "."-separated parts of the suffix include a small-capital one (c2sc, smcp, c2pc, pcap, pc,
  // sc), or aSuffix.
  bool HasSmallCapSuffix() const;
  bool HasSuffix(std::u16string_view aSuffix) const;
  // The base has five characters or more and ends with "comb".
  bool IsCombiningBase() const { return Base.size() >= 5 && Base.ends_with(u"comb"); }
  // The text before the first "." and after it (the whole name and nothing without one).
  static void SplitAtFirstDot(std::u16string_view aName, std::u16string& aHead, std::u16string& aTail);
};

// One row of the standard Macintosh glyph set; the row index is the glyph's index in the post
// table's standard order. Unicode and MacCode are -1 where the row has none.
struct TMacGlyph {
  std::string_view Name;
  int32_t Unicode;
  int32_t MacCode;
};
extern const std::array<TMacGlyph, 258> cMacGlyphs;

int32_t StandardEncodingToUnicode(int32_t code);
int32_t AnsiCodeToUnicode(int32_t code);
int32_t UnicodeToSymbolCode(int32_t ch);
int32_t MacRomanToUnicode(int32_t b);
int32_t UnicodeToMacRoman(int32_t ch);
std::string UnicodeToMacRomanString(std::u16string_view text);
std::u16string MacRomanStringToUnicode(std::string_view bytes);

std::u16string RemoveHyphens(std::u16string_view text);
std::u16string MakePostScriptName(std::u16string_view family, std::u16string_view style);
std::u16string AsciiOnlyText(std::u16string_view text);
std::u16string CleanPostScriptName(std::u16string_view text);
std::u16string CleanPrintableText(std::u16string_view text);

}  // namespace vm::fe
