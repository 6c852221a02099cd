#include "service/sfntfont/tables/post.h"

namespace vm {

bool TSFNTPostTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  if (!aStream.Has(32)) return result;
  TFixed::Read(aStream, fTableData.Version);
  TFixed::Read(aStream, fTableData.italicAngle);
  // Only the fields the information reader uses are converted.
  aStream.U32At(12, fTableData.isFixedPitch);
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_post, vm::TSFNTPostTable)
