#pragma once
// The font header ("head"), read by every SFNT font.
#include "service/sfntfont/tables.h"

namespace vm {

enum class THeadFlag : uint8_t {
  hfBaselineAtYIs0 = 0,
  hfLeftSidebearingAtXIs0 = 1,
  hfInstructionsDependOnPointSize = 2,
  hfForcePPEMToInteger = 3,
  hfInstructionsAlterAdvanceWidth = 4,
  hfVerticalLayout = 5,
  hfReserved6 = 6,
  hfLinguisticRenderingLayout = 7,
  hfMetamorphosisEffects = 8,
  hfStrongRightToLeft = 9,
  hfIndicRearrangement = 10,
  hfLossless = 11,
  hfConverted = 12,
  hfCleartypeOptimized = 13,
};
using THeadFlags = uint16_t;    // bit n = THeadFlag n
using THeadMacStyle = uint16_t; // bit 0 bold, 1 italic, 2 underline, 3 outline, 4 shadow, 5 condensed, 6 extended

struct THeadTable {
  TFixed version;
  TFixed fontRevision;
  uint32_t checkSumAdjustment = 0;
  uint32_t magicNumber = 0;
  THeadFlags flags = 0;
  uint16_t unitsPerEm = 0;
  TLongDateTime created;
  TLongDateTime modified;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  THeadMacStyle macStyle = 0;
  uint16_t lowestRecPPEM = 0;
  int16_t fontDirectionHint = 0;
  int16_t indexToLocFormat = 0;
  int16_t glyphDataFormat = 0;
};

class TSFNTHeadTable : public TSFNTTable {
  VM_CLASS(TSFNTHeadTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("head");
  static constexpr uint32_t kMagicNumber = 0x5F0F3CF5;
  static constexpr uint32_t kRecordSize = 54;

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Reads the 54-byte record; a shorter table is the error "Unable to read head table!", a
  // unitsPerEm of 0 the error "Invalid head table unitsPerEm 0!", a wrong magic number a warning.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;
  // The plain checksum minus checkSumAdjustment: the checksum with that field taken as zero.
  void CalculateChecksum(const TBigEndianReader& aStream) override;

  const THeadTable& TableData() const { return fTableData; }
  uint32_t MagicNumber() const { return fTableData.magicNumber; }
  TFixed Version() const { return fTableData.version; }
  TFixed Revision() const { return fTableData.fontRevision; }
  uint16_t UnitsPerEM() const { return fTableData.unitsPerEm; }
  TLongDateTime Created() const { return fTableData.created; }
  TLongDateTime Modified() const { return fTableData.modified; }
  THeadMacStyle MacStyle() const { return fTableData.macStyle; }
  int16_t IndexToLocFormat() const { return fTableData.indexToLocFormat; }

 private:
  THeadTable fTableData;
};

}  // namespace vm
