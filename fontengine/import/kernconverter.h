#pragma once
// The legacy 'kern' table's pairs and the layout model's pair positioning, both ways. Importing,
// the pairs of a kern table become one pair-adjustment lookup named "KerningFromKernTable" (one
// subtable, one glyph pair per kern pair in table order, the value as the first glyph's advance
// and no value for the second glyph, so the second glyph may start the next pair as it does in a
// kern table); the importer then hooks it to a 'kern' feature or drops it. Writing, the pair
// positioning of the feature set's GPOS lookups whose values are the first glyph's advance alone
// becomes kern pairs between glyphs that have characters.
#include "fontengine/layout/featureset.h"
#include "fontengine/tables/tablekern.h"

namespace vm::fe {

inline constexpr const char* kKerningFromKernTable = "KerningFromKernTable";

class TKerningConverter {
 public:
  // Appends the lookup (returned) with every pair of the table.
  TAbstractFeatureSetLookup* KernToGPOS(TOpenTypeFeatureSet& aFeatureSet, const TTableKern& aKernTable);
  // Replaces the table's pairs with those of the feature set's pair positioning.
  void GPOSToKern(TOpenTypeFeatureSet& aFeatureSet, TTableKern& aKernTable);
};

}  // namespace vm::fe
