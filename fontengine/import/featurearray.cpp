/*
 * Walks the feature set's tree into one flat list of entries and narrows that list by predicates.
 * The filters erase entries from the list alone, so the feature set keeps its features and
 * lookups. Successive filters add up, and a dropped entry comes back only when Update rebuilds the
 * whole list, which also undoes every other filter.
 */
#include "fontengine/import/featurearray.h"

#include <unordered_set>

namespace vm::fe {

void TOpenTypeFeatureArray::Update() {
  fEntries.clear();
  auto addLanguage = [&](TOpenTypeFeatureScript* aScript, TOpenTypeFeatureLanguage* aLanguage) {
    // A script may have no default language; it then contributes just the entries of its listed
    // languages.
    if (!aLanguage) return;
    // A lookup shared by several features or languages gets an entry for each use, so the entry
    // count can exceed the number of lookups.
    for (TOpenTypeFeature* feature : aLanguage->Features())
      for (TAbstractFeatureSetLookup* lookup : feature->Lookups()) fEntries.push_back({aScript, aLanguage, feature, lookup});
  };
  for (TOpenTypeFeatureScript* script : fFeatureSet.Scripts()) {
    addLanguage(script, script->DefaultLanguage());
    for (TOpenTypeFeatureLanguage* language : script->Languages()) addLanguage(script, language);
  }
}

bool TOpenTypeFeatureArray::LookupExists(const TAbstractFeatureSetLookup* aLookup) const {
  // Lookups are compared by address, so an equal lookup held in another object does not match.
  for (const auto& e : fEntries)
    if (e.Lookup == aLookup) return true;
  return false;
}

void TOpenTypeFeatureArray::RemoveGSUB() {
  RemoveIf([](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGSUB(); });
}
void TOpenTypeFeatureArray::RemoveGPOS() {
  RemoveIf([](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGPOS(); });
}
void TOpenTypeFeatureArray::RemoveAllFeaturesExcept(std::string_view aTag) {
  const TOpenTypeFeatureTagRec tag = TOpenTypeFeatureTagRec::FromString(aTag);
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return !(e.Feature->Tag() == tag); });
}
void TOpenTypeFeatureArray::RemoveAllGPOSLookupsExcept(TLookupKind aKind) {
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGPOS() && e.Lookup->GetLookupKind() != aKind; });
}
void TOpenTypeFeatureArray::RemoveAllGSUBLookupsExcept(TLookupKind aKind) {
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGSUB() && e.Lookup->GetLookupKind() != aKind; });
}
void TOpenTypeFeatureArray::RemoveGPOSLookupType(TLookupKind aKind) {
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGPOS() && e.Lookup->GetLookupKind() == aKind; });
}
void TOpenTypeFeatureArray::RemoveGSUBLookupType(TLookupKind aKind) {
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return e.Lookup->IsGSUB() && e.Lookup->GetLookupKind() == aKind; });
}
void TOpenTypeFeatureArray::RemoveDuplicateLookups() {
  std::unordered_set<const TAbstractFeatureSetLookup*> seen;
  // insert reports false for a pointer already in the set, which marks the entry as a repeat. The
  // set is captured by reference, so it keeps its contents however the predicate is passed on.
  RemoveIf([&](const TOpenTypeFeatureArrayEntry& e) { return !seen.insert(e.Lookup).second; });
}

}  // namespace vm::fe
