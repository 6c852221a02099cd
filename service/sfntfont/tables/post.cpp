/*
 * Takes three header fields and, for version 2.0, checks that the glyph name data fits the table;
 * the names themselves are not kept.
 */
#include "service/sfntfont/tables/post.h"

#include <algorithm>

namespace vm {

bool TSFNTPostTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  if (!aStream.Has(32)) return result;
  TFixed::Read(aStream, fTableData.Version);
  TFixed::Read(aStream, fTableData.italicAngle);
  // Only the fields the information reader uses are converted.
  aStream.U32At(12, fTableData.isFixedPitch);
  if (fTableData.Version.AsCardinal() == 0x00020000) CheckGlyphNames(aStream);
  return result;
}

void TSFNTPostTable::CheckGlyphNames(const TBigEndianReader& aStream) {
  uint16_t glyphs = 0;
  if (!aStream.U16At(32, glyphs) || !aStream.Contains(34, 2ull * glyphs))
    Integrity().AddIssue("Unable to read post table glyph name indices!", TIssueType::itError);
  // Indices from 258 on name the strings that follow, in order.
  uint32_t names = 0;
  // The highest index tells how many strings must follow: indices 3, 258 and 260 give 260 - 257 =
  // 3 strings, even though 259 is not used.
  for (uint32_t g = 0; g < glyphs; ++g) {
    uint16_t index = 0;
    aStream.U16At(34 + 2ull * g, index);
    if (index >= 258) names = std::max<uint32_t>(names, index - 257u);
  }
  uint64_t at = 34 + 2ull * glyphs;
  for (uint32_t k = 0; k < names; ++k) {
    uint8_t length = 0;
    if (!aStream.U8At(at, length) || !aStream.Contains(at + 1, length))
      Integrity().AddIssue("Unable to read post table glyph names!", TIssueType::itError);
    // The extra one is the length byte: with 3 glyphs the strings start at 40, and a 5-byte name
    // there puts the next at 46.
    at += 1ull + length;
  }
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_post, vm::TSFNTPostTable)
