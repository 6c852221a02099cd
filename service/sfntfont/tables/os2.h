/*
 * Keeps the decoded fields in one plain struct and hands them out through read-only accessors.
 * LoadFromStream fills the struct; before it runs, and for fields that the table's version lacks,
 * the numeric accessors give zero. A zero can therefore mean absent as well as stored, and callers
 * that care must look at Version too.
 */
#pragma once
// The OS/2 and Windows metrics table ("OS/2"): the first 100 bytes; size and vertical metrics
// are tested.
#include <array>
#include <string>

#include "common/fontinformation.h"
#include "service/sfntfont/tables.h"

namespace vm {

using TOS2Selection = uint16_t;  // fsSelection bits

// Members stand in file order but are decoded one at a time, since the file is big-endian; the
// struct is no image of the file's bytes.
struct TOS2Table {
  uint16_t version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 0;
  uint16_t usWidthClass = 0;
  uint16_t fsType = 0;
  int16_t ySubscriptXSize = 0, ySubscriptYSize = 0, ySubscriptXOffset = 0, ySubscriptYOffset = 0;
  int16_t ySuperscriptXSize = 0, ySuperscriptYSize = 0, ySuperscriptXOffset = 0, ySuperscriptYOffset = 0;
  int16_t yStrikeoutSize = 0, yStrikeoutPosition = 0;
  // The high byte is the class, the low byte the subclass: 0x0C05 is class 12, subclass 5.
  int16_t sFamilyClass = 0;
  TPanose panose;
  // Range bit n is bit n % 32 of word n / 32: bit 57 is bit 25 of word 1.
  std::array<uint32_t, 4> UnicodeRange{};  // ulUnicodeRange1 .. 4
  // Four characters with no terminating zero, so data() is not a C string.
  std::array<char, 4> achVendID{};
  TOS2Selection fsSelection = 0;
  uint16_t usFirstCharIndex = 0, usLastCharIndex = 0;
  int16_t sTypoAscender = 0, sTypoDescender = 0, sTypoLineGap = 0;
  int16_t usWinAscent = 0, usWinDescent = 0;
  // Stays zero for version 0, whose record ends at byte 78.
  std::array<uint32_t, 2> CodePageRange{};  // ulCodePageRange1, 2
  // These and the three fields below them are filled from version 2 on.
  int16_t sxHeight = 0, sCapHeight = 0;
  uint16_t usDefaultChar = 0, usBreakChar = 0, usMaxContext = 0;
  uint16_t usLowerOpticalPS = 0, usUpperOpticalPS = 0;  // not used
};

class TSFNTOS2Table : public TSFNTTable {
  VM_CLASS(TSFNTOS2Table, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("OS/2");
  // Also the size of the load buffer: bytes from 100 on are not decoded, and a longer table fails
  // the size check.
  static constexpr uint32_t kMaxRecordSize = 100;

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Two bytes or fewer: warning, weight 400, nothing else. A size that does not suit the version
  // (0: 78, 1: 86, 2..4: 96, others 100) clears Valid with a warning. A valid table whose
  // usWinAscent and usWinDescent are both 0 is an error.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  const TOS2Table& TableData() const { return fTableData; }
  uint16_t Version() const { return fTableData.version; }
  int16_t AvgCharWidth() const { return fTableData.xAvgCharWidth; }
  uint16_t WeightClass() const { return fTableData.usWeightClass; }
  uint16_t WidthClass() const { return fTableData.usWidthClass; }
  uint16_t fsType() const { return fTableData.fsType; }
  int16_t SubscriptXSize() const { return fTableData.ySubscriptXSize; }
  int16_t SubscriptYSize() const { return fTableData.ySubscriptYSize; }
  int16_t SubscriptXOffset() const { return fTableData.ySubscriptXOffset; }
  int16_t SubscriptYOffset() const { return fTableData.ySubscriptYOffset; }
  int16_t SuperscriptXSize() const { return fTableData.ySuperscriptXSize; }
  int16_t SuperscriptYSize() const { return fTableData.ySuperscriptYSize; }
  int16_t SuperscriptXOffset() const { return fTableData.ySuperscriptXOffset; }
  int16_t SuperscriptYOffset() const { return fTableData.ySuperscriptYOffset; }
  int16_t StrikeoutSize() const { return fTableData.yStrikeoutSize; }
  int16_t StrikeoutPosition() const { return fTableData.yStrikeoutPosition; }
  int16_t FamilyClass() const { return fTableData.sFamilyClass; }
  const TPanose& Panose() const { return fTableData.panose; }
  // The explicit length gives four characters every time, padding and zero bytes included.
  std::string VendorID() const { return std::string(fTableData.achVendID.data(), 4); }
  TOS2Selection Selection() const { return fTableData.fsSelection; }
  int16_t TypoAscender() const { return fTableData.sTypoAscender; }
  int16_t TypoDescender() const { return fTableData.sTypoDescender; }
  int16_t TypoLineGap() const { return fTableData.sTypoLineGap; }
  int16_t WinAscent() const { return fTableData.usWinAscent; }
  int16_t WinDescent() const { return fTableData.usWinDescent; }
  // Zero for versions 0 and 1, where it is not a measured height; the same holds for CapHeight.
  int16_t xHeight() const { return fTableData.sxHeight; }
  int16_t CapHeight() const { return fTableData.sCapHeight; }
  const std::array<uint32_t, 2>& CodePageRange() const { return fTableData.CodePageRange; }
  bool KnownVersion() const { return fKnownVersion; }
  bool Valid() const { return fValid; }
  // Version 0: the high byte of sFamilyClass is 12; other versions: bit 31 of ulCodePageRange1.
  bool IsSymbol() const;

 private:
  TOS2Table fTableData;
  bool fKnownVersion = false;
  // Set at the start of a load and cleared only by the size check, so it stays true for a table of
  // two bytes or fewer.
  bool fValid = false;
};

}  // namespace vm
