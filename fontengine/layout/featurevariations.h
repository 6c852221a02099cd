#pragma once
// Feature variations: condition sets on the font's axes with the feature substitutions that hold
// while they are met, in the order of the FeatureVariations table (the first match wins).
#include <cstdint>
#include <string>
#include <unordered_set>

#include "fontengine/layout/features.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

// A range of one axis in user coordinates.
class TVarCondition : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TVarCondition, EFeatureSetException)
  TVarCondition(TOpenTypeFeatureSet* aFeatureSet, TVariationAxis* aAxis, double aMin, double aMax)
      : TAbstractFeatureSetObject(aFeatureSet), fAxis(aAxis), fMin(aMin), fMax(aMax) {}

  TVariationAxis* Axis() const { return fAxis; }
  double MinValue() const { return fMin; }
  double MaxValue() const { return fMax; }
  void SetMinValue(double aValue) { fMin = aValue; }
  void SetMaxValue(double aValue) { fMax = aValue; }
  double NormalizedMinValue() const;
  double NormalizedMaxValue() const;
  // Same axis, ends equal within 1e-7.
  bool Matches(const TVarCondition& aCondition) const;
  // The normalized coordinate lies in the range at F2Dot14 precision (values rounded to 1/16384,
  // ties to even).
  bool MatchesT(double aValue) const;
  // False for ranges that at most touch.
  bool Overlaps(const TVarCondition& aCondition) const;

 private:
  TVariationAxis* fAxis;  // not owned
  double fMin, fMax;
};

class TVarConditions : public TFeatureSetObjectList<TVarCondition> {
 public:
  explicit TVarConditions(TOpenTypeFeatureSet* aFeatureSet) : TFeatureSetObjectList(aFeatureSet, true) {}
  TVarCondition* AddConditionUser(TVariationAxis* aAxis, double aMin, double aMax);
  void Assign(const TVarConditions& aSource);
  void DeleteVariationAxis(int32_t aIndex);
  TVarCondition* FindByAxis(const TVariationAxis* aAxis) const;
  // " (wght: 400 to 700)" per condition, trimmed.
  std::string GetDisplayName() const;
  bool Matches(const TVarConditions& aConditions) const;
  // Cuts every range to the kept part of the design space; false when one lies outside it.
  bool SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax);
};

class TVarFeatureSubstitution : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TVarFeatureSubstitution, EFeatureSetException)
  TVarFeatureSubstitution(TOpenTypeFeatureSet* aFeatureSet, TOpenTypeFeature* aFrom, TOpenTypeFeature* aTo)
      : TAbstractFeatureSetObject(aFeatureSet), fFeatureFrom(aFrom), fFeatureTo(aTo) {}
  TOpenTypeFeature* FeatureFrom() const { return fFeatureFrom; }
  TOpenTypeFeature* FeatureTo() const { return fFeatureTo; }
  void SetFeatureFrom(TOpenTypeFeature* aFeature) { fFeatureFrom = aFeature; }
  void SetFeatureTo(TOpenTypeFeature* aFeature) { fFeatureTo = aFeature; }
  bool Matches(const TVarFeatureSubstitution& aOther) const;

 private:
  TOpenTypeFeature* fFeatureFrom;  // not owned
  TOpenTypeFeature* fFeatureTo;    // not owned
};

class TVarFeatureSubstitutions : public TFeatureSetObjectList<TVarFeatureSubstitution> {
 public:
  explicit TVarFeatureSubstitutions(TOpenTypeFeatureSet* aFeatureSet) : TFeatureSetObjectList(aFeatureSet, true) {}
  // While the conditions hold, aFeatureFrom's lookups give way to aFeatureTo's.
  TVarFeatureSubstitution* AddSubstitution(TOpenTypeFeature* aFeatureFrom, TOpenTypeFeature* aFeatureTo);
  void CleanUp();
  bool ContainsLookupType(TLookupType aLookupType) const;
  bool Matches(const TVarFeatureSubstitutions& aOther) const;
  // One substitution per replaced feature, ordered by that feature's id.
  void SortAndRemoveDupes();
  bool Useless() const;
};

class TOpenTypeFeatureVariation : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TOpenTypeFeatureVariation, EFeatureSetException)
  explicit TOpenTypeFeatureVariation(TOpenTypeFeatureSet* aFeatureSet)
      : TAbstractFeatureSetObject(aFeatureSet), fConditions(aFeatureSet), fSubstitutions(aFeatureSet) {}

  TVarConditions& Conditions() { return fConditions; }
  TVarFeatureSubstitutions& Substitutions() { return fSubstitutions; }
  // From normalized ends (a ConditionTable's F2Dot14 values).
  TVarCondition* AddCondition(TVariationAxis* aAxis, double aMin, double aMax);
  // Every condition holds at the layer and a feature of the substitutions has a lookup of the table.
  bool Matches(const TBaseLayer& aLayer, TLookupType aLookupType) const;
  bool CanReplaceFeature(const TOpenTypeFeature* aOld, const TOpenTypeFeature* aNew) const;
  void DeleteFeature(const TOpenTypeFeature* aFeature);
  // Every substitution from or to one of the features goes, in one pass.
  void DeleteFeatures(const std::unordered_set<const TOpenTypeFeature*>& aFeatures);
  void ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew);
  bool FeatureInUse(const TOpenTypeFeature* aFeature) const;
  bool FeatureInUseAsFrom(const TOpenTypeFeature* aFeature) const;
  void ReferenceFeatures();
  void ReferenceLookups();
  // A variation of this feature set: its conditions, and its first substitution with a new
  // variation feature (the target's tag, a unique name, the target's lookups) in place of the
  // target. A source without substitutions raises the list's index error.
  void Assign(const TOpenTypeFeatureVariation& aSource);
  std::string GetDisplayNameEx() const override { return "Variation " + fConditions.GetDisplayName(); }

 private:
  TVarConditions fConditions;
  TVarFeatureSubstitutions fSubstitutions;
};

class TOpenTypeFeatureVariationList : public TFeatureSetObjectList<TOpenTypeFeatureVariation> {
 public:
  using TFeatureSetObjectList::TFeatureSetObjectList;
  TOpenTypeFeatureVariation* AddVariation();
  // The variations of another feature set (of a font with the same axes, features and lookups):
  // conditions on this font's axis of the same index; a substitution's features are those at the
  // same positions of this set's feature list, or, for the features made for the variations, new
  // variation features of the same tags listing the lookups at the same positions.
  void Assign(const TOpenTypeFeatureVariationList& aSource);
  TOpenTypeFeatureVariation* FindReplacement(const TBaseLayer& aLayer, TLookupType aLookupType) const;
  TOpenTypeFeatureVariation* FindByConditions(const TVarConditions& aConditions) const;
  bool CanReplaceFeature(const TOpenTypeFeature* aOld, const TOpenTypeFeature* aNew) const;
  void CleanUp();
  void DeleteFeature(const TOpenTypeFeature* aFeature);
  void DeleteFeatures(const std::unordered_set<const TOpenTypeFeature*>& aFeatures);
  void ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew);
  void ReferenceFeatures();
  void ReferenceLookups();
  void PrepareForFontSave();
  void DeleteVariationAxis(int32_t aIndex);
  bool FeatureInUse(const TOpenTypeFeature* aFeature) const;
  bool FeatureInUseAsFrom(const TOpenTypeFeature* aFeature) const;
  void SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax);
};

}  // namespace vm::fe
