#pragma once
// What the font container asks of its OpenType layout features and anchors: to be emptied, to drop
// the glyphs marked for deletion, and to mark the glyphs its lookups reach. Until a layout model is
// attached with TFontContainer::SetFeatureSet the container holds TNullFeatureSet, which has no
// features, no anchors and sets no flags.
namespace vm::fe {

class TGlyphContainer;
class TGlyphNameData;

class IContainerFeatureSet {
 public:
  virtual ~IContainerFeatureSet() = default;
  // aFull also empties the anchors and anchor classes.
  virtual void Clear(bool aFull) = 0;
  virtual bool IsEmpty() const = 0;
  // Removes every reference to a glyph carrying gsDeletePending.
  virtual void DeleteMarkedGlyphs() = 0;
  // Clears and recomputes the glyphs' layout usage flags (gfOTLFGPOS, gfOTLFGSUB, gfUsedBy, gfMatch).
  virtual void MarkGlyphFlags(bool aRecalcOTType) = 0;
  // The glyph has anchors on the mark side (none without a layout model).
  virtual bool GlyphHasMarkAnchors(const TGlyphContainer&) const { return false; }
  // Adds to aData the substitutions that produce its glyph, each with its feature's suffix (none
  // without a layout model).
  virtual void GetSuggestedGlyphNameInfo(TGlyphNameData&) const {}
};

class TNullFeatureSet final : public IContainerFeatureSet {
 public:
  void Clear(bool) override {}
  bool IsEmpty() const override { return true; }
  void DeleteMarkedGlyphs() override {}
  void MarkGlyphFlags(bool) override {}
};

}  // namespace vm::fe
