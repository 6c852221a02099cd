/*
 * Reads and writes the maximum profile and exchanges its values with the font-wide metrics. Limits
 * gives the thirteen words as one list, so loading, saving and copying share a single field order.
 * ExportData refills the table from calculated and global values and chooses the version, which in
 * turn decides how much SaveToBytes writes.
 */
#include "fontengine/tables/tablemaxp.h"

#include <algorithm>

namespace vm::fe {

namespace {
// The versions as 16.16 values: 0x10000 is 1.0, and 0.5 is by convention written 0x5000.
constexpr int32_t cVersion1 = 0x10000, cVersion05 = 0x5000;
// Clamps instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464, and -5
// becomes 0.
uint16_t Word(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }
}  // namespace

TTableMaxp::TTableMaxp(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableMaxp", "maxp", aTableTag);
  fVersion = TFixedRec::FromInt32(cVersion1);
}

std::array<uint16_t*, 13> TTableMaxp::Limits() {
  // This order is the order in the file; moving an entry would shift the values read and written.
  return {&maxPoints, &maxContours, &maxCompositePoints, &maxCompositeContours, &maxZones, &maxTwilightPoints,
          &maxStorage, &maxFunctionDefs, &maxInstructionDefs, &maxStackElements, &maxSizeOfInstructions,
          &maxComponentElements, &maxComponentDepth};
}

void TTableMaxp::LoadFromBytes(std::span<const uint8_t> aBytes) {
  TPaddedReader r(aBytes);
  fVersion = r.NextFixed();
  fNumGlyphs = r.NextU16();
  if (fVersion.Major == 1)
    for (uint16_t* v : Limits()) *v = r.NextU16();
  else if (fVersion.Major == 0)
    for (uint16_t* v : Limits()) *v = 0;
  // Set only after the branches above have used the version read. A loaded 0.5 table therefore
  // saves in the long form, 32 bytes instead of 6, with zero limits.
  fVersion = TFixedRec::FromInt32(cVersion1);
}

std::vector<uint8_t> TTableMaxp::SaveToBytes() {
  const int32_t version = fVersion.AsInt32();
  if (version != cVersion1 && version != cVersion05)
    RaiseFontExceptionFmt("Unknown maxp table version (%d,%d)", {fVersion.Major, fVersion.Minor});
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(version);
  w.WriteUInt16(fNumGlyphs);
  if (version == cVersion1)
    for (uint16_t* v : Limits()) w.WriteUInt16(*v);
  return out;
}

void TTableMaxp::GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const {
  // Just the hinting values are passed on; point, contour and component limits come from
  // aCalculated on export.
  aGlobalMetrics.MaxZones = maxZones;
  aGlobalMetrics.MaxTwilightPoints = maxTwilightPoints;
  aGlobalMetrics.MaxStorage = maxStorage;
  aGlobalMetrics.MaxFunctionDefs = maxFunctionDefs;
  aGlobalMetrics.MaxInstructionDefs = maxInstructionDefs;
  aGlobalMetrics.MaxStackElements = maxStackElements;
  aGlobalMetrics.MaxSizeOfInstructions = maxSizeOfInstructions;
}

void TTableMaxp::ExportData(const TGlobalMetrics& aGlobalMetrics, const TCalculatedProperties& aCalculated,
                            int32_t aGlyphCount, bool aAsCFF, bool aIncludeHinting) {
  // The limits below are filled in for CFF as well, but SaveToBytes leaves them out for version
  // 0.5.
  fVersion = TFixedRec::FromInt32(aAsCFF ? cVersion05 : cVersion1);
  fNumGlyphs = Word(aGlyphCount);
  maxPoints = Word(aCalculated.MaxPoints);
  maxContours = Word(aCalculated.MaxContours);
  maxCompositePoints = Word(aCalculated.MaxCompositePoints);
  maxCompositeContours = Word(aCalculated.MaxCompositeContours);
  maxComponentElements = Word(aCalculated.MaxComponentElements);
  maxComponentDepth = Word(aCalculated.MaxComponentDepth);
  if (aIncludeHinting) {
    maxZones = Word(aGlobalMetrics.MaxZones);
    maxTwilightPoints = Word(aGlobalMetrics.MaxTwilightPoints);
    maxStorage = Word(aGlobalMetrics.MaxStorage);
    maxFunctionDefs = Word(aGlobalMetrics.MaxFunctionDefs);
    maxInstructionDefs = Word(aGlobalMetrics.MaxInstructionDefs);
    maxStackElements = Word(aGlobalMetrics.MaxStackElements);
    // Unlike the other hinting limits, this one is taken from the calculated properties, not the
    // global metrics.
    maxSizeOfInstructions = Word(aCalculated.MaxSizeOfInstructions);
  } else {
    maxZones = 1;
    maxTwilightPoints = maxStorage = maxFunctionDefs = maxInstructionDefs = maxStackElements = maxSizeOfInstructions = 0;
  }
  // Applies to both branches: a zone count of 0, as imported from a 0.5 table, becomes 1.
  if (maxZones != 1 && maxZones != 2) maxZones = 1;
}

void TTableMaxp::Assign(const TTableMaxp& aSource) {
  fVersion = aSource.fVersion;
  fNumGlyphs = aSource.fNumGlyphs;
  auto mine = Limits();
  // The cast is needed because Limits is not const; the source is only read through the pointers.
  auto theirs = const_cast<TTableMaxp&>(aSource).Limits();
  for (size_t i = 0; i < mine.size(); ++i) *mine[i] = *theirs[i];
}

}  // namespace vm::fe
