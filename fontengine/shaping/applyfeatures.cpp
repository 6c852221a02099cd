#include "fontengine/shaping/applyfeatures.h"

#include <algorithm>
#include <initializer_list>

#include "fontengine/core/recycledblocks.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

// Made for every segment shaped, often of a few glyphs: from recycled blocks.
template <class T>
using TShortVector = std::vector<T, TRecycledAllocator<T>>;
using TLookupVector = TShortVector<TAbstractFeatureSetLookup*>;
using TTagSet = TShortVector<uint32_t>;

TTagSet Tags(std::initializer_list<const char*> aTags) {
  TTagSet out;
  for (const char* t : aTags) out.push_back(ScriptTagValue(t));
  return out;
}

bool Holds(const TTagSet& aTags, uint32_t aTag) { return std::find(aTags.begin(), aTags.end(), aTag) != aTags.end(); }

bool InTable(const TAbstractFeatureSetLookup& aLookup, TLookupType aTable) {
  return aTable == ltGSUB ? IsGSUBKind(aLookup.GetLookupKind()) : IsGPOSKind(aLookup.GetLookupKind());
}

class TApplication {
 public:
  TApplication(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeatureLanguage& aLanguage, TScriptSegment& aSegment,
               TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex)
      : fFeatureSet(aFeatureSet), fSegment(aSegment), fTags(aFeatureTags), fAlternate(aAlternateIndex) {
    fPairs.Build(aLanguage.Features());
  }

  void ApplySelected() {
    const TTagSet selected(fTags.begin(), fTags.end());
    // Only the lookups of the selected features are visited, in the lookup list's order.
    TShortVector<const TAbstractFeatureSetLookup*> wanted;
    for (const TOpenTypeFeatureEx& pair : fPairs)
      if (Holds(selected, pair.SourceFeature->Tag().Tag))
        for (const TAbstractFeatureSetLookup* l : *pair.TargetLookups) wanted.push_back(l);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The wanted lookups in list order, found in one pass that ends with the last of them; a
    // one-word filter of their addresses turns most others away at once.
    auto bit = [](const TAbstractFeatureSetLookup* aLookup) {
      return uint64_t{1} << ((reinterpret_cast<uintptr_t>(aLookup) >> 6) & 63);
    };
    uint64_t filter = 0;
    for (const TAbstractFeatureSetLookup* l : wanted) filter |= bit(l);
    TLookupVector ordered;
    for (TAbstractFeatureSetLookup* lookup : fFeatureSet.Lookups()) {
      if (ordered.size() == wanted.size()) break;
      if ((filter & bit(lookup)) && std::binary_search(wanted.begin(), wanted.end(), lookup)) ordered.push_back(lookup);
    }
    for (TLookupType table : {ltGSUB, ltGPOS}) {
      for (TAbstractFeatureSetLookup* lookup : ordered)
        if (InTable(*lookup, table)) ApplyIfSelected(*lookup, selected);
      if (table == ltGSUB) fSegment.CalcComponentIndex();
    }
  }

  void ApplyLayout() {
    fPending.assign(fFeatureSet.Lookups().begin(), fFeatureSet.Lookups().end());
    ApplyFeatureVariations(ltGSUB);
    FixedStage(ltGSUB, Tags({"rvrn"}));
    if (fSegment.LTR()) {
      FixedStage(ltGSUB, Tags({"ltrm"}));
      FixedStage(ltGSUB, Tags({"ltra"}));
    } else {
      FixedStage(ltGSUB, Tags({"rtlm"}));
      FixedStage(ltGSUB, Tags({"rtla"}));
    }
    const bool complex = IsComplexScript(fSegment.Script());
    if (complex) {
      FixedStage(ltGSUB, Tags({"locl", "ccmp", "nukt", "akhn"}));
      FixedStage(ltGSUB, Tags({"rkrf", "abvf", "blwf", "half", "pstf", "vatu", "cjct"}));
      for (const char* t : {"rphf", "pref", "isol", "fina", "fin2", "fin3", "medi", "med2", "init"}) FixedStage(ltGSUB, Tags({t}));
      UserStage(ltGSUB, Tags({"abvs", "blws", "calt", "clig", "haln", "liga", "pres", "psts", "rclt", "rlig", "rand"}));
    } else {
      UserStage(ltGSUB, Tags({"locl", "ccmp", "calt", "clig", "liga", "rclt", "rlig", "rand"}));
    }
    fSegment.CalcComponentIndex();
    fPending.assign(fFeatureSet.Lookups().begin(), fFeatureSet.Lookups().end());
    UserStage(ltGPOS, complex ? Tags({"curs", "dist", "kern", "mark", "abvm", "blwm", "mkmk"})
                              : Tags({"dist", "kern", "mark", "mkmk"}));
  }

 private:
  // Applies the lookup for the first pair whose tag is selected and which holds it.
  bool ApplyIfSelected(TAbstractFeatureSetLookup& aLookup, const TTagSet& aTags) {
    for (const TOpenTypeFeatureEx& pair : fPairs) {
      if (!Holds(aTags, pair.SourceFeature->Tag().Tag) || !pair.TargetLookups->Contains(&aLookup)) continue;
      fSegment.DebugData().StoreFeature(pair.SourceFeature, pair.TargetFeature);
      fSegment.DebugData().StoreLookup(&aLookup, -1);
      aLookup.ApplyToRunFull(fSegment, fAlternate);
      return true;
    }
    return false;
  }

  void Stage(TLookupType aTable, const TTagSet& aTags) {
    TLookupVector applied;
    for (TAbstractFeatureSetLookup* lookup : fPending)
      if (InTable(*lookup, aTable) && ApplyIfSelected(*lookup, aTags)) applied.push_back(lookup);
    std::erase_if(fPending, [&](TAbstractFeatureSetLookup* l) { return std::find(applied.begin(), applied.end(), l) != applied.end(); });
  }
  void FixedStage(TLookupType aTable, const TTagSet& aTags) { Stage(aTable, aTags); }
  void UserStage(TLookupType aTable, TTagSet aFixed) {
    for (uint32_t t : fTags)
      if (!Holds(aFixed, t)) aFixed.push_back(t);
    Stage(aTable, aFixed);
  }

  void ApplyFeatureVariations(TLookupType aTable) {
    fPairs.ResetTargetLookups();
    const TBaseLayer* layer = fSegment.Layer();
    if (!layer) return;  // the default master of a static font has no variations
    TOpenTypeFeatureVariation* variation = fFeatureSet.Variations().FindReplacement(*layer, aTable);
    if (!variation) return;
    fSegment.DebugData().StoreVariation(variation);
    for (TVarFeatureSubstitution* sub : variation->Substitutions()) {
      const int32_t at = fPairs.FindByFeature(sub->FeatureFrom());
      if (at < 0) continue;
      TOpenTypeFeatureEx& pair = fPairs[static_cast<size_t>(at)];
      fSegment.DebugData().StoreVariationSubstitution(pair.SourceFeature, sub->FeatureTo());
      pair.TargetFeature = sub->FeatureTo();
      pair.TargetLookups = &sub->FeatureTo()->Lookups();
    }
  }

  TOpenTypeFeatureSet& fFeatureSet;
  TScriptSegment& fSegment;
  TOpenTypeFeatureTagRecList& fTags;
  int32_t fAlternate;
  TOpenTypeFeatureExList fPairs;
  TLookupVector fPending;
};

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
    TApplication application(aFeatureSet, *aLanguage, aSegment, aFeatureTags, aAlternateIndex);
    if (aLayoutMode)
      application.ApplyLayout();
    else
      application.ApplySelected();
  }
  aSegment.StoreGlyphNames("Output", false);
}

}  // namespace vm::fe
