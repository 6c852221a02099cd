#pragma once
// The script, language, feature and lookup tree of a feature set flattened into one list of
// (script, language, feature, lookup) entries, which can then be filtered: the importer asks it
// whether the font's own features already hold a 'kern' feature with pair-adjustment lookups. The
// entries refer into the feature set (not owned); the array must not outlive it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fontengine/layout/featureset.h"

namespace vm::fe {

struct TOpenTypeFeatureArrayEntry {
  TOpenTypeFeatureScript* Script = nullptr;
  TOpenTypeFeatureLanguage* Language = nullptr;
  TOpenTypeFeature* Feature = nullptr;
  TAbstractFeatureSetLookup* Lookup = nullptr;
};

class TOpenTypeFeatureArray {
 public:
  explicit TOpenTypeFeatureArray(TOpenTypeFeatureSet& aFeatureSet) : fFeatureSet(aFeatureSet) { Update(); }

  // Every script in order: its default language, then its languages; per language every feature
  // in order; per feature one entry per lookup, in the feature's order.
  void Update();
  const std::vector<TOpenTypeFeatureArrayEntry>& Entries() const { return fEntries; }
  int32_t Count() const { return static_cast<int32_t>(fEntries.size()); }
  bool LookupExists(const TAbstractFeatureSetLookup* aLookup) const;

  void RemoveGSUB();
  void RemoveGPOS();
  // Entries whose feature has another tag go.
  void RemoveAllFeaturesExcept(std::string_view aTag);
  // GPOS (GSUB) entries of another lookup kind go; the other table's entries stay.
  void RemoveAllGPOSLookupsExcept(TLookupKind aKind);
  void RemoveAllGSUBLookupsExcept(TLookupKind aKind);
  // GPOS (GSUB) entries of exactly that kind go.
  void RemoveGPOSLookupType(TLookupKind aKind);
  void RemoveGSUBLookupType(TLookupKind aKind);
  // The first entry of each lookup stays.
  void RemoveDuplicateLookups();

 private:
  template <class F>
  void RemoveIf(F aPredicate) {
    std::erase_if(fEntries, aPredicate);
  }
  TOpenTypeFeatureSet& fFeatureSet;
  std::vector<TOpenTypeFeatureArrayEntry> fEntries;
};

}  // namespace vm::fe
