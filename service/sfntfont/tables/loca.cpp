/*
 * Works in two steps: loading copies the bytes, and SetIndexToLocFormat later derives the glyph
 * count from the size, since the table itself does not say how wide its offsets are. The offsets
 * themselves are not examined here.
 */
#include "service/sfntfont/tables/loca.h"

namespace vm {

bool TSFNTLocaTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  fTableData.assign(aStream.Data(), aStream.Data() + aStream.Size());
  return result;
}

void TSFNTLocaTable::SetIndexToLocFormat(int16_t aIndexToLocFormat) {
  switch (aIndexToLocFormat) {
    case 0:
      fIndexToLocFormat = TIndexToLocFormat::ilfShort;
      // There is one offset more than there are glyphs, marking the end of the last: 10 bytes hold
      // 5 short offsets, so 4 glyphs. An odd size rounds down, 11 bytes giving 4 too.
      fGlyphCount = static_cast<uint16_t>(fSize / 2 - 1);
      if (fSize % 2 != 0) {
        Integrity().AddIssue("IndexToLocFormat %d incompatible with Loca table size %d",
                             {static_cast<int32_t>(aIndexToLocFormat), fSize}, TIssueType::itWarning);
      }
      break;
    case 1:
      fIndexToLocFormat = TIndexToLocFormat::ilfLong;
      fGlyphCount = static_cast<uint16_t>(fSize / 4 - 1);
      if (fSize % 4 != 0) {
        Integrity().AddIssue("IndexToLocFormat %d incompatible with Loca table size %d",
                             {static_cast<int32_t>(aIndexToLocFormat), fSize}, TIssueType::itWarning);
      }
      break;
    default:
      fIndexToLocFormat = TIndexToLocFormat::ilfInvalid;
      // Resets the count a former call with a valid format may have left.
      fGlyphCount = 0;
      Integrity().AddIssue("IndexToLocFormat %d invalid", {static_cast<int32_t>(aIndexToLocFormat)},
                           TIssueType::itWarning);
      break;
  }
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_loca, vm::TSFNTLocaTable)
