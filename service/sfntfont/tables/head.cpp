#include "service/sfntfont/tables/head.h"

namespace vm {

bool TSFNTHeadTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  TSFNTTable::LoadFromStream(aStream, aFlags);
  // Every reader after this one takes the units per em and the glyph location format from the
  // record, so a table that does not hold it leaves the font unreadable.
  if (!aStream.Has(kRecordSize)) Integrity().AddIssue("Unable to read head table!", TIssueType::itError);
  THeadTable& t = fTableData;
  // The size was tested above, so none of these reads can fail.
  TFixed::Read(aStream, t.version);
  TFixed::Read(aStream, t.fontRevision);
  aStream.ReadU32(t.checkSumAdjustment);
  aStream.ReadU32(t.magicNumber);
  aStream.ReadU16(t.flags);
  aStream.ReadU16(t.unitsPerEm);
  aStream.ReadU64(t.created.Value);
  aStream.ReadU64(t.modified.Value);
  aStream.ReadS16(t.xMin);
  aStream.ReadS16(t.yMin);
  aStream.ReadS16(t.xMax);
  aStream.ReadS16(t.yMax);
  aStream.ReadU16(t.macStyle);
  aStream.ReadU16(t.lowestRecPPEM);
  aStream.ReadS16(t.fontDirectionHint);
  aStream.ReadS16(t.indexToLocFormat);
  aStream.ReadS16(t.glyphDataFormat);
  if (t.magicNumber != kMagicNumber) {
    Integrity().AddIssue("Magic number of head table is invalid %x expected but %x found.",
                         {kMagicNumber, t.magicNumber}, TIssueType::itWarning);
  }
  // Every coordinate of the font is divided by it.
  if (t.unitsPerEm == 0) {
    Integrity().AddIssue("Invalid head table unitsPerEm %d!", {static_cast<int32_t>(t.unitsPerEm)}, TIssueType::itError);
  }
  return true;
}

void TSFNTHeadTable::CalculateChecksum(const TBigEndianReader& aStream) {
  TSFNTTable::CalculateChecksum(aStream);
  uint32_t adjustment = 0;
  if (aStream.U32At(8, adjustment)) fChecksum -= adjustment;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_head, vm::TSFNTHeadTable)
