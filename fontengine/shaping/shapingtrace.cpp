/*
 * Builds the tree of trace nodes for a glyph run, with numbers drawn from the run's counter.
 * TOTLFDebugData acts as a cursor over its part of the tree: storing a feature, lookup or subtable
 * moves the cursor, and what follows hangs below it, so they have to be stored in that order.
 * While a context rule is open, lookups and subtables go to the rule's own cursor instead. A rule
 * without a match or message stays a small record until the node list has to be complete. With
 * tracing off no nodes are added, but the last source feature is still tracked.
 */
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

// Without a run the node draws no number, which the TOTLFDebugData constructor relies on.
TOTLFDebugBase::TOTLFDebugBase(TGlyphRun* aRoot, TOTLFDebugBase* aParent) : fRoot(aRoot), fParent(aParent) {
  if (aRoot) fInternalIndex = aRoot->NextInternalIndex();
}

TBreakPointState TOTLFDebugBase::BreakPointState() const { return fRoot ? fRoot->BreakPointState(fInternalIndex) : bpsNone; }

std::string TOTLFDebugInfo::DisplayName() const {
  // Indexed by the message type, so the entries must follow the order of the enum's values.
  static const char* const kPrefix[] = {"", "Info: ", "Hint: ", "Warning: ", "Error: "};
  return kPrefix[fMessageType] + Info();
}

// Empty rules are empty nodes: they count for nothing here, and RemoveUnused drops them unmade.
bool TOTLFDebugActions::IsEmpty() const {
  // A node without children is empty too, as all_of is true for an empty range.
  return std::all_of(fActions.begin(), fActions.end(), [](const auto& n) { return n->IsEmpty(); });
}

void TOTLFDebugActions::RemoveUnused() {
  // These records hold positions in fActions, which the erasing below would make wrong.
  fEmptyRules.clear();
  // Runs backwards so that erasing an entry doesn't shift those still to be visited.
  for (size_t i = fActions.size(); i-- > 0;) {
    if (fActions[i]->IsEmpty())
      fActions.erase(fActions.begin() + static_cast<ptrdiff_t>(i));
    else
      fActions[i]->RemoveUnused();
  }
}

TOTLFDebugInfo* TOTLFDebugActions::StoreInformation(const std::string& aInfo, TOTLFDebugMessageType aType, bool aInsert) {
  // An insertion at the front would shift the positions of the empty rules, so they become nodes
  // first. Appending leaves the positions valid.
  if (aInsert) Materialize();
  auto node = std::make_unique<TOTLFDebugInfo>(fRoot, this, aInfo, aType);
  TOTLFDebugInfo* p = node.get();
  fActions.insert(aInsert ? fActions.begin() : fActions.end(), std::move(node));
  return p;
}

// The text isn't built here: the function moves into the node, so whatever it captures must stay
// valid for as long as the node may call it.
TOTLFDebugInfo* TOTLFDebugActions::StoreRootPlainLater(std::function<std::string()> aMakeInfo) {
  auto node = std::make_unique<TOTLFDebugInfo>(fRoot, this, std::move(aMakeInfo), dmtPlain);
  TOTLFDebugInfo* p = node.get();
  fActions.push_back(std::move(node));
  return p;
}

// Draws a rule's number when the rule begins, so the numbering is the same whether its node is
// made at once, later or not at all.
int32_t TOTLFDebugActions::ReserveIndex() { return fRoot ? fRoot->NextInternalIndex() : 0; }

TOTLFDebugContextRule* TOTLFDebugActions::AddRule(const TAbstractFeatureSetObject* aRule, bool aReverse, int32_t aIndex) {
  return Add<TOTLFDebugContextRule>(aRule, aReverse, TReservedIndex{aIndex});
}

void TOTLFDebugActions::AddEmptyRule(const TAbstractFeatureSetObject* aRule, bool aReverse, int32_t aIndex) {
  // The position is the number of nodes stored before the rule: after two nodes it is 2, and a
  // node added later comes behind the rule.
  fEmptyRules.push_back({aRule, aIndex, static_cast<int32_t>(fActions.size()), aReverse});
}

// Merges the empty rules into the node list in stored order; their positions never decrease
// because they are only appended. Nodes A, B, C with rules at 1, 1 and 3 give A, rule, rule, B, C,
// rule. Only the owning pointers move, so raw pointers to existing nodes stay valid.
void TOTLFDebugActions::MaterializeRules() const {
  auto* self = const_cast<TOTLFDebugActions*>(this);
  decltype(fActions) merged;
  merged.reserve(fActions.size() + fEmptyRules.size());
  size_t next = 0;
  for (const TEmptyRule& r : fEmptyRules) {
    for (; next < static_cast<size_t>(r.Position); ++next) merged.push_back(std::move(fActions[next]));
    merged.push_back(std::make_unique<TOTLFDebugContextRule>(fRoot, self, r.Rule, r.Reverse, TReservedIndex{r.Index}));
  }
  for (; next < fActions.size(); ++next) merged.push_back(std::move(fActions[next]));
  fActions = std::move(merged);
  fEmptyRules.clear();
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
  // Sequence index 0 is a real one and is shown; a negative value means there is none.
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
  // Lookups hang under the latest match, so StoreRuleMatch has to come first.
  if (!fLastRuleMatch) return nullptr;
  fLastLookup = fLastRuleMatch->Add<TOTLFDebugLookup>(aLookup, aSequence);
  // The old subtable belongs to the previous lookup; if kept, the same subtable under the new
  // lookup would pass for a repeat.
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

// The base has drawn this node's number already, so the warnings are numbered after it. Equal
// source and target are checked once, which avoids double warnings.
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

// The base gets a null run so that no number is drawn yet; the run is set in the body for the
// children to use. Start draws the number and has to run before children are stored if the segment
// is to be numbered ahead of them.
TOTLFDebugData::TOTLFDebugData(TGlyphRun* aRun, TOTLFDebugBase* aParent)
    : TOTLFDebugActions(nullptr, aParent), fOn(aRun && aRun->Tracing()) {
  fRoot = aRun;
}

void TOTLFDebugData::Start() {
  if (fRoot && fOn) fInternalIndex = fRoot->NextInternalIndex();
}

void TOTLFDebugData::StoreScriptLanguage(const TOpenTypeFeatureScript* aScript, const TOpenTypeFeatureLanguage* aLanguage,
                                         uint32_t aClusterScript) {
  // Only the pointers are kept, so the script and language must outlive the use of DisplayName.
  fScript = aScript;
  fLanguage = aLanguage;
  fClusterScript = aClusterScript;
  if (fOn && aScript && !IsKnownScriptTag(aScript->Tag().Signature))
    StoreWarning(Format("Script with tag %s is unknown", {ScriptTagToDisplayString(aScript->Tag().Signature)}));
  if (aLanguage && !aLanguage->IsDefault() && !IsKnownLanguageTag(aLanguage->Tag()))
    StoreWarning(Format("Language with tag %s is unknown", {aLanguage->Tag().ToAnsiString()}));
}

void TOTLFDebugData::StoreFeature(const TOpenTypeFeature* aSource, const TOpenTypeFeature* aTarget) {
  // Set before the tracing check because LastFeatureTag has to answer with tracing off as well.
  fLastSourceFeature = aSource;
  if (!fOn) return;
  if (fLastFeature && fLastFeature->SourceFeature() == aSource && fLastFeature->TargetFeature() == aTarget) return;
  fLastFeature = Add<TOTLFDebugFeature>(aSource, aTarget);
  // Without this reset, a lookup shared by two features would look like a repeat in StoreLookup
  // and get no node under the second.
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

// Gives 0 before the first feature and again after StoreVariation, until the next StoreFeature.
uint32_t TOTLFDebugData::LastFeatureTag() const {
  return fLastSourceFeature ? fLastSourceFeature->Tag().Tag : 0;
}

void TOTLFDebugData::StoreLookup(const TAbstractFeatureSetLookup* aLookup, int32_t aSequence) {
  if (!fOn) return;
  if (RuleOpen()) {
    if (fLastContextRule) fLastContextRule->StoreLookup(aLookup, aSequence);  // a pending rule has no match to hold it
    return;
  }
  // The same lookup at the same sequence index continues its node until StoreLookupDone, a new
  // feature or a variation clears the cursor.
  if (fLastLookup && fLastLookup->Lookup() == aLookup && fLastLookup->Sequence() == aSequence) return;
  if (!fLastFeature) return;
  fLastLookup = fLastFeature->Add<TOTLFDebugLookup>(aLookup, aSequence);
  fLastLookupSub = nullptr;
}

void TOTLFDebugData::StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub) {
  if (!fOn) return;
  if (RuleOpen()) {
    if (fLastContextRule) fLastContextRule->StoreLookupSub(aSub);  // a pending rule has no match to hold it
    return;
  }
  if (fLastLookupSub && fLastLookupSub->LookupSub() == aSub) return;
  if (!fLastLookup) return;
  fLastLookupSub = fLastLookup->StoreLookupSub(aSub);
}

void TOTLFDebugData::StoreLookupDone() {
  if (!fOn) return;
  if (RuleOpen()) {
    if (fLastContextRule) fLastContextRule->StoreLookupDone();  // a pending rule has no match to hold it
    return;
  }
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

TOTLFDebugLookupSub* TOTLFDebugData::CurrentLookupSub() const {
  if (fPendingRule.Sub) return nullptr;  // a rule without a match has no lookup yet
  return fLastContextRule ? fLastContextRule->LastLookupSub() : fLastLookupSub;
}

// Turns a pending rule into a node under its reserved number. With no rule open the result is
// null, so callers test RuleOpen first.
TOTLFDebugContextRule* TOTLFDebugData::OpenRuleNode() {
  if (fPendingRule.Sub) {
    fLastContextRule = fPendingRule.Sub->AddRule(fPendingRule.Rule, fPendingRule.Reverse, fPendingRule.Index);
    fPendingRule = {};
  }
  return fLastContextRule;
}

void TOTLFDebugData::StoreBeginContextRule(const TAbstractFeatureSetObject* aRule, bool aReverse) {
  if (!fOn) return;
  // Null while a rule is pending, so at most one rule is pending at a time.
  TOTLFDebugLookupSub* sub = CurrentLookupSub();
  if (!sub) return;
  // With a current subtable an open rule is a node already.
  if (fLastContextRule) fStack.push_back(fLastContextRule);
  // The new rule is open only through fPendingRule until its first match or message makes a node.
  fLastContextRule = nullptr;
  fPendingRule = {sub, aRule, sub->ReserveIndex(), aReverse};
}

void TOTLFDebugData::StoreEndContextRule() {
  if (!fOn) return;
  // Still pending means that nothing was stored in the rule, so a record is enough.
  if (fPendingRule.Sub) {
    fPendingRule.Sub->AddEmptyRule(fPendingRule.Rule, fPendingRule.Reverse, fPendingRule.Index);
    fPendingRule = {};
  }
  if (fStack.empty()) {
    fLastContextRule = nullptr;
    return;
  }
  // Back to the enclosing rule: when B ends inside A, lookups go to A's cursor again.
  fLastContextRule = fStack.back();
  fStack.pop_back();
}

void TOTLFDebugData::StoreRuleMatch(const std::string& aInfo) {
  if (!fOn) return;
  if (RuleOpen())
    OpenRuleNode()->StoreRuleMatch(aInfo);
  else
    StoreError("Failed to store substitution");
}

void TOTLFDebugData::StoreVariation(const TOpenTypeFeatureVariation* aVariation) {
  fLastSourceFeature = nullptr;
  if (!fOn) return;
  fLastVariation = Add<TOTLFDebugVariation>(aVariation);
  // Features after the variation get new nodes, even when the pair equals the last one stored.
  fLastFeature = nullptr;
  fLastLookup = nullptr;
  fLastLookupSub = nullptr;
}

void TOTLFDebugData::StoreVariationSubstitution(const TOpenTypeFeature* aFrom, const TOpenTypeFeature* aTo) {
  if (!fOn) return;
  if (fLastVariation) fLastVariation->Add<TOTLFDebugVariationSubstitution>(aFrom, aTo);
}

// Hangs the message under the deepest open node: subtable, then lookup, then the rule or, outside
// a rule, the feature and finally the segment itself.
void TOTLFDebugData::Store(const std::string& aInfo, TOTLFDebugMessageType aType) {
  if (!fOn) return;
  TOTLFDebugActions* target = this;
  if (RuleOpen()) {
    // A message needs a node to hold it, so a pending rule is made real; fLastContextRule is set
    // from here on.
    OpenRuleNode();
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

// The caller's pointer is passed by reference: the first entry creates the section and later ones
// reuse it, so a section without entries has no node.
void TOTLFDebugData::StoreSection(TOTLFDebugGeneric*& aSection, const char* aName, const std::string& aInfo) {
  if (!fOn) return;
  if (!aSection) aSection = Add<TOTLFDebugGeneric>(std::string(aName));
  aSection->StoreRootPlain(aInfo);
}

}  // namespace vm::fe
