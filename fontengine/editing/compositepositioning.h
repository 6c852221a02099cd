#pragma once
// Automatic positioning of a composite glyph's members on all its master layers at once: each
// member is placed after the previous one like text, by the font's cursive and mark anchors, its
// kerning ('kern' applied to the pair), the members' advance widths and the writing direction;
// the composite's own anchors are derived from its members'.
//
// Per layer the running state is a TPositionItem: where the current base member stands, the
// advance so far and, for right-to-left composites, how far the outline moves right at the end.
// Bases go one after another; a mark (after the first member) attaches to the current base by the
// most important anchor class the two share; a mark without a usable class is reset.
#include <cstdint>
#include <vector>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/shapingfont.h"

namespace vm::fe {

class TGlyphLayerMaster;

struct TPositionItem {
  TGlyphLayerMaster* OutlineLayer = nullptr;  // not owned
  int32_t BaseOffsetX = 0, BaseOffsetY = 0, BaseWidth = 0, RTLCorrection = 0;
};

class TCompositePositioner {
 public:
  // aFeatureSet is the layout model over aFont (its anchors and lookups name aFont's glyphs).
  TCompositePositioner(TShapingFont& aFont, TOpenTypeFeatureSet& aFeatureSet) : fFont(aFont), fFeatureSet(aFeatureSet) {}
  ~TCompositePositioner() { Detach(); }
  TCompositePositioner(const TCompositePositioner&) = delete;
  TCompositePositioner& operator=(const TCompositePositioner&) = delete;

  // From now on the updates of aFont that change outlines, properties or the layout place the
  // members of its automatically attached glyphs through this positioner, until Detach or the
  // positioner's end.
  void AttachTo(TFontContainer& aFont);
  void Detach();

  // The main outline's members reset; the layers reduced to the masters the members and the
  // glyph's anchors need, each holding copies of the main outline's members.
  void PrepareAutoAttach(TGlyphContainer& aGlyph);
  // The glyph's member positioning: once per update of its font (gsAutoAttachProcessed), with the
  // glyph's anchors locked while its layers are positioned; a call outside an update bracket runs
  // in one of its own. Only a composite main outline is positioned; members whose glyphs position
  // their own members (AutoAttach) are positioned first.
  void DoPositionGlyphMembers(TGlyphContainer& aGlyph);

 private:
  TShapingGlyph* Of(TGlyphContainer* aGlyph) const { return fFont.Of(aGlyph); }
  bool IsMark(TGlyphContainer& aGlyph) const;
  int32_t LigatureComponents(TGlyphContainer& aGlyph) const;
  // The first anchor of a glyph's set at a master, when present and not NULL.
  const TOTGPOSAnchor* FirstAnchor(TGlyphContainer* aGlyph, const TAnchorClass* aClass, bool aMark,
                                   const TBaseLayer* aLayer, std::unique_ptr<TVarAnchorLayerInstance>& aHold) const;
  // 'kern' between two glyphs at a master: the first's advance and placement changes.
  void Kerning(TGlyphContainer& aFirst, TGlyphContainer& aSecond, const TBaseLayer* aLayer, int32_t& aAdvance,
               int32_t& aPlacement) const;
  void PositionOnce(TGlyphContainer& aGlyph);
  void Position(TGlyphContainer& aGlyph);

  TShapingFont& fFont;
  TOpenTypeFeatureSet& fFeatureSet;
  TFontContainer* fAttached = nullptr;
};

}  // namespace vm::fe
