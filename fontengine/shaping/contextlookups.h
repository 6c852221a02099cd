#pragma once
// The contextual lookup kinds on the context rule engine (context and chained context, for GSUB
// and GPOS, with their three formats each), reverse chaining single substitution, the extension
// lookup that wraps a lookup of another type, and the factory that makes the lookup of a GSUB or
// GPOS lookup type.
//
// Binary layouts (big-endian, offsets from the subtable's format word):
//   context 2:  coverageOffset u16, classDefOffset u16, classSetCount u16, classSetOffsets u16[]
//   context 3:  glyphCount u16, seqLookupCount u16, coverageOffsets u16[glyphCount], records
//   rules:      glyphCount u16, seqLookupCount u16, input u16[glyphCount - 1], records
//   chained 1:  coverageOffset u16, chainRuleSetCount u16, chainRuleSetOffsets u16[]
//   chained 2:  coverageOffset u16, backtrackClassDefOffset u16, inputClassDefOffset u16,
//               lookaheadClassDefOffset u16, chainClassSetCount u16, chainClassSetOffsets u16[]
//   chained 3:  backtrackGlyphCount u16, coverageOffsets u16[], inputGlyphCount u16,
//               coverageOffsets u16[], lookaheadGlyphCount u16, coverageOffsets u16[], records
//   chained rules: backtrackGlyphCount u16, backtrack u16[], inputGlyphCount u16,
//               input u16[count - 1], lookaheadGlyphCount u16, lookahead u16[], seqLookupCount
//               u16, records
//   reverse 1:  format u16, coverageOffset u16, backtrackGlyphCount u16, coverageOffsets u16[],
//               lookaheadGlyphCount u16, coverageOffsets u16[], glyphCount u16, substitutes u16[]
//   extension:  format u16, extensionLookupType u16, extensionOffset u32 (from the subtable)
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fontengine/shaping/contextrules.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

// Context subtables (GSUB 5, GPOS 7): glyph, class and coverage rules without backtrack and
// lookahead. A class-0 position of a class rule matches the glyphs that no class of the ClassDef
// holds (the ClassDef's classes are the input exclusion list). They are written as chained-context
// subtables: a lookup of their kind is made a chained-context lookup before it is written.
class TAbstractContextLookupSub : public TAbstractContextBaseLookupSub {
 public:
  VM_FS_CLASS(TAbstractContextLookupSub, EFeatureSetException)
  using TAbstractContextBaseLookupSub::TAbstractContextBaseLookupSub;
  // Writes nothing: raises "Not implemented, should have been converted to Chained Context!".
  void SaveToFontStream(TOpenTypeFeatureFontStream& aStream, TTableOptimizer* aOptimizer) override;

 protected:
  void ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  void ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  // glyphCount, seqLookupCount, the input after the first glyph, the records; always kept.
  bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) override;
  // glyphCount, seqLookupCount, the class values after the first, the records; false (the rule
  // is dropped) for a value past the ClassDef's classes, which no glyph can have.
  bool ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue,
                     TContextRule& aRule) override;
  // The classes of the coverage tables at the offsets (existing equal classes, else new "CG_").
  void ReadCoverageClasses(TOpenTypeFeatureFontStream& aStream, int64_t aStart, const std::vector<uint16_t>& aOffsets,
                           TGlyphClassReferenceList& aList);
};

class TGSUBContextLookupSub : public TAbstractContextLookupSub {
 public:
  VM_FS_CLASS(TGSUBContextLookupSub, EFeatureSetException)
  using TAbstractContextLookupSub::TAbstractContextLookupSub;
};

class TGPOSContextLookupSub : public TAbstractContextLookupSub {
 public:
  VM_FS_CLASS(TGPOSContextLookupSub, EFeatureSetException)
  using TAbstractContextLookupSub::TAbstractContextLookupSub;
};

// While a coverage-based subtable is read: the class made from the coverage table at an absolute
// stream position, so that a coverage several positions share is read once and gives one class.
class TGlyphClassReaderOptimizer : public std::unordered_map<int64_t, TGlyphClass*> {};

// Chained-context subtables (GSUB 6, GPOS 8). In class rules a class-0 position matches the
// glyphs that no class of its ClassDef holds (the ClassDef's classes are the exclusion lists).
class TAbstractChainedContextLookupSub : public TAbstractContextBaseLookupSub {
 public:
  VM_FS_CLASS(TAbstractChainedContextLookupSub, EFeatureSetException)
  using TAbstractContextBaseLookupSub::TAbstractContextBaseLookupSub;

  // When no rule uses class 0 the exclusion lists have nothing to exclude: they are emptied.
  void PrepareForFontSave() override;
  // After a class-based subtable is read: every class of the three ClassDefs that holds glyphs
  // joins the exclusion list of its part, so that a class-0 position matches what ClassDef class 0
  // holds, whichever rules name the other classes.
  void CollectExclusionClasses(TChainedContextFormat2Helper& aHelper);

 protected:
  void ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  void ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) final {
    return ReadChainRule(aStream, aRule, aFirstGlyph);
  }
  bool ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue,
                     TContextRule& aRule) final {
    return ReadChainClassRule(aStream, aHelper, aClassValue, aRule);
  }
  // Backtrack, input (its count includes aFirstGlyphId, which is not stored), lookahead, each a
  // count and glyph ids, then the records. An id that is no glyph of the font is read as glyph 0
  // and drops the rule (false); the parts after a bad one are not read.
  virtual bool ReadChainRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyphId);
  // Backtrack, input (its count includes aFirstClass, which is not stored), lookahead, each a count
  // and class values of its ClassDef, then the records. A value past its ClassDef's classes, which
  // no glyph can have, drops the rule (false); the rest of the subtable is read.
  virtual bool ReadChainClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                  int32_t aFirstClass, TContextRule& aRule);
};

class TGSUBChainedContextLookupSub : public TAbstractChainedContextLookupSub {
 public:
  VM_FS_CLASS(TGSUBChainedContextLookupSub, EFeatureSetException)
  using TAbstractChainedContextLookupSub::TAbstractChainedContextLookupSub;
};

class TGPOSChainedContextLookupSub : public TAbstractChainedContextLookupSub {
 public:
  VM_FS_CLASS(TGPOSChainedContextLookupSub, EFeatureSetException)
  using TAbstractChainedContextLookupSub::TAbstractChainedContextLookupSub;
};


// The bases of the context and of the chained-context lookups (kind 0: not used on their own).
class TAbstractContextLookup : public TAbstractContextBaseLookup {
 public:
  VM_FS_CLASS(TAbstractContextLookup, EFeatureSetException)
  using TAbstractContextBaseLookup::TAbstractContextBaseLookup;
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TAbstractContextLookupSub>; }
};
class TAbstractChainedContextLookup : public TAbstractContextBaseLookup {
 public:
  VM_FS_CLASS(TAbstractChainedContextLookup, EFeatureSetException)
  using TAbstractContextBaseLookup::TAbstractContextBaseLookup;
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TAbstractChainedContextLookupSub>; }
};

// A context lookup reports the chained-context kind of its table: whatever works by kind (a copy
// made by kind, the writer) takes it for a chained-context lookup.
class TGSUBContextLookup : public TLookupOfKind<15, TGSUBContextLookupSub, TAbstractContextLookup> {
 public:
  VM_FS_CLASS(TGSUBContextLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGPOSContextLookup : public TLookupOfKind<5, TGPOSContextLookupSub, TAbstractContextLookup> {
 public:
  VM_FS_CLASS(TGPOSContextLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGSUBChainedContextLookup : public TLookupOfKind<15, TGSUBChainedContextLookupSub, TAbstractChainedContextLookup> {
 public:
  VM_FS_CLASS(TGSUBChainedContextLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGPOSChainedContextLookup : public TLookupOfKind<5, TGPOSChainedContextLookupSub, TAbstractChainedContextLookup> {
 public:
  VM_FS_CLASS(TGPOSChainedContextLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};

// Reverse chaining single substitution (GSUB 8). A subtable is one context rule: its backtrack
// and lookahead hold one class per coverage table (nearest glyph first), its input is empty, and
// its lookup record calls a single-substitution lookup that holds the subtable's pairs of covered
// glyph and substitute. The reader makes that lookup as a temporary reverse lookup of the feature
// set, which appends it after the table's own lookups; no feature lists it. Matching differs from
// the forward rules: the glyph must be covered by a single-substitution record, and the classes
// match exactly their own glyphs (no class 0, no exclusions); the record then applies its single
// substitution with an operating range of one glyph at the matched glyph.
class TGSUBRevChainingContextLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TGSUBRevChainingContextLookupSub, EFeatureSetException)
  // An empty rule, not prepared for export, an empty flat list.
  TGSUBRevChainingContextLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
      : TAbstractFeatureSetLookupSub(aFeatureSet, aParent), fRule(aFeatureSet) {}
  TContextRule& Rule() { return fRule; }
  const TContextRule& Rule() const { return fRule; }
  TGlyphClassReferenceList& BackTrack() { return fRule.BackTrack(); }  // nearest glyph first
  TGlyphClassReferenceList& LookAhead() { return fRule.LookAhead(); }  // nearest glyph first
  bool PreparedForExport() const { return fPreparedForExport; }
  // The pairs (covered glyph, substitute) by glyph index, as the preparation for the writer made
  // them.
  const TFlatItemList& FlatList() const { return fList; }
  TContextFlags Flags() const { return fFlags; }

  // Prepared: no (covered glyph, substitute) pair; else: no lookup record. A subtable without
  // backtrack and lookahead still substitutes and is written.
  bool GetEmpty() const override;
  int32_t GetItemCount() const override { return fRule.GetItemCount(); }
  int32_t GetMaxContext() const override { return 1 + const_cast<TContextRule&>(fRule).LookAhead().Count(); }
  // The base object, then the rule.
  void Clear() override;
  // The base object, then the rule (classes by id, the records' lookups by id; within one feature
  // set the records are resolved at once).
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  // A reverse rule keeps its classes whole.
  void BreakClass(TGlyphClass*) override {}
  // A class of the backtrack or the lookahead clears the whole rule.
  void RemoveClass(TGlyphClass* aClass) override;
  // ccfDelete when the rule has it (one of its classes is being emptied).
  void CalculateDeletionFlags() override;
  // The rule is cleared when it is flagged ccfDelete.
  void DeleteMarkedGlyphs() override;
  void ReferenceClasses(bool aIncludeSingle) override { fRule.ReferenceClasses(aIncludeSingle); }
  // One node for the rule: a class given decides alone (in the backtrack or the lookahead), else the
  // glyph: in the backtrack or the lookahead, or covered by a single substitution the rule calls.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  // Only with aIncludeRev: the records count their lookups.
  void ReferenceLookups(bool aIncludeRev) override;
  void ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew) override { fRule.ReplaceLookup(aOld, aNew); }
  // The records without a lookup take the lookup at their index in aLookups (the feature set's
  // lookup list when null); records that cannot be resolved are deleted.
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups);
  // Some record calling a single-substitution lookup covers the glyph.
  bool IncludesGlyph(const TLayoutGlyph* aGlyph) const;

  // Reads a ReverseChainSingleSubstFormat1 subtable at the stream's position (its format word).
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // True when the subtable matched at aIndex (its records then applied, below nesting depth 100).
  bool ApplyAt(TScriptSegment& aScriptSegment, int32_t aIndex, int32_t aAlternateIndex);
  // For the font writer: the flat lists of the single-substitution lookups the records call, one
  // pair per glyph (the first record and subtable that cover it), sorted by glyph index. The
  // records stay, so that the feature set shapes and writes the same after a save.
  void PrepareForFontSave() override;

  // ---- streams (little-endian; ids valid: RebuildIds) ----
  // The base subtable part, Int32 1, then the rule: name and comment, backtrack, input and
  // lookahead class references, Int32 record count, per record Int32 lookup id and Int32
  // sequence index. Reading takes the rule only when that Int32 is 1.
  void SaveToProjectStreamQS14(TStream& aStream);
  void LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion);
  // The undo form is the project form, read back as the current version.
  void SaveToUndoStream(TStream& aStream) { SaveToProjectStreamQS14(aStream); }
  void LoadFromUndoStream(TStream& aStream);

 private:
  // The matching and application of ApplyAt, inside the trace's rule node when there is one.
  bool Match(TScriptSegment& aScriptSegment, int32_t aIndex, int32_t aAlternateIndex);

  TContextRule fRule;
  bool fPreparedForExport = false;
  TFlatItemList fList;
  TContextFlags fFlags = 0;  // ccfDelete only
};

class TGSUBRevChainingContextLookup : public TLookupOfKind<17, TGSUBRevChainingContextLookupSub, TAbstractGSUBLookup> {
 public:
  VM_FS_CLASS(TGSUBRevChainingContextLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
  bool IsReverse() const override { return true; }
  int32_t GetItemCount() const override { return -1; }
  // Every subtable prepared for the font writer.
  void SaveToInternalStream() { PrepareForFontSave(); }
  // The subtables' deletion, then every subtable flagged ccfDelete goes.
  void DeleteMarkedGlyphsEx();
  // Every subtable with a record calling aLookup goes.
  void RemoveLookupReferences(const TAbstractFeatureSetLookup* aLookup);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup) override { RemoveLookupReferences(aLookup); }
  // The filter-class part, Int32 count, then per subtable flagged ccfDelete: Int32 index, Byte 1,
  // its undo form. Reading raises "Undo/Redo stream error: Chain index out of bounds (%d)" for an
  // index beyond the subtables and resolves the lookup records at the end.
  void SaveToUndoStream(TStream& aStream);
  void LoadFromUndoStream(TStream& aStream);
};

// The extension lookup (GSUB 7, GPOS 9) while a table is read: its subtables load the real
// subtables into the real lookup, which the first of them creates of the class that
// GetExtensionLookupClass gives for its type. An inner extension type, and subtables that name
// different inner types, make the lookup malformed. Of neither table by kind (255).
class TAbstractExtensionLookup : public TAbstractFeatureSetLookup {
 public:
  VM_FS_CLASS(TAbstractExtensionLookup, EFeatureSetException)
  TAbstractExtensionLookup(TOpenTypeFeatureSet* aFeatureSet, TLookupType aTable) : TAbstractFeatureSetLookup(aFeatureSet), fTable(aTable) {}
  TLookupKind GetLookupKind() const override { return kLookupKindExtension; }
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override;
  // The lookup class of a lookup type of the extension's table.
  virtual TAbstractFeatureSetLookupClass GetExtensionLookupClass(uint16_t aType) const = 0;
  // The table whose lookup types the subtables name.
  TLookupType Table() const { return fTable; }
  // The real lookup (owned until taken); nullptr before the first subtable.
  TAbstractFeatureSetLookup* Real() const { return fReal.get(); }
  std::unique_ptr<TAbstractFeatureSetLookup> TakeReal() { return std::move(fReal); }
  bool Malformed() const { return fMalformed; }
  // The bytes the wrapped subtables took in the font, as their readers went through them (for the
  // reader's trace).
  int32_t InfoOrgStreamSize() const { return fInfoOrgStreamSize; }

 private:
  friend class TAbstractExtensionLookupSub;
  TLookupType fTable;
  std::unique_ptr<TAbstractFeatureSetLookup> fReal;
  int32_t fInfoOrgStreamSize = 0;
  uint16_t fRealType = 0;
  bool fMalformed = false;
};

// GSUB type 7: the real lookups are of the GSUB lookup types.
class TGSUBExtensionLookup : public TAbstractExtensionLookup {
 public:
  VM_FS_CLASS(TGSUBExtensionLookup, EFeatureSetException)
  explicit TGSUBExtensionLookup(TOpenTypeFeatureSet* aFeatureSet) : TAbstractExtensionLookup(aFeatureSet, ltGSUB) {}
  TAbstractFeatureSetLookupClass GetExtensionLookupClass(uint16_t aType) const override {
    return TOpenTypeFeatureSet::GetGSUBLookupType(aType);
  }
};
// GPOS type 9: the real lookups are of the GPOS lookup types.
class TGPOSExtensionLookup : public TAbstractExtensionLookup {
 public:
  VM_FS_CLASS(TGPOSExtensionLookup, EFeatureSetException)
  explicit TGPOSExtensionLookup(TOpenTypeFeatureSet* aFeatureSet) : TAbstractExtensionLookup(aFeatureSet, ltGPOS) {}
  TAbstractFeatureSetLookupClass GetExtensionLookupClass(uint16_t aType) const override {
    return TOpenTypeFeatureSet::GetGPOSLookupType(aType);
  }
};

class TAbstractExtensionLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TAbstractExtensionLookupSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // Holds no rules: the subtable it points at is read into the real lookup.
  void BuildExplorer(TOTLFExplorerGroup&, const TLayoutGlyph*, const TGlyphClass*) override {}
};

// The lookup of a GSUB (1 to 8) or GPOS (1 to 9) lookup type; other types give the table's unknown
// lookup, which never applies and keeps its place in the lookup list.
std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfType(TOpenTypeFeatureSet* aFeatureSet, TLookupType aTable,
                                                              uint16_t aLookupType);

}  // namespace vm::fe
