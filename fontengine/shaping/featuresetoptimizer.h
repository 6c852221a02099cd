#pragma once
// The feature-set optimizer: one pass that tidies a feature set at a fixed moment of its life
// (after a font load, after a compile, before a split, before a save, or on request). It deletes
// what has no effect (placeholder features z000..z999 and language systems, empty or unreferenced
// features, lookups, subtables, language systems, scripts, variations and glyph classes), merges
// equal features onto the first of them and anchor classes that agree on the glyphs they share,
// and names anchor classes after the combining marks that carry them ("top", "bottom", "cedilla",
// ...). Every pass walks its lists from the last item to the first, so what it decides does not
// depend on anything but the set's content.
#include <cstdint>
#include <unordered_map>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/featuresetediting.h"

namespace vm::fe {

// z followed by three ASCII digits (tags hold their first character in the lowest byte).
bool IsPlaceholderTag(uint32_t aTag);

class TOpenTypeFeatureSetOptimizer : public TObjectEx {
 public:
  VM_CLASS(TOpenTypeFeatureSetOptimizer, EFeatureSetException)
  explicit TOpenTypeFeatureSetOptimizer(TOpenTypeFeatureSet& aFeatureSet) : fSet(aFeatureSet), fEditor(aFeatureSet) {}

  void OptimizeAfterFontLoad();
  void OptimizeAfterFontCompile();
  void OptimizeBeforeSplit();
  void OptimizeForSave();
  void OptimizeGeneric() { DeleteUnreferenced(); }

  // The steps, public for their tests.
  void DeletePlaceholderFeatures();
  void DeleteEmptyFeatures();
  void DeleteUnusedFeatures();
  void OptimizeDuplicateFeatures();
  void DeleteUselessVariations();
  void DeleteUnreferenced();
  // Every reverse chaining lookup brings its subtables into the form the writer needs.
  void PrepareReverseChainingLookups();
  void OptimizeAnchorClasses();
  // a stands below b in the anchor class list. When they may merge, a's glyph anchors become b's.
  bool CanMergeAnchorClasses(TAnchorClass* a, TAnchorClass* b);

 private:
  // The font maps the code point to a glyph with a mark-side anchor of the class.
  bool HasMarkAnchorAt(uint32_t aCodePoint, const TAnchorClass* aClass);
  template <size_t N>
  bool HasMarkAnchorAtAny(const uint32_t (&aCodePoints)[N], const TAnchorClass* aClass) {
    for (uint32_t c : aCodePoints)
      if (HasMarkAnchorAt(c, aClass)) return true;
    return false;
  }
  void RenameAnchorClass(TAnchorClass* aClass, const std::string& aName);
  void DeleteEmptyFeaturesSteps();
  void CleanGlyphClasses();

  TOpenTypeFeatureSet& fSet;
  TFeatureSetEditor fEditor;
  std::unordered_map<uint32_t, TLayoutGlyph*> fGlyphByCode;  // filled on first use
  bool fGlyphByCodeBuilt = false;
};

}  // namespace vm::fe
