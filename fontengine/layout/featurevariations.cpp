/*
 * Swaps layout features by design-space location: a variation joins axis ranges with
 * substitutions, each naming a feature to replace and the one to use instead. A search walks the
 * list in order and takes the first variation whose ranges hold for the layer and which touches
 * the wanted lookup type. Bounds are kept in user units and normalized for the test against a
 * layer. Substitutions merely point at features of the feature set, so deleting or replacing a
 * feature has to be passed on to the list here. Saving needs the substitutions sorted first, one
 * for each replaced feature.
 */
#include "fontengine/layout/featurevariations.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/utils/readerwriter.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/layout/featureset.h"

namespace vm::fe {

namespace {
// A coordinate at F2Dot14 precision: rounded to the nearest 1/16384, ties to even.
int64_t F2Dot14Steps(double aValue) { return static_cast<int64_t>(std::nearbyint(aValue * 16384.0)); }
}  // namespace

// The bounds are stored in user units and converted at each call; no normalized value is kept here
// that could go stale.
double TVarCondition::NormalizedMinValue() const { return FeatureSet()->FontContainer().UserToNormalized(*fAxis, fMin); }
double TVarCondition::NormalizedMaxValue() const { return FeatureSet()->FontContainer().UserToNormalized(*fAxis, fMax); }

// Axes are compared by pointer: equal bounds on two distinct axis objects do not match, even if
// their tags agree.
bool TVarCondition::Matches(const TVarCondition& aCondition) const {
  return fAxis == aCondition.fAxis && SameValueTight(fMin, aCondition.fMin) && SameValueTight(fMax, aCondition.fMax);
}

// Takes a normalized value, not a user one. Both sides are compared in whole F2Dot14 steps, bounds
// included, so noise below one step cannot push a location out: with a maximum of 0.3 (4915.2,
// step 4915) the value 0.30001 (4915.36, step 4915) still matches.
bool TVarCondition::MatchesT(double aValue) const {
  const int64_t v = F2Dot14Steps(aValue);
  return v >= F2Dot14Steps(NormalizedMinValue()) && v <= F2Dot14Steps(NormalizedMaxValue());
}

// Ranges that merely touch do not overlap: 400 to 600 and 600 to 700 give false. The axes are not
// compared, so the answer means something only for two conditions on one axis.
bool TVarCondition::Overlaps(const TVarCondition& aCondition) const {
  return !(LessOrSame(fMax, aCondition.fMin) || LessOrSame(aCondition.fMax, fMin));
}

TVarCondition* TVarConditions::AddConditionUser(TVariationAxis* aAxis, double aMin, double aMax) {
  return Add(std::make_unique<TVarCondition>(fFeatureSet, aAxis, aMin, aMax));
}

void TVarConditions::Assign(const TVarConditions& aSource) {
  Clear();
  for (const TVarCondition* c : aSource) AddConditionUser(c->Axis(), c->MinValue(), c->MaxValue());
}

// Reads ItemIndex through each condition's axis pointer, so the axis must still exist and carry
// its old index when this runs. Going from the last entry keeps the indexes still to be visited
// valid.
void TVarConditions::DeleteVariationAxis(int32_t aIndex) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Axis()->ItemIndex == aIndex) Delete(i);
}

TVarCondition* TVarConditions::FindByAxis(const TVariationAxis* aAxis) const {
  for (TVarCondition* c : List())
    if (c->Axis() == aAxis) return c;
  return nullptr;
}

// Each entry brings its own leading space; the trim removes the one before the first.
std::string TVarConditions::GetDisplayName() const {
  std::string s;
  for (const TVarCondition* c : List())
    s += Format(" (%s: %s to %s)", {c->Axis()->AxisTag, Utf16ToUtf8(FloatToDisplayStr(c->MinValue(), true)),
                                    Utf16ToUtf8(FloatToDisplayStr(c->MaxValue(), true))});
  return TrimAscii(s);
}

// Compares position by position, so the same conditions in another order do not match.
bool TVarConditions::Matches(const TVarConditions& aConditions) const {
  if (Count() != aConditions.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Matches(*aConditions.Items(i))) return false;
  return true;
}

// Narrows the conditions to the part of the design space that is kept. On false, conditions before
// the failing one may already be narrowed, so the caller should drop the whole set, as the
// variation list does.
bool TVarConditions::SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax) {
  TLayoutFont& font = fFeatureSet->FontContainer();
  for (TVarCondition* c : List()) {
    const int32_t i = c->Axis()->LocationIndex;
    const double lo = font.DesignSpaceToUser(*c->Axis(), aCoordinatesMin[i]);
    const double hi = font.DesignSpaceToUser(*c->Axis(), aCoordinatesMax[i]);
    // With 500 to 900 kept, a condition of 400 to 700 becomes 500 to 700. With 800 to 900 kept it
    // can no longer hold anywhere, since 700 lies below 800. A range that just touches the kept
    // part stays, as a single point.
    if (LessNotSame(c->MaxValue(), lo) || GreaterNotSame(c->MinValue(), hi)) return false;
    c->SetMaxValue(std::min(c->MaxValue(), hi));
    c->SetMinValue(std::max(c->MinValue(), lo));
  }
  return true;
}

bool TVarFeatureSubstitution::Matches(const TVarFeatureSubstitution& aOther) const {
  return fFeatureFrom->Matches(*aOther.fFeatureFrom) && fFeatureTo->Matches(*aOther.fFeatureTo);
}

TVarFeatureSubstitution* TVarFeatureSubstitutions::AddSubstitution(TOpenTypeFeature* aFeatureFrom, TOpenTypeFeature* aFeatureTo) {
  return Add(std::make_unique<TVarFeatureSubstitution>(fFeatureSet, aFeatureFrom, aFeatureTo));
}

// Both sides must lack lookups: an empty replacement for a feature that has some is meaningful, as
// it switches them off.
void TVarFeatureSubstitutions::CleanUp() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->FeatureFrom()->Lookups().IsEmpty() && Items(i)->FeatureTo()->Lookups().IsEmpty()) Delete(i);
}

// The replaced side counts too, so a substitution that only takes lookups of this type away is
// still found.
bool TVarFeatureSubstitutions::ContainsLookupType(TLookupType aLookupType) const {
  return std::any_of(begin(), end(), [&](const TVarFeatureSubstitution* s) {
    return s->FeatureFrom()->Lookups().ContainsLookupType(aLookupType) ||
           s->FeatureTo()->Lookups().ContainsLookupType(aLookupType);
  });
}

bool TVarFeatureSubstitutions::Matches(const TVarFeatureSubstitutions& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Matches(*aOther.Items(i))) return false;
  return true;
}

// The sort key is the feature's id, which is its list position only after RebuildIds; hence the
// ids are renewed first.
void TVarFeatureSubstitutions::SortAndRemoveDupes() {
  fFeatureSet->Features().RebuildIds();
  Sort([](const TVarFeatureSubstitution* a, const TVarFeatureSubstitution* b) {
    return a->FeatureFrom()->Id234() < b->FeatureFrom()->Id234();
  });
  // Sorting has put equal features side by side, and the sort is stable, so the substitution added
  // first survives. Features at positions 2, 0, 2 sort to 0, 2, 2, and the last one goes.
  for (int32_t i = Count() - 1; i >= 1; --i)
    if (Items(i)->FeatureFrom() == Items(i - 1)->FeatureFrom()) Delete(i);
}

// Also true when there are no substitutions at all.
bool TVarFeatureSubstitutions::Useless() const {
  return std::all_of(begin(), end(),
                     [](const TVarFeatureSubstitution* s) { return s->FeatureFrom()->Empty() && s->FeatureTo()->Empty(); });
}

// Takes normalized bounds and stores them as rounded user values; callers that already have user
// values use AddConditionUser on the conditions.
TVarCondition* TOpenTypeFeatureVariation::AddCondition(TVariationAxis* aAxis, double aMin, double aMax) {
  TLayoutFont& font = FeatureSet()->FontContainer();
  return fConditions.AddConditionUser(aAxis, font.NormalizedToUserRounded(*aAxis, aMin),
                                      font.NormalizedToUserRounded(*aAxis, aMax));
}

// All conditions must hold. A variation without conditions passes that test at every location,
// leaving the lookup type to decide.
bool TOpenTypeFeatureVariation::Matches(const TBaseLayer& aLayer, TLookupType aLookupType) const {
  const TVarTuple& tuple = aLayer.Tuple();
  for (const TVarCondition* c : fConditions) {
    const int32_t i = c->Axis()->LocationIndex;
    // An axis the layer's tuple does not cover counts as 0, the default position on the normalized
    // scale.
    const double v = i >= 0 && i < tuple.Count() ? tuple[i] : 0.0;
    if (!c->MatchesT(v)) return false;
  }
  return fSubstitutions.ContainsLookupType(aLookupType);
}

// Objects only when both features are substituted here and their replacements differ, because
// after the merge one feature could not stand for both results. If either has no substitution, the
// answer is true.
bool TOpenTypeFeatureVariation::CanReplaceFeature(const TOpenTypeFeature* aOld, const TOpenTypeFeature* aNew) const {
  const TVarFeatureSubstitution *oldSub = nullptr, *newSub = nullptr;
  for (const TVarFeatureSubstitution* s : fSubstitutions) {
    if (s->FeatureFrom() == aOld) oldSub = s;
    if (s->FeatureFrom() == aNew) newSub = s;
  }
  return !(oldSub && newSub && !oldSub->FeatureTo()->Matches(*newSub->FeatureTo()));
}

void TOpenTypeFeatureVariation::DeleteFeature(const TOpenTypeFeature* aFeature) { DeleteFeatures({aFeature}); }

// A substitution goes as soon as either side is in the set, since it would otherwise keep pointing
// at a removed feature.
void TOpenTypeFeatureVariation::DeleteFeatures(const std::unordered_set<const TOpenTypeFeature*>& aFeatures) {
  fSubstitutions.DeleteIf([&](const TVarFeatureSubstitution* s) {
    return aFeatures.count(s->FeatureFrom()) > 0 || aFeatures.count(s->FeatureTo()) > 0;
  });
}

// If both features had a substitution, two entries now replace aNew. SortAndRemoveDupes drops the
// later one, which loses nothing when CanReplaceFeature agreed beforehand.
void TOpenTypeFeatureVariation::ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew) {
  for (TVarFeatureSubstitution* s : fSubstitutions) {
    if (s->FeatureFrom() == aOld) s->SetFeatureFrom(aNew);
    if (s->FeatureTo() == aOld) s->SetFeatureTo(aNew);
  }
}

bool TOpenTypeFeatureVariation::FeatureInUse(const TOpenTypeFeature* aFeature) const {
  return std::any_of(fSubstitutions.begin(), fSubstitutions.end(), [&](const TVarFeatureSubstitution* s) {
    return s->FeatureFrom() == aFeature || s->FeatureTo() == aFeature;
  });
}

bool TOpenTypeFeatureVariation::FeatureInUseAsFrom(const TOpenTypeFeature* aFeature) const {
  return std::any_of(fSubstitutions.begin(), fSubstitutions.end(),
                     [&](const TVarFeatureSubstitution* s) { return s->FeatureFrom() == aFeature; });
}

// Counts just the replacements; a feature that is merely replaced gains no reference from here.
void TOpenTypeFeatureVariation::ReferenceFeatures() {
  for (TVarFeatureSubstitution* s : fSubstitutions) s->FeatureTo()->Reference();
}

void TOpenTypeFeatureVariation::ReferenceLookups() {
  for (TVarFeatureSubstitution* s : fSubstitutions) s->FeatureTo()->ReferenceLookups(true);
}

TOpenTypeFeatureVariation* TOpenTypeFeatureVariationList::AddVariation() {
  return Add(std::make_unique<TOpenTypeFeatureVariation>(fFeatureSet));
}

// List order is priority. A variation whose conditions hold but which has no lookup of the type is
// passed over, so a later one can still be chosen; null means the default features apply.
TOpenTypeFeatureVariation* TOpenTypeFeatureVariationList::FindReplacement(const TBaseLayer& aLayer,
                                                                          TLookupType aLookupType) const {
  for (TOpenTypeFeatureVariation* v : List())
    if (v->Matches(aLayer, aLookupType)) return v;
  return nullptr;
}

TOpenTypeFeatureVariation* TOpenTypeFeatureVariationList::FindByConditions(const TVarConditions& aConditions) const {
  for (TOpenTypeFeatureVariation* v : List())
    if (v->Conditions().Matches(aConditions)) return v;
  return nullptr;
}

// One objecting variation is enough to forbid the merge; an empty list allows it.
bool TOpenTypeFeatureVariationList::CanReplaceFeature(const TOpenTypeFeature* aOld, const TOpenTypeFeature* aNew) const {
  return std::all_of(begin(), end(), [&](const TOpenTypeFeatureVariation* v) { return v->CanReplaceFeature(aOld, aNew); });
}

void TOpenTypeFeatureVariationList::CleanUp() {
  for (TOpenTypeFeatureVariation* v : List()) v->Substitutions().CleanUp();
}
void TOpenTypeFeatureVariationList::DeleteFeature(const TOpenTypeFeature* aFeature) { DeleteFeatures({aFeature}); }
void TOpenTypeFeatureVariationList::DeleteFeatures(const std::unordered_set<const TOpenTypeFeature*>& aFeatures) {
  for (TOpenTypeFeatureVariation* v : List()) v->DeleteFeatures(aFeatures);
}
void TOpenTypeFeatureVariationList::ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew) {
  for (TOpenTypeFeatureVariation* v : List()) v->ReplaceFeature(aOld, aNew);
}
void TOpenTypeFeatureVariationList::ReferenceFeatures() {
  for (TOpenTypeFeatureVariation* v : List()) v->ReferenceFeatures();
}
void TOpenTypeFeatureVariationList::ReferenceLookups() {
  for (TOpenTypeFeatureVariation* v : List()) v->ReferenceLookups();
}
void TOpenTypeFeatureVariationList::PrepareForFontSave() {
  for (TOpenTypeFeatureVariation* v : List()) v->Substitutions().SortAndRemoveDupes();
}
void TOpenTypeFeatureVariationList::DeleteVariationAxis(int32_t aIndex) {
  for (int32_t i = Count() - 1; i >= 0; --i) Items(i)->Conditions().DeleteVariationAxis(aIndex);
}
bool TOpenTypeFeatureVariationList::FeatureInUse(const TOpenTypeFeature* aFeature) const {
  return std::any_of(begin(), end(), [&](const TOpenTypeFeatureVariation* v) { return v->FeatureInUse(aFeature); });
}
bool TOpenTypeFeatureVariationList::FeatureInUseAsFrom(const TOpenTypeFeature* aFeature) const {
  return std::any_of(begin(), end(), [&](const TOpenTypeFeatureVariation* v) { return v->FeatureInUseAsFrom(aFeature); });
}
// Variations that cannot apply anywhere in the kept range are freed; the others stay with narrowed
// conditions.
void TOpenTypeFeatureVariationList::SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (!Items(i)->Conditions().SubSet(aCoordinatesMin, aCoordinatesMax)) Delete(i);
}

void TOpenTypeFeatureVariation::Assign(const TOpenTypeFeatureVariation& aSource) {
  TOpenTypeFeatureVariation& source = const_cast<TOpenTypeFeatureVariation&>(aSource);
  fConditions.Assign(source.fConditions);
  const TVarFeatureSubstitution* first = source.fSubstitutions.Items(0);
  TOpenTypeFeatureSet& set = *FeatureSet();
  // The replacement becomes a new feature of the set with a unique name, while the replaced
  // feature is the very same object as in the source.
  TOpenTypeFeature* target = set.AddVarFeature(first->FeatureTo()->Tag());
  set.VarFeatures().ForceUniqueName(target);
  target->Lookups().AppendByRef(first->FeatureTo()->Lookups());
  fSubstitutions.AddSubstitution(first->FeatureFrom(), target);
}

// This set's features, lookups and axes must already be in place in the source's order, because
// everything is matched by position.
void TOpenTypeFeatureVariationList::Assign(const TOpenTypeFeatureVariationList& aSource) {
  Clear();
  TOpenTypeFeatureSet& set = *FeatureSet();
  TVariationAxes& axes = set.FontContainer().Axes();
  const TOpenTypeFeatureSet& from = *aSource.FeatureSet();
  // A feature of the source's feature list is the one at its position here; a feature made for
  // the source's variations gets a copy here (its tag, the lookups at the same positions).
  std::unordered_map<const TOpenTypeFeature*, TOpenTypeFeature*> made;
  auto feature = [&](const TOpenTypeFeature* aFeature) -> TOpenTypeFeature* {
    TOpenTypeFeatureSet& source = const_cast<TOpenTypeFeatureSet&>(from);
    if (const int32_t i = source.Features().IndexOf(aFeature); i >= 0) return set.Features().Items(i);
    if (source.VarFeatures().IndexOf(aFeature) < 0) return set.Features().Items(-1);  // the list's index error
    // The reference is to the map's own slot, null at first and filled below. A feature used by
    // three substitutions is thus copied once and shared by all three, as in the source.
    TOpenTypeFeature*& copy = made[aFeature];
    if (!copy) {
      copy = set.AddVarFeature(aFeature->Tag());
      copy->SetName(aFeature->Name());
      // A lookup not in the source's list has index -1, which makes Items raise instead of adding
      // a null entry.
      for (const TAbstractFeatureSetLookup* l : aFeature->Lookups())
        copy->Lookups().Add(set.Lookups().Items(source.Lookups().IndexOf(l)));
    }
    return copy;
  };
  for (const TOpenTypeFeatureVariation* v : aSource) {
    TOpenTypeFeatureVariation& copy = *AddVariation();
    auto& src = const_cast<TOpenTypeFeatureVariation&>(*v);
    for (const TVarCondition* c : src.Conditions()) {
      // A missing axis becomes -1 and fails the range check together with indexes this font does
      // not have.
      const int32_t axis = c->Axis() ? c->Axis()->ItemIndex : -1;
      if (axis < 0 || axis >= axes.Count()) throw EListError(Format("List index out of bounds (%d)", {axis}));
      // Bounds are in user units and are copied unchanged, without passing through normalized
      // values and their rounding.
      copy.Conditions().AddConditionUser(&axes[axis], c->MinValue(), c->MaxValue());
    }
    for (const TVarFeatureSubstitution* sub : src.Substitutions())
      copy.Substitutions().AddSubstitution(feature(sub->FeatureFrom()), feature(sub->FeatureTo()));
  }
  RebuildIds();
}

}  // namespace vm::fe
