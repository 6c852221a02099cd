/*
 * Walks the chain of subtables from the table's start, testing each one's extent before stepping
 * to the next; nothing of the pairs is stored. The two header layouts share one loop, which
 * differs only in field offsets and header size.
 */
#include "service/sfntfont/tables/kern.h"

namespace vm {

bool TSFNTKernTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  TFontIntegrity& integrity = Integrity();
  uint16_t version = 0;
  if (!aStream.U16At(0, version) || !aStream.Has(4))
    integrity.AddIssue("Unable to read kern table header!", TIssueType::itError);
  uint32_t version32 = 0, tables = 0;
  aStream.U32At(0, version32);
  // Version 1.0 begins with the 16-bit value 1, so only the 32-bit reading tells it from other
  // nonzero versions.
  const bool apple = version32 == 0x00010000;
  if (version != 0 && !apple) return result;
  uint16_t tables16 = 0;
  if (apple ? !aStream.U32At(4, tables) : !aStream.U16At(2, tables16))
    integrity.AddIssue("Unable to read kern table header!", TIssueType::itError);
  if (!apple) tables = tables16;
  uint64_t at = apple ? 8 : 4;
  const uint32_t headerSize = apple ? 8 : 6;
  // A subtable count larger than the table holds ends the walk quietly once the position reaches
  // the table's end.
  for (uint32_t k = 0; k < tables && at < aStream.Size(); ++k) {
    uint32_t length = 0;
    uint16_t length16 = 0, coverage = 0;
    if (!aStream.Contains(at, headerSize)) {
      integrity.AddIssue("Unable to read kern subtable %d!", {k}, TIssueType::itError);
    }
    if (apple) {
      aStream.U32At(at, length);
      aStream.U16At(at + 4, coverage);
    } else {
      aStream.U16At(at + 2, length16);
      aStream.U16At(at + 4, coverage);
      length = length16;
    }
    const uint8_t format = apple ? (coverage & 0xFF) : (coverage >> 8);
    if (format == 0) {
      uint16_t pairs = 0;
      if (!aStream.U16At(at + headerSize, pairs) || !aStream.Contains(at + headerSize + 8, 6ull * pairs))
        integrity.AddIssue("Unable to read kern table pairs!", TIssueType::itError);
      // The pair count gives the step: 11000 pairs take 6 + 8 + 66000 = 66014 bytes, which a
      // 16-bit length would hold as 478.
      at += headerSize + 8 + 6ull * pairs;
      continue;
    }
    if (length < headerSize || !aStream.Contains(at, length)) {
      integrity.AddIssue("Unable to read kern subtable %d!", {k}, TIssueType::itError);
    }
    at += length;
  }
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_kern, vm::TSFNTKernTable)
