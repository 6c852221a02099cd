#pragma once
// The GPOS lookup kinds that position without context: single and pair adjustment, cursive
// attachment and the three mark attachments (to a base, to a mark, to a ligature component), with
// their readers and their rules at one glyph position. Value records are kept per entry; anchors
// of the attachments live in the feature set's anchor store, the subtables hold glyph classes and
// anchor classes.
//
// Binary layouts (big-endian, offsets from the subtable's format word):
//   single 1:  format u16, coverageOffset u16, valueFormat u16, valueRecord
//   single 2:  format u16, coverageOffset u16, valueFormat u16, valueCount u16, valueRecords[]
//   pair 1:    format u16, coverageOffset u16, valueFormat1 u16, valueFormat2 u16, pairSetCount u16,
//              pairSetOffsets u16[]; PairSet: pairValueCount u16, {secondGlyph u16, v1, v2}[]
//   pair 2:    format u16, coverageOffset u16, valueFormat1 u16, valueFormat2 u16,
//              classDef1Offset u16, classDef2Offset u16, class1Count u16, class2Count u16,
//              {v1, v2}[class1Count][class2Count]
//   cursive 1: format u16, coverageOffset u16, entryExitCount u16, {entry u16, exit u16}[]
//   mark 1:    format u16, markCoverageOffset u16, baseCoverageOffset u16, markClassCount u16,
//              markArrayOffset u16, baseArrayOffset u16; MarkArray: markCount u16,
//              {markClass u16, markAnchorOffset u16}[] (from the MarkArray); BaseArray: baseCount
//              u16, anchorOffsets u16[baseCount][markClassCount] (from the BaseArray);
//              LigatureArray: ligatureCount u16, ligatureAttachOffsets u16[]; LigatureAttach:
//              componentCount u16, anchorOffsets u16[componentCount][markClassCount]
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/core/fontenums.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/valuelayers.h"
#include "fontengine/layout/valuerecord.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

class TScriptSegment;

// A sorted index from glyph id to the entries of a subtable (entry numbers in list order).
class TGlyphEntryIndex {
 public:
  void Clear() {
    fEntries.clear();
    fStart.clear();
  }
  void Add(int32_t aGlyph, int32_t aEntry) { fEntries.push_back({aGlyph, aEntry}); }
  // Sorts the entries and makes the table by glyph id.
  void Sort();
  // The entries of a glyph in ascending entry order.
  template <class F>
  void ForEach(int32_t aGlyph, F aFunction) const {
    for (auto it = Find(aGlyph); it != fEntries.end() && it->first == aGlyph; ++it)
      if (!aFunction(it->second)) return;
  }
  bool Contains(int32_t aGlyph) const {
    auto it = Find(aGlyph);
    return it != fEntries.end() && it->first == aGlyph;
  }

 private:
  std::vector<std::pair<int32_t, int32_t>>::const_iterator Find(int32_t aGlyph) const;
  std::vector<std::pair<int32_t, int32_t>> fEntries;
  // Per glyph id from 0 to the largest, the position of its first entry (or of the next glyph's).
  std::vector<uint32_t> fStart;
};

// ---- single adjustment ----

// Value is the default master's; Layers holds the value per master of a variable value (empty for
// a value that does not vary).
struct TGPOSSingleEntry {
  TGlyphClass* Class = nullptr;
  TOTGPOSValue Value;
  TGPOSValueLayers Layers;
};

class TGPOSSingleLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSSingleLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  // Non-const access may change the entries: the glyph index is rebuilt on the next use.
  std::vector<TGPOSSingleEntry>& Entries() { return fIndexBuilt = false, fEntries; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fEntries.size()); }
  // The glyph counts of the entries' classes, summed.
  int32_t GetFullItemCount() const override;
  int32_t GetMaxContext() const override { return 1; }
  bool GetEmpty() const override { return fEntries.empty(); }
  void Clear() override { fEntries.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aVisit) override {
    for (TGPOSSingleEntry& e : fEntries) aVisit(e.Value, e.Layers);
  }
  // The entries with their classes (by id from another feature set), values and layers.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another single adjustment subtable whose entries have equal classes and values in order.
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  // Every entry's class, whatever the position (duplicates kept).
  bool CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) override;
  // Every entry's class; one-glyph classes only with aIncludeSingle.
  void ReferenceClasses(bool aIncludeSingle) override;
  // A node per entry whose class holds the glyph, another per entry of the class itself.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  void RemoveClass(TGlyphClass* aClass) override;
  void RemoveInvalidItems() override;
  // Every entry of the class becomes one entry per glyph (one-glyph classes, the same value), in
  // class order where it stood.
  void BreakClass(TGlyphClass* aClass) override;
  void ClearValues() override;
  // Every class's glyphs are flagged as positioned; answers how many were flagged anew.
  int32_t MarkGlyphFlags() override;
  // Stably by first glyph; of one-glyph entries of one glyph the later ones are dropped (the
  // first applies). The entries otherwise keep their order (SortItems leaves them).
  void SortByGlyphIndex();
  void PrepareForFontSave() override;
  // Format 2 takes at most 65515 / (value record size) entries: the later ones move to a new
  // subtable right after this one. Format 1 (one value for all) is never split.
  void SplitForSave() override;
  int32_t GetHalfSplitIndex() override;
  void MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) override;
  // The first entry whose class holds the same glyphs as aClass; nullptr when none.
  TGPOSSingleEntry* FindSingle(const TGlyphClass* aClass);
  bool ItemExists(const TGlyphClass* aClass) { return FindSingle(aClass) != nullptr; }

 private:
  std::vector<TGPOSSingleEntry> fEntries;
  mutable TGlyphEntryIndex fIndex;
  mutable bool fIndexBuilt = false;
};

// ---- pair adjustment ----

// The PairPos format the next save writes a pair subtable in: undecided, glyph pairs (format 1),
// class pairs (format 2).
enum TPairLookupSaveFormat : uint8_t { plsfUndefined, plsfSingle, plsfClasses };

// Whether two distinct first (or second) classes of a pair subtable share a glyph, and which.
struct TOverlappingClasses {
  bool IsOverlapping = false;
  std::string Info;
};

// One pair: a first and a second glyph class (one-glyph classes for a glyph pair) and the values
// of the two glyphs. The values are the default master's; the layers hold a variable value per
// master (empty for a value that does not vary).
struct TGPOSPair {
  TGlyphClass* fClassFirst = nullptr;
  TGlyphClass* fClassSecond = nullptr;
  // The position in its list at the last RebuildIds; -1 marks a duplicate of an earlier pair.
  int32_t fItemIndex = 0;
  TOTGPOSValue ValueFirst, ValueSecond;
  TGPOSValueLayers fLayersFirst, fLayersSecond;

  // The ValueFormat bits of one side: the default value's fields and the device bit of every
  // field that varies between masters.
  TValueFormats GetValueFormatsFirst() const;
  TValueFormats GetValueFormatsSecond() const;
  // Both values are zero at every master.
  bool AllEmpty() const;
  // The classes hold the same glyphs in the same order and the values match at every master.
  bool Matches(const TGPOSPair& aPair) const;
  // Plain kerning: no second value and, at every master, no vertical change and no horizontal
  // placement (right to left: a placement equal to the advance).
  bool IsBasic(bool aRTL) const;
  // Whether the masters of the two sides' layers are marked for deletion: on all (drAll), on some.
  TDeleteRange ContainsMasterMarkedForDeletion() const;
};

// The value at a shaping layer: aValue at the default master (nullptr), else the layers' value
// there (interpolated between masters), or aValue when the value does not vary.
TOTGPOSValue ValueAtLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TBaseLayer* aLayer);

// The coverage of a glyph-pair list's first glyphs in pair order, and for each of them where its
// run of pairs starts (fIIndex: the pair, fJIndex: the glyph of its first class) and how long it
// is (fCounts).
class TGPOSPairCoverage : public TOpenTypeCoverageTable {
 public:
  using TOpenTypeCoverageTable::TOpenTypeCoverageTable;
  std::vector<int32_t> fIIndex, fJIndex, fCounts;
};

// The pairs of a subtable, in order: the first pair that matches applies.
class TGPOSPairList {
 public:
  explicit TGPOSPairList(TOpenTypeFeatureSet* aFeatureSet = nullptr) : fFeatureSet(aFeatureSet) {}
  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  void SetFeatureSet(TOpenTypeFeatureSet* aFeatureSet) { fFeatureSet = aFeatureSet; }

  using value_type = TGPOSPair;
  using iterator = std::vector<TGPOSPair>::iterator;
  using const_iterator = std::vector<TGPOSPair>::const_iterator;
  iterator begin() { return fItems.begin(); }
  iterator end() { return fItems.end(); }
  const_iterator begin() const { return fItems.begin(); }
  const_iterator end() const { return fItems.end(); }
  size_t size() const { return fItems.size(); }
  bool empty() const { return fItems.empty(); }
  TGPOSPair& operator[](size_t aIndex) { return fItems[aIndex]; }
  const TGPOSPair& operator[](size_t aIndex) const { return fItems[aIndex]; }
  TGPOSPair& back() { return fItems.back(); }
  void push_back(const TGPOSPair& aPair) { fItems.push_back(aPair); }
  void push_back(TGPOSPair&& aPair) { fItems.push_back(std::move(aPair)); }
  TGPOSPair& emplace_back() { return fItems.emplace_back(); }
  void resize(size_t aCount) { fItems.resize(aCount); }
  void reserve(size_t aCount) { fItems.reserve(aCount); }
  iterator insert(const_iterator aAt, TGPOSPair aPair) { return fItems.insert(aAt, std::move(aPair)); }
  template <class It>
  iterator insert(const_iterator aAt, It aFirst, It aLast) {
    return fItems.insert(aAt, aFirst, aLast);
  }
  template <class... A>
  iterator emplace(const_iterator aAt, A&&... aArgs) {
    return fItems.emplace(aAt, std::forward<A>(aArgs)...);
  }
  iterator erase(const_iterator aAt) { return fItems.erase(aAt); }
  iterator erase(const_iterator aFirst, const_iterator aLast) { return fItems.erase(aFirst, aLast); }
  void clear() { fItems.clear(); }
  std::vector<TGPOSPair>& Items() { return fItems; }
  const std::vector<TGPOSPair>& Items() const { return fItems; }

  // The pairs with their classes taken by id in this list's feature set.
  void AssignQS14(const TGPOSPairList& aSource);
  // The first pair whose classes match these (the same glyphs in the same order); nullptr when none.
  TGPOSPair* FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond);
  const TGPOSPair* FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) const;
  // The unions of the pairs' first and of their second value formats.
  TValueFormats GetValueFormatsLeft() const;
  TValueFormats GetValueFormatsRight() const;
  // The distinct first glyphs in pair order (each pair's first class, glyph by glyph) and where
  // each one's run starts and how long it is.
  void BuildCoverageTable(TGPOSPairCoverage& aCoverage) const;
  // fItemIndex := position, for every pair.
  void RebuildIds();
  // By first glyph, then second glyph, then fItemIndex, stably. Of pairs whose classes both match
  // (a later one can never apply) every one after the first gets fItemIndex -1; it stays behind
  // the first, so that the list applies as before. False when the pairs were in order already
  // (and then nothing is written).
  bool SortByGlyphIndex();
  // Deletes the pairs marked -1; false when there were none.
  bool RemoveDuplicates();
  // Deletes the pairs that lack a class.
  void RemoveInvalidItems();
  // Deletes the pairs with a class marked for deletion.
  void DeleteMarkedGlyphs();
  // Class 0 of the feature set, then the distinct first (second) classes in pair order.
  void CollectClasses(TGlyphClassReferenceList& aFirsts, TGlyphClassReferenceList& aSeconds) const;
  void ReferenceClasses(bool aIncludeSingle) const;

 private:
  TOpenTypeFeatureSet* fFeatureSet;  // not owned
  std::vector<TGPOSPair> fItems;
};

// Pairs of other lists, not owned.
class TGPOSPairReferenceList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TGPOSPair* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }
  bool IsEmpty() const { return fItems.empty(); }
  const TGPOSPair* First() const { return fItems.front(); }
  void Add(const TGPOSPair* aPair) { fItems.push_back(aPair); }
  void Clear() { fItems.clear(); }

 private:
  std::vector<const TGPOSPair*> fItems;
};

class TGPOSPairLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSPairLookupSub, EFeatureSetException)
  TGPOSPairLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
      : TAbstractGPOSLookupSub(aFeatureSet, aParent), fItems(aFeatureSet) {}
  // Non-const access may change the pairs: the glyph index is rebuilt on the next use.
  TGPOSPairList& Pairs() { return fIndexBuilt = false, fItems; }
  const TGPOSPairList& Pairs() const { return fItems; }
  // The ValueFormats written: the unions over the pairs' first (second) values, with the formats
  // the subtable was read with (a second format consumes the second glyph even when its values
  // are zero). A subtable of empty values that is not the last of its lookup names the first
  // glyph's advance (written as zero), so that its pairs keep ending the lookup's search.
  TValueFormats GetValueFormatsLeft() const;
  TValueFormats GetValueFormatsRight() const;
  // The formats the subtable was read (or loaded) with.
  void SetValueFormats(TValueFormats aFirst, TValueFormats aSecond) { fValueFormat1 = aFirst, fValueFormat2 = aSecond; }
  TValueFormats StoredValueFormatsLeft() const { return fValueFormat1; }
  TValueFormats StoredValueFormatsRight() const { return fValueFormat2; }
  bool PairPosFormat1() const { return fPairPosFormat1; }
  void SetPairPosFormat1(bool aOn) { fPairPosFormat1 = aOn; }
  TPairLookupSaveFormat SaveFormat() const { return fSaveFormat; }
  void SetSaveFormat(TPairLookupSaveFormat aFormat) { fSaveFormat = aFormat; }
  // The project record's flags say format 1; the extra block holds the two value formats the
  // subtable was read with (they decide whether the second glyph is consumed).
  void StoreExtraData(TStream& aStream) override;
  int32_t GetItemCount() const override { return static_cast<int32_t>(fItems.size()); }
  // The glyph pairs the class pairs stand for (first glyphs times second glyphs, summed).
  int32_t GetFullItemCount() const override;
  bool GetEmpty() const override { return fItems.empty(); }
  int32_t GetContextInputCount() const override { return 2; }
  int32_t GetMaxContext() const override { return 2; }
  void Clear() override { fItems.clear(), fIndexBuilt = false; }
  // The pairs with their classes (by id from another feature set), values, layers and formats.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another pair subtable of the same format choice whose pairs match in order.
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  // Position 0: the first classes; position 1: the second classes; other positions: none.
  bool CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) override;
  void ReferenceClasses(bool aIncludeSingle) override;
  // A node per pair with a side holding the glyph, another per pair with the class as a side.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  void RemoveClass(TGlyphClass* aClass) override;
  void RemoveInvalidItems() override;
  void DeleteMarkedGlyphs() override;
  // Every pair of the class is broken into pairs of its glyphs' one-glyph classes.
  void BreakClass(TGlyphClass* aClass) override;
  // The pair at aIndex replaced by one pair per glyph combination.
  void BreakItem(int32_t aIndex);
  void BreakAllItems();
  // Some pair's classes match these two (the same glyphs in the same order).
  bool PairExists(const TGlyphClass* aLeftGlyph, const TGlyphClass* aRightGlyph) const;
  // The first pair of these two classes (see TGPOSPairList::FindPair); nullptr when none.
  TGPOSPair* FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) { return fItems.FindPair(aFirst, aSecond); }
  // The first two distinct first classes that share a glyph ("First Classes %s and %s overlap"),
  // else the first two such second classes ("Second Classes %s and %s overlap").
  TOverlappingClasses OverlappingClasses() const;
  // fSaveFormat from the classes alone: glyph pairs unless some class is not a one-glyph class
  // (and the subtable is not kept in format 1).
  void DetermineFormat();
  // fSaveFormat for the next save: glyph pairs when the subtable is kept in format 1 or every class
  // is a one-glyph class; class pairs while the first classes, and the second classes, are
  // disjoint; else every class pair is broken (in place, so the pairs apply as before) into glyph
  // pairs.
  void ChooseSaveFormat();
  // The format the subtable is written in now: glyph pairs when fSaveFormat says so or the classes
  // cannot be written as classes, else class pairs.
  TPairLookupSaveFormat WrittenFormat() const;
  void ClearValues() override;
  int32_t MarkGlyphFlags() override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // RebuildIds, then SortByGlyphIndex: duplicates are marked, not removed.
  void SortItems() override;
  void RemoveDuplicates();
  // SortItems, then RemoveDuplicates: of pairs of the same classes only the first stays.
  void RemoveDuplicatePairs();
  // ChooseSaveFormat, then RemoveDuplicatePairs.
  void PrepareForFontSave() override;
  // The subtable's part of the internal flags of its project record (format 1 kept: 2), and its
  // extra block (the two read value formats).
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aVisit) override {
    for (TGPOSPair& p : fItems) aVisit(p.ValueFirst, p.fLayersFirst), aVisit(p.ValueSecond, p.fLayersSecond);
  }

 private:
  void ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  void ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  // What the classes allow: plsfSingle (format 1 kept, or one-glyph classes only), plsfClasses
  // (disjoint first classes and disjoint second classes), plsfUndefined (classes that overlap).
  TPairLookupSaveFormat FormatForClasses() const;
  TGPOSPairList fItems;
  TValueFormats fValueFormat1 = 0, fValueFormat2 = 0;
  bool fPairPosFormat1 = false;
  TPairLookupSaveFormat fSaveFormat = plsfUndefined;
  mutable TGlyphEntryIndex fIndex;
  mutable bool fIndexBuilt = false, fClassBased = false;
};

// ---- attachments ----

// One mark class of a mark attachment subtable and the anchor class that pairs it with the bases.
struct TMarkAttachPair {
  TAnchorClass* AnchorClass = nullptr;
  TGlyphClass* MarkClass = nullptr;
};

// Mark-to-base (kind 3), mark-to-mark (kind 4) and mark-to-ligature (kind 6).
class TGPOSMarkToXXXLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSMarkToXXXLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  // Non-const access may change the lists: the glyph indexes are rebuilt on the next use.
  std::vector<TGlyphClass*>& BaseClasses() { return fIndexBuilt = false, fBases; }
  std::vector<TMarkAttachPair>& MarkPairs() { return fIndexBuilt = false, fPairs; }
  // (glyphs of the base classes) x (glyphs of the mark classes).
  int32_t GetItemCount() const override;
  bool GetEmpty() const override { return fPairs.empty() || fBases.empty(); }
  int32_t GetMaxContext() const override { return 1; }
  void Clear() override { fBases.clear(), fPairs.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  // The base classes and pairs, the classes by id and the anchor classes by name from another
  // feature set.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another subtable of the same kind with the same base classes and pairs in order.
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  // Every pair's mark class (duplicates kept).
  bool CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) override;
  void ReferenceClasses(bool aIncludeSingle) override;
  // A side node per base class, then per mark class, holding the glyph; another per such class
  // that is the class itself.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  // One reference on every anchor of the bases (every component of a ligature) and marks the
  // pairs pair, and on their anchor classes.
  void ReferenceAnchors() override;
  // The anchor class of the first pair whose mark class holds the glyph; nullptr when none.
  TAnchorClass* AnchorClassByGlyph(const TLayoutGlyph* aGlyph) const;
  // Deletes the first pair of the mark class and answers its anchor class in aClass; false when
  // there is none.
  bool RemoveByMark(const TGlyphClass* aMarkClass, TAnchorClass*& aClass);
  // The first pair of the mark class takes the anchor class; false when there is none.
  bool UpdateAnchor(const TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass);
  // Mark-to-ligature: the bytes of the LigatureArray without its anchors (count and offsets, and
  // per ligature its count and one offset per component and anchor class).
  int32_t LigatureArraySize() const;
  void RemoveClass(TGlyphClass* aClass) override;
  void RemoveInvalidItems() override;
  // A base class is replaced by its glyphs' one-glyph classes; a mark class's pair by one pair per
  // glyph with the same anchor class.
  void BreakClass(TGlyphClass* aClass) override;
  void RemoveAnchorClass(TAnchorClass* aAnchorClass) override;
  void ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) override;
  // The bases' and marks' glyphs are flagged as positioned and the marks get the glyph type mark;
  // answers 0.
  int32_t MarkGlyphFlags() override;

 private:
  void BuildIndex() const;
  std::vector<TGlyphClass*> fBases;
  std::vector<TMarkAttachPair> fPairs;
  mutable TGlyphEntryIndex fBaseIndex, fMarkIndex;
  mutable bool fIndexBuilt = false;
};

// Cursive attachment (kind 7): the glyphs with an exit anchor and those with an entry anchor.
class TGPOSCursiveLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSCursiveLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  // Non-const access may change the lists: the glyph indexes are rebuilt on the next use.
  std::vector<TGlyphClass*>& Exits() { return fIndexBuilt = false, fBases; }
  std::vector<TGlyphClass*>& Entries() { return fIndexBuilt = false, fMarks; }
  // (glyphs with an exit anchor) x (glyphs with an entry anchor).
  int32_t GetItemCount() const override;
  // Without exits or without entries nothing can attach.
  bool GetEmpty() const override { return fBases.empty() || fMarks.empty(); }
  int32_t GetMaxContext() const override { return 1; }
  void Clear() override { fBases.clear(), fMarks.clear(), fIndexBuilt = false; }
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  void ReferenceClasses(bool aIncludeSingle) override;
  // A side node per exit class, then per entry class, as the mark attachment does.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  void ReferenceAnchors() override;
  void RemoveClass(TGlyphClass* aClass) override;
  // A class of exits or entries is replaced by its glyphs' one-glyph classes.
  void BreakClass(TGlyphClass* aClass) override;
  int32_t MarkGlyphFlags() override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;

 private:
  std::vector<TGlyphClass*> fBases, fMarks;
  mutable TGlyphEntryIndex fExitIndex, fEntryIndex;
  mutable bool fIndexBuilt = false;
};

// The first pair of the lookup's pair subtables (subtables and pairs in order) whose first and
// second classes have these names exactly; nullptr when none.
TGPOSPair* FindPairByClassNames(TAbstractFeatureSetLookup& aLookup, const std::string& aFirst, const std::string& aSecond);

// aSrcLookup's values (every value of its subtables, in order) of aSrcMaster become aLookup's
// values of aDstMaster (the default master's: the value itself and its default layer); nothing
// when the two do not hold as many values.
void ImportMasterValues(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup,
                        TFontMaster* aSrcMaster);

class TGPOSSingleLookup : public TLookupOfKind<1, TGPOSSingleLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSSingleLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
  // The values of aSrcMaster in aSrcLookup's subtables (a lookup of the same kind and layout, the
  // values in the same order) become those of aDstMaster here.
  void ImportMaster(TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup, TFontMaster* aSrcMaster) override {
    ImportMasterValues(*this, aDstMaster, aSrcLookup, aSrcMaster);
  }
};
class TGPOSPairLookup : public TLookupOfKind<2, TGPOSPairLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSPairLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
  // The values of aSrcMaster in aSrcLookup's subtables (a lookup of the same kind and layout, the
  // values in the same order) become those of aDstMaster here.
  void ImportMaster(TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup, TFontMaster* aSrcMaster) override {
    ImportMasterValues(*this, aDstMaster, aSrcLookup, aSrcMaster);
  }
};

// Which mark attachment a mark lookup is.
enum TMarkType : uint8_t { mtMarkToBase = 0, mtMarkToMark = 1, mtMarkToLigature = 2 };

// The mark attachments: mark-to-base (the mark type a new lookup has), mark-to-mark and
// mark-to-ligature on one subtable class; the kind follows the mark type.
class TGPOSMarkToXXXLookup : public TAbstractGPOSLookup {
 public:
  VM_FS_CLASS(TGPOSMarkToXXXLookup, EFeatureSetException)
  explicit TGPOSMarkToXXXLookup(TOpenTypeFeatureSet* aFeatureSet, TMarkType aMarkType = mtMarkToBase)
      : TAbstractGPOSLookup(aFeatureSet), fMarkType(aMarkType) {}
  TMarkType MarkType() const { return fMarkType; }
  virtual void SetMarkType(TMarkType aMarkType) { fMarkType = aMarkType; }
  // 3 mark-to-base, 4 mark-to-mark, 6 mark-to-ligature; raises "Unknown lookup type" for any
  // other mark type.
  TLookupKind GetLookupKind() const override;
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TGPOSMarkToXXXLookupSub>; }

 private:
  TMarkType fMarkType;
};
// The GPOS type 4 lookup is the mark lookup as made.
using TGPOSMarkToBaseLookup = TGPOSMarkToXXXLookup;
class TGPOSMarkToMarkLookup : public TGPOSMarkToXXXLookup {
 public:
  VM_FS_CLASS(TGPOSMarkToMarkLookup, EFeatureSetException)
  explicit TGPOSMarkToMarkLookup(TOpenTypeFeatureSet* aFeatureSet) : TGPOSMarkToXXXLookup(aFeatureSet, mtMarkToMark) {}
};
class TGPOSMarkToLigatureLookup : public TGPOSMarkToXXXLookup {
 public:
  VM_FS_CLASS(TGPOSMarkToLigatureLookup, EFeatureSetException)
  explicit TGPOSMarkToLigatureLookup(TOpenTypeFeatureSet* aFeatureSet) : TGPOSMarkToXXXLookup(aFeatureSet, mtMarkToLigature) {}
};

class TGPOSCursiveLookup : public TLookupOfKind<kLookupKindCursive, TGPOSCursiveLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSCursiveLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};

// The subtables of an unknown GPOS lookup: they read and write nothing and are empty.
class TGPOSUnknownLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSUnknownLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  void BuildExplorer(TOTLFExplorerGroup&, const TLayoutGlyph*, const TGlyphClass*) override {}
};

// A lookup of a GPOS type the model does not know (0 or above 9, also inside an extension), kept
// in its place as the GSUB one is.
class TGPOSUnknownLookup : public TLookupOfKind<kLookupKindUnknown, TGPOSUnknownLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSUnknownLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};

}  // namespace vm::fe
