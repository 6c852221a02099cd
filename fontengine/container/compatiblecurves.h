#pragma once
// Curve-kind conversion that keeps a glyph's master layers interpolation-compatible: a path element
// converted in every listed layer alike. To cubic, each layer's contour is converted on its own
// (tolerance 0.5). To quadratic, the cubic curves are first split at every inflection any layer
// has, in all layers at once, then one conversion plan shared by the layers gives every layer the
// same number of quadratic segments at the same places.
#include <cstdint>
#include <vector>

#include "fontengine/container/glyphlayers.h"

namespace vm::fe {

// Acts only when element aElementIndex of the main outline is a path of another curve kind.
// Answers whether anything was converted.
bool ConvertElementCurvesCompatibly(TGlyphLayers& aLayers, const std::vector<TBaseGlyphLayer*>& aList,
                                    int32_t aElementIndex, TBezierCurve aBezierCurve, double aTolerance);
// Every selected element of all layers, with tolerance 0.5.
void KeepCompatibleCurves(TGlyphLayers& aLayers, const std::vector<int32_t>& aElementSelection, TBezierCurve aBezierCurve);
// The compatible layers element by element, compatibly; every other layer contour by contour,
// refitted (tolerance 0.5, on-curve extremes forced). Answers whether anything was converted.
bool ForceCompatibleCurves(TGlyphLayers& aLayers, TBezierCurve aBezierCurve, double aTolerance);

}  // namespace vm::fe
