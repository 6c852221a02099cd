#include "fontengine/shaping/shapingtrace.h"

#include <algorithm>

#include "common/otspec/features.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/layout/features.h"
#include "fontengine/layout/featurevariations.h"
#include "fontengine/layout/languagetags.h"
#include "fontengine/layout/lookup.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

TOTLFDebugBase::TOTLFDebugBase(TGlyphRun* aRoot, TOTLFDebugBase* aParent) : fRoot(aRoot), fParent(aParent) {
  if (aRoot) fInternalIndex = aRoot->NextInternalIndex();
}

TBreakPointState TOTLFDebugBase::BreakPointState() const { return fRoot ? fRoot->BreakPointState(fInternalIndex) : bpsNone; }

std::string TOTLFDebugInfo::DisplayName() const {
  static const char* const kPrefix[] = {"", "Info: ", "Hint: ", "Warning: ", "Error: "};
  return kPrefix[fMessageType] + Info();
}

bool TOTLFDebugActions::IsEmpty() const {
  return std::all_of(fActions.begin(), fActions.end(), [](const auto& n) { return n->IsEmpty(); });
}

void TOTLFDebugActions::RemoveUnused() {
  for (size_t i = fActions.size(); i-- > 0;) {
    if (fActions[i]->IsEmpty())
      fActions.erase(fActions.begin() + static_cast<ptrdiff_t>(i));
    else
      fActions[i]->RemoveUnused();
  }
}

TOTLFDebugInfo* TOTLFDebugActions::StoreInformation(const std::string& aInfo, TOTLFDebugMessageType aType, bool aInsert) {
  auto node = std::make_unique<TOTLFDebugInfo>(fRoot, this, aInfo, aType);
  TOTLFDebugInfo* p = node.get();
  fActions.insert(aInsert ? fActions.begin() : fActions.end(), std::move(node));
  return p;
}

TOTLFDebugInfo* TOTLFDebugActions::StoreRootPlainLater(std::function<std::string()> aMakeInfo) {
  auto node = std::make_unique<TOTLFDebugInfo>(fRoot, this, std::move(aMakeInfo), dmtPlain);
  TOTLFDebugInfo* p = node.get();
  fActions.push_back(std::move(node));
  return p;
}

bool TOTLFDebugActionList::Involve(const TOTLFDebugBase& aNode) const {
  return std::any_of(begin(), end(), [&](const TOTLFDebugActionBase* a) { return a->InternalIndex() == aNode.InternalIndex(); });
}

std::string TOTLFDebugLookupSub::DisplayName() const {
  return fLookupSub && !fLookupSub->Name().empty() ? fLookupSub->Name() : "LookupSub";
}

std::string TOTLFDebugLookup::DisplayName() const {
  std::string s = Format("%s (%s)", {fLookup && !fLookup->Name().empty() ? fLookup->Name() : std::string("Lookup"),
                                     fLookup ? fLookup->LookupTypeDescription() : std::string()});
  if (fSequence >= 0) s += Format(" (SequenceIndex = %d)", {fSequence});
  return s;
}

int32_t TOTLFDebugLookup::GetIcon() const { return fLookup ? LookupKindToImage(fLookup->GetLookupKind()) : -1; }

std::string TOTLFDebugContextRule::DisplayName() const {
  if (fReverse || !fContextRule || fContextRule->Name().empty()) return "Rule";
  return fContextRule->Name();
}

TOTLFDebugActionRuleMatch* TOTLFDebugContextRule::StoreRuleMatch(const std::string& aInfo) {
  fLastRuleMatch = Add<TOTLFDebugActionRuleMatch>(aInfo);
  return fLastRuleMatch;
}

TOTLFDebugLookup* TOTLFDebugContextRule::StoreLookup(const TAbstractFeatureSetLookup* aLookup, int32_t aSequence) {
  if (!fLastRuleMatch) return nullptr;
  fLastLookup = fLastRuleMatch->Add<TOTLFDebugLookup>(aLookup, aSequence);
  fLastLookupSub = nullptr;
  return fLastLookup;
}

TOTLFDebugLookupSub* TOTLFDebugContextRule::StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub) {
  if (fLastLookupSub && fLastLookupSub->LookupSub() == aSub) return fLastLookupSub;
  if (!fLastLookup) return nullptr;
  fLastLookupSub = fLastLookup->StoreLookupSub(aSub);
  return fLastLookupSub;
}

static void AddFeatureWarnings(TOTLFDebugActions& aNode, const TOpenTypeFeature* aFeature) {
  if (!aFeature) return;
  const uint32_t tag = aFeature->Tag().Tag;
  if (!IsKnownFeature(tag))
    aNode.StoreInformation(Format("Feature with tag %s is unknown", {TagToTrimmedStr(tag)}), dmtWarning, false);
  else if (IsDeprecatedFeature(tag))
    aNode.StoreInformation(Format("Feature with tag %s is deprecated", {TagToTrimmedStr(tag)}), dmtWarning, false);
}

TOTLFDebugFeature::TOTLFDebugFeature(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TOpenTypeFeature* aSource,
                                     const TOpenTypeFeature* aTarget)
    : TOTLFDebugActions(aRoot, aParent), fSourceFeature(aSource), fTargetFeature(aTarget) {
  AddFeatureWarnings(*this, aSource);
  if (aTarget != aSource) AddFeatureWarnings(*this, aTarget);
}

std::string TOTLFDebugFeature::DisplayName() const {
  if (fTargetFeature) return fTargetFeature->GetDisplayName();
  if (fSourceFeature) return fSourceFeature->GetDisplayName();
  return "Feature";
}

std::string TOTLFDebugVariation::DisplayName() const {
  if (!fVariation) return "Variation";
  return (fVariation->Name().empty() ? std::string("Variation") : fVariation->Name()) + " " +
         const_cast<TOpenTypeFeatureVariation*>(fVariation)->Conditions().GetDisplayName();
}

std::string TOTLFDebugVariationSubstitution::DisplayName() const {
  auto name = [](const TOpenTypeFeature* f) { return f ? f->GetDisplayName() : std::string("Feature"); };
  return name(fFeatureFrom) + " -> " + name(fFeatureTo);
}

// ---- the segment's node ----

std::string TOTLFDebugData::DisplayName() const {
  std::string s = "Cluster: " + Utf16ToUtf8(ScriptTagToName(fClusterScript)) + " - ";
  if (fScript && fLanguage) return s + "using features from " + fScript->GetDisplayName() + " " + fLanguage->GetDisplayName();
  return s + "no OpenType layout features available.";
}

void TOTLFDebugData::Start() {
  if (fRoot) fInternalIndex = fRoot->NextInternalIndex();
}

void TOTLFDebugData::StoreScriptLanguage(const TOpenTypeFeatureScript* aScript, const TOpenTypeFeatureLanguage* aLanguage,
                                         uint32_t aClusterScript) {
  fScript = aScript;
  fLanguage = aLanguage;
  fClusterScript = aClusterScript;
  if (aScript && !IsKnownScriptTag(aScript->Tag().Signature))
    StoreWarning(Format("Script with tag %s is unknown", {ScriptTagToDisplayString(aScript->Tag().Signature)}));
  if (aLanguage && !aLanguage->IsDefault() && !IsKnownLanguageTag(aLanguage->Tag()))
    StoreWarning(Format("Language with tag %s is unknown", {aLanguage->Tag().ToAnsiString()}));
}

void TOTLFDebugData::StoreFeature(const TOpenTypeFeature* aSource, const TOpenTypeFeature* aTarget) {
  if (fLastFeature && fLastFeature->SourceFeature() == aSource && fLastFeature->TargetFeature() == aTarget) return;
  fLastFeature = Add<TOTLFDebugFeature>(aSource, aTarget);
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

uint32_t TOTLFDebugData::LastFeatureTag() const {
  return fLastFeature && fLastFeature->SourceFeature() ? fLastFeature->SourceFeature()->Tag().Tag : 0;
}

void TOTLFDebugData::StoreLookup(const TAbstractFeatureSetLookup* aLookup, int32_t aSequence) {
  if (fLastContextRule) {
    fLastContextRule->StoreLookup(aLookup, aSequence);
    return;
  }
  if (fLastLookup && fLastLookup->Lookup() == aLookup && fLastLookup->Sequence() == aSequence) return;
  if (!fLastFeature) return;
  fLastLookup = fLastFeature->Add<TOTLFDebugLookup>(aLookup, aSequence);
  fLastLookupSub = nullptr;
}

void TOTLFDebugData::StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub) {
  if (fLastContextRule) {
    fLastContextRule->StoreLookupSub(aSub);
    return;
  }
  if (fLastLookupSub && fLastLookupSub->LookupSub() == aSub) return;
  if (!fLastLookup) return;
  fLastLookupSub = fLastLookup->StoreLookupSub(aSub);
}

void TOTLFDebugData::StoreLookupDone() {
  if (fLastContextRule) {
    fLastContextRule->StoreLookupDone();
    return;
  }
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

TOTLFDebugLookupSub* TOTLFDebugData::CurrentLookupSub() const {
  return fLastContextRule ? fLastContextRule->LastLookupSub() : fLastLookupSub;
}

void TOTLFDebugData::StoreBeginContextRule(const TAbstractFeatureSetObject* aRule, bool aReverse) {
  TOTLFDebugLookupSub* sub = CurrentLookupSub();
  if (!sub) return;
  if (fLastContextRule) fStack.push_back(fLastContextRule);
  fLastContextRule = sub->Add<TOTLFDebugContextRule>(aRule, aReverse);
}

void TOTLFDebugData::StoreEndContextRule() {
  if (fStack.empty()) {
    fLastContextRule = nullptr;
    return;
  }
  fLastContextRule = fStack.back();
  fStack.pop_back();
}

void TOTLFDebugData::StoreRuleMatch(const std::string& aInfo) {
  if (fLastContextRule)
    fLastContextRule->StoreRuleMatch(aInfo);
  else
    StoreError("Failed to store substitution");
}

void TOTLFDebugData::StoreVariation(const TOpenTypeFeatureVariation* aVariation) {
  fLastVariation = Add<TOTLFDebugVariation>(aVariation);
  fLastFeature = nullptr;
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

void TOTLFDebugData::StoreVariationSubstitution(const TOpenTypeFeature* aFrom, const TOpenTypeFeature* aTo) {
  if (fLastVariation) fLastVariation->Add<TOTLFDebugVariationSubstitution>(aFrom, aTo);
}

void TOTLFDebugData::Store(const std::string& aInfo, TOTLFDebugMessageType aType) {
  TOTLFDebugActions* target = this;
  if (fLastContextRule) {
    if (fLastContextRule->LastLookupSub())
      target = fLastContextRule->LastLookupSub();
    else if (fLastContextRule->LastLookup())
      target = fLastContextRule->LastLookup();
    else
      target = fLastContextRule;
  } else if (fLastLookupSub) {
    target = fLastLookupSub;
  } else if (fLastLookup) {
    target = fLastLookup;
  } else if (fLastFeature) {
    target = fLastFeature;
  }
  target->StoreInformation(aInfo, aType, false);
}

void TOTLFDebugData::StoreSection(TOTLFDebugGeneric*& aSection, const char* aName, const std::string& aInfo) {
  if (!aSection) aSection = Add<TOTLFDebugGeneric>(std::string(aName));
  aSection->StoreRootPlain(aInfo);
}

}  // namespace vm::fe
