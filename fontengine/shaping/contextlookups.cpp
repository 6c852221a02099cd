/*
 * Turns contextual, chaining, reverse chaining and extension subtables of a font's layout tables
 * into rules, and applies the reverse chaining ones to a segment. A reader takes counts and
 * offsets first, then seeks from the subtable's start to coverages, class definitions and rule
 * sets, so the words that follow must be read or the position put back in between. Glyph sequences
 * become references to classes kept by the feature set, followed by the lookup records to call.
 * The reverse subtable instead puts its glyph pairs into a temporary single-substitution lookup,
 * which its one rule calls when shaping and which is flattened again for saving.
 */
#include "fontengine/shaping/contextlookups.h"

#include <algorithm>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"

namespace vm::fe {

namespace {

// Reads a class value sequence of aCount values (the first given) into a rule part.
void ReadGlyphRulePart(TOpenTypeFeatureFontStream& aStream, TGlyphClassList& aClasses, TGlyphClassReferenceList& aList,
                       int64_t aCount) {
  for (uint16_t g : ReadWords(aStream, aCount)) aList.Add(aClasses.ForceByGlyphId(g));
}

// The offsets of a count-prefixed offset array (the count bounded by the stream).
std::vector<uint16_t> ReadCountedWords(TOpenTypeFeatureFontStream& aStream) { return ReadOffsets(aStream); }

// The class of one coverage table: with aOneGlyphSingle a coverage of exactly one glyph gives
// that glyph's single-glyph class; otherwise an existing class with the same glyphs, else a new
// "CG_" class.
TGlyphClass* CoverageClass(TOpenTypeFeatureSet* aSet, const TOpenTypeCoverageTable& aCoverage, bool aOneGlyphSingle) {
  TGlyphClassList& classes = aSet->GlyphClasses();
  // An empty coverage does not take this way: it ends as a class without glyphs, so a caller that
  // must refuse empty coverages has to test the count itself.
  if (aOneGlyphSingle && aCoverage.Count() == 1) return classes.ForceByGlyphId(aCoverage.Items(0));
  auto cls = std::make_unique<TGlyphClass>(aSet, gcsFont);
  for (uint16_t g : aCoverage.Glyphs()) cls->AddGlyphByID(g);
  TGlyphClass* found = nullptr;
  // The candidate is handed over by move and must not be used afterwards; found is the class to
  // refer to. Only a true result leads to a new name, so a class that was there before keeps its
  // own.
  if (classes.ForceByClass(std::move(cls), found)) classes.CreateUniqueContextClassName(*found);
  return found;
}

// The classes of the coverage tables at the offsets; the stream stays where it was.
void CoverageClasses(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, const std::vector<uint16_t>& aOffsets,
                     TGlyphClassReferenceList& aList, bool aOneGlyphSingle = false) {
  // Loading a coverage moves the stream away, while the callers go on reading behind the offsets
  // they have already taken.
  const int64_t after = aStream.Position();
  for (uint16_t o : aOffsets) {
    TOpenTypeCoverageTable coverage(aSet);
    // If the seek fails the coverage stays empty, but its class is still added, so the list keeps
    // one entry per offset and later positions do not shift.
    if (SeekTo(aStream, aStart, o)) coverage.LoadFromStream(aStream);
    aList.Add(CoverageClass(aSet, coverage, aOneGlyphSingle));
  }
  aStream.SetPosition(after);
}

// The class of a class value of a rule: 0 is class 0, others the list's entry; nullptr for a
// value past the list (no glyph has it).
TGlyphClass* ClassOfValue(TGlyphClassReferenceList& aClasses, int32_t aValue, TGlyphClass* aClass0) {
  if (aValue < 0 || aValue >= aClasses.Count()) return nullptr;
  return aValue == 0 ? aClass0 : aClasses.Items(aValue);
}

// The classes of a rule part's values; false at the first value past the list.
bool AddClassValues(TGlyphClassReferenceList& aTarget, TGlyphClassReferenceList& aClasses, const std::vector<uint16_t>& aValues,
                    TGlyphClass* aClass0) {
  // The classes in front of a bad value stay in aTarget, so after false the rule is incomplete and
  // not to be used.
  for (uint16_t v : aValues) {
    TGlyphClass* c = ClassOfValue(aClasses, v, aClass0);
    if (!c) return false;
    aTarget.Add(c);
  }
  return true;
}

// Every class of aClasses from entry 1 on that holds glyphs, once, into aExclusions.
void AddExclusions(const TGlyphClassReferenceList& aClasses, TGlyphClassReferenceList& aExclusions) {
  // Entry 0 is left out because it stands for class 0, which is defined by what the other classes
  // do not hold.
  for (int32_t i = 1; i < aClasses.Count(); ++i)
    if (TGlyphClass* c = aClasses.Items(i); c->Count() > 0 && !aExclusions.Contains(c)) aExclusions.Add(c);
}

}  // namespace

// ---- context ----

void TAbstractContextLookupSub::SaveToFontStream(TOpenTypeFeatureFontStream&, TTableOptimizer*) {
  RaiseError("Not implemented, should have been converted to Chained Context!");
}

// The rule in the stream lacks its first glyph, which the caller supplies, though the count
// includes it: with a count of 3, aFirstGlyph is put in front and two more ids are read. Both
// counts precede the ids, and the records follow them. With a count of 0 the input stays empty and
// the records are still read.
bool TAbstractContextLookupSub::ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  if (glyphCount > 0) {
    aRule.Input().Add(classes.ForceByGlyphId(aFirstGlyph));
    ReadGlyphRulePart(aStream, classes, aRule.Input(), glyphCount - 1);
  }
  ReadLookupRecords(aStream, aRule, records);
  return true;
}

// The position of a class set in the array is the class value of the first input glyph, so the
// index is handed to ReadClassSet with the set. The whole array is read before the first seek.
// With four sets and a class list of three entries, set 3 is not read.
void TAbstractContextLookupSub::ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  ReadUInt16BE(aStream);  // the coverage: the rules' first classes decide
  const uint16_t classDefOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadCountedWords(aStream);
  if (classDefOffset == 0) throw EOTLFTableReaderException("ClassDef table offset is 0 ?");
  TChainedContextFormat2Helper helper(FeatureSet());
  TOTClassDef classDef;
  if (SeekTo(aStream, aStart, classDefOffset)) classDef.LoadFromStream(aStream);
  ClassDefToClassList(classDef, helper.Input());
  // Class 0 is what the ClassDef leaves out, whichever rules name its classes.
  AddExclusions(helper.Input(), InputExcl());
  // Only the class sets of the input classes that the ClassDef holds.
  for (size_t i = 0; i < sets.size() && i < static_cast<size_t>(helper.Input().Count()); ++i)
    if (sets[i] != 0 && SeekTo(aStream, aStart, sets[i])) ReadClassSet(aStream, helper, static_cast<int32_t>(i));
}

// aClassValue gives the first input class and the stream the others. For class value 2, a count of
// 3 and the words 1 and 0, the input becomes entry 2, entry 1 and class 0. The words are read
// before the first class is tested, so after false the stream stands in front of the lookup
// records, which are not read.
bool TAbstractContextLookupSub::ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                              int32_t aClassValue, TContextRule& aRule) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TGlyphClass* class0 = FeatureSet()->GlyphClasses().Class0();
  if (glyphCount > 0) {
    const std::vector<uint16_t> rest = ReadWords(aStream, glyphCount - 1);
    TGlyphClass* first = ClassOfValue(aHelper.Input(), aClassValue, class0);
    if (!first) return false;
    aRule.Input().Add(first);
    if (!AddClassValues(aRule.Input(), aHelper.Input(), rest, class0)) return false;
  }
  ReadLookupRecords(aStream, aRule, records);
  return true;
}

// Leaves the one-glyph option off, so a coverage of one glyph is looked up by its glyphs like a
// larger one.
void TAbstractContextLookupSub::ReadCoverageClasses(TOpenTypeFeatureFontStream& aStream, int64_t aStart,
                                                    const std::vector<uint16_t>& aOffsets, TGlyphClassReferenceList& aList) {
  CoverageClasses(FeatureSet(), aStream, aStart, aOffsets, aList);
}

void TAbstractContextLookupSub::ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TContextRule& rule = *AddRule();
  // The offsets are read as an argument, before the position is saved inside the call; the stream
  // therefore comes back to the lookup records right behind them.
  ReadCoverageClasses(aStream, aStart, ReadWords(aStream, glyphCount), rule.Input());
  ReadLookupRecords(aStream, rule, records);
}

// ---- chained context ----

void TAbstractChainedContextLookupSub::PrepareForFontSave() {
  TAbstractContextBaseLookupSub::PrepareForFontSave();
  // The exclusion lists only say what class 0 leaves out, so they are emptied when class 0 is not
  // used.
  if (UsesClass0()) return;
  BackTrackExcl().Clear();
  InputExcl().Clear();
  LookAheadExcl().Clear();
}

// Backtrack, input and lookahead have a ClassDef each, so class 0 can mean other glyphs in each
// part and the exclusions are kept apart. The helper's lists must be filled before this is called.
void TAbstractChainedContextLookupSub::CollectExclusionClasses(TChainedContextFormat2Helper& aHelper) {
  AddExclusions(aHelper.BackTrack(), BackTrackExcl());
  AddExclusions(aHelper.Input(), InputExcl());
  AddExclusions(aHelper.Lookahead(), LookAheadExcl());
}

bool TAbstractChainedContextLookupSub::ReadChainRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule,
                                                     uint16_t aFirstGlyphId) {
  TLayoutFont& font = FeatureSet()->FontContainer();
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // One part: a count (aFirst counted in it and put in front) and that many ids, each read as its
  // one-glyph class; false when an id is no glyph of the font.
  auto part = [&](TGlyphClassReferenceList& aList, const uint16_t* aFirst) {
    const uint16_t count = ReadUInt16BE(aStream);
    std::vector<uint16_t> ids;
    // The count includes the supplied glyph: with a count of 3, first glyph 40 and the words 41
    // and 42, the ids are 40, 41, 42. With a count of 0 the supplied glyph is not added either.
    if (aFirst && count > 0) ids.push_back(*aFirst);
    const std::vector<uint16_t> rest = ReadWords(aStream, aFirst && count > 0 ? count - 1 : count);
    ids.insert(ids.end(), rest.begin(), rest.end());
    bool valid = true;
    for (uint16_t g : ids) {
      // An invalid id does not end the loop; the part is read to its end and only the result tells
      // that the rule is unusable.
      valid = valid && font.ValidGlyphId(g);
      aList.Add(classes.ForceByGlyphId(g));
    }
    return valid;
  };
  // The order is that of the stream, and the evaluation stops at the first invalid part, leaving
  // the later parts and the lookup records unread.
  if (!part(aRule.BackTrack(), nullptr) || !part(aRule.Input(), &aFirstGlyphId) || !part(aRule.LookAhead(), nullptr)) return false;
  ReadCountedLookupRecords(aStream, aRule);
  return true;
}

void TAbstractChainedContextLookupSub::ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  ReadUInt16BE(aStream);  // the coverage: the rules' first classes decide
  const uint16_t backOffset = ReadUInt16BE(aStream), inputOffset = ReadUInt16BE(aStream), aheadOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadCountedWords(aStream);
  TChainedContextFormat2Helper helper(FeatureSet());
  const std::pair<uint16_t, TGlyphClassReferenceList*> parts[] = {
      {backOffset, &helper.BackTrack()}, {inputOffset, &helper.Input()}, {aheadOffset, &helper.Lookahead()}};
  // The class set offsets have been taken already, and each set is found by its own seek from
  // aStart, so it does not matter where the stream stands after this loop.
  for (const auto& [offset, list] : parts) {
    // No ClassDef: every glyph is of class 0.
    TOTClassDef classDef;
    // Offset 0 must not be followed: it would lead to the start of this subtable and read its
    // header as a ClassDef.
    if (offset != 0 && SeekTo(aStream, aStart, offset)) classDef.LoadFromStream(aStream);
    ClassDefToClassList(classDef, *list);
  }
  // Only the class sets of the input classes that the ClassDef holds.
  for (size_t i = 0; i < sets.size() && i < static_cast<size_t>(helper.Input().Count()); ++i)
    if (sets[i] != 0 && SeekTo(aStream, aStart, sets[i])) ReadClassSet(aStream, helper, static_cast<int32_t>(i));
  CollectExclusionClasses(helper);
}

bool TAbstractChainedContextLookupSub::ReadChainClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                                          int32_t aFirstClass, TContextRule& aRule) {
  TGlyphClass* class0 = FeatureSet()->GlyphClasses().Class0();
  // Each part's values are looked up in that part's own class list, since the same value can name
  // different glyphs in the three ClassDefs. The inner call reads the count before ReadWords
  // starts on the values.
  if (!AddClassValues(aRule.BackTrack(), aHelper.BackTrack(), ReadWords(aStream, ReadUInt16BE(aStream)), class0)) return false;
  const uint16_t inputCount = ReadUInt16BE(aStream);
  // The count includes the first class, which comes from the index of the class set and not from
  // the stream; a count of 5 is followed by four words.
  if (inputCount > 0) {
    TGlyphClass* first = ClassOfValue(aHelper.Input(), aFirstClass, class0);
    if (!first) return false;
    aRule.Input().Add(first);
    if (!AddClassValues(aRule.Input(), aHelper.Input(), ReadWords(aStream, inputCount - 1), class0)) return false;
  }
  if (!AddClassValues(aRule.LookAhead(), aHelper.Lookahead(), ReadWords(aStream, ReadUInt16BE(aStream)), class0)) return false;
  ReadCountedLookupRecords(aStream, aRule);
  return true;
}

void TAbstractChainedContextLookupSub::ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  TOpenTypeFeatureSet* set = FeatureSet();
  // The rule is held here and joins the list only after the three parts and the records are read,
  // so a dropped rule or an error leaves no partial rule behind.
  auto rule = std::make_unique<TContextRule>(set);
  TGlyphClassReaderOptimizer read;
  // One part: a count and coverage offsets; a coverage shared by several positions is read once.
  // An empty coverage matches nothing: the rule is dropped.
  auto part = [&](TGlyphClassReferenceList& aList) {
    const std::vector<uint16_t> offsets = ReadCountedWords(aStream);
    const int64_t after = aStream.Position();
    bool valid = true;
    for (uint16_t o : offsets) {
      // Coverages are remembered by their place in the stream, across all three parts. With aStart
      // 1000 and the offsets 20, 20, the key 1020 is loaded once and its class added twice.
      const int64_t key = aStart + o;
      auto it = read.find(key);
      if (it == read.end()) {
        TOpenTypeCoverageTable coverage(set);
        if (SeekTo(aStream, aStart, o)) coverage.LoadFromStream(aStream);
        // An empty coverage, or one that could not be reached, is remembered as nullptr, so a
        // further use of the same offset fails without another load.
        it = read.emplace(key, coverage.Count() == 0 ? nullptr : CoverageClass(set, coverage, true)).first;
      }
      if (it->second)
        aList.Add(it->second);
      else
        valid = false;
    }
    // Back behind the offset array, where the count of the next part or of the lookup records
    // follows.
    aStream.SetPosition(after);
    return valid;
  };
  const bool valid = part(rule->BackTrack()) && part(rule->Input()) && part(rule->LookAhead());
  if (!valid) return;
  ReadCountedLookupRecords(aStream, *rule);
  Rules().Add(std::move(rule));
}

// ---- reverse chaining ----

namespace {

// The single-substitution lookup a record calls; nullptr for a record of another kind.
TGSUBSingleLookup* SingleLookupOf(const TContextSubstTable* aRecord) {
  return aRecord ? dynamic_cast<TGSUBSingleLookup*>(aRecord->Table()) : nullptr;
}

// Raises the segment's nesting depth by one for a scope, also when it ends in an error.
class TDeeper {
 public:
  // The old depth is stored and put back as a value, so the depth is right again whatever was set
  // in between. The segment is held by reference and must outlive the scope.
  explicit TDeeper(TScriptSegment& aSegment) : fSegment(aSegment), fSaved(aSegment.Depth()) { aSegment.SetDepth(fSaved + 1); }
  ~TDeeper() { fSegment.SetDepth(fSaved); }
  TDeeper(const TDeeper&) = delete;
  TDeeper& operator=(const TDeeper&) = delete;

 private:
  TScriptSegment& fSegment;
  int32_t fSaved;
};

}  // namespace

// Once prepared for saving, the flat list decides, as it can be empty although the rule has
// records, for instance when none of them calls a single substitution.
bool TGSUBRevChainingContextLookupSub::GetEmpty() const {
  if (fPreparedForExport) return fList.empty();
  return const_cast<TContextRule&>(fRule).SubstTables().IsEmpty();
}

// Taking back the prepared state makes GetEmpty look at the rule again.
void TGSUBRevChainingContextLookupSub::Clear() {
  TAbstractFeatureSetLookupSub::Clear();
  fRule.Clear();
  fPreparedForExport = false;
  fList.Clear();
  fFlags = 0;
}

// The source must be a reverse chaining subtable too; the reference cast throws for another type.
// After a copy from another feature set the references are not resolved here, because the ids
// belong to that set's lookups.
void TGSUBRevChainingContextLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGSUBRevChainingContextLookupSub&>(aSource);
  fRule.AssignQS14(src.fRule);
  // Within one feature set the ids name this set's lookups already.
  if (src.FeatureSet() == FeatureSet()) ResolveLookupReferences(nullptr);
}

// A subtable does not match itself, so true means that a second subtable has an equal rule.
bool TGSUBRevChainingContextLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  const auto* other = dynamic_cast<const TGSUBRevChainingContextLookupSub*>(aSubTable);
  return other && other != this && other->fRule.Matches(fRule);
}

void TGSUBRevChainingContextLookupSub::RemoveClass(TGlyphClass* aClass) {
  // The whole rule goes, not just the position: with one condition less it would match in places
  // where it did not before.
  if (BackTrack().Contains(aClass) || LookAhead().Contains(aClass)) fRule.Clear();
}

// Must run before DeleteMarkedGlyphs and the lookup's DeleteMarkedGlyphsEx, which both act on the
// flag stored here. Other flags of the rule are not taken over.
void TGSUBRevChainingContextLookupSub::CalculateDeletionFlags() {
  fRule.CalculateDeletionFlags();
  fFlags = (fRule.Flags() & ccfDelete) ? ccfDelete : 0;
}

void TGSUBRevChainingContextLookupSub::DeleteMarkedGlyphs() {
  TAbstractFeatureSetLookupSub::DeleteMarkedGlyphs();
  if (fFlags & ccfDelete) fRule.Clear();
}

// Without aIncludeRev the lookups called from here are not marked as referenced by this subtable.
void TGSUBRevChainingContextLookupSub::ReferenceLookups(bool aIncludeRev) {
  if (aIncludeRev) fRule.ReferenceLookups(true);
}

// Passing nullptr resolves against the lookups of the subtable's own feature set.
void TGSUBRevChainingContextLookupSub::ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups) {
  fRule.ResolveLookupReferences(aLookups ? *aLookups : FeatureSet()->Lookups().List());
}

// Tells whether some called single substitution has the glyph as input; backtrack and lookahead
// are not looked at, so true does not mean that the rule matches.
bool TGSUBRevChainingContextLookupSub::IncludesGlyph(const TLayoutGlyph* aGlyph) const {
  for (const TContextSubstTable* r : const_cast<TContextRule&>(fRule).SubstTables())
    if (TGSUBSingleLookup* single = SingleLookupOf(r))
      for (const TAbstractFeatureSetLookupSub* sub : single->SubTables())
        if (static_cast<const TGSUBSingleLookupSub*>(sub)->IncludesGlyph(aGlyph)) return true;
  return false;
}

void TGSUBRevChainingContextLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  if (ReadUInt16BE(aStream) != 1) RaiseError("Unsupported ReverseChainSingleSubstFormat");
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  TOpenTypeFeatureSet* set = FeatureSet();
  TOpenTypeCoverageTable coverage(set);
  if (SeekTo(aStream, start, coverageOffset)) coverage.LoadFromStream(aStream);
  // Loading the coverage moved the stream. The three counted arrays begin behind the format and
  // the coverage offset, two bytes each: for a subtable at 200 that is 204.
  aStream.SetPosition(start + 4);
  const std::vector<uint16_t> back = ReadOffsets(aStream), ahead = ReadOffsets(aStream), substitutes = ReadOffsets(aStream);
  // Substitutes belong to covered glyphs by index, so unequal counts leave no usable pairing. An
  // unreachable coverage counts as 0 and is refused here if there are substitutes.
  if (coverage.Count() != static_cast<int32_t>(substitutes.size()))
    RaiseError("ReverseChainingContext: Coverage(%d) and substition(%d) counts do not match!",
               {coverage.Count(), static_cast<int32_t>(substitutes.size())});
  fRule.Clear();
  CoverageClasses(set, aStream, start, back, fRule.BackTrack(), true);
  CoverageClasses(set, aStream, start, ahead, fRule.LookAhead(), true);
  // The pairs go to a single-substitution lookup of the feature set's temporary reverse lookups.
  // Of two entries for one glyph the first in the coverage applies.
  TAbstractFeatureSetLookup* lookup = set->AddTempRevLookup(TOpenTypeFeatureSet::GetGSUBLookupType(1));
  auto& single = static_cast<TGSUBSingleLookupSub&>(*lookup->AddSubTable());
  TGlyphClassList& classes = set->GlyphClasses();
  std::vector<bool> seen;
  for (size_t i = 0; i < substitutes.size(); ++i) {
    TGlyphClass* in = classes.ForceByGlyphId(coverage.Items(static_cast<int32_t>(i)));
    const size_t id = static_cast<size_t>(in->Glyphs().front()->GlyphIndex());
    // The table grows to the highest id met: glyph 9 makes it ten entries long, and a later glyph
    // 5 fits without growing.
    if (id >= seen.size()) seen.resize(id + 1, false);
    if (seen[id]) continue;
    seen[id] = true;
    TGSUBSimpleItem& item = single.AddItem();
    item.Input().Add(in);
    item.Output().Add(classes.ForceByGlyphId(substitutes[i]));
  }
  // Sequence index 0 is the only possible one, as the input of a reverse rule is a single glyph.
  fRule.SubstTables().Add(lookup, 0);
}

bool TGSUBRevChainingContextLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  auto* segment = aSegment.AsScriptSegment();
  return segment && ApplyAt(*segment, aIndex, aAlternateIndex);
}

// With tracing on, the begin entry gets its end entry also when matching throws, so that nested
// rules stay paired in the trace; the error is then passed on.
bool TGSUBRevChainingContextLookupSub::ApplyAt(TScriptSegment& s, int32_t aIndex, int32_t aAlternateIndex) {
  TOTLFDebugData& trace = s.DebugData();
  if (!trace.On()) return Match(s, aIndex, aAlternateIndex);
  trace.StoreBeginContextRule(&fRule, true);
  bool matched = false;
  try {
    matched = Match(s, aIndex, aAlternateIndex);
  } catch (...) {
    trace.StoreEndContextRule();
    throw;
  }
  trace.StoreEndContextRule();
  return matched;
}

// Cheap tests come first, then the input glyph against the called substitutions, then backtrack
// and lookahead, and only then are the records applied. Nothing in the segment is changed before
// the whole context has matched. The result says whether the context matched, not whether a glyph
// was replaced.
bool TGSUBRevChainingContextLookupSub::Match(TScriptSegment& s, int32_t aIndex, int32_t aAlternateIndex) {
  TGlyphClassReferenceList &back = BackTrack(), &ahead = LookAhead();
  TContextSubstTableList& records = fRule.SubstTables();
  const int32_t B = back.Count(), L = ahead.Count();
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags F = lookup ? lookup->Flags() : 0;
  const TGlyphClass* M = lookup ? lookup->FilterClass() : nullptr;
  if (s.AtBreakPoint() || aIndex < 0 || aIndex >= s.Count() || !s.Items(aIndex).IncludeGSUB) return false;
  if (s.IgnoreGlyph(aIndex, F, M)) return false;
  // A quick lower bound that counts no ignored glyphs. With 5 glyphs, index 3 and two lookahead
  // classes, 3 + 1 + 2 is 6, so the lookahead cannot fit. The walks below still have to test for
  // running out of glyphs.
  if (aIndex - B < 0 || aIndex + 1 + L > s.Count()) return false;
  if (s.OperateRangeActive() && s.OperateRangeLength() < 1) return false;
  if (records.IsEmpty()) return false;
  TOTLFDebugData& trace = s.DebugData();
  const TLayoutGlyph* glyph = s.GlyphAt(aIndex);
  bool covered = false;
  // The coverage of the subtable is not kept as such; the inputs of the called single
  // substitutions stand for it. One record that covers the glyph is enough, and a record of
  // another kind is skipped.
  for (const TContextSubstTable* r : records) {
    TGSUBSingleLookup* single = SingleLookupOf(r);
    if (!single) {
      if (trace.On())
        trace.StoreError(Format("Invalid substitution table %s as only single substitution tables are supported here",
                                {r->Table() ? r->Table()->Name() : std::string()}));
      continue;
    }
    for (const TAbstractFeatureSetLookupSub* sub : single->SubTables())
      covered = covered || static_cast<const TGSUBSingleLookupSub*>(sub)->IncludesGlyph(glyph);
    if (covered) break;
  }
  if (!covered) return false;
  // The classes match exactly their own glyphs.
  auto holds = [&](TGlyphClassReferenceList& aList, int32_t i, int32_t at) {
    const TGlyphClass* c = aList.Items(i);
    return c && c->Contains(s.GlyphAt(at));
  };
  // Backtrack classes run outwards from the matched glyph, entry 0 being the nearest. Each step
  // starts from the last position found: at index 4, with glyph 3 ignored under F and M, entry 0
  // is tested against glyph 2 and entry 1 against what precedes it.
  for (int32_t i = 0, at = aIndex; i < B; ++i) {
    at = s.GetPrevCompGlyph(at, F, M);
    if (at < 0 || !holds(back, i, at)) return false;
  }
  for (int32_t i = 0, at = aIndex; i < L; ++i) {
    at = s.GetNextCompGlyph(at, F, M);
    if (at < 0 || !holds(ahead, i, at)) return false;
  }
  // The marked sequence is just the matched glyph; context glyphs are not part of it. Marks of an
  // earlier match are dropped first.
  s.ResetSequence();
  s.MarkInSequence(aIndex);
  TDeeper deeper(s);
  // Ends runaway nesting of lookups. The depth has been raised already, so a call entered at depth
  // 99 applies no records but still reports its match.
  if (s.Depth() >= 100) return true;
  if (trace.On()) {
    std::string text;
    // Repeats the walks that have just succeeded, so the positions need no test here.
    auto names = [&](const char* aTitle, int32_t aCount, bool aBackwards) {
      text += aTitle;
      for (int32_t i = 0, at = aIndex; i < aCount; ++i) {
        at = aBackwards ? s.GetPrevCompGlyph(at, F, M) : s.GetNextCompGlyph(at, F, M);
        text += " " + s.Items(at).GlyphName();
      }
    };
    if (B > 0) names(" BackTrack:", B, true);
    text += " Input: " + s.Items(aIndex).GlyphName();
    if (L > 0) names(" LookAhead:", L, false);
    trace.StoreRuleMatch(Format("Match index %d :%s", {aIndex, text}));
  }
  // The records hold sequence index 0 (the matched glyph) from the start: a read-only feature set
  // is shaped from several threads and is never written while it is.
  for (TContextSubstTable* r : records)
    if (SingleLookupOf(r) && r->ApplyToRun(s, aIndex, 1, aAlternateIndex)) break;
  // Reached also when no record changed anything. At most one record takes effect, since the loop
  // stops at the first that succeeds.
  return true;
}

// Flattens the substitutions of all called lookups into one list of glyph pairs. The state set
// here lasts until Clear, and the list is rebuilt from the rule on each call, so later changes to
// the rule need another call.
void TGSUBRevChainingContextLookupSub::PrepareForFontSave() {
  fPreparedForExport = true;
  fList.Clear();
  for (const TContextSubstTable* r : fRule.SubstTables()) {
    TGSUBSingleLookup* single = SingleLookupOf(r);
    if (!single) {
      LogDebug("Substitution table is not TGSUBSingleLookup!");
      continue;
    }
    for (const TAbstractFeatureSetLookupSub* sub : single->SubTables()) {
      TFlatItemList flat;
      static_cast<const TGSUBSingleLookupSub*>(sub)->GetFlatList(flat);
      // The first record and subtable that cover a glyph apply, as when shaping.
      for (const TFlatListItem& f : flat) fList.AddUnique(f.Left, f.Right);
    }
  }
  // A coverage lists its glyphs by ascending id and the substitutes are paired with it by index,
  // so the pairs are sorted as a whole.
  fList.SortByGlyphId();
}

void TGSUBRevChainingContextLookup::DeleteMarkedGlyphsEx() {
  // Runs from the end because a deletion moves the later subtables down; the indexes still to come
  // are not affected.
  for (int32_t i = SubTables().Count() - 1; i >= 0; --i)
    if (static_cast<TGSUBRevChainingContextLookupSub*>(SubTables()[i])->Flags() & ccfDelete) SubTables().Delete(i);
}

void TGSUBRevChainingContextLookup::RemoveLookupReferences(const TAbstractFeatureSetLookup* aLookup) {
  // A subtable has only one rule, so one that calls aLookup is removed whole. This also runs from
  // the end because of the deletions.
  for (int32_t i = SubTables().Count() - 1; i >= 0; --i)
    if (static_cast<TGSUBRevChainingContextLookupSub*>(SubTables()[i])->Rule().CallsLookup(aLookup)) SubTables().Delete(i);
}

// ---- extension ----

TAbstractFeatureSetLookupSubClass TAbstractExtensionLookup::GetSubTableClass() const {
  // The lookup's own subtables are only wrappers; the wrapped ones are collected in fReal.
  return MakeSubTable<TAbstractExtensionLookupSub>;
}

// Follows the wrapper to the real subtable and loads it into the lookup in fReal, which is made
// for the first wrapper and shared by the later ones. Parent must be an extension lookup.
void TAbstractExtensionLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  auto* ext = static_cast<TAbstractExtensionLookup*>(Parent());
  const int64_t start = aStream.Position();
  ReadUInt16BE(aStream);  // format, not checked
  const uint16_t type = ReadUInt16BE(aStream);
  const uint32_t offset = ReadUInt32BE(aStream);
  const uint16_t extensionType = ext->Table() == ltGSUB ? 7 : 9;
  // Extension is type 7 in GSUB and 9 in GPOS. If the first GSUB subtable wraps type 4 and the
  // second type 6, the second is refused and the lookup marked as malformed.
  if (type == extensionType || (ext->fReal && type != ext->fRealType)) {
    // An extension inside an extension, or subtables of different inner types: refused.
    ext->fMalformed = true;
    throw EOTLFTableReaderException(type == extensionType ? "Extension lookup refers to an extension lookup"
                                                          : "Extension subtables of different lookup types");
  }
  if (!ext->fReal) {
    ext->fReal = ext->GetExtensionLookupClass(type)(FeatureSet());
    ext->fRealType = type;
  }
  TAbstractFeatureSetLookup& real = *ext->fReal;
  // A type without a known lookup is no error: nothing is loaded, but fReal stays, so the
  // following subtables are still held to the same type.
  if (real.IsUnknown()) return;
  // The offset counts from the start of this wrapper, not from that of the lookup, and has 32
  // bits.
  if (!SeekTo(aStream, start, offset)) throw EOTLFTableReaderException("Extension offset outside the table");
  TAbstractFeatureSetLookupSub* sub = real.AddSubTable();
  // The subtable joined the lookup before it was loaded, so on an error it has to be taken out
  // again; those loaded earlier stay.
  try {
    const int64_t from = aStream.Position();
    sub->LoadFromFontStream(aStream);
    // Adds up how far the stream moved for each wrapped subtable. Loading may end in front of its
    // start after seeks, and then counts as 0.
    ext->fInfoOrgStreamSize += static_cast<int32_t>(std::max<int64_t>(0, aStream.Position() - from));
    sub->SortItems();
  } catch (...) {
    real.SubTables().Remove(sub);
    throw;
  }
}

// ---- the lookup of a type ----

std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfType(TOpenTypeFeatureSet* aSet, TLookupType aTable, uint16_t aType) {
  // The type number selects a factory, which is then called with the feature set. Any table other
  // than ltGSUB is treated as GPOS.
  return (aTable == ltGSUB ? TOpenTypeFeatureSet::GetGSUBLookupType(aType) : TOpenTypeFeatureSet::GetGPOSLookupType(aType))(aSet);
}

}  // namespace vm::fe
