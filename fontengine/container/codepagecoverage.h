#pragma once
// Which code pages a font serves: the two OS/2 code-page range fields computed from the
// container's character map. Each code page is a list of the characters it encodes, in a small
// text format (one character a line, fields separated by ";", the second field the code point in
// hexadecimal, lines whose first field is empty or starts with "#" ignored); a page counts as
// served when enough of its characters map to a glyph other than 0 (82% of a list under 1,000
// characters, 14% of a longer one).
//
// The lists come from a source that is set once for the process. By default it is the engine's
// own code-page tables: "MSWC<n>" is Windows code page n, "MCROMAN" the Macintosh Roman page and
// "OEM" the OEM page 437. With no source set, every code-page test answers "served".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm::fe {

class TFontContainer;

class TCodePageList {
 public:
  // Characters of the Windows-1252 repertoire are left out while loading when this is set
  // (Latin 1 is always claimed, so they never decide a test).
  bool IgnoreLatin1 = true;

  // Clears the list and reads aText (lines ending in CR LF, LF or CR).
  void LoadFromText(std::string_view aText);
  // Clears the list and reads the file when it exists; a failed read leaves the list empty.
  void LoadFromFile(const std::string& aFileName);
  int32_t Count() const { return static_cast<int32_t>(fValues.size()); }
  int32_t GetUnicodeValue(int32_t aIndex) const;
  bool HasUnicodeValue(int32_t aValue) const;
  const std::vector<int32_t>& Values() const { return fValues; }

 private:
  std::vector<int32_t> fValues;  // accepted values in file order, duplicates included
};

// Where the code-page lists come from.
class ICodePageListSource {
 public:
  virtual ~ICodePageListSource() = default;
  // The list text of the named page ("MSWC1250"); false when the source has no such list.
  virtual bool Fetch(std::string_view aName, std::string& aText) = 0;
};

// The lists made from the engine's code-page tables (each made once, on first use).
ICodePageListSource& BuiltInCodePageLists();
// The process-wide source; null makes every code-page test answer "served". Returns the previous one.
ICodePageListSource* SetCodePageListSource(ICodePageListSource* aSource);
ICodePageListSource* CodePageListSource();

// The number of code points in [aStart, aEnd] mapped to a glyph.
int32_t CharacterRangeCount(TFontContainer& aFont, int32_t aStart, int32_t aEnd);
// A range counts as supported when at least 1% of its code points are mapped (at least one).
bool SupportsCharacterRange(TFontContainer& aFont, int32_t aStart, int32_t aEnd);

class TCodePages {
 public:
  // Whether the font serves the named page; any failure (a missing list among them) answers true.
  static bool CodePageSupported(std::string_view aName, TFontContainer& aFont);
  // The first field; aCurrent (the field as stored) decides the East Asian pages and Johab.
  static uint32_t CalculatedCodePageRange1(TFontContainer& aFont, uint32_t aCurrent);
  static uint32_t CalculatedCodePageRange2(TFontContainer& aFont);
  // The second field in the high 32 bits, the first (from the font's current first field) in the low.
  static uint64_t CalculatedCodePageRanges(TFontContainer& aFont);
};

}  // namespace vm::fe
