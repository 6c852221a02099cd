#pragma once
// Glyph-name lists as the user types them: glyph names (each optionally followed by "=" and a
// definition) separated by blanks or commas, with runs abbreviated as ranges ("uni0041-uni005A",
// "a.sc-z.sc", "one-nine", "08-11", "u1F600-u1F64F"). ExpandGlyphNameList turns such a text into one
// entry per glyph, duplicates removed by canonical glyph name; CompressGlyphNameList writes a list
// back as the shortest text with ranges. Names that hold anything but letters, digits and ". _ + ="
// are written between double quotes; inside an unquoted name "|" stands for "-".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm::fe {

enum class TLoopType : uint8_t {
  ltNone = 0,    // the two names form no run
  ltChar = 1,    // single characters: a-z
  ltDigit = 2,   // digit words: one-nine
  ltNumber = 3,  // zero-padded decimal numbers: 08-11
  ltHex = 4,     // hexadecimal numbers: uni0041-uni005A, u1F600-u1F602, $41-$43, 0x41-0x43
};

// A run of names: member k (vFirst <= k <= vLast) is vBefore + part(k) + vAfter.
struct TLoopInfo {
  TLoopType vLoopType = TLoopType::ltNone;
  int32_t vLength = 0;  // width of the varying part (digits of ltNumber and ltHex)
  int32_t vFirst = -1;
  int32_t vLast = -1;
  std::u16string vBefore;
  std::u16string vAfter;  // the suffix, dot included

  void Init() { *this = TLoopInfo(); }
  int64_t Count() const { return vLoopType == TLoopType::ltNone ? 0 : int64_t{vLast} - vFirst + 1; }
  // The name of member k.
  std::u16string Member(int32_t k) const;
};

// The most entries an expansion produces; a longer text is cut there.
inline constexpr size_t cMaxGlyphNameListEntries = 10000;

// Whether aFirst and aLast are the two ends of a run, and which.
TLoopInfo DetectLoop(std::u16string_view aFirst, std::u16string_view aLast);
// Expands aText into aOutput (cleared first): one entry per glyph, the first of two entries that
// name the same glyph kept. False when the entry limit cut the text short. aRanges is not used.
bool ExpandGlyphNameList(std::u16string_view aText, std::vector<std::u16string>& aOutput, bool aRanges = true);
// The list as one text, entries separated by a blank and runs of three or more written as ranges.
std::u16string CompressGlyphNameList(const std::vector<std::u16string>& aList);
// The name as it is written into such a text.
std::u16string QuoteGlyphName(std::u16string_view aName);
// "zero" ... "nine" for the characters U+0030 ... U+0039; empty for any other character.
std::u16string DigitToWord(int32_t aCharacter);
// The digit character (U+0030 ... U+0039) of a digit word, compared exactly; -1 for any other word.
int32_t WordToDigit(std::u16string_view aWord);

}  // namespace vm::fe
