#pragma once
// The 'CFF2' table of variable fonts with PostScript outlines (the OpenType specification's CFF2
// format): its header, Top DICT, INDEXes (32-bit counts), Font DICTs with their Private DICTs and
// local subroutines, the Font DICT selector (formats 0, 3 and 4), and the CFF2 charstring
// interpreter. The item variation store is kept as its bytes for the variation layer, which
// answers the interpreter's blend deltas through ICFF2Blend.
//
// Layout: majorVersion 2, minorVersion, headerSize 5, topDICTLength (16) | Top DICT | Global Subr
// INDEX | at offsets from the table start: CharStrings INDEX, vstore, FDArray, FDSelect.
// INDEX: count (32), offSize (8, 1 to 4), count + 1 offsets counting from 1 at the data's start.
//
// The interpreter differs from the Type 2 one: no widths, no endchar, blend and vsindex, and a
// contour's points are each segment's start and, at the close, the current point unless the
// contour already ends on its first point. hstem and vstem count as stems for hint masks.
// Bounded like it: 513 operands, 10 nested subroutines, a work limit per glyph. Font DICTs may
// share a Private DICT: the local Subrs INDEXes of all of them together may not span more bytes
// than the table holds.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fontengine/tables/cffdatatypes.h"
#include "fontengine/tables/tableotbase.h"

namespace vm::fe {

// The variation data a blend needs: the region count of an item-variation data entry, and the sum
// of its regions' scalars at the current location times aDeltas, rounded.
class ICFF2Blend {
 public:
  virtual ~ICFF2Blend() = default;
  // -1 for an entry the store lacks.
  virtual int32_t RegionCount(int32_t aVariationDataIndex) const = 0;
  virtual int32_t Delta(int32_t aVariationDataIndex, std::span<const int32_t> aDeltas) const = 0;
};

class TCFF2Index {
 public:
  // Reads the INDEX at aOffset and returns the offset of its end; FontException when it does not
  // fit or its offset size is not 1 to 4.
  size_t LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset);
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  std::span<const uint8_t> Item(int32_t aIndex) const;
  // 107, 1131 or 32768 by the element count.
  int32_t Bias() const { return Count() < 1240 ? 107 : Count() < 33900 ? 1131 : 32768; }

 private:
  std::vector<std::span<const uint8_t>> fItems;  // views on the table's bytes
};

struct TCFF2PrivateDict {
  TCFF2Index Subrs;
  int32_t VariationStoreIndex = 0;
};

class TCFF2Font {
 public:
  // The table's bytes are kept (the INDEX elements are views on them). Raises FontException for
  // a damaged table, with the texts "Invalid CFF2 header", "Invalid CharStringINDEXOffset",
  // "Invalid FontDICTSelect Format", "Invalid matrix" and "Invalid INDEX OffsetSize".
  void LoadFromBytes(std::span<const uint8_t> aTable);
  int32_t GlyphCount() const { return CharStrings.Count(); }
  // The Private DICT glyph aIndex uses; FontException when there is none.
  const TCFF2PrivateDict& PrivateDictFor(int32_t aIndex) const;
  // Draws glyph aIndex at the location aBlend stands for (none: the default location, every
  // delta 0). Raises FontException for a glyph that fails.
  void GetGlyphOutline(int32_t aIndex, const ICFF2Blend* aBlend, ICFFOutlineSink& aSink) const;

  TCFF2Index GlobalSubrs, CharStrings;
  std::vector<TCFF2PrivateDict> PrivateDicts;  // one per Font DICT
  std::vector<uint16_t> FDSelect;              // Font DICT per glyph; empty without a selector
  std::span<const uint8_t> VariationStore;     // the item variation store's bytes (after its length)

 private:
  std::vector<uint8_t> fBytes;
};

class TTableCFF2 : public TTableOTBase {
 public:
  explicit TTableCFF2(std::string_view aTableTag = "CFF2");
};

}  // namespace vm::fe
