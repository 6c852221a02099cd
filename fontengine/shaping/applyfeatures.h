#pragma once
// The layout half of shaping: a feature set picks a script and language system for a script
// segment, lets the segment prepare its glyphs, and applies the GSUB lookups and then the GPOS
// lookups that the language system's features select, in the order of the lookup list and (in
// layout mode) in fixed stages of feature tags. What the stages select is worked out once per
// language system, feature variation, mode, direction, kind of script and feature tags, and kept
// with a read-only feature set as its shaping plan (until its read-only state changes); a set that
// may change gets a plan made for the call. The time budget is tested before every lookup;
// "Shaping engine out of time" (EShapingOutOfTime) reaches the caller, the glyphs changed so far
// stay.
#include <cstdint>

#include <vector>

#include "common/otspec/features.h"
#include "fontengine/core/recycledblocks.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/scriptsegment.h"

namespace vm::fe {

// One feature of the language system with what a feature variation made of it.
struct TOpenTypeFeatureEx {
  TOpenTypeFeature* SourceFeature = nullptr;
  TOpenTypeFeature* TargetFeature = nullptr;
  const TFeatureSetLookupReferenceList* TargetLookups = nullptr;
};

// The features of the language system being applied, each with the lookups applied for it (made
// for every shaping plan: from recycled blocks).
class TOpenTypeFeatureExList : public std::vector<TOpenTypeFeatureEx, TRecycledAllocator<TOpenTypeFeatureEx>> {
 public:
  // An entry per feature, in order, applying the feature's own lookups.
  void Build(const TOpenTypeFeatureReferenceList& aFeatures);
  // Every entry back to its source feature's own lookups.
  void ResetTargetLookups();
  // The index of the first entry of aFeature; -1 when none.
  int32_t FindByFeature(const TOpenTypeFeature* aFeature) const;
};

// The first script with the segment's tag and a default language system, else 'DFLT' with its
// default language system, else none; then ApplyToRunSL.
void ApplyToRun(TOpenTypeFeatureSet& aFeatureSet, TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags,
                int32_t aAlternateIndex, bool aLayoutMode);
void ApplyToRunSL(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureScript* aScript, TOpenTypeFeatureLanguage* aLanguage,
                  TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex,
                  bool aLayoutMode);

}  // namespace vm::fe
