#pragma once
// Scripts, language systems and features of the layout model, their owning lists, the feature
// reference list of a language system, display names and readable unique feature names.
//
// One feature set owns one script list and one feature list shared by GSUB and GPOS. A script
// owns its language systems (the default one apart); a language system points at features; a
// feature points at lookups of either table and keeps its FeatureParams bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/layout/featuresetobject.h"
#include "fontengine/layout/languagetags.h"
#include "fontengine/layout/lookup.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

// A feature tag: four characters, the first in the lowest byte.
struct TOpenTypeFeatureTagRec {
  uint32_t Tag = 0;
  static TOpenTypeFeatureTagRec FromString(std::string_view aTag) { return {ScriptTagValue(aTag)}; }
  bool operator==(const TOpenTypeFeatureTagRec&) const = default;
};

// The feature names of the known-feature table: the one-word name ("StandardLigatures", with
// "_Deprecated" for deprecated tags, "Unknown_<tag>" for unknown ones) and the description, from
// the shared known-feature table.
std::string GetFeatureName(uint32_t aTag);
std::string GetFeatureDescription(uint32_t aTag);
// The tag's characters without leading and trailing blanks and control characters.
std::string TagToTrimmedStr(uint32_t aTag);

// The wanted name when it is set, unused (ignoring ASCII case) and aForce is false; otherwise base
// + n for the smallest n from aFirst not in use, with "_" between a base ending in a digit and n.
std::string MakeUniqueName(const std::vector<std::string>& aUsedNames, const std::string& aWanted,
                           const std::string& aBase, int32_t aFirst, bool aForce);

class TOpenTypeFeature;
class TOpenTypeFeatureLanguageList;

class TOpenTypeFeatureReferenceList : public TFeatureSetReferenceList<TOpenTypeFeature> {
 public:
  using TFeatureSetReferenceList::TFeatureSetReferenceList;
  TOpenTypeFeature* FindByTag(TOpenTypeFeatureTagRec aTag) const;
  TOpenTypeFeature* FindByEnum(TOpenTypeFeatureTagRec aTag) const { return FindByTag(aTag); }
  TOpenTypeFeature* FindByName(const std::string& aName) const;
  void AssignByRef(const TFeatureSetObjectList<TOpenTypeFeature>& aFeatures);
  // aSource: the reference list of another feature set (the ids of both sets current). The list
  // is cleared, then takes this set's feature at every source feature's id, in order (a feature
  // of this set itself stays that feature); an id that is no feature of this set raises
  // "Kerning feature index out of bounds (%d)" (the features taken before stay).
  void Assign(const TOpenTypeFeatureReferenceList& aSource);
  void AddFeaturesByTagByRef(const TFeatureSetObjectList<TOpenTypeFeature>& aFeatures, TOpenTypeFeatureTagRec aTag);
  void ReferenceLookups(bool aIncludeRev);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
};

class TOpenTypeFeature : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TOpenTypeFeature, EFeatureSetException)
  TOpenTypeFeature(TOpenTypeFeatureSet* aFeatureSet, TOpenTypeFeatureTagRec aTag)
      : TAbstractFeatureSetObject(aFeatureSet), fTag(aTag), fLookups(aFeatureSet) {}

  TOpenTypeFeatureTagRec Tag() const { return fTag; }
  void SetTag(TOpenTypeFeatureTagRec aTag) { fTag = aTag; }
  // The FeatureParams table's bytes as the font stores them; empty without parameters.
  TMemoryStream& FeatureParams() { return fFeatureParams; }
  const TMemoryStream& FeatureParams() const { return fFeatureParams; }
  TFeatureSetLookupReferenceList& Lookups() { return fLookups; }
  const TFeatureSetLookupReferenceList& Lookups() const { return fLookups; }

  // Same tag, same number of lookups, and each of this feature's lookups among aFeature's.
  bool Matches(const TOpenTypeFeature& aFeature) const;
  void ReferenceLookups(bool aIncludeRev);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup) { fLookups.RemoveAll(aLookup); }

  // "<name or description> (<tag>)".
  std::string GetDisplayName() const override;
  // "<name> (<tag>)", then " <- not used!" when nothing references the feature.
  std::string GetDisplayNameEx() const override;
  bool GetEmpty() const override { return fLookups.IsEmpty(); }

 protected:
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;

 private:
  TOpenTypeFeatureTagRec fTag;
  TMemoryStream fFeatureParams;
  TFeatureSetLookupReferenceList fLookups;
};

class TOpenTypeFeatureLanguage : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TOpenTypeFeatureLanguage, EFeatureSetException)
  TOpenTypeFeatureLanguage(TOpenTypeFeatureSet* aFeatureSet, TOpenTypeFeatureLanguageList* aParent,
                           TOpenTypeLanguageTag aTag)
      : TAbstractFeatureSetObject(aFeatureSet), fFeatures(aFeatureSet), fTag(aTag), fParent(aParent) {}

  TOpenTypeFeatureReferenceList& Features() { return fFeatures; }
  const TOpenTypeFeatureReferenceList& Features() const { return fFeatures; }
  TOpenTypeFeatureLanguageList* Parent() const { return fParent; }
  TOpenTypeLanguageTag Tag() const { return fTag; }
  void SetTag(TOpenTypeLanguageTag aTag) { fTag = aTag; }
  bool IsDefault() const { return fTag.IsDefault(); }
  bool ContainsFeature(TOpenTypeFeatureTagRec aTag) const { return fFeatures.FindByTag(aTag) != nullptr; }
  void ReferenceFeatures() { fFeatures.ReferenceAll(); }
  void ReferenceLookups(bool aIncludeRev) { fFeatures.ReferenceLookups(aIncludeRev); }
  void RemoveFeature(TOpenTypeFeature* aFeature) { fFeatures.Remove(aFeature); }
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup) { fFeatures.RemoveLookup(aLookup); }

  // "Default", or "<language name> (<tag>)".
  std::string GetDisplayName() const override;
  bool GetEmpty() const override { return fFeatures.IsEmpty(); }

  // ---- the tables it was read from (the table writers) ----
  // A table that lists a language system without features of its own shapes otherwise than one
  // that does not list it: the reader marks each table (bit 1 << TLookupType) that listed it.
  uint8_t ReadFromTables() const { return fReadFromTables; }
  void MarkReadFrom(TLookupType aTable) { fReadFromTables = static_cast<uint8_t>(fReadFromTables | (1u << aTable)); }

 protected:
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;

 private:
  TOpenTypeFeatureReferenceList fFeatures;
  TOpenTypeLanguageTag fTag;
  TOpenTypeFeatureLanguageList* fParent;
  uint8_t fReadFromTables = 0;
};

class TOpenTypeFeatureScript;

class TOpenTypeFeatureLanguageList : public TFeatureSetObjectList<TOpenTypeFeatureLanguage> {
 public:
  TOpenTypeFeatureLanguageList(TOpenTypeFeatureSet* aFeatureSet, TOpenTypeFeatureScript* aParent, bool aOwnsObjects)
      : TFeatureSetObjectList(aFeatureSet, aOwnsObjects), fParent(aParent) {}
  TOpenTypeFeatureScript* Parent() const { return fParent; }
  TOpenTypeFeatureLanguage* FindByTag(TOpenTypeLanguageTag aTag) const;
  TOpenTypeFeatureLanguage* FindByDisplayName(const std::string& aName) const;
  TOpenTypeFeatureLanguage* ForceByEnum(TOpenTypeLanguageTag aTag);
  void Assign(const TOpenTypeFeatureLanguageList& aSource);
  void DeleteEmptyLanguages();
  void ReferenceFeatures();
  void ReferenceLookups(bool aIncludeRev);
  void RemoveFeature(TOpenTypeFeature* aFeature);
  void SortByName();

 private:
  TOpenTypeFeatureScript* fParent;
};

class TOpenTypeFeatureScript : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TOpenTypeFeatureScript, EFeatureSetException)
  TOpenTypeFeatureScript(TOpenTypeFeatureSet* aFeatureSet, TOpenTypeScriptTag aTag)
      : TAbstractFeatureSetObject(aFeatureSet), fLanguages(aFeatureSet, this, true), fTag(aTag) {}

  TOpenTypeFeatureLanguageList& Languages() { return fLanguages; }
  const TOpenTypeFeatureLanguageList& Languages() const { return fLanguages; }
  TOpenTypeFeatureLanguage* DefaultLanguage() const { return fDefaultLanguage.get(); }
  // Frees the default language system.
  void ClearDefaultLanguage() { fDefaultLanguage.reset(); }
  TOpenTypeScriptTag Tag() const { return fTag; }
  void SetTag(TOpenTypeScriptTag aTag) { fTag = aTag; }

  // Copies the tag and the language systems (not the name and the comment).
  void Assign(const TOpenTypeFeatureScript& aSource);
  // Tag 0 makes the default language system; any other tag is appended.
  TOpenTypeFeatureLanguage* AddLanguage(TOpenTypeLanguageTag aTag);
  TOpenTypeFeatureLanguage* ForceLanguage(TOpenTypeLanguageTag aTag);
  bool ContainsLanguage(TOpenTypeLanguageTag aTag) const;
  bool ContainsFeature(const TOpenTypeFeature* aFeature) const;
  void DeleteEmptyLanguages();
  void ReferenceFeatures();
  void ReferenceLookups(bool aIncludeRev);
  void RemoveFeature(TOpenTypeFeature* aFeature);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);

  // "<script name> (<tag>)".
  std::string GetDisplayName() const override;
  bool GetEmpty() const override { return fLanguages.IsEmpty() && !fDefaultLanguage; }
  void Clear() override;

 private:
  TOpenTypeFeatureLanguageList fLanguages;
  std::unique_ptr<TOpenTypeFeatureLanguage> fDefaultLanguage;
  TOpenTypeScriptTag fTag;
};

class TOpenTypeFeatureScriptList : public TFeatureSetObjectList<TOpenTypeFeatureScript> {
 public:
  using TFeatureSetObjectList::TFeatureSetObjectList;
  TOpenTypeFeatureScript* FindByTag(TOpenTypeScriptTag aTag) const;
  TOpenTypeFeatureScript* FindByDisplayName(const std::string& aName) const;
  TOpenTypeFeatureScript* ForceByEnum(TOpenTypeScriptTag aTag);
  void Assign(const TOpenTypeFeatureScriptList& aSource);
  void DeleteEmptyLanguages();
  void DeleteEmptyScripts();
  void ReferenceFeatures();
  void ReferenceLookups();
  void RemoveFeature(TOpenTypeFeature* aFeature);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
  // By tag, as the characters read.
  void SortByName();
  void SortByTag() { SortByName(); }
  void SortScriptLanguagesByName();
};

class TOpenTypeFeatureList : public TFeatureSetObjectList<TOpenTypeFeature> {
 public:
  using TFeatureSetObjectList::TFeatureSetObjectList;
  TOpenTypeFeature* FindByTag(TOpenTypeFeatureTagRec aTag) const;
  TOpenTypeFeature* FindByName(const std::string& aName) const;
  bool IncludesLookup(const TAbstractFeatureSetLookup* aLookup) const;
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
  void Assign(const TOpenTypeFeatureList& aSource);
  void AssignByRef(const TOpenTypeFeatureList& aSource) { AssignItemsByRef(aSource); }
  bool HasUniqueName(const TOpenTypeFeature* aFeature) const;
  void ForceUniqueName(TOpenTypeFeature* aFeature);
  void ForceValidNames();
  void CreatePrettyNames(bool aForce);
  void SortByTag();
  void SortByNaturalName();
};

}  // namespace vm::fe
