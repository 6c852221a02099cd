#include "fontengine/shaping/applyfeatures.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fontengine/core/recycledblocks.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

using TTagSet = std::vector<uint32_t>;

TTagSet Tags(std::initializer_list<const char*> aTags) {
  TTagSet out;
  for (const char* t : aTags) out.push_back(ScriptTagValue(t));
  return out;
}

bool Holds(const TTagSet& aTags, uint32_t aTag) { return std::find(aTags.begin(), aTags.end(), aTag) != aTags.end(); }

bool InTable(const TAbstractFeatureSetLookup& aLookup, TLookupType aTable) {
  return aTable == ltGSUB ? IsGSUBKind(aLookup.GetLookupKind()) : IsGPOSKind(aLookup.GetLookupKind());
}

// What a plan is made for: the language system, the feature variation in force (layout mode), the
// mode, the segment's direction and kind of script, and the (overridden) feature tags; with the
// sizes of the lists it was made from, so that a set filled after a plan was made is not served a
// plan of its former state.
struct TPlanKey {
  const TOpenTypeFeatureLanguage* Language = nullptr;
  const TOpenTypeFeatureVariation* Variation = nullptr;
  bool Layout = false, LTR = true, Complex = false;
  TTagSet Tags;
  int32_t Lookups = 0, Features = 0;
  bool operator==(const TPlanKey&) const = default;
};

// One lookup to apply, with the pair that selects it (for the trace).
struct TPlanStep {
  TAbstractFeatureSetLookup* Lookup = nullptr;
  TOpenTypeFeature* Source = nullptr;
  TOpenTypeFeature* Target = nullptr;
};

// The shaping plan of a language system for one key: the lookups the stages apply, in the order
// they apply them, the GSUB ones and then the GPOS ones, and the feature substitutions of the
// variation (for the trace).
struct TShapingPlan {
  TPlanKey Key;
  std::vector<std::pair<TOpenTypeFeature*, TOpenTypeFeature*>> Substituted;
  std::vector<TPlanStep> Substitution, Positioning;
};

// Works out a plan: the steps of applying the language system's features, as the segment would
// take them, with the lookups they would apply noted in order instead of applied.
class TPlanMaker {
 public:
  TPlanMaker(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureLanguage& aLanguage, TPlanKey aKey)
      : fFeatureSet(aFeatureSet), fPlan(std::make_shared<TShapingPlan>()) {
    fPlan->Key = std::move(aKey);
    fPairs.Build(aLanguage.Features());
  }

  std::shared_ptr<const TShapingPlan> Make() {
    if (fPlan->Key.Layout)
      ApplyLayoutFeatures();
    else
      ApplySelectedFeatures();
    return fPlan;
  }

 private:
  // Layout mode off: the listed tags only, GSUB then GPOS; no feature variations.
  void ApplySelectedFeatures() {
    Pending(ltGSUB);
    ApplyFeatureStage(fPlan->Key.Tags, fPlan->Substitution);
    Pending(ltGPOS);
    ApplyFeatureStage(fPlan->Key.Tags, fPlan->Positioning);
  }
  void ApplyLayoutFeatures() {
    ApplySubstitutionFeatures();
    ApplyPositioningFeatures();
  }
  void ApplySubstitutionFeatures() {
    static const TTagSet kRvrn = Tags({"rvrn"}), kLtrm = Tags({"ltrm"}), kLtra = Tags({"ltra"}), kRtlm = Tags({"rtlm"}),
                         kRtla = Tags({"rtla"}), kFirst = Tags({"locl", "ccmp", "nukt", "akhn"}),
                         kSecond = Tags({"rkrf", "abvf", "blwf", "half", "pstf", "vatu", "cjct"}),
                         kComplexUser = Tags({"abvs", "blws", "calt", "clig", "haln", "liga", "pres", "psts", "rclt", "rlig", "rand"}),
                         kSimpleUser = Tags({"locl", "ccmp", "calt", "clig", "liga", "rclt", "rlig", "rand"});
    static const std::vector<TTagSet> kOneTag = [] {
      std::vector<TTagSet> out;
      for (const char* t : {"rphf", "pref", "isol", "fina", "fin2", "fin3", "medi", "med2", "init"}) out.push_back(Tags({t}));
      return out;
    }();
    std::vector<TPlanStep>& steps = fPlan->Substitution;
    ApplyFeatureVariations();
    Pending(ltGSUB);  // the pairs as the variation left them
    ApplyFixedStage(kRvrn, steps);
    ApplyFixedStage(fPlan->Key.LTR ? kLtrm : kRtlm, steps);
    ApplyFixedStage(fPlan->Key.LTR ? kLtra : kRtla, steps);
    if (fPlan->Key.Complex) {
      ApplyFixedStage(kFirst, steps);
      ApplyFixedStage(kSecond, steps);
      for (const TTagSet& t : kOneTag) ApplyFixedStage(t, steps);
      ApplyUserStage(kComplexUser, steps);
    } else {
      ApplyUserStage(kSimpleUser, steps);
    }
  }
  void ApplyPositioningFeatures() {
    static const TTagSet kComplex = Tags({"curs", "dist", "kern", "mark", "abvm", "blwm", "mkmk"}),
                         kSimple = Tags({"dist", "kern", "mark", "mkmk"});
    Pending(ltGPOS);
    ApplyUserStage(fPlan->Key.Complex ? kComplex : kSimple, fPlan->Positioning);
  }
  // The feature substitutions of the variation in force: the pairs of their features apply the
  // lookups of the features put in their place.
  void ApplyFeatureVariations() {
    if (!fPlan->Key.Variation) return;
    for (TVarFeatureSubstitution* sub : const_cast<TOpenTypeFeatureVariation*>(fPlan->Key.Variation)->Substitutions()) {
      const int32_t at = fPairs.FindByFeature(sub->FeatureFrom());
      if (at < 0) continue;
      TOpenTypeFeatureEx& pair = fPairs[static_cast<size_t>(at)];
      fPlan->Substituted.emplace_back(pair.SourceFeature, sub->FeatureTo());
      pair.TargetFeature = sub->FeatureTo();
      pair.TargetLookups = &sub->FeatureTo()->Lookups();
    }
  }
  void ApplyFixedStage(const TTagSet& aTags, std::vector<TPlanStep>& aSteps) { ApplyFeatureStage(aTags, aSteps); }
  void ApplyUserStage(const TTagSet& aFixed, std::vector<TPlanStep>& aSteps) {
    TTagSet tags = aFixed;
    for (uint32_t t : fPlan->Key.Tags)
      if (!Holds(tags, t)) tags.push_back(t);
    ApplyFeatureStage(tags, aSteps);
  }
  // Each pending lookup, in list order, for the first pair whose tag the stage holds; what the
  // stage took is no longer pending.
  void ApplyFeatureStage(const TTagSet& aTags, std::vector<TPlanStep>& aSteps) {
    std::erase_if(fPending, [&](const std::pair<TAbstractFeatureSetLookup*, const std::vector<int32_t>*>& aPending) {
      for (int32_t i : *aPending.second) {
        const TOpenTypeFeatureEx& pair = fPairs[static_cast<size_t>(i)];
        if (!Holds(aTags, pair.SourceFeature->Tag().Tag)) continue;
        aSteps.push_back({aPending.first, pair.SourceFeature, pair.TargetFeature});
        return true;
      }
      return false;
    });
  }
  // The lookups of the table that some pair holds, in list order, each with those pairs in order.
  void Pending(TLookupType aTable) {
    fHolders.clear();
    for (size_t i = 0; i < fPairs.size(); ++i)
      for (const TAbstractFeatureSetLookup* l : *fPairs[i].TargetLookups) {
        std::vector<int32_t>& at = fHolders[l];
        if (at.empty() || at.back() != static_cast<int32_t>(i)) at.push_back(static_cast<int32_t>(i));
      }
    fPending.clear();
    for (TAbstractFeatureSetLookup* l : fFeatureSet.Lookups()) {
      if (!InTable(*l, aTable)) continue;
      const auto it = fHolders.find(l);
      if (it != fHolders.end()) fPending.emplace_back(l, &it->second);
    }
  }

  TOpenTypeFeatureSet& fFeatureSet;
  std::shared_ptr<TShapingPlan> fPlan;
  TOpenTypeFeatureExList fPairs;
  std::unordered_map<const TAbstractFeatureSetLookup*, std::vector<int32_t>> fHolders;
  std::vector<std::pair<TAbstractFeatureSetLookup*, const std::vector<int32_t>*>> fPending;
};

std::shared_ptr<const TShapingPlan> MakePlan(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureLanguage& aLanguage, TPlanKey aKey) {
  return TPlanMaker(aFeatureSet, aLanguage, std::move(aKey)).Make();
}

// The plans of a read-only feature set, made again once the set's read-only state changed.
class TPlanStore : public TOpenTypeFeatureSet::TShapingStore {
 public:
  static constexpr size_t kKept = 64;  // plans for so many keys; the oldest goes first
  std::mutex Mutex;
  uint32_t Generation = 0;
  std::vector<std::shared_ptr<const TShapingPlan>> Plans;
};

std::unique_ptr<TOpenTypeFeatureSet::TShapingStore> MakePlanStore() { return std::make_unique<TPlanStore>(); }

// The plan for the key: kept with a read-only set, made afresh for a set that may change.
std::shared_ptr<const TShapingPlan> PlanFor(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureLanguage& aLanguage, TPlanKey aKey) {
  if (!aFeatureSet.IsReadOnly()) return MakePlan(aFeatureSet, aLanguage, std::move(aKey));
  auto& store = static_cast<TPlanStore&>(aFeatureSet.ShapingStore(&MakePlanStore));
  std::lock_guard<std::mutex> lock(store.Mutex);
  if (store.Generation != aFeatureSet.ReadOnlyGeneration()) {
    store.Plans.clear();
    store.Generation = aFeatureSet.ReadOnlyGeneration();
  }
  for (const auto& p : store.Plans)
    if (p->Key == aKey) return p;
  if (store.Plans.size() >= TPlanStore::kKept) store.Plans.erase(store.Plans.begin());
  store.Plans.push_back(MakePlan(aFeatureSet, aLanguage, std::move(aKey)));
  return store.Plans.back();
}

void ApplyFeatures(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureLanguage& aLanguage, TScriptSegment& aSegment,
                   const TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex, bool aLayoutMode) {
  TPlanKey key;
  key.Language = &aLanguage;
  key.Layout = aLayoutMode;
  if (aLayoutMode) {
    key.LTR = aSegment.LTR();
    key.Complex = IsComplexScript(aSegment.Script());
    // The default master of a static font has no variations.
    if (const TBaseLayer* layer = aSegment.Layer()) key.Variation = aFeatureSet.Variations().FindReplacement(*layer, ltGSUB);
  }
  key.Tags.assign(aFeatureTags.begin(), aFeatureTags.end());
  key.Lookups = aFeatureSet.Lookups().Count();
  key.Features = aLanguage.Features().Count();
  const std::shared_ptr<const TShapingPlan> plan = PlanFor(aFeatureSet, aLanguage, std::move(key));
  TOTLFDebugData& trace = aSegment.DebugData();
  if (plan->Key.Variation) {
    trace.StoreVariation(plan->Key.Variation);
    for (const auto& [source, to] : plan->Substituted) trace.StoreVariationSubstitution(source, to);
  }
  auto apply = [&](const std::vector<TPlanStep>& aSteps) {
    for (const TPlanStep& step : aSteps) {
      trace.StoreFeature(step.Source, step.Target);
      trace.StoreLookup(step.Lookup, -1);
      step.Lookup->ApplyToRunFull(aSegment, aAlternateIndex);
    }
  };
  apply(plan->Substitution);
  aSegment.CalcComponentIndex();
  apply(plan->Positioning);
}

}  // namespace

void TOpenTypeFeatureExList::Build(const TOpenTypeFeatureReferenceList& aFeatures) {
  for (TOpenTypeFeature* f : aFeatures) push_back({f, nullptr, &f->Lookups()});
}

void TOpenTypeFeatureExList::ResetTargetLookups() {
  for (TOpenTypeFeatureEx& pair : *this) {
    pair.TargetFeature = nullptr;
    pair.TargetLookups = &pair.SourceFeature->Lookups();
  }
}

int32_t TOpenTypeFeatureExList::FindByFeature(const TOpenTypeFeature* aFeature) const {
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i].SourceFeature == aFeature) return static_cast<int32_t>(i);
  return -1;
}

void ApplyToRun(TOpenTypeFeatureSet& aFeatureSet, TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags,
                int32_t aAlternateIndex, bool aLayoutMode) {
  TOpenTypeFeatureScript* script = nullptr;
  TOpenTypeFeatureLanguage* language = nullptr;
  for (TOpenTypeFeatureScript* s : aFeatureSet.Scripts())
    if (s->Tag().Signature == aSegment.Script() && s->DefaultLanguage()) {
      script = s;
      language = s->DefaultLanguage();
      break;
    }
  if (!script) {
    script = aFeatureSet.Scripts().FindByTag(TOpenTypeScriptTag::FromString("DFLT"));
    language = script ? script->DefaultLanguage() : nullptr;
  }
  ApplyToRunSL(aFeatureSet, script, language, aSegment, aFeatureTags, aAlternateIndex, aLayoutMode);
}

void ApplyToRunSL(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureScript* aScript, TOpenTypeFeatureLanguage* aLanguage,
                  TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex,
                  bool aLayoutMode) {
  aSegment.Start();
  TOTLFDebugData& trace = aSegment.DebugData();
  trace.StoreScriptLanguage(aScript, aLanguage, aSegment.Script());
  if (aLayoutMode && aScript && aSegment.Script() != aScript->Tag().Signature && aSegment.Script() == ScriptTagValue("arab")) {
    trace.StoreError("Script mismatch; ensure the OpenType features are within the correct script");
    return;
  }
  if (aSegment.Root()->Font().IsVariable()) aSegment.StoreInstance();
  aSegment.StoreGlyphNames("Input", true);
  if (aLayoutMode || std::find(aFeatureTags.begin(), aFeatureTags.end(), kNormalizeTag) != aFeatureTags.end())
    aSegment.ScriptShapeOpenType();
  aSegment.ValidateGlyphType();
  if (aScript && aLanguage) {
    aSegment.OverrideFeatureSettings(aFeatureTags);
    ApplyFeatures(aFeatureSet, *aLanguage, aSegment, aFeatureTags, aAlternateIndex, aLayoutMode);
  }
  aSegment.StoreGlyphNames("Output", false);
}

}  // namespace vm::fe
