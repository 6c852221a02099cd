#pragma once
// What the font container asks of its OpenType layout features and anchors: to be emptied, to drop
// the glyphs marked for deletion, and to mark the glyphs its lookups reach. Until a layout model is
// attached with TFontContainer::SetFeatureSet the container holds TNullFeatureSet, which has no
// features, no anchors and sets no flags; it keeps the layout block of a project stream it was
// loaded from, writes it back unchanged and hands it to the layout model attached later.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe {

class TBaseLayer;
class TFontContainer;
class TVariationAxis;
class TFontMaster;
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
  // Reads what a read-only import left to be read on first use (lookups), with the usage flags
  // the whole import gives; the container's first update asks for it before the edit.
  virtual void ReadPendingLookups() {}
  // The feature variations cut to a design-space range (a set without variations has none).
  virtual void SubSetVariations(const TVarCoordinates& /*aMin*/, const TVarCoordinates& /*aMax*/) {}
  // Every condition of every feature variation: its axis and user range, in list order.
  virtual void ForEachVariationCondition(const std::function<void(TVariationAxis*, double, double)>& /*aVisit*/) const {}
  // The layout block of the container's project stream: written at the stream's position, and
  // read from the bytes of the block (none for an older stream without layout data). A block that
  // fails to load raises and leaves the features as they were.
  virtual void SaveToProjectStream(TStream& aStream) = 0;
  virtual void LoadFromProjectBlock(const std::vector<uint8_t>& aBlock) = 0;
  // The block kept until a layout model is attached (the null set's); empty for the others.
  virtual std::vector<uint8_t> TakeProjectBlock() { return {}; }
  // The glyph has anchors on the mark side (none without a layout model).
  virtual bool GlyphHasMarkAnchors(const TGlyphContainer&) const { return false; }
  // Adds to aData the substitutions that produce its glyph, each with its feature's suffix (none
  // without a layout model).
  virtual void GetSuggestedGlyphNameInfo(TGlyphNameData&) const {}
  // The layout parts of the container's undo records; a set without layout data writes and
  // reads nothing.
  //  - glyph deletion: what the layout loses when the glyphs pending deletion go, written before
  //    they are deleted and read back into the set after the deletion to undo it;
  //  - master deletion: the layout values of the masters marked for deletion;
  //  - axis deletion: the feature-variation conditions on axes marked for deletion, each with its
  //    place in its condition list, read back into the same variations.
  virtual void SaveToUndoStream(TStream& /*aStream*/) {}
  virtual void LoadFromUndoStream(TStream& /*aStream*/) {}
  virtual void SaveToUndoStreamMasters(TStream& /*aStream*/) {}
  virtual void LoadFromUndoStreamMasters(TStream& /*aStream*/) {}
  virtual void SaveToUndoStreamAxis(TStream& /*aStream*/) {}
  virtual void LoadFromUndoStreamAxis(TStream& /*aStream*/) {}
  // Bracket one naming run: between the two calls the layout does not change, so a model may
  // gather what every glyph's suggestions need once, at the first call, and drop it at the second.
  virtual void BeginGlyphNaming() {}
  virtual void EndGlyphNaming() {}
  // The design space changes: the conditions on an axis (by its index in the axis list) leave the
  // feature variations; a master's layout data goes; a master becomes the default; every layer but
  // the default master's goes, with the feature variations (none of these has anything to do
  // without a layout model).
  virtual void DeleteVariationAxis(int32_t /*aAxisIndex*/) {}
  virtual void DeleteMaster(const TFontMaster& /*aMaster*/) {}
  virtual void ForceDefault(TFontMaster& /*aMaster*/) {}
  virtual void DeleteVarLayers() {}
  // Every master of the font gets layout data where a value varies (interpolated where missing).
  virtual void ForceIntersections() {}
  // aDstMaster takes the layout data aSource has at aSrcMaster (a source of another kind gives nothing).
  virtual void ImportMaster(TFontMaster& /*aDstMaster*/, IContainerFeatureSet& /*aSource*/, const TFontMaster& /*aSrcMaster*/) {}
  // The feature variation that applies at aLayer moves the code points its substitutions' single
  // substitutions name onto their substitutes.
  virtual void ApplyVariations(const TBaseLayer& /*aLayer*/) {}
  // The glyph's anchors on the layer at aLayer (null: the default master's) follow a transform of
  // its outline there.
  virtual void TransformAnchors(const TGlyphContainer& /*aGlyph*/, const TBaseLayer* /*aLayer*/, const TCM& /*aMatrix*/) {}
  // The anchors forget the marks one automatic attachment pass left on them.
  virtual void ClearInternalFlags() {}
  // Before glyphs pending deletion go: what loses glyphs is worked out (ids rebuilt first).
  virtual void PrepareForGlyphDeletion() {}
  // A copy of these features for aTarget, whose glyphs are a copy of this set's container's
  // glyphs, index for index. This form carries the project-stream block of the features over to a
  // set that keeps it until a layout model is attached; a layout model gives a model of its own
  // kind.
  virtual std::unique_ptr<IContainerFeatureSet> CopyFor(TFontContainer& aTarget);
};

class TNullFeatureSet final : public IContainerFeatureSet {
 public:
  void Clear(bool) override {}
  bool IsEmpty() const override { return true; }
  void DeleteMarkedGlyphs() override {}
  void MarkGlyphFlags(bool) override {}
  void SaveToProjectStream(TStream& aStream) override {
    if (!fBlock.empty()) aStream.Write(fBlock.data(), static_cast<int64_t>(fBlock.size()));
  }
  void LoadFromProjectBlock(const std::vector<uint8_t>& aBlock) override { fBlock = aBlock; }
  std::vector<uint8_t> TakeProjectBlock() override { return std::move(fBlock); }

 private:
  std::vector<uint8_t> fBlock;
};

}  // namespace vm::fe
