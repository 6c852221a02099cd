#include "service/sfntfont/tables/glyf.h"

#include <algorithm>

#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/loca.h"
#include "service/sfntfont/tables/maxp.h"

namespace vm {
namespace {

constexpr TIssueType itError = TIssueType::itError;

// Component flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;
constexpr uint16_t kHaveInstructions = 0x0100;

// Outline point flags.
constexpr uint8_t kXShort = 0x02;
constexpr uint8_t kYShort = 0x04;
constexpr uint8_t kRepeat = 0x08;
constexpr uint8_t kXSameOrPositive = 0x10;
constexpr uint8_t kYSameOrPositive = 0x20;

// The glyph offsets of loca: numGlyphs + 1 entries, ascending, none beyond the glyf table.
std::vector<uint32_t> ReadLocations(const TBigEndianReader& aLoca, int16_t aFormat, uint32_t aGlyphs,
                                    uint32_t aGlyfSize, TFontIntegrity& aIntegrity) {
  if (aFormat != 0 && aFormat != 1) {
    aIntegrity.AddIssue("Unable to read loca table: IndexToLocFormat %d invalid", {static_cast<int32_t>(aFormat)},
                        itError);
  }
  const uint32_t entrySize = aFormat == 0 ? 2 : 4;
  if (!aLoca.Contains(0, (uint64_t{aGlyphs} + 1) * entrySize)) {
    aIntegrity.AddIssue("Unable to read loca table: %d bytes hold no %d glyph locations",
                        {aLoca.Size(), uint64_t{aGlyphs} + 1}, itError);
  }
  std::vector<uint32_t> offsets(aGlyphs + 1);
  for (uint32_t i = 0; i <= aGlyphs; ++i) {
    uint32_t offset = 0;
    if (aFormat == 0) {
      uint16_t half = 0;
      aLoca.U16At(2ull * i, half);
      offset = 2u * half;
    } else {
      aLoca.U32At(4ull * i, offset);
    }
    // The end of the last glyph may count the glyf table's padding to four bytes.
    if (offset > aGlyfSize && (i < aGlyphs || offset - aGlyfSize > 3)) {
      aIntegrity.AddIssue("Loca table offset %d of glyph %d lies beyond the glyf table (length %d)",
                          {offset, i, aGlyfSize}, itError);
    }
    offset = std::min(offset, aGlyfSize);
    if (i > 0 && offset < offsets[i - 1]) {
      aIntegrity.AddIssue("Loca table offsets are not in ascending order at glyph %d", {i}, itError);
    }
    offsets[i] = offset;
  }
  return offsets;
}

// Checks a simple glyph against its bytes (the header read); its point count.
uint16_t CheckSimpleGlyph(TBigEndianReader& aGlyph, uint32_t aIndex, int16_t aContours, TFontIntegrity& aIntegrity) {
  if (!aGlyph.Has(2ull * aContours + 2))
    aIntegrity.AddIssue("Unable to read the contours of glyph %d!", {aIndex}, itError);
  uint32_t points = 0;
  int32_t previous = -1;
  for (int16_t c = 0; c < aContours; ++c) {
    uint16_t end = 0;
    aGlyph.ReadU16(end);
    if (static_cast<int32_t>(end) <= previous)
      aIntegrity.AddIssue("The contour end points of glyph %d are not in ascending order", {aIndex}, itError);
    previous = end;
    points = uint32_t{end} + 1;
  }
  uint16_t instructions = 0;
  aGlyph.ReadU16(instructions);
  if (!aGlyph.Skip(instructions)) aIntegrity.AddIssue("Unable to read the instructions of glyph %d!", {aIndex}, itError);
  uint64_t xBytes = 0, yBytes = 0;
  for (uint32_t p = 0; p < points;) {
    uint8_t flag = 0, repeat = 0;
    if (!aGlyph.ReadU8(flag) || ((flag & kRepeat) && !aGlyph.ReadU8(repeat)))
      aIntegrity.AddIssue("Unable to read the points of glyph %d!", {aIndex}, itError);
    const uint32_t count = std::min<uint32_t>(1u + repeat, points - p);
    xBytes += count * ((flag & kXShort) ? 1u : (flag & kXSameOrPositive) ? 0u : 2u);
    yBytes += count * ((flag & kYShort) ? 1u : (flag & kYSameOrPositive) ? 0u : 2u);
    p += count;
  }
  if (!aGlyph.Has(xBytes + yBytes)) aIntegrity.AddIssue("Unable to read the points of glyph %d!", {aIndex}, itError);
  return static_cast<uint16_t>(std::min<uint32_t>(points, 0xFFFF));
}

// Checks a composite glyph against its bytes (the header read) and appends its components.
void CheckCompositeGlyph(TBigEndianReader& aGlyph, uint32_t aIndex, uint32_t aGlyphs, std::vector<uint16_t>& aComponents,
                         TFontIntegrity& aIntegrity) {
  bool instructions = false;
  for (uint16_t flags = kMoreComponents; flags & kMoreComponents;) {
    uint16_t component = 0;
    if (!aGlyph.ReadU16(flags) || !aGlyph.ReadU16(component))
      aIntegrity.AddIssue("Unable to read the components of glyph %d!", {aIndex}, itError);
    if (component >= aGlyphs)
      aIntegrity.AddIssue("Glyph %d refers to glyph %d, which the font does not hold", {aIndex, component}, itError);
    uint32_t size = (flags & kArgsAreWords) ? 4 : 2;
    if (flags & kHaveScale) size += 2;
    else if (flags & kHaveXYScale) size += 4;
    else if (flags & kHaveTwoByTwo) size += 8;
    if (!aGlyph.Skip(size)) aIntegrity.AddIssue("Unable to read the components of glyph %d!", {aIndex}, itError);
    if (flags & kHaveInstructions) instructions = true;
    aComponents.push_back(component);
  }
  if (!instructions) return;
  uint16_t length = 0;
  if (!aGlyph.ReadU16(length) || !aGlyph.Skip(length))
    aIntegrity.AddIssue("Unable to read the instructions of glyph %d!", {aIndex}, itError);
}

// The composite references: no cycle, bounded nesting and expansion. aFirst[g] .. aFirst[g + 1]
// are glyph g's components in aComponents.
void CheckComponentGraph(const std::vector<uint32_t>& aFirst, const std::vector<uint16_t>& aComponents,
                         TFontIntegrity& aIntegrity) {
  const uint32_t glyphs = static_cast<uint32_t>(aFirst.size() - 1);
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(glyphs, kNew);
  std::vector<uint32_t> depth(glyphs, 1);
  std::vector<uint64_t> leaves(glyphs, 1);
  struct Frame {
    uint32_t glyph, next;
  };
  std::vector<Frame> path;
  for (uint32_t root = 0; root < glyphs; ++root) {
    if (state[root] != kNew || aFirst[root] == aFirst[root + 1]) continue;
    path.push_back({root, aFirst[root]});
    state[root] = kOnPath;
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.next < aFirst[top.glyph + 1]) {
        const uint16_t child = aComponents[top.next++];
        if (state[child] == kOnPath)
          aIntegrity.AddIssue("Composite glyph %d refers to itself through its components", {child}, itError);
        if (state[child] == kNew && aFirst[child] != aFirst[child + 1]) {
          if (path.size() >= TSFNTGlyfTable::kMaxComponentDepth)
            aIntegrity.AddIssue("Composite glyph %d nests more than %d levels of components",
                                {path.front().glyph, TSFNTGlyfTable::kMaxComponentDepth}, itError);
          state[child] = kOnPath;
          path.push_back({child, aFirst[child]});
        }
        continue;
      }
      // Every component is done: sum up this glyph.
      const uint32_t g = top.glyph;
      uint32_t d = 0;
      uint64_t n = 0;
      for (uint32_t k = aFirst[g]; k < aFirst[g + 1]; ++k) {
        const uint16_t child = aComponents[k];
        d = std::max(d, depth[child]);
        n = std::min(n + leaves[child], TSFNTGlyfTable::kMaxExpandedComponents + 1);
      }
      depth[g] = d + 1;
      leaves[g] = n;
      if (depth[g] > TSFNTGlyfTable::kMaxComponentDepth)
        aIntegrity.AddIssue("Composite glyph %d nests more than %d levels of components",
                            {g, TSFNTGlyfTable::kMaxComponentDepth}, itError);
      if (n > TSFNTGlyfTable::kMaxExpandedComponents)
        aIntegrity.AddIssue("Composite glyph %d expands to more than %d components",
                            {g, TSFNTGlyfTable::kMaxExpandedComponents}, itError);
      state[g] = kDone;
      path.pop_back();
    }
  }
}

}  // namespace

void TSFNTGlyfTable::Validate(const TSFNTValidation& aFont) {
  const TSFNTTableList& tables = aFont.Tables();
  const auto* head = tables.GetTable<TSFNTHeadTable>();
  const auto* maxp = tables.GetTable<TSFNTMaxpTable>();
  const auto* loca = tables.GetTable<TSFNTLocaTable>();
  if (!head || !maxp || !loca || fSize == 0) return;
  if (AlreadyValidatedWith({head, maxp, loca})) return;
  TFontIntegrity& integrity = Integrity();
  const uint32_t glyphs = maxp->GlyphCount();
  const std::vector<uint32_t> offsets =
      ReadLocations(aFont.Bytes(*loca), head->IndexToLocFormat(), glyphs, fSize, integrity);
  const TBigEndianReader glyf = aFont.Bytes(*this);

  fPointCounts.assign(glyphs, 0);
  std::vector<uint32_t> first(glyphs + 1, 0);
  std::vector<uint16_t> components;
  for (uint32_t g = 0; g < glyphs; ++g) {
    first[g] = static_cast<uint32_t>(components.size());
    if (offsets[g + 1] == offsets[g]) continue;  // no outline
    // The locations were checked against the table.
    TBigEndianReader glyph = glyf.ClampedSubReader(offsets[g], offsets[g + 1] - offsets[g]);
    int16_t contours = 0;
    if (!glyph.ReadS16(contours) || !glyph.Skip(8))
      integrity.AddIssue("Unable to read the header of glyph %d!", {g}, itError);
    if (contours >= 0) {
      fPointCounts[g] = CheckSimpleGlyph(glyph, g, contours, integrity);
    } else {
      CheckCompositeGlyph(glyph, g, glyphs, components, integrity);
      fPointCounts[g] = static_cast<uint16_t>(std::min<size_t>(components.size() - first[g], 0xFFFF));
    }
  }
  first[glyphs] = static_cast<uint32_t>(components.size());
  CheckComponentGraph(first, components, integrity);
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_glyf, vm::TSFNTGlyfTable)
