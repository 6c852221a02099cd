#pragma once
// The GSUB lookup kinds that replace glyphs without context: single, multiple, alternate and
// ligature substitution, on one item model (an input sequence of glyph classes and an output
// sequence of glyph classes), with their readers and their rules at one glyph position.
//
// Binary layouts (big-endian, offsets from the subtable's format word):
//   single 1:    format u16, coverageOffset u16, deltaGlyphID i16
//   single 2:    format u16, coverageOffset u16, glyphCount u16, substituteGlyphIDs u16[glyphCount]
//   multiple 1:  format u16, coverageOffset u16, sequenceCount u16, sequenceOffsets u16[]
//                Sequence: glyphCount u16, substituteGlyphIDs u16[glyphCount]
//   alternate 1: format u16, coverageOffset u16, alternateSetCount u16, alternateSetOffsets u16[]
//                AlternateSet: glyphCount u16, alternateGlyphIDs u16[glyphCount]
//   ligature 1:  format u16, coverageOffset u16, ligatureSetCount u16, ligatureSetOffsets u16[]
//                LigatureSet: ligatureCount u16, ligatureOffsets u16[] (from the set)
//                Ligature: ligatureGlyph u16, componentCount u16, componentGlyphIDs u16[count - 1]
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/layout/glyphclass.h"
#include "fontengine/layout/lookup.h"

namespace vm::fe {

class TScriptSegment;
class TGlyphNameData;
class TOpenTypeCoverageTable;

// One substitution of a single-substitution subtable: a glyph and its substitute.
struct TFlatListItem {
  TLayoutGlyph* Left = nullptr;
  TLayoutGlyph* Right = nullptr;
};

// Glyph-to-glyph substitutions as the font stores them, at most one per glyph.
class TFlatItemList {
 public:
  using const_iterator = std::vector<TFlatListItem>::const_iterator;
  // Appends the pair unless an entry of aLeft is already there (the first pair for a glyph wins);
  // true when it was appended.
  bool AddUnique(TLayoutGlyph* aLeft, TLayoutGlyph* aRight);
  // By the glyph index of Left, ascending; entries of equal index keep their order.
  void SortByGlyphId();
  void Clear();
  size_t size() const { return fItems.size(); }
  bool empty() const { return fItems.empty(); }
  const TFlatListItem& front() const { return fItems.front(); }
  const TFlatListItem& operator[](size_t aIndex) const { return fItems[aIndex]; }
  const_iterator begin() const { return fItems.begin(); }
  const_iterator end() const { return fItems.end(); }

 private:
  std::vector<TFlatListItem> fItems;
  std::unordered_set<const TLayoutGlyph*> fLefts;
};

class TGSUBSimpleItem;

// One covered glyph of a multiple or an alternate substitution subtable: the glyph, the item the
// rules apply to it and the glyph's place in the item's first input class (which picks the glyph of
// a many-glyph output class of a multiple substitution).
struct TFlatListItemMultiple {
  TLayoutGlyph* Left = nullptr;
  const TGSUBSimpleItem* Item = nullptr;
  int32_t Position = 0;
};
using TFlatItemListMultiple = std::vector<TFlatListItemMultiple>;
// An alternate set's entry has the same parts.
using TFlatListItemAlternate = TFlatListItemMultiple;
using TFlatItemListAlternate = std::vector<TFlatListItemAlternate>;

// How many glyphs of one script a count met.
struct TScriptCount {
  uint32_t Script = 0;
  int32_t Count = 0;
};

// Scripts in the order first met, each with its count.
class TScriptCountList {
 public:
  // One more of aScript (an entry of count 0 is appended for a script not met before).
  void AddScript(uint32_t aScript);
  // The entry of the script; nullptr when it was not met.
  const TScriptCount* FindScript(uint32_t aScript) const;
  // The script met most often, the earliest of equal counts; 4 (a script without a tag) when none
  // was met.
  uint32_t MostPopularScript() const;
  const std::vector<TScriptCount>& Items() const { return fItems; }

 private:
  std::vector<TScriptCount> fItems;
};

enum TGSUBSimpleItemType : uint8_t { sitInvalid = 0, sitSingle = 1, sitMultiple = 2, sitAlternate = 3, sitLigature = 4 };

// For splitting a subtable of aCount entries whose entry i applies at the glyphs of aClassOf(i)
// (nullptr: at none): the position k closest to the middle from which the later entries can move
// to a subtable of their own, no glyph having entries on both sides of k; -1 when none divides.
int32_t DividingIndex(int32_t aCount, const std::function<const TGlyphClass*(int32_t)>& aClassOf);

// For entries sorted by glyph id (aGlyphOf): per glyph id from 0 to the largest, the position of
// its first entry (of the next glyph's when it has none), then the end; empty (look the glyph up
// by search) where the ids are too sparse for a table of their own (more than 16 per entry).
template <class E, class G>
std::vector<uint32_t> FirstEntryTable(const std::vector<E>& aEntries, G aGlyphOf) {
  std::vector<uint32_t> start;
  if (aEntries.empty() || aGlyphOf(aEntries.back()) < 0) return start;
  const size_t size = static_cast<size_t>(aGlyphOf(aEntries.back())) + 2;
  if (size > 16 * aEntries.size() + 256) return start;
  start.resize(size);
  size_t e = 0;
  for (size_t g = 0; g < size; ++g) {
    while (e < aEntries.size() && aGlyphOf(aEntries[e]) < static_cast<int64_t>(g)) ++e;
    start[g] = static_cast<uint32_t>(e);
  }
  return start;
}
// The position of the first entry of aGlyph (0 or more) or past it, from a FirstEntryTable of
// aCount entries; -1 when the table has none (search).
inline int64_t FirstEntryOf(const std::vector<uint32_t>& aStart, int32_t aGlyph, size_t aCount) {
  if (aStart.empty()) return -1;
  return static_cast<size_t>(aGlyph) + 1 < aStart.size() ? aStart[static_cast<size_t>(aGlyph)] : static_cast<int64_t>(aCount);
}

enum TGSUBSimpleItemFlag : uint8_t { sifMarkedForDeletion = 1, sifMarkedAsAlternate = 2 };
using TGSUBSimpleItemFlags = uint8_t;

// One rule: input classes, output classes. fItemIndex numbers the items before a sort; -1 marks
// a duplicate by input, which the rules pass over (the first rule for an input wins).
// sifMarkedAsAlternate makes a one-input item an alternate rule; sifMarkedForDeletion is set on an
// item whose glyphs a deletion's undo record recorded.
class TGSUBSimpleItem : public TAbstractFeatureSetObject {
 public:
  VM_FS_CLASS(TGSUBSimpleItem, EFeatureSetException)
  explicit TGSUBSimpleItem(TOpenTypeFeatureSet* aFeatureSet)
      : TAbstractFeatureSetObject(aFeatureSet), fInput(aFeatureSet), fOutput(aFeatureSet) {}
  TGlyphClassReferenceList& Input() { return fInput; }
  TGlyphClassReferenceList& Output() { return fOutput; }
  const TGlyphClassReferenceList& Input() const { return fInput; }
  const TGlyphClassReferenceList& Output() const { return fOutput; }
  TGSUBSimpleItemType ItemType() const;
  TGSUBSimpleItemFlags Flags() const { return fFlags; }
  void SetFlags(TGSUBSimpleItemFlags aFlags) { fFlags = aFlags; }
  bool IsAlternate() const { return (fFlags & sifMarkedAsAlternate) != 0; }
  void SetAlternate(bool aAlternate) {
    fFlags = static_cast<TGSUBSimpleItemFlags>(aAlternate ? fFlags | sifMarkedAsAlternate : fFlags & ~sifMarkedAsAlternate);
  }
  // The input lists match (same count, equal classes position by position).
  bool MatchesInput(const TGSUBSimpleItem& aItem) const { return fInput.Matches(aItem.fInput); }
  bool Matches(const TGSUBSimpleItem& aItem) const { return MatchesInput(aItem) && fOutput.Matches(aItem.fOutput); }
  // Some class reference of the item is empty (nil).
  bool HasInvalidReference() const {
    return std::find(fInput.begin(), fInput.end(), nullptr) != fInput.end() || std::find(fOutput.begin(), fOutput.end(), nullptr) != fOutput.end();
  }
  // A glyph of one of the item's classes is pending deletion.
  bool Deleting() const { return fInput.Deleting() || fOutput.Deleting(); }
  // One of the item's classes has glyphs pending deletion by its deletion flags.
  bool HasGlyphsDeleting() const { return ((fInput.Flags() | fOutput.Flags()) & kgfHasGlyphsDeleting) != 0; }
  void ReferenceClasses(bool aIncludeSingle);
  // The item's project record: its name and comment, the input and the output class references
  // (featuresetstreams.h). Reading resolves the classes by id in the item's
  // feature set and raises for an id it does not hold.
  void SaveToProjectStreamQS14(TStream& aStream) const;
  void LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion);
  int32_t fItemIndex = 0;

 private:
  TGlyphClassReferenceList fInput, fOutput;
  TGSUBSimpleItemFlags fFlags = 0;
};

// Rules of simple substitutions that other lists own, in the order added.
class TGSUBSimpleReferenceList {
 public:
  using const_iterator = std::vector<const TGSUBSimpleItem*>::const_iterator;
  void Add(const TGSUBSimpleItem* aItem) { fItems.push_back(aItem); }
  void Clear() { fItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  const TGSUBSimpleItem& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  const_iterator begin() const { return fItems.begin(); }
  const_iterator end() const { return fItems.end(); }

 private:
  std::vector<const TGSUBSimpleItem*> fItems;
};

// One ligature of a ligature substitution subtable as the font stores it: its first glyph, its
// position before the sort, and its own rule of one-glyph classes (the list's): the components,
// first one first, and the ligature glyph the subtable's rule chooses for them.
struct TFlatListItemLigature {
  TLayoutGlyph* Left = nullptr;
  int32_t Index = 0;
  std::unique_ptr<TGSUBSimpleItem> Item;
};
class TFlatItemListLigature : public std::vector<TFlatListItemLigature> {
 public:
  // Index := position, then sorted by the glyph index of Left, equal glyphs by Index.
  void SortByGlyphId();
  // The one-glyph class of the glyph that the entries' rules use, owned by the list (the feature
  // set's class list is not touched).
  TGlyphClass* ClassOf(TOpenTypeFeatureSet* aFeatureSet, TLayoutGlyph* aGlyph);

 private:
  std::unordered_map<const TLayoutGlyph*, std::unique_ptr<TGlyphClass>> fClasses;
};

// The owned items of a simple substitution subtable, in rule order. Generation() changes with
// every change of the list itself (items added, taken out, moved, reordered).
class TGSUBSimpleList {
 public:
  using TItems = std::vector<std::unique_ptr<TGSUBSimpleItem>>;
  explicit TGSUBSimpleList(TOpenTypeFeatureSet* aFeatureSet) : fFeatureSet(aFeatureSet) {}

  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  // Raises EListError outside the list.
  TGSUBSimpleItem& Items(int32_t aIndex) const;
  TItems::const_iterator begin() const { return fItems.begin(); }
  TItems::const_iterator end() const { return fItems.end(); }
  uint64_t Generation() const { return fGeneration; }

  // Room for aCount items in all, made at once (does not count as a change).
  void Reserve(int32_t aCount) { fItems.reserve(static_cast<size_t>(std::max(aCount, 0))); }
  // A new empty item appended.
  TGSUBSimpleItem& Add();
  void Add(std::unique_ptr<TGSUBSimpleItem> aItem);
  // At aIndex, clamped to the list.
  void Insert(int32_t aIndex, std::unique_ptr<TGSUBSimpleItem> aItem);
  // Taken out of the list (its position closes up) and handed over.
  std::unique_ptr<TGSUBSimpleItem> Extract(int32_t aIndex);
  void Delete(int32_t aIndex) { Extract(aIndex); }
  void Clear();

  // sitInvalid for no items, else the first item's type merged with every later one's (a single
  // rule fits a multiple or a ligature list, never an alternate one).
  TGSUBSimpleItemType GetItemType() const;
  // Some item has the input of aItem.
  bool InputExists(const TGSUBSimpleItem& aItem) const;
  // Emptied, then a copy of every item of aItems: the input and output lists taken through their
  // AssignQS14 (by id when aItems belongs to another feature set); flags, names and comments stay
  // behind.
  void AssignFrom(const TGSUBSimpleList& aItems);
  // The items of aItems appended in order and aItems left empty.
  void AssignMove(TGSUBSimpleList& aItems);
  // This list emptied, then the one-glyph rules of aItem: every combination of its input glyphs
  // (the first position varying slowest) with the output glyph at the combination's running number
  // when both sides hold as many combinations, else the first output glyphs. Nothing when a side
  // is empty, when more than one output class holds several glyphs, or when every class holds
  // one glyph. The one-glyph input classes have their deletion flags calculated.
  void BuildFlattened(const TGSUBSimpleItem& aItem);
  // The number of items a glyph of which is pending deletion.
  int32_t Deleting() const;
  // After the glyphs pending deletion were marked and the classes computed their deletion flags:
  // every item with such a glyph is replaced, at its place, by those of its one-glyph rules that
  // keep no such glyph (none when it cannot be broken up).
  void DeleteMarkedGlyphs();
  // Drops every item one of whose classes has glyphs pending deletion.
  void RemoveDeletingItems();
  // Every item's sort number is its position.
  void NumberItems();
  // Sorted stably by first input glyph, longer inputs first, then the input glyphs; of the items
  // with one input the later duplicate by input, of longer ones the later equal input sequence
  // gets fItemIndex -1.
  void SortByGlyphIndex();
  // Drops the items that a sort marked as duplicates.
  void DeleteDuplicates();
  void PrepareForFontSave();
  // The items from aIndex to the end appended to aTarget, in order.
  void MoveItemsTo(TGSUBSimpleList& aTarget, int32_t aIndex);
  void ReferenceClasses(bool aIncludeSingle);
  // Drops every item with an empty (nil) class reference.
  void RemoveInvalidItems();
  // Int32 item count, then every item's project record. Reading appends the items it reads.
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);
  // The undo record of a glyph deletion, written before it (the deletion flags set): Int32 record
  // count; per item that the deletion changes, Int32 position, Int32 number of the rules that will
  // stand in its place, the item's project record. Each recorded item gets sifMarkedForDeletion.
  void SaveToUndoStreamGlyphsDel(TStream& aStream);
  // After the deletion: per record the rules standing in its place removed and the item put back.
  // Raises "Undo/Redo stream error: Pair index out of bounds (%d)" for a position past the list.
  void LoadFromUndoStreamGlyphsDel(TStream& aStream);
  // The script most input glyphs belong to: every glyph of every input class of every item counted
  // once per place (TLayoutGlyph::GetScript); 4 without input glyphs.
  uint32_t GetBestInputScript() const;

 private:
  void Changed() { ++fGeneration; }
  TOpenTypeFeatureSet* fFeatureSet;  // not owned
  TItems fItems;
  uint64_t fGeneration = 0;
};

// The items of a subtable with an index by first input glyph for the rules.
class TAbstractGSUBSimpleLookupSub : public TAbstractGSUBLookupSub {
 public:
  VM_FS_CLASS(TAbstractGSUBSimpleLookupSub, EFeatureSetException)
  using TAbstractGSUBLookupSub::TAbstractGSUBLookupSub;

  int32_t Count() const { return fItems.Count(); }
  TGSUBSimpleItem& Items(int32_t aIndex) const { return fItems.Items(aIndex); }
  TGSUBSimpleList& Items() { return fItems; }
  const TGSUBSimpleList& Items() const { return fItems; }
  TGSUBSimpleItem& AddItem();
  // The item taken out of the list (its position closes up) and handed over.
  std::unique_ptr<TGSUBSimpleItem> ExtractItem(int32_t aIndex) { return fItems.Extract(aIndex); }
  void InsertItem(int32_t aIndex, std::unique_ptr<TGSUBSimpleItem> aItem) { fItems.Insert(aIndex, std::move(aItem)); }
  // The item of one input glyph and one output glyph per id (ids outside the font give glyph 0).
  TGSUBSimpleItem& AddGlyphItem(uint16_t aInput, const std::vector<uint16_t>& aOutputs);
  // The items' merged type (sitInvalid for none).
  TGSUBSimpleItemType GetItemType() const { return fItems.GetItemType(); }
  uint32_t GetBestInputScript() const { return fItems.GetBestInputScript(); }
  // Some item has the input of aItem.
  bool InputExists(const TGSUBSimpleItem& aItem) const { return fItems.InputExists(aItem); }
  // Every item's sort number is its position.
  void NumberItems() { fItems.NumberItems(); }

  int32_t GetItemCount() const override { return Count(); }
  // The number of items; the kinds whose items stand for several substitutions count those.
  int32_t GetFullItemCount() const override { return Count(); }
  bool GetEmpty() const override { return fItems.IsEmpty(); }
  int32_t GetContextInputCount() const override;
  int32_t GetMaxContext() const override { return 1; }
  // The glyph count of every item's first input class, summed (items without input add nothing).
  int32_t FirstInputGlyphCount() const;
  void Clear() override;
  // The items with their input and output classes (by id from another feature set) and their
  // duplicate marks; the items of an alternate subtable get the alternate mark.
  void AssignQS14(const TAbstractFeatureSetObject& aSource) override;
  // Another subtable of a lookup of the same kind whose items match position by position.
  bool Matches(const TAbstractFeatureSetLookupSub* aSubTable) const override;
  // The glyphs of every item's class at input position aIndex.
  bool CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) override;
  // The glyphs of the first input classes of the items that the rules try (duplicates passed over).
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override;
  void ReferenceClasses(bool aIncludeSingle) override;
  // A node per item whose input or output holds the glyph, another per item that uses the class.
  void BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) override;
  // Drops every item that uses the class.
  void RemoveClass(TGlyphClass* aClass) override;
  // Drops every item with an empty (nil) class reference.
  void RemoveInvalidItems() override;
  // Every item that uses the class is exploded into one-glyph rules.
  void BreakClass(TGlyphClass* aClass) override;
  // The items with glyphs pending deletion replaced by their one-glyph rules that keep none.
  void DeleteMarkedGlyphs() override { fItems.DeleteMarkedGlyphs(); }
  // Breaks the classes, sorts, drops the duplicates.
  void PrepareForFontSave() override;
  // The classes broken, the items sorted and the duplicates dropped, AfterAutoClass, sorted.
  void AutoClass() override;
  // The kind's regrouping of the one-glyph rules AutoClass left (nothing here).
  virtual void AfterAutoClass() {}
  // Raises "Lookup %s subtable %s has too many input items (%d)" when the items stand for more than
  // 65535 input (or output) glyph rules.
  void CheckRanges() override;
  // The items from the first whose running size ((inputs + outputs + 2) * 2 each) passes 65000
  // move to a new subtable right after this one.
  void SplitForSave() override;
  // The position of the first item that takes the running size past 65000; -1 for none.
  int32_t GetSplitIndex() const;
  int32_t GetHalfSplitIndex() override;
  void MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) override;
  // The item at aIndex replaced by one-glyph rules (inserted where it stood).
  virtual void ExplodeItem(int32_t aIndex);
  // ExplodeItem of every item, from the last to the first.
  void ExplodeAll();
  // Drops the items that a sort marked as duplicates.
  void DeleteDuplicates() { fItems.DeleteDuplicates(); }
  // NumberItems, then the list's SortByGlyphIndex.
  void SortItems() override;
  // The subtable's project record (featuresetstreams.h). Reading goes through a scratch subtable
  // of the same lookup first: a record that fails leaves this one as it was.
  void SaveToProjectStreamQS14(TStream& aStream);
  void LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion);
  // The item list's undo record of a glyph deletion (TGSUBSimpleList::SaveToUndoStreamGlyphsDel),
  // written before the deletion and read back after it.
  void SaveToUndoStream(TStream& aStream) { fItems.SaveToUndoStreamGlyphsDel(aStream); }
  void LoadFromUndoStream(TStream& aStream);
  // Every item of an alternate subtable gets the alternate mark (the records do not carry it).
  void MarkAlternateItems();

 protected:
  struct TIndexEntry {
    int32_t Glyph;
    int32_t Item;
    int32_t Position;  // first position of the glyph in the item's first input class
    // The id of the glyph the item's second input class is, when it is one glyph; else -1 (a
    // ligature whose next glyph has another id is passed over before the item is read).
    int32_t Second = -1;
  };
  // The entries of a glyph, by item order; built on first use after a change.
  std::pair<const TIndexEntry*, const TIndexEntry*> EntriesOf(int32_t aGlyphId) const;
  // The coverage at aStart + aOffset of the stream.
  std::vector<uint16_t> ReadCoverageAt(TOpenTypeFeatureFontStream& aStream, int64_t aStart, uint16_t aOffset);
  // Format, coverage and the offsets of the per-glyph tables, raising aFormatError for a format
  // other than 1 and aCountError for a count other than the coverage's; answers the covered glyphs.
  std::vector<uint16_t> ReadFormat1Header(TOpenTypeFeatureFontStream& aStream, int64_t aStart, const char* aFormatError,
                                          const char* aCountError, std::vector<uint16_t>& aOffsets);
  TGlyphClass* ClassOfId(uint16_t aGlyphId);
  bool BeginApply(IScriptSegment& aSegment, int32_t aIndex, TScriptSegment*& aOut) const;
  // Per glyph of the first input classes the item last in order (as the rules apply it), sorted by
  // glyph index; items marked as duplicates or without input, and with aNeedOutput items without
  // output, give nothing. The list is not cleared first.
  void BuildSequenceFlatList(TFlatItemListMultiple& aList, bool aNeedOutput) const;

  TGSUBSimpleList fItems{FeatureSet()};

 private:
  mutable std::vector<TIndexEntry> fIndex;
  mutable std::vector<uint32_t> fIndexStart;  // FirstEntryTable of fIndex
  // The list generation the index was built for (none before the first build).
  mutable uint64_t fIndexGeneration = ~uint64_t{0};
};

class TGSUBSingleLookupSub : public TAbstractGSUBSimpleLookupSub {
 public:
  VM_FS_CLASS(TGSUBSingleLookupSub, EFeatureSetException)
  using TAbstractGSUBSimpleLookupSub::TAbstractGSUBSimpleLookupSub;
  // The glyph count of every item's first input class, summed.
  int32_t GetFullItemCount() const override { return FirstInputGlyphCount(); }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // Some item's first input class holds the glyph.
  bool IncludesGlyph(const TLayoutGlyph* aGlyph) const;
  // Per input glyph the substitute the font writer stores for it, sorted by glyph index: the item
  // last in order wins (as the rules apply it); items marked as duplicates, and items without an
  // input or an output glyph, give nothing. The list is not cleared first.
  void GetFlatList(TFlatItemList& aList) const;
  // The flat list can be written with one delta for every glyph (format 1): none or one pair, or
  // every pair's (substitute - glyph) mod 65536 equal to the first pair's.
  bool CanUseDelta() const;
  static bool CanUseDelta(const TFlatItemList& aList);
  // The glyph index of every entry's input glyph, in list order, appended to the coverage.
  static void AddCoverage(const TFlatItemList& aList, TOpenTypeCoverageTable& aCoverage);
  // Runs of three or more one-glyph rules whose input and output glyph indexes both rise by one
  // from rule to rule become one class rule (MergeRun).
  void AfterAutoClass() override;
  // The items aFirst to aLast become one rule of two new "SingleClass" classes (or the equal
  // classes the list has), inserted at aFirst.
  void MergeRun(int32_t aFirst, int32_t aLast);
  // A rule whose first output class holds the glyph at position k, k below its first input class's
  // glyph count: a single-substitution source from input glyph k. Every rule is asked.
  bool AddGlyphNameData(TGlyphNameData& aGlyphNameData) override;
  // Per item: when the input's primary glyph is reachable, the first n output glyphs are flagged
  // GSUB (n = 1 for a one-glyph class, else the smaller glyph count); the outputs take the kind of a
  // base or a ligature input.
  int32_t MarkGlyphFlags() override;
  // Per item, input glyph i gives its code points to output glyph i (the first output glyph when
  // the output class is shorter).
  void MoveCodepoints() override;
};

class TGSUBMultipleLookupSub : public TAbstractGSUBSimpleLookupSub {
 public:
  VM_FS_CLASS(TGSUBMultipleLookupSub, EFeatureSetException)
  using TAbstractGSUBSimpleLookupSub::TAbstractGSUBSimpleLookupSub;
  // The glyph counts of all input classes of all items, summed.
  int32_t GetFullItemCount() const override;
  // An item of one input class of n glyphs whose one many-glyph output class has n glyphs becomes
  // n rules; other items stay.
  void ExplodeItem(int32_t aIndex) override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // Per item whose every input's primary glyph is used: the first glyph of every output class.
  int32_t MarkGlyphFlags() override;
  // The entries the font writer stores a Sequence table for: per input glyph the item last in
  // order, by glyph index (an item without output deletes its glyphs and is kept).
  void BuildFlatList(TFlatItemListMultiple& aList) const { BuildSequenceFlatList(aList, false); }
  // The glyph index of every entry's glyph, in list order, appended to the coverage.
  static void AddCoverage(const TFlatItemListMultiple& aList, TOpenTypeCoverageTable& aCoverage);
  // One Sequence table at the stream's position: an item of aInputClass appended, then an output
  // class per substitute (none: the item deletes its glyph).
  void ReadSequence(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aInputClass);
};

class TGSUBAlternateLookupSub : public TAbstractGSUBSimpleLookupSub {
 public:
  VM_FS_CLASS(TGSUBAlternateLookupSub, EFeatureSetException)
  using TAbstractGSUBSimpleLookupSub::TAbstractGSUBSimpleLookupSub;
  // The glyph count of every item's first input class, summed.
  int32_t GetFullItemCount() const override { return FirstInputGlyphCount(); }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // Per item whose first input's primary glyph is used: every glyph of every output class.
  int32_t MarkGlyphFlags() override;
  // The entries the font writer stores an AlternateSet table for: per input glyph the item last in
  // order, by glyph index; an item without alternates gives nothing.
  void BuildFlatList(TFlatItemListAlternate& aList) const { BuildSequenceFlatList(aList, true); }
  static void AddCoverage(const TFlatItemListAlternate& aList, TOpenTypeCoverageTable& aCoverage) {
    TGSUBMultipleLookupSub::AddCoverage(aList, aCoverage);
  }
  // One AlternateSet table at the stream's position: an alternate item of aInputClass with an
  // output class per alternate; nothing for a set without alternates.
  void ReadAlternateSet(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aInputClass);
};

class TGSUBLigatureLookupSub : public TAbstractGSUBSimpleLookupSub {
 public:
  VM_FS_CLASS(TGSUBLigatureLookupSub, EFeatureSetException)
  using TAbstractGSUBSimpleLookupSub::TAbstractGSUBSimpleLookupSub;
  // Per item the product of its input classes' glyph counts, summed.
  int32_t GetFullItemCount() const override;
  // The most components of any ligature (0 without items).
  int32_t GetMaxContext() const override;
  // Every combination of component glyphs becomes a rule of its own.
  void ExplodeItem(int32_t aIndex) override;
  // Every item exploded, then sorted and the duplicates dropped.
  void PrepareForFontSave() override;
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  // The ligatures as the font stores them: per item every combination of its component glyphs (the
  // first component varying slowest) with the ligature glyph the rules choose for it, each an
  // entry's own rule of the list's one-glyph classes, sorted by first
  // glyph, the item order kept among equal first glyphs; items marked as duplicates, without an
  // output glyph or without input give nothing. Raises when an item stands for more than 2^20
  // ligatures.
  void BuildFlatList(TFlatItemListLigature& aList) const;
  // The distinct first glyphs of a sorted flat list, in its order, appended to the coverage.
  static void AddCoverage(const TFlatItemListLigature& aList, TOpenTypeCoverageTable& aCoverage);
  // One LigatureSet table at the stream's position (aStart: its first byte), every Ligature of it
  // read in the set's order with aFirstClass as the first component.
  void ReadLigatureSet(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aFirstClass);
  // One Ligature table at the stream's position: an item appended with the ligature glyph as its
  // output and, unless componentCount is 0, aFirstClass and the further components as its input.
  void ReadLigature(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aFirstClass);
  // A rule whose first output class's primary glyph is the glyph: a ligature source of the primary
  // glyphs of its input classes. Every rule is asked.
  bool AddGlyphNameData(TGlyphNameData& aGlyphNameData) override;
  // A ligature whose every component is used is flagged GSUB. Its kind: by the type in use of the
  // first component, a ligature of k base or ligature components (k of 2 or more) becomes a
  // ligature glyph of k components, one of a mark a mark; the calculated types never lower a
  // glyph's component count.
  int32_t MarkGlyphFlags() override;
};

// The subtables of an unknown GSUB lookup: the simple items, never any.
class TGSUBUnknownLookupSub : public TAbstractGSUBSimpleLookupSub {
 public:
  VM_FS_CLASS(TGSUBUnknownLookupSub, EFeatureSetException)
  using TAbstractGSUBSimpleLookupSub::TAbstractGSUBSimpleLookupSub;
};

// The base of the lookups of simple substitutions.
class TAbstractGSUBSimpleLookup : public TAbstractGSUBLookup {
 public:
  VM_FS_CLASS(TAbstractGSUBSimpleLookup, EFeatureSetException)
  using TAbstractGSUBLookup::TAbstractGSUBLookup;
};

class TGSUBSingleLookup : public TLookupOfKind<11, TGSUBSingleLookupSub, TAbstractGSUBSimpleLookup> {
 public:
  VM_FS_CLASS(TGSUBSingleLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGSUBMultipleLookup : public TLookupOfKind<12, TGSUBMultipleLookupSub, TAbstractGSUBSimpleLookup> {
 public:
  VM_FS_CLASS(TGSUBMultipleLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGSUBAlternateLookup : public TLookupOfKind<13, TGSUBAlternateLookupSub, TAbstractGSUBSimpleLookup> {
 public:
  VM_FS_CLASS(TGSUBAlternateLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};
class TGSUBLigatureLookup : public TLookupOfKind<14, TGSUBLigatureLookupSub, TAbstractGSUBSimpleLookup> {
 public:
  VM_FS_CLASS(TGSUBLigatureLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};

// A lookup of a GSUB type the model does not know (0 or above 8, also inside an extension): kept
// without subtables so that the lookup indexes of the features and of the context rules keep
// their numbers; applying it changes nothing.
class TGSUBUnknownLookup : public TLookupOfKind<kLookupKindUnknown, TGSUBUnknownLookupSub, TAbstractGSUBSimpleLookup> {
 public:
  VM_FS_CLASS(TGSUBUnknownLookup, EFeatureSetException)
  using TLookupOfKind::TLookupOfKind;
};

}  // namespace vm::fe
