#pragma once
// The tidying of a feature set just read from a font that is to be edited (an import that is not
// read-only): placeholder features and language systems (tags z000 to z999) go, then empty
// lookups, empty features (but a 'size' feature with optical-size parameters and a feature a
// feature variation uses), empty language systems and scripts; features equal to an earlier one
// are merged into it; the feature variations' substitutions are sorted; automatic names are made.
// Then the anchor classes are renumbered, every feature and
// lookup gets its readable name, and the glyphs' layout flags and kinds are recomputed, ligatures
// taking their component counts from their substitutions.
#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/featureset.h"

namespace vm::fe {

// The optimizer's clean-up after a font load, then the renumbering, names and glyph flags;
// aContainer's ligature glyphs get their component counts.
void PrepareImportedFeatureSet(TOpenTypeFeatureSet& aFeatureSet, TFontContainer& aContainer);

}  // namespace vm::fe
