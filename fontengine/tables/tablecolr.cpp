#include "fontengine/tables/tablecolr.h"

#include <algorithm>
#include <string>

#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

namespace {
// The records of aSize bytes at aAt that the table holds of the aCount it names; fewer with a
// warning.
size_t RecordsHeld(const TPaddedReader& aReader, const char* aTag, size_t aAt, size_t aCount, size_t aSize,
                   const char* aWhat) {
  const size_t held = aAt >= aReader.Size() ? 0 : std::min(aCount, (aReader.Size() - aAt) / aSize);
  if (held < aCount)
    TWarningCollector::AddFmt("The %s table holds %d of its %d %s records",
                              {std::string(aTag), static_cast<int64_t>(held), static_cast<int64_t>(aCount), std::string(aWhat)});
  return held;
}
}  // namespace

TTableCOLR::TTableCOLR(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableCOLR", "COLR", aTableTag);
}

void TTableCOLR::LoadFromBytes(std::span<const uint8_t> aBytes) {
  Clear();
  const TPaddedReader r(aBytes);
  Version = r.U16(0);
  if (Version == 1) {
    TWarningCollector::Add("COLR version 1: its colour glyphs are not read");
    return;
  }
  if (Version != 0) RaiseFontExceptionFmt("Unknown COLR table version (%d)", {Version});
  const size_t baseAt = r.U32(4), layerAt = r.U32(8);
  const size_t numBase = RecordsHeld(r, "COLR", baseAt, r.U16(2), 6, "base glyph");
  const size_t numLayers = RecordsHeld(r, "COLR", layerAt, r.U16(12), 4, "layer");
  BaseGlyphs.resize(numBase);
  for (size_t i = 0; i < numBase; ++i) {
    const size_t at = baseAt + 6 * i;
    BaseGlyphs[i] = {r.U16(at), r.U16(at + 2), r.U16(at + 4)};
  }
  GlyphLayers.resize(numLayers);
  for (size_t i = 0; i < numLayers; ++i) GlyphLayers[i] = {r.U16(layerAt + 4 * i), r.U16(layerAt + 4 * i + 2)};
}

std::vector<uint8_t> TTableCOLR::SaveToBytes() {
  std::vector<uint8_t> out;
  if (Version != 0) return out;
  TBigEndianWriter w(out);
  w.WriteUInt16(0);
  w.WriteUInt16(static_cast<uint16_t>(BaseGlyphs.size()));
  w.WriteUInt32(14);
  w.WriteUInt32(static_cast<uint32_t>(14 + 6 * BaseGlyphs.size()));
  w.WriteUInt16(static_cast<uint16_t>(GlyphLayers.size()));
  for (const TColrBaseGlyph& b : BaseGlyphs)
    for (uint16_t v : {b.GlyphIndex, b.FirstLayerIndex, b.NumLayers}) w.WriteUInt16(v);
  for (const TColrGlyphLayer& l : GlyphLayers) {
    w.WriteUInt16(l.GlyphIndex);
    w.WriteUInt16(l.PaletteIndex);
  }
  return out;
}

TTableCPAL::TTableCPAL(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableCPAL", "CPAL", aTableTag);
}

void TTableCPAL::LoadFromBytes(std::span<const uint8_t> aBytes) {
  Clear();
  const TPaddedReader r(aBytes);
  Version = r.U16(0);
  if (Version > 1) RaiseFontExceptionFmt("Unknown CPAL table version (%d)", {Version});
  NumPaletteEntries = r.U16(2);
  const size_t colorsAt = r.U32(8);
  const size_t numPalettes = RecordsHeld(r, "CPAL", 12, r.U16(4), 2, "palette");
  const size_t numColors = RecordsHeld(r, "CPAL", colorsAt, r.U16(6), 4, "colour");
  if (NumPaletteEntries == 0 || numPalettes == 0 || numColors == 0) return;
  Palettes.resize(numPalettes);
  for (size_t i = 0; i < numPalettes; ++i) Palettes[i] = r.U16(12 + 2 * i);
  Colors.resize(numColors);
  for (size_t i = 0; i < numColors; ++i) {
    const size_t at = colorsAt + 4 * i;
    // blue, green, red, alpha: as one little-endian value, alpha red green blue.
    Colors[i] = static_cast<uint32_t>(r.U8(at + 3)) << 24 | static_cast<uint32_t>(r.U8(at + 2)) << 16 |
                static_cast<uint32_t>(r.U8(at + 1)) << 8 | r.U8(at);
  }
}

std::vector<uint8_t> TTableCPAL::SaveToBytes() {
  Version = 0;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  for (size_t v : {size_t{0}, size_t{NumPaletteEntries}, Palettes.size(), Colors.size()}) w.WriteUInt16(static_cast<uint16_t>(v));
  w.WriteUInt32(static_cast<uint32_t>(12 + 2 * Palettes.size()));
  for (uint16_t p : Palettes) w.WriteUInt16(p);
  for (uint32_t c : Colors)
    for (int shift : {0, 8, 16, 24}) w.WriteUInt8(static_cast<uint8_t>(c >> shift));
  return out;
}

}  // namespace vm::fe
