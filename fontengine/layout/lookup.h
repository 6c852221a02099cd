#pragma once
// Lookups of GSUB and GPOS, their kinds and subtables, and the lists that hold or point at them.
//
// A lookup is a kind, the LookupFlag word, an optional mark filtering class and an owned, ordered
// list of subtables; everything a lookup does it does by walking its subtables. The kinds are
// small numbers stored in project streams (table below); the concrete lookup classes of each kind
// answer their kind and create their subtables.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontengine/layout/featuresetobject.h"
#include "fontengine/layout/scriptsegment.h"
#include "fontengine/layout/valuelayers.h"

namespace vm::fe {

class TGlyphClass;
class TAnchorClass;
class TAbstractFeatureSetLookup;
class TLayoutGlyph;
class TOTLFExplorerGroup;
class TGlyphNameData;

// ---- lookup kinds ----
//   0 Unknown, 1 SingleAdjustment (GPOS 1), 2 PairAdjustment (GPOS 2), 3 MarkToBase (GPOS 4),
//   4 MarkToMark (GPOS 6), 5 ChainedContextPositioning (GPOS 8), 6 MarkToLigature (GPOS 5),
//   7 CursiveAttachment (GPOS 3), 8 ContextPositioning (GPOS 7), 11 SingleSubstitution (GSUB 1),
//   12 MultipleSubstitution (GSUB 2), 13 Alternate (GSUB 3), 14 Ligature (GSUB 4),
//   15 ChainingContext (GSUB 6), 16 Context (GSUB 5), 17 ReverseChainingContext (GSUB 8),
//   255 Extension. Other numbers have no name.
using TLookupKind = uint8_t;
constexpr TLookupKind kLookupKindUnknown = 0, kLookupKindCursive = 7, kLookupKindExtension = 255;

enum TLookupType : uint8_t { ltGSUB = 0, ltGPOS = 1 };

// "" for a number without a name.
std::string LookupKindName(TLookupKind aKind);
bool IsGPOSKind(TLookupKind aKind);
bool IsGSUBKind(TLookupKind aKind);
bool IsUnknownKind(TLookupKind aKind);
bool IsContextKind(TLookupKind aKind);
uint16_t GPOSLookupTypeOfKind(TLookupKind aKind);
uint16_t GSUBLookupTypeOfKind(TLookupKind aKind);
// (GPOS, type) for GPOS kinds, (GSUB, GSUB type) for every other kind.
std::pair<TLookupType, uint16_t> SplitLookupKind(TLookupKind aKind);
uint16_t LookupTypeOfKind(TLookupKind aKind);
int32_t LookupKindToImage(TLookupKind aKind);
constexpr int32_t LookupKindImageIndex(int32_t aImage) { return aImage + 180; }

// The LookupFlag word; the upper byte and the bits without a name are kept as they are.
using TOTLFLookupFlags = uint16_t;
constexpr TOTLFLookupFlags lfRightToLeft = 1, lfIgnoreBaseGlyphs = 2, lfIgnoreLigatures = 4, lfIgnoreMarks = 8,
                           lfUseMarkFilteringSet = 16;

// ---- subtables ----

// The subtable's internal flags, settled when its project record is written: bit 0 an extra data
// block follows the flags, bit 1 a pair subtable is to be written in format 1.
using TInternalLookupSubFlags = uint16_t;
constexpr TInternalLookupSubFlags kSubHasExtraData = 1, kSubPairFormat1 = 2;

class TAbstractFeatureSetLookupSub : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TAbstractFeatureSetLookupSub, EFeatureSetException)

  TAbstractFeatureSetLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
      : TAbstractFeatureSetObject(aFeatureSet), fParent(aParent) {}

  TAbstractFeatureSetLookup* Parent() const { return fParent; }
  void SetParent(TAbstractFeatureSetLookup* aParent) { fParent = aParent; }
  TInternalLookupSubFlags InternalFlags() const { return fInternalFlags; }
  void SetInternalFlags(TInternalLookupSubFlags aFlags) { fInternalFlags = aFlags; }
  int32_t ItemCount() const { return GetItemCount(); }
  int32_t FullItemCount() const { return GetFullItemCount(); }
  bool IsGPOS() const;
  bool IsGSUB() const;
  // Counts the classes this subtable uses, breaks every named one into single classes, sorts.
  void ProcessReferencedClasses();

  // A new subtable of the parent lookup's kind, inserted into its list right after this one.
  TAbstractFeatureSetLookupSub* InsertSubTableAfter();

  // "name (items)" or "name (items/full items)".
  std::string GetDisplayName() const override;
  bool GetEmpty() const override { return true; }
  // Clear, then the name, the comment and the internal flags; each kind copies its items, its
  // classes taken by id when the source belongs to another feature set.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;

  virtual void BreakClass(TGlyphClass*) {}
  virtual void RemoveClass(TGlyphClass*) {}
  virtual int32_t GetContextInputCount() const { return 1; }
  virtual int32_t GetItemCount() const { return 0; }
  // -1: the kind does not count its glyph-level entries.
  virtual int32_t GetFullItemCount() const { return -1; }
  // Applies the subtable at the glyph position when it can; true when it did.
  virtual bool ApplyToRunAt(IScriptSegment&, int32_t /*aIndex*/, int32_t /*aAlternateIndex*/) { return false; }
  virtual int32_t GetMaxContext() const { return 0; }
  // Where the glyph-name generator asks where aGlyphNameData.Glyph comes from: true when a rule
  // of the subtable produces it, its sources added (no kind but single and ligature names any).
  virtual bool AddGlyphNameData(TGlyphNameData& /*aGlyphNameData*/) { return false; }
  // Settles the internal flags for the project record and writes the kind's extra block into
  // aStream (nothing, flags 0, unless the kind keeps data there).
  virtual void StoreExtraData(TStream& /*aStream*/) { fInternalFlags = 0; }
  // The first subtable of a lookup the user has just made (InitForFirstUse): a context subtable
  // gets its first, empty rule; the other kinds start empty.
  virtual void InitForFirstUse() {}
  // Adds the ids of the glyphs at which ApplyToRunAt can apply (at any other it does nothing and
  // answers false); false when the subtable cannot tell (it may apply at any glyph).
  virtual bool AddFirstGlyphs(TGlyphIdSet& /*aFirst*/) const { return false; }
  // False for the subtable itself; true only for another subtable of equal content.
  virtual bool Matches(const TAbstractFeatureSetLookupSub*) const { return false; }
  virtual void AutoClass() {}
  // Raises when the subtable stands for more glyph-level rules than a binary subtable can count.
  virtual void CheckRanges() {}
  virtual void CalculateDeletionFlags() {}
  virtual void ClearValues() {}
  virtual void DeleteMarkedGlyphs() {}
  // Adds the glyphs that can stand at input position aIndex; false when the rules have none.
  virtual bool CollectInputGlyphs(int32_t, TGlyphClass&) { return true; }
  virtual void RemoveInvalidItems() {}
  virtual void ReferenceAnchors() {}
  virtual void ReferenceClasses(bool /*aIncludeSingle*/) {}
  virtual void ReferenceLookups(bool /*aIncludeRev*/) {}
  virtual void RemoveAnchorClass(TAnchorClass*) {}
  virtual void ReplaceAnchorClass(TAnchorClass*, TAnchorClass*) {}
  virtual void ReplaceLookup(TAbstractFeatureSetLookup*, TAbstractFeatureSetLookup*) {}
  // Flags the glyphs the subtable can produce or position; answers how many changed.
  virtual int32_t MarkGlyphFlags() { return 0; }
  // Applying a font's feature variations: a single substitution hands its input glyphs' code
  // points to their substitutes (the other kinds move nothing).
  virtual void MoveCodepoints() {}
  virtual void SplitForSave() {}
  virtual void PrepareForFontSave() {}
  virtual void SortItems() {}
  // For the writer, when a subtable still compiles past 64 KiB: the item position from which the
  // later items can move to a subtable of their own with the two applying as the one did (no
  // glyph is covered on both sides); -1 when the subtable cannot be divided.
  virtual int32_t GetHalfSplitIndex() { return -1; }
  // Moves the items from aIndex to the end into aSubTable (a subtable of the same kind), in order.
  virtual void MoveItemsTo(TAbstractFeatureSetLookupSub& /*aSubTable*/, int32_t /*aIndex*/) {}
  // Every value of the subtable with its layers per master (the default master's value, which
  // must stay the default layer's, and the layers; empty layers: a value that does not vary).
  virtual void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>&) {}
  // The master operations over the subtable's values per master: a master's layers go (and the
  // entries left without any); a master without layers gets them, interpolated from the others
  // (ForceDefault: the values; ForceIntersections: every master of the font); only the default
  // master's layers stay; a master's layers are recomputed from the others. Nothing here: the kinds
  // whose values vary by master (single and pair adjustment) do them.
  virtual void ForceDefault(TFontMaster* /*aMaster*/) {}
  virtual void ForceIntersections() {}
  virtual void DeleteVarLayers() {}
  virtual void DeleteMaster(TFontMaster* /*aFontMaster*/) {}
  virtual void Reinterpolate(TFontMaster* /*aMaster*/) {}
  // The lookup indexes that context rules read from a stream turned into lookups: into aLookups
  // (entries may be nullptr), or into the feature set's lookup list when nullptr. Kinds that call
  // no lookups have nothing to resolve.
  virtual void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* /*aLookups*/) {}
  // The subtable's part of the undo data of a master deletion, written while the masters to go
  // are marked and read back after the deletion; nothing for kinds whose values do not vary.
  virtual void SaveToUndoStreamMasters(TStream& /*aStream*/) {}
  virtual void LoadFromUndoStreamMasters(TStream& /*aStream*/) {}
  // The explorer's nodes of the subtable: appended to the group, per rule in order, a node when the
  // rule holds aGlyph (when given) and another when it uses aGlyphClass itself (when given). Every
  // kind says which of its rules these are.
  virtual void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) = 0;

 private:
  TAbstractFeatureSetLookup* fParent;
  TInternalLookupSubFlags fInternalFlags = 0;
};

// The bases of every GSUB and every GPOS subtable kind.
class TAbstractGSUBLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TAbstractGSUBLookupSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
};
class TAbstractGPOSLookupSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TAbstractGPOSLookupSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
};

// The class of a subtable kind: makes a subtable of the kind for the feature set and the lookup
// that will own it.
using TAbstractFeatureSetLookupSubClass = std::unique_ptr<TAbstractFeatureSetLookupSub> (*)(TOpenTypeFeatureSet* aFeatureSet,
                                                                                            TAbstractFeatureSetLookup* aParent);
template <class Sub>
std::unique_ptr<TAbstractFeatureSetLookupSub> MakeSubTable(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent) {
  return std::make_unique<Sub>(aFeatureSet, aParent);
}

class TFeatureSetLookupSubList : public TFeatureSetObjectList<TAbstractFeatureSetLookupSub> {
 public:
  TFeatureSetLookupSubList(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent, bool aOwnsObjects)
      : TFeatureSetObjectList(aFeatureSet, aOwnsObjects), fParent(aParent) {}

  TAbstractFeatureSetLookup* Parent() const { return fParent; }
  TAbstractFeatureSetLookupSub* FindByName(const std::string& aName) const;
  // The subtables in order at aIndex; true at the first that applies. While the feature "rand" is
  // applied every subtable gets the alternate index -1.
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex);
  // One pass over the segment, backward for a reverse lookup.
  void ApplyFull(IScriptSegment& aSegment, int32_t aAlternateIndex);
  int32_t GetItemCount() const;
  int32_t GetFullItemCount() const;
  int32_t GetMaxContext() const;
  int32_t MarkGlyphFlags();
  void MoveCodepoints();
  bool CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass);
  // True at the first subtable that names the glyph; the later ones are not asked.
  bool AddGlyphNameData(TGlyphNameData& aGlyphNameData);
  bool Matches(const TFeatureSetLookupSubList& aOther) const;
  void AssignFrom(const TFeatureSetLookupSubList& aSource);
  // The project records of the subtables (Int32 count, then every subtable's record; ids as the
  // feature set's last RebuildIds gave them), written and read by the project stream code
  // (TSubTableListStreams). Loading frees the subtables first and makes the new ones through the
  // parent lookup; a context subtable's records keep their lookup ids until
  // ResolveLookupReferences. Writing settles every subtable's internal flags.
  void SaveToProjectStream(TStream& aStream);
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);
  void RemoveEmptySubTables();
  // Splits subtable 0, 1, 2, ..., reading the count anew before each: a subtable that a split
  // inserted is split in its turn.
  void SplitForSave();
  void PrepareForFontSave();
  // Every subtable's slot of the same name, in list order.
  void ForceDefault(TFontMaster* aMaster);
  void ForceIntersections();
  void DeleteVarLayers();
  void DeleteMaster(TFontMaster* aFontMaster);
  void Reinterpolate(TFontMaster* aMaster);
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups);
  // The subtables' master undo records in list order, without a count.
  void SaveToUndoStreamMasters(TStream& aStream);
  void LoadFromUndoStreamMasters(TStream& aStream);

  template <class F>
  void ForEach(F aFunction) {
    for (TAbstractFeatureSetLookupSub* s : List()) aFunction(*s);
  }

 private:
  TAbstractFeatureSetLookup* fParent;
};

// The project records of a subtable list are the stream code's (shaping/featuresetstreams.cpp),
// which lives above this layer and sets these when its program starts; without them the list's
// project stream raises.
struct TSubTableListStreams {
  void (*Save)(TFeatureSetLookupSubList& aList, TStream& aStream) = nullptr;
  void (*Load)(TFeatureSetLookupSubList& aList, TStream& aStream, int32_t aVersion) = nullptr;
};
void SetSubTableListStreams(const TSubTableListStreams& aStreams);
// The project stream version that the stream code writes, and reads copies of subtables with.
constexpr int32_t kProjectStreamVersion = 12;

// ---- lookups ----

// Where the subtables of a lookup come from when they are read on its first use: the reader of
// its font table keeps the table's bytes and the lookup's subtable offsets.
class TPendingLookupSubTables {
 public:
  virtual ~TPendingLookupSubTables() = default;
  // Reads the subtables into aLookup as reading the whole table would have (a subtable that fails
  // to load is left out with a warning).
  virtual void Read(TAbstractFeatureSetLookup& aLookup) = 0;
  // False when, told without reading them, none of the subtables can begin at a glyph of aGlyphs
  // (the ids of every glyph a segment may hold); true when one can or it cannot be told.
  virtual bool MayBeginAt(const TAbstractFeatureSetLookup& /*aLookup*/, const TGlyphIdSet& /*aGlyphs*/) { return true; }
};

class TLookupList;

// The one lock under which pending subtables are read, and a read subtable makes the set's
// objects (its classes) from what it kept of the table: shaping threads may ask for both at once.
std::recursive_mutex& PendingReading();

class TAbstractFeatureSetLookup : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TAbstractFeatureSetLookup, EFeatureSetException)

  explicit TAbstractFeatureSetLookup(TOpenTypeFeatureSet* aFeatureSet)
      : TAbstractFeatureSetObject(aFeatureSet), fSubTables(aFeatureSet, this, true) {}
  // The subtables go to the garbage collector, which frees them on its own thread (at once when
  // it no longer takes objects).
  ~TAbstractFeatureSetLookup() override;

  TOTLFLookupFlags Flags() const { return fFlags; }
  void SetFlags(TOTLFLookupFlags aFlags) { fFlags = aFlags; }
  // The bits of the LookupFlag word by name.
  bool RightToLeft() const { return fFlags & lfRightToLeft; }
  void SetRightToLeft(bool aOn) { SetFlag(lfRightToLeft, aOn); }
  bool IgnoreBaseGlyphs() const { return fFlags & lfIgnoreBaseGlyphs; }
  void SetIgnoreBaseGlyphs(bool aOn) { SetFlag(lfIgnoreBaseGlyphs, aOn); }
  bool IgnoreLigatures() const { return fFlags & lfIgnoreLigatures; }
  void SetIgnoreLigatures(bool aOn) { SetFlag(lfIgnoreLigatures, aOn); }
  bool IgnoreMarks() const { return fFlags & lfIgnoreMarks; }
  void SetIgnoreMarks(bool aOn) { SetFlag(lfIgnoreMarks, aOn); }
  // Follows the filter class (SetFilterClass, UpdateFlags) but can be set apart from it.
  bool UseMarkFilteringSet() const { return fFlags & lfUseMarkFilteringSet; }
  void SetUseMarkFilteringSet(bool aOn) { SetFlag(lfUseMarkFilteringSet, aOn); }
  TGlyphClass* FilterClass() const { return fFilterClass; }
  // Sets UseMarkFilteringSet exactly when a class is given.
  void SetFilterClass(TGlyphClass* aClass);
  // The subtables; those of a lookup read on first use are read here first.
  TFeatureSetLookupSubList& SubTables() { return Subs(); }
  const TFeatureSetLookupSubList& SubTables() const { return Subs(); }
  // A lookup of a read-only feature set may have its subtables read on first use: whatever asks
  // for them (SubTables and every operation over them) reads them first, once, under a lock
  // shared by all such lookups.
  void SetPendingSubTables(std::unique_ptr<TPendingLookupSubTables> aPending);
  bool SubTablesPending() const { return fHasPending.load(std::memory_order_acquire); }
  void ReadPendingSubTables() const;
  // Whether subtables not read yet can begin at a glyph of aGlyphs (true once they are read).
  bool PendingMayBeginAt(const TGlyphIdSet& aGlyphs) const;
  int32_t ItemCount() const { return GetItemCount(); }
  int32_t FullItemCount() const { return Subs().GetFullItemCount(); }
  int32_t ContextInputCount() const { return GetContextInputCount(); }

  virtual TLookupKind GetLookupKind() const { return kLookupKindUnknown; }
  // The class of the lookup's subtables; nullptr in this base (which logs a reminder), every
  // concrete lookup names its own.
  virtual TAbstractFeatureSetLookupSubClass GetSubTableClass() const;
  // A new subtable of GetSubTableClass, not yet added; raises for a lookup without a subtable
  // class.
  std::unique_ptr<TAbstractFeatureSetLookupSub> CreateSubTable();
  // True only for the reverse chaining lookup: its pass runs from the last glyph to the first.
  virtual bool IsReverse() const { return false; }
  virtual bool IsGPOS() const { return IsGPOSKind(GetLookupKind()); }
  virtual bool IsGSUB() const { return IsGSUBKind(GetLookupKind()); }
  virtual int32_t GetItemCount() const { return Subs().GetItemCount(); }
  virtual int32_t GetContextInputCount() const;
  virtual void RemoveLookup(TAbstractFeatureSetLookup*) {}
  // The lookups this one calls, to aDepth levels (the latest at position 0); nothing in this
  // base, the context lookups add those their rules call.
  virtual void GetUsedLookups(TLookupList& /*aLookups*/, int32_t /*aDepth*/) const {}
  virtual void Optimize() {}
  // Copies what is particular to a master of aSrcLookup (a lookup of another feature set) to
  // aDstMaster; nothing for the kinds whose values do not vary by master.
  virtual void ImportMaster(TFontMaster* /*aDstMaster*/, TAbstractFeatureSetLookup& /*aSrcLookup*/, TFontMaster* /*aSrcMaster*/) {}

  TAbstractFeatureSetLookupSub* AddSubTable();
  TAbstractFeatureSetLookupSub* AddSubTable(const std::string& aName);
  // The pass over the whole segment; raises EShapingOutOfTime first when the time is up.
  void ApplyToRunFull(IScriptSegment& aSegment, int32_t aAlternateIndex);
  // The glyph ids at which some subtable can apply, for the pass to go past the others; made when
  // first asked for in a read-only feature set; nullptr while the set is editable or when a
  // subtable cannot tell.
  const TGlyphIdSet* FirstGlyphs() const;
  // What a read-only generation of the feature set tells of where the subtables can begin: the
  // union (Known false: some subtable cannot tell) and, for a lookup of many subtables, the
  // subtables to try at each glyph id, in list order.
  struct TFirstGlyphs {
    uint32_t Generation = 0;
    bool Known = false;
    TGlyphIdSet Glyphs;
    bool Indexed = false;
    // The subtables of glyph id g: Subs[Start[g] .. Start[g + 1]), with Always (those that cannot
    // tell) to be merged in; an id past the table has Always only.
    std::vector<uint32_t> Start;
    std::vector<int32_t> Subs, Always;
  };
  static constexpr int32_t kSubTablesIndexedFrom = 8;
  // nullptr while the set is editable.
  const TFirstGlyphs* FirstGlyphsMade() const;
  bool ApplyToRun1255(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex);
  bool IsChainedContext() const { return IsContextKind(GetLookupKind()); }
  bool IsUnknown() const { return GetLookupKind() == kLookupKindUnknown; }
  std::string LookupTypeDescription() const { return LookupKindName(GetLookupKind()); }
  bool Matches(const TAbstractFeatureSetLookup& aLookup) const;
  // Moves aLookup's subtables to this lookup, naming them after aLookup.
  void MergeWith(TAbstractFeatureSetLookup& aLookup);
  // Copies aLookup (same kind, same feature set; another kind raises "Lookup type mismatch" and
  // changes nothing): the name (the comment stays this lookup's own), the flags and the filter class (the same class);
  // then, with the feature set's ids rebuilt, aLookup's subtables written to their project records
  // and read back into this lookup (so the copy holds what a saved and reloaded project would: the
  // pairs and single entries leave their own names and comments behind), and the context rules'
  // records resolved in the
  // feature set's lookup list. Writing settles aLookup's subtables' internal flags.
  void Clone(TAbstractFeatureSetLookup& aLookup);
  void NormalizeMarks();
  void UpdateFlags();
  void ReferenceClasses(bool aIncludeSingle);
  void ReferenceAnchors();
  void ReferenceLookups(bool aIncludeRev);
  void RemoveClass(TGlyphClass* aClass);
  void RemoveEmptySubTables() { Subs().RemoveEmptySubTables(); }
  void DeleteMarkedGlyphs();
  // Every subtable's PrepareForFontSave, the last first; a kind may prepare its subtables before.
  virtual void PrepareForFontSave() { Subs().PrepareForFontSave(); }
  void SplitForSave() { Subs().SplitForSave(); }
  // The subtables' operations of the same names, in list order.
  void AutoClass();
  void BreakClass(TGlyphClass* aClass);
  // Every subtable breaks the classes it uses into one-glyph classes (ProcessReferencedClasses).
  void BreakReferencedClasses();
  void CalculateDeletionFlags();
  void CheckRanges();
  void ClearValues();
  void RemoveInvalidItems();
  void SortItems();
  void RemoveAnchorClass(TAnchorClass* aAnchorClass);
  void ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew);
  void ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew);
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups) {
    // Pending subtables resolve theirs against their own table when they are read.
    if (!SubTablesPending()) fSubTables.ResolveLookupReferences(aLookups);
  }
  void Reinterpolate(TFontMaster* aMaster) { Subs().Reinterpolate(aMaster); }
  void ForceDefault(TFontMaster* aMaster) { Subs().ForceDefault(aMaster); }
  void ForceIntersections() { Subs().ForceIntersections(); }
  void DeleteVarLayers() { Subs().DeleteVarLayers(); }
  void DeleteMaster(TFontMaster* aFontMaster) { Subs().DeleteMaster(aFontMaster); }
  // The subtables' master undo records in list order, without a count.
  void SaveToUndoStreamMasters(TStream& aStream) { Subs().SaveToUndoStreamMasters(aStream); }
  void LoadFromUndoStreamMasters(TStream& aStream) { Subs().LoadFromUndoStreamMasters(aStream); }
  int32_t GetMaxContext() const { return Subs().GetMaxContext(); }
  // A lookup whose subtables are not read yet marks nothing (a read-only set's usage flags and
  // calculated classes come from the lookups it has read; shaping reads neither).
  int32_t MarkGlyphFlags() { return SubTablesPending() ? 0 : Subs().MarkGlyphFlags(); }
  void MoveCodepoints() { Subs().MoveCodepoints(); }
  bool GetInputClass(int32_t aIndex, TGlyphClass& aClass) { return Subs().CollectInputGlyphs(aIndex, aClass); }
  // Where aGlyphNameData.Glyph comes from, by the first subtable that knows (its sources added).
  bool AddGlyphNameData(TGlyphNameData& aGlyphNameData) { return Subs().AddGlyphNameData(aGlyphNameData); }
  // The filter class in the project and undo streams (little-endian): Int32 -1, then Int32 the
  // filter class's id (-1 without one; ids current: RebuildIds).
  void SaveFilterClassToStream(TStream& aStream) const;
  // Reads the two Int32s: each that is an index of the feature set's glyph classes makes that
  // class the filter class (the second winning; none: no filter class). The class is stored as
  // it is, the flag word kept; then NormalizeMarks.
  void LoadFilterClassFromStream(TStream& aStream);
  virtual void CreatePrettySubTableNames(bool aForce);

  std::string GetDisplayNameEx() const override;
  bool GetEmpty() const override { return Subs().IsEmpty(); }
  void Clear() override;

 protected:
  void DoAssign(const TAbstractFeatureSetObject& aSource) override;
  void DoAssignByRef(const TAbstractFeatureSetObject& aSource) override;

 private:
  void SetFlag(TOTLFLookupFlags aFlag, bool aOn) { fFlags = static_cast<TOTLFLookupFlags>(aOn ? fFlags | aFlag : fFlags & ~aFlag); }

  TOTLFLookupFlags fFlags = 0;
  TGlyphClass* fFilterClass = nullptr;
  // The subtables as read; Subs() reads pending ones first.
  TFeatureSetLookupSubList& Subs() const {
    if (fHasPending.load(std::memory_order_acquire)) ReadPendingSubTables();
    return const_cast<TFeatureSetLookupSubList&>(fSubTables);
  }
  TFeatureSetLookupSubList fSubTables;
  mutable std::atomic<bool> fHasPending{false};
  mutable std::unique_ptr<TPendingLookupSubTables> fPending;
  // The current one, and every one made: a reader on another thread may still hold an older one.
  mutable std::atomic<const TFirstGlyphs*> fFirstGlyphs{nullptr};
  mutable std::vector<std::unique_ptr<const TFirstGlyphs>> fFirstGlyphsMade;
};

// The bases of every GSUB and every GPOS lookup class: a lookup of one of them belongs to that
// table whatever its kind (the unknown lookups).
class TAbstractGSUBLookup : public TAbstractFeatureSetLookup {
 public:
  VM_FS_CLASS(TAbstractGSUBLookup, EFeatureSetException)
  using TAbstractFeatureSetLookup::TAbstractFeatureSetLookup;
  bool IsGSUB() const override { return true; }
};
class TAbstractGPOSLookup : public TAbstractFeatureSetLookup {
 public:
  VM_FS_CLASS(TAbstractGPOSLookup, EFeatureSetException)
  using TAbstractFeatureSetLookup::TAbstractFeatureSetLookup;
  bool IsGPOS() const override { return true; }
};

// A lookup of one kind whose subtables are of one class; the lookup classes of the kinds derive
// from it.
template <TLookupKind Kind, class Sub, class Base = TAbstractFeatureSetLookup>
class TLookupOfKind : public Base {
 public:
  using Base::Base;
  TLookupKind GetLookupKind() const override { return Kind; }
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<Sub>; }
};

// The feature set's lookups; the position is the lookup index of the binary table.
class TFeatureSetLookupList : public TFeatureSetObjectList<TAbstractFeatureSetLookup> {
 public:
  using TFeatureSetObjectList::TFeatureSetObjectList;

  TAbstractFeatureSetLookup* FindByName(const std::string& aName) const;
  bool HasUniqueName(const TAbstractFeatureSetLookup* aLookup) const;
  void ForceUniqueName(TAbstractFeatureSetLookup* aLookup, bool aUseTypeDesc);
  void CreatePrettyNames(bool aForce);
  void ForceValidNames();
  // Names a lookup the user has just made uniquely after its kind and gives it its first subtable
  // (a context subtable also its first, empty rule).
  void InitForFirstUse(TAbstractFeatureSetLookup* aLookup);
  // The ids of the lookups (their positions) made current.
  void NeedIds() { RebuildIds(); }
  void DeleteEmptySubTables();
  // From the last lookup to the first, every empty lookup is deleted through the feature set
  // (out of every feature and every lookup that calls it first).
  void DeleteEmptyLookups();
  TOTLFLookupFlags UsedLookupFlags() const;
  // The referenced GSUB lookups' answers, then the referenced GPOS lookups'.
  int32_t MarkGlyphFlags();
  int32_t GetMaxContext() const;
  void ReferenceClasses(bool aIncludeSingle);
  void ReferenceAnchors();
  void ReferenceLookups(bool aIncludeRev);
  void RemoveClass(TGlyphClass* aClass);
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
  void PrepareForFontSave();
  void Optimize();
  // Every lookup's operation of the same name, in list order.
  void AutoClass();
  void BreakClass(TGlyphClass* aClass);
  void RemoveInvalidItems();
  void CalculateDeletionFlags();
  void CheckRanges();
  void RemoveAnchorClass(TAnchorClass* aAnchorClass);
  void ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew);
  // aLookups: a table reader's lookups by index (entries may be nullptr); nullptr: this feature
  // set's lookup list.
  void ResolveLookupReferences(const std::vector<TAbstractFeatureSetLookup*>* aLookups);
  void SortItems();
  void SplitForSave();
  // The master operations of every subtable of every lookup.
  void DeleteMaster(TFontMaster* aFontMaster);
  void DeleteVarLayers();
  void ForceDefault(TFontMaster* aMaster);
  void ForceIntersections();
  // This list becomes a copy of aSource, the lookup list of another feature set (its ids, and
  // those of its classes, current; this set's classes those of the source by id): every lookup is
  // freed, then for every source lookup in order a new lookup of its kind (raising "Unsupported
  // Lookup type "%d"" for a kind without a class; the copies made before stay) takes the source
  // lookup's flags, filter class and subtables; then the ids are rebuilt and the context rules'
  // lookup records resolved in this list (built with the feature set's lookup classes,
  // shaping/featuresetediting.cpp).
  void Assign(const TFeatureSetLookupList& aSource);
};

class TFeatureSetLookupReferenceList : public TFeatureSetReferenceList<TAbstractFeatureSetLookup> {
 public:
  using TFeatureSetReferenceList::TFeatureSetReferenceList;

  void AssignByRef(const TFeatureSetObjectList<TAbstractFeatureSetLookup>& aLookups);
  void AppendByRef(const TFeatureSetObjectList<TAbstractFeatureSetLookup>& aLookups);
  // aSource: the reference list of another feature set (the ids of both sets current). The list
  // is cleared, then takes this set's lookup at every source lookup's id, in order (a lookup of
  // this set itself stays that lookup); an id that is no lookup of this set raises "Lookup index
  // out of bounds (%d)" (the lookups taken before stay).
  void Assign(const TFeatureSetLookupReferenceList& aSource);
  bool ContainsLookupType(TLookupType aLookupType) const;
  TAbstractFeatureSetLookup* FindByName(const std::string& aName) const;
  void ForceFeatureLookupOrder(const TFeatureSetLookupList& aLookups);
  void SortByType();
  void ReferenceLookups(bool aIncludeRev);
};

class TOpenTypeFeatureScript;
class TOpenTypeFeatureLanguage;

// The script and language system picked together (the sample preview's lists); both nil after Init.
struct TScriptLanguagePair {
  TOpenTypeFeatureScript* Script = nullptr;
  TOpenTypeFeatureLanguage* Language = nullptr;
  void Init() { Script = nullptr, Language = nullptr; }
  bool IsComplete() const { return Script && Language; }
};

// A scratch collection of lookups; owns nothing.
class TLookupList : public std::vector<TAbstractFeatureSetLookup*> {
 public:
  void AddUnique(TAbstractFeatureSetLookup* aLookup);
  void AddUniqueRange(const TLookupList& aRange);
  void RemoveRange(const TLookupList& aRange);
};

}  // namespace vm::fe
