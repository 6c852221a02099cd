#pragma once
// A CFF table written from a font container: the container's glyphs at one layer (each glyph's
// layer there, interpolated where the glyph has none) and the Top DICT values the container
// holds. The table keeps the glyph source; TTableCFF::SaveToBytes writes it.
#include <memory>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tables/cffwriter.h"

namespace vm::fe {

// The glyphs of aFontContainer at aLayerInstance's layer (the default master when it names none):
// names, advance widths rounded, and the outlines decomposed, quadratic contours raised to cubic
// ones. The container must outlive the source and not change its glyph list while a table is
// written.
class TCFFContainerGlyphs : public ICFFGlyphSource {
 public:
  TCFFContainerGlyphs(TFontContainer& aFontContainer, const TBaseLayerInstance& aLayerInstance);
  int32_t GlyphCount() const override { return fFontContainer.GlyphCount(); }
  std::string GlyphName(int32_t aIndex) const override;
  int32_t AdvanceWidth(int32_t aIndex) const override;
  std::vector<std::vector<TCFFPoint>> Contours(int32_t aIndex) const override;

 private:
  // The glyph's layer at the instance (aOwned keeps a generated one).
  TGlyphLayerNew& LayerOf(int32_t aIndex, std::unique_ptr<TLayerInstance>& aOwned) const;
  TFontContainer& fFontContainer;
  TBaseLayerInstance fLayerInstance;
};

// Makes aTable the one-font CFF table of aFontContainer at aLayerInstance: the entry's names
// from the name lists (PostScript name 6, full name 4, family 1, version 5 without its "Version"
// word, copyright 0), Weight the name of the instance's weight class, isFixedPitch when every
// glyph with an advance has the same one, ItalicAngle and the underline of the layer's metrics
// (the CFF underline position is the line's top: the 'post' position less half the thickness, halves dropped),
// FontBBox the glyphs' box, the font matrix of the container's units per em, and the glyph source.
// A container read from a CID-keyed font gets a CID-keyed table with the font's CID keying.
void PrepareCFFTable(TTableCFF& aTable, TFontContainer& aFontContainer, const TBaseLayerInstance& aLayerInstance);

}  // namespace vm::fe
