#pragma once
// What the font container asks of its OpenType layout features and anchors: to be emptied, to drop
// the glyphs marked for deletion, and to mark the glyphs its lookups reach. Until a layout model is
// attached with TFontContainer::SetFeatureSet the container holds TNullFeatureSet, which has no
// features, no anchors and sets no flags.
#include <functional>

#include "fontengine/variations/vartuples.h"

namespace vm::fe {

class TVariationAxis;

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
  // The feature variations cut to a design-space range (a set without variations has none).
  virtual void SubSetVariations(const TVarCoordinates& /*aMin*/, const TVarCoordinates& /*aMax*/) {}
  // Every condition of every feature variation: its axis and user range, in list order.
  virtual void ForEachVariationCondition(const std::function<void(TVariationAxis*, double, double)>& /*aVisit*/) const {}
};

class TNullFeatureSet final : public IContainerFeatureSet {
 public:
  void Clear(bool) override {}
  bool IsEmpty() const override { return true; }
  void DeleteMarkedGlyphs() override {}
  void MarkGlyphFlags(bool) override {}
};

}  // namespace vm::fe
