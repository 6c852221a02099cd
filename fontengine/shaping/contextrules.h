#pragma once
// The one rule model and matching engine behind every contextual lookup (context and chained
// context, substitution and positioning, and the records of reverse chaining). Whatever a
// subtable's format, its reader turns every rule into three sequences of glyph classes (backtrack,
// input, lookahead) and a list of lookup records; shaping then needs one matcher.
//
// A matched rule marks its input glyphs (InSequence) and applies the nested lookups of its records
// at their sequence positions, found through the marks as they are when each record applies.
// Nesting is bounded twice: a depth of 100 and a budget of nested applications per glyph of the
// segment; either ends the nesting with the trace warning "Context depth overrun. Be aware of
// infinite recursion.", never with a stack overflow or a hang.
//
// Reading (big-endian, offsets from the subtable's format word): the format word selects
// ReadContextFormat1/2/3; format 1 is coverageOffset u16, ruleSetCount u16, ruleSetOffsets
// u16[ruleSetCount]; a rule set and a class set are ruleCount u16, ruleOffsets u16[ruleCount];
// a lookup record is sequenceIndex u16, lookupListIndex u16. The rule formats themselves are the
// subclasses' (context and chained context).
#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/layout/glyphclass.h"
#include "fontengine/layout/lookup.h"

namespace vm::fe {

class TScriptSegment;

enum TContextFlag : uint8_t { ccfDelete = 1, ccfChanged = 2, ccfExclusionChanged = 4 };
using TContextFlags = uint8_t;

// One lookup record: the nested lookup and where in the matched input it applies.
class TContextSubstTable : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TContextSubstTable, EFeatureSetException)
  TContextSubstTable(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aTable, int32_t aIndex, int32_t aSequence)
      : TAbstractFeatureSetObject(aFeatureSet), fTable(aTable), fIndex(aIndex), fSequence(aSequence) {}

  TAbstractFeatureSetLookup* Table() const { return fTable; }
  void SetTable(TAbstractFeatureSetLookup* aTable) { fTable = aTable; }
  int32_t Index() const { return fIndex; }
  int32_t Sequence() const { return fSequence; }
  // Applies the nested lookup at the glyph of the record's sequence index; aIndex is not used.
  bool ApplyToRun(TScriptSegment& aSegment, int32_t aIndex, int32_t aOperateRange, int32_t aAlternateIndex);
  // Name and comment, then no lookup: the index becomes the source lookup's id (resolved later by
  // ResolveLookupReferences), the sequence index is copied.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // One reference on the called lookup, which counts its own calls while it has fewer than 100.
  void ReferenceLookups(bool aIncludeRev);

 protected:
  // Name, comment, lookup, index and sequence index.
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;

 private:
  TAbstractFeatureSetLookup* fTable;  // not owned; nullptr until resolved
  int32_t fIndex;
  int32_t fSequence;
};

class TContextSubstTableList : public TFeatureSetObjectList<TContextSubstTable> {
 public:
  explicit TContextSubstTableList(TOpenTypeFeatureSet* aFeatureSet) : TFeatureSetObjectList(aFeatureSet, true) {}
  TContextSubstTable* Add(TAbstractFeatureSetLookup* aTable, int32_t aSequence);
  TContextSubstTable* AddIndex(int32_t aIndex, int32_t aSequence);
  // The largest sequence index; -1 for an empty list.
  int32_t MaxSequence() const;
  // Deletes records without a lookup in aLookups at their index, scanning from the last.
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>& aLookups);
  // Same count and, pair by pair, the same lookup and sequence index.
  bool Matches(const TContextSubstTableList& aList) const;
  // Deletes the last record (searching from the end) that calls aTable; at most one.
  void RemoveByTable(const TAbstractFeatureSetLookup* aTable);
  void ReplaceLookup(const TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew);
  // Append copies of aSource's records (neither clears first): with the same lookups, or with
  // the lookups' ids to resolve.
  void Assign(const TContextSubstTableList& aSource);
  void AssignQS14(const TContextSubstTableList& aSource);
  void ReferenceLookups(bool aIncludeRev);
};

class TContextRule : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TContextRule, EFeatureSetException)
  explicit TContextRule(TOpenTypeFeatureSet* aFeatureSet)
      : TAbstractFeatureSetObject(aFeatureSet),
        fBackTrack(aFeatureSet),
        fInput(aFeatureSet),
        fLookAhead(aFeatureSet),
        fSubstTables(aFeatureSet) {}

  TGlyphClassReferenceList& BackTrack() { return fBackTrack; }
  TGlyphClassReferenceList& Input() { return fInput; }
  TGlyphClassReferenceList& LookAhead() { return fLookAhead; }
  TContextSubstTableList& SubstTables() { return fSubstTables; }
  TContextFlags Flags() const { return fFlags; }
  bool GetEmpty() const override { return fInput.IsEmpty(); }
  int32_t GetContextLength() const { return fInput.Count() + fLookAhead.Count(); }
  bool UsesClass0() const;
  // The three class lists pairwise (equal glyphs in equal order) and the records.
  bool Matches(const TContextRule& aOther) const;
  // ccfDelete when a class of the rule is being emptied (its glyphs are all pending deletion).
  void CalculateDeletionFlags();
  void RemoveNilClasses();
  bool CallsLookup(const TAbstractFeatureSetLookup* aLookup) const;
  // Empties the three class lists and the records.
  void Clear() override;
  // The called lookups' item counts (full counts where they have them), up to the first record
  // that calls a context lookup.
  int32_t GetItemCount() const;
  // Name and comment, then this feature set's classes of the same ids and the records' lookup ids.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  void ReferenceClasses(bool aIncludeSingle);
  void ReferenceLookups(bool aIncludeRev) { fSubstTables.ReferenceLookups(aIncludeRev); }
  void ReplaceLookup(const TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) {
    fSubstTables.ReplaceLookup(aOld, aNew);
  }
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>& aLookups) {
    fSubstTables.ResolveLookupReferences(aLookups);
  }

  // Matches the rule at aIndex with the subtable's lookup flags, filter class and exclusions;
  // applies its records when it matches. True when it matched.
  bool ApplyAt(const class TAbstractContextBaseLookupSub& aSubTable, TScriptSegment& aSegment, int32_t aIndex,
               int32_t aAlternateIndex);

 protected:
  // Name and comment, then the source's classes and copies of its records appended.
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;

 private:
  TGlyphClassReferenceList fBackTrack;  // nearest glyph first
  TContextFlags fFlags = 0;
  TGlyphClassReferenceList fInput;
  TGlyphClassReferenceList fLookAhead;  // nearest glyph first
  TContextSubstTableList fSubstTables;
};

class TContextRuleList : public TFeatureSetObjectList<TContextRule> {
 public:
  explicit TContextRuleList(TOpenTypeFeatureSet* aFeatureSet) : TFeatureSetObjectList(aFeatureSet, true) {}
  TContextRule* FindByName(const std::string& aName) const;
  // No rule has an input class (true for no rules).
  bool GetEmpty() const;
  int32_t GetMaxContext() const;
  bool UsesClass0() const;
  void CreatePrettyRuleNames(bool aForce);
  bool Matches(const TContextRuleList& aOther) const;
  // Rules without input first, then rules starting with class 0, then by the glyph index of the
  // first glyph of the first input class; equal rules keep their order.
  void SortByClass();
  void RemoveRulesUsingLookup(const TAbstractFeatureSetLookup* aLookup);
  // Moves aOther's rules to the end of this list, leaving aOther empty.
  void TakeOver(TContextRuleList& aOther);
  // Appends new rules assigned from aSource's with AssignQS14.
  void AssignQS14(const TContextRuleList& aSource);
  int32_t GetItemCount() const;
  bool HasLookupRecords() const;
  void CalculateDeletionFlags();
  void ReferenceClasses(bool aIncludeSingle);
  void ReferenceLookups(bool aIncludeRev);
  // Drops the nil classes of every rule.
  void RemoveInvalidItems();
  void ReplaceLookup(const TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew);
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>& aLookups);
  // A rule whose only record calls an empty lookup loses that record.
  void ClearEmptyLookupReferences();
};

// The rules of a sorted list grouped by their first input class (for the class-based writer).
struct TClassTreeItem {
  TGlyphClass* GlyphClass = nullptr;
  std::vector<TContextRule*> Rules;  // not owned
};
class TClassTree : public std::vector<TClassTreeItem> {
 public:
  // The rules of the first group whose class holds the same glyphs in the same order; nullptr.
  const std::vector<TContextRule*>* GetRuleList(const TGlyphClass* aClass) const;
};
void GetClassTree(const TContextRuleList& aRules, TClassTree& aTree);

// The class lists of one class-based subtable while it is read: entry k is the class of value k.
class TChainedContextFormat2Helper {
 public:
  explicit TChainedContextFormat2Helper(TOpenTypeFeatureSet* aFeatureSet)
      : fBackTrack(aFeatureSet), fInput(aFeatureSet), fLookahead(aFeatureSet) {}
  TGlyphClassReferenceList& BackTrack() { return fBackTrack; }
  TGlyphClassReferenceList& Input() { return fInput; }
  TGlyphClassReferenceList& Lookahead() { return fLookahead; }

 private:
  TGlyphClassReferenceList fBackTrack, fInput, fLookahead;
};

class TAbstractContextBaseLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TAbstractContextBaseLookupSub, EFeatureSetException)
  TAbstractContextBaseLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent);

  TGlyphClassReferenceList& BackTrackExcl() { return fBackTrackExcl; }
  TGlyphClassReferenceList& InputExcl() { return fInputExcl; }
  TGlyphClassReferenceList& LookAheadExcl() { return fLookAheadExcl; }
  const TGlyphClassReferenceList& BackTrackExcl() const { return fBackTrackExcl; }
  const TGlyphClassReferenceList& InputExcl() const { return fInputExcl; }
  const TGlyphClassReferenceList& LookAheadExcl() const { return fLookAheadExcl; }
  TContextRuleList& Rules() { return fRules; }
  const TContextRuleList& Rules() const { return fRules; }
  // One new empty rule, the rules named.
  void InitForFirstUse() override {
    fRules.Add(std::make_unique<TContextRule>(FeatureSet()));
    CreatePrettyRuleNames(false);
  }
  TContextRule* AddRule();

  // Tries the rules in order at aIndex; true at the first that matched. Without a trace, in a
  // read-only feature set, only the rules whose first input class can hold the glyph there are
  // tried (the rule index); with a trace every rule is, and each is recorded.
  bool ApplyAt(TScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex);
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // The glyphs of the rules' first input classes; false when a rule starts with class 0.
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  bool GetEmpty() const override { return fRules.GetEmpty(); }
  int32_t GetItemCount() const override { return fRules.GetItemCount(); }
  int32_t GetMaxContext() const override { return fRules.GetMaxContext(); }
  bool UsesClass0() const { return fRules.UsesClass0(); }
  bool HasLookupRecords() const { return fRules.HasLookupRecords(); }
  void Clear() override;
  // Where the classes of one part of the sequence (backtrack, input or lookahead) come to share a
  // glyph, at the first rule after the first, the rules from there move to a new subtable right
  // after this one (the pieces can then be written with class definitions).
  void SplitForSave() override;
  // The middle rule: rules are tried in order, the two halves one after the other apply as the
  // whole did.
  int32_t GetHalfSplitIndex() override { return fRules.Count() < 2 ? -1 : fRules.Count() / 2; }
  // The rules from aIndex on move to aSubTable, which takes the same exclusion classes.
  void MoveRulesTo(TAbstractContextBaseLookupSub& aSubTable, int32_t aIndex);
  void MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) override {
    MoveRulesTo(dynamic_cast<TAbstractContextBaseLookupSub&>(aSubTable), aIndex);
  }
  TContextFlags Flags() const { return fFlags; }

  // ---- copies ----
  // Name and comment, the exclusion lists and the rules mapped by class and lookup id onto this
  // feature set; within one feature set the records are resolved at once.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // The rules' classes, and one reference on each exclusion class.
  void ReferenceClasses(bool aIncludeSingle) override;
  // A node per rule with a class holding the glyph, another per rule that uses the class.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  void ReferenceLookups(bool aIncludeRev) override { fRules.ReferenceLookups(aIncludeRev); }

  // ---- streams (little-endian; ids valid: RebuildIds) ----
  // The base subtable part, Int32 rule count; per rule name and comment, backtrack, input and
  // lookahead class references, Int32 record count, per record Int32 lookup id and Int32
  // sequence index; then the three exclusion lists.
  void SaveToProjectStreamQS14(TStream& aStream);
  // Versions 8 and later as written; version 7 and earlier hold one rule ("Rule 1") and no
  // exclusion lists. The records keep their lookup ids until ResolveLookupReferences.
  void LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion);
  // The undo form is the project form, read back as the current version.
  void SaveToUndoStream(TStream& aStream) { SaveToProjectStreamQS14(aStream); }
  void LoadFromUndoStream(TStream& aStream);

  // ---- editing ----
  // False for itself; else the same lookup kind and flags, exclusions and rules.
  bool Matches(const TAbstractFeatureSetLookupSub* aOther) const override;
  void CalculateDeletionFlags() override;
  // Deletes the rules flagged ccfDelete and the emptied classes of the exclusion lists.
  void DeleteMarkedGlyphs() override;
  void RemoveInvalidItems() override;
  // The class leaves the exclusion lists and every rule (the rules stay, shorter).
  void RemoveClass(TGlyphClass* aClass) override;
  void ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) override;
  void CreatePrettyRuleNames(bool aForce) { fRules.CreatePrettyRuleNames(aForce); }
  // Every class of every rule holds exactly one glyph (the subtable can be written in format 1).
  bool IsGlyphBased() const;
  // The glyphs of every rule's first input class (and of the first input exclusion class), sorted.
  void BuildFirstGlyphCoverage(class TOpenTypeCoverageTable& aCoverage) const;
  // UInt16 count, then per record UInt16 sequence index and UInt16 id of the called lookup.
  static void WriteLookupRecords(TStream& aStream, TContextRule& aRule);
  // The class lists of a class-based form: each starts with class 0; then the first input class
  // of every rule in order (the classes that begin rules get the lowest input values), every class
  // of every rule's parts, and the exclusion classes, each added once (a class with the glyphs of
  // a listed one is not added; every class without glyphs shares one value, which no glyph has).
  void FillFormat2Helper(TChainedContextFormat2Helper& aHelper) const;
  // The class value of aClass in one list that FillFormat2Helper filled; -1 when it is not there.
  static int32_t Format2ClassValue(const TGlyphClassReferenceList& aList, const TGlyphClass* aClass);
  // The classes from entry 1 on as ClassDef classes 1, 2, ...; class 0 after entry 0: "What now?".
  void ClassListToClassDef(const TGlyphClassReferenceList& aList, class TOTClassDef& aClassDef) const;

  // Reads the subtable at the stream's position (its format word).
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // Gives every record without a lookup the lookup at its index in aLookups (the feature set's
  // lookup list when null); records that cannot be resolved are deleted.
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups);

  // The class list of a ClassDef: class 0, then a font class per value from 1 (an existing equal
  // class of the feature set when there is one, else a new "CG_" class).
  void ClassDefToClassList(const class TOTClassDef& aClassDef, TGlyphClassReferenceList& aList);

 protected:
  // Takes over the source's rules (the source is left without rules) and appends its exclusion
  // classes.
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;

  // Entered with the stream just after the format word; aStart is the subtable's first byte.
  virtual void ReadContextFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  virtual void ReadContextFormat2(TOpenTypeFeatureFontStream&, int64_t) {}
  virtual void ReadContextFormat3(TOpenTypeFeatureFontStream&, int64_t) {}
  // One glyph-based rule at the stream's position; false drops the rule.
  virtual bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) = 0;
  // One class-based rule at the stream's position, aClassValue its first input class; false drops
  // the rule.
  virtual bool ReadClassRule(TOpenTypeFeatureFontStream&, TChainedContextFormat2Helper&, int32_t, TContextRule&) { return false; }
  void ReadRuleSet(TOpenTypeFeatureFontStream& aStream, uint16_t aFirstGlyph);
  void ReadClassSet(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue);
  void ReadLookupRecords(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, int32_t aCount);
  void ReadCountedLookupRecords(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule);

 private:
  // The rules by their first input class, as the subtable's coverage and class sets group them:
  // the rules of one first class make a group, each glyph id has the group whose class holds it,
  // and each group the numbers of its rules, in rule order; beside them the rules whose first
  // class is class 0 (tried at every glyph, in order too).
  struct TRuleIndex {
    uint32_t Generation = 0;
    std::vector<std::pair<int32_t, int32_t>> GlyphGroups;  // (glyph id, group), sorted
    std::vector<uint32_t> GlyphGroupsStart;                 // FirstEntryTable of GlyphGroups
    std::vector<std::pair<int32_t, int32_t>> ByGroup;      // (group, rule), sorted
    std::vector<uint32_t> ByGroupStart;                     // FirstEntryTable of ByGroup
    static constexpr int32_t kGroupsShared = -2;
    // The group of a glyph id; -1 for none, kGroupsShared for an id of two groups (its rules are
    // tried run by run: ApplyByFirstClassRuns).
    int32_t GroupOf(int32_t aGlyphId) const;
    std::vector<int32_t> Always;
    bool Unnumbered = false;  // a glyph without an index: every rule is tried
    // Per rule, what turns it away before it is read: the glyphs it needs before and from the
    // glyph, and the class of the first glyph it tests next to it (the first backtrack glyph; at
    // the outer level, where a rule that fails leaves no marks read later, else the second input
    // or the first lookahead glyph); nullptr: none (class 0 answers through the rule's lists).
    struct TProbe {
      int32_t Before = 0, From = 0;
      const TGlyphClass* Class = nullptr;
      bool Backward = false;
      // The class's number among the probe classes of its side (0: the side is not numbered).
      uint16_t Number = 0;
    };
    std::vector<TProbe> Probes;
    // ByGroup's entries by group (Id), then by what their probe asks (Side: 0 nothing numbered, 1
    // a numbered class of the glyph after, 2 one of the glyph before; with the class's number),
    // then in rule order: at the outer level, the rules of a glyph whose probe can pass are those
    // of its group's side 0 and those of the numbers its neighbours have.
    struct TKeyed {
      int32_t Id = 0;
      uint8_t Side = 0;
      uint16_t Number = 0;
      int32_t Rule = 0;
      auto operator<=>(const TKeyed&) const = default;
    };
    std::vector<TKeyed> Keyed;
    std::vector<uint32_t> KeyedStart;  // FirstEntryTable of Keyed
    // Per side (0 forward, 1 backward): when no glyph id lies in two of the side's probe classes,
    // each class has a number and each glyph id of them its class's number, so that a probe asks
    // the glyph's number once for all rules. A probe class holds a glyph only where the glyph's
    // id has its number; the rule tested after the probe answers the rest.
    struct TProbeNumbers {
      bool On = false;
      std::vector<uint16_t> ById;                       // by glyph id, when dense enough
      std::vector<std::pair<int32_t, uint16_t>> Sorted;  // (glyph id, number), else
      uint16_t Of(int32_t aGlyphId) const {
        if (aGlyphId < 0) return 0;
        if (!ById.empty()) return static_cast<size_t>(aGlyphId) < ById.size() ? ById[static_cast<size_t>(aGlyphId)] : 0;
        const auto it = std::lower_bound(Sorted.begin(), Sorted.end(), std::pair<int32_t, uint16_t>{aGlyphId, 0});
        return it != Sorted.end() && it->first == aGlyphId ? it->second : 0;
      }
    };
    TProbeNumbers Numbers[2];
  };
  // The index of a read-only feature set, made when first needed; nullptr while it is editable.
  const TRuleIndex* RuleIndex() const;
  // The index, once made or once the rules tried without it (aRuns first classes asked at a
  // call, the rules tried and the calls) have cost more than making it would save; nullptr while they have
  // not (a line or two tries a subtable at a few glyphs, and making the index reads every glyph
  // of every rule's first class).
  const TRuleIndex* RuleIndexAfterTries(int32_t aRuns) const;
  static constexpr uint32_t kRuleTriesBeforeIndex = 1024, kRuleTriesPerCall = 32;
  // The runs of rules with one first input class, in rule order (counted when first asked).
  int32_t FirstClassRuns() const;
  // ApplyAt without the index: the rules of the runs whose first class holds the glyph.
  bool ApplyByFirstClassRuns(TScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex);
  // Numbers the probe classes of each side of a made index (TRuleIndex::Numbers).
  static void NumberProbes(TRuleIndex& aIndex);
  // ApplyAt at the outer level through the index's keyed entries.
  bool ApplyKeyed(const TRuleIndex& aIndex, TScriptSegment& aSegment, int32_t aAt, int32_t aAlternateIndex);
  bool TryRule(TContextRule& aRule, TScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex);

  TGlyphClassReferenceList fBackTrackExcl, fInputExcl, fLookAheadExcl;
  TContextRuleList fRules;
  TContextFlags fFlags = 0;
  // The current index, and every index made (one, unless the set was made editable and read-only
  // again): a reader on another thread may still hold an older one.
  mutable std::atomic<const TRuleIndex*> fRuleIndex{nullptr};
  mutable std::atomic<uint32_t> fRuleTries{0};  // the first classes asked and rules tried without the index
  mutable std::atomic<bool> fRuleTriesOver{false};
  mutable std::atomic<int32_t> fFirstClassRuns{-1};
  mutable std::vector<std::unique_ptr<const TRuleIndex>> fRuleIndexes;
};

class TAbstractContextBaseLookup : public TAbstractFeatureSetLookup {
 public:
  VM_FS_CLASS(TAbstractContextBaseLookup, EFeatureSetException)
  using TAbstractFeatureSetLookup::TAbstractFeatureSetLookup;
  bool ParserIsReverse() const { return fParserIsReverse; }
  void SetParserIsReverse(bool aReverse) { fParserIsReverse = aReverse; }
  int32_t GetItemCount() const override { return -1; }
  // The subtables' deletion, then every subtable flagged ccfDelete goes.
  void DeleteMarkedGlyphsEx();
  // Every rule calling aLookup goes; a subtable left without rules goes too.
  void RemoveLookupReferences(const TAbstractFeatureSetLookup* aLookup);
  // A lookup leaving the set: RemoveLookupReferences, so that no rule calls it afterwards. Rules
  // not read yet call only lookups of their own table, which a read-only set keeps (the lookup the
  // importer makes of the kern table is the one it may drop).
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup) override {
    if (!SubTablesPending()) RemoveLookupReferences(aLookup);
  }
  // The lookups the records call, to aDepth levels (the latest at position 0).
  void GetUsedLookups(TLookupList& aLookups, int32_t aDepth) const override;
  // Every rule whose only record calls an empty lookup loses that record.
  void ClearEmptyLookupReferences();
  // The rules' optimisation: ClearEmptyLookupReferences.
  void Optimize() override { ClearEmptyLookupReferences(); }
  // The subtables' names, then "Rule %d" for every subtable's rules (unnamed ones unless aForce).
  void CreatePrettySubTableNames(bool aForce) override;
  // Some rule of some subtable calls a lookup.
  bool IsReferencingTables() const;
  // The filter-class part, Int32 count, then per subtable that changes or goes with the glyphs
  // pending deletion: Int32 index, Byte 1 when it goes, its undo form. Reading raises
  // "Undo/Redo stream error: Chain index out of bounds (%d)" for an index beyond the subtables.
  void SaveToUndoStream(TStream& aStream);
  void LoadFromUndoStream(TStream& aStream);

 private:
  bool fParserIsReverse = false;
};

}  // namespace vm::fe
