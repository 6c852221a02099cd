#include "service/sfntfont/tables/gvar.h"

#include <vector>

#include "service/sfntfont/tables/fvar.h"
#include "service/sfntfont/tables/glyf.h"
#include "service/sfntfont/tables/maxp.h"

namespace vm {
namespace {

constexpr TIssueType itError = TIssueType::itError;

constexpr uint16_t kSharedPointNumbers = 0x8000;
constexpr uint16_t kCountMask = 0x0FFF;
constexpr uint16_t kEmbeddedPeakTuple = 0x8000;
constexpr uint16_t kIntermediateRegion = 0x4000;
constexpr uint16_t kPrivatePointNumbers = 0x2000;
constexpr uint16_t kTupleIndexMask = 0x0FFF;

// One glyph's variation data, read with its checks.
class TGlyphVariations {
 public:
  TGlyphVariations(TBigEndianReader aData, uint32_t aGlyph, uint32_t aAxes, uint32_t aSharedTuples, int64_t aPoints,
                   TFontIntegrity& aIntegrity, bool& aPointNoted)
      : fData(aData), fGlyph(aGlyph), fAxes(aAxes), fSharedTuples(aSharedTuples), fPoints(aPoints),
        fIntegrity(aIntegrity), fPointNoted(aPointNoted) {}

  void Check() {
    uint16_t tuples = 0, dataOffset = 0;
    if (!fData.ReadU16(tuples) || !fData.ReadU16(dataOffset)) Unreadable();
    std::vector<std::pair<uint16_t, uint16_t>> headers;  // size, tuple index
    for (uint32_t k = 0; k < (tuples & kCountMask); ++k) {
      uint16_t size = 0, index = 0;
      if (!fData.ReadU16(size) || !fData.ReadU16(index)) Unreadable();
      uint64_t coordinates = 0;
      if (index & kEmbeddedPeakTuple) coordinates += fAxes;
      else if ((index & kTupleIndexMask) >= fSharedTuples)
        fIntegrity.AddIssue("gvar variation data of glyph %d names shared tuple %d of %d",
                            {fGlyph, index & kTupleIndexMask, fSharedTuples}, itError);
      if (index & kIntermediateRegion) coordinates += 2ull * fAxes;
      if (!fData.Skip(2 * coordinates)) Unreadable();
      headers.emplace_back(size, index);
    }
    if (fData.Position() > dataOffset || !fData.Seek(dataOffset)) Unreadable();
    uint64_t sharedPoints = AllPoints();
    if (tuples & kSharedPointNumbers) sharedPoints = ReadPoints(fData);
    for (const auto& [size, index] : headers) {
      TBigEndianReader tuple;
      if (!fData.SubReader(fData.Position(), size, tuple) || !fData.Skip(size)) Unreadable();
      const uint64_t points = (index & kPrivatePointNumbers) ? ReadPoints(tuple) : sharedPoints;
      if (fPoints < 0) continue;  // no outlines to count the deltas by
      SkipDeltas(tuple, points);
      SkipDeltas(tuple, points);
    }
  }

 private:
  [[noreturn]] void Unreadable() {
    fIntegrity.AddIssue("Unable to read gvar variation data of glyph %d!", {fGlyph}, itError);
    throw EFontIntegrityException("Unable to read gvar");  // not reached: an error finding raises
  }
  // The glyph's points and its four phantom points.
  uint64_t AllPoints() const { return fPoints < 0 ? 0 : static_cast<uint64_t>(fPoints) + 4; }

  // Reads packed point numbers; how many points they name.
  uint64_t ReadPoints(TBigEndianReader& aIn) {
    uint8_t first = 0;
    if (!aIn.ReadU8(first)) Unreadable();
    if (first == 0) return AllPoints();
    uint32_t count = first;
    if (first & 0x80) {
      uint8_t second = 0;
      if (!aIn.ReadU8(second)) Unreadable();
      count = ((first & 0x7Fu) << 8) | second;
    }
    uint32_t read = 0, number = 0;
    while (read < count) {
      uint8_t control = 0;
      if (!aIn.ReadU8(control)) Unreadable();
      const uint32_t run = (control & 0x7Fu) + 1;
      for (uint32_t k = 0; k < run && read < count; ++k, ++read) {
        uint16_t difference = 0;
        uint8_t small = 0;
        if (control & 0x80 ? !aIn.ReadU16(difference) : !aIn.ReadU8(small)) Unreadable();
        number += (control & 0x80) ? difference : small;
        // Renderers pass over such a point; it is noted once per table.
        if (fPoints >= 0 && number >= AllPoints() && !fPointNoted) {
          fPointNoted = true;
          fIntegrity.AddIssue("gvar variation data of glyph %d names point %d of %d", {fGlyph, number, AllPoints()},
                              TIssueType::itWarning);
        }
      }
    }
    return count;
  }

  void SkipDeltas(TBigEndianReader& aIn, uint64_t aCount) {
    for (uint64_t read = 0; read < aCount;) {
      uint8_t control = 0;
      if (!aIn.ReadU8(control)) Unreadable();
      const uint32_t run = (control & 0x3Fu) + 1;
      const uint32_t size = (control & 0x80) ? 0 : (control & 0x40) ? 2 : 1;
      if (!aIn.Skip(uint64_t{run} * size)) Unreadable();
      read += run;
    }
  }

  TBigEndianReader fData;
  uint32_t fGlyph, fAxes, fSharedTuples;
  int64_t fPoints;  // -1 when the font has no outlines to count by
  TFontIntegrity& fIntegrity;
  bool& fPointNoted;  // a point past the glyph's has been noted for the table
};

}  // namespace

void TSFNTGvarTable::Validate(const TSFNTValidation& aFont) {
  const TSFNTTableList& tables = aFont.Tables();
  const auto* maxp = tables.GetTable<TSFNTMaxpTable>();
  const auto* fvar = tables.GetTable<TSFNTFvarTable>();
  auto* glyf = tables.GetTable<TSFNTGlyfTable>();
  if (!maxp) return;
  // The glyphs first: their point counts bound the point numbers.
  if (glyf) glyf->Validate(aFont);
  if (AlreadyValidatedWith({maxp, fvar, glyf})) return;
  TFontIntegrity& integrity = Integrity();
  const TBigEndianReader gvar = aFont.Bytes(*this);
  uint16_t major = 0, minor = 0, axes = 0, sharedTuples = 0, glyphs = 0, flags = 0;
  uint32_t sharedAt = 0, dataAt = 0;
  if (!gvar.U16At(0, major) || !gvar.U16At(2, minor) || !gvar.U16At(4, axes) || !gvar.U16At(6, sharedTuples) ||
      !gvar.U32At(8, sharedAt) || !gvar.U16At(12, glyphs) || !gvar.U16At(14, flags) || !gvar.U32At(16, dataAt))
    integrity.AddIssue("Unable to read gvar table header!", itError);
  if (major != 1) {
    integrity.AddIssue("Unsupported gvar table version %d!", {major}, TIssueType::itWarning);
    return;
  }
  if (!fvar) integrity.AddIssue("No fvar table found", itError);
  if (axes != static_cast<uint32_t>(fvar->fVariationAxisRecordCount)) {
    integrity.AddIssue("gvar axisCount %d differs from fvar axisCount %d", {axes, fvar->fVariationAxisRecordCount},
                       itError);
  }
  if (glyphs != maxp->GlyphCount()) {
    integrity.AddIssue("gvar glyphCount %d differs from maxp numGlyphs %d", {glyphs, maxp->GlyphCount()}, itError);
  }
  const bool wide = flags & 1;
  const uint64_t offsetsEnd = 20 + (uint64_t{glyphs} + 1) * (wide ? 4 : 2);
  if (!gvar.Contains(0, offsetsEnd)) integrity.AddIssue("Unable to read gvar glyph variation data offsets!", itError);
  if (dataAt > gvar.Size())
    integrity.AddIssue("gvar glyphVariationDataArrayOffset %d out of range", {dataAt}, itError);
  std::vector<uint32_t> offsets(glyphs + 1u);
  for (uint32_t g = 0; g <= glyphs; ++g) {
    uint32_t offset = 0;
    uint16_t half = 0;
    if (wide) gvar.U32At(20 + 4ull * g, offset);
    else if (gvar.U16At(20 + 2ull * g, half)) offset = 2u * half;
    if ((g > 0 && offset < offsets[g - 1]) || !gvar.Contains(dataAt, offset))
      integrity.AddIssue("gvar variation data of glyph %d out of range", {g}, itError);
    offsets[g] = offset;
  }
  // The shared tuples are read apart from everything else in the table.
  const uint64_t sharedSize = 2ull * axes * sharedTuples;
  const uint64_t dataEnd = uint64_t{dataAt} + offsets[glyphs];
  if (!gvar.Contains(sharedAt, sharedSize) ||
      (sharedSize > 0 && (sharedAt < offsetsEnd || (sharedAt < dataEnd && sharedAt + sharedSize > dataAt))))
    integrity.AddIssue("Unable to read gvar shared tuples!", itError);

  const std::vector<uint16_t>* points = glyf ? &glyf->PointCounts() : nullptr;
  bool pointNoted = false;
  for (uint32_t g = 0; g < glyphs; ++g) {
    if (offsets[g + 1] == offsets[g]) continue;
    const int64_t glyphPoints = points && g < points->size() ? (*points)[g] : -1;
    TGlyphVariations(gvar.ClampedSubReader(uint64_t{dataAt} + offsets[g], offsets[g + 1] - offsets[g]), g, axes,
                     sharedTuples, glyphPoints, integrity, pointNoted)
        .Check();
  }
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_gvar, vm::TSFNTGvarTable)
