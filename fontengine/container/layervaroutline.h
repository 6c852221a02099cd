#pragma once
// A glyph layer's outline as glyph variations and the glyph interpolator see it (every contour
// point in order, the components' transforms, the origin at 0 and the advance), and back: a layer
// filled from such an outline in the shape of another layer. The glyph interpolator over a glyph's
// master layers gives the layer of a new master.
#include "fontengine/container/glyphlayers.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

TVarGlyphOutline VarOutlineOfLayer(TBaseGlyphLayer& aLayer);
// aLayer's outline := a copy of aShape with the points, component offsets and advance of aVaried
// (its horizontal origin taken out).
void FillLayerFromVarOutline(TBaseGlyphLayer& aLayer, const TOutlineBase& aShape, const TVarGlyphOutline& aVaried);
// aLayer := the glyph at aTuple interpolated from its layers not ignored (aLayer itself left
// out), in the shape of the default layer; false, leaving aLayer as it is, with fewer than two such
// layers, no axes, or where an incompatible layer has weight.
bool InterpolateLayerAt(TGlyphLayers& aLayers, const TVarTuple& aTuple, TGlyphLayerNew& aLayer);
// Every master of the font without a layer of this glyph gets one, interpolated from the glyph's
// layers there are (the layers not ignored); a glyph with one layer or none gets copies of its
// default layer. Answers the number of layers made.
int32_t ForceInterpolatedIntersections(TGlyphLayers& aLayers);

}  // namespace vm::fe
