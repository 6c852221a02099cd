#pragma once
// The colour tables 'COLR' (layered colour glyphs) and 'CPAL' (palettes), held as their records.
//
// COLR version 0 (big-endian): version, numBaseGlyphRecords | baseGlyphRecordsOffset,
// layerRecordsOffset (32) | numLayerRecords; base glyph records (glyphID, firstLayerIndex,
// numLayers) and layer records (glyphID, paletteIndex). Version 1 adds paint graphs, which are not
// read: such a table is left empty with a warning.
// CPAL versions 0 and 1: version, numPaletteEntries, numPalettes, numColorRecords |
// colorRecordsArrayOffset (32) | the palettes' first colour indexes; colour records of blue,
// green, red, alpha. The version 1 type and label arrays are not kept: the table is written as
// version 0.
#include <cstdint>
#include <vector>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

struct TColrBaseGlyph {
  uint16_t GlyphIndex = 0, FirstLayerIndex = 0, NumLayers = 0;
  bool operator==(const TColrBaseGlyph&) const = default;
};
struct TColrGlyphLayer {
  uint16_t GlyphIndex = 0, PaletteIndex = 0;
  bool operator==(const TColrGlyphLayer&) const = default;
};

class TTableCOLR : public TBinaryTable {
 public:
  explicit TTableCOLR(std::string_view aTableTag = "COLR");
  // Raises "Unknown COLR table version (%d)" above version 1.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Nothing for a version other than 0.
  std::vector<uint8_t> SaveToBytes() override;
  bool IsEmpty() const override { return BaseGlyphs.empty(); }
  void Clear() {
    BaseGlyphs.clear();
    GlyphLayers.clear();
  }

  uint16_t Version = 0;
  std::vector<TColrBaseGlyph> BaseGlyphs;
  std::vector<TColrGlyphLayer> GlyphLayers;
};

class TTableCPAL : public TBinaryTable {
 public:
  explicit TTableCPAL(std::string_view aTableTag = "CPAL");
  // Raises "Unknown CPAL table version (%d)" for a version other than 0 and 1.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Always version 0.
  std::vector<uint8_t> SaveToBytes() override;
  void Clear() {
    Palettes.clear();
    Colors.clear();
  }

  uint16_t Version = 0, NumPaletteEntries = 0;
  std::vector<uint16_t> Palettes;  // first colour index of each palette
  std::vector<uint32_t> Colors;    // alpha, red, green, blue from the most significant byte down
};

}  // namespace vm::fe
