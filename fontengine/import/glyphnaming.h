#pragma once
// Automatic glyph names for a font whose own names are missing or not to be kept. Every glyph is
// renamed, each name unique in the font:
//  1. a glyph with a character takes the character's standard glyph name (".null" for U+0000,
//     "nonmarkingreturn" for tab, line feed and carriage return); unmapped glyphs 0, 1 and 2 may
//     be ".notdef", ".null" (no outline, no advance) and "nonmarkingreturn" (no outline, an
//     advance);
//  2. a glyph whose former name had a suffix and the base of a glyph renamed in step 1 follows
//     that rename (uni0041.sc becomes A.sc once uni0041 became A);
//  3. a former name that spells its characters ("uni00660069", "f_i") is kept in their standard
//     names (f_i);
//  4. a glyph that a single substitution reaches is named after its source glyph and the
//     substitution's feature (a.smcp), a ligature after its components (f_i, with the position
//     form of Arabic joining forms), repeatedly, so that names flow along chains of
//     substitutions; the features are tried in a fixed order of preference (liga first);
//  5. any other glyph gets its former name back, or "glyph" and its index.
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/featureset.h"

namespace vm::fe {

// The name a glyph's character or its place suggests (step 1); empty when none.
std::u16string GenerateGlyphNameBasic(TFontContainer& aFont, int32_t aIndex);

// Renames every glyph of the font; aFeatureSet (may be null) gives the substitutions of step 4.
void AutoNameGlyphs(TFontContainer& aFont, TOpenTypeFeatureSet* aFeatureSet);

}  // namespace vm::fe
