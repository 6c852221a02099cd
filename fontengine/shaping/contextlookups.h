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
#include <vector>

#include "fontengine/shaping/contextrules.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

// Context subtables (GSUB 5, GPOS 7): glyph, class and coverage rules without backtrack and
// lookahead; their class-0 positions have empty exclusion lists.
class TContextLookupSub : public TAbstractContextBaseLookupSub {
 public:
  VM_FS_CLASS(TContextLookupSub, EFeatureSetException)
  using TAbstractContextBaseLookupSub::TAbstractContextBaseLookupSub;

 protected:
  bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) override;
  void ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  void ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue,
                     TContextRule& aRule) override;
  void ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  // The classes of the coverage tables at the offsets (existing equal classes, else new "CG_").
  void ReadCoverageClasses(TOpenTypeFeatureFontStream& aStream, int64_t aStart, const std::vector<uint16_t>& aOffsets,
                           TGlyphClassReferenceList& aList);
  // The class of a class value of a rule: 0 is class 0, others the helper list's entry; false
  // (nothing added) for a value outside the list.
  static bool AddClassValue(TGlyphClassReferenceList& aTarget, TGlyphClassReferenceList& aClasses, int32_t aValue,
                            TGlyphClass* aClass0);
  // The class values of one part of a class rule, up to the first that the list does not hold:
  // that one ends the part (the values after it are passed over; the next part is read from its
  // own place).
  static void AddClassValues(TGlyphClassReferenceList& aTarget, TGlyphClassReferenceList& aClasses,
                             const std::vector<uint16_t>& aValues, TGlyphClass* aClass0);
};

// Chained-context subtables (GSUB 6, GPOS 8). In class rules a class-0 position matches the
// glyphs that no class of its ClassDef holds (the ClassDef's classes are the exclusion lists).
class TChainedContextLookupSub : public TContextLookupSub {
 public:
  VM_FS_CLASS(TChainedContextLookupSub, EFeatureSetException)
  using TContextLookupSub::TContextLookupSub;

 protected:
  bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) override;
  void ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
  void ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue,
                     TContextRule& aRule) override;
  void ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override;
};

// A context lookup reports the chained-context kind of its table.
using TGSUBContextLookup = TLookupOfKind<15, TContextLookupSub, TAbstractContextBaseLookup>;
using TGSUBChainedContextLookup = TLookupOfKind<15, TChainedContextLookupSub, TAbstractContextBaseLookup>;
using TGPOSContextLookup = TLookupOfKind<5, TContextLookupSub, TAbstractContextBaseLookup>;
using TGPOSChainedContextLookup = TLookupOfKind<5, TChainedContextLookupSub, TAbstractContextBaseLookup>;

// Reverse chaining single substitution (GSUB 8): one rule per subtable of coverage classes, the
// input glyph replaced by the substitute at its coverage index.
class TReverseChainingSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TReverseChainingSub, EFeatureSetException)
  TReverseChainingSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
      : TAbstractFeatureSetLookupSub(aFeatureSet, aParent), fBackTrack(aFeatureSet), fLookAhead(aFeatureSet) {}
  TGlyphClassReferenceList& BackTrack() { return fBackTrack; }  // nearest glyph first
  TGlyphClassReferenceList& LookAhead() { return fLookAhead; }  // nearest glyph first
  std::vector<std::pair<TLayoutGlyph*, TLayoutGlyph*>>& Substitutions() { return fSubstitutions; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fSubstitutions.size()); }
  bool GetEmpty() const override { return fSubstitutions.empty(); }
  int32_t GetMaxContext() const override { return 1 + fLookAhead.Count(); }
  void Clear() override;
  // The coverage classes (by id from another feature set) and the substitutions (the glyphs of
  // the same indexes in this feature set's font).
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  void ReferenceClasses(bool aIncludeSingle) override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;

 private:
  TGlyphClassReferenceList fBackTrack, fLookAhead;
  std::vector<std::pair<TLayoutGlyph*, TLayoutGlyph*>> fSubstitutions;  // sorted by input glyph index
};

using TGSUBReverseChainingLookup = TLookupOfKind<17, TReverseChainingSub>;

// The extension lookup (GSUB 7, GPOS 9) while a table is read: its subtables load the real
// subtables into the real lookup, which the first of them creates. An inner extension type, and
// subtables that name different inner types, make the lookup malformed.
class TExtensionLookup : public TAbstractFeatureSetLookup {
 public:
  VM_FS_CLASS(TExtensionLookup, EFeatureSetException)
  TExtensionLookup(TOpenTypeFeatureSet* aFeatureSet, TLookupType aTable) : TAbstractFeatureSetLookup(aFeatureSet), fTable(aTable) {}
  TLookupKind GetLookupKind() const override { return kLookupKindExtension; }
  bool IsGPOS() const override { return fTable == ltGPOS; }
  bool IsGSUB() const override { return fTable == ltGSUB; }
  std::unique_ptr<TAbstractFeatureSetLookupSub> CreateSubTable() override;
  TLookupType Table() const { return fTable; }
  // The real lookup (owned until taken); nullptr before the first subtable.
  TAbstractFeatureSetLookup* Real() const { return fReal.get(); }
  std::unique_ptr<TAbstractFeatureSetLookup> TakeReal() { return std::move(fReal); }
  bool Malformed() const { return fMalformed; }

 private:
  friend class TExtensionLookupSub;
  TLookupType fTable;
  std::unique_ptr<TAbstractFeatureSetLookup> fReal;
  uint16_t fRealType = 0;
  bool fMalformed = false;
};

class TExtensionLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TExtensionLookupSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
};

// The lookup of a GSUB (1 to 8) or GPOS (1 to 9) lookup type; other types give the table's unknown
// lookup, which never applies and keeps its place in the lookup list.
std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfType(TOpenTypeFeatureSet* aFeatureSet, TLookupType aTable,
                                                              uint16_t aLookupType);

}  // namespace vm::fe
