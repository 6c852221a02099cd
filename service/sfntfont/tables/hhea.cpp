/*
 * Checks that the whole 36-byte record is present, then picks numberOfHMetrics, its last two
 * bytes, straight from its fixed offset.
 */
#include "service/sfntfont/tables/hhea.h"

namespace vm {

bool TSFNTHheaTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  if (!aStream.Has(kRecordSize)) Integrity().AddIssue("Unable to read hhea table!", TIssueType::itError);
  aStream.U16At(34, fNumberOfHMetrics);
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_hhea, vm::TSFNTHheaTable)
