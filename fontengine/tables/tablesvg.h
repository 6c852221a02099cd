#pragma once
// The 'SVG ' table: SVG documents for ranges of glyphs (big-endian).
//   version (16, 0; another raises "Unknown SVG table version (%d)") | offsetToSVGDocumentList (32, from the table start) | reserved (32)
//   document list: numEntries (16), then per entry startGlyphID, endGlyphID (16),
//   svgDocOffset, svgDocLength (32, from the list start)
// A document of more than two bytes that begins as a gzip stream with deflate (1F 8B 08) is kept
// inflated (each document capped at cMaxDocumentSize bytes; a damaged or oversized one stays as
// its raw bytes, with a warning). Every document is written gzip-compressed, each on its own. Entries whose document lies outside the table are left out with a
// warning, and so are the entries after the documents held reach DocumentBudget(the table's size)
// bytes in all (entries may share one document, each holding its own copy).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

struct TSvgDocument {
  uint16_t StartGlyphID = 0, EndGlyphID = 0;
  std::vector<uint8_t> Data;  // inflated when it was compressed and inflated cleanly
  bool Compressed = false;    // it was stored gzip-compressed
  bool operator==(const TSvgDocument&) const = default;
};

class TTableSVG : public TBinaryTable {
 public:
  static constexpr size_t cMaxDocumentSize = 16 << 20;
  // The documents a table of aTableSize bytes may hold in all: eight times its bytes (documents
  // inflate), at least cMaxDocumentSize.
  static constexpr size_t DocumentBudget(size_t aTableSize) { return std::max(cMaxDocumentSize, 8 * aTableSize); }
  explicit TTableSVG(std::string_view aTableTag = "SVG ");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  bool IsEmpty() const override { return Documents.empty(); }
  void Clear() { Documents.clear(); }
  // A document for the one glyph aGlyphIndex: aColorSVGDocument with its root element's id set to
  // "glyph<index>" (unchanged when it does not parse as XML).
  void AddDocument(int32_t aGlyphIndex, std::span<const uint8_t> aColorSVGDocument);

  uint16_t Version = 0;
  std::vector<TSvgDocument> Documents;
};

// The gzip stream aData inflated; false (aOut undefined) when it is damaged or would exceed aLimit.
bool GunzipBytes(std::span<const uint8_t> aData, size_t aLimit, std::vector<uint8_t>& aOut);
std::vector<uint8_t> GzipBytes(std::span<const uint8_t> aData);

}  // namespace vm::fe
