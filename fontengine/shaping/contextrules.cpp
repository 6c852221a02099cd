/*
 * Matches context rules (backtrack, input, lookahead) at a glyph and runs their lookup records,
 * and reads, edits, copies and splits the subtables that hold them. Shaping enters at the
 * subtable's ApplyToRunAt, picks candidate rules one by one, by runs of equal first classes or
 * through a rule index, and the first rule that matches ends the search. The index exists only
 * while the feature set is read-only and is tied to its generation. Records read from a font carry
 * a lookup index and need ResolveLookupReferences before they can call anything. Deletion likewise
 * has two steps: flags are calculated first, then acted on.
 */
#include "fontengine/shaping/contextrules.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/unicode/textlines.h"

namespace vm::fe {

namespace {

constexpr const char* kDepthOverrun = "Context depth overrun. Be aware of infinite recursion.";

// Raises and restores a segment value around one scope, also when it ends in an error.
class TRestore {
 public:
  // The constructor only saves the current value; the caller sets the new one afterwards, so the
  // guard has to be created before the value is changed.
  TRestore(TScriptSegment& aSegment, bool aDepth) : fSegment(aSegment), fDepth(aDepth) {
    fSaved = aDepth ? aSegment.Depth() : aSegment.OperateRangeLength();
  }
  ~TRestore() {
    if (fDepth)
      fSegment.SetDepth(fSaved);
    else
      fSegment.SetOperateRangeLength(fSaved);
  }

 private:
  TScriptSegment& fSegment;
  bool fDepth;
  int32_t fSaved;
};

}  // namespace

// ---- records ----

bool TContextSubstTable::ApplyToRun(TScriptSegment& aSegment, int32_t /*aIndex*/, int32_t aOperateRange,
                                    int32_t aAlternateIndex) {
  // A record that is not applied returns false, but the rule that called it ignores the result and
  // goes on with its next record.
  if (aSegment.AtBreakPoint()) return false;
  TRestore range(aSegment, false);
  // The called lookup may only use the input glyphs from its own position on: with five input
  // glyphs and a record at sequence 2, three glyphs are left, and a nested rule with a longer
  // input is refused.
  aSegment.SetOperateRangeLength(aOperateRange - fSequence);
  // The position comes from the marks set on the input glyphs and not from the index plus the
  // sequence, because glyphs that the lookup ignores can lie between two input glyphs.
  const int32_t p = aSegment.SequenceIndex(fSequence);
  TOTLFDebugData& trace = aSegment.DebugData();
  // Covers both a sequence number that has no marked glyph and a record whose lookup was never
  // resolved; such a record does nothing.
  if (p < 0 || !fTable) {
    trace.StoreLookupDone();
    if (trace.On()) trace.StoreError(Format("%s - Sequence index out of bounds %d", {fTable ? fTable->DisplayName() : std::string(), fSequence}));
    return false;
  }
  trace.StoreLookup(fTable, fSequence);
  return fTable->ApplyToRun1255(aSegment, p, aAlternateIndex);
}

// A record made with its lookup has index -1 and needs no resolving, while AddIndex makes the
// opposite: an index and no lookup.
TContextSubstTable* TContextSubstTableList::Add(TAbstractFeatureSetLookup* aTable, int32_t aSequence) {
  return TFeatureSetObjectList::Add(std::make_unique<TContextSubstTable>(FeatureSet(), aTable, -1, aSequence));
}

TContextSubstTable* TContextSubstTableList::AddIndex(int32_t aIndex, int32_t aSequence) {
  return TFeatureSetObjectList::Add(std::make_unique<TContextSubstTable>(FeatureSet(), nullptr, aIndex, aSequence));
}

// Gives -1 for an empty list, so that a list whose highest record is at sequence 0 can be told
// from one without records.
int32_t TContextSubstTableList::MaxSequence() const {
  int32_t m = -1;
  for (const TContextSubstTable* r : *this) m = std::max(m, r->Sequence());
  return m;
}

// Runs from the end because Delete shifts the later records down. Records that already have a
// lookup are left alone, so a second call changes nothing for them.
void TContextSubstTableList::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>& aLookups) {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TContextSubstTable* r = Items(i);
    if (r->Table()) continue;
    // An index that is negative, past the list or at an empty place can never name a lookup, and
    // its record is dropped. With three lookups, index 2 resolves and index 3 is deleted.
    const int32_t idx = r->Index();
    if (idx < 0 || idx >= static_cast<int32_t>(aLookups.size()) || !aLookups[static_cast<size_t>(idx)])
      Delete(i);
    else
      r->SetTable(aLookups[static_cast<size_t>(idx)]);
  }
}

// ---- rules ----

bool TContextRule::ApplyAt(const TAbstractContextBaseLookupSub& aSub, TScriptSegment& aSegment, int32_t aIndex,
                           int32_t aAlternateIndex) {
  // The tests run from cheap to costly: counts and bounds, the first input class, the backtrack,
  // the rest of the input, then the lookahead. The rule index relies on this order, since it
  // leaves out rules that would fail before any mark is touched.
  const int32_t B = fBackTrack.Count(), I = fInput.Count(), L = fLookAhead.Count();
  const TAbstractFeatureSetLookup* lookup = aSub.Parent();
  const TOTLFLookupFlags F = lookup ? lookup->Flags() : 0;
  const TGlyphClass* M = lookup ? lookup->FilterClass() : nullptr;
  if (aSegment.AtBreakPoint()) return false;
  // A rule with context but no records still matches and returns true, which keeps the later rules
  // of the subtable from being tried at this glyph. Without context and without records it counts
  // as no match.
  if (B == 0 && L == 0 && fSubstTables.Count() == 0) return false;
  if (aIndex < 0 || aIndex >= aSegment.Count() || aSegment.IgnoreGlyph(aIndex, F, M)) return false;
  // A quick lower bound that takes no ignored glyphs into account: with one backtrack, two input
  // and one lookahead glyph, index 3 needs at least six glyphs in the segment. Passing it does not
  // yet mean that enough usable glyphs are there.
  if (aIndex - B < 0 || aIndex + I + L > aSegment.Count()) return false;
  // Inside another rule's record only the glyphs left in that rule's input may be consumed, so a
  // longer input cannot match. The lookahead is not limited by this range.
  if (aSegment.OperateRangeActive() && aSegment.OperateRangeLength() < I) return false;
  if (I == 0) return false;
  if (!fInput.ClassContainsGlyph(0, aSub.InputExcl(), aSegment.GlyphAt(aIndex))) return false;

  // Matched without keeping the positions (rules are tried at every glyph); a match names its
  // glyphs by walking again.
  for (int32_t i = 0, at = aIndex; i < B; ++i) {
    // The walk goes away from the glyph, so entry 0 of the backtrack is the nearest usable glyph
    // before it and entry 1 the one before that.
    at = aSegment.GetPrevCompGlyph(at, F, M);
    if (at < 0 || !fBackTrack.ClassContainsGlyph(i, aSub.BackTrackExcl(), aSegment.GlyphAt(at))) return false;
  }
  // The input glyphs are marked (InSequence) for the records. A rule that fails leaves the marks
  // as far as it got: inside another rule's records (depth above 0) the outer rule's later records
  // read them, so there they are reset and set as the input is walked; at the outer level nothing
  // reads them before the next match resets them, so they are set only once the rule matched.
  const bool eager = aSegment.Depth() > 0;
  // The first 16 input positions stay on the stack and only longer inputs allocate, since this
  // code runs for many rules at many glyphs.
  std::array<int32_t, 16> near{};
  std::vector<int32_t> far;
  auto note = [&](int32_t i, int32_t at) {
    if (eager)
      aSegment.MarkInSequence(at);
    else if (i < static_cast<int32_t>(near.size()))
      near[static_cast<size_t>(i)] = at;
    else
      far.push_back(at);
  };
  // This comes after the backtrack test on purpose: a nested rule that fails in its backtrack
  // leaves the outer rule's marks as they were, and ApplyAt of the subtable counts on that.
  if (eager) aSegment.ResetSequence();
  note(0, aIndex);
  int32_t last = aIndex;
  for (int32_t i = 1; i < I; ++i) {
    last = aSegment.GetNextCompGlyph(last, F, M);
    if (last < 0 || !fInput.ClassContainsGlyph(i, aSub.InputExcl(), aSegment.GlyphAt(last))) return false;
    note(i, last);
  }
  // Starts at the last input glyph and not at the index plus the input count, so ignored glyphs
  // inside the input do not shift the lookahead.
  for (int32_t i = 0, at = last; i < L; ++i) {
    at = aSegment.GetNextCompGlyph(at, F, M);
    if (at < 0 || !fLookAhead.ClassContainsGlyph(i, aSub.LookAheadExcl(), aSegment.GlyphAt(at))) return false;
  }
  if (!eager) {
    aSegment.ResetSequence();
    for (int32_t i = 0; i < I && i < static_cast<int32_t>(near.size()); ++i) aSegment.MarkInSequence(near[static_cast<size_t>(i)]);
    for (const int32_t at : far) aSegment.MarkInSequence(at);
  }

  // The guard puts the depth back on each way out, including the early return below and an error
  // raised by a nested lookup.
  TRestore depth(aSegment, true);
  aSegment.SetDepth(aSegment.Depth() + 1);
  TOTLFDebugData& trace = aSegment.DebugData();
  // At depth 99 the increment gives 100 and the records are not run. The rule still reports a
  // match, so the caller does not go on to try further rules at the same glyph.
  if (aSegment.Depth() >= 100) {
    trace.StoreWarning(kDepthOverrun);
    return true;
  }
  // The names are collected before the records run, because the records may replace or move the
  // very glyphs that the walk visits.
  if (trace.On()) {
    std::string text;
    // aCount glyphs from aFrom on (backwards: the nearest first), aFrom itself first when aWithFrom.
    auto names = [&](const char* aTitle, int32_t aFrom, bool aWithFrom, int32_t aCount, bool aBackwards) {
      text += aTitle;
      if (aWithFrom) text += " " + aSegment.Items(aFrom).GlyphName();
      for (int32_t i = 0, at = aFrom; i < aCount; ++i) {
        at = aBackwards ? aSegment.GetPrevCompGlyph(at, F, M) : aSegment.GetNextCompGlyph(at, F, M);
        text += " " + aSegment.Items(at).GlyphName();
      }
    };
    if (B > 0) names(" BackTrack:", aIndex, false, B, true);
    names(" Input:", aIndex, true, I - 1, false);
    if (L > 0) names(" LookAhead:", last, false, L, false);
    trace.StoreRuleMatch(Format("Match index %d :%s", {aIndex, text}));
  }
  // When the segment refuses more nested work the remaining records are skipped, but those already
  // applied stay applied and the rule still counts as matched.
  for (TContextSubstTable* record : fSubstTables) {
    if (!aSegment.ChargeNestedWork()) {
      trace.StoreWarning(kDepthOverrun);
      break;
    }
    // The input count is handed on as the operating range, which each record then shortens by its
    // own sequence number.
    record->ApplyToRun(aSegment, aIndex, I, aAlternateIndex);
  }
  return true;
}

// Names need not be unique here: the first rule with the name is returned, or null when there is
// none.
TContextRule* TContextRuleList::FindByName(const std::string& aName) const {
  for (TContextRule* r : *this)
    if (r->Name() == aName) return r;
  return nullptr;
}

// Only the input decides: a list whose rules all lack an input counts as empty, even when they
// have records or context, since such rules cannot match.
bool TContextRuleList::GetEmpty() const {
  for (const TContextRule* r : *this)
    if (!const_cast<TContextRule*>(r)->Input().IsEmpty()) return false;
  return true;
}

int32_t TContextRuleList::GetMaxContext() const {
  int32_t m = 0;
  for (const TContextRule* r : *this) m = std::max(m, r->GetContextLength());
  return m;
}

bool TContextRuleList::UsesClass0() const {
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  for (TContextRule* r : *this)
    for (TGlyphClassReferenceList* l : {&r->BackTrack(), &r->Input(), &r->LookAhead()})
      if (l->Contains(c0)) return true;
  return false;
}

// Without aForce only blank names, including those of spaces alone, are replaced. The number is
// the position in the list, so the third rule becomes "Rule 3" whatever its neighbours are called.
void TContextRuleList::CreatePrettyRuleNames(bool aForce) {
  for (int32_t i = 0; i < Count(); ++i) {
    TContextRule* r = Items(i);
    if (aForce || TrimText(r->Name()).empty()) r->SetName(Format("Rule %d", {i + 1}));
  }
}

// ---- subtables ----

TAbstractContextBaseLookupSub::TAbstractContextBaseLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
    : TAbstractFeatureSetLookupSub(aFeatureSet, aParent),
      fBackTrackExcl(aFeatureSet),
      fInputExcl(aFeatureSet),
      fLookAheadExcl(aFeatureSet),
      fRules(aFeatureSet) {}

TContextRule* TAbstractContextBaseLookupSub::AddRule() { return fRules.Add(std::make_unique<TContextRule>(FeatureSet())); }

void TAbstractContextBaseLookupSub::Clear() {
  fBackTrackExcl.Clear();
  fInputExcl.Clear();
  fLookAheadExcl.Clear();
  fRules.Clear();
}

// Numbers the neighbour classes that the probes test, apart for each direction (side 0 the
// following glyph, side 1 the preceding one). One lookup of the neighbour's number then replaces a
// membership test for each class. This only works when no glyph id is in two classes of a side.
void TAbstractContextBaseLookupSub::NumberProbes(TRuleIndex& aIndex) {
  for (int side = 0; side < 2; ++side) {
    TRuleIndex::TProbeNumbers& numbers = aIndex.Numbers[side];
    std::vector<const TGlyphClass*> classes;
    for (const TRuleIndex::TProbe& p : aIndex.Probes)
      if (p.Class && p.Backward == (side == 1) && std::find(classes.begin(), classes.end(), p.Class) == classes.end())
        classes.push_back(p.Class);
    // Numbers are 16-bit and start at 1, because 0 stands for no class. A side with too many
    // classes, or with none, stays without numbers.
    if (classes.empty() || classes.size() >= 0xFFFF) continue;
    std::vector<std::pair<int32_t, uint16_t>> ids;
    bool usable = true;
    for (size_t c = 0; c < classes.size() && usable; ++c)
      for (const TLayoutGlyph* g : classes[c]->Glyphs()) {
        // A glyph without a valid id cannot be found by id, so the whole side goes back to tests
        // on the classes themselves.
        if (!g || g->GlyphIndex() < 0) {
          usable = false;
          break;
        }
        ids.emplace_back(g->GlyphIndex(), static_cast<uint16_t>(c + 1));
      }
    if (!usable) continue;
    std::sort(ids.begin(), ids.end());
    // Repeats of an id within the same class go first; what remains twice must then be an id that
    // belongs to two different classes.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // An id in two classes: the side is tested class by class.
    for (size_t i = 1; i < ids.size() && usable; ++i) usable = ids[i].first != ids[i - 1].first;
    if (!usable) continue;
    numbers.On = true;
    const size_t span = ids.empty() ? 0 : static_cast<size_t>(ids.back().first) + 1;
    // A plain array is used as long as it is not much larger than the glyph count. For 100 ids the
    // limit is 1856 entries: a highest id of 1800 gives an array, one of 5000 gives the sorted
    // pairs.
    if (span <= 16 * ids.size() + 256) {
      numbers.ById.assign(span, 0);
      for (const auto& [id, number] : ids) numbers.ById[static_cast<size_t>(id)] = number;
    } else {
      numbers.Sorted = std::move(ids);
    }
    // Written only after the side has proved usable; probes of a side that was passed over keep
    // their class without a number and are asked class by class.
    for (TRuleIndex::TProbe& p : aIndex.Probes)
      if (p.Class && p.Backward == (side == 1))
        p.Number = static_cast<uint16_t>(std::find(classes.begin(), classes.end(), p.Class) - classes.begin() + 1);
  }
}

// Gives the group of rules whose first input class holds the glyph id, -1 when there is none, and
// kGroupsShared when several groups hold it and no single one can be named.
int32_t TAbstractContextBaseLookupSub::TRuleIndex::GroupOf(int32_t aGlyphId) const {
  if (aGlyphId < 0) return -1;
  const int64_t start = FirstEntryOf(GlyphGroupsStart, aGlyphId, GlyphGroups.size());
  const auto from = start >= 0 ? GlyphGroups.begin() + start
                               : std::lower_bound(GlyphGroups.begin(), GlyphGroups.end(), std::pair<int32_t, int32_t>{aGlyphId, INT32_MIN});
  if (from == GlyphGroups.end() || from->first != aGlyphId) return -1;
  // The pairs are sorted and free of repeats, so a next entry with the same id always means a
  // second group.
  return from + 1 != GlyphGroups.end() && (from + 1)->first == aGlyphId ? kGroupsShared : from->second;
}

// Returns null while the feature set can be edited, because the index keeps class pointers and
// rule positions that an edit would make stale. An index of an older generation is not used but
// replaced.
const TAbstractContextBaseLookupSub::TRuleIndex* TAbstractContextBaseLookupSub::RuleIndex() const {
  TOpenTypeFeatureSet* set = FeatureSet();
  if (!set || !set->IsReadOnly()) return nullptr;
  // The acquire load pairs with the release store at the end: a thread that sees the pointer also
  // sees the finished contents, and the usual case takes no lock.
  const TRuleIndex* index = fRuleIndex.load(std::memory_order_acquire);
  if (index && index->Generation == set->ReadOnlyGeneration()) return index;
  // One lock serves all subtables. The index is looked at again under it, since another thread may
  // have made it while this one waited.
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  index = fRuleIndex.load(std::memory_order_acquire);
  if (index && index->Generation == set->ReadOnlyGeneration()) return index;
  auto made = std::make_unique<TRuleIndex>();
  made->Generation = set->ReadOnlyGeneration();
  const TGlyphClass* c0 = set->GlyphClasses().Class0();
  made->Probes.resize(static_cast<size_t>(fRules.Count()));
  std::unordered_map<const TGlyphClass*, int32_t> groups;
  for (int32_t r = 0; r < fRules.Count(); ++r) {
    TContextRule& rule = *fRules.Items(r);
    // The rule enters neither a group nor the Always list, so the index never offers it.
    if (rule.Input().Count() == 0) continue;  // matches nowhere
    TRuleIndex::TProbe& probe = made->Probes[static_cast<size_t>(r)];
    // Before and From are the least numbers of glyphs needed on each side, with the current glyph
    // counted in From. One backtrack, two input and one lookahead class give Before 1 and From 3.
    probe.Before = rule.BackTrack().Count();
    probe.From = rule.Input().Count() + rule.LookAhead().Count();
    // The probe is the class next to the current glyph: the nearest backtrack class, else the
    // second input class, else the first lookahead class. A rule of a single input glyph has no
    // probe class.
    const TGlyphClass* next = rule.BackTrack().Count() > 0 ? rule.BackTrack().Items(0)
                              : rule.Input().Count() > 1  ? rule.Input().Items(1)
                              : rule.LookAhead().Count() > 0 ? rule.LookAhead().Items(0)
                                                             : nullptr;
    // Class 0 matches by what the exclusion lists leave over, which a membership test cannot tell;
    // without a probe class only the bounds are checked and the rule itself decides.
    probe.Class = next == c0 ? nullptr : next;
    probe.Backward = rule.BackTrack().Count() > 0;
    const TGlyphClass* first = rule.Input().Items(0);
    // A first class 0 can match glyphs of no listed class, so these rules cannot be grouped by
    // glyph and are candidates at every glyph.
    if (first == c0) {
      made->Always.push_back(r);
      continue;
    }
    // The rules of one first class share a group: its glyphs are listed once, not once a rule.
    const auto [at, added] = groups.emplace(first, static_cast<int32_t>(groups.size()));
    if (added)
      for (const TLayoutGlyph* g : first->Glyphs()) {
        // One glyph without an id makes lookup by id incomplete, and ApplyAt then tries all rules
        // instead of using this index.
        if (g->GlyphIndex() < 0) made->Unnumbered = true;
        made->GlyphGroups.emplace_back(g->GlyphIndex(), at->second);
      }
    made->ByGroup.emplace_back(at->second, r);
  }
  NumberProbes(*made);
  // A glyph twice in a class, or two glyphs of one id: the group once.
  std::sort(made->GlyphGroups.begin(), made->GlyphGroups.end());
  made->GlyphGroups.erase(std::unique(made->GlyphGroups.begin(), made->GlyphGroups.end()), made->GlyphGroups.end());
  // Sorting by group and then by rule number keeps the rules of a group in their own order, which
  // decides which of two matching rules wins.
  std::sort(made->ByGroup.begin(), made->ByGroup.end());
  made->Keyed.reserve(made->ByGroup.size());
  for (const auto& [group, r] : made->ByGroup) {
    const TRuleIndex::TProbe& p = made->Probes[static_cast<size_t>(r)];
    // Side 0 collects the rules without a numbered neighbour class; side 1 is keyed by the number
    // of the following glyph and side 2 by that of the preceding one.
    const uint8_t side = !p.Class || !p.Number ? 0 : p.Backward ? 2 : 1;
    made->Keyed.push_back({group, side, side ? p.Number : uint16_t{0}, r});
  }
  std::sort(made->Keyed.begin(), made->Keyed.end());
  made->KeyedStart = FirstEntryTable(made->Keyed, [](const TRuleIndex::TKeyed& aEntry) { return aEntry.Id; });
  made->ByGroupStart = FirstEntryTable(made->ByGroup, [](const std::pair<int32_t, int32_t>& aEntry) { return aEntry.first; });
  made->GlyphGroupsStart = FirstEntryTable(made->GlyphGroups, [](const std::pair<int32_t, int32_t>& aEntry) { return aEntry.first; });
  index = made.get();
  // The list owns every index made and keeps the older ones, so a thread still working with a
  // previous index does not lose it when a newer one is published.
  fRuleIndexes.push_back(std::move(made));
  fRuleIndex.store(index, std::memory_order_release);
  return index;
}

const TAbstractContextBaseLookupSub::TRuleIndex* TAbstractContextBaseLookupSub::RuleIndexAfterTries(int32_t aRuns) const {
  const TOpenTypeFeatureSet* set = FeatureSet();
  if (!set || !set->IsReadOnly()) {
    // Marks the counting as finished, which sends ApplyAt to the plain loop over the rules. Once
    // the set is read-only the next call goes straight to making the index.
    fRuleTriesOver.store(true, std::memory_order_relaxed);  // (the rules one by one, as for an editable set)
    return nullptr;
  }
  if (const TRuleIndex* index = fRuleIndex.load(std::memory_order_acquire); index && index->Generation == set->ReadOnlyGeneration())
    return index;
  // Each call counts as kRuleTriesPerCall besides its work: a subtable applied at many glyphs (a
  // line shaped again) makes its index soon.
  const uint32_t runs = static_cast<uint32_t>(std::max(aRuns, 0)) + kRuleTriesPerCall;
  // The plain load comes first so that threads stop adding to the shared counter once the limit is
  // reached. fetch_add returns the value before the addition, so runs is added again for the
  // comparison.
  if (!fRuleTriesOver.load(std::memory_order_relaxed) && fRuleTries.load(std::memory_order_relaxed) + runs <= kRuleTriesBeforeIndex &&
      fRuleTries.fetch_add(runs, std::memory_order_relaxed) + runs <= kRuleTriesBeforeIndex)
    return nullptr;
  fRuleTriesOver.store(true, std::memory_order_relaxed);
  return RuleIndex();
}

namespace {

// Null stands for an empty input, so rules without input form runs of their own when the runs are
// counted.
const TGlyphClass* FirstInputClass(TContextRule& aRule) { return aRule.Input().Count() > 0 ? aRule.Input().Items(0) : nullptr; }

}  // namespace

// Counts the stretches of neighbouring rules with the same first class object: first classes A, A,
// B, A give 3. The count is kept after the first call, a negative value meaning not yet counted;
// threads that count at the same time store the same number.
int32_t TAbstractContextBaseLookupSub::FirstClassRuns() const {
  int32_t runs = fFirstClassRuns.load(std::memory_order_relaxed);
  if (runs >= 0) return runs;
  runs = 0;
  const TGlyphClass* last = nullptr;
  for (int32_t r = 0; r < fRules.Count(); ++r) {
    const TGlyphClass* first = FirstInputClass(*fRules.Items(r));
    if (r == 0 || first != last) ++runs;
    last = first;
  }
  fFirstClassRuns.store(runs, std::memory_order_relaxed);
  return runs;
}

bool TAbstractContextBaseLookupSub::ApplyByFirstClassRuns(TScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  // The rules in order, a run of rules with one first input class passed over at once when the
  // class does not hold the glyph (each of them would fail there, before it changes anything).
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  const TShapingGlyph* glyph = aSegment.GlyphAt(aIndex);
  const int32_t n = fRules.Count();
  uint32_t tried = 0;
  for (int32_t r = 0; r < n;) {
    const TGlyphClass* first = FirstInputClass(*fRules.Items(r));
    int32_t end = r + 1;
    while (end < n && FirstInputClass(*fRules.Items(end)) == first) ++end;
    // Rules with no input or with class 0 first are not passed over, because this test says
    // nothing about them; they go to TryRule, which decides.
    if (first && first != c0 && !first->Contains(glyph)) {
      r = end;
      continue;
    }
    for (; r < end; ++r) {
      ++tried;
      if (TryRule(*fRules.Items(r), aSegment, aIndex, aAlternateIndex)) {
        // The tries are added up locally and reported once per call, so the shared counter is not
        // touched for each rule. They count towards the limit at which the index is made.
        fRuleTries.fetch_add(tried, std::memory_order_relaxed);
        return true;
      }
    }
  }
  fRuleTries.fetch_add(tried, std::memory_order_relaxed);
  return false;
}

bool TAbstractContextBaseLookupSub::TryRule(TContextRule& aRule, TScriptSegment& aSegment, int32_t aIndex,
                                            int32_t aAlternateIndex) {
  TOTLFDebugData& trace = aSegment.DebugData();
  if (!trace.On()) return aRule.ApplyAt(*this, aSegment, aIndex, aAlternateIndex);
  // Begin and end must stay paired in the trace, so the end is stored also when a nested lookup
  // raises an error, which is then passed on.
  trace.StoreBeginContextRule(&aRule);
  bool matched = false;
  try {
    matched = aRule.ApplyAt(*this, aSegment, aIndex, aAlternateIndex);
  } catch (...) {
    trace.StoreEndContextRule();
    throw;
  }
  trace.StoreEndContextRule();
  return matched;
}

bool TAbstractContextBaseLookupSub::ApplyAt(TScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  if (aSegment.AtBreakPoint()) return false;
  // A rule whose first input class does not hold the glyph fails before it changes anything: the
  // index leaves it out. The trace records every rule tried, so with a trace all are.
  const TRuleIndex* index = nullptr;
  const bool traced = aSegment.DebugData().On();
  // The index needs the id of the glyph at aIndex, so a position outside the segment skips it and
  // takes the plain loop, where each rule refuses the position itself.
  if (!traced && aIndex >= 0 && aIndex < aSegment.Count()) {
    // (The runs are found by walking the rules: a quarter of them counts besides the runs.)
    index = RuleIndexAfterTries(FirstClassRuns() + fRules.Count() / 4);
    if (!index && !fRuleTriesOver.load(std::memory_order_relaxed)) return ApplyByFirstClassRuns(aSegment, aIndex, aAlternateIndex);
  }
  // The plain loop is the reference for the faster ways below: rules in list order, the first
  // match wins. Whatever is added there has to give the same result.
  if (!index || index->Unnumbered) {
    for (TContextRule* rule : fRules)
      if (TryRule(*rule, aSegment, aIndex, aAlternateIndex)) return true;
    return false;
  }
  // The rules of the group of the glyph's id (a rule of another glyph of the id fails at its first
  // class); an id in two groups tries the rules in order by their first classes.
  const int32_t group = index->GroupOf(aSegment.GlyphAt(aIndex)->GlyphIndex());
  if (group == TRuleIndex::kGroupsShared) return ApplyByFirstClassRuns(aSegment, aIndex, aAlternateIndex);
  const auto& byGroup = index->ByGroup;
  // For a glyph in no group the group is -1; the search then finds no entry of it and only the
  // Always rules are left.
  const int64_t first = group >= 0 ? FirstEntryOf(index->ByGroupStart, group, byGroup.size()) : -1;
  size_t a = first >= 0 ? static_cast<size_t>(first)
                        : static_cast<size_t>(std::lower_bound(byGroup.begin(), byGroup.end(), std::pair<int32_t, int32_t>{group, INT32_MIN}) -
                                              byGroup.begin());
  const std::vector<int32_t>& always = index->Always;
  const auto some = [&] { return a < byGroup.size() && byGroup[a].first == group; };
  // A rule whose probe fails would fail at the same test, before it changes anything.
  const int32_t count = aSegment.Count();
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  const bool outer = aSegment.Depth() == 0;
  // -2 means not looked up yet and a negative result of the walk means no such glyph, so even a
  // failed walk is done once at most.
  int32_t before = -2, after = -2;  // the glyphs next to aIndex, found when first asked
  int32_t numbers[2] = {-1, -1};      // their probe numbers, found when first asked
  const auto passes = [&](const TRuleIndex::TProbe& p) {
    if (aIndex - p.Before < 0 || aIndex + p.From > count) return false;
    if (!p.Class) return true;
    int32_t at;
    if (p.Backward) {
      if (before == -2) before = aSegment.GetPrevCompGlyph(aIndex, flags, filter);
      at = before;
    } else {
      // Inside another rule's records a rule that gets past its backtrack resets the input marks,
      // even if it fails right after. Leaving it out on the following glyph would leave other
      // marks behind, so it has to be tried. The backtrack probe is free of this, being tested
      // before the marks.
      if (!outer) return true;
      if (after == -2) after = aSegment.GetNextCompGlyph(aIndex, flags, filter);
      at = after;
    }
    if (at < 0) return false;
    const int side = p.Backward ? 1 : 0;
    // A probe without a number asks its class directly; with one, a single comparison against the
    // neighbour's number is enough.
    if (!p.Number) return p.Class->Contains(aSegment.GlyphAt(at));
    if (numbers[side] < 0) numbers[side] = index->Numbers[side].Of(aSegment.GlyphAt(at)->GlyphIndex());
    return numbers[side] == p.Number;
  };
  if (outer) return ApplyKeyed(*index, aSegment, aIndex, aAlternateIndex);
  // Merges two ascending lists so that the rules are still tried in their own order: group rules 2
  // and 5 with Always rule 3 are tried as 2, 3, 5. At the outer level ApplyKeyed has already taken
  // over, so this loop serves nested calls.
  for (size_t b = 0; some() || b < always.size();) {
    const bool fromSome = b == always.size() || (some() && byGroup[a].second < always[b]);
    const int32_t r = fromSome ? byGroup[a++].second : always[b++];
    if (passes(index->Probes[static_cast<size_t>(r)]) && TryRule(*fRules.Items(r), aSegment, aIndex, aAlternateIndex)) return true;
  }
  return false;
}

// Narrows the rules by the glyph's group and by the numbers of its neighbours before any rule is
// tried. It must only run at depth 0, where the marks left by a failing rule are not read and
// skipping a rule goes unnoticed.
bool TAbstractContextBaseLookupSub::ApplyKeyed(const TRuleIndex& aIndex, TScriptSegment& aSegment, int32_t aAt,
                                               int32_t aAlternateIndex) {
  const int32_t at = aAt;
  const int32_t id = aIndex.GroupOf(aSegment.GlyphAt(at)->GlyphIndex());  // the group's entries
  if (id == TRuleIndex::kGroupsShared) return ApplyByFirstClassRuns(aSegment, aAt, aAlternateIndex);
  using TKeyed = TRuleIndex::TKeyed;
  const std::vector<TKeyed>& keyed = aIndex.Keyed;
  // The glyph's entries [from, to).
  const int64_t start = id >= 0 ? FirstEntryOf(aIndex.KeyedStart, id, keyed.size()) : -1;
  const TKeyed* const begin = keyed.data();
  // The entries are ordered by group, side, number and rule, and the searches below depend on it.
  // A glyph in no group gives an empty span here, so that only the Always rules remain.
  const TKeyed* from = start >= 0 ? begin + start
                                  : std::lower_bound(keyed.begin(), keyed.end(), TKeyed{id, 0, 0, INT32_MIN}) - keyed.begin() + begin;
  const TKeyed* end = begin + keyed.size();
  const TKeyed* to = start >= 0 ? begin + FirstEntryOf(aIndex.KeyedStart, id + 1, keyed.size())
                                : std::partition_point(from, end, [id](const TKeyed& e) { return e.Id == id; });
  // Its side-0 entries, then those of the numbers of its neighbours.
  const TKeyed* sideStart[3];
  const TKeyed* sideEnd[3];
  sideStart[0] = from;
  for (uint8_t side = 0; side < 3; ++side) {
    // Cuts the group's span into three neighbouring parts; a part may be empty, and the last one
    // ends where the group ends.
    sideEnd[side] = side == 2 ? to : std::partition_point(sideStart[side], to, [side](const TKeyed& e) { return e.Side <= side; });
    if (side < 2) sideStart[side + 1] = sideEnd[side];
  }
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  const int32_t count = aSegment.Count();
  for (uint8_t side = 1; side < 3; ++side) {
    // The walk to the neighbour is skipped when no rule of the group asks for it on that side.
    if (sideStart[side] == sideEnd[side]) continue;
    const int32_t near = side == 2 ? aSegment.GetPrevCompGlyph(at, flags, filter) : aSegment.GetNextCompGlyph(at, flags, filter);
    const uint16_t number = near >= 0 ? aIndex.Numbers[side == 2 ? 1 : 0].Of(aSegment.GlyphAt(near)->GlyphIndex()) : 0;
    // With no neighbour, or with one that is in none of the numbered classes, none of this side's
    // rules can match, and the whole part is dropped at once.
    if (!number) {
      sideEnd[side] = sideStart[side];
      continue;
    }
    // Only the entries with the neighbour's own number stay. Within one number they are in rule
    // order, which the merge below needs.
    const auto range = std::equal_range(sideStart[side], sideEnd[side], TKeyed{id, side, number, 0},
                                        [](const TKeyed& a, const TKeyed& b) { return a.Number < b.Number; });
    sideStart[side] = range.first;
    sideEnd[side] = range.second;
  }
  // The four lists in rule order; a rule is tried once its bounds and (unnumbered) probe pass.
  const std::vector<int32_t>& always = aIndex.Always;
  const int32_t* alwaysAt = always.data();
  const int32_t* const alwaysEnd = always.data() + always.size();
  int32_t before = -2, after = -2;  // the neighbours, found when first asked
  for (;;) {
    // Each round takes the lowest rule number among the four lists: with 4 on side 0, 1 and 9 on
    // side 1 and 2 in Always, the order is 1, 2, 4, 9. A rule stands in one list only, so it is
    // not tried twice.
    int32_t rule = INT32_MAX;
    int which = -1;
    for (int k = 0; k < 3; ++k)
      if (sideStart[k] != sideEnd[k] && sideStart[k]->Rule < rule) {
        rule = sideStart[k]->Rule;
        which = k;
      }
    if (alwaysAt != alwaysEnd && *alwaysAt < rule) {
      rule = *alwaysAt;
      which = 3;
    }
    if (which < 0) return false;
    if (which == 3)
      ++alwaysAt;
    else
      ++sideStart[which];
    const TRuleIndex::TProbe& p = aIndex.Probes[static_cast<size_t>(rule)];
    if (at - p.Before < 0 || at + p.From > count) continue;
    // Side-0 and Always rules have had no neighbour test so far. An Always rule with a numbered
    // class passes by here and is decided by TryRule, which makes the full test anyway.
    if (p.Class && !p.Number) {
      // A class outside the numbering: asked as it is.
      int32_t near;
      if (p.Backward) {
        if (before == -2) before = aSegment.GetPrevCompGlyph(at, flags, filter);
        near = before;
      } else {
        if (after == -2) after = aSegment.GetNextCompGlyph(at, flags, filter);
        near = after;
      }
      if (near < 0 || !p.Class->Contains(aSegment.GlyphAt(near))) continue;
    }
    if (TryRule(*fRules.Items(rule), aSegment, at, aAlternateIndex)) return true;
  }
}

// False means that the first glyphs cannot be listed, since class 0 takes in glyphs that no class
// names. The set may be partly filled by then, so the caller must not use it as the complete set
// after false.
bool TAbstractContextBaseLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  for (const TContextRule* rule : fRules) {
    const TGlyphClassReferenceList& input = const_cast<TContextRule*>(rule)->Input();
    if (input.Count() == 0) continue;  // matches nowhere
    const TGlyphClass* first = input.Items(0);
    if (!first || first == c0) return false;
    first->AddGlyphIdsTo(aFirst);
  }
  return true;
}

bool TAbstractContextBaseLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  auto* segment = aSegment.AsScriptSegment();
  return segment && ApplyAt(*segment, aIndex, aAlternateIndex);
}

void TAbstractContextBaseLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  // The start has to be taken before the format word is read, as the offsets inside the subtable
  // count from that word.
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  switch (format) {
    case 1:
      ReadContextFormat1(aStream, start);
      break;
    case 2:
      ReadContextFormat2(aStream, start);
      break;
    case 3:
      ReadContextFormat3(aStream, start);
      break;
    default:
      throw EOTLFTableReaderException(Format("Unknown (chaining) context format (%d): not supported", {format}));
  }
}

void TAbstractContextBaseLookupSub::ReadContextFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  // All offsets are read before the first seek, because seeking to the coverage table or to a rule
  // set leaves the offset array.
  const std::vector<uint16_t> sets = ReadOffsets(aStream);
  TOpenTypeCoverageTable coverage(FeatureSet());
  // If the offset cannot be reached the coverage stays empty, the count below becomes 0 and no
  // rule is read.
  if (SeekTo(aStream, aStart, coverageOffset)) coverage.LoadFromStream(aStream);
  // A count mismatch only reaches the log; the smaller count is read.
  const size_t n = std::min(sets.size(), static_cast<size_t>(coverage.Count()));
  // Set i belongs to the glyph at coverage position i. A zero offset means that this glyph has no
  // rules; five covered glyphs with three sets read three.
  for (size_t i = 0; i < n; ++i)
    if (sets[i] != 0 && SeekTo(aStream, aStart, sets[i])) ReadRuleSet(aStream, coverage.Items(static_cast<int32_t>(i)));
}

void TAbstractContextBaseLookupSub::ReadRuleSet(TOpenTypeFeatureFontStream& aStream, uint16_t aFirstGlyph) {
  // Offsets to the rules count from the start of their rule set and not from the subtable, so this
  // position is needed for each seek.
  const int64_t start = aStream.Position();
  for (uint16_t offset : ReadOffsets(aStream)) {
    if (!SeekTo(aStream, start, offset)) continue;
    auto rule = std::make_unique<TContextRule>(FeatureSet());
    // A rule that the reader refuses is dropped before it joins the list, and the remaining rules
    // of the set are still read.
    if (ReadSequenceRule(aStream, *rule, aFirstGlyph)) fRules.Add(std::move(rule));
  }
}

void TAbstractContextBaseLookupSub::ReadClassSet(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                                 int32_t aClassValue) {
  const int64_t start = aStream.Position();
  for (uint16_t offset : ReadOffsets(aStream)) {
    if (!SeekTo(aStream, start, offset)) continue;
    auto rule = std::make_unique<TContextRule>(FeatureSet());
    if (ReadClassRule(aStream, aHelper, aClassValue, *rule)) fRules.Add(std::move(rule));
  }
}

void TAbstractContextBaseLookupSub::ReadLookupRecords(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, int32_t aCount) {
  // A record takes 4 bytes, so the count is cut to what the stream still holds: 10 records
  // announced with 20 bytes left give 5.
  const int64_t n = std::min<int64_t>(aCount, RemainingBytes(aStream) / 4);
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t sequence = ReadUInt16BE(aStream);
    const uint16_t index = ReadUInt16BE(aStream);
    // Only the index is stored at this point; the lookup itself is filled in by
    // ResolveLookupReferences once the list of lookups is at hand.
    aRule.SubstTables().AddIndex(index, sequence);
  }
}

void TAbstractContextBaseLookupSub::ReadCountedLookupRecords(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule) {
  ReadLookupRecords(aStream, aRule, ReadUInt16BE(aStream));
}

void TAbstractContextBaseLookupSub::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups) {
  // Null means the feature set's own lookup list; a caller whose indexes count in another list
  // passes that one.
  fRules.ResolveLookupReferences(aLookups ? *aLookups : FeatureSet()->Lookups().List());
}

void TAbstractContextBaseLookupSub::ClassDefToClassList(const TOTClassDef& aClassDef, TGlyphClassReferenceList& aList) {
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // The position in the list is the class value, so class 0 must come first and each value up to
  // the highest must add exactly one entry, also when it has no glyphs.
  aList.Add(classes.Class0());
  // Values without glyphs share one empty class, so a ClassDef that names a high class value
  // costs what its glyphs cost, not what its largest value would.
  const TOTClassDef::TClassMap& listed = aClassDef.ListedClasses();
  TGlyphClass* empty = nullptr;
  for (int32_t k = 1; k < aClassDef.ClassCount(); ++k) {
    auto it = listed.find(k);
    // Values missing from the map and values with an empty glyph list are treated alike. If values
    // 1 and 4 have glyphs, 2 and 3 both refer to the one empty class.
    const bool none = it == listed.end() || it->second.empty();
    if (none && empty) {
      aList.Add(empty);
      continue;
    }
    auto cls = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont);
    if (!none)
      for (uint16_t g : it->second) cls->AddGlyphByID(g);
    TGlyphClass* found = nullptr;
    // The list takes the class handed back in found, as the new one has been given away. A fresh
    // name is made only when the call returns true.
    if (classes.ForceByClass(std::move(cls), found)) classes.CreateUniqueContextClassName(*found);
    if (none) empty = found;
    aList.Add(found);
  }
}

}  // namespace vm::fe

// ---- editing ----

namespace vm::fe {

// Records are compared in order, since the order in which they apply matters. The lookups must be
// the same object; the stored index takes no part.
bool TContextSubstTableList::Matches(const TContextSubstTableList& aList) const {
  if (Count() != aList.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Table() != aList.Items(i)->Table() || Items(i)->Sequence() != aList.Items(i)->Sequence()) return false;
  return true;
}

// Deletes one record at most, the last in the list that calls the lookup.
void TContextSubstTableList::RemoveByTable(const TAbstractFeatureSetLookup* aTable) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Table() == aTable) {
      Delete(i);
      return;
    }
}

void TContextSubstTableList::ReplaceLookup(const TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) {
  for (TContextSubstTable* r : *this)
    if (r->Table() == aOld) r->SetTable(aNew);
}

namespace {

// Compares the classes by content at each position, so two different class objects can match. A
// null entry matches nothing, not even another null.
bool ClassesMatch(const TGlyphClassReferenceList& a, const TGlyphClassReferenceList& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (!a.Items(i) || !b.Items(i) || !a.Items(i)->Matches(b.Items(i))) return false;
  return true;
}

void RemoveNil(TGlyphClassReferenceList& aList) { aList.RemoveAll(nullptr); }

}  // namespace

bool TContextRule::UsesClass0() const {
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  return fBackTrack.Contains(c0) || fInput.Contains(c0) || fLookAhead.Contains(c0);
}

bool TContextRule::Matches(const TContextRule& aOther) const {
  return ClassesMatch(fBackTrack, aOther.fBackTrack) && ClassesMatch(fInput, aOther.fInput) &&
         ClassesMatch(fLookAhead, aOther.fLookAhead) && fSubstTables.Matches(aOther.fSubstTables);
}

// Reads the deletion marks of the glyph classes, so these must be set beforehand. One marked class
// at any position condemns the whole rule; null entries are passed over.
void TContextRule::CalculateDeletionFlags() {
  fFlags = 0;
  for (const TGlyphClassReferenceList* l : {&fBackTrack, &fInput, &fLookAhead})
    for (const TGlyphClass* c : *l)
      if (c && (c->Flags() & kgfMarkedForDeletion)) fFlags |= ccfDelete;
}

void TContextRule::RemoveNilClasses() {
  RemoveNil(fBackTrack);
  RemoveNil(fInput);
  RemoveNil(fLookAhead);
}

bool TContextRule::CallsLookup(const TAbstractFeatureSetLookup* aLookup) const {
  for (const TContextSubstTable* r : fSubstTables)
    if (r->Table() == aLookup) return true;
  return false;
}

bool TContextRuleList::Matches(const TContextRuleList& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Matches(*aOther.Items(i))) return false;
  return true;
}

void TContextRuleList::SortByClass() {
  // The ids must be current before sorting, because the comparison falls back on them for rules
  // with equal keys.
  RebuildIds();
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  // A key per rule: no input, then class 0, then the first glyph's index (empty classes by id).
  auto key = [c0](TContextRule* r) -> std::pair<int, int64_t> {
    if (r->Input().IsEmpty()) return {0, 0};
    const TGlyphClass* first = r->Input().Items(0);
    if (first == c0) return {1, 0};
    return first->Count() > 0 ? std::make_pair(2, static_cast<int64_t>(first->PrimaryGlyphIndex()))
                              : std::make_pair(3, static_cast<int64_t>(first->Id234()));
  };
  // The first number of the key sets the blocks and the second the order inside them: {0,0} for no
  // input, {1,0} for class 0, then {2,5} before {2,9} by first glyph, and {3,id} for empty
  // classes. Comparing ids last gives a definite order for rules that share a first class.
  Sort([&](TContextRule* a, TContextRule* b) {
    const auto ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a->Id234() < b->Id234();
  });
}

void TContextRuleList::RemoveRulesUsingLookup(const TAbstractFeatureSetLookup* aLookup) {
  // A rule goes as a whole as soon as one of its records calls the lookup, even if other records
  // call different ones.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->CallsLookup(aLookup)) Delete(i);
}

// Takes the first rule each time, so the order is kept and the rules follow those already here.
// The other list ends up empty, as the rules themselves change owner.
void TContextRuleList::TakeOver(TContextRuleList& aOther) {
  while (!aOther.IsEmpty()) Add(aOther.Extract(0));
}

// Finds the first group with a matching class, and null when there is none. The pointer leads into
// the tree and must not be kept once the tree is changed.
const std::vector<TContextRule*>* TClassTree::GetRuleList(const TGlyphClass* aClass) const {
  for (const TClassTreeItem& item : *this)
    if (item.GlyphClass->Matches(aClass)) return &item.Rules;
  return nullptr;
}

// Only neighbouring rules are grouped: first classes A, A, B, A give three items, and
// GetRuleList(A) then finds only the first two rules. Sorting the rules by class beforehand brings
// equal classes together.
void GetClassTree(const TContextRuleList& aRules, TClassTree& aTree) {
  TClassTreeItem* group = nullptr;
  for (TContextRule* r : aRules) {
    // A rule without input is left out but does not end the current group, so the rules around it
    // can still share one.
    if (r->Input().IsEmpty()) continue;
    TGlyphClass* first = r->Input().Items(0);
    if (group && group->GlyphClass->Matches(first)) {
      group->Rules.push_back(r);
      continue;
    }
    aTree.push_back({first, {r}});
    group = &aTree.back();
  }
}

bool TAbstractContextBaseLookupSub::Matches(const TAbstractFeatureSetLookupSub* aOther) const {
  auto* other = dynamic_cast<const TAbstractContextBaseLookupSub*>(aOther);
  // A subtable does not match itself, so a search for an equal one can run over a list that
  // includes it. Both need a parent, because the lookup's kind and flags are part of the
  // comparison.
  if (!other || other == this || !Parent() || !other->Parent()) return false;
  return Parent()->GetLookupKind() == other->Parent()->GetLookupKind() && Parent()->Flags() == other->Parent()->Flags() &&
         ClassesMatch(fBackTrackExcl, other->fBackTrackExcl) && ClassesMatch(fInputExcl, other->fInputExcl) &&
         ClassesMatch(fLookAheadExcl, other->fLookAheadExcl) && fRules.Matches(other->fRules);
}

void TAbstractContextBaseLookupSub::CalculateDeletionFlags() {
  fFlags = 0;
  // Stays true when there are no rules at all, so an empty subtable is flagged ccfDelete without
  // ccfChanged. If some but not all rules are condemned, only ccfChanged is set.
  bool all = true;
  for (TContextRule* r : fRules) {
    r->CalculateDeletionFlags();
    if (r->Flags() & ccfDelete)
      fFlags |= ccfChanged;
    else
      all = false;
  }
  if (all) fFlags |= ccfDelete;
  for (const TGlyphClassReferenceList* l : {&fBackTrackExcl, &fInputExcl, &fLookAheadExcl})
    for (const TGlyphClass* c : *l)
      if (c && (c->Flags() & kgfMarkedForDeletion)) fFlags |= ccfExclusionChanged;
}

// Works from the flags that CalculateDeletionFlags left on the rules and from the marks on the
// classes, so that call has to come first. Only references are removed from the exclusion lists,
// not the classes themselves.
void TAbstractContextBaseLookupSub::DeleteMarkedGlyphs() {
  for (int32_t i = fRules.Count() - 1; i >= 0; --i)
    if (fRules.Items(i)->Flags() & ccfDelete) fRules.Delete(i);
  for (TGlyphClassReferenceList* l : {&fBackTrackExcl, &fInputExcl, &fLookAheadExcl})
    for (int32_t i = l->Count() - 1; i >= 0; --i)
      if (l->Items(i)->Flags() & kgfMarkedForDeletion) l->Delete(i);
}

void TAbstractContextBaseLookupSub::RemoveInvalidItems() {
  fRules.RemoveInvalidItems();
  RemoveNil(fBackTrackExcl);
  RemoveNil(fInputExcl);
  RemoveNil(fLookAheadExcl);
}

void TAbstractContextBaseLookupSub::RemoveClass(TGlyphClass* aClass) {
  // The exclusion lists are cleaned first and for themselves; a class can be excluded without
  // being named by a rule.
  for (TGlyphClassReferenceList* l : {&fBackTrackExcl, &fInputExcl, &fLookAheadExcl}) {
    const int32_t i = l->IndexOf(aClass);
    if (i >= 0) l->Delete(i);
  }
  for (int32_t k = fRules.Count() - 1; k >= 0; --k) {
    TContextRule* r = fRules.Items(k);
    if (!r->LookAhead().Contains(aClass) && !r->Input().Contains(aClass) && !r->BackTrack().Contains(aClass)) continue;
    LogWarning("Class \"%s\" removed from the rule \"%s\"; the rule stays with its shorter sequences",
               {aClass ? aClass->Name() : std::string(), r->Name()});
    for (TGlyphClassReferenceList* l : {&r->LookAhead(), &r->Input(), &r->BackTrack()}) {
      const int32_t i = l->IndexOf(aClass);
      if (i >= 0) l->Delete(i);
    }
  }
}

void TAbstractContextBaseLookupSub::ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) {
  fRules.ReplaceLookup(aOld, aNew);
}

// True only if each position of each rule is a class of exactly one glyph. Class 0 holds no glyphs
// and so makes it false; a subtable without rules gives true. The exclusion lists are not looked
// at.
bool TAbstractContextBaseLookupSub::IsGlyphBased() const {
  for (TContextRule* r : fRules)
    for (const TGlyphClassReferenceList* l : {&r->BackTrack(), &r->Input(), &r->LookAhead()})
      for (const TGlyphClass* c : *l)
        if (!c || c->Count() != 1) return false;
  return true;
}

void TAbstractContextBaseLookupSub::BuildFirstGlyphCoverage(TOpenTypeCoverageTable& aCoverage) const {
  for (TContextRule* r : fRules) {
    if (r->Input().IsEmpty()) continue;
    for (const TLayoutGlyph* g : r->Input().Items(0)->Glyphs()) aCoverage.AddUnique(g->GlyphIndex());
  }
  if (!fInputExcl.IsEmpty())
    for (const TLayoutGlyph* g : fInputExcl.Items(0)->Glyphs()) aCoverage.AddUnique(g->GlyphIndex());
  // OpenType coverage tables list their glyphs by ascending id, while the rules supply them in
  // rule order.
  aCoverage.SortByGlyphIndex();
}

void TAbstractContextBaseLookupSub::WriteLookupRecords(TStream& aStream, TContextRule& aRule) {
  WriteUInt16BE(aStream, static_cast<uint16_t>(aRule.SubstTables().Count()));
  for (TContextSubstTable* r : aRule.SubstTables()) {
    WriteUInt16BE(aStream, static_cast<uint16_t>(r->Sequence()));
    // The lookup's id takes the place of the lookup list index in the font, so the ids must be up
    // to date when this runs. An unresolved record writes the index it was read with.
    WriteUInt16BE(aStream, static_cast<uint16_t>(r->Table() ? r->Table()->Id234() : r->Index()));
  }
}

// Turns a class into its ClassDef value, which is its position in the list: in a list of class 0,
// A and B, B gives 2. Class 0 is recognised as an object, the others by content; -1 means not
// found.
int32_t TAbstractContextBaseLookupSub::Format2ClassValue(const TGlyphClassReferenceList& aList, const TGlyphClass* aClass) {
  if (!aClass) return -1;
  if (aList.Count() > 0 && aClass == aList.Items(0)) return 0;
  // Entry 0 (class 0) holds no glyphs: an empty class is never found there.
  for (int32_t i = 1; i < aList.Count(); ++i)
    if (aList.Items(i)->Matches(aClass)) return i;
  return -1;
}

void TAbstractContextBaseLookupSub::FillFormat2Helper(TChainedContextFormat2Helper& aHelper) const {
  TGlyphClass* class0 = FeatureSet()->GlyphClasses().Class0();
  TGlyphClassReferenceList* lists[] = {&aHelper.BackTrack(), &aHelper.Input(), &aHelper.Lookahead()};
  for (TGlyphClassReferenceList* l : lists) {
    // Class 0 goes in first so that position and class value agree from the start, as
    // Format2ClassValue expects.
    l->Clear();
    l->Add(class0);
  }
  auto add = [](TGlyphClassReferenceList& aList, TGlyphClass* aClass) {
    if (aClass && Format2ClassValue(aList, aClass) < 0) aList.Add(aClass);
  };
  // The first input classes are added before all others and get the lowest values. Rules starting
  // with A and B that also use C further on give A 1, B 2 and C 3. The format's class sets are
  // indexed by the first class value, so those in use lie together at the front.
  const TContextRuleList& rules = Rules();
  for (TContextRule* r : rules)
    if (!r->Input().IsEmpty()) add(aHelper.Input(), r->Input().Items(0));
  for (TContextRule* r : rules) {
    const TGlyphClassReferenceList* parts[] = {&r->BackTrack(), &r->Input(), &r->LookAhead()};
    for (size_t k = 0; k < 3; ++k)
      for (TGlyphClass* c : *parts[k]) add(*lists[k], c);
  }
  // Excluded classes need a value of their own even if no rule names them. Without one their
  // glyphs would fall into class 0 and be matched by the positions that should pass them over.
  const TGlyphClassReferenceList* exclusions[] = {&BackTrackExcl(), &InputExcl(), &LookAheadExcl()};
  for (size_t k = 0; k < 3; ++k)
    for (TGlyphClass* c : *exclusions[k]) add(*lists[k], c);
}

void TAbstractContextBaseLookupSub::ClassListToClassDef(const TGlyphClassReferenceList& aList, TOTClassDef& aClassDef) const {
  aClassDef.Clear();
  const TGlyphClass* c0 = FeatureSet()->GlyphClasses().Class0();
  // Begins at 1 because class 0 is never listed in a ClassDef: it is whatever glyphs the other
  // values leave out.
  for (int32_t k = 1; k < aList.Count(); ++k) {
    const TGlyphClass* c = aList.Items(k);
    // Class 0 further on in the list would ask for a value with glyphs of its own, which cannot be
    // written, so it raises an error.
    if (c == c0) throw EFeatureSetException("What now?");
    aClassDef.ForceClass(k);
    for (const TLayoutGlyph* g : c->Glyphs()) aClassDef.AddSingle(k, static_cast<uint16_t>(g->GlyphIndex()));
  }
}

void TAbstractContextBaseLookup::DeleteMarkedGlyphsEx() {
  DeleteMarkedGlyphs();
  TFeatureSetLookupSubList& subs = SubTables();
  // The ccfDelete flag still comes from the earlier CalculateDeletionFlags; deleting the rules of
  // a subtable does not reset it.
  for (int32_t i = subs.Count() - 1; i >= 0; --i) {
    auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(subs.Items(i));
    if (s && (s->Flags() & ccfDelete)) subs.Delete(i);
  }
}

void TAbstractContextBaseLookup::RemoveLookupReferences(const TAbstractFeatureSetLookup* aLookup) {
  TFeatureSetLookupSubList& subs = SubTables();
  for (int32_t i = subs.Count() - 1; i >= 0; --i) {
    auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(subs.Items(i));
    if (!s) continue;
    s->Rules().RemoveRulesUsingLookup(aLookup);
    // This test also removes a subtable that had no rules before the call. Subtables of other
    // kinds are left alone.
    if (s->Rules().IsEmpty()) subs.Delete(i);
  }
}

void TAbstractContextBaseLookup::GetUsedLookups(TLookupList& aLookups, int32_t aDepth) const {
  --aDepth;
  // The depth counts down with each level and ends calls that form a cycle. A depth of 1 lists
  // nothing, 2 the lookups called directly, and 3 also those that they call.
  if (aDepth <= 0) return;
  for (const TAbstractFeatureSetLookupSub* sub : SubTables()) {
    auto* s = dynamic_cast<const TAbstractContextBaseLookupSub*>(sub);
    if (!s) continue;
    for (TContextRule* r : s->Rules())
      for (TContextSubstTable* rec : r->SubstTables()) {
        TAbstractFeatureSetLookup* l = rec->Table();
        if (!l) continue;
        auto it = std::find(aLookups.begin(), aLookups.end(), l);
        // A lookup found again moves to the front, and its own lookups are then placed in front of
        // it. If a rule calls A and A calls B, the list reads B, A.
        if (it != aLookups.end()) aLookups.erase(it);
        aLookups.insert(aLookups.begin(), l);
        l->GetUsedLookups(aLookups, aDepth);
      }
  }
}

}  // namespace vm::fe

// ---- copies, counts and references ----

namespace vm::fe {
namespace {

// Three class lists (backtrack, input, lookahead) taken from another object's three.
using TListTriple = std::array<std::pair<TGlyphClassReferenceList*, const TGlyphClassReferenceList*>, 3>;
// This feature set's classes with the ids of the source's.
void AssignListsQS14(const TListTriple& aLists) {
  // Hands over by class id, so the two sides may belong to different feature sets as long as the
  // ids of both agree.
  for (auto [to, from] : aLists) to->AssignQS14(*from);
}
// The source's class objects appended.
void AppendLists(const TListTriple& aLists) {
  // Adds the same class objects without making copies, which only makes sense when both sides
  // belong to one feature set. Entries already in the target stay.
  for (auto [to, from] : aLists)
    for (TGlyphClass* c : *from) to->Add(c);
}

}  // namespace

void TContextSubstTable::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TContextSubstTable&>(aSource);
  fTable = nullptr;
  // A lookup pointer of another feature set must not be carried over, so the copy keeps only the
  // lookup's id. It can call nothing until it is resolved against its own set's lookups.
  fIndex = src.fTable ? src.fTable->Id234() : src.fIndex;
  fSequence = src.fSequence;
}

// Unlike AssignQS14 this copies the lookup pointer itself, so the copy works at once and calls the
// same lookup object as the source.
void TContextSubstTable::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssign(aSource);
  const auto& src = dynamic_cast<const TContextSubstTable&>(aSource);
  fTable = src.fTable;
  fIndex = src.fIndex;
  fSequence = src.fSequence;
}

void TContextSubstTable::ReferenceLookups(bool aIncludeRev) {
  if (!fTable) return;
  fTable->Reference();
  // A lookup reached a hundred times is not followed again (calls that form a cycle end there).
  if (fTable->RefCount() < 100) fTable->ReferenceLookups(aIncludeRev);
}

void TContextSubstTableList::Assign(const TContextSubstTableList& aSource) {
  // The record is added as an empty placeholder and then filled from the source. The records
  // already in the list are not cleared, so the copies are appended.
  for (const TContextSubstTable* r : aSource) AddIndex(-1, 0)->Assign(r);
}

void TContextSubstTableList::AssignQS14(const TContextSubstTableList& aSource) {
  for (const TContextSubstTable* r : aSource) AddIndex(-1, 0)->AssignQS14(*r);
}

void TContextSubstTableList::ReferenceLookups(bool aIncludeRev) {
  for (TContextSubstTable* r : *this) r->ReferenceLookups(aIncludeRev);
}

void TContextRule::Clear() {
  fBackTrack.Clear();
  fInput.Clear();
  fLookAhead.Clear();
  fSubstTables.Clear();
}

int32_t TContextRule::GetItemCount() const {
  int32_t n = 0;
  for (const TContextSubstTable* r : fSubstTables) {
    const TAbstractFeatureSetLookup* l = r->Table();
    if (!l) continue;
    // Counting ends at the first record that calls a chained-context lookup. Records calling a
    // lookup of 10 items, then a chained one, then one of 5 items give 10.
    if (l->IsChainedContext()) break;
    const int32_t full = l->FullItemCount();
    // The full count is preferred when it is above 0, otherwise the plain item count is used.
    n += full > 0 ? full : l->ItemCount();
  }
  return n;
}

void TContextRule::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TContextRule&>(aSource);
  AssignListsQS14({{{&fBackTrack, &src.fBackTrack}, {&fInput, &src.fInput}, {&fLookAhead, &src.fLookAhead}}});
  fSubstTables.AssignQS14(src.fSubstTables);
}

void TContextRule::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::DoAssign(aSource);
  const auto& src = dynamic_cast<const TContextRule&>(aSource);
  // The three class lists share the source's class objects, and they are appended: assigning to a
  // rule that already has classes makes its sequences longer.
  AppendLists({{{&fBackTrack, &src.fBackTrack}, {&fInput, &src.fInput}, {&fLookAhead, &src.fLookAhead}}});
  fSubstTables.Assign(src.fSubstTables);
}

void TContextRule::ReferenceClasses(bool aIncludeSingle) {
  fBackTrack.ReferenceClasses(aIncludeSingle);
  fInput.ReferenceClasses(aIncludeSingle);
  fLookAhead.ReferenceClasses(aIncludeSingle);
}

void TContextRuleList::AssignQS14(const TContextRuleList& aSource) {
  // Each rule is added empty first, so that it belongs to this feature set before its classes and
  // records are looked up by id.
  for (const TContextRule* r : aSource) Add(std::make_unique<TContextRule>(FeatureSet()))->AssignQS14(*r);
}

int32_t TContextRuleList::GetItemCount() const {
  int32_t n = 0;
  for (const TContextRule* r : *this) n += r->GetItemCount();
  return n;
}

bool TContextRuleList::HasLookupRecords() const {
  for (TContextRule* r : *this)
    if (!r->SubstTables().IsEmpty()) return true;
  return false;
}

void TContextRuleList::CalculateDeletionFlags() {
  for (TContextRule* r : *this) r->CalculateDeletionFlags();
}

void TContextRuleList::ReferenceClasses(bool aIncludeSingle) {
  for (TContextRule* r : *this) r->ReferenceClasses(aIncludeSingle);
}

void TContextRuleList::ReferenceLookups(bool aIncludeRev) {
  for (TContextRule* r : *this) r->ReferenceLookups(aIncludeRev);
}

void TContextRuleList::RemoveInvalidItems() {
  for (TContextRule* r : *this) r->RemoveNilClasses();
}

void TContextRuleList::ReplaceLookup(const TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) {
  for (TContextRule* r : *this) r->ReplaceLookup(aOld, aNew);
}

void TContextRuleList::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>& aLookups) {
  for (TContextRule* r : *this) r->ResolveLookupReferences(aLookups);
}

void TContextRuleList::ClearEmptyLookupReferences() {
  for (TContextRule* r : *this) {
    TContextSubstTableList& records = r->SubstTables();
    // Only a rule whose single record calls an empty lookup loses that record; rules with several
    // records are left as they are. The rule itself stays, and with backtrack or lookahead it
    // still matches and blocks the rules after it.
    if (records.Count() == 1 && records.Items(0)->Table() && records.Items(0)->Table()->Empty()) records.Delete(0);
  }
}

void TAbstractContextBaseLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TAbstractContextBaseLookupSub&>(aSource);
  AssignListsQS14({{{&fBackTrackExcl, &src.fBackTrackExcl}, {&fInputExcl, &src.fInputExcl}, {&fLookAheadExcl, &src.fLookAheadExcl}}});
  // The records arrive as ids without lookups. For another feature set they stay that way, and the
  // caller has to resolve them when its lookups are there.
  fRules.AssignQS14(src.fRules);
  // Within one feature set the ids name this set's lookups already: nothing is left unresolved.
  if (src.FeatureSet() == FeatureSet()) ResolveLookupReferences(nullptr);
}

void TAbstractContextBaseLookupSub::DoAssign(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::DoAssign(aSource);
  // The rules move: the source gives them up (as the editor's merge of subtables expects).
  auto& src = const_cast<TAbstractContextBaseLookupSub&>(dynamic_cast<const TAbstractContextBaseLookupSub&>(aSource));
  // The two halves behave differently: the rules leave the source, whereas the exclusion classes
  // below are only appended and remain in the source too.
  fRules.TakeOver(src.fRules);
  AppendLists({{{&fBackTrackExcl, &src.fBackTrackExcl}, {&fInputExcl, &src.fInputExcl}, {&fLookAheadExcl, &src.fLookAheadExcl}}});
}

void TAbstractContextBaseLookupSub::ReferenceClasses(bool aIncludeSingle) {
  fRules.ReferenceClasses(aIncludeSingle);
  // Excluded classes are counted whatever aIncludeSingle says, since class-0 positions depend on
  // them.
  for (TGlyphClassReferenceList* l : {&fBackTrackExcl, &fInputExcl, &fLookAheadExcl})
    for (TGlyphClass* c : *l)
      if (c) c->Reference();
}

void TAbstractContextBaseLookup::ClearEmptyLookupReferences() {
  for (TAbstractFeatureSetLookupSub* sub : SubTables())
    if (auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(sub)) s->Rules().ClearEmptyLookupReferences();
}

void TAbstractContextBaseLookup::CreatePrettySubTableNames(bool aForce) {
  TAbstractFeatureSetLookup::CreatePrettySubTableNames(aForce);
  for (TAbstractFeatureSetLookupSub* sub : SubTables())
    if (auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(sub)) s->CreatePrettyRuleNames(aForce);
}

// True as soon as one rule holds a record, resolved or not; the lookup it names is not looked at.
bool TAbstractContextBaseLookup::IsReferencingTables() const {
  for (const TAbstractFeatureSetLookupSub* sub : SubTables())
    if (auto* s = dynamic_cast<const TAbstractContextBaseLookupSub*>(sub); s && s->HasLookupRecords()) return true;
  return false;
}

}  // namespace vm::fe

// ---- splitting ----

namespace vm::fe {

// A ClassDef gives each glyph one class per part, so two different classes that share a glyph
// cannot be written in one class-based subtable. The rules are kept up to the first overlap and
// the rest moves to a new subtable right after this one, which keeps the rule order. The new
// subtable is not split here and needs its own call.
void TAbstractContextBaseLookupSub::SplitForSave() {
  if (fRules.Count() < 2) return;
  TOpenTypeFeatureSet* set = FeatureSet();
  TGlyphClassReferenceList seen[3] = {TGlyphClassReferenceList(set), TGlyphClassReferenceList(set), TGlyphClassReferenceList(set)};
  bool overlap = false;
  for (int32_t i = 0; i < fRules.Count(); ++i) {
    TContextRule* r = fRules.Items(i);
    const TGlyphClassReferenceList* parts[3] = {&r->BackTrack(), &r->Input(), &r->LookAhead()};
    for (int32_t k = 0; k < 3 && !overlap; ++k)
      for (TGlyphClass* c : *parts[k]) {
        if (!c) continue;
        const int32_t before = seen[k].Count();
        // AddUnique gives the position of the class; one below the earlier count means that it was
        // seen before and has already been compared with the others.
        if (seen[k].AddUnique(c) < before) continue;
        for (int32_t j = 0; j < before && !overlap; ++j)
          if (seen[k].Items(j) != c && c->OverlapsWith(*seen[k].Items(j))) overlap = true;
        if (overlap) break;
      }
    // Inputs {a,b}, {c}, {b,c} overlap at rule 2, so rules 2 and up move. An overlap inside rule 0
    // cannot be solved by moving rules: the flag stays set, and at rule 1 everything after rule 0
    // moves, which leaves that rule alone.
    if (overlap && i > 0) {
      MoveRulesTo(dynamic_cast<TAbstractContextBaseLookupSub&>(*InsertSubTableAfter()), i);
      return;
    }
  }
}

void TAbstractContextBaseLookupSub::MoveRulesTo(TAbstractContextBaseLookupSub& aSubTable, int32_t aIndex) {
  // The index is limited to the list, so a value past the end moves nothing and a negative one
  // moves all rules. Each Extract closes the gap, which is why the same position is taken again
  // and again.
  const int32_t from = std::clamp<int32_t>(aIndex, 0, fRules.Count());
  while (fRules.Count() > from) aSubTable.fRules.Add(fRules.Extract(from));
  // The moved rules need the same exclusions, or their class-0 positions would match more glyphs
  // than before. A list that the target already has is kept, and this subtable keeps its own
  // lists.
  for (auto [list, source] : {std::pair{&aSubTable.fBackTrackExcl, &fBackTrackExcl}, {&aSubTable.fInputExcl, &fInputExcl}, {&aSubTable.fLookAheadExcl, &fLookAheadExcl}})
    if (list->IsEmpty())
      for (TGlyphClass* c : *source) list->Add(c);
}

}  // namespace vm::fe
