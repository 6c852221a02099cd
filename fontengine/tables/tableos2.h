#pragma once
// The 'OS/2' table (big-endian), versions 0 to 5: version, xAvgCharWidth, usWeightClass,
// usWidthClass, fsType, ten subscript/superscript/strikeout values, sFamilyClass, PANOSE (10),
// four Unicode ranges, achVendID (4), fsSelection, first and last char index, typo ascender,
// descender and line gap, win ascent and descent | v1: two code-page ranges | v2: sxHeight,
// sCapHeight, usDefaultChar, usBreakChar, usMaxContext | v5: lower and upper optical point size.
// A weight class of 0 or above 1000 reads as 400; a version below 4 is raised to 4 after loading.
#include <cstdint>

#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/tables/generalfontinfo.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TVariationMetrics;
class TVarInstance;

class TTableOS_2 : public TBinaryTable {
 public:
  explicit TTableOS_2(std::string_view aTableTag = "OS/2");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  void GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const;
  void AddGeneralFontInfo(TGeneralFontInfoItem& aItem) const;
  // Typo ascender, descender and line gap, win ascent and descent (the descent as stored, a
  // positive distance below the baseline), x-height, cap height and the subscript, superscript
  // and strikeout values into the variation metrics.
  void VariationMetricsImport(TVariationMetrics& aMetrics) const;
  // Width, weight and family class, PANOSE and selection into the named instance.
  void VarInstanceImport(TVarInstance& aVarInstance) const;
  // The table of a font written from a container: version 1 for a symbol font, else 4; the
  // calculated average width, first, last and break character; the instance's classes, PANOSE
  // and selection (bit 7 from the global metrics' typo flag); embedding, ranges and vendor from
  // the global metrics; the vertical values from the variation metrics; default char and
  // maximum context 0.
  void ExportData(const TGlobalMetrics& aGlobalMetrics, const TVariationMetrics& aVariationMetrics,
                  const TVarInstance& aVarInstance, const TCalculatedProperties& aCalculatedProperties, bool aIsSymbol);

  uint16_t Version = 4;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 400, usWidthClass = 5, fsType = 8;
  int16_t ySubscriptXSize = 1434, ySubscriptYSize = 1331, ySubscriptXOffset = 0, ySubscriptYOffset = 283,
          ySuperscriptXSize = 1434, ySuperscriptYSize = 1331, ySuperscriptXOffset = 0, ySuperscriptYOffset = 977,
          yStrikeoutSize = 102, yStrikeoutPosition = 530, sFamilyClass = 0;
  TPanose panose;
  uint32_t ulUnicodeRange1 = 3, ulUnicodeRange2 = 0, ulUnicodeRange3 = 0, ulUnicodeRange4 = 0;
  TTag achVendID = "    ";
  uint16_t fsSelection = 0x40, usFirstCharIndex = 0, usLastCharIndex = 0;
  int16_t sTypoAscender = 1491, sTypoDescender = -431, sTypoLineGap = 307;
  uint16_t usLowerPointSize = 0, usUpperPointSize = 0xFFFF;
  uint32_t ulCodePageRange2 = 0, ulCodePageRange1 = 1;
  int16_t sCapHeight = 0, sxHeight = 0;
  uint16_t usDefaultChar = 0, usBreakChar = 0, usWinAscent = 1854, usWinDescent = 434, usMaxContext = 0;
};

}  // namespace vm::fe
