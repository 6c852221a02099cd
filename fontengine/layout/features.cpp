#include "fontengine/layout/features.h"

#include <algorithm>

#include "common/otspec/features.h"
#include "common/utils/readerwriter.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/prettynames.h"

namespace vm::fe {

std::string TagToTrimmedStr(uint32_t aTag) { return ScriptTagToDisplayString(aTag); }

std::string GetFeatureName(uint32_t aTag) { return FeatureShortName(aTag); }

std::string GetFeatureDescription(uint32_t aTag) { return FeatureDisplayName(aTag); }

std::string MakeUniqueName(const std::vector<std::string>& aUsedNames, const std::string& aWanted,
                           const std::string& aBase, int32_t aFirst, bool aForce) {
  auto used = [&](const std::string& aName) {
    const std::string lower = LowerCaseAscii(aName);
    return std::any_of(aUsedNames.begin(), aUsedNames.end(), [&](const std::string& u) { return LowerCaseAscii(u) == lower; });
  };
  if (!aWanted.empty() && !aForce && !used(aWanted)) return aWanted;
  const std::string base = !aBase.empty() && aBase.back() >= '0' && aBase.back() <= '9' ? aBase + "_" : aBase;
  for (int32_t n = aFirst;; ++n) {
    std::string candidate = Format("%s%d", {base, n});
    if (!used(candidate)) return candidate;
  }
}

// ---- features ----

TOpenTypeFeature* TOpenTypeFeatureReferenceList::FindByTag(TOpenTypeFeatureTagRec aTag) const {
  for (TOpenTypeFeature* f : List())
    if (f->Tag() == aTag) return f;
  return nullptr;
}

TOpenTypeFeature* TOpenTypeFeatureReferenceList::FindByName(const std::string& aName) const {
  for (TOpenTypeFeature* f : List())
    if (f->Name() == aName) return f;
  return nullptr;
}

void TOpenTypeFeatureReferenceList::AssignByRef(const TFeatureSetObjectList<TOpenTypeFeature>& aFeatures) {
  const std::vector<TOpenTypeFeature*> items = aFeatures.List();
  Clear();
  for (TOpenTypeFeature* f : items) Add(f);
}

void TOpenTypeFeatureReferenceList::Assign(const TOpenTypeFeatureReferenceList& aSource) {
  if (&aSource == this) return;
  Clear();
  const TOpenTypeFeatureList& features = FeatureSet()->Features();
  for (TOpenTypeFeature* f : aSource) {
    if (f->FeatureSet() == FeatureSet()) {
      Add(f);
      continue;
    }
    if (!features.ValidIndex(f->Id234())) FeatureSet()->RaiseError("Kerning feature index out of bounds (%d)", {f->Id234()});
    Add(features.Items(f->Id234()));
  }
}

void TOpenTypeFeatureReferenceList::AddFeaturesByTagByRef(const TFeatureSetObjectList<TOpenTypeFeature>& aFeatures,
                                                          TOpenTypeFeatureTagRec aTag) {
  for (TOpenTypeFeature* f : aFeatures)
    if (f->Tag() == aTag) Add(f);
}

void TOpenTypeFeatureReferenceList::ReferenceLookups(bool aIncludeRev) {
  for (TOpenTypeFeature* f : List()) f->ReferenceLookups(aIncludeRev);
}

void TOpenTypeFeatureReferenceList::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  for (TOpenTypeFeature* f : List()) f->RemoveLookup(aLookup);
}

bool TOpenTypeFeature::Matches(const TOpenTypeFeature& aFeature) const {
  if (!(fTag == aFeature.fTag) || fLookups.Count() != aFeature.fLookups.Count()) return false;
  return std::all_of(fLookups.begin(), fLookups.end(),
                     [&](const TAbstractFeatureSetLookup* l) { return aFeature.fLookups.Contains(l); });
}

void TOpenTypeFeature::ReferenceLookups(bool aIncludeRev) {
  fLookups.ReferenceAll();
  fLookups.ReferenceLookups(aIncludeRev);
}

std::string TOpenTypeFeature::GetDisplayName() const {
  return (Name().empty() ? GetFeatureDescription(fTag.Tag) : Name()) + " (" + TagToTrimmedStr(fTag.Tag) + ")";
}

std::string TOpenTypeFeature::GetDisplayNameEx() const {
  return Name() + " (" + TagToTrimmedStr(fTag.Tag) + ")" + (RefCount() == 0 ? " <- not used!" : "");
}

void TOpenTypeFeature::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssign(aSource);
  const auto& src = dynamic_cast<const TOpenTypeFeature&>(aSource);
  fTag = src.fTag;
  fFeatureParams.Clear();
  const std::vector<uint8_t> bytes = src.fFeatureParams.Bytes();
  fFeatureParams.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  fLookups.Assign(src.fLookups);
}

// ---- language systems ----

std::string TOpenTypeFeatureLanguage::GetDisplayName() const {
  if (IsDefault()) return "Default";
  return LanguageTagToName(fTag) + " (" + TagToText(fTag) + ")";
}

void TOpenTypeFeatureLanguage::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssign(aSource);
  const auto& src = dynamic_cast<const TOpenTypeFeatureLanguage&>(aSource);
  fTag = src.fTag;
  fReadFromTables = src.fReadFromTables;
  fFeatures.Assign(src.fFeatures);
}

TOpenTypeFeatureLanguage* TOpenTypeFeatureLanguageList::FindByTag(TOpenTypeLanguageTag aTag) const {
  for (TOpenTypeFeatureLanguage* l : List())
    if (l->Tag().IsSame(aTag)) return l;
  return nullptr;
}

TOpenTypeFeatureLanguage* TOpenTypeFeatureLanguageList::FindByDisplayName(const std::string& aName) const {
  for (TOpenTypeFeatureLanguage* l : List())
    if (l->GetDisplayName() == aName) return l;
  return nullptr;
}

TOpenTypeFeatureLanguage* TOpenTypeFeatureLanguageList::ForceByEnum(TOpenTypeLanguageTag aTag) {
  if (TOpenTypeFeatureLanguage* l = FindByTag(aTag)) return l;
  return Add(std::make_unique<TOpenTypeFeatureLanguage>(fFeatureSet, this, aTag));
}

void TOpenTypeFeatureLanguageList::Assign(const TOpenTypeFeatureLanguageList& aSource) {
  Clear();
  for (const TOpenTypeFeatureLanguage* src : aSource)
    Add(std::make_unique<TOpenTypeFeatureLanguage>(fFeatureSet, this, src->Tag()))->Assign(src);
}

void TOpenTypeFeatureLanguageList::DeleteEmptyLanguages() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Empty()) Delete(i);
}

void TOpenTypeFeatureLanguageList::ReferenceFeatures() {
  for (TOpenTypeFeatureLanguage* l : List()) l->ReferenceFeatures();
}
void TOpenTypeFeatureLanguageList::ReferenceLookups(bool aIncludeRev) {
  for (TOpenTypeFeatureLanguage* l : List()) l->ReferenceLookups(aIncludeRev);
}
void TOpenTypeFeatureLanguageList::RemoveFeature(TOpenTypeFeature* aFeature) {
  for (TOpenTypeFeatureLanguage* l : List()) l->RemoveFeature(aFeature);
}
void TOpenTypeFeatureLanguageList::SortByName() {
  Sort([](const TOpenTypeFeatureLanguage* a, const TOpenTypeFeatureLanguage* b) {
    return CompareTagChars(a->Tag().Tag, b->Tag().Tag) < 0;
  });
}

// ---- scripts ----

std::string TOpenTypeFeatureScript::GetDisplayName() const {
  return Utf16ToUtf8(ScriptTagToName(fTag.Signature)) + " (" + ScriptTagToDisplayString(fTag.Signature) + ")";
}

void TOpenTypeFeatureScript::Clear() {
  fLanguages.Clear();
  fDefaultLanguage.reset();
}

void TOpenTypeFeatureScript::Assign(const TOpenTypeFeatureScript& aSource) {
  Clear();
  fTag = aSource.fTag;
  fLanguages.Assign(aSource.fLanguages);
  if (aSource.fDefaultLanguage) AddLanguage({})->Assign(aSource.fDefaultLanguage.get());
}

TOpenTypeFeatureLanguage* TOpenTypeFeatureScript::AddLanguage(TOpenTypeLanguageTag aTag) {
  auto l = std::make_unique<TOpenTypeFeatureLanguage>(FeatureSet(), &fLanguages, aTag);
  if (aTag.IsDefault()) {
    fDefaultLanguage = std::move(l);
    return fDefaultLanguage.get();
  }
  return fLanguages.Add(std::move(l));
}

TOpenTypeFeatureLanguage* TOpenTypeFeatureScript::ForceLanguage(TOpenTypeLanguageTag aTag) {
  if (!aTag.IsDefault()) return fLanguages.ForceByEnum(aTag);
  return fDefaultLanguage ? fDefaultLanguage.get() : AddLanguage(aTag);
}

bool TOpenTypeFeatureScript::ContainsLanguage(TOpenTypeLanguageTag aTag) const {
  return aTag.IsDefault() ? fDefaultLanguage != nullptr : fLanguages.FindByTag(aTag) != nullptr;
}

bool TOpenTypeFeatureScript::ContainsFeature(const TOpenTypeFeature* aFeature) const {
  if (fDefaultLanguage && fDefaultLanguage->Features().Contains(aFeature)) return true;
  return std::any_of(fLanguages.begin(), fLanguages.end(),
                     [&](const TOpenTypeFeatureLanguage* l) { return l->Features().Contains(aFeature); });
}

void TOpenTypeFeatureScript::DeleteEmptyLanguages() {
  if (fDefaultLanguage && fDefaultLanguage->Empty()) fDefaultLanguage.reset();
  fLanguages.DeleteEmptyLanguages();
}

void TOpenTypeFeatureScript::ReferenceFeatures() {
  if (fDefaultLanguage) fDefaultLanguage->ReferenceFeatures();
  fLanguages.ReferenceFeatures();
}
void TOpenTypeFeatureScript::ReferenceLookups(bool aIncludeRev) {
  if (fDefaultLanguage) fDefaultLanguage->ReferenceLookups(aIncludeRev);
  fLanguages.ReferenceLookups(aIncludeRev);
}
void TOpenTypeFeatureScript::RemoveFeature(TOpenTypeFeature* aFeature) {
  if (fDefaultLanguage) fDefaultLanguage->RemoveFeature(aFeature);
  fLanguages.RemoveFeature(aFeature);
}
void TOpenTypeFeatureScript::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  if (fDefaultLanguage) fDefaultLanguage->RemoveLookup(aLookup);
  for (TOpenTypeFeatureLanguage* l : fLanguages) l->RemoveLookup(aLookup);
}

TOpenTypeFeatureScript* TOpenTypeFeatureScriptList::FindByTag(TOpenTypeScriptTag aTag) const {
  for (TOpenTypeFeatureScript* s : List())
    if (s->Tag().IsSame(aTag)) return s;
  return nullptr;
}

TOpenTypeFeatureScript* TOpenTypeFeatureScriptList::FindByDisplayName(const std::string& aName) const {
  for (TOpenTypeFeatureScript* s : List())
    if (s->GetDisplayName() == aName) return s;
  return nullptr;
}

TOpenTypeFeatureScript* TOpenTypeFeatureScriptList::ForceByEnum(TOpenTypeScriptTag aTag) {
  if (TOpenTypeFeatureScript* s = FindByTag(aTag)) return s;
  return Add(std::make_unique<TOpenTypeFeatureScript>(fFeatureSet, aTag));
}

void TOpenTypeFeatureScriptList::Assign(const TOpenTypeFeatureScriptList& aSource) {
  Clear();
  for (const TOpenTypeFeatureScript* src : aSource)
    Add(std::make_unique<TOpenTypeFeatureScript>(fFeatureSet, src->Tag()))->Assign(*src);
  RebuildIds();
}

void TOpenTypeFeatureScriptList::DeleteEmptyLanguages() {
  for (TOpenTypeFeatureScript* s : List()) s->DeleteEmptyLanguages();
}
void TOpenTypeFeatureScriptList::DeleteEmptyScripts() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Empty()) Delete(i);
}
void TOpenTypeFeatureScriptList::ReferenceFeatures() {
  for (TOpenTypeFeatureScript* s : List()) s->ReferenceFeatures();
}
void TOpenTypeFeatureScriptList::ReferenceLookups() {
  for (TOpenTypeFeatureScript* s : List()) s->ReferenceLookups(true);
}
void TOpenTypeFeatureScriptList::RemoveFeature(TOpenTypeFeature* aFeature) {
  for (TOpenTypeFeatureScript* s : List()) s->RemoveFeature(aFeature);
}
void TOpenTypeFeatureScriptList::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  for (TOpenTypeFeatureScript* s : List()) s->RemoveLookup(aLookup);
}
void TOpenTypeFeatureScriptList::SortByName() {
  Sort([](const TOpenTypeFeatureScript* a, const TOpenTypeFeatureScript* b) {
    return CompareTagChars(a->Tag().Signature, b->Tag().Signature) < 0;
  });
}
void TOpenTypeFeatureScriptList::SortScriptLanguagesByName() {
  for (TOpenTypeFeatureScript* s : List()) s->Languages().SortByName();
}

// ---- the feature list ----

TOpenTypeFeature* TOpenTypeFeatureList::FindByTag(TOpenTypeFeatureTagRec aTag) const {
  for (TOpenTypeFeature* f : List())
    if (f->Tag() == aTag) return f;
  return nullptr;
}

TOpenTypeFeature* TOpenTypeFeatureList::FindByName(const std::string& aName) const {
  for (TOpenTypeFeature* f : List())
    if (f->Name() == aName) return f;
  return nullptr;
}

bool TOpenTypeFeatureList::IncludesLookup(const TAbstractFeatureSetLookup* aLookup) const {
  return std::any_of(begin(), end(), [&](const TOpenTypeFeature* f) { return f->Lookups().Contains(aLookup); });
}

void TOpenTypeFeatureList::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  for (TOpenTypeFeature* f : List()) f->RemoveLookup(aLookup);
}

void TOpenTypeFeatureList::Assign(const TOpenTypeFeatureList& aSource) {
  Clear();
  SetOwnsObjects(true);
  for (const TOpenTypeFeature* src : aSource)
    Add(std::make_unique<TOpenTypeFeature>(fFeatureSet, src->Tag()))->Assign(src);
  RebuildIds();
}

bool TOpenTypeFeatureList::HasUniqueName(const TOpenTypeFeature* aFeature) const {
  const std::string name = LowerCaseAscii(TrimAscii(aFeature->Name()));
  if (name.empty()) return false;
  return std::none_of(begin(), end(), [&](const TOpenTypeFeature* f) {
    return f != aFeature && LowerCaseAscii(TrimAscii(f->Name())) == name;
  });
}

void TOpenTypeFeatureList::ForceUniqueName(TOpenTypeFeature* aFeature) {
  std::vector<std::string> used;
  for (const TOpenTypeFeature* f : List())
    if (f != aFeature) used.push_back(f->Name());
  aFeature->SetName(MakeUniqueName(used, aFeature->Name(), GetFeatureName(aFeature->Tag().Tag), 1, false));
}

void TOpenTypeFeatureList::ForceValidNames() {
  for (TOpenTypeFeature* f : List()) f->ForceValidName();
  CreatePrettyNames(false);
}

void TOpenTypeFeatureList::CreatePrettyNames(bool aForce) {
  TFeatureNamingCounter counter;
  for (const TOpenTypeFeature* f : List()) counter.IncGetCount(f->Tag().Tag);
  std::vector<std::string> used;
  for (TOpenTypeFeature* f : List()) {
    const std::string tableName = GetFeatureName(f->Tag().Tag);
    if (aForce || TrimAscii(f->Name()).empty())
      f->SetName(MakeUniqueName(used, tableName, tableName, 1, counter.GetCount(f->Tag().Tag) > 1));
    else
      f->SetName(MakeUniqueName(used, f->Name(), tableName, 1, false));
    used.push_back(f->Name());
  }
}

void TOpenTypeFeatureList::SortByTag() {
  Sort([](const TOpenTypeFeature* a, const TOpenTypeFeature* b) { return CompareTagChars(a->Tag().Tag, b->Tag().Tag) < 0; });
}

void TOpenTypeFeatureList::SortByNaturalName() {
  Sort([](const TOpenTypeFeature* a, const TOpenTypeFeature* b) { return CompareNatural(a->Name(), b->Name()) < 0; });
}

}  // namespace vm::fe
