/*
 * Loading copies at most 100 bytes into a zeroed buffer, picks the size that suits the version and
 * decodes the fields in file order into fTableData. A wrong size is reported and decoding still
 * goes on; only a table of two bytes or fewer ends the load early. IsSymbol works on the decoded
 * record, so it needs a load first.
 */
#include "service/sfntfont/tables/os2.h"

#include <algorithm>
#include <cstring>

namespace vm {

bool TSFNTOS2Table::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  fKnownVersion = true;
  fValid = true;
  // The bytes the table has of the first 100, zero-filled beyond: every field then reads from
  // this buffer, never from outside the table.
  uint8_t buffer[kMaxRecordSize] = {};
  const uint32_t read = std::min(aStream.Size(), kMaxRecordSize);
  aStream.ReadBytes(buffer, read);
  TOS2Table& t = fTableData;
  if (read <= 2) {
    Integrity().AddIssue("OS/2 table invalid; table size: %d", {fSize}, TIssueType::itWarning);
    t.usWeightClass = 400;
    return result;
  }
  TBigEndianReader r(buffer, kMaxRecordSize);
  r.ReadU16(t.version);
  uint32_t expected = 100;
  if (t.version == 0) expected = 78;
  else if (t.version == 1) expected = 86;
  else if (t.version >= 2 && t.version <= 4) expected = 96;
  // Both tests count: a version 5 table of 104 bytes gives read 100, equal to expected, and only
  // fSize shows the surplus.
  if (read != expected || expected != fSize) {
    fValid = false;
    Integrity().AddIssue("OS/2 version (%d) size mismatch; expected %d read %d table size: %d",
                         {static_cast<int32_t>(t.version), expected, read, fSize}, TIssueType::itWarning);
  }
  // The reads follow the file order without seeking, so leaving one out would shift the fields
  // behind it.
  r.ReadS16(t.xAvgCharWidth);
  r.ReadU16(t.usWeightClass);
  r.ReadU16(t.usWidthClass);
  r.ReadU16(t.fsType);
  r.ReadS16(t.ySubscriptXSize);
  r.ReadS16(t.ySubscriptYSize);
  r.ReadS16(t.ySubscriptXOffset);
  r.ReadS16(t.ySubscriptYOffset);
  r.ReadS16(t.ySuperscriptXSize);
  r.ReadS16(t.ySuperscriptYSize);
  r.ReadS16(t.ySuperscriptXOffset);
  r.ReadS16(t.ySuperscriptYOffset);
  r.ReadS16(t.yStrikeoutSize);
  r.ReadS16(t.yStrikeoutPosition);
  r.ReadS16(t.sFamilyClass);
  r.ReadBytes(&t.panose, sizeof(TPanose));
  for (uint32_t& w : t.UnicodeRange) r.ReadU32(w);
  r.ReadBytes(t.achVendID.data(), 4);
  r.ReadU16(t.fsSelection);
  r.ReadU16(t.usFirstCharIndex);
  r.ReadU16(t.usLastCharIndex);
  r.ReadS16(t.sTypoAscender);
  r.ReadS16(t.sTypoDescender);
  r.ReadS16(t.sTypoLineGap);
  r.ReadS16(t.usWinAscent);
  r.ReadS16(t.usWinDescent);
  // The version decides here, not the size: a version 0 table of 86 bytes keeps the ranges zero.
  if (t.version >= 1) {
    for (uint32_t& w : t.CodePageRange) r.ReadU32(w);
  }
  if (t.version >= 2) {
    r.ReadS16(t.sxHeight);
    r.ReadS16(t.sCapHeight);
    r.ReadU16(t.usDefaultChar);
    r.ReadU16(t.usBreakChar);
    r.ReadU16(t.usMaxContext);
  }
  // A short table reads zeros from the fill, so the check is made only when the size was right:
  // version 0 with 70 bytes lacks both fields, which start at byte 74.
  if (fValid && t.usWinAscent == 0 && t.usWinDescent == 0) {
    Integrity().AddIssue("OS/2 (%d) usWinAscent and usWinDescent both 0!", {static_cast<int32_t>(t.version)},
                         TIssueType::itError);
  }
  return result;
}

bool TSFNTOS2Table::IsSymbol() const {
  if (fTableData.version != 0) return (fTableData.CodePageRange[0] >> 31) & 1;
  // The unsigned cast keeps a negative class from being sign-extended: 0x0C05 gives 12 and 0xFFFF
  // gives 255.
  return (static_cast<uint16_t>(fTableData.sFamilyClass) >> 8) == 12;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_os2, vm::TSFNTOS2Table)
