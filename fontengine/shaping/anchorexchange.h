#pragma once
// The anchors of one glyph carried between fonts (the glyph-exchange streams), and the editor's
// look-ups of a glyph's anchors at a layer: the anchors in a rectangle, the selection items whose
// anchors a layer defines, and the comparison of two lists of anchor sets.
//
// Exchange streams (little-endian; Boolean one byte; texts Int32 character count and UTF-16LE):
//   all layers:   Int32 set count (0: the glyph has no anchors); per set Boolean cursive, the class
//                 name (not for the cursive class), Boolean side (true: mark side or entry), Int32
//                 layer count, per layer the master's design-space location (TDSLocation) and the
//                 anchors: Int32 count, per anchor Boolean defined, then Int32 X and Int32 Y when
//                 defined
//   one instance: the same without layer counts and locations: per set the anchors at one layer
//                 (interpolated there when the layer stores none)
// Classes are found by name (made when missing), masters by location (made when missing; a value
// that is no 16.16 number is refused).
// Coordinates are multiplied by the scale and rounded, then held to the 16-bit range of an anchor.
// The streams are outside input: every count is held to the bytes left, a stream that ends early
// raises EReadError, and a stream that fails changes nothing.
#include <cstdint>
#include <vector>

#include "fontengine/container/layerselection.h"
#include "fontengine/layout/featureset.h"

namespace vm::fe {

void SaveGlyphAnchorsToUniversalStream(TOpenTypeFeatureSet& aSet, TStream& aStream, const TLayoutGlyph* aGlyph);
// The glyph's anchors are replaced by the stream's.
void LoadGlyphAnchorsFromUniversalStream(TOpenTypeFeatureSet& aSet, TStream& aStream, TLayoutGlyph* aGlyph, double aScale);
void SaveGlyphAnchorsToUniversalStreamInstance(TOpenTypeFeatureSet& aSet, TStream& aStream, const TLayoutGlyph* aGlyph,
                                               const TBaseLayer* aBaseLayer);
// The glyph's layers of aMaster are replaced by the stream's anchors (nullptr: the default master).
void LoadGlyphAnchorsFromUniversalStreamInstance(TOpenTypeFeatureSet& aSet, TStream& aStream, TLayoutGlyph* aGlyph,
                                                 double aScale, TFontMaster* aMaster);

// True when a defined anchor of the glyph at aLayer (interpolated when needed) lies in the
// rectangle (normalised first, borders included). With aAnchors every such anchor is listed there
// (cleared first: class id, -1 for the cursive class; side; component), else the first one ends
// the search.
bool AnchorsInRectangle(const TGlyphAnchors& aAnchors, const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                        const TDoubleRect& aRect, std::vector<TAnchorSelectionItem>* aFound);
// Removes from the selection every item whose anchor the glyph does not define at aLayer.
void ValidateAnchorSelection(TOpenTypeFeatureSet& aSet, const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                             TAnchorSelection& aSelection);
// Same length and, position by position, both sets absent or both present with equal layers.
bool SameAnchorSets(const std::vector<const TVarAnchorSet*>& aFirst, const std::vector<const TVarAnchorSet*>& aSecond);

}  // namespace vm::fe
