#include "fontengine/tables/tableos2.h"

namespace vm::fe {

TTableOS_2::TTableOS_2(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableOS_2", "OS/2", aTableTag);
}

void TTableOS_2::LoadFromBytes(std::span<const uint8_t> aBytes) {
  TPaddedReader r(aBytes);
  Version = r.NextU16();
  xAvgCharWidth = r.NextS16();
  usWeightClass = r.NextU16();
  if (usWeightClass == 0 || usWeightClass > 1000) usWeightClass = 400;
  usWidthClass = r.NextU16();
  fsType = r.NextU16();
  for (int16_t* v : {&ySubscriptXSize, &ySubscriptYSize, &ySubscriptXOffset, &ySubscriptYOffset, &ySuperscriptXSize,
                     &ySuperscriptYSize, &ySuperscriptXOffset, &ySuperscriptYOffset, &yStrikeoutSize,
                     &yStrikeoutPosition, &sFamilyClass})
    *v = r.NextS16();
  uint8_t* p = &panose.FamilyType;
  for (uint8_t* b : {p, &panose.SerifStyle, &panose.Weight, &panose.Proportion, &panose.Contrast,
                     &panose.StrokeVariation, &panose.ArmStyle, &panose.Letterform, &panose.Midline, &panose.XHeight})
    *b = r.NextU8();
  for (uint32_t* v : {&ulUnicodeRange1, &ulUnicodeRange2, &ulUnicodeRange3, &ulUnicodeRange4}) *v = r.NextU32();
  achVendID = UInt32ToTag(r.NextU32());
  fsSelection = r.NextU16();
  usFirstCharIndex = r.NextU16();
  usLastCharIndex = r.NextU16();
  sTypoAscender = r.NextS16();
  sTypoDescender = r.NextS16();
  sTypoLineGap = r.NextS16();
  usWinAscent = r.NextU16();
  usWinDescent = r.NextU16();
  ulCodePageRange1 = Version >= 1 ? r.NextU32() : 0;
  ulCodePageRange2 = Version >= 1 ? r.NextU32() : 0;
  sxHeight = sCapHeight = 0;
  usDefaultChar = usBreakChar = usMaxContext = 0;
  if (Version >= 2) {
    sxHeight = r.NextS16();
    sCapHeight = r.NextS16();
    usDefaultChar = r.NextU16();
    usBreakChar = r.NextU16();
    usMaxContext = r.NextU16();
  }
  usLowerPointSize = Version >= 5 ? r.NextU16() : 0;
  usUpperPointSize = Version >= 5 ? r.NextU16() : 0xFFFF;
  if (Version < 4) Version = 4;
}

std::vector<uint8_t> TTableOS_2::SaveToBytes() {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(Version);
  w.WriteInt16(xAvgCharWidth);
  for (uint16_t v : {usWeightClass, usWidthClass, fsType}) w.WriteUInt16(v);
  for (int16_t v : {ySubscriptXSize, ySubscriptYSize, ySubscriptXOffset, ySubscriptYOffset, ySuperscriptXSize,
                    ySuperscriptYSize, ySuperscriptXOffset, ySuperscriptYOffset, yStrikeoutSize, yStrikeoutPosition,
                    sFamilyClass})
    w.WriteInt16(v);
  for (uint8_t b : {panose.FamilyType, panose.SerifStyle, panose.Weight, panose.Proportion, panose.Contrast,
                    panose.StrokeVariation, panose.ArmStyle, panose.Letterform, panose.Midline, panose.XHeight})
    w.WriteUInt8(b);
  for (uint32_t v : {ulUnicodeRange1, ulUnicodeRange2, ulUnicodeRange3, ulUnicodeRange4}) w.WriteUInt32(v);
  w.WriteUInt32(TagToUInt32(achVendID));
  for (uint16_t v : {fsSelection, usFirstCharIndex, usLastCharIndex}) w.WriteUInt16(v);
  for (int16_t v : {sTypoAscender, sTypoDescender, sTypoLineGap}) w.WriteInt16(v);
  w.WriteUInt16(usWinAscent);
  w.WriteUInt16(usWinDescent);
  if (Version >= 1) {
    w.WriteUInt32(ulCodePageRange1);
    w.WriteUInt32(ulCodePageRange2);
  }
  if (Version >= 2) {
    w.WriteInt16(sxHeight);
    w.WriteInt16(sCapHeight);
    for (uint16_t v : {usDefaultChar, usBreakChar, usMaxContext}) w.WriteUInt16(v);
  }
  if (Version >= 5) {
    w.WriteUInt16(usLowerPointSize);
    w.WriteUInt16(usUpperPointSize);
  }
  return out;
}

void TTableOS_2::GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const {
  aGlobalMetrics.FontEmbedding = fsType;
  aGlobalMetrics.CodePageRange1 = ulCodePageRange1;
  aGlobalMetrics.CodePageRange2 = ulCodePageRange2;
  aGlobalMetrics.UnicodeRange1 = ulUnicodeRange1;
  aGlobalMetrics.UnicodeRange2 = ulUnicodeRange2;
  aGlobalMetrics.UnicodeRange3 = ulUnicodeRange3;
  aGlobalMetrics.UnicodeRange4 = ulUnicodeRange4;
  aGlobalMetrics.VendID = achVendID;
  aGlobalMetrics.UseTypoMetrics = (fsSelection & 0x80) != 0;
}

void TTableOS_2::AddGeneralFontInfo(TGeneralFontInfoItem& aItem) const {
  aItem.Weight = usWeightClass;
  aItem.FontSelection = fsSelection;
  aItem.IsRegular = (fsSelection & 0x40) != 0;
  aItem.Italic = (fsSelection & 1) ? 1 : 0;
  aItem.IsSymbol = Version >= 1 && (ulCodePageRange1 & 0x80000000u) != 0;
}

}  // namespace vm::fe
