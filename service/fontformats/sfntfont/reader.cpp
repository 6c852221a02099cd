/*
 * Splits an SFNT container into table objects in steps that depend on one another: the offset
 * table gives the table count, the directory gives the records, the tables are built from the
 * records, and the checks across tables run last. The first two steps share fStream as their
 * cursor, while each table is read through a sub-reader of its own range. Warnings let loading go
 * on; an error raises, so the code after an error finding relies on the tested condition.
 */
#include "service/fontformats/sfntfont/reader.h"

#include "common/streams/pointerstream.h"

namespace vm {

void TSFNTFontReader::LoadFromStream(TPointerStream& aStream) {
  fStream = TBigEndianReader(aStream);
  if (fStream.Size() == 0) {
    Integrity().AddIssue("Filesize is 0 bytes", TIssueType::itError, TIntegrityErrorCode::recZeroByteFile);
  }
  // Kept before the cursor moves, because the directory's end is later computed from it.
  fStart = fStream.Position();
  ReadOffsetTable();
  ReadTableRecords();
  ReadTables();
  ValidateTables();
}

void TSFNTFontReader::ReadOffsetTable() {
  // Four bytes of version and four 16-bit fields make the 12 bytes.
  if (!fStream.Has(12)) {
    Integrity().AddIssue("Failed to read offset table: Stream too short", TIssueType::itError);
  }
  TFixed::Read(fStream, fOffsetTable.sfnt_version);
  fStream.ReadU16(fOffsetTable.numTables);
  fStream.ReadU16(fOffsetTable.searchRange);
  fStream.ReadU16(fOffsetTable.entrySelector);
  fStream.ReadU16(fOffsetTable.rangeShift);
  // These three fields follow from numTables alone, so a mismatch is only a warning. For 10 tables
  // the largest power of two is 8, which gives searchRange 8 * 16 = 128, entrySelector 3 and
  // rangeShift 160 - 128 = 32.
  CheckSearchParameters();
  if (fOffsetTable.numTables < 8) {
    Integrity().AddIssue("offset table numTables suspiciously low (found %d)",
                         {static_cast<int32_t>(fOffsetTable.numTables)}, TIssueType::itWarning);
  } else if (fOffsetTable.numTables > 30) {
    Integrity().AddIssue("offset table numTables suspiciously high (found %d)",
                         {static_cast<int32_t>(fOffsetTable.numTables)}, TIssueType::itWarning);
  }
}

void TSFNTFontReader::CheckSearchParameters() {
  const TSearchParameters p = CalcSearchParameters(fOffsetTable.numTables, 16);
  if (fOffsetTable.searchRange != p.SearchRange) {
    Integrity().AddIssue("offset table searchRange not correct (found %d but should be %d)",
                         {static_cast<int32_t>(fOffsetTable.searchRange), p.SearchRange}, TIssueType::itWarning);
  }
  if (fOffsetTable.entrySelector != p.EntrySelector) {
    Integrity().AddIssue("offset table entrySelector not correct (found %d but should be %d)",
                         {static_cast<int32_t>(fOffsetTable.entrySelector), p.EntrySelector}, TIssueType::itWarning);
  }
  if (fOffsetTable.rangeShift != p.RangeShift) {
    Integrity().AddIssue("offset table rangeShift not correct (found %d but should be %d)",
                         {static_cast<int32_t>(fOffsetTable.rangeShift), p.RangeShift}, TIssueType::itWarning);
  }
}

void TSFNTFontReader::ReadTableRecords() {
  fTableRecordList.clear();
  // Never reserve more than the file can hold: the count comes from the file.
  if (fStream.Has(static_cast<uint64_t>(fOffsetTable.numTables) * 16)) fTableRecordList.reserve(fOffsetTable.numTables);
  for (uint32_t i = 0; i < fOffsetTable.numTables; ++i) {
    if (!fStream.Has(16)) {
      Integrity().AddIssue("Failed to read table records: Stream too short", TIssueType::itError);
    }
    TTableRecord record;
    fStream.ReadTag(record.tag);
    fStream.ReadU32(record.checkSum);
    fStream.ReadU32(record.offset);
    fStream.ReadU32(record.length);
    // An offset equal to the file size passes here; the next test judges offset and length
    // together.
    if (record.offset > fStream.Size()) {
      Integrity().AddIssue("Table offset (%d) is out of range. Table tag: %s",
                           {record.offset, SFNTTagToString(record.tag)}, TIssueType::itError);
    }
    if (!fStream.Contains(record.offset, record.length)) {
      Integrity().AddIssue("Table length is out of range: " + SFNTTagToString(record.tag), TIssueType::itError);
    }
    // A table that begins inside the offset table or the directory would read them as its own
    // data: its offset cannot be right.
    const uint64_t directoryEnd = fStart + 12 + 16ull * fOffsetTable.numTables;
    // With fStart 0 and 10 tables the directory ends at 12 + 160 = 172, so a non-empty table at
    // 100 is refused and one at 172 accepted. A table that ends at or before fStart is also
    // accepted. The sum is made in 64 bits so that a large offset and length cannot wrap round.
    if (record.length != 0 && record.offset < directoryEnd && record.offset + uint64_t{record.length} > fStart) {
      Integrity().AddIssue("Table offset (%d) is out of range. Table tag: %s",
                           {record.offset, SFNTTagToString(record.tag)}, TIssueType::itError);
    }
    fTableRecordList.push_back(record);
  }
}

void TSFNTFontReader::ReadTables() {
  // Runs from the last record to the first, so the font's list is in reverse directory order and,
  // of records with the same tag, the last one in the directory is kept.
  for (size_t i = fTableRecordList.size(); i-- > 0;) {
    const TTableRecord& record = fTableRecordList[i];
    for (int k = 0; k < 4; ++k) {
      // The first character of a tag is in the high byte, so the shifts are 24, 16, 8 and 0. The
      // break below limits a tag to one warning.
      const uint8_t c = static_cast<uint8_t>(record.tag >> (24 - 8 * k));
      if (c < 0x20 || c > 0x7E) {
        Integrity().AddIssue("Invalid table tag. Table tag: %s", {SFNTTagToString(record.tag)}, TIssueType::itWarning);
        break;
      }
    }
    // Tested before the table is created, so a duplicate is neither parsed nor checksummed.
    if (fFont.Tables().Exists(record.tag)) {
      Integrity().AddIssue("Duplicate table found (%s)", {SFNTTagToString(record.tag)}, TIssueType::itWarning);
      continue;
    }
    TSFNTTable* table = fFont.AddTable(CreateTable(record));
    if (record.checkSum != table->Checksum()) DoTableChecksumFailed(*table, record.checkSum);
  }
}

void TSFNTFontReader::ValidateTables() {
  const TSFNTValidation font(fStream, fFont.Tables(), Integrity());
  // A separate pass, since a table may need another that was loaded after it.
  for (TSFNTTable* table : fFont.Tables()) table->Validate(font);
  const TSFNTTableList& tables = fFont.Tables();
  const bool outlines = tables.Exists(SFNTSignature("glyf")) || tables.Exists(SFNTSignature("CFF ")) ||
                        tables.Exists(SFNTSignature("CFF2"));
  // A font without outline tables is not required to have the horizontal metrics.
  if (!outlines) return;
  // Every glyph's advance comes from these two; the metrics table checks itself against the
  // header (service/sfntfont/tables/hmtx.h).
  if (!tables.Exists(SFNTSignature("hhea"))) Integrity().AddIssue("No hhea table found", TIssueType::itError);
  if (!tables.Exists(SFNTSignature("hmtx"))) Integrity().AddIssue("No hmtx table found", TIssueType::itError);
}

std::unique_ptr<TSFNTTable> TSFNTFontReader::CreateTable(const TTableRecord& aRecord) {
  std::unique_ptr<TSFNTTable> table = TSFNTTables::CreateTable(aRecord.tag, Integrity());
  if (aRecord.length == 0) {
    Integrity().AddIssue("Table 0x%.5x has a size of 0 bytes", {aRecord.tag}, TIssueType::itWarning);
    return table;
  }
  // The directory was checked against the file, so the record's range lies inside it.
  TBigEndianReader tableStream;
  if (!fStream.SubReader(aRecord.offset, aRecord.length, tableStream)) {
    Integrity().AddIssue("Table length is out of range: " + SFNTTagToString(aRecord.tag), TIssueType::itError);
  }
  table->LoadFromStream(tableStream, fFont.LoadFlags());
  table->SetOffset(aRecord.offset);
  // The SFNT checksum sums 32-bit words, so the length is rounded up to a multiple of four: 5
  // becomes 8, and 8 stays 8. The 64-bit arithmetic keeps lengths near the 32-bit limit from
  // wrapping to zero. The reader is clamped because the last table's padding may lie beyond the
  // end of the file.
  const uint64_t padded = (static_cast<uint64_t>(aRecord.length) + 3) & ~uint64_t{3};
  table->CalculateChecksum(fStream.ClampedSubReader(aRecord.offset, padded));
  return table;
}

// A wrong checksum is only a warning: the table is already in the font and stays there.
void TSFNTFontReader::DoTableChecksumFailed(TSFNTTable& aTable, uint32_t aExpected) {
  Integrity().AddIssue("Table checksum for %s failed. 0x%.8x expected but 0x%.8x found",
                       {SFNTTagToString(aTable.GetSignature()), aExpected, aTable.Checksum()}, TIssueType::itWarning);
}

}  // namespace vm
