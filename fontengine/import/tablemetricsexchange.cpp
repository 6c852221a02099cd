// The table classes' operations that move values between a table and the font model's variation
// types (the default master's metrics, the named instance): the import side the importer calls and
// the export side a font writer calls. They live with the importer because the tables sit below
// the variation types.
#include <algorithm>
#include <cmath>

#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/variations/vardatatypes.h"

namespace vm::fe {

namespace {

// Clamps before the cast, since converting a double outside the target's range is undefined. The
// cast drops the fraction towards zero (-3.7 gives -3), so a caller that needs another rounding
// does it first, as the head box does.
int16_t Clamp16(double aValue) { return static_cast<int16_t>(std::clamp(aValue, -32768.0, 32767.0)); }
// Negative values become 0 and values above 65535 become 65535, rather than wrapping round.
uint16_t ClampU16(int32_t aValue) { return static_cast<uint16_t>(std::clamp(aValue, 0, 0xFFFF)); }
int16_t Clamp16(int32_t aValue) { return static_cast<int16_t>(std::clamp(aValue, -32768, 32767)); }

}  // namespace

// ---- head

void TTableHead::MetricsExport(const TGlobalMetrics& aGlobalMetrics, const TVarInstance& aVarInstance,
                               const TCalculatedProperties& aCalculatedProperties) {
  fFontRevision = aGlobalMetrics.FontRevision;
  fUnitsPerEm = static_cast<uint16_t>(aGlobalMetrics.UnitsPerEm);
  Created = aGlobalMetrics.Created;
  Modified = aGlobalMetrics.Modified;
  fFlags = static_cast<uint16_t>(aGlobalMetrics.Flags);
  // The clamp has a floor of 7, so an unset 0 is written as 7.
  LowestRecPPEM = static_cast<uint16_t>(std::clamp(aGlobalMetrics.LowestRecPPEM, 7, 0xFFFF));
  // fsSelection bold, italic, underscore and outlined as macStyle's bits.
  const int32_t selection = aVarInstance.Selection;
  // Cleared first because the loop only sets bits. A Selection of 0x21 has bits 0 and 5: bit 5
  // gives 1 and bit 0 gives 2, so MacStyle becomes 3. Selection bits without a pair in the list
  // are not carried over.
  MacStyle = 0;
  const std::pair<int32_t, uint16_t> styles[] = {{1 << 5, 1 << 0}, {1 << 0, 1 << 1}, {1 << 1, 1 << 2}, {1 << 3, 1 << 3}};
  for (const auto& [from, to] : styles)
    if (selection & from) MacStyle |= to;
  const TDoubleRect& box = aCalculatedProperties.BoundingBoxInfo.BoundingBox;
  // The minima round down and the maxima up, so the integer box still encloses a fractional one:
  // -10.2 to 500.1 becomes -11 to 501. The rectangle's Top supplies yMin and its Bottom yMax, so
  // Top is the lower y value here.
  xMin = Clamp16(std::floor(box.Left));
  yMin = Clamp16(std::floor(box.Top));
  xMax = Clamp16(std::ceil(box.Right));
  yMax = Clamp16(std::ceil(box.Bottom));
}

// ---- hhea and vhea

void TTableHhea::VariationMetricsImport(TVariationMetrics& aMetrics, TMetricsExtended& aMetricsExtended) const {
  // The horizontal line metrics go to TMetricsExtended and only the caret values to
  // TVariationMetrics; MetricsExport reads them back from the same two places.
  aMetricsExtended.Ascender = Ascender;
  aMetricsExtended.Descender = Descender;
  aMetricsExtended.LineGap = LineGap;
  aMetrics.CaretSlopeRise = CaretSlopeRise;
  aMetrics.CaretSlopeRun = CaretSlopeRun;
  aMetrics.CaretOffset = CaretOffset;
}

void TTableHhea::MetricsExport(const TVariationMetrics& aVariationMetrics, const TMetricsExtended& aMetricsExtended,
                               const TCalculatedProperties& aCalculatedProperties, int32_t aNumberOfHMetrics) {
  // 1.0 as a 16.16 fixed number.
  fVersion = TFixedRec::FromInt32(0x10000);
  Ascender = Clamp16(aMetricsExtended.Ascender);
  Descender = Clamp16(aMetricsExtended.Descender);
  LineGap = Clamp16(aMetricsExtended.LineGap);
  // Advances are unsigned in the table, while the side bearings and the extent below are signed
  // and may be negative.
  AdvanceMax = ClampU16(aCalculatedProperties.AdvanceWidthMax);
  MinSideBearing1 = Clamp16(aCalculatedProperties.MinLeftSideBearing);
  MinSideBearing2 = Clamp16(aCalculatedProperties.MinRightSideBearing);
  MaxExtent = Clamp16(aCalculatedProperties.MaxXExtent);
  CaretSlopeRise = Clamp16(aVariationMetrics.CaretSlopeRise);
  CaretSlopeRun = Clamp16(aVariationMetrics.CaretSlopeRun);
  CaretOffset = Clamp16(aVariationMetrics.CaretOffset);
  Reserved = {};
  MetricDataFormat = 0;
  // The caller's count has to agree with the hmtx data written: a reader uses it to tell the full
  // advance and bearing records from the trailing entries that hold only a bearing.
  NumberOfLongMetrics = ClampU16(aNumberOfHMetrics);
}

// Unlike hhea, all six values go to TVariationMetrics, under their own Vert names, so they do not
// overwrite the horizontal ones.
void TTableVhea::VariationMetricsImport(TVariationMetrics& aMetrics) const {
  aMetrics.VertTypoAscender = Ascender;
  aMetrics.VertTypoDescender = Descender;
  aMetrics.VertTypoLineGap = LineGap;
  aMetrics.VertCaretSlopeRise = CaretSlopeRise;
  aMetrics.VertCaretSlopeRun = CaretSlopeRun;
  aMetrics.VertCaretOffset = CaretOffset;
}

void TTableVhea::MetricsExport(const TVariationMetrics& aVariationMetrics, const TCalculatedProperties& aCalculatedProperties) {
  Ascender = Clamp16(aVariationMetrics.VertTypoAscender);
  Descender = Clamp16(aVariationMetrics.VertTypoDescender);
  LineGap = Clamp16(aVariationMetrics.VertTypoLineGap);
  AdvanceMax = ClampU16(aCalculatedProperties.AdvanceHeightMax);
  // The same two fields that hold the left and right minima in hhea hold the top and bottom ones
  // here.
  MinSideBearing1 = Clamp16(aCalculatedProperties.MinTopSideBearing);
  MinSideBearing2 = Clamp16(aCalculatedProperties.MinBottomSideBearing);
  MaxExtent = Clamp16(aCalculatedProperties.MaxYExtent);
  CaretSlopeRise = Clamp16(aVariationMetrics.VertCaretSlopeRise);
  CaretSlopeRun = Clamp16(aVariationMetrics.VertCaretSlopeRun);
  CaretOffset = Clamp16(aVariationMetrics.VertCaretOffset);
}

// ---- OS/2

namespace {

// The OS/2 fields that are variation metrics, in both directions (the win values are unsigned and
// go on their own).
const std::pair<int16_t TTableOS_2::*, int32_t TVariationMetrics::*> cOS2Metrics[] = {
    {&TTableOS_2::sTypoAscender, &TVariationMetrics::TypoAscender},
    {&TTableOS_2::sTypoDescender, &TVariationMetrics::TypoDescender},
    {&TTableOS_2::sTypoLineGap, &TVariationMetrics::TypoLineGap},
    {&TTableOS_2::sxHeight, &TVariationMetrics::xHeight},
    {&TTableOS_2::sCapHeight, &TVariationMetrics::CapHeight},
    {&TTableOS_2::ySubscriptXSize, &TVariationMetrics::SubscriptXSize},
    {&TTableOS_2::ySubscriptYSize, &TVariationMetrics::SubscriptYSize},
    {&TTableOS_2::ySubscriptXOffset, &TVariationMetrics::SubscriptXOffset},
    {&TTableOS_2::ySubscriptYOffset, &TVariationMetrics::SubscriptYOffset},
    {&TTableOS_2::ySuperscriptXSize, &TVariationMetrics::SuperscriptXSize},
    {&TTableOS_2::ySuperscriptYSize, &TVariationMetrics::SuperscriptYSize},
    {&TTableOS_2::ySuperscriptXOffset, &TVariationMetrics::SuperscriptXOffset},
    {&TTableOS_2::ySuperscriptYOffset, &TVariationMetrics::SuperscriptYOffset},
    {&TTableOS_2::yStrikeoutSize, &TVariationMetrics::StrikeoutSize},
    {&TTableOS_2::yStrikeoutPosition, &TVariationMetrics::StrikeoutPosition}};

}  // namespace

// Walks the member pointer pairs of cOS2Metrics, which ExportData walks the other way, so a pair
// added there takes part in both import and export. Widening from 16 to 32 bits loses nothing on
// this side.
void TTableOS_2::VariationMetricsImport(TVariationMetrics& aMetrics) const {
  for (const auto& [table, metrics] : cOS2Metrics) aMetrics.*metrics = this->*table;
  // These are unsigned, so a pointer to an int16_t member cannot name them; a value such as 40000
  // arrives as 40000 and not as a negative number.
  aMetrics.WinAscent = usWinAscent;
  aMetrics.WinDescent = usWinDescent;
}

void TTableOS_2::VarInstanceImport(TVarInstance& aVarInstance) const {
  aVarInstance.WidthClass = usWidthClass;
  aVarInstance.WeightClass = usWeightClass;
  aVarInstance.Panose = panose;
  aVarInstance.FamilyClass = sFamilyClass;
  // The bits are copied whole, bit 7 included; on export that bit is taken from UseTypoMetrics
  // instead.
  aVarInstance.Selection = fsSelection;
}

void TTableOS_2::ExportData(const TGlobalMetrics& aGlobalMetrics, const TVariationMetrics& aVariationMetrics,
                            const TVarInstance& aVarInstance, const TCalculatedProperties& aCalculatedProperties,
                            bool aIsSymbol) {
  const TVariationMetrics& v = aVariationMetrics;
  Version = aIsSymbol ? 1 : 4;
  xAvgCharWidth = Clamp16(aCalculatedProperties.AvgCharWidth);
  usWeightClass = ClampU16(aVarInstance.WeightClass);
  usWidthClass = ClampU16(aVarInstance.WidthClass);
  sFamilyClass = Clamp16(aVarInstance.FamilyClass);
  panose = aVarInstance.Panose;
  fsType = ClampU16(aGlobalMetrics.FontEmbedding);
  // The model's values have 32 bits and may have grown past the field, so each is limited to the
  // signed 16-bit range: 40000 is written as 32767.
  for (const auto& [table, metrics] : cOS2Metrics) this->*table = Clamp16(v.*metrics);
  ulUnicodeRange1 = aGlobalMetrics.UnicodeRange1;
  ulUnicodeRange2 = aGlobalMetrics.UnicodeRange2;
  ulUnicodeRange3 = aGlobalMetrics.UnicodeRange3;
  ulUnicodeRange4 = aGlobalMetrics.UnicodeRange4;
  ulCodePageRange1 = aGlobalMetrics.CodePageRange1;
  ulCodePageRange2 = aGlobalMetrics.CodePageRange2;
  achVendID = aGlobalMetrics.VendID;
  // Bit 7 comes from UseTypoMetrics alone, whatever the instance holds: a Selection of 0xC0 gives
  // 0x40 when the flag is off, and 0x40 gives 0xC0 when it is on. The other bits pass through.
  fsSelection = static_cast<uint16_t>((aVarInstance.Selection & ~0x80) | (aGlobalMetrics.UseTypoMetrics ? 0x80 : 0));
  // The fields have 16 bits, so a character beyond the basic plane is stored as 0xFFFF: 0x1F600
  // becomes 65535, where a plain cast would leave 0xF600.
  usFirstCharIndex = ClampU16(aCalculatedProperties.FirstCharacter);
  usLastCharIndex = ClampU16(aCalculatedProperties.LastCharacter);
  usWinAscent = ClampU16(v.WinAscent);
  usWinDescent = ClampU16(v.WinDescent);
  usDefaultChar = 0;
  usBreakChar = ClampU16(aCalculatedProperties.BreakChar);
  usMaxContext = 0;
}

// ---- post

void TTablePost::GlobalMetricsImport(TMetricsExtended& aMetricsExtended) const { aMetricsExtended.ItalicAngle = ItalicAngle(); }

void TTablePost::VariationMetricsImport(TVariationMetrics& aVariationMetrics) const {
  aVariationMetrics.UnderlineThickness = fUnderlineThickness;
  aVariationMetrics.UnderlinePosition = fUnderlinePosition;
}

void TTablePost::ExportData(const TVariationMetrics& aVariationMetrics, const TMetricsExtended& aMetricsExtended,
                            const TVarInstance& aVarInstance) {
  fItalicAngle.SetValue(aMetricsExtended.ItalicAngle);
  // Derived from the Panose digits and not from the advance widths. Both must match, so a
  // Proportion of 9 under another FamilyType gives 0; the conditional applies to the whole &&
  // expression.
  fIsFixedPitch = aVarInstance.Panose.FamilyType == 2 && aVarInstance.Panose.Proportion == 9 ? 1 : 0;
  fUnderlineThickness = Clamp16(aVariationMetrics.UnderlineThickness);
  fUnderlinePosition = Clamp16(aVariationMetrics.UnderlinePosition);
}

// ---- gasp

void TTableGasp::VariationMetricsImport(TVariationMetrics& aVariationMetrics) const {
  // At most the first ten ranges are carried. A table with fewer leaves the remaining slots of
  // aVariationMetrics as they were.
  for (int32_t i = 0; i < Count() && i < 10; ++i) aVariationMetrics.SetGasp(i, Items(i).RangeMaxPPEM);
}

// Updates only the ranges the table already has and adds none, so they must be in place before the
// call; an empty table stays empty. With four ranges, slots 0 to 3 are written back, and any range
// past the tenth keeps its limit.
void TTableGasp::MetricsExport(const TVariationMetrics& aVariationMetrics) {
  for (int32_t i = 0; i < Count() && i < 10; ++i) Items(i).RangeMaxPPEM = aVariationMetrics.GetGasp(i);
}

}  // namespace vm::fe
