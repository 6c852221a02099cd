/*
 * Decodes the header, then the design axes, then the axis values, seeking to each record by its
 * offset. Axes land in fAxisRecords, values of formats 1 to 3 in fAxisValueTables. A value names
 * its axis by AxisIndex, a position in fAxisRecords that is stored as read, so code that uses it
 * must compare it with the number of axes.
 */
#include "service/sfntfont/tables/stat.h"

namespace vm {

bool TSFNTStatTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  TFontIntegrity& integrity = Integrity();
  if (!aStream.Has(20)) integrity.AddIssue("Unable to read stattable header!", TIssueType::itError);
  uint16_t majorVersion = 0, minorVersion = 0, designAxisSize = 0, designAxisCount = 0, axisValueCount = 0,
           elidedFallbackNameID = 0;
  uint32_t designAxesOffset = 0, offsetToAxisValueOffsets = 0;
  aStream.ReadU16(majorVersion);
  aStream.ReadU16(minorVersion);
  aStream.ReadU16(designAxisSize);
  aStream.ReadU16(designAxisCount);
  aStream.ReadU32(designAxesOffset);
  aStream.ReadU16(axisValueCount);
  aStream.ReadU32(offsetToAxisValueOffsets);
  aStream.ReadU16(elidedFallbackNameID);
  fAxisValueCount = axisValueCount;
  if (majorVersion != 1) integrity.AddIssue("Unsupported stat table version %d!", {majorVersion}, TIssueType::itWarning);

  fAxisRecords.resize(designAxisCount);
  for (uint32_t i = 0; i < designAxisCount; ++i) {
    // The step comes from the file, so axis records longer than the 8 bytes read here still line
    // up: offset 20 and size 8 put axis 2 at 36. The 64-bit sum keeps large offsets from wrapping.
    const uint64_t position = designAxesOffset + static_cast<uint64_t>(i) * designAxisSize;
    if (!aStream.Seek(position))
      integrity.AddIssue("STAT designAxesOffset %d out of range", {position}, TIssueType::itError);
    TAxisRecord& axis = fAxisRecords[i];
    if (!(aStream.ReadTag(axis.axisTag) && aStream.ReadU16(axis.axisNameID) && aStream.ReadU16(axis.axisOrdering)))
      integrity.AddIssue("Unable to read axis records!", TIssueType::itError);
  }

  if (axisValueCount != 0) {
    // The offset array is expected straight behind the axes: 2 axes of 8 bytes at 20 put it at 36.
    if (designAxesOffset + static_cast<uint64_t>(designAxisCount) * designAxisSize != offsetToAxisValueOffsets)
      integrity.AddIssue("Incorrect offsetToAxisValueOffsets offset %d!", {offsetToAxisValueOffsets},
                         TIssueType::itError);
    std::vector<uint16_t> offsets(axisValueCount);
    bool ok = aStream.Seek(offsetToAxisValueOffsets);
    // The first failed read stops the others, so the whole array gives one issue at most.
    for (uint16_t& offset : offsets) ok = ok && aStream.ReadU16(offset);
    if (!ok) integrity.AddIssue("Unable to read stattable header!", TIssueType::itError);

    for (uint16_t offset : offsets) {
      // Offsets count from the start of the offset array, not of the table: an array at 36 and an
      // offset of 4 give 40.
      const uint64_t position = static_cast<uint64_t>(offsetToAxisValueOffsets) + offset;
      if (!aStream.Seek(position))
        integrity.AddIssue("STAT AxisValueOffset %d out of range", {position}, TIssueType::itError);
      auto read16 = [&](uint16_t& aValue) {
        if (!aStream.ReadU16(aValue)) integrity.AddIssue("Unable to read axis value table!", TIssueType::itError);
      };
      auto readFixed = [&](TFixed& aValue) {
        if (!TFixed::Read(aStream, aValue)) integrity.AddIssue("Unable to read axis value table!", TIssueType::itError);
      };
      uint16_t format = 0;
      read16(format);
      // Formats 1 to 3 share the three fields read next and a first value, then differ in what
      // follows: 12, 20 and 16 bytes in all.
      if (format >= 1 && format <= 3) {
        uint16_t axisIndex = 0, flags = 0, valueNameID = 0;
        read16(axisIndex);
        read16(flags);
        read16(valueNameID);
        TAxisValueTable& value = fAxisValueTables.AddAxisValueTable();
        value.Format = format;
        value.AxisIndex = axisIndex;
        value.Flags = flags;
        value.ValueNameID = valueNameID;
        readFixed(value.Value);
        if (format == 2) {
          readFixed(value.RangeMinValue);
          readFixed(value.RangeMaxValue);
        } else if (format == 3) {
          readFixed(value.LinkedValue);
        }
      } else if (format == 4) {
        // Read only to check that the fields are there; the per-axis entries behind them are not
        // read. Formats outside 1 to 4 are passed over without an issue.
        uint16_t axisCount = 0, flags = 0, valueNameID = 0;
        read16(axisCount);
        read16(flags);
        read16(valueNameID);
      }
    }
  }
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_stat, vm::TSFNTStatTable)
