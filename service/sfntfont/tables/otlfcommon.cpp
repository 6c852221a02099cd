/*
 * Walks from the 10-byte header to the feature list and collects the tag of each record into
 * fFeatures. The script and lookup offsets and each record's own offset are read only to move the
 * stream along.
 */
#include "service/sfntfont/tables/otlfcommon.h"

namespace vm {

bool TSFNTOtlfCommonTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  uint32_t version = 0;
  uint16_t scriptList = 0, featureList = 0, lookupList = 0;
  if (!aStream.Has(10)) {
    Integrity().AddIssue("Unable to read opentype layout feature table header!", TIssueType::itError);
  }
  aStream.ReadU32(version);
  aStream.ReadU16(scriptList);
  aStream.ReadU16(featureList);
  aStream.ReadU16(lookupList);
  // The version is read as one number with the minor part in the low 16 bits: 0x00010001 gives 1
  // and passes.
  if ((version & 0xFFFF) > 1) {
    Integrity().AddIssue("Unsupported opentype layout feature table version %d!",
                         {static_cast<int32_t>(version & 0xFFFF)}, TIssueType::itWarning);
  }
  // An offset below 10, zero included, would point into the header, so the features stay empty.
  if (featureList < 10) return result;
  if (!aStream.Seek(featureList)) {
    Integrity().AddIssue("opentype layout feature featurelist offset %d out of range",
                         {static_cast<int32_t>(featureList)}, TIssueType::itError);
  }
  uint16_t count = 0;
  if (!aStream.ReadU16(count)) Integrity().AddIssue("Unable to read feature count!", TIssueType::itError);
  if (!aStream.Has(static_cast<uint64_t>(count) * 6)) {
    Integrity().AddIssue("Unable to read feature table records!", TIssueType::itError);
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t tag[4] = {};
    uint16_t offset = 0;
    aStream.ReadBytes(tag, 4);
    aStream.ReadU16(offset);
    // The cast matters for the top byte: from 0x80 on, shifting an int by 24 would reach its sign
    // bit.
    fFeatures.Add(tag[0] | (tag[1] << 8) | (tag[2] << 16) | (static_cast<uint32_t>(tag[3]) << 24));
  }
  return result;
}

}  // namespace vm
