#pragma once
// The deterministic, greedy heuristics that keep written variation data small. Declared with the
// structures they work on: the point-set choice of one glyph tuple
// (TTupleVariationHeader::PrepareForSave, SelectPointNumbers) and the shared point numbers of one
// glyph (ChooseSharedPointNumbers) in tuplevariations.h; the combining of headers
// (TObjectVarHeaderList::DoCombineEx) in regions.h; the collection pass of the item variation
// store (ProcessCollectedEntries) and the sharing of identical subtable bytes (SaveToStream) in
// itemvariationstore.h. This header names what the heuristics share.
#include <cstdint>

#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

// Windows of inferable points are at most this long.
inline constexpr int32_t kMaxInferableSpan = 64;

}  // namespace vm::fe
