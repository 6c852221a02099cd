#pragma once
// A glyph layer's outline as glyph variations and the glyph interpolator see it (every contour
// point in order, the components' offsets and transforms, the metrics' origins and advances), and
// back: a layer filled from such an outline in the shape of another layer, or generated at its
// location from a glyph's tuple variations.
#include "fontengine/container/glyphlayers.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

TVarGlyphOutline VarOutlineOfLayer(TBaseGlyphLayer& aLayer);
// aLayer's outline := a copy of aShape with the points, component offsets and transforms of
// aVaried; its metrics := aShape's metrics with the origins and advances of aVaried.
void FillLayerFromVarOutline(TBaseGlyphLayer& aLayer, TBaseGlyphLayer& aShape, const TVarGlyphOutline& aVaried);
// aLayer := the glyph at aLayer's location by aHeaders over aDefault's outline; where an
// incompatible header has weight, an empty outline with aDefault's metrics.
void GenerateLayer(const TTupleVariationHeaders& aHeaders, TBaseGlyphLayer& aDefault, TBaseGlyphLayer& aLayer,
                   bool aAllowExtrapolation);

}  // namespace vm::fe
