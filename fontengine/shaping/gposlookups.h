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
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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
  void Reserve(size_t aCount) { fEntries.reserve(aCount); }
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

// One entry of a single adjustment subtable: the glyphs it adjusts and the adjustment. Value is
// the default master's; Layers holds the value per master of a variable value (empty for a value
// that does not vary).
struct TGPOSSingle {
  TGlyphClass* Class = nullptr;
  // The position in its list at the last RebuildIds; -1 marks an entry that repeats an earlier
  // entry's glyphs.
  int32_t fItemIndex = 0;
  TOTGPOSValue Value;
  TGPOSValueLayers Layers;
  // The default master's value, which comparisons of entries use.
  const TOTGPOSValue& ValueNoMoreUse() const { return Value; }
  // The two classes hold the same glyphs and the values match at every master.
  bool Matches(const TGPOSSingle& aSingle) const;
  TValueFormats GetValueFormats() const { return Value.ValueFormats() | Layers.GetValueFormats(); }
  // Whether the masters of the value's layers are marked for deletion: all of them (drAll), some;
  // drNone for a value that does not vary.
  TDeleteRange ContainsMasterMarkedForDeletion() const;
};

class TGPOSSingleList : public std::vector<TGPOSSingle> {
 public:
  // The first entry whose class holds the same glyphs as aClass; nullptr when none.
  TGPOSSingle* FindSingle(const TGlyphClass* aClass);
  // fItemIndex := position, for every entry.
  void RebuildIds();
  // By the first glyph of each entry's class, then fItemIndex, stably. An entry whose class holds
  // the same glyphs as an earlier entry's (which applies in its place) gets fItemIndex -1 and
  // stays behind that entry, so that the list applies as before. False when the entries were in
  // order already.
  bool SortByGlyphIndex();
  // Deletes the entries marked -1; false when there were none.
  bool RemoveDuplicates();
};

class TGPOSSingleLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSSingleLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  // Non-const access may change the entries: the glyph index is rebuilt on the next use.
  TGPOSSingleList& Entries() { return fIndexBuilt = false, fEntries; }
  const TGPOSSingleList& Items() const { return fEntries; }
  // The union of the entries' value formats.
  TValueFormats GetValueFormats() const;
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
    for (TGPOSSingle& e : fEntries) aVisit(e.Value, e.Layers);
  }
  // The master operations on every entry's value that varies (the value follows its default
  // layer): DeleteMaster deletes, from the last entry to the first, the entries that lose their
  // last layer.
  void ForceDefault(TFontMaster* aMaster) override;
  void ForceIntersections() override;
  void DeleteVarLayers() override;
  void DeleteMaster(TFontMaster* aFontMaster) override;
  void Reinterpolate(TFontMaster* aMaster) override;
  // Undo data of a master deletion (the masters to go marked), little-endian: an Int32 count, then
  // for every entry with a layer at a marked master, in order, Boolean true when it has no other
  // (the deletion takes it away), Int32 position, the entry record. Read back after the deletion,
  // an entry that went is inserted at its position and the others take their records again;
  // "Undo/Redo stream error: Single index out of bounds (%d)" for a position past the entries.
  void SaveToUndoStreamMasters(TStream& aStream) override;
  void LoadFromUndoStreamMasters(TStream& aStream) override;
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
  // The entries of classes marked for deletion go.
  void DeleteMarkedGlyphs() override;
  // Every entry of the class becomes one entry per glyph (one-glyph classes, the same value), in
  // class order where it stood.
  void BreakClass(TGlyphClass* aClass) override;
  void ClearValues() override;
  // Every class's glyphs are flagged as positioned; answers how many were flagged anew.
  int32_t MarkGlyphFlags() override;
  // RebuildIds, then the entries' SortByGlyphIndex: repeated entries are marked, not deleted.
  void SortItems() override;
  // Deletes the entries that the last sort marked as repeats.
  void RemoveDuplicates();
  // Every class broken into one-glyph entries (the first entry of a glyph kept), then rows of
  // equal values joined into classes again by the kerning converter.
  void AutoClass() override;
  // Every class broken into one-glyph entries, sorted, the repeats deleted.
  void PrepareForFontSave() override;
  // Format 2 takes at most 65515 / (value record size) entries: the later ones move to a new
  // subtable right after this one. Format 1 (one value for all) is never split.
  void SplitForSave() override;
  int32_t GetHalfSplitIndex() override;
  void MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) override;
  // The first entry whose class holds the same glyphs as aClass; nullptr when none.
  TGPOSSingle* FindSingle(const TGlyphClass* aClass) { return fEntries.FindSingle(aClass); }
  bool ItemExists(const TGlyphClass* aClass) { return FindSingle(aClass) != nullptr; }
  // The first entry whose class has this name exactly; nullptr when none.
  TGPOSSingle* FindSingleByName(const std::string& aName);

 private:
  TGPOSSingleList fEntries;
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
// master (empty for a value that does not vary). Pairs live by value in their lists: a copy takes
// the source's feature set, an assignment keeps its own (as the lists' pairs are all of the list's
// set); neither copies the reference count or the attached user data.
struct TGPOSPair : public TAbstractFeatureSetObject {
  VM_FS_CLASS(TGPOSPair, EFeatureSetException)

  explicit TGPOSPair(TOpenTypeFeatureSet* aFeatureSet = nullptr, TGlyphClass* aLeft = nullptr, TGlyphClass* aRight = nullptr)
      : TAbstractFeatureSetObject(aFeatureSet), fClassFirst(aLeft), fClassSecond(aRight) {}
  TGPOSPair(const TGPOSPair& aSource) : TAbstractFeatureSetObject(aSource.FeatureSet()) { CopyFrom(aSource); }
  TGPOSPair(TGPOSPair&& aSource) noexcept : TAbstractFeatureSetObject(aSource.FeatureSet()) { MoveFrom(std::move(aSource)); }
  TGPOSPair& operator=(const TGPOSPair& aSource) {
    if (this != &aSource) CopyFrom(aSource);
    return *this;
  }
  TGPOSPair& operator=(TGPOSPair&& aSource) noexcept {
    if (this != &aSource) MoveFrom(std::move(aSource));
    return *this;
  }

  // The position in its list at the last RebuildIds; -1 marks a duplicate of an earlier pair.
  // (First: it takes the room the base leaves after its last member.)
  int32_t fItemIndex = 0;
  TGlyphClass* fClassFirst = nullptr;
  TGlyphClass* fClassSecond = nullptr;
  // Each side is its value at the default master, with layers only when the value varies between
  // masters: a loaded font holds many thousand pairs, most of them of one value everywhere, and a
  // layer for every master on each side of each of them would multiply their memory.
  TOTGPOSValue ValueFirst, ValueSecond;
  TGPOSValueLayers fLayersFirst, fLayersSecond;

  // The name and the comment (the base copy), then the classes with the same ids in this pair's
  // feature set (the same objects when the source is of this set) and copies of both sides.
  // Another set's layers are taken to this set's masters of the same names.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Both sides cleared; the classes stay.
  void Clear() override;
  bool GetEmpty() const override { return AllEmpty(); }

  // The stream record of the project and undo streams (little-endian): Int32 id of the first and
  // of the second class (-1 for class 0), then the first and the second value-layer set, written
  // in the per-master form. The two writers write the same bytes. The name and the comment are
  // not part of it.
  void SaveToProjectStreamQS14(TStream& aStream, const TFontMasters* aMasters) const;
  void SaveToStreamQS14(TStream& aStream, const TFontMasters* aMasters) const { SaveToProjectStreamQS14(aStream, aMasters); }
  // Reads the record: the classes by id from aFeatureSet's class list (an id it does not hold
  // raises EListError), the values in the per-master form above project version 10, else as the
  // default value alone.
  void LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion, TOpenTypeFeatureSet& aFeatureSet);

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
  // Deleting the marked masters leaves the pair no layer: some side varies, and every side that
  // varies has its layers at marked masters only.
  bool GoesWithMarkedMasters() const;

 private:
  // Everything but the value layers, which a copy copies and a move moves.
  void CopyFieldsFrom(const TGPOSPair& aSource);
  void CopyFrom(const TGPOSPair& aSource);
  void MoveFrom(TGPOSPair&& aSource) noexcept;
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
  virtual ~TGPOSPairList() = default;
  TGPOSPairList(const TGPOSPairList&) = default;
  TGPOSPairList(TGPOSPairList&&) noexcept = default;
  TGPOSPairList& operator=(const TGPOSPairList&) = default;
  TGPOSPairList& operator=(TGPOSPairList&&) noexcept = default;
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
  // Every pair put into the list is a pair of the list's feature set.
  void push_back(const TGPOSPair& aPair) { fItems.push_back(Own(TGPOSPair(aPair))); }
  void push_back(TGPOSPair&& aPair) { fItems.push_back(Own(std::move(aPair))); }
  TGPOSPair& emplace_back() { return fItems.emplace_back(fFeatureSet); }
  void resize(size_t aCount) { fItems.resize(aCount, TGPOSPair(fFeatureSet)); }
  void reserve(size_t aCount) { fItems.reserve(aCount); }
  iterator insert(const_iterator aAt, TGPOSPair aPair) { return fItems.insert(aAt, Own(std::move(aPair))); }
  template <class It>
  iterator insert(const_iterator aAt, It aFirst, It aLast) {
    std::vector<TGPOSPair> own;
    for (; aFirst != aLast; ++aFirst) own.push_back(Own(TGPOSPair(*aFirst)));
    return fItems.insert(aAt, std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  // A new empty pair at aAt.
  iterator emplace(const_iterator aAt) { return fItems.emplace(aAt, fFeatureSet); }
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

  // The list's project record: Int32 count, then every pair's stream record (TGPOSPair). Loading
  // appends the pairs once all of them are read; a count the stream cannot hold, a record cut
  // short or a class id the set does not have raises and leaves the list as it was.
  virtual void LoadFromProjectStream(TStream& aStream, int32_t aVersion);
  virtual void SaveToProjectStream(TStream& aStream) const;

 private:
  // aPair as a pair of this list's feature set.
  TGPOSPair Own(TGPOSPair&& aPair) const {
    if (aPair.FeatureSet() == fFeatureSet) return std::move(aPair);
    TGPOSPair own(fFeatureSet);
    own = std::move(aPair);
    return own;
  }
  TOpenTypeFeatureSet* fFeatureSet;  // not owned
  std::vector<TGPOSPair> fItems;
};

// Pairs of other lists, not owned: the pair lists of the format-1 writer's PairSet tables and of
// the kerning conversion. It answers the pair-list questions of its feature set's pairs but frees
// none of them. It is a list of its own rather than a pair list that does not own its items: a
// pair list holds its pairs themselves, side by side, and not one allocation per pair, which a
// loaded font's many pairs would pay for in memory; pointers to pairs cannot share that storage.
class TGPOSPairReferenceList {
 public:
  explicit TGPOSPairReferenceList(TOpenTypeFeatureSet* aFeatureSet = nullptr) : fFeatureSet(aFeatureSet) {}
  virtual ~TGPOSPairReferenceList() = default;
  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  void SetFeatureSet(TOpenTypeFeatureSet* aFeatureSet) { fFeatureSet = aFeatureSet; }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TGPOSPair* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }
  bool IsEmpty() const { return fItems.empty(); }
  const TGPOSPair* First() const { return fItems.front(); }
  void Add(const TGPOSPair* aPair) { fItems.push_back(aPair); }
  // Appends the pair unless that very object is listed already (pairs of equal contents are
  // distinct entries).
  void AddUnique(const TGPOSPair* aPair);
  bool Contains(const TGPOSPair* aPair) const;
  int32_t IndexOf(const TGPOSPair* aPair) const;
  void Clear() { fItems.clear(); }

  // Int32 count, then the id (fId234) of every pair as Int32, in list order.
  virtual void SaveToProjectStream(TStream& aStream) const;
  // Reads nothing and leaves the list as it is: the ids name pairs that the lists owning them
  // read, and no stored form holds a reference list of its own.
  virtual void LoadFromProjectStream(TStream& aStream, int32_t aVersion);

 private:
  TOpenTypeFeatureSet* fFeatureSet;  // not owned
  std::vector<const TGPOSPair*> fItems;
};

class TGPOSPairLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSPairLookupSub, EFeatureSetException)
  TGPOSPairLookupSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent)
      : TAbstractGPOSLookupSub(aFeatureSet, aParent), fItems(aFeatureSet) {}
  // Non-const access may change the pairs: the glyph index is rebuilt on the next use.
  TGPOSPairList& Pairs() { return fIndexBuilt = false, EditableItems(); }
  const TGPOSPairList& Pairs() const { return Items(); }
  // The ValueFormats written: the unions over the pairs' first (second) values; the second also
  // holds the second format the subtable was read with, as a second format consumes the second
  // glyph even when its values are zero. A subtable of empty values that is not the last of its
  // lookup names the first glyph's advance (written as zero), so that its pairs keep ending the
  // lookup's search.
  TValueFormats GetValueFormatsLeft() const;
  TValueFormats GetValueFormatsRight() const;
  // The formats the subtable was read (or loaded) with.
  void SetValueFormats(TValueFormats aFirst, TValueFormats aSecond) {
    fValueFormat1 = aFirst, fValueFormat2 = aSecond, fIndexBuilt = false;
  }
  TValueFormats StoredValueFormatsLeft() const { return fValueFormat1; }
  TValueFormats StoredValueFormatsRight() const { return fValueFormat2; }
  bool PairPosFormat1() const { return fPairPosFormat1; }
  void SetPairPosFormat1(bool aOn) { fPairPosFormat1 = aOn; }
  // The format the writer writes the subtable in: PairPos format 2 for plsfClasses, else format 1
  // (plsfUndefined until a save preparation chooses, ChooseSaveFormat). Subtables split off at the
  // save take it over, so a part with glyph pairs only of a class subtable is still written as
  // classes and its first glyphs still end the lookup's search.
  TPairLookupSaveFormat SaveFormat() const { return fSaveFormat; }
  void SetSaveFormat(TPairLookupSaveFormat aFormat) { fSaveFormat = aFormat; }
  // The project record's flags say format 1; the extra block holds the two value formats the
  // subtable was read with (they decide whether the second glyph is consumed).
  void StoreExtraData(TStream& aStream) override;
  int32_t GetItemCount() const override { return static_cast<int32_t>(PairCount()); }
  // The glyph pairs the class pairs stand for (first glyphs times second glyphs, summed).
  int32_t GetFullItemCount() const override;
  bool GetEmpty() const override { return PairCount() == 0; }
  int32_t GetContextInputCount() const override { return 2; }
  int32_t GetMaxContext() const override { return 2; }
  void Clear() override { EditableItems().clear(), fIndexBuilt = false; }
  // The pairs with their classes (by id from another feature set), values, layers and formats.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another pair subtable, of a lookup of the same kind, whose pairs match in order.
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
  TGPOSPair* FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) { return EditableItems().FindPair(aFirst, aSecond); }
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
  void ClearValues() override;
  // Automatic class kerning: the class pairs broken into glyph pairs, of the pairs of two glyphs
  // the first kept, the glyph pairs converted into class pairs (kernconverter.h), sorted.
  void AutoClass() override;
  int32_t MarkGlyphFlags() override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // RebuildIds, then SortByGlyphIndex: duplicates are marked, not removed.
  void SortItems() override;
  void RemoveDuplicates();
  // SortItems, then RemoveDuplicates: of pairs of the same classes only the first stays.
  void RemoveDuplicatePairs();
  // RemoveDuplicatePairs (the lookup chose the format first: TGPOSPairLookup::PrepareForFontSave).
  void PrepareForFontSave() override;
  // The split of a subtable that compiles to more than 65,535 bytes is not this subtable's
  // SplitForSave slot (which does nothing here) but the table writer's SplitSubTablesForSave
  // (otlwriter/subtablewriters.h), run on every save right after the save preparation: the split
  // measures the subtable by compiling it with the writer's own subtable writers and table
  // optimizer, and the layout model's layer cannot call the writer's layer above it.
  // The segment's StorePair is handed the two positions and values, not the pair and its glyphs:
  // the trace keeps each step as its text, made from the glyphs at the two positions and the
  // values, and no reader of the trace asks it for the pair, as for the other Store steps.
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aVisit) override {
    fIndexBuilt = false;
    for (TGPOSPair& p : EditableItems()) aVisit(p.ValueFirst, p.fLayersFirst), aVisit(p.ValueSecond, p.fLayersSecond);
  }
  // The master operations on both sides of every pair, where they vary (each value follows its
  // default layer): DeleteMaster deletes, from the last pair to the first, the pairs that keep no
  // layer on either side.
  void ForceDefault(TFontMaster* aMaster) override;
  void ForceIntersections() override;
  void DeleteVarLayers() override;
  void DeleteMaster(TFontMaster* aFontMaster) override;
  void Reinterpolate(TFontMaster* aMaster) override;
  // Undo data of a master deletion, as the single adjustment's, over the pairs with a layer at a
  // marked master (true: the deletion leaves the pair no layer, GoesWithMarkedMasters); "Pair"
  // names the list in the error.
  void SaveToUndoStreamMasters(TStream& aStream) override;
  void LoadFromUndoStreamMasters(TStream& aStream) override;

 private:
  void ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  void ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  // What the classes allow: plsfSingle (format 1 kept, or one-glyph classes only), plsfClasses
  // (disjoint first classes and disjoint second classes), plsfUndefined (classes that overlap).
  TPairLookupSaveFormat FormatForClasses() const;
  // The pairs, made first from the packed pairs when the subtable holds them (const: asking for
  // the pairs changes no answer of the subtable).
  TGPOSPairList& Items() const;
  // The pairs to change: made first, and the packed pairs let go.
  TGPOSPairList& EditableItems();
  size_t PairCount() const;
  // A read-only set's pairs without device tables, as the table's 16-bit fields, until the pairs
  // themselves are asked for: a loaded font holds many thousand pairs that only its shaping reads,
  // and a pair object takes many times a record's bytes. Glyph pairs (PairPos format 1) keep their
  // records; class pairs (format 2) keep their classes (made as the pairs would make them) and the
  // value records of every class cell.
  struct TPackedPairs {
    struct TRun {
      uint16_t First = 0;  // the first glyph id (an id past the font's glyphs read as 0)
      uint16_t Count = 0;
      uint32_t Start = 0;  // its first record
    };
    std::vector<TRun> Runs;         // one per covered glyph, in coverage order
    std::vector<uint32_t> ByFirst;  // the runs by first glyph id, each glyph's in coverage order
    // Per record: the second glyph id (read as the first), the first value's fields, the second's.
    // Class pairs: per cell (row by row), the two values' fields.
    std::vector<uint16_t> Words;
    uint16_t RecordWords = 1;
    size_t Count = 0;  // the pairs they stand for
    // Class pairs: the first class of each row read and the second class of each column (nullptr:
    // no pair names it), the rows and columns of the classes' glyph ids (ascending by id), and
    // whether some pair is of a class of more than a glyph (or of a first class alone).
    bool ByClass = false, ClassBased = false;
    int32_t Rows = 0, Columns = 0;
    std::vector<TGlyphClass*> FirstClasses, SecondClasses;
    std::vector<std::pair<uint16_t, uint16_t>> FirstRows, SecondColumns;
  };
  // Whether the subtable's pairs are packed when read: a read-only set, no device tables.
  bool CanPack() const;
  // The packed form of a format-1 subtable, else nullptr (editable set, device tables).
  std::unique_ptr<TPackedPairs> PackFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart, const std::vector<uint16_t>& aSets,
                                            const std::vector<uint16_t>& aCovered) const;
  // The class pairs' glyph ids by row and column; false when a glyph id is in two rows or two
  // columns (the pairs are then made, which try every class holding it).
  static bool IndexPackedClasses(TPackedPairs& aPacked, int32_t aGlyphCount);
  bool ApplyPackedClasses(TScriptSegment& aSegment, int32_t aIndex, int32_t aNext) const;
  // The pair of the two glyphs from the packed pairs: what the pairs made of them would answer.
  bool ApplyPacked(TScriptSegment& aSegment, int32_t aIndex, int32_t aNext) const;
  void Unpack() const;
  mutable TGPOSPairList fItems;
  mutable std::unique_ptr<const TPackedPairs> fPacked;
  mutable std::atomic<bool> fPackedOnly{false};  // fPacked holds the pairs, fItems does not yet
  bool fPackedSorted = false;                     // SortItems was asked while they were packed
  TValueFormats fValueFormat1 = 0, fValueFormat2 = 0;
  bool fPairPosFormat1 = false;
  TPairLookupSaveFormat fSaveFormat = plsfUndefined;
  mutable TGlyphEntryIndex fIndex;
  // Kept with the index: the second glyph of an applied pair is consumed when the subtable has
  // second values (GetValueFormatsRight not empty), as the table written from it says.
  mutable bool fIndexBuilt = false, fClassBased = false, fConsumesSecond = false;
  // The pair of two glyphs found in constant time, for a read-only set: the first glyphs with the
  // same pairs share a list number, the second classes are numbered, and the table gives for a
  // list and a second class the list's first pair of that class (what trying the list's pairs in
  // order would find).
  struct TPairTable {
    uint32_t Generation = 0;
    uint32_t IndexBuild = 0;   // the glyph index it was made with (fIndexBuilds)
    TGlyphEntryIndex Lists;    // first glyph id -> its list number (one entry)
    TGlyphEntryIndex Seconds;  // second glyph id -> the numbers of the second classes holding it
    std::vector<int32_t> Last;  // per list: its last pair (the first class a failed search names)
    int32_t SecondCount = 0;
    // Pairs[list * SecondCount + second], -1 for none. Empty when the table would be too large
    // (the pairs are then tried in order, as for a set that may change).
    std::vector<int32_t> Pairs;
  };
  // The table of the set's read-only state and of the current glyph index, made when first asked;
  // nullptr for an editable set.
  const TPairTable* PairTable() const;
  // The table once made, or once the pairs tried in order have cost more than making it would
  // save; nullptr while they have not (a line or two tries a few first glyphs, and making the table
  // reads every glyph of every class of the subtable).
  const TPairTable* PairTableAfterTries() const;
  static constexpr uint32_t kPairTriesBeforeTable = 2048, kPairTriesPerCall = 64;
  mutable std::atomic<uint32_t> fPairTries{0};  // the pairs tried in order
  std::unique_ptr<TPairTable> MakePairTable() const;
  // The first pair of the first glyph aFirst with the second glyph aSecond, by the table; aLast:
  // the last pair of the first glyph's list (nullptr when the glyph has none).
  const TGPOSPair* TablePair(const TPairTable& aTable, int32_t aFirst, int32_t aSecond, const TGPOSPair*& aLast) const;
  mutable uint32_t fIndexBuilds = 0;
  // The current table, and every table made (one, unless the set was made editable and read-only
  // again): a reader on another thread may still hold an older one.
  mutable std::atomic<const TPairTable*> fPairTable{nullptr};
  mutable std::vector<std::unique_ptr<const TPairTable>> fPairTables;
};

// ---- attachments ----

// One mark class of a mark attachment subtable and the anchor class that joins its glyphs to the
// bases (the anchor class stands for the OpenType mark class; several pairs may share one).
struct TMarkBaseSetAnchorPair {
  TGlyphClass* fMarkClass = nullptr;
  TAnchorClass* fAnchorClass = nullptr;
  TGlyphClass* MarkClass() const { return fMarkClass; }
  TAnchorClass* AnchorClass() const { return fAnchorClass; }
  // Both the same objects.
  bool Matches(const TMarkBaseSetAnchorPair& aItem) const {
    return fMarkClass == aItem.fMarkClass && fAnchorClass == aItem.fAnchorClass;
  }
};

class TMarkBaseSetAnchorPairList : public std::vector<TMarkBaseSetAnchorPair> {
 public:
  // The anchor class of the first pair whose mark class holds the glyph; nullptr when none.
  TAnchorClass* AnchorClassByGlyph(const TLayoutGlyph* aGlyph) const;
  // The anchor class of the first pair of that mark class (the same object); nullptr when none.
  TAnchorClass* FindAnchor(const TGlyphClass* aMarkClass) const;
  // Appends a pair of the two (an existing pair is not looked for).
  TMarkBaseSetAnchorPair& ForceAnchor(TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass);
  // Deletes the first pair of the mark class and answers its anchor class in aClass; false when
  // there is none.
  bool RemoveByMark(const TGlyphClass* aMarkClass, TAnchorClass*& aClass);
  // The first pair of the mark class takes the anchor class; false when there is none.
  bool UpdateAnchor(const TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass);
};

// The anchor classes of a subtable's OpenType mark classes: position i is mark class i.
class TAnchorClassReferenceList : public std::vector<TAnchorClass*> {
 public:
  // The position of the class, appended when missing.
  int32_t AddUnique(TAnchorClass* aClass);
  // The position of the class; -1 when missing.
  int32_t IndexOf(const TAnchorClass* aClass) const;
};

// The classes that automatic classes gather the one-glyph marks of an anchor class into, in the
// order the anchor classes are first met.
class TMarkAutoClass {
 public:
  explicit TMarkAutoClass(TOpenTypeFeatureSet* aFeatureSet) : fFeatureSet(aFeatureSet) {}
  // The automatic class of the anchor class, made on first use.
  TGlyphClass& ForAnchorClass(TAnchorClass* aAnchorClass);
  std::vector<std::pair<TAnchorClass*, std::unique_ptr<TGlyphClass>>>& Items() { return fItems; }

 private:
  TOpenTypeFeatureSet* fFeatureSet;
  std::vector<std::pair<TAnchorClass*, std::unique_ptr<TGlyphClass>>> fItems;
};

// The attachment subtables' base: two lists of glyph classes, the bases (the glyphs something
// attaches to) and the marks (the glyphs that attach), and the reading of anchor tables.
class TGPOSXXXLookupSub : public TAbstractGPOSLookupSub {
 public:
  VM_FS_CLASS(TGPOSXXXLookupSub, EFeatureSetException)
  using TAbstractGPOSLookupSub::TAbstractGPOSLookupSub;
  // Non-const access may change the list: the glyph indexes are rebuilt on the next use.
  std::vector<TGlyphClass*>& Base() { return fIndexBuilt = false, fBases; }
  const std::vector<TGlyphClass*>& Base() const { return fBases; }
  // The mark classes in order.
  virtual std::vector<TGlyphClass*> Mark() const { return fMarks; }
  // (glyphs of the base classes) x (glyphs of the mark classes).
  int32_t GetItemCount() const override;
  // Without bases or without marks nothing can attach.
  bool GetEmpty() const override { return fBases.empty() || fMarks.empty(); }
  int32_t GetMaxContext() const override { return 1; }
  void Clear() override { fBases.clear(), fMarks.clear(), fIndexBuilt = false; }
  void ReferenceClasses(bool aIncludeSingle) override;
  // A node per base class holding the glyph (and per base class that is the class), then the same
  // for the mark classes.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  int32_t MarkGlyphFlags() override;

  // The anchor table at the stream's position for the glyph into the anchor store (format 3 in a
  // variable font: for every master its VariationIndex tables reach); false when the table lies
  // outside the stream. Format 2's contour point and unknown formats only warn.
  bool DoReadAnchor(TStream& aStream, TLayoutGlyph* aGlyph, TAnchorClass* aAnchorClass, bool aMark, int32_t aComponentIndex);
  bool ReadAnchor(TStream& aStream, TLayoutGlyph* aGlyph, TAnchorClass* aAnchorClass, bool aMark) {
    return DoReadAnchor(aStream, aGlyph, aAnchorClass, aMark, 0);
  }
  // A ligature component's anchor (base side).
  bool ReadComponentAnchor(TStream& aStream, TLayoutGlyph* aGlyph, TAnchorClass* aAnchorClass, int32_t aComponentIndex) {
    return DoReadAnchor(aStream, aGlyph, aAnchorClass, false, aComponentIndex);
  }

 protected:
  // The anchor at aStart + aOffset; false for a zero offset or one outside the stream. The
  // stream's position is kept.
  bool ReadAnchorAt(TStream& aStream, int64_t aStart, uint16_t aOffset, TLayoutGlyph* aGlyph, TAnchorClass* aAnchorClass,
                    bool aMark, int32_t aComponentIndex);
  std::vector<TGlyphClass*> fBases, fMarks;
  mutable bool fIndexBuilt = false;
};

// Mark-to-base (kind 3) and mark-to-mark (kind 4); the mark-to-ligature subtable derives from it.
// The mark list is the pairs': one mark class per pair, in pair order.
class TGPOSMarkToXXXLookupSub : public TGPOSXXXLookupSub {
 public:
  VM_FS_CLASS(TGPOSMarkToXXXLookupSub, EFeatureSetException)
  using TGPOSXXXLookupSub::TGPOSXXXLookupSub;
  std::vector<TGlyphClass*>& BaseClasses() { return Base(); }
  // Non-const access may change the pairs: the glyph indexes are rebuilt on the next use.
  TMarkBaseSetAnchorPairList& MarkPairs() { return fIndexBuilt = false, fPairs; }
  TMarkBaseSetAnchorPairList& Pairs() { return MarkPairs(); }
  const TMarkBaseSetAnchorPairList& Pairs() const { return fPairs; }
  // The pairs' mark classes (the mark list is kept in the pairs).
  std::vector<TGlyphClass*> Mark() const override;
  bool GetEmpty() const override { return fBases.empty() || fPairs.empty(); }
  void Clear() override { TGPOSXXXLookupSub::Clear(), fPairs.clear(); }
  // Reads the header, both coverages, the MarkArray, then the BaseArray (ReadBaseArray).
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
  // One reference on every pair's anchor class, on its base-side anchor of every base glyph and
  // on its mark-side anchor of every glyph of its mark class.
  void ReferenceAnchors() override;
  // The one-glyph bases become one automatic class ("M2B_B_" / "M2M_B_"); the one-glyph marks of
  // each anchor class one class of that anchor class ("M2B_M_" / "M2M_M_"), after the marks left.
  void AutoClass() override;
  void DeleteMarkedGlyphs() override;
  TAnchorClass* AnchorClassByGlyph(const TLayoutGlyph* aGlyph) const { return fPairs.AnchorClassByGlyph(aGlyph); }
  bool RemoveByMark(const TGlyphClass* aMarkClass, TAnchorClass*& aClass) { return MarkPairs().RemoveByMark(aMarkClass, aClass); }
  bool UpdateAnchor(const TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass) {
    return MarkPairs().UpdateAnchor(aMarkClass, aAnchorClass);
  }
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
  // The bytes of a BaseArray of the class's glyphs for the anchor classes, without its anchors.
  virtual int32_t GetBaseArraySize(const TGlyphClass& aBaseClass, const TAnchorClassReferenceList& aAnchorClasses) const;
  // The BaseArray at the stream's position: the base classes and their anchors. Raises when its
  // count is not the coverage's.
  virtual void ReadBaseArray(TStream& aStream, const std::vector<uint16_t>& aBaseCoverage,
                             const TAnchorClassReferenceList& aAnchorClasses);

 protected:
  // The MarkArray at the stream's position: the mark classes, their pairs and anchors. Raises
  // when its count is not the coverage's or a record names a class past the count.
  void ReadMarkArray(TStream& aStream, const std::vector<uint16_t>& aMarkCoverage, const TAnchorClassReferenceList& aAnchorClasses);
  // The base list's class of the covered glyphs: the one-glyph class of one glyph, else a class of
  // the feature set (named anew when it is new).
  TGlyphClass* BaseClassOf(const std::vector<uint16_t>& aCoverage);
  bool IsMarkToBase() const;
  TMarkBaseSetAnchorPairList fPairs;

 private:
  void BuildIndex() const;
  // How many components the ligature substitutions that make aLigature join (the base and
  // ligature glyphs of an item's input; the most when several make it; 0 when none does). A
  // read-only set's counts are taken once per read-only generation, an editable set is asked
  // afresh (its glyphs' calculated counts also follow single substitutions of ligatures and the
  // anchors' component counts, so they do not tell).
  int32_t SubstitutionComponents(const TLayoutGlyph* aLigature) const;
  mutable TGlyphEntryIndex fBaseIndex, fMarkIndex;
  mutable std::unordered_map<int32_t, int32_t> fSubstitutionComponents;
  mutable uint32_t fSubstitutionComponentsGeneration = 0;
  mutable bool fSubstitutionComponentsBuilt = false;
};

// Mark-to-ligature (kind 6): the bases are ligatures whose anchors are kept per component.
class TGPOSMarkToLigatureLookupSub : public TGPOSMarkToXXXLookupSub {
 public:
  VM_FS_CLASS(TGPOSMarkToLigatureLookupSub, EFeatureSetException)
  using TGPOSMarkToXXXLookupSub::TGPOSMarkToXXXLookupSub;
  // One reference on every component's anchor of the ligatures (their used component count) and
  // on the marks' anchors, per pair.
  void ReferenceAnchors() override;
  // The bytes of the LigatureArray without its anchors: count and offsets, and per ligature its
  // count and one offset per used component and anchor class.
  int32_t LigatureArraySize(const TGlyphClass& aBaseClass, const TAnchorClassReferenceList& aAnchorClasses) const;
  // The same for the subtable's own ligatures and anchor classes.
  int32_t LigatureArraySize() const;
  int32_t GetBaseArraySize(const TGlyphClass& aBaseClass, const TAnchorClassReferenceList& aAnchorClasses) const override {
    return LigatureArraySize(aBaseClass, aAnchorClasses);
  }
  // The LigatureArray: the ligature classes and every component's anchors. Raises when its count
  // is not the coverage's.
  void ReadBaseArray(TStream& aStream, const std::vector<uint16_t>& aBaseCoverage,
                     const TAnchorClassReferenceList& aAnchorClasses) override;
  // One LigatureAttach table at the stream's position; the glyph's component count is raised to
  // the table's. False when no anchor was read.
  bool ReadLigatureAttach(TStream& aStream, TLayoutGlyph* aGlyph, const TAnchorClassReferenceList& aAnchorClasses);
  // One ComponentRecord at the stream's position (offsets from aStart, the LigatureAttach table);
  // false when no anchor was read.
  bool ReadComponentRecord(TStream& aStream, int64_t aStart, int32_t aComponentIndex, TLayoutGlyph* aGlyph,
                           const TAnchorClassReferenceList& aAnchorClasses);
};

// Cursive attachment (kind 7): the bases are the glyphs with an exit anchor, the marks those with
// an entry anchor, each glyph as its one-glyph class; the anchors are the entry/exit class's.
class TGPOSCursiveLookupSub : public TGPOSXXXLookupSub {
 public:
  VM_FS_CLASS(TGPOSCursiveLookupSub, EFeatureSetException)
  using TGPOSXXXLookupSub::TGPOSXXXLookupSub;
  std::vector<TGlyphClass*>& Exits() { return Base(); }
  std::vector<TGlyphClass*>& Entries() { return fIndexBuilt = false, fMarks; }
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another cursive subtable whose lists hold the same classes at every position.
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  void ReferenceAnchors() override;
  void RemoveClass(TGlyphClass* aClass) override;
  // A class of exits or entries is replaced by its glyphs' one-glyph classes.
  void BreakClass(TGlyphClass* aClass) override;
  void DeleteMarkedGlyphs() override;
  // Format 1 (ReadCursiveFormat1); another format leaves the subtable empty.
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // The coverage and EntryExit records after the format word (offsets from aStart). Raises when
  // the record count is not the coverage's.
  void ReadCursiveFormat1(TStream& aStream, int64_t aStart);
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  // The glyph's entry or exit anchor at a shaping layer (the stored master's, else interpolated
  // there, held in aHold); nullptr when missing or NULL.
  const TOTGPOSAnchor* InstanceNeededEntry(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                                           std::unique_ptr<TVarAnchorLayerInstance>& aHold) const;
  const TOTGPOSAnchor* InstanceNeededExit(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                                          std::unique_ptr<TVarAnchorLayerInstance>& aHold) const;

 private:
  mutable TGlyphEntryIndex fExitIndex, fEntryIndex;
};

// The first pair of the lookup's pair subtables (subtables and pairs in order) whose first and
// second classes have these names exactly; nullptr when none.
TGPOSPair* FindPairByClassNames(TAbstractFeatureSetLookup& aLookup, const std::string& aFirst, const std::string& aSecond);
// The first entry of the lookup's single adjustment subtables (subtables and entries in order)
// whose class has this name exactly; nullptr when none.
TGPOSSingle* FindSingleByName(TAbstractFeatureSetLookup& aLookup, const std::string& aName);
// The value at aDstMaster of a value with its layers set to aValue: at the default master (or
// none) the value itself and its default layer; at another master that master's layer (a value
// that did not vary gets its default layer first).
void SetValueAtMaster(TOTGPOSValue& aValue, TGPOSValueLayers& aLayers, TFontMaster* aDstMaster, const TFontMasters* aMasters,
                      const TOTGPOSValue& aNew);
// The values of aSrcLookup, a single adjustment lookup of another feature set (usually another
// font), at aSrcMaster become aLookup's values at aDstMaster. Entries are matched by their
// classes' names; an entry this lookup lacks is made (its classes by glyph names; skipped when
// this font lacks a glyph), in the subtable of the same position (or the last one). Nothing for
// a lookup without subtables; raises when aSrcLookup has other subtables.
void ImportSingleMaster(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, const TAbstractFeatureSetLookup& aSrcLookup,
                        const TBaseLayer* aSrcMaster);

// The values of aSrcLookup, a pair adjustment lookup of another feature set (usually another
// font), at aSrcMaster become aLookup's values at aDstMaster on both sides. Pairs are matched by
// their classes' names (FindPairByClassNames); a pair this lookup lacks is appended, with its
// classes resolved by names and a layer for every master on both sides, to the subtable of the
// same position (or the last one); it is skipped when this font lacks a glyph of its classes.
// Nothing for a lookup without subtables; raises when aSrcLookup has other subtables.
void ImportPairMaster(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, const TAbstractFeatureSetLookup& aSrcLookup,
                      const TBaseLayer* aSrcMaster);

class TGPOSSingleLookup : public TLookupOfKind<1, TGPOSSingleLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSSingleLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
  // The values of aSrcMaster in aSrcLookup's entries become those of aDstMaster here, entries
  // matched by their classes' names (ImportSingleMaster).
  void ImportMaster(TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup, TFontMaster* aSrcMaster) override {
    ImportSingleMaster(*this, aDstMaster, aSrcLookup, aSrcMaster);
  }
};
class TGPOSPairLookup : public TLookupOfKind<2, TGPOSPairLookupSub, TAbstractGPOSLookup> {
 public:
  VM_FS_CLASS(TGPOSPairLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
  std::string_view LogTagName() const override { return "OTLF:GPOS.Pair:Analysis"; }
  // Every subtable's ChooseSaveFormat, in order, then every subtable's PrepareForFontSave.
  void PrepareForFontSave() override {
    for (TAbstractFeatureSetLookupSub* sub : SubTables()) static_cast<TGPOSPairLookupSub*>(sub)->ChooseSaveFormat();
    TLookupOfKind::PrepareForFontSave();
  }
  // The values of aSrcMaster in aSrcLookup's pairs become those of aDstMaster here, pairs matched
  // by their classes' names (ImportPairMaster).
  void ImportMaster(TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup, TFontMaster* aSrcMaster) override {
    ImportPairMaster(*this, aDstMaster, aSrcLookup, aSrcMaster);
  }
  // The first pair, subtables and pairs in order, whose classes bear these names; nullptr.
  TGPOSPair* FindPairByClassNames(const std::string& aFirst, const std::string& aSecond) {
    return vm::fe::FindPairByClassNames(*this, aFirst, aSecond);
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
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TGPOSMarkToLigatureLookupSub>; }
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
