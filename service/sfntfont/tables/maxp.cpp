/*
 * Reads the version and the glyph count, which both table versions share in their first 6 bytes,
 * then compares the table's size with the one its version calls for. The remaining fields of
 * version 1.0 are not read.
 */
#include "service/sfntfont/tables/maxp.h"

namespace vm {

bool TSFNTMaxpTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  TSFNTTable::LoadFromStream(aStream, aFlags);
  if (!aStream.Has(6)) return false;
  TFixed::Read(aStream, fTableData.version);
  aStream.ReadU16(fTableData.numGlyphs);
  // A font holds at least the .notdef glyph; every table of glyphs is counted by this number.
  if (fTableData.numGlyphs == 0) Integrity().AddIssue("maxp table holds no glyphs!", TIssueType::itError);
  uint32_t expected = 0;
  if (fTableData.version.Whole == 1 && fTableData.version.Fraction == 0) {
    expected = 32;
  } else if (fTableData.version.Whole == 0 && fTableData.version.Fraction == 0x5000) {
    expected = 6;
  } else {
    Integrity().AddIssue("Unknown maxp table version %d.%d!",
                         {static_cast<int32_t>(fTableData.version.Whole), static_cast<int32_t>(fTableData.version.Fraction)},
                         TIssueType::itWarning);
    // With no known size to compare, the load still succeeds and the glyph count stays usable.
    return true;
  }
  if (fSize > expected) {
    Integrity().AddIssue("maxp table is not %d bytes long %d!", {expected, fSize}, TIssueType::itWarning);
  } else if (fSize < expected) {
    Integrity().AddIssue("maxp table is not %d bytes long %d!", {expected, fSize}, TIssueType::itError);
  }
  return true;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_maxp, vm::TSFNTMaxpTable)
