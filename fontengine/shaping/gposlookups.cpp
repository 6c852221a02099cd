/*
 * Reads, applies, edits and prepares for saving the GPOS subtables for single adjustment, pair
 * adjustment, mark attachment and cursive attachment. LoadFromFontStream turns a subtable's bytes
 * into entries that point at glyph classes and anchors held by the feature set, and ApplyToRunAt
 * looks a segment's glyph up in an index of those entries and stores a value or an attachment in
 * the segment. That index is built on first use and guarded by fIndexBuilt, so code that adds,
 * removes or reorders entries has to clear the flag. Pair subtables of a read-only set can stay as
 * packed words; Items() turns them into pairs under a lock when something needs the list. The
 * later sections copy, compare, split and edit the entries, per master as well, and before a save
 * they number and sort the entries and then drop the repeats that the sort marked.
 */
#include "fontengine/shaping/gposlookups.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/utils/strings.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/kernconverter.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

namespace {

// The stream position is put back at the end, so a reader can fetch the coverage in the middle of
// a header and go on with the field that follows. aOffset counts from aStart, the start of the
// subtable.
std::vector<uint16_t> CoverageAt(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, uint16_t aOffset) {
  const int64_t back = aStream.Position();
  TOpenTypeCoverageTable coverage(aSet);
  if (SeekTo(aStream, aStart, aOffset)) coverage.LoadFromStream(aStream);
  aStream.SetPosition(back);
  return coverage.Glyphs();
}

// A class of the glyph ids: an existing equal class of the feature set, else a new font class
// that aName names.
template <class Name>
TGlyphClass* NamedClassOfIds(TOpenTypeFeatureSet* aSet, const std::vector<uint16_t>& aIds, Name aName) {
  TGlyphClassList& classes = aSet->GlyphClasses();
  // The glyphs are looked for in a class on the stack; only a new class is made on the heap.
  TGlyphClass probe(aSet, gcsFont);
  // Room for the ids is made once, before they are added one by one.
  probe.MutableGlyphs().reserve(aIds.size());
  for (uint16_t g : aIds) probe.AddGlyphByID(g);
  TGlyphClass* found = nullptr;
  // Sharing an equal class keeps one class object for a glyph set, which lets later code compare
  // many classes by pointer and keeps the class list from growing with each subtable read.
  if (classes.FindByClass(probe, found)) return found;
  const TLayoutBlocks blocks;  // the class stays with the list
  auto cls = std::make_unique<TGlyphClass>(aSet, gcsFont);
  // The search has failed by now, so the probe gives its glyph list away instead of having it
  // copied; the probe is not read after this.
  cls->MutableGlyphs() = std::move(probe.MutableGlyphs());
  found = classes.Add(std::move(cls));
  // The name is given after the class has joined the list, through the pointer the list returned.
  // A class that was found instead has left the function earlier and keeps the name it had.
  aName(*found);
  return found;
}

// The same, a new class named with the prefix and a number.
TGlyphClass* ClassOfIds(TOpenTypeFeatureSet* aSet, const std::vector<uint16_t>& aIds, const char* aPrefix) {
  return NamedClassOfIds(aSet, aIds, [&](TGlyphClass& aClass) { aSet->GlyphClasses().CreateUniqueAutoClassName(aClass, aPrefix); });
}

// The same for a mark attachment: one glyph gives its one-glyph class; a new class of more is
// named "M2B_B_" (bases) or "M2B_M_" (marks) for mark-to-base, "M2M_B_" or "M2M_M_" for
// mark-to-mark and mark-to-ligature.
TGlyphClass* AttachClassOfIds(TOpenTypeFeatureSet* aSet, const std::vector<uint16_t>& aIds, bool aMarkToBase, bool aBase) {
  // A single glyph goes to its one-glyph class, so no mark attachment name is made for it. Two or
  // more glyphs go through the search for an equal class first. The list must not be empty if it
  // is to name any glyph; the callers test for that.
  if (aIds.size() == 1) return aSet->GlyphClasses().ForceByGlyphId(aIds.front());
  return NamedClassOfIds(aSet, aIds, [&](TGlyphClass& aClass) { aSet->GlyphClasses().CreateUniqueM2XClassName(aClass, aMarkToBase, aBase); });
}

// A value record at the stream's position (device offsets from aStart), per master in a variable font.
void ReadValue(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, TValueFormats aFormat, TOTGPOSValue& aValue,
               TGPOSValueLayers& aLayers) {
  aLayers.ReadValueRecord(aStream, aStart, aFormat, aValue, aSet->FontMasters(), aSet->ItemVariationStore());
}

// An id that the font does not have falls back to glyph 0, so a bad record in the font data ends
// at a real glyph and not outside the glyph list.
TLayoutGlyph* GlyphOfId(TOpenTypeFeatureSet* aSet, uint16_t aId) {
  TLayoutFont& font = aSet->FontContainer();
  return font.Glyph(font.ValidGlyphId(aId) ? aId : 0);
}

// The anchor at a shaping layer: the one stored for the layer's master (when it is enabled), else
// the set's instance there (held in aHold); nullptr when the glyph has none.
const TOTGPOSAnchor* AnchorAtLayer(const TGlyphAnchors& aAnchors, const TLayoutGlyph* aGlyph, const TAnchorClass* aClass,
                                   bool aMark, int32_t aComponent, const TBaseLayer* aLayer,
                                   std::unique_ptr<TVarAnchorLayerInstance>& aHold) {
  // A null layer counts as enabled. For a disabled layer the stored anchor is passed over even
  // when there is one, and the position comes from the layers of the anchor set below.
  if (!aLayer || aLayer->Enabled())
    if (const TOTGPOSAnchor* a = aAnchors.FindAnchor(aGlyph, aClass, aMark, aComponent, aLayer); TOTGPOSAnchor::IsDefined(a))
      return a;
  const TVarAnchorSet* set = aAnchors.FindAnchorSet(aGlyph, aClass, aMark);
  if (!set || set->AnchorsLayers().IsNull()) return nullptr;
  // The returned pointer points into the object that aHold owns, so the caller must keep aHold
  // alive for as long as it uses the anchor. When the stored anchor was returned above, aHold
  // stays empty.
  aHold = set->AnchorsLayers().InstanceNeededEx(aLayer);
  return aHold->Layer().Anchors().FindAnchor(aComponent);
}

// The records of a format-1 subtable's pair sets at aSets (offsets from aStart), each set's count
// bounded by the records of aRecordSize bytes the stream still holds after it.
int64_t PairSetsRecordCount(TStream& aStream, int64_t aStart, const std::vector<uint16_t>& aSets, int64_t aRecordSize) {
  // The callers use the total to reserve memory, so it must not follow a false count: a set that
  // claims 65535 records with 40 bytes left and 4 bytes a record adds 10. An offset listed twice
  // is counted twice, as the reading loops read it twice.
  int64_t total = 0;
  for (uint16_t set : aSets)
    if (SeekTo(aStream, aStart, set)) total += std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / aRecordSize);
  // The stream is left wherever the last set took it. The callers seek to a set before they read
  // again.
  return total;
}

// Maps a glyph index to the positions in aClasses of the classes that hold it. Both loops
// dereference the classes, so the list must hold no null. The positions are those of the entries
// the list was built from, which is why reordering those entries makes the index stale.
void IndexClasses(TGlyphEntryIndex& aIndex, const std::vector<TGlyphClass*>& aClasses) {
  aIndex.Clear();
  // Room for every entry at once: grown entry by entry, the index would keep up to twice that.
  size_t entries = 0;
  for (const TGlyphClass* c : aClasses) entries += c->Glyphs().size();
  aIndex.Reserve(entries);
  for (size_t i = 0; i < aClasses.size(); ++i)
    for (const TLayoutGlyph* g : aClasses[i]->Glyphs()) aIndex.Add(g->GlyphIndex(), static_cast<int32_t>(i));
  // Lookups search sorted entries, so the index must not be asked between the first Add and this
  // call.
  aIndex.Sort();
}

// Two nulls count as equal and a null differs from any class, so two pairs that both lack a second
// class can be repeats of each other. Two different objects are equal when their contents match.
bool SameClass(const TGlyphClass* aClass, const TGlyphClass* aOther) {
  return aClass == aOther || (aClass && aOther && aClass->Matches(aOther));
}

// Sorts aItems stably by their group (aGroupOf: the first glyphs that place an item), then by
// fItemIndex. An item that aSame finds equal to an earlier unmarked item of its group never
// applies: it gets fItemIndex -1 and stays behind that one, so that the list applies as before.
// The keys are sorted, then the items are moved in place (items with value layers are not cheap
// to move). False, with nothing moved, when the items were in order and marked already.
template <class TItem, class TGroupOf, class TSame>
bool SortMarkingRepeats(std::vector<TItem>& aItems, TGroupOf aGroupOf, TSame aSame) {
  // Group takes the type that aGroupOf returns: a number for single adjustments, a pair of numbers
  // for pair adjustments. Index remembers where the item stood, since the keys are sorted and the
  // items are not.
  struct TKey {
    decltype(aGroupOf(aItems.front())) Group;
    int32_t ItemIndex;
    size_t Index;
  };
  std::vector<TKey> keys;
  keys.reserve(aItems.size());
  // fItemIndex breaks ties within a group, so the callers number the items with RebuildIds first.
  // A -1 left by an earlier run would sort a repeat ahead of the item it repeats.
  for (size_t i = 0; i < aItems.size(); ++i) keys.push_back({aGroupOf(aItems[i]), aItems[i].fItemIndex, i});
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TKey& a, const TKey& b) { return std::tie(a.Group, a.ItemIndex) < std::tie(b.Group, b.ItemIndex); });
  std::vector<bool> duplicate(keys.size(), false);
  bool changed = false;
  size_t group = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    // group is the position of the first key of the current group; the comparison below does not
    // look further back than that.
    if (k > 0 && keys[k].Group != keys[k - 1].Group) group = k;
    const TItem& item = aItems[keys[k].Index];
    // An item is compared with the unmarked items before it in its group. Of three equal items the
    // second and the third are both marked against the first. The work grows with the square of
    // the group's size, not of the list's.
    for (size_t earlier = group; earlier < k && !duplicate[k]; ++earlier)
      duplicate[k] = !duplicate[earlier] && aSame(aItems[keys[earlier].Index], item);
    // A list needs no change when each key still stands at its old index and -1 is set on exactly
    // the repeats. The callers keep their glyph index in that case.
    changed = changed || keys[k].Index != k || duplicate[k] != (item.fItemIndex == -1);
  }
  if (!changed) return false;
  // The items moved in place, cycle by cycle of the order (no second list of them): position k
  // takes the item at keys[k].Index.
  std::vector<bool> placed(keys.size(), false);
  // Each pass of this loop settles one closed cycle of positions; placed keeps a later pass from
  // walking the same cycle again.
  for (size_t start = 0; start < keys.size(); ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    if (keys[start].Index == start) continue;
    // With keys that name the old positions 2, 0, 1, item 0 is held, place 0 takes item 2, place 2
    // takes item 1, and place 1 takes the held item. One item at a time is out of the list,
    // whatever the cycle's length.
    TItem held = std::move(aItems[start]);
    size_t k = start;
    for (; keys[k].Index != start; k = keys[k].Index) {
      aItems[k] = std::move(aItems[keys[k].Index]);
      placed[keys[k].Index] = true;
    }
    aItems[k] = std::move(held);
  }
  // The marks are written after the moves, because duplicate is indexed by the sorted position and
  // not by the old one.
  for (size_t k = 0; k < keys.size(); ++k)
    if (duplicate[k]) aItems[k].fItemIndex = -1;
  return true;
}

// Makes, in class order, an anchor class for every OpenType mark class of aUsed that has none
// yet: the classes a subtable's records use, whatever order the records use them in.
void MakeAnchorClasses(TOpenTypeFeatureSet* aSet, TAnchorClassReferenceList& aClasses, std::vector<uint16_t> aUsed) {
  // Sorted and without repeats, the numbers give the order in which the anchor classes are
  // created: used classes 3, 1, 3 become 1, 3, so class 1 gets the first new anchor class and
  // class 3 the second.
  std::sort(aUsed.begin(), aUsed.end());
  aUsed.erase(std::unique(aUsed.begin(), aUsed.end()), aUsed.end());
  // Numbers past the class list are dropped, and a class that already has its anchor class keeps
  // it. That lets the mark array and the base array call this in turn on the same list.
  std::erase_if(aUsed, [&](uint16_t c) { return c >= aClasses.size() || aClasses[c]; });
  const std::vector<TAnchorClass*> made = aSet->AnchorClasses().CreateUniqueClasses(static_cast<int32_t>(aUsed.size()));
  // made runs parallel to aUsed: one new anchor class per number left, in the same order.
  for (size_t i = 0; i < aUsed.size(); ++i) aClasses[aUsed[i]] = made[i];
}

// The classes of aRows (rows of one offset per class) with a non-zero offset.
std::vector<uint16_t> ClassesWithOffsets(const std::vector<uint16_t>& aRows, size_t aClassCount) {
  // The rows lie end to end, so an entry's class is its index modulo the class count: with 3
  // classes, entry 7 is class 1 of row 2. aClassCount must not be 0 when there are rows. Repeats
  // are left in; MakeAnchorClasses removes them.
  std::vector<uint16_t> used;
  for (size_t i = 0; i < aRows.size(); ++i)
    if (aRows[i] != 0) used.push_back(static_cast<uint16_t>(i % aClassCount));
  return used;
}

}  // namespace

// The plain value is the value at the default layer, so it serves for a value without layers, for
// no layer and for the default one. Any other layer is asked of the value's layers.
TOTGPOSValue ValueAtLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TBaseLayer* aLayer) {
  if (aLayers.IsEmpty() || !aLayer || aLayer->IsDefault()) return aValue;
  return aLayers.InstanceNeededEx(aLayer, aValue);
}

// Entries sort by glyph and then by position, so the entries of one glyph are met in list order,
// which the first-match rule of the subtables needs.
void TGlyphEntryIndex::Sort() {
  std::sort(fEntries.begin(), fEntries.end());
  // A glyph listed twice in one class gives two equal entries; one is enough. fStart holds
  // positions in fEntries, so it has to be made after this line.
  fEntries.erase(std::unique(fEntries.begin(), fEntries.end()), fEntries.end());
  fStart = FirstEntryTable(fEntries, [](const std::pair<int32_t, int32_t>& aEntry) { return aEntry.first; });
}

// Gives the place of the first entry of the glyph. The start table answers when it can; a negative
// answer falls through to the binary search.
std::vector<std::pair<int32_t, int32_t>>::const_iterator TGlyphEntryIndex::Find(int32_t aGlyph) const {
  if (const int64_t first = aGlyph >= 0 ? FirstEntryOf(fStart, aGlyph, fEntries.size()) : -1; first >= 0)
    return fEntries.begin() + first;
  // INT32_MIN sorts before any entry position, so the search lands on the glyph's first entry.
  // Without one it lands on the next larger glyph or at the end, so a caller has to check the
  // glyph it finds.
  return std::lower_bound(fEntries.begin(), fEntries.end(), std::pair<int32_t, int32_t>{aGlyph, INT32_MIN});
}

// ---- single adjustment ----

void TGPOSSingleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  // Taken before the format word is read, because the coverage and device offsets of the subtable
  // count from here.
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  // An unknown format adds nothing and leaves the entries and the index as they were.
  if (format != 1 && format != 2) return;
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const TValueFormats valueFormat = ReadUInt16BE(aStream);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, start, coverageOffset);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  TOpenTypeFeatureSet* set = FeatureSet();
  // Format 1 has one value record for the whole coverage, format 2 has one per covered glyph. Both
  // end as one entry per glyph, so the code that applies and edits them does not need to know the
  // format.
  if (format == 1) {
    TGPOSSingle read;
    ReadValue(set, aStream, start, valueFormat, read.Value, read.Layers);
    for (uint16_t g : covered) {
      read.Class = classes.ForceByGlyphId(g);
      fEntries.push_back(read);
    }
  } else {
    const int64_t count = ReadUInt16BE(aStream);
    // A value format without fields has records of 0 bytes; the lower bound of 1 keeps the
    // division below defined.
    const int64_t size = std::max(ValueRecordSize(valueFormat), 1);
    // Record i belongs to covered glyph i, so the loop stops at the shorter of the two lists. The
    // stream bounds it too: with 10 bytes left and records of 4 bytes at most 3 are tried, the
    // third being the one that is cut off.
    const int64_t n = std::min({count, static_cast<int64_t>(covered.size()), RemainingBytes(aStream) / size + 1});
    for (int64_t i = 0; i < n; ++i) {
      TGPOSSingle& e = fEntries.emplace_back();
      e.Class = classes.ForceByGlyphId(covered[static_cast<size_t>(i)]);
      ReadValue(set, aStream, start, valueFormat, e.Value, e.Layers);
    }
  }
  // The index refers to entries by position and knows nothing of those just added, so the next
  // ApplyToRunAt has to make it again.
  fIndexBuilt = false;
}

// Looks the glyph up in the index, made here on first use, and stores the value of the entry
// found. False tells the caller that the subtable does not cover the glyph or that the segment
// stands at a break point.
bool TGPOSSingleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || aIndex >= s->Count()) return false;
  if (!fIndexBuilt) {
    std::vector<TGlyphClass*> classes;
    for (const TGPOSSingle& e : fEntries) classes.push_back(e.Class);
    IndexClasses(fIndex, classes);
    fIndexBuilt = true;
  }
  // The callback returns false to stop at the first entry. When a glyph is in several classes the
  // entry that stands earliest in the list applies, so the order of fEntries carries meaning.
  int32_t found = -1;
  fIndex.ForEach(s->GlyphAt(aIndex)->GlyphIndex(), [&](int32_t aEntry) {
    found = aEntry;
    return false;
  });
  if (found < 0) return false;
  const TGPOSSingle& e = fEntries[static_cast<size_t>(found)];
  // A value without layers is passed as it is; otherwise it is worked out for the segment's layer.
  s->StoreSingle(aIndex, e.Layers.IsEmpty() ? e.Value : ValueAtLayer(e.Value, e.Layers, s->Layer()));
  return true;
}

// Collects the glyphs at which ApplyToRunAt can find an entry. It reads the classes directly and
// needs no index, but it does need each entry to have a class.
bool TGPOSSingleLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TGPOSSingle& e : fEntries) e.Class->AddGlyphIdsTo(aFirst);
  return true;
}

// ---- pair adjustment ----

void TGPOSPairLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  // EditableItems below also unpacks what an earlier load left packed. After that, an empty fItems
  // really means that no pair is held, which is the condition both readers set for packing.
  const int64_t start = aStream.Position();
  EditableItems();  // pairs read are added to the pairs held
  const uint16_t format = ReadUInt16BE(aStream);
  if (format == 1)
    ReadFormat1(aStream, start);
  else if (format == 2)
    ReadFormat2(aStream, start);
  fIndexBuilt = false;
}

// Reads glyph pairs: set i holds the second glyphs and values for covered glyph i. The records are
// packed when the set allows it, and become one item per pair otherwise.
void TGPOSPairLookupSub::ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  fValueFormat1 = ReadUInt16BE(aStream);
  fValueFormat2 = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadWords(aStream, count);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, aStart, coverageOffset);
  // The set offsets and the covered glyphs are walked with one index below, so a difference in
  // length cannot be read sensibly. ReadWords may return fewer offsets than the header counts,
  // hence the second test.
  if (count != static_cast<int64_t>(covered.size()) || sets.size() != covered.size())
    RaiseError("Expecting coverage table to be the same size as number of kerning pairs");
  if (fItems.empty())
    if (std::unique_ptr<TPackedPairs> packed = PackFormat1(aStream, aStart, sets, covered)) {
      // The packed data is in place before the flag is raised. The release store pairs with the
      // acquire loads elsewhere, so a thread that sees the flag sees the finished data as well.
      fPacked = std::move(packed), fPackedSorted = false;
      fPackedOnly.store(true, std::memory_order_release);
      return;
    }
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // A record is the second glyph's id in 2 bytes and then the two value records. With an advance
  // alone on the first glyph that is 2 + 2 + 0 = 4 bytes.
  const int64_t record = 2 + ValueRecordSize(fValueFormat1) + ValueRecordSize(fValueFormat2);
  // The pairs counted first, so that the list takes no more room than they need.
  fItems.Items().reserve(fItems.size() + static_cast<size_t>(PairSetsRecordCount(aStream, aStart, sets, record)));
  for (size_t i = 0; i < covered.size(); ++i) {
    if (!SeekTo(aStream, aStart, sets[i])) continue;
    // The count is capped by the whole records left in the stream, so a false count cannot drive
    // the loop past the end.
    const int64_t n = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / record);
    TGlyphClass* first = classes.ForceByGlyphId(covered[i]);
    const int64_t pairSet = aStart + sets[i];  // what the records' device offsets count from
    for (int64_t k = 0; k < n; ++k) {
      TGPOSPair& p = fItems.emplace_back();
      p.fClassFirst = first;
      // The reads must keep the order of the stream: the second glyph's id, the first value, the
      // second value.
      p.fClassSecond = classes.ForceByGlyphId(ReadUInt16BE(aStream));
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat1, p.ValueFirst, p.fLayersFirst);
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat2, p.ValueSecond, p.fLayersSecond);
    }
  }
}

// Reads class pairs: a grid with a row per first class and a column per second class, each cell
// holding two values. Cells of zeros make no pair, and the glyph classes are created only when a
// pair needs them.
void TGPOSPairLookupSub::ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  fValueFormat1 = ReadUInt16BE(aStream);
  fValueFormat2 = ReadUInt16BE(aStream);
  const uint16_t classDef1Offset = ReadUInt16BE(aStream), classDef2Offset = ReadUInt16BE(aStream);
  const int32_t class1Count = ReadUInt16BE(aStream), class2Count = ReadUInt16BE(aStream);
  // The grid starts right after the header. The coverage and the ClassDefs are read by seeking
  // elsewhere, so the place is kept to come back to.
  const int64_t records = aStream.Position();
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, aStart, coverageOffset);
  // Each ClassDef gets every class its count names; without a ClassDef there is class 0 alone.
  // A ClassDef that does not end up with exactly the count's classes (a class value at or past the
  // count, a count of 0, or a missing ClassDef with a count above 1) leaves the subtable empty.
  TOTClassDef def1, def2;
  auto classes = [&](TOTClassDef& aDef, uint16_t aOffset, int32_t aCount) {
    if (aOffset == 0) return aDef.ClassCount() == aCount;
    if (SeekTo(aStream, aStart, aOffset)) aDef.LoadFromStream(aStream);
    // A ClassDef does not list a class that no glyph uses, so the highest number of the header is
    // forced into being. With a count of 4 and glyphs in classes 1 and 2 alone, class 3 is added
    // empty and the count then agrees.
    if (aCount > 0) aDef.ForceClass(aCount - 1);
    return aDef.ClassCount() == aCount;
  };
  if (!classes(def1, classDef1Offset, class1Count) || !classes(def2, classDef2Offset, class2Count)) return;
  const int64_t size1 = ValueRecordSize(fValueFormat1), size2 = ValueRecordSize(fValueFormat2);
  // Without value fields there is nothing to adjust, and the record size is a divisor further
  // down.
  if (size1 + size2 == 0) return;
  // The first classes hold only covered glyphs; class 0 holds the covered glyphs of no other class.
  // A glyph the first ClassDef lists but the coverage lacks is left out of its class as well: a
  // shaper stops at the coverage, so that glyph never takes the pair, and a class holding it
  // would kern it here and in every font saved from the model.
  std::vector<std::vector<uint16_t>> firsts(static_cast<size_t>(class1Count));
  {
    // Two passes: the first finds each covered glyph's class and counts the classes, the second
    // fills lists that already have their final room.
    std::vector<int32_t> classOf(covered.size());
    std::vector<uint32_t> sizes(static_cast<size_t>(class1Count), 0);
    size_t run = 0;
    for (size_t i = 0; i < covered.size(); ++i) {
      // A glyph the ClassDef does not list belongs to class 0, so a negative answer is raised to
      // 0.
      const int32_t c = classOf[i] = std::max(def1.ClassOf(covered[i], run), 0);
      if (c < class1Count) ++sizes[static_cast<size_t>(c)];
    }
    for (size_t c = 0; c < sizes.size(); ++c) firsts[c].reserve(sizes[c]);
    for (size_t i = 0; i < covered.size(); ++i)
      if (classOf[i] < class1Count) firsts[static_cast<size_t>(classOf[i])].push_back(covered[i]);
  }
  std::vector<TGlyphClass*> seconds(static_cast<size_t>(class2Count), nullptr);
  std::vector<uint16_t> rest;
  bool restBuilt = false;
  aStream.SetPosition(records);
  // Whole records the stream still holds from the start of the grid. Rows are compared with this
  // number, so a row that is cut off is left unread.
  const int64_t available = RemainingBytes(aStream) / (size1 + size2);
  // Packed: each cell's words are kept, the classes are made as for the pairs, and no pair is.
  std::unique_ptr<TPackedPairs> packed;
  // Packing needs an empty list because the packed form stands for the whole subtable; pairs read
  // earlier could not be kept beside it.
  if (fItems.empty() && CanPack()) {
    packed = std::make_unique<TPackedPairs>();
    packed->ByClass = true;
    // Sizes are in bytes and the grid is kept in 16-bit words: with one field on the first glyph
    // and none on the second a cell is 1 word.
    packed->RecordWords = static_cast<uint16_t>((size1 + size2) / 2);
    packed->Columns = class2Count;
    // Just the whole rows are read. With 10 columns and 95 records available that is 9 rows, the
    // same rows that the test at the top of the row loop lets through, so the cell pointers below
    // stay within these rows.
    const int64_t rows = class2Count > 0 ? std::min<int64_t>(class1Count, available / class2Count) : 0;
    packed->Words = ReadWords(aStream, rows * class2Count * packed->RecordWords);
  }
  // The glyphs of each second class, looked up once.
  std::vector<const std::vector<uint16_t>*> secondGlyphs(static_cast<size_t>(class2Count), nullptr);
  // One pair object is made afresh for each cell, so a value or a layer of the last cell cannot
  // leak into the next.
  std::optional<TGPOSPair> read;
  for (int32_t c1 = 0; c1 < class1Count; ++c1) {
    // For 10 columns and 95 records the loop ends at row 9, which would need 100.
    if (static_cast<int64_t>(c1 + 1) * class2Count > available) break;
    TGlyphClass* first = nullptr;
    for (int32_t c2 = 0; c2 < class2Count; ++c2) {
      bool empty = true;
      if (packed) {
        const uint16_t* words = packed->Words.data() + (static_cast<size_t>(c1) * static_cast<size_t>(class2Count) + static_cast<size_t>(c2)) * packed->RecordWords;
        empty = std::all_of(words, words + packed->RecordWords, [](uint16_t w) { return w == 0; });
      } else {
        // The record is read before it is known whether the cell is wanted: a skipped cell must
        // still move the stream on to the next one.
        TGPOSPair& p = read.emplace();
        ReadValue(FeatureSet(), aStream, aStart, fValueFormat1, p.ValueFirst, p.fLayersFirst);
        ReadValue(FeatureSet(), aStream, aStart, fValueFormat2, p.ValueSecond, p.fLayersSecond);
        empty = p.ValueFirst.Empty() && p.ValueSecond.Empty() && p.fLayersFirst.AllEmpty() && p.fLayersSecond.AllEmpty();
      }
      // A row whose class holds no covered glyph can apply nowhere, and a cell of zeros adjusts
      // nothing. Neither creates glyph classes.
      if (firsts[static_cast<size_t>(c1)].empty() || empty) continue;
      // Class 2 value 0 holds every glyph of the font that the second ClassDef does not list: a
      // shaper puts every such glyph in class 0 and kerns it by these records, so an empty class
      // here would lose that kerning, in the model and in every font saved from it.
      if (c2 == 0 && !restBuilt) {
        restBuilt = true;
        // Glyph ids have 16 bits, so the table stops at 65536 entries even if the font reports
        // more glyphs.
        std::vector<bool> listed(static_cast<size_t>(std::min(FeatureSet()->FontContainer().GlyphCount(), 0x10000)), false);
        // Classes above 0 are ticked off; a glyph that the ClassDef lists explicitly as class 0
        // therefore stays in the rest.
        for (const auto& [value, glyphs] : def2.ListedClasses())
          if (value > 0)
            for (uint16_t g : glyphs)
              if (g < listed.size()) listed[g] = true;
        rest.reserve(static_cast<size_t>(std::count(listed.begin(), listed.end(), false)));
        for (size_t g = 0; g < listed.size(); ++g)
          if (!listed[g]) rest.push_back(static_cast<uint16_t>(g));
        // The list of remaining glyphs is taken from the font's glyph count and not from bytes of
        // the table, so its size is charged to the stream's reading separately, at 2 bytes a
        // glyph.
        TOpenTypeFeatureFontStream::ChargeIf(aStream, 2 * static_cast<int64_t>(rest.size()));
      }
      const std::vector<uint16_t>*& glyphs2 = secondGlyphs[static_cast<size_t>(c2)];
      // The pointer goes to a list owned by def2 or to rest. Both outlive the loop, and rest is
      // filled before its address is used for a cell with values.
      if (!glyphs2) glyphs2 = c2 == 0 ? &rest : &def2.GetClass(c2);
      const std::vector<uint16_t>& g2 = *glyphs2;
      if (g2.empty()) continue;
      // The row's class is made once, at its first pair, and reused for the rest of the row; the
      // column's class is kept in seconds for later rows.
      if (!first) first = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "KernClass");
      TGlyphClass*& second = seconds[static_cast<size_t>(c2)];
      if (!second) second = ClassOfIds(FeatureSet(), g2, "KernClass");
      if (packed) {
        // Count and ClassBased are kept as if the pairs had been made, so PairCount and the
        // class-based rule give the same answers without unpacking.
        ++packed->Count;
        packed->ClassBased = packed->ClassBased || !first->IsSingleClass() || !second->IsSingleClass();
        continue;
      }
      // The classes are filled in last, after the values have shown that the cell is worth a pair;
      // the pair is then moved into the list.
      read->fClassFirst = first;
      read->fClassSecond = second;
      fItems.push_back(std::move(*read));
    }
    // A covered first class keeps the subtable class based even without a pair of values.
    if (!first && !firsts[static_cast<size_t>(c1)].empty()) {
      // This pair has a first class and no second one, and it has no value. Code that walks the
      // pairs must expect a null fClassSecond because of it.
      TGPOSPair p;
      p.fClassFirst = first = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "KernClass");
      if (packed)
        ++packed->Count, packed->ClassBased = true;
      else
        fItems.push_back(p);
    }
    // A row without a class is pushed as null, so that a row's number stays the index into
    // FirstClasses and into the grid of words.
    if (packed) packed->FirstClasses.push_back(first), ++packed->Rows;
  }
  if (packed) {
    packed->SecondClasses = std::move(seconds);
    // The index gives a glyph one row and one column. It fails when a glyph stands in two
    // different classes, since a single number could then not tell which cell applies first.
    const bool indexed = IndexPackedClasses(*packed, FeatureSet()->FontContainer().GlyphCount());
    fPacked = std::move(packed), fPackedSorted = false;
    fPackedOnly.store(true, std::memory_order_release);
    // The flag is raised before this test on purpose: Unpack returns at once when it is down.
    // After the pairs are made the packed form has no further use and is released.
    if (!indexed) {
      Unpack();
      fPacked.reset();
    }
    return;
  }
  // The list gives back what its growth took beyond the pairs read.
  if (fItems.Items().capacity() > fItems.size() + fItems.size() / 8) fItems.Items().shrink_to_fit();
}

void TGPOSPairLookupSub::SortItems() {
  // Packed pairs apply as the sorted pairs do (of a first glyph's pairs of one second glyph the
  // first read applies, and the sort keeps it first); they are sorted when they are made.
  if (fPackedOnly.load(std::memory_order_acquire)) {
    // The wish to have the pairs sorted is just noted. Unpack sorts when the pairs come into
    // being.
    fPackedSorted = true;
    return;
  }
  // Numbering comes first because the sort breaks ties by fItemIndex, and because it clears the -1
  // marks of an earlier sort.
  fItems.RebuildIds();
  // Pairs already in order stay as they are, and so does the glyph index of a read-only set.
  if (fItems.SortByGlyphIndex()) fIndexBuilt = false;
}

// Finds the next glyph that the lookup does not ignore and applies the first pair whose classes
// hold both. Packed subtables, the pair table and the plain walk of the pairs are three ways to
// the same pair; they differ in speed.
bool TGPOSPairLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint()) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  // The last glyph of the segment has nothing behind it to pair with.
  if (s->IgnoreGlyph(aIndex, flags, filter) || aIndex >= s->Count() - 1) return false;
  // A range of one glyph leaves no room for the second glyph of a pair.
  if (s->OperateRangeActive() && s->OperateRangeLength() < 2) return false;
  // Glyphs that the lookup's flags or filter ignore are stepped over, so the second glyph need not
  // be the direct neighbour, for instance when a mark stands between two letters.
  const int32_t next = s->GetNextCompGlyph(aIndex, flags, filter);
  if (next < 0) return false;
  // The packed form serves read-only sets. In a set that can be edited the code below asks for
  // Items(), which unpacks.
  if (fPackedOnly.load(std::memory_order_acquire) && FeatureSet()->IsReadOnly()) return ApplyPacked(*s, aIndex, next);
  if (!fIndexBuilt) {
    std::vector<TGlyphClass*> firsts;
    // Items() and not fItems: here the packed pairs are unpacked if they still are packed. The
    // lines after this may use fItems directly.
    for (const TGPOSPair& p : Items()) firsts.push_back(p.fClassFirst);
    IndexClasses(fIndex, firsts);
    // One pair with a real class, or without a second class, makes the whole subtable class based.
    // fPairPosFormat1 overrules this.
    fClassBased = !fPairPosFormat1 && std::any_of(fItems.begin(), fItems.end(), [](const TGPOSPair& p) {
      return !p.fClassFirst->IsSingleClass() || !p.fClassSecond || !p.fClassSecond->IsSingleClass();
    });
    // A second value, even one whose fields are declared and zero, means that the second glyph is
    // used up by the pair. StorePair is told so.
    fConsumesSecond = GetValueFormatsRight() != 0;
    ++fIndexBuilds;  // a table is made again from the pairs as they are now
    fIndexBuilt = true;
  }
  const TShapingGlyph* second = s->GlyphAt(next);
  const TGPOSPair* applied = nullptr;
  const TGlyphClass* firstClass = nullptr;
  // Null until enough pairs have been tried. An existing table with empty Pairs was too large to
  // fill, and the plain walk below does the work then.
  const TPairTable* table = PairTableAfterTries();
  if (table && !table->Pairs.empty()) {
    const TGPOSPair* last = nullptr;
    applied = TablePair(*table, s->GlyphAt(aIndex)->GlyphIndex(), second->GlyphIndex(), last);
    // The walk below ends on the applied pair, or on the last one when none applies, and takes its
    // first class. The table keeps that last pair so that both ways report the same class.
    if (last) firstClass = (applied ? applied : last)->fClassFirst;
  } else {
    // Counts the pairs walked for this glyph; the sum decides when a table is worth making.
    uint32_t tried = 0;
    // Walks the glyph's pairs in list order and stops at the first whose second class holds the
    // next glyph. A pair without a second class can set firstClass but cannot apply.
    fIndex.ForEach(s->GlyphAt(aIndex)->GlyphIndex(), [&](int32_t aPair) {
      const TGPOSPair& p = fItems[static_cast<size_t>(aPair)];
      ++tried;
      firstClass = p.fClassFirst;
      if (p.fClassSecond && p.fClassSecond->Contains(second)) applied = &p;
      return applied == nullptr;
    });
    // Each call counts as kPairTriesPerCall besides its pairs: a subtable applied at many glyphs
    // (a line shaped again) makes its table soon.
    if (!table) fPairTries.fetch_add(tried + kPairTriesPerCall, std::memory_order_relaxed);
  }
  // Layers on either side mean that both values are worked out for the segment's layer;
  // ValueAtLayer returns the plain value for a side that has none.
  if (applied && (!applied->fLayersFirst.IsEmpty() || !applied->fLayersSecond.IsEmpty())) {
    s->StorePair(aIndex, next, ValueAtLayer(applied->ValueFirst, applied->fLayersFirst, s->Layer()),
                 ValueAtLayer(applied->ValueSecond, applied->fLayersSecond, s->Layer()), fConsumesSecond);
    return true;
  }
  if (applied) {
    s->StorePair(aIndex, next, applied->ValueFirst, applied->ValueSecond, fConsumesSecond);
    return true;
  }
  // In a class-based subtable a covered first glyph ends the search even without a pair for the
  // second. True is returned with nothing stored, so that later subtables of the lookup do not
  // kern this glyph.
  if (fClassBased && firstClass) {
    // The message is passed as a function, so that building its text is left to the debug data.
    s->DebugData().StoreInfoLater(
        [&] { return Format("Class based match for first %s - Index %d : %s", {firstClass->Name(), aIndex, s->Items(aIndex).GlyphName()}); });
    return true;
  }
  return false;
}

// The cheap question asked at every pair lookup: the current table if there is one, a new one if
// enough tries have gathered, else null. Editable sets get null, as their pairs can change at any
// moment.
const TGPOSPairLookupSub::TPairTable* TGPOSPairLookupSub::PairTableAfterTries() const {
  const TOpenTypeFeatureSet* set = FeatureSet();
  if (!set || !set->IsReadOnly()) return nullptr;
  const TPairTable* table = fPairTable.load(std::memory_order_acquire);
  // Two stamps must fit: the read-only generation of the set, and the number of index builds,
  // since the table holds positions in fItems just as the index does.
  if (table && table->Generation == set->ReadOnlyGeneration() && table->IndexBuild == fIndexBuilds) return table;
  return fPairTries.load(std::memory_order_relaxed) < kPairTriesBeforeTable ? nullptr : PairTable();
}

// Makes the table at most once per state of the pairs, even when several threads ask together: a
// test without the lock, then the lock, then the same test again.
const TGPOSPairLookupSub::TPairTable* TGPOSPairLookupSub::PairTable() const {
  const TOpenTypeFeatureSet* set = FeatureSet();
  if (!set || !set->IsReadOnly()) return nullptr;
  auto current = [&](const TPairTable* aTable) {
    return aTable && aTable->Generation == set->ReadOnlyGeneration() && aTable->IndexBuild == fIndexBuilds;
  };
  const TPairTable* table = fPairTable.load(std::memory_order_acquire);
  if (current(table)) return table;
  // One mutex serves the pair subtables together, so they make their tables one at a time. The
  // lock is not taken once a current table is there.
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  // Another thread may have made the table while this one waited for the lock.
  table = fPairTable.load(std::memory_order_acquire);
  if (current(table)) return table;
  // Outdated tables stay in fPairTables, because a thread may still be reading one it loaded
  // earlier. The vector may move its unique_ptrs when it grows; the tables they own stay put.
  fPairTables.push_back(MakePairTable());
  table = fPairTables.back().get();
  fPairTable.store(table, std::memory_order_release);
  return table;
}

// Turns the pairs into a grid: a row for each different list of pairs that first glyphs have, a
// column for each second class. Take pairs 0 (A, X), 1 (A, Y) and 2 (B, X): glyphs of A have list
// 0, 1 and glyphs of B have list 2. With columns X and Y, Pairs is 0, 1, 2, -1 and Last is 1, 2.
std::unique_ptr<TGPOSPairLookupSub::TPairTable> TGPOSPairLookupSub::MakePairTable() const {
  auto table = std::make_unique<TPairTable>();
  table->Generation = FeatureSet()->ReadOnlyGeneration();
  table->IndexBuild = fIndexBuilds;
  // The pairs of each first glyph, in list order (as fIndex gives them); equal lists numbered once.
  std::vector<std::pair<int32_t, int32_t>> byFirst;
  for (size_t i = 0; i < fItems.size(); ++i)
    for (const TLayoutGlyph* g : fItems[i].fClassFirst->Glyphs()) byFirst.emplace_back(g->GlyphIndex(), static_cast<int32_t>(i));
  std::sort(byFirst.begin(), byFirst.end());
  byFirst.erase(std::unique(byFirst.begin(), byFirst.end()), byFirst.end());
  // Glyphs of the same first class usually share their list of pairs, so equal lists get one
  // number and one row. lists points at the keys of this map, which stay where they are when more
  // keys are added.
  std::map<std::vector<int32_t>, int32_t> listNumbers;
  std::vector<const std::vector<int32_t>*> lists;
  for (size_t a = 0; a < byFirst.size();) {
    size_t b = a;
    std::vector<int32_t> pairs;
    for (; b < byFirst.size() && byFirst[b].first == byFirst[a].first; ++b) pairs.push_back(byFirst[b].second);
    // A list that is new takes the next free number; a known one gives back the number it has.
    const auto [it, added] = listNumbers.emplace(std::move(pairs), static_cast<int32_t>(lists.size()));
    if (added) lists.push_back(&it->first);
    table->Lists.Add(byFirst[a].first, it->second);
    a = b;
  }
  table->Lists.Sort();
  // The second classes numbered, each with the glyphs it holds.
  std::map<const TGlyphClass*, int32_t> secondNumbers;
  // Columns are numbered by class object in the order of the pairs. A glyph in several second
  // classes gets several entries in Seconds.
  for (const TGPOSPair& p : fItems) {
    if (!p.fClassSecond) continue;
    const auto [it, added] = secondNumbers.emplace(p.fClassSecond, static_cast<int32_t>(secondNumbers.size()));
    if (added)
      for (const TLayoutGlyph* g : p.fClassSecond->Glyphs()) table->Seconds.Add(g->GlyphIndex(), it->second);
  }
  table->Seconds.Sort();
  table->SecondCount = static_cast<int32_t>(secondNumbers.size());
  // At most a million cells (4 MB); a kerning subtable of 300 by 300 classes takes 90,000.
  const size_t cells = lists.size() * secondNumbers.size();
  // Outside this bound Pairs stays empty while the table still counts as current. ApplyToRunAt
  // then walks the pairs and does not try to make the table again.
  if (cells > 0 && cells <= (size_t{1} << 20)) {
    table->Pairs.assign(cells, -1);
    for (size_t l = 0; l < lists.size(); ++l) {
      // The last pair of the list is where a walk without a match would end; its first class is
      // what a class-based match reports.
      table->Last.push_back(lists[l]->back());
      for (int32_t i : *lists[l]) {
        const TGlyphClass* c = fItems[static_cast<size_t>(i)].fClassSecond;
        // A pair without a second class has no column. It still counts for Last, which was taken
        // from the full list.
        if (!c) continue;
        int32_t& cell = table->Pairs[l * secondNumbers.size() + static_cast<size_t>(secondNumbers[c])];
        if (cell < 0) cell = i;  // the list's pairs are in order: the first one stays
      }
    }
  }
  return table;
}

// The table's answer to a walk over the pairs. The result is null when no pair fits, and aLast
// then still tells whether the first glyph is covered, which the class-based rule needs.
const TGPOSPair* TGPOSPairLookupSub::TablePair(const TPairTable& aTable, int32_t aFirst, int32_t aSecond,
                                               const TGPOSPair*& aLast) const {
  const TPairTable& t = aTable;
  int32_t list = -1;
  // A first glyph has one list, so the callback notes it and returns false to stop.
  t.Lists.ForEach(aFirst, [&](int32_t aList) { return list = aList, false; });
  aLast = nullptr;
  if (list < 0) return nullptr;
  aLast = &fItems[static_cast<size_t>(t.Last[static_cast<size_t>(list)])];
  // A glyph in several second classes: the earliest pair of any of them.
  int32_t found = -1;
  // The row's start: list number times the number of columns. List 2 in a table of 30 columns
  // starts at cell 60.
  const int32_t* row = t.Pairs.data() + static_cast<size_t>(list) * static_cast<size_t>(t.SecondCount);
  // Of the cells for the second glyph's classes the smallest pair number wins, as a walk in list
  // order would meet it first. With pair 7 in one column and pair 3 in another the result is pair
  // 3.
  t.Seconds.ForEach(aSecond, [&](int32_t aClass) {
    const int32_t pair = row[aClass];
    if (pair >= 0 && (found < 0 || pair < found)) found = pair;
    return true;
  });
  return found >= 0 ? &fItems[static_cast<size_t>(found)] : nullptr;
}

// Answers from the packed data without unpacking it. Glyph pairs fill Runs and class pairs fill
// FirstRows, so one of the two loops has nothing to do. A run of no pairs is left out, as it would
// make no pair when unpacked.
bool TGPOSPairLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  if (fPackedOnly.load(std::memory_order_acquire)) {
    for (const TPackedPairs::TRun& r : fPacked->Runs)
      if (r.Count > 0) aFirst.Add(r.First);
    for (const auto& [id, row] : fPacked->FirstRows) aFirst.Add(id);
    return true;
  }
  for (const TGPOSPair& p : Items()) p.fClassFirst->AddGlyphIdsTo(aFirst);
  return true;
}

// Pairs are packed in a read-only set alone, since an edit needs the pairs as items. The mask
// picks the device offset bits of the two value formats: packed words keep plain fields, with no
// place for the layers that such offsets lead to.
bool TGPOSPairLookupSub::CanPack() const {
  const TOpenTypeFeatureSet* set = FeatureSet();
  return set && set->IsReadOnly() && !((fValueFormat1 | fValueFormat2) & 0x00F0);
}

// Copies the pair sets into one array of words, with a run per covered glyph that says where its
// records start. Null means that the caller has to read the pairs as items. The stream is left at
// no particular place.
std::unique_ptr<TGPOSPairLookupSub::TPackedPairs> TGPOSPairLookupSub::PackFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart,
                                                                                 const std::vector<uint16_t>& aSets,
                                                                                 const std::vector<uint16_t>& aCovered) const {
  if (!CanPack()) return nullptr;
  const TOpenTypeFeatureSet* set = FeatureSet();
  const TLayoutFont& font = const_cast<TOpenTypeFeatureSet*>(set)->FontContainer();
  // Ids that the font lacks become glyph 0 here, once, so the search in ApplyPacked can compare
  // ids directly.
  auto id = [&](uint16_t aId) { return static_cast<uint16_t>(font.ValidGlyphId(aId) ? aId : 0); };
  TGlyphClassList& classes = const_cast<TOpenTypeFeatureSet*>(set)->GlyphClasses();
  auto packed = std::make_unique<TPackedPairs>();
  const int32_t words1 = ValueRecordSize(fValueFormat1) / 2, words2 = ValueRecordSize(fValueFormat2) / 2;
  // One word for the second glyph's id, then the words of both values. With one field on the first
  // glyph and none on the second a record is 2 words, 4 bytes.
  packed->RecordWords = static_cast<uint16_t>(1 + words1 + words2);
  const int64_t record = 2 * int64_t{packed->RecordWords};
  packed->Words.reserve(static_cast<size_t>(PairSetsRecordCount(aStream, aStart, aSets, record)) * packed->RecordWords);
  packed->Runs.reserve(aCovered.size());
  for (size_t i = 0; i < aCovered.size(); ++i) {
    if (!SeekTo(aStream, aStart, aSets[i])) continue;
    const int64_t n = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / record);
    // Start counts records and not words: record k of the run begins at word (Start + k) *
    // RecordWords. A run with n = 0 is kept here, and AddFirstGlyphs passes it over.
    packed->Runs.push_back({id(aCovered[i]), static_cast<uint16_t>(n), static_cast<uint32_t>(packed->Count)});
    // The classes the pairs will name are made now, as the pairs would make them: a set saved
    // before the pairs are asked for writes its classes first.
    classes.ForceByGlyphId(aCovered[i]);
    // Where this set's records begin in the array; the loop that corrects the ids starts from here
    // and leaves earlier sets alone.
    const size_t at = packed->Words.size();
    const int64_t words = n * packed->RecordWords;
    if (aStream.CanCharge(2 * words)) {
      // The set's records in one read (the count keeps them inside the stream).
      packed->Words.reserve(at + static_cast<size_t>(words));
      aStream.ForEachWordBE(words, [&](uint16_t aWord) { packed->Words.push_back(aWord); });
      // Brings the array to exactly n records, with zeros for words that did not arrive, so that
      // the starts of later runs stay right.
      packed->Words.resize(at + static_cast<size_t>(words));
      // Steps from record to record and touches the first word of each, which is the second
      // glyph's id. The id is made valid before its class is asked for.
      for (size_t w = at; w < packed->Words.size(); w += packed->RecordWords) {
        packed->Words[w] = id(packed->Words[w]);
        classes.ForceByGlyphId(packed->Words[w]);
      }
    } else {
      // A set past the table's read limit, word by word: the limit stops the reading where it did.
      for (int64_t k = 0; k < n; ++k) {
        packed->Words.push_back(id(ReadUInt16BE(aStream)));
        classes.ForceByGlyphId(packed->Words.back());
        for (int32_t w = 1; w < packed->RecordWords; ++w) packed->Words.push_back(ReadUInt16BE(aStream));
      }
    }
    packed->Count += static_cast<size_t>(n);
  }
  // Runs stays in the order of the coverage, because Unpack makes the pairs in that order. ByFirst
  // is a second order on top of it, by glyph, for the binary search.
  packed->ByFirst.resize(packed->Runs.size());
  for (size_t r = 0; r < packed->ByFirst.size(); ++r) packed->ByFirst[r] = static_cast<uint32_t>(r);
  // Stable, so that two runs of one glyph keep their order and the earlier one is searched first.
  // Runs for glyphs 9, 4, 9 give the order 1, 0, 2.
  std::stable_sort(packed->ByFirst.begin(), packed->ByFirst.end(),
                   [&](uint32_t a, uint32_t b) { return packed->Runs[a].First < packed->Runs[b].First; });
  return packed;
}

namespace {

// The value of aFields from the record's words at aWords (the fields in bit order); aWords then
// stands after them.
TOTGPOSValue PackedValue(const uint16_t*& aWords, TValueFormats aFields) {
  // aWords is a reference to the caller's pointer and moves past the words used, so two calls in a
  // row read the first and the second value of a record. The words are signed: 0xFFCE is -50.
  // Fields missing from aFields take no word.
  TOTGPOSValue v;
  for (TValueFormat f : {vfXPlacement, vfYPlacement, vfXAdvance, vfYAdvance})
    if (aFields & ValueFormatBit(f)) v.SetValueByFormat(f, static_cast<int16_t>(*aWords++));
  return v;
}

}  // namespace

// Fills the two sorted lists that lead from a glyph id to its row and to its column. False means
// that some glyph is in two different classes of one side; the lists may then be half filled and
// the caller gives the packed form up.
bool TGPOSPairLookupSub::IndexPackedClasses(TPackedPairs& aPacked, int32_t aGlyphCount) {
  auto index = [&](const std::vector<TGlyphClass*>& aClasses, std::vector<std::pair<uint16_t, uint16_t>>& aIds) {
    size_t entries = 0;
    for (const TGlyphClass* c : aClasses)
      if (c) entries += c->Glyphs().size();
    // The table by id is chosen when the classes list at least a quarter of the font's glyphs: 250
    // entries in a font of 1000. For fewer entries the collecting and sorting below touches less
    // memory.
    if (entries * 4 >= static_cast<size_t>(std::clamp(aGlyphCount, 0, 65536))) {
      // Classes that hold many of the font's glyphs: each glyph id's class in a table by id, whose
      // ids come out ascending.
      std::vector<int32_t> classOf(static_cast<size_t>(std::clamp(aGlyphCount, 0, 65536)), -1);
      // Counts the different ids, so that aIds is reserved to its exact size.
      size_t held = 0;
      for (size_t i = 0; i < aClasses.size(); ++i)
        if (aClasses[i])
          for (const TLayoutGlyph* g : aClasses[i]->Glyphs()) {
            const auto id = static_cast<uint16_t>(g->GlyphIndex());
            // An id past the expected glyph count makes the table grow instead of writing outside
            // it.
            if (id >= classOf.size()) classOf.resize(size_t{id} + 1, -1);
            int32_t& c = classOf[id];
            // The first class that names a glyph takes it. The same class naming it again is
            // harmless; another class ends the attempt.
            if (c == -1) c = static_cast<int32_t>(i), ++held;
            else if (c != static_cast<int32_t>(i)) return false;
          }
      aIds.reserve(held);
      for (size_t id = 0; id < classOf.size(); ++id)
        if (classOf[id] >= 0) aIds.emplace_back(static_cast<uint16_t>(id), static_cast<uint16_t>(classOf[id]));
      return true;
    }
    aIds.reserve(entries);
    for (size_t i = 0; i < aClasses.size(); ++i)
      if (aClasses[i])
        for (const TLayoutGlyph* g : aClasses[i]->Glyphs())
          aIds.emplace_back(static_cast<uint16_t>(g->GlyphIndex()), static_cast<uint16_t>(i));
    // Equal entries, a glyph listed twice in one class, are removed first. Two neighbours with the
    // same id after that must come from different classes.
    std::sort(aIds.begin(), aIds.end());
    aIds.erase(std::unique(aIds.begin(), aIds.end()), aIds.end());
    return std::adjacent_find(aIds.begin(), aIds.end(), [](const auto& a, const auto& b) { return a.first == b.first; }) == aIds.end();
  };
  // The second list is not made when the first has failed.
  return index(aPacked.FirstClasses, aPacked.FirstRows) && index(aPacked.SecondClasses, aPacked.SecondColumns);
}

// Applies a packed class grid: the first glyph gives the row, the second the column, and the
// cell's words are the two values. It follows the same rules as the walk over unpacked pairs, so
// shaping does not depend on which form is held.
bool TGPOSPairLookupSub::ApplyPackedClasses(TScriptSegment& aSegment, int32_t aIndex, int32_t aNext) const {
  const TPackedPairs& packed = *fPacked;
  // The lists are sorted by id with one entry per id, so a binary search finds the class number.
  // -1 stands for a glyph in none of the classes.
  auto find = [](const std::vector<std::pair<uint16_t, uint16_t>>& aIds, int32_t aGlyph) -> int32_t {
    auto it = std::lower_bound(aIds.begin(), aIds.end(), aGlyph, [](const auto& aId, int32_t aG) { return aId.first < aG; });
    return it != aIds.end() && it->first == aGlyph ? it->second : -1;
  };
  const int32_t row = find(packed.FirstRows, aSegment.GlyphAt(aIndex)->GlyphIndex());
  // A glyph without a row is not covered, so the lookup may go on to its next subtable.
  if (row < 0) return false;
  const int32_t column = find(packed.SecondColumns, aSegment.GlyphAt(aNext)->GlyphIndex());
  if (column >= 0) {
    const uint16_t* words =
        packed.Words.data() + (static_cast<size_t>(row) * static_cast<size_t>(packed.Columns) + static_cast<size_t>(column)) * packed.RecordWords;
    // A cell of zeros made no pair when the grid was read, so it must not count as one here
    // either. It goes on to the class-based rule below.
    if (std::any_of(words, words + packed.RecordWords, [](uint16_t w) { return w != 0; })) {
      const TOTGPOSValue v1 = PackedValue(words, fValueFormat1);
      const TOTGPOSValue v2 = PackedValue(words, fValueFormat2);
      // The last argument tells whether the second glyph is used up, which depends on the fields
      // the second value format declares and not on the numbers in this cell.
      aSegment.StorePair(aIndex, aNext, v1, v2, (fValueFormat2 & 0x0F) != 0);
      return true;
    }
  }
  // A glyph of a first class ends the search of a class-based subtable, kerned or not.
  if (fPairPosFormat1 || !packed.ClassBased) return false;
  const TGlyphClass* firstClass = packed.FirstClasses[static_cast<size_t>(row)];
  aSegment.DebugData().StoreInfoLater(
      [&] { return Format("Class based match for first %s - Index %d : %s", {firstClass->Name(), aIndex, aSegment.Items(aIndex).GlyphName()}); });
  return true;
}

// Applies packed glyph pairs, or hands a class grid on. For glyph pairs it finds the runs of the
// first glyph and searches them in turn for the second glyph's id; the first hit applies.
bool TGPOSPairLookupSub::ApplyPacked(TScriptSegment& aSegment, int32_t aIndex, int32_t aNext) const {
  const TPackedPairs& packed = *fPacked;
  if (packed.ByClass) return ApplyPackedClasses(aSegment, aIndex, aNext);
  const int32_t first = aSegment.GlyphAt(aIndex)->GlyphIndex();
  // The segment's glyphs are the font's, one per id: the second glyph's class of a pair holds it
  // exactly when the pair names its id.
  const int32_t second = aSegment.GlyphAt(aNext)->GlyphIndex();
  // ByFirst holds run numbers sorted by the glyph of the run, so the comparison looks each run up
  // before it compares.
  auto it = std::lower_bound(packed.ByFirst.begin(), packed.ByFirst.end(), first,
                             [&](uint32_t aRun, int32_t aGlyph) { return packed.Runs[aRun].First < aGlyph; });
  // A glyph may have more than one run; they lie side by side in ByFirst and are searched in the
  // order they were read.
  for (; it != packed.ByFirst.end() && packed.Runs[*it].First == first; ++it) {
    const TPackedPairs::TRun& run = packed.Runs[*it];
    for (uint32_t k = 0; k < run.Count; ++k) {
      const uint16_t* words = packed.Words.data() + static_cast<size_t>(run.Start + k) * packed.RecordWords;
      // The id is compared and stepped over at once, so on a match words already stands at the
      // first value.
      if (*words++ != second) continue;
      const TOTGPOSValue v1 = PackedValue(words, fValueFormat1);
      const TOTGPOSValue v2 = PackedValue(words, fValueFormat2);
      aSegment.StorePair(aIndex, aNext, v1, v2, (fValueFormat2 & 0x0F) != 0);
      return true;
    }
  }
  return false;
}

// Makes the pairs that the reader would have made, in the same order. It is const because the
// subtable means the same before and after, and it may be called while a read-only set is in use
// by several threads.
void TGPOSPairLookupSub::Unpack() const {
  std::lock_guard<std::recursive_mutex> lock(PendingReading());
  // The test is repeated under the lock, as another thread may have unpacked while this one
  // waited. Without it the pairs would be added twice.
  if (!fPackedOnly.load(std::memory_order_acquire)) return;
  const TPackedPairs& packed = *fPacked;
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // The classes of the ids as the reader finds them.
  const TFastGlyphIds fast(classes);
  fItems.reserve(fItems.size() + packed.Count);
  // Class pairs: row by row, a pair per cell of values in a column of a second class, or the
  // row's first class alone when it has none.
  for (int32_t r = 0; r < packed.Rows; ++r) {
    TGlyphClass* first = packed.FirstClasses[static_cast<size_t>(r)];
    if (!first) continue;
    bool any = false;
    for (int32_t c = 0; c < packed.Columns; ++c) {
      TGlyphClass* second = packed.SecondClasses[static_cast<size_t>(c)];
      const uint16_t* words =
          packed.Words.data() + (static_cast<size_t>(r) * static_cast<size_t>(packed.Columns) + static_cast<size_t>(c)) * packed.RecordWords;
      // The same two conditions under which the reader made no pair: a column whose class was not
      // needed, or a cell of zeros.
      if (!second || std::all_of(words, words + packed.RecordWords, [](uint16_t w) { return w == 0; })) continue;
      TGPOSPair& p = fItems.emplace_back();
      p.fClassFirst = first;
      p.fClassSecond = second;
      // PackedValue moves words along, so the first value has to be read before the second.
      p.ValueFirst = PackedValue(words, fValueFormat1);
      p.ValueSecond = PackedValue(words, fValueFormat2);
      any = true;
    }
    // A row with a class and no pair of values leaves a pair of the first class alone, which keeps
    // the glyphs covered and the subtable class based.
    if (!any) fItems.emplace_back().fClassFirst = first;
  }
  // Glyph pairs, run by run in the order of the coverage. A class grid has no runs, and a subtable
  // with runs has no rows, so just one of the two loops adds pairs.
  for (const TPackedPairs::TRun& run : packed.Runs) {
    TGlyphClass* first = classes.ForceByGlyphId(run.First);
    for (uint32_t k = 0; k < run.Count; ++k) {
      const uint16_t* words = packed.Words.data() + static_cast<size_t>(run.Start + k) * packed.RecordWords;
      TGPOSPair& p = fItems.emplace_back();
      p.fClassFirst = first;
      p.fClassSecond = classes.ForceByGlyphId(*words++);
      p.ValueFirst = PackedValue(words, fValueFormat1);
      p.ValueSecond = PackedValue(words, fValueFormat2);
    }
  }
  // SortItems was called while the pairs were packed and could only leave a note; the numbering
  // and the sort are done now.
  if (fPackedSorted) {
    fItems.RebuildIds();
    fItems.SortByGlyphIndex();
  }
  fIndexBuilt = false;
  // Lowered last, with release order, so that a thread that sees it down also sees the finished
  // list. fPacked is not released here, because another thread that saw the flag up may still be
  // applying from it.
  fPackedOnly.store(false, std::memory_order_release);
}

// The way to the pairs for code that may meet a packed subtable: fItems by itself is empty while
// the pairs are packed. The call can be costly the first time.
TGPOSPairList& TGPOSPairLookupSub::Items() const {
  if (fPackedOnly.load(std::memory_order_acquire)) Unpack();
  return fItems;
}

// For callers about to change the list. The packed form is released, since it would no longer
// agree with the edited pairs; nothing may be applying from it at that moment.
TGPOSPairList& TGPOSPairLookupSub::EditableItems() {
  Items();
  fPacked.reset();
  return fItems;
}

// The packed count includes the pairs that hold a first class alone, so the number is the same
// before and after unpacking.
size_t TGPOSPairLookupSub::PairCount() const {
  return fPackedOnly.load(std::memory_order_acquire) ? fPacked->Count : fItems.size();
}

// ---- attachments ----

bool TGPOSXXXLookupSub::DoReadAnchor(TStream& aStream, TLayoutGlyph* aGlyph, TAnchorClass* aAnchorClass, bool aMark,
                                     int32_t aComponentIndex) {
  // An anchor needs 6 bytes for its format and its two coordinates. With fewer left nothing is
  // created and the glyph counts as having no anchor.
  if (RemainingBytes(aStream) < 6) return false;
  // The anchors read, their sets and layers stay with the set's anchor store.
  const TLayoutBlocks blocks;
  TOpenTypeFeatureSet* set = FeatureSet();
  // The format is read ahead for the tests below, and the position is put back because the anchor
  // loads itself from its first byte.
  const int64_t at = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  aStream.SetPosition(at);
  TOTGPOSAnchor* a = set->Anchors().ForceAnchor(aGlyph, aAnchorClass, aMark, aComponentIndex);
  a->LoadFromStreamInternal(aStream);
  a->fIsNULL = false;
  if (format == 2)
    LogWarning("Known, but only partly supported anchor table (Format 2 - provides an index to a glyph contour point; the AnchorPoint) found!");
  else if (format != 1 && format != 3)
    LogWarning("Unknown anchor table (Format %d) found!", {static_cast<int32_t>(format)});
  // Format 3 in a variable font: the anchor at every master its VariationIndex tables reach.
  const TItemVariationStore* store = set->ItemVariationStore();
  if (format == 3 && set->FontMasters() && store && !store->IsEmpty()) {
    // In format 3 the two device offsets follow the format, x and y words, 6 bytes from the
    // anchor's start. Both offsets count from that start.
    aStream.SetPosition(at + 6);
    const uint16_t xDevice = ReadUInt16BE(aStream), yDevice = ReadUInt16BE(aStream);
    TVarValueRecord x, y;
    // Each axis is looked up by itself: an anchor may vary in x and stay fixed in y.
    const bool hasX = ReadVariationIndex(aStream, at, xDevice, x), hasY = ReadVariationIndex(aStream, at, yDevice, y);
    std::vector<int32_t> outer;
    if (hasX) outer.push_back(x.deltaSetOuterIndex);
    if (hasY) outer.push_back(y.deltaSetOuterIndex);
    // The coordinates are copied out before the loop, which adds more anchors to the same store,
    // so the loop does not lean on the pointer a.
    const int16_t x0 = a->fXCoord, y0 = a->fYCoord;
    // The masters come from the variation regions that the deltas of either axis use, and are made
    // when the font has none there yet.
    for (TFontMaster* m : ForceRegionMasters(*set->FontMasters(), *store, outer)) {
      TOTGPOSAnchor* v = set->Anchors().ForceAnchor(aGlyph, aAnchorClass, aMark, aComponentIndex, m);
      v->fIsNULL = false;
      // The store gives the difference from the default: x 100 with a delta of -12 is 88 at that
      // master. An axis without a variation index keeps the default coordinate.
      v->fXCoord = static_cast<int16_t>(x0 + (hasX ? store->GetDelta(m->Tuple(), x.deltaSetOuterIndex, x.deltaSetInnerIndex) : 0));
      v->fYCoord = static_cast<int16_t>(y0 + (hasY ? store->GetDelta(m->Tuple(), y.deltaSetOuterIndex, y.deltaSetInnerIndex) : 0));
    }
  }
  return true;
}

// True only when an anchor was read. Offset 0 stands for no anchor, and a null class for a mark
// class that got no anchor class. The position is restored, as callers stand in the middle of a
// list of offsets.
bool TGPOSXXXLookupSub::ReadAnchorAt(TStream& aStream, int64_t aStart, uint16_t aOffset, TLayoutGlyph* aGlyph,
                                     TAnchorClass* aAnchorClass, bool aMark, int32_t aComponentIndex) {
  if (aOffset == 0 || !aAnchorClass) return false;
  const int64_t back = aStream.Position();
  const bool read = SeekTo(aStream, aStart, aOffset) && DoReadAnchor(aStream, aGlyph, aAnchorClass, aMark, aComponentIndex);
  aStream.SetPosition(back);
  return read;
}

// Kind 3 is mark to base. The answer selects the name prefix of new classes; a subtable without a
// parent lookup counts as not mark to base.
bool TGPOSMarkToXXXLookupSub::IsMarkToBase() const { return Parent() && Parent()->GetLookupKind() == 3; }

void TGPOSMarkToXXXLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  // The offsets in the header count from here. Marks are read before bases, and both work on one
  // list of anchor classes, so a mark and a base of the same class number end up with the same
  // anchor class.
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1) RaiseError("Unsupported Mark To Base format %d", {static_cast<int32_t>(format)});
  const uint16_t markCoverageOffset = ReadUInt16BE(aStream), baseCoverageOffset = ReadUInt16BE(aStream);
  const int32_t classCount = ReadUInt16BE(aStream);
  const uint16_t markArrayOffset = ReadUInt16BE(aStream), baseArrayOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> marks = CoverageAt(FeatureSet(), aStream, start, markCoverageOffset);
  const std::vector<uint16_t> bases = CoverageAt(FeatureSet(), aStream, start, baseCoverageOffset);
  // OpenType mark class i is anchor class i. The anchor classes are made for the classes that the
  // records use: those of the marks in class order, then those that only bases' anchors use. A
  // class that nothing uses attaches nothing, and a count of 65535 classes with no records behind
  // it makes none.
  TAnchorClassReferenceList anchorClasses;
  anchorClasses.resize(static_cast<size_t>(classCount), nullptr);
  if (SeekTo(aStream, start, markArrayOffset)) ReadMarkArray(aStream, marks, anchorClasses);
  // With no mark classes a base row has no width and nothing could attach, so the array is not
  // read.
  if (classCount > 0 && SeekTo(aStream, start, baseArrayOffset)) ReadBaseArray(aStream, bases, anchorClasses);
  fIndexBuilt = false;
}

// Reads each mark's class and anchor and gathers the marks of a class into one glyph class. The
// list of anchor classes comes in as const but is filled here; the base array then finds the
// classes made for the marks.
void TGPOSMarkToXXXLookupSub::ReadMarkArray(TStream& aStream, const std::vector<uint16_t>& aMarkCoverage,
                                            const TAnchorClassReferenceList& aAnchorClasses) {
  auto& anchorClasses = const_cast<TAnchorClassReferenceList&>(aAnchorClasses);
  TOpenTypeFeatureSet* set = FeatureSet();
  const int64_t arrayStart = aStream.Position();
  const int64_t count = ReadUInt16BE(aStream);
  // Record i belongs to covered glyph i, so a different count is treated as a broken table.
  if (count != static_cast<int64_t>(aMarkCoverage.size())) RaiseError("Invalid GPOS table: MarkCount does not match CoverageCount");
  const int64_t classCount = static_cast<int64_t>(aAnchorClasses.size());
  std::vector<std::vector<uint16_t>> markGlyphs(aAnchorClasses.size());
  // The records (mark class, anchor offset), each checked before any anchor is read.
  const std::vector<uint16_t> records = ReadWords(aStream, 2 * std::min<int64_t>(count, RemainingBytes(aStream) / 4));
  std::vector<uint16_t> used;
  for (size_t i = 0; i < records.size(); i += 2) {
    // The class number indexes the list of anchor classes and markGlyphs below, so one out of
    // range stops the load.
    if (records[i] >= classCount) RaiseError("MarkToBase/MarkToMark Mark class index out of bounds \"%s\"", {std::to_string(records[i])});
    used.push_back(records[i]);
  }
  MakeAnchorClasses(set, anchorClasses, std::move(used));
  for (size_t i = 0; i < records.size(); i += 2) {
    const uint16_t cls = records[i], offset = records[i + 1];
    // A record is two words, so the word index halved is the mark's place in the coverage.
    const uint16_t g = aMarkCoverage[i / 2];
    // A mark without an anchor does not attach: it is left out of the classes.
    if (ReadAnchorAt(aStream, arrayStart, offset, GlyphOfId(set, g), anchorClasses[cls], true, 0)) markGlyphs[cls].push_back(g);
  }
  // One pair per mark class that has marks with anchors, in class order. Lookups use the first
  // pair that holds a mark, so this order matters if a glyph should be in two classes.
  for (size_t c = 0; c < markGlyphs.size(); ++c)
    if (!markGlyphs[c].empty()) fPairs.ForceAnchor(AttachClassOfIds(set, markGlyphs[c], IsMarkToBase(), false), anchorClasses[c]);
}

TGlyphClass* TGPOSMarkToXXXLookupSub::BaseClassOf(const std::vector<uint16_t>& aCoverage) {
  return AttachClassOfIds(FeatureSet(), aCoverage, IsMarkToBase(), true);
}

// Reads the rows of base anchors. The anchors go to the set's anchor store; the subtable itself
// keeps just the class of the bases that have at least one.
void TGPOSMarkToXXXLookupSub::ReadBaseArray(TStream& aStream, const std::vector<uint16_t>& aBaseCoverage,
                                            const TAnchorClassReferenceList& aAnchorClasses) {
  TOpenTypeFeatureSet* set = FeatureSet();
  const int64_t arrayStart = aStream.Position();
  const int64_t count = ReadUInt16BE(aStream);
  if (count != static_cast<int64_t>(aBaseCoverage.size())) RaiseError("Invalid GPOS table: BaseCount does not match CoverageCount");
  const int64_t classCount = static_cast<int64_t>(aAnchorClasses.size());
  // A row takes 2 bytes per mark class. With 3 classes and 20 bytes left, 3 rows of 6 bytes are
  // read whatever the count says. The lower bound of 1 keeps the divisor from being 0.
  const int64_t n = std::min<int64_t>(count, RemainingBytes(aStream) / (2 * std::max<int64_t>(classCount, 1)));
  // The BaseRecords, a row of anchor offsets per base, one per mark class.
  const std::vector<uint16_t> rows = ReadWords(aStream, n * classCount);
  MakeAnchorClasses(set, const_cast<TAnchorClassReferenceList&>(aAnchorClasses), ClassesWithOffsets(rows, static_cast<size_t>(classCount)));
  // A base without any anchor does not take marks: it is left out of the class.
  std::vector<uint16_t> baseGlyphs;
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t g = aBaseCoverage[static_cast<size_t>(i)];
    TLayoutGlyph* glyph = GlyphOfId(set, g);
    bool any = false;
    // The result is gathered with |=, which does not stop at the first success: the anchor of each
    // class has to be read, not just one.
    for (int64_t c = 0; c < classCount; ++c)
      any |= ReadAnchorAt(aStream, arrayStart, rows[static_cast<size_t>(i * classCount + c)], glyph, aAnchorClasses[static_cast<size_t>(c)], false, 0);
    if (any) baseGlyphs.push_back(g);
  }
  if (!baseGlyphs.empty()) fBases.push_back(BaseClassOf(baseGlyphs));
}

// The bytes of a base array: a count of 2 bytes and an offset of 2 bytes for each base and class.
// 10 bases and 3 classes take 62. The product is formed in 64 bits and capped, so that huge
// classes do not wrap to a small size.
int32_t TGPOSMarkToXXXLookupSub::GetBaseArraySize(const TGlyphClass& aBaseClass, const TAnchorClassReferenceList& aAnchorClasses) const {
  const int64_t size = 2 + 2 * static_cast<int64_t>(aBaseClass.Count()) * static_cast<int64_t>(aAnchorClasses.size());
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// The ligature form of the base array: each covered glyph has an offset to a table of its own,
// which holds a row of anchors per component.
void TGPOSMarkToLigatureLookupSub::ReadBaseArray(TStream& aStream, const std::vector<uint16_t>& aBaseCoverage,
                                                 const TAnchorClassReferenceList& aAnchorClasses) {
  TOpenTypeFeatureSet* set = FeatureSet();
  const int64_t arrayStart = aStream.Position();
  const int64_t count = ReadUInt16BE(aStream);
  if (count != static_cast<int64_t>(aBaseCoverage.size()))
    RaiseError("Invalid GPOS table: LigatureCount does not match CoverageCount");
  // The offsets count from the start of the array. They are read in one go, so the loop is free to
  // seek for each ligature.
  const std::vector<uint16_t> attachOffsets = ReadWords(aStream, count);
  std::vector<uint16_t> ligatures;
  for (size_t i = 0; i < attachOffsets.size(); ++i) {
    const uint16_t g = aBaseCoverage[i];
    const int64_t back = aStream.Position();
    // A ligature without any anchor does not take marks: it is left out of the class.
    if (SeekTo(aStream, arrayStart, attachOffsets[i]) && ReadLigatureAttach(aStream, GlyphOfId(set, g), aAnchorClasses))
      ligatures.push_back(g);
    aStream.SetPosition(back);
  }
  if (!ligatures.empty()) fBases.push_back(BaseClassOf(ligatures));
}

// Reads the anchors of one ligature and tells whether it has any. Its offsets count from
// attachStart and not from the array.
bool TGPOSMarkToLigatureLookupSub::ReadLigatureAttach(TStream& aStream, TLayoutGlyph* aGlyph,
                                                      const TAnchorClassReferenceList& aAnchorClasses) {
  const int64_t attachStart = aStream.Position();
  const int64_t classCount = static_cast<int64_t>(aAnchorClasses.size());
  // The component count is capped by the rows that the stream still holds; the lower bound of 1
  // keeps the division defined when there are no mark classes.
  const int64_t components = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / (2 * std::max<int64_t>(classCount, 1)));
  // The ligature's component count is raised to the components its anchors name.
  if (auto* shaping = dynamic_cast<TShapingGlyph*>(aGlyph); shaping && shaping->Container().LigaCompCount() < components)
    shaping->Container().SetLigaCompCount(static_cast<uint16_t>(components));
  // The anchor classes that the ComponentRecords use are made before the records are read.
  const int64_t records = aStream.Position();
  // The rows are read twice: here to learn which classes have anchors, and once more below for the
  // anchors. Without this step a class that no mark uses would still be null and its anchors would
  // be passed over.
  MakeAnchorClasses(FeatureSet(), const_cast<TAnchorClassReferenceList&>(aAnchorClasses),
                    ClassesWithOffsets(ReadWords(aStream, components * classCount), static_cast<size_t>(std::max<int64_t>(classCount, 1))));
  aStream.SetPosition(records);
  bool any = false;
  // k is the component number under which the anchors are stored, from 0 in the order of the
  // records. Each record is read even after one has had an anchor.
  for (int32_t k = 0; k < components; ++k) any |= ReadComponentRecord(aStream, attachStart, k, aGlyph, aAnchorClasses);
  return any;
}

bool TGPOSMarkToLigatureLookupSub::ReadComponentRecord(TStream& aStream, int64_t aStart, int32_t aComponentIndex, TLayoutGlyph* aGlyph,
                                                       const TAnchorClassReferenceList& aAnchorClasses) {
  bool any = false;
  for (TAnchorClass* c : aAnchorClasses) {
    // The offset is read before the test for a null class, since the words stand one per class and
    // skipping a read would shift the rest of the row.
    const uint16_t offset = ReadUInt16BE(aStream);
    if (offset == 0 || !c) continue;
    const int64_t back = aStream.Position();
    any |= SeekTo(aStream, aStart, offset) && ReadComponentAnchor(aStream, aGlyph, c, aComponentIndex);
    aStream.SetPosition(back);
  }
  return any;
}

// Made from the classes as they are now: fBaseIndex leads to positions in fBases, fMarkIndex to
// positions in fPairs, because Mark() lists one class per pair.
void TGPOSMarkToXXXLookupSub::BuildIndex() const {
  IndexClasses(fBaseIndex, fBases);
  IndexClasses(fMarkIndex, Mark());
  fIndexBuilt = true;
  // The cached component counts were filtered by the old fBaseIndex, so they are thrown out
  // together with it.
  fSubstitutionComponentsBuilt = false;
}

namespace {

// aVisit(glyph index, components joined) for every glyph that a ligature substitution of aSet makes,
// the components counted as the calculated component count counts them: the base and ligature
// glyphs of the item's input.
template <class F>
void ForEachLigatureMade(TOpenTypeFeatureSet& aSet, F aVisit) {
  // A class is judged by its primary glyph. Marks in a ligature's input do not count as
  // components, nor does an empty class.
  auto joins = [](const TGlyphClass* c) {
    const auto* g = c && c->Count() > 0 ? dynamic_cast<const TShapingGlyph*>(c->PrimaryGlyph()) : nullptr;
    return g && (g->OTTypeUsed() == gotBase || g->OTTypeUsed() == gotLigature);
  };
  for (const TAbstractFeatureSetLookup* lookup : aSet.Lookups())
    for (const TAbstractFeatureSetLookupSub* sub : lookup->SubTables()) {
      const auto* ligatures = dynamic_cast<const TGSUBLigatureLookupSub*>(sub);
      if (!ligatures) continue;
      for (const auto& item : ligatures->Items()) {
        // An item without an input or an output class makes no ligature to report.
        if (item->Input().IsEmpty() || item->Output().IsEmpty() || !item->Output().Items(0)) continue;
        int32_t k = 0;
        // An input of base, mark, base gives 2. Each glyph of the output class is then reported
        // with that number.
        for (const TGlyphClass* c : item->Input()) k += joins(c) ? 1 : 0;
        for (const TLayoutGlyph* g : item->Output().Items(0)->Glyphs()) aVisit(g->GlyphIndex(), k);
      }
    }
}

}  // namespace

// How many components a substitution joined to make this glyph, the largest number if several do.
// 0 means that none makes it, and the caller treats that as not known.
int32_t TGPOSMarkToXXXLookupSub::SubstitutionComponents(const TLayoutGlyph* aLigature) const {
  TOpenTypeFeatureSet* set = FeatureSet();
  if (!set || !aLigature) return 0;
  const int32_t glyph = aLigature->GlyphIndex();
  if (!set->IsReadOnly()) {
    // An editable set may have changed since: asked afresh.
    int32_t joined = 0;
    ForEachLigatureMade(*set, [&](int32_t aGlyph, int32_t aJoined) {
      if (aGlyph == glyph) joined = std::max(joined, aJoined);
    });
    return joined;
  }
  // In a read-only set the answer is cached for this subtable's ligatures. The generation shows
  // whether the set has been opened for changes since.
  if (!fSubstitutionComponentsBuilt || fSubstitutionComponentsGeneration != set->ReadOnlyGeneration()) {
    fSubstitutionComponents.clear();
    ForEachLigatureMade(*set, [&](int32_t aGlyph, int32_t aJoined) {
      // Only this subtable's ligatures are asked for.
      if (!fBaseIndex.Contains(aGlyph)) return;
      // A glyph met for the first time starts from 0, so the maximum works without a special case.
      int32_t& n = fSubstitutionComponents[aGlyph];
      n = std::max(n, aJoined);
    });
    fSubstitutionComponentsGeneration = set->ReadOnlyGeneration();
    fSubstitutionComponentsBuilt = true;
  }
  auto it = fSubstitutionComponents.find(glyph);
  return it == fSubstitutionComponents.end() ? 0 : it->second;
}

// Attaches the glyph at aIndex, which must be one of the subtable's marks, to the base, mark or
// ligature before it. The tests run from cheap to costly, and nothing is stored until all of them
// have passed.
bool TGPOSMarkToXXXLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || aIndex <= 0) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  // Without a parent lookup the subtable acts as mark to base.
  const TLookupKind kind = lookup ? lookup->GetLookupKind() : 3;
  if (s->IgnoreGlyph(aIndex, flags, filter)) return false;
  if (!fIndexBuilt) BuildIndex();
  TGlyphPositioning& M = s->Items(aIndex);
  // Cheap test first: the glyph must be one of the subtable's marks.
  if (!fMarkIndex.Contains(M.Glyph()->GlyphIndex())) return false;
  // What counts as a preceding base depends on the kind, so the kind is passed on along with the
  // flags. A negative result means that nothing fits before the mark.
  const int32_t b = s->GetPrecedingBaseGlyph(aIndex, flags, filter, kind);
  if (b < 0) return false;
  TGlyphPositioning& B = s->Items(b);
  if (kind == 4) {
    // Mark to mark joins marks that sit on the same thing: both from one ligature, or one of them
    // tied to a ligature while the attaching mark has component 0.
    const bool together = B.fLigatureIndex == M.fLigatureIndex || (B.fLigatureIndex > 0 && M.fComponentIndex == 0) ||
                          (M.fLigatureIndex > 0 && M.fComponentIndex == 0);
    // The component must agree too. A mark on component 1 of a ligature does not stack on a mark
    // of component 0.
    if (!together || B.fComponentIndex != M.fComponentIndex) return false;
  }
  // The base is tested after it has been found: a glyph before the mark that this subtable does
  // not list ends the attempt, and no further one is looked for.
  if (!fBaseIndex.Contains(B.Glyph()->GlyphIndex())) return false;
  const TMarkBaseSetAnchorPair* pair = nullptr;
  // The first pair holding the mark decides the anchor class; the callback stops there.
  fMarkIndex.ForEach(M.Glyph()->GlyphIndex(), [&](int32_t aPair) {
    pair = &fPairs[static_cast<size_t>(aPair)];
    return false;
  });
  if (!pair) return false;
  const TGlyphAnchors& anchors = FeatureSet()->Anchors();
  int32_t component = 0;
  if (kind == 6) {
    // A mark that stood between two components of this ligature when it was formed attaches to the
    // component before it. Any other mark attaches to the last component the anchors have: one
    // that did not come out of this ligature's substitution, and one that followed its last
    // component (which the font may split into more components than the substitution joined, as
    // a lam with an alef with hamza above whose anchors name the hamza apart).
    const TVarAnchorSet* set = anchors.FindAnchorSet(B.Glyph(), pair->fAnchorClass, false);
    // The number of components comes from the anchors at the segment's layer. When that layer has
    // none of its own, the default master's anchors are counted.
    const TVarAnchorLayerPrimary* layer = set ? set->AnchorsLayers().FindByLayer(s->Layer()) : nullptr;
    if (set && !layer) layer = set->AnchorsLayers().DefaultMaster();
    // With no anchors at all last is 0, so component stays a valid number.
    const int32_t last = std::max((layer ? layer->Anchors().Count() : 0) - 1, 0);
    bool inside = B.fLigatureIndex > 0 && B.fLigatureIndex == M.fLigatureIndex;
    // Take anchors for 3 components on a ligature that joined 2. A mark on component 0 stands
    // between the two and keeps component 0. A mark on component 1 followed the last joined one,
    // so it goes to anchor component 2, the last there is.
    if (inside && M.fComponentIndex < last) {
      const int32_t joined = SubstitutionComponents(B.Glyph());
      inside = joined <= 0 || M.fComponentIndex < joined - 1;
    }
    component = inside ? std::min(M.fComponentIndex, last) : last;
  }
  // The two holders own anchors computed for the layer. They are declared here so that they live
  // until StoreMark has been called.
  std::unique_ptr<TVarAnchorLayerInstance> holdFirst, holdSecond;
  const TOTGPOSAnchor* first = AnchorAtLayer(anchors, B.Glyph(), pair->fAnchorClass, false, component, s->Layer(), holdFirst);
  const TOTGPOSAnchor* second = AnchorAtLayer(anchors, M.Glyph(), pair->fAnchorClass, true, 0, s->Layer(), holdSecond);
  // Either anchor may be null at this point. The call is made all the same and the subtable counts
  // as applied.
  s->StoreMark(b, aIndex, component, first, second, false, false);
  return true;
}

void TGPOSCursiveLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  // A format other than 1 adds nothing.
  if (ReadUInt16BE(aStream) == 1) ReadCursiveFormat1(aStream, start);
  fIndexBuilt = false;
}

// Each covered glyph has an entry and an exit offset, either of which may be 0. The anchors are
// stored under the set's one cursive anchor class.
void TGPOSCursiveLookupSub::ReadCursiveFormat1(TStream& aStream, int64_t aStart) {
  LogDebug("    - Begin processing of Cursive Attachement table Format 1");
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, aStart, coverageOffset);
  if (count != static_cast<int64_t>(covered.size()))
    RaiseError("Expecting coverage table to be the same size as number of EntryExit records");
  TOpenTypeFeatureSet* set = FeatureSet();
  TAnchorClass* cursive = set->AnchorClasses().EntryExitClass();
  // A record is two offsets, 4 bytes; records that the stream no longer holds are left out.
  const int64_t n = std::min<int64_t>(count, RemainingBytes(aStream) / 4);
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t entry = ReadUInt16BE(aStream), exit = ReadUInt16BE(aStream);
    const uint16_t g = covered[static_cast<size_t>(i)];
    TLayoutGlyph* glyph = GlyphOfId(set, g);
    // The entry anchor takes the mark's side and the exit anchor the base's side. A glyph joins
    // just the lists whose anchor it has, so one with an entry alone can follow a glyph and cannot
    // be followed.
    if (ReadAnchorAt(aStream, aStart, entry, glyph, cursive, true, 0)) fMarks.push_back(set->GlyphClasses().ForceByGlyphId(g));
    if (ReadAnchorAt(aStream, aStart, exit, glyph, cursive, false, 0)) fBases.push_back(set->GlyphClasses().ForceByGlyphId(g));
  }
}

// The attachment is applied at the mark and looks backwards for its base, so the marks are the
// glyphs to report, not the bases.
bool TGPOSMarkToXXXLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TMarkBaseSetAnchorPair& p : fPairs) p.fMarkClass->AddGlyphIdsTo(aFirst);
  return true;
}

// Cursive attachment is applied at the later glyph of the two, the one whose entry anchor is used.
bool TGPOSCursiveLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TGlyphClass* c : fMarks) c->AddGlyphIdsTo(aFirst);
  return true;
}

// The flag true selects the entry side, as the reader stored it. aHold must outlive the returned
// anchor, as with AnchorAtLayer.
const TOTGPOSAnchor* TGPOSCursiveLookupSub::InstanceNeededEntry(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                                                                std::unique_ptr<TVarAnchorLayerInstance>& aHold) const {
  return AnchorAtLayer(FeatureSet()->Anchors(), aGlyph, FeatureSet()->AnchorClasses().EntryExitClass(), true, 0, aLayer, aHold);
}

const TOTGPOSAnchor* TGPOSCursiveLookupSub::InstanceNeededExit(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                                                               std::unique_ptr<TVarAnchorLayerInstance>& aHold) const {
  return AnchorAtLayer(FeatureSet()->Anchors(), aGlyph, FeatureSet()->AnchorClasses().EntryExitClass(), false, 0, aLayer, aHold);
}

// Joins the entry anchor of the glyph at aIndex to the exit anchor of the glyph before it. The
// current glyph is tested first, so the search backwards is made for covered glyphs only.
bool TGPOSCursiveLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || aIndex <= 0) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  if (!fIndexBuilt) {
    IndexClasses(fExitIndex, fBases);
    IndexClasses(fEntryIndex, fMarks);
    fIndexBuilt = true;
  }
  TShapingGlyph* current = s->GlyphAt(aIndex);
  if (!fEntryIndex.Contains(current->GlyphIndex())) return false;
  // The previous glyph is found with the lookup's flags and filter, so glyphs that the lookup
  // ignores may stand between the two.
  const int32_t p = s->GetPrecedingBaseGlyph(aIndex, flags, filter, kLookupKindCursive);
  if (p < 0) return false;
  TShapingGlyph* previous = s->GlyphAt(p);
  if (!fExitIndex.Contains(previous->GlyphIndex())) return false;
  std::unique_ptr<TVarAnchorLayerInstance> holdExit, holdEntry;
  const TOTGPOSAnchor* exit = InstanceNeededExit(previous, s->Layer(), holdExit);
  const TOTGPOSAnchor* entry = InstanceNeededEntry(current, s->Layer(), holdEntry);
  // The two last arguments mark the attachment as cursive and pass on the lookup's right-to-left
  // flag.
  s->StoreMark(p, aIndex, 0, exit, entry, true, (flags & lfRightToLeft) != 0);
  return true;
}

}  // namespace vm::fe

// ---- copies, comparisons, classes and splits ----

namespace vm::fe {
namespace {

TGlyphClass* ClassFor(const TAbstractFeatureSetLookupSub& aSub, const TGlyphClass* aClass) {
  return aSub.FeatureSet()->GlyphClasses().ClassFor(aClass);
}

// The result has a place for each class of the source, in the same order.
std::vector<TGlyphClass*> ClassesFor(const TAbstractFeatureSetLookupSub& aSub, const std::vector<TGlyphClass*>& aClasses) {
  std::vector<TGlyphClass*> out;
  out.reserve(aClasses.size());
  for (const TGlyphClass* c : aClasses) out.push_back(ClassFor(aSub, c));
  return out;
}

// The anchor class a copy refers to: the same one within a feature set, else the class of the same
// name (made when missing, so that no pair loses its anchor class).
TAnchorClass* AnchorClassFor(const TAbstractFeatureSetLookupSub& aSub, const TAbstractFeatureSetLookupSub& aSource,
                             TAnchorClass* aClass) {
  if (!aClass || aSource.FeatureSet() == aSub.FeatureSet()) return aClass;
  TAnchorClassList& classes = aSub.FeatureSet()->AnchorClasses();
  // The cursive class is found by its role and not by its name; the others are matched by name.
  return aClass->IsCursive() ? classes.EntryExitClass() : classes.ForceClass(aClass->Name());
}

// A subtable is not compared with itself, so Matches gives false for the same object. Both must
// belong to a lookup, as the kind is the lookup's.
bool SameKind(const TAbstractFeatureSetLookupSub& aSub, const TAbstractFeatureSetLookupSub* aOther) {
  return aOther && aOther != &aSub && aSub.Parent() && aOther->Parent() &&
         aSub.Parent()->GetLookupKind() == aOther->Parent()->GetLookupKind();
}

bool ValuesMatch(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TOTGPOSValue& aOtherValue,
                 const TGPOSValueLayers& aOtherLayers) {
  return aValue.Matches(&aOtherValue) && aLayers.Matches(aOtherLayers);
}

// One-glyph classes are counted as used just when the caller asks for them; classes of more glyphs
// are counted in either case.
void ReferenceClass(TGlyphClass* aClass, bool aIncludeSingle) {
  if (aClass && (aIncludeSingle || !aClass->IsSingleClass())) aClass->Reference();
}

// The one-glyph classes of the class's glyphs, in class order.
std::vector<TGlyphClass*> SinglesOf(TOpenTypeFeatureSet* aSet, const TGlyphClass& aClass) {
  std::vector<TGlyphClass*> out;
  for (TLayoutGlyph* g : aClass.Glyphs()) out.push_back(aSet->GlyphClasses().ForceByGlyph(g));
  return out;
}

// Every occurrence of aClass in the list replaced by the one-glyph classes of its glyphs.
void BreakInList(TOpenTypeFeatureSet* aSet, std::vector<TGlyphClass*>& aList, TGlyphClass* aClass) {
  // Walking from the end keeps the places still to be visited valid while the list grows. The
  // classes put in are not visited either, which matters when aClass is itself a one-glyph class
  // and would be replaced by itself. With K holding a and b, the list K, A becomes a, b, A.
  for (size_t i = aList.size(); i-- > 0;) {
    if (aList[i] != aClass) continue;
    const std::vector<TGlyphClass*> singles = SinglesOf(aSet, *aClass);
    aList.erase(aList.begin() + static_cast<std::ptrdiff_t>(i));
    aList.insert(aList.begin() + static_cast<std::ptrdiff_t>(i), singles.begin(), singles.end());
  }
}

// Null classes are passed over. The result is the sum of what the classes report.
int32_t MarkUsed(std::vector<TGlyphClass*>& aClasses) {
  int32_t n = 0;
  for (TGlyphClass* c : aClasses)
    if (c) n += c->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

}  // namespace

// ---- single adjustment ----

int32_t TGPOSSingleLookupSub::GetFullItemCount() const {
  // Counts glyphs and not entries: an entry whose class holds 5 glyphs adds 5.
  int32_t n = 0;
  for (const TGPOSSingle& e : fEntries) n += e.Class ? e.Class->Count() : 0;
  return n;
}

void TGPOSSingleLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSSingleLookupSub&>(aSource);
  // The copied entries still point at the source's classes; the next line moves them to this
  // set's.
  fEntries = src.fEntries;
  for (TGPOSSingle& e : fEntries) e.Class = ClassFor(*this, e.Class);
  // Another font's layers stand on its masters: each goes to this font's master of the same name.
  if (src.FeatureSet() != FeatureSet())
    for (size_t i = 0; i < fEntries.size(); ++i) fEntries[i].Layers.Assign(src.fEntries[i].Layers, FeatureSet()->FontMasters());
  fIndexBuilt = false;
}

// Entries are compared place by place, so the same entries in another order do not match.
bool TGPOSSingleLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSSingleLookupSub*>(aSubTable);
  if (!other || other->fEntries.size() != fEntries.size()) return false;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    if (!fEntries[i].Matches(other->fEntries[i])) return false;
  }
  return true;
}

bool TGPOSSingleLookupSub::CollectInputGlyphs(int32_t, TGlyphClass& aClass) {
  for (const TGPOSSingle& e : fEntries)
    if (e.Class) aClass.AddByClass(*e.Class);
  return true;
}

void TGPOSSingleLookupSub::ReferenceClasses(bool aIncludeSingle) {
  for (const TGPOSSingle& e : fEntries) ReferenceClass(e.Class, aIncludeSingle);
}

// Classes are compared by pointer. With null the call removes the entries that have no class,
// which is how RemoveInvalidItems uses it.
void TGPOSSingleLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase_if(fEntries, [&](const TGPOSSingle& e) { return e.Class == aClass; });
  fIndexBuilt = false;
}

void TGPOSSingleLookupSub::RemoveInvalidItems() { RemoveClass(nullptr); }

void TGPOSSingleLookupSub::DeleteMarkedGlyphs() {
  std::erase_if(fEntries, [](const TGPOSSingle& e) { return e.Class && (e.Class->Flags() & kgfMarkedForDeletion); });
  fIndexBuilt = false;
}

void TGPOSSingleLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  // From the end, so that the new entries are not visited and the indices still to come stay
  // right.
  for (size_t i = fEntries.size(); i-- > 0;) {
    if (fEntries[i].Class != aClass) continue;
    // A copy, because the entry is erased before its values are given to the new ones.
    const TGPOSSingle old = fEntries[i];
    fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<TGPOSSingle> made;
    for (TGlyphClass* single : SinglesOf(FeatureSet(), *aClass)) {
      TGPOSSingle& e = made.emplace_back(old);
      e.Class = single;
    }
    // The new entries stand where the old one stood. The first entry that holds a glyph applies,
    // so at the end of the list they could lose to an entry that used to come later.
    fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(i), made.begin(), made.end());
  }
  fIndexBuilt = false;
}

// The classes stay as they are, so the glyph index stays good and is not cleared.
void TGPOSSingleLookupSub::ClearValues() {
  for (TGPOSSingle& e : fEntries) {
    e.Value.Clear();
    e.Layers = TGPOSValueLayers();
  }
}

int32_t TGPOSSingleLookupSub::MarkGlyphFlags() {
  int32_t n = 0;
  for (TGPOSSingle& e : fEntries)
    if (e.Class) n += e.Class->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

// Must run before SortByGlyphIndex: the numbers keep the old order among entries with the same
// first glyph, and writing them wipes out old -1 marks.
void TGPOSSingleList::RebuildIds() {
  for (size_t i = 0; i < size(); ++i) (*this)[i].fItemIndex = static_cast<int32_t>(i);
}

// Sorts by the class's primary glyph; an entry without a class counts as -1 and comes first. The
// result tells whether anything moved or was marked, and so whether an index of the entries is out
// of date.
bool TGPOSSingleList::SortByGlyphIndex() {
  return SortMarkingRepeats(
      static_cast<std::vector<TGPOSSingle>&>(*this),
      [](const TGPOSSingle& e) { return e.Class ? e.Class->PrimaryGlyphIndex() : -1; },
      [](const TGPOSSingle& aEarlier, const TGPOSSingle& e) { return SameClass(aEarlier.Class, e.Class); });
}

// Drops what SortByGlyphIndex marked with -1. Without that sort just before, it finds nothing new.
bool TGPOSSingleList::RemoveDuplicates() {
  return std::erase_if(*this, [](const TGPOSSingle& e) { return e.fItemIndex == -1; }) > 0;
}

void TGPOSSingleLookupSub::SortItems() {
  fEntries.RebuildIds();
  if (fEntries.SortByGlyphIndex()) fIndexBuilt = false;
}

void TGPOSSingleLookupSub::RemoveDuplicates() {
  if (fEntries.RemoveDuplicates()) fIndexBuilt = false;
}

// The order matters: the sort marks the repeats that the last step removes.
void TGPOSSingleLookupSub::PrepareForFontSave() {
  ProcessReferencedClasses();
  SortItems();
  RemoveDuplicates();
}

// Moves the tail of the entries to a new subtable when the records of this one would take more
// bytes than the limit. One call makes one cut.
void TGPOSSingleLookupSub::SplitForSave() {
  if (fEntries.empty()) return;
  TValueFormats format = 0;
  bool oneValue = true;
  for (const TGPOSSingle& e : fEntries) {
    format |= e.Value.ValueFormats();
    // Entries that share one value need a single value record however many glyphs there are, so
    // such a subtable is not cut.
    oneValue = oneValue && ValuesMatch(e.Value, e.Layers, fEntries.front().Value, fEntries.front().Layers);
  }
  const int32_t size = ValueRecordSize(format);
  if (oneValue || size == 0) return;
  // The number of value records that fit: with records of 2 bytes 32757, with records of 8 bytes
  // 8189. The record size follows from the union of the fields that the entries use.
  const int64_t most = 65515 / size;
  int64_t glyphs = 0;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    glyphs += fEntries[i].Class ? fEntries[i].Class->Count() : 0;
    // The cut falls before the entry that goes over the limit. When that is the very first entry
    // there is nothing to leave behind, and the subtable stays whole.
    if (glyphs > most) {
      if (i == 0) return;
      TAbstractFeatureSetLookupSub* made = InsertSubTableAfter();
      MoveItemsTo(*made, static_cast<int32_t>(i));
      made->PrepareForFontSave();
      return;
    }
  }
}

// Looks for a class with equal glyphs and not for the same object; FindSingleByName goes by the
// class name instead.
TGPOSSingle* TGPOSSingleList::FindSingle(const TGlyphClass* aClass) {
  for (TGPOSSingle& e : *this)
    if (e.Class && e.Class->Matches(aClass)) return &e;
  return nullptr;
}

// An entry without a class matches nothing, not even another one without a class.
bool TGPOSSingle::Matches(const TGPOSSingle& aSingle) const {
  return Class && Class->Matches(aSingle.Class) && ValuesMatch(Value, Layers, aSingle.Value, aSingle.Layers);
}

TValueFormats TGPOSSingleLookupSub::GetValueFormats() const {
  TValueFormats formats = 0;
  for (const TGPOSSingle& e : fEntries) formats |= e.GetValueFormats();
  return formats;
}

TGPOSSingle* TGPOSSingleLookupSub::FindSingleByName(const std::string& aName) {
  for (TGPOSSingle& e : fEntries)
    if (e.Class && e.Class->Name() == aName) return &e;
  return nullptr;
}

// Searches the subtables in order and gives the first hit. Subtables of another type are passed
// over. The pointer is into the entry list and does not survive a change of that list.
TGPOSSingle* FindSingleByName(TAbstractFeatureSetLookup& aLookup, const std::string& aName) {
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables())
    if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(s))
      if (TGPOSSingle* e = single->FindSingleByName(aName)) return e;
  return nullptr;
}

void SetValueAtMaster(TOTGPOSValue& aValue, TGPOSValueLayers& aLayers, TFontMaster* aDstMaster, const TFontMasters* aMasters,
                      const TOTGPOSValue& aNew) {
  TFontMaster* defaultMaster = aMasters ? aMasters->DefaultMaster() : nullptr;
  // The default master's value is held twice, as the plain value and in the default layer if there
  // is one, so both are written.
  if (!aDstMaster || aDstMaster == defaultMaster) {
    aValue = aNew;
    if (TGPOSValueLayerMasterPrimary* d = aLayers.DefaultLayer()) d->Value() = aNew;
    return;
  }
  // The first value for another master makes the value a varying one. The default layer is made
  // first and takes the plain value: with -40 held and -60 set for a second master, the layers
  // become -40 and -60.
  if (aLayers.IsEmpty() && defaultMaster) aLayers.ForceMaster(defaultMaster, false).Value() = aValue;
  aLayers.ForceMaster(aDstMaster, false).Value() = aNew;
}

namespace {

// The class of this feature set for a source entry's class, by names; nullptr when this font
// lacks one of its glyphs (a class made stays, with the glyphs this font has).
TGlyphClass* ClassByNames(TOpenTypeFeatureSet& aSet, const TGlyphClass& aSource) {
  // Glyph ids may differ between two fonts, so glyphs and classes are matched by name.
  TGlyphClassList& classes = aSet.GlyphClasses();
  if (aSource.IsSingleClass()) {
    TGlyphClass* found = nullptr;
    return aSource.Count() == 1 && classes.ForceByGlyphName(aSource.Glyphs().front()->GlyphName(), found) ? found : nullptr;
  }
  // A class of that name is taken as it is; its glyphs are not compared with those of the source.
  if (TGlyphClass* existing = classes.GetClassByName(aSource.Name())) return existing;
  TGlyphClass* made = classes.ForceByName(aSource.Name());
  // Glyphs that this font lacks are skipped, and the result is then null so that the caller drops
  // the entry.
  bool complete = true;
  for (const TLayoutGlyph* g : aSource.Glyphs()) {
    if (TLayoutGlyph* own = aSet.FontContainer().GlyphByName(g->GlyphName())) made->AddUniqueByGlyph(own);
    else complete = false;
  }
  return complete ? made : nullptr;
}

}  // namespace

void ImportSingleMaster(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, const TAbstractFeatureSetLookup& aSrcLookup,
                        const TBaseLayer* aSrcMaster) {
  // With at least one subtable here, the first turn of the loop below sets target before it is
  // used.
  if (aLookup.SubTables().IsEmpty()) return;
  TOpenTypeFeatureSet& set = *aLookup.FeatureSet();
  TGPOSSingleLookupSub* target = nullptr;
  for (int32_t i = 0; i < aSrcLookup.SubTables().Count(); ++i) {
    const auto& source = dynamic_cast<const TGPOSSingleLookupSub&>(*aSrcLookup.SubTables().Items(i));
    // Source subtable i goes with subtable i here. When the source has more, the last one found
    // goes on taking the entries.
    if (i < aLookup.SubTables().Count()) target = &dynamic_cast<TGPOSSingleLookupSub&>(*aLookup.SubTables().Items(i));
    for (const TGPOSSingle& e : source.Items()) {
      if (!e.Class) continue;
      // The whole lookup is searched and not just the target, so an entry that sits in another
      // subtable here is updated in place.
      TGPOSSingle* destination = FindSingleByName(aLookup, e.Class->Name());
      if (!destination) {
        TGlyphClass* cls = ClassByNames(set, *e.Class);
        if (!cls) continue;
        cls->SetName(e.Class->Name());
        // The pointer is into the target's entry list and is used up within this turn, before
        // another entry can be appended.
        destination = &target->Entries().emplace_back();
        destination->Class = cls;
        // A new entry gets a layer for each of the font's masters, so the value written below
        // finds its layer in place.
        if (const TFontMasters* masters = set.FontMasters())
          for (int32_t m = 0; m < masters->Count(); ++m) destination->Layers.ForceMaster(&(*masters)[m], false);
      }
      // The value is worked out at the source's master first, so that one plain value crosses from
      // font to font.
      const TOTGPOSValue value = ValueAtLayer(e.Value, e.Layers, aSrcMaster);
      SetValueAtMaster(destination->Value, destination->Layers, aDstMaster, set.FontMasters(), value);
    }
  }
}

void TGPOSSingleLookupSub::AutoClass() { vm::fe::AutoClass(*FeatureSet(), *this); }

int32_t TGPOSSingleLookupSub::GetHalfSplitIndex() {
  return DividingIndex(static_cast<int32_t>(fEntries.size()), [&](int32_t i) { return fEntries[static_cast<size_t>(i)].Class; });
}

void TGPOSSingleLookupSub::MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) {
  auto& to = dynamic_cast<TGPOSSingleLookupSub&>(aSubTable);
  // The index is clamped: 0 or less moves everything, a number past the end moves nothing. The
  // moved entries go behind those already in the other subtable.
  const auto from = fEntries.begin() + std::clamp<std::ptrdiff_t>(aIndex, 0, static_cast<std::ptrdiff_t>(fEntries.size()));
  to.fEntries.insert(to.fEntries.end(), std::make_move_iterator(from), std::make_move_iterator(fEntries.end()));
  fEntries.erase(from, fEntries.end());
  // Positions have changed on both sides, so neither index can be kept.
  fIndexBuilt = to.fIndexBuilt = false;
}

// ---- pair adjustment ----

// The pair's value formats, emptiness, comparison and master state.

namespace {

// The fields of the plain value and of the layers together, as a field may be 0 by default and
// differ from 0 at another master.
TValueFormats SideFormats(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
  return aValue.ValueFormats() | (aLayers.IsEmpty() ? 0 : aLayers.GetValueFormats());
}

// A side with layers is judged by its layers alone.
bool SideEmpty(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
  return aLayers.IsEmpty() ? aValue.Empty() : aLayers.AllEmpty();
}

// The value of a side at every master (the default value alone for one that does not vary).
template <class F>
bool EveryLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, F aTest) {
  if (aLayers.IsEmpty()) return aTest(aValue);
  for (int32_t i = 0; i < aLayers.Count(); ++i)
    if (!aTest(aLayers.Items(i).Value())) return false;
  return true;
}

// The layers report 2 when all their masters are marked and 1 when some are. A side without layers
// has no master to lose.
TDeleteRange SideDeleteRange(const TGPOSValueLayers& aLayers) {
  if (aLayers.IsEmpty()) return drNone;
  const int32_t state = aLayers.ContainsMasterMarkedForDeletion();
  return state == 2 ? drAll : state == 1 ? drSome : drNone;
}

}  // namespace

TValueFormats TGPOSPair::GetValueFormatsFirst() const { return SideFormats(ValueFirst, fLayersFirst); }

TValueFormats TGPOSPair::GetValueFormatsSecond() const { return SideFormats(ValueSecond, fLayersSecond); }

bool TGPOSPair::AllEmpty() const { return SideEmpty(ValueFirst, fLayersFirst) && SideEmpty(ValueSecond, fLayersSecond); }

bool TGPOSPair::Matches(const TGPOSPair& aPair) const {
  return SameClass(fClassFirst, aPair.fClassFirst) && SameClass(fClassSecond, aPair.fClassSecond) &&
         ValuesMatch(ValueFirst, fLayersFirst, aPair.ValueFirst, aPair.fLayersFirst) &&
         ValuesMatch(ValueSecond, fLayersSecond, aPair.ValueSecond, aPair.fLayersSecond);
}

// A basic pair changes the distance between two glyphs and nothing else. From right to left that
// takes a placement equal to the advance: -30 for both is basic there, while from left to right a
// placement of -30 is not. It has to hold at every master.
bool TGPOSPair::IsBasic(bool aRTL) const {
  if (GetValueFormatsSecond() != 0) return false;
  return EveryLayer(ValueFirst, fLayersFirst, [&](const TOTGPOSValue& v) {
    return v.fYPlacement == 0 && v.fYAdvance == 0 && (aRTL ? v.fXPlacement == v.fXAdvance : v.fXPlacement == 0);
  });
}

// The stronger of the two sides: none and some give some, some and all give all.
TDeleteRange TGPOSPair::ContainsMasterMarkedForDeletion() const {
  const TDeleteRange first = SideDeleteRange(fLayersFirst), second = SideDeleteRange(fLayersSecond);
  if (first == drAll) return drAll;
  if (first == drSome) return second == drAll ? drAll : drSome;
  return second;
}

// Stricter than the method above: each side that varies must lose all its masters, and at least
// one side must vary. All on one side and some on the other is not enough here.
bool TGPOSPair::GoesWithMarkedMasters() const {
  const auto goes = [](const TGPOSValueLayers& aLayers) { return aLayers.IsEmpty() || SideDeleteRange(aLayers) == drAll; };
  return (!fLayersFirst.IsEmpty() || !fLayersSecond.IsEmpty()) && goes(fLayersFirst) && goes(fLayersSecond);
}

TDeleteRange TGPOSSingle::ContainsMasterMarkedForDeletion() const { return SideDeleteRange(Layers); }

// ---- the master operations of the single and pair subtables ----

namespace {

// aChange on the layers of a value that varies; the value then follows its default layer.
template <class F>
void ChangeLayers(TOTGPOSValue& aValue, TGPOSValueLayers& aLayers, F aChange) {
  // A value without layers is left alone, so the master operations touch varying values and
  // nothing else. The plain value is then taken from the default layer to keep the two in step; if
  // no default layer is left it stays as it was.
  if (aLayers.IsEmpty()) return;
  aChange(aLayers);
  if (const TGPOSValueLayerMasterPrimary* d = aLayers.DefaultLayer()) aValue = d->Value();
}

template <class F>
void ChangeSingles(TGPOSSingleList& aEntries, F aChange) {
  for (TGPOSSingle& e : aEntries) ChangeLayers(e.Value, e.Layers, aChange);
}

template <class F>
void ChangePairs(TGPOSPairList& aPairs, F aChange) {
  for (TGPOSPair& p : aPairs) ChangeLayers(p.ValueFirst, p.fLayersFirst, aChange), ChangeLayers(p.ValueSecond, p.fLayersSecond, aChange);
}

}  // namespace

void TGPOSSingleLookupSub::ForceDefault(TFontMaster* aMaster) {
  ChangeSingles(Entries(), [&](TGPOSValueLayers& aLayers) { aLayers.ForceDefault(aMaster); });
}

void TGPOSSingleLookupSub::ForceIntersections() {
  if (const TFontMasters* masters = FeatureSet()->FontMasters())
    ChangeSingles(Entries(), [&](TGPOSValueLayers& aLayers) { aLayers.ForceIntersections(*masters); });
}

void TGPOSSingleLookupSub::DeleteVarLayers() {
  ChangeSingles(Entries(), [](TGPOSValueLayers& aLayers) { aLayers.DeleteVarLayers(); });
}

// An entry goes when the deletion takes its last layer, since no master is left for which it holds
// a value. The walk runs from the end so that erasing does not shift entries still to come.
void TGPOSSingleLookupSub::DeleteMaster(TFontMaster* aFontMaster) {
  TGPOSSingleList& entries = Entries();
  for (size_t i = entries.size(); i-- > 0;) {
    TGPOSSingle& e = entries[i];
    if (e.Layers.IsEmpty()) continue;  // a value that does not vary has no master's layer to lose
    ChangeLayers(e.Value, e.Layers, [&](TGPOSValueLayers& aLayers) { aLayers.DeleteMaster(aFontMaster); });
    if (e.Layers.IsEmpty()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TGPOSSingleLookupSub::Reinterpolate(TFontMaster* aMaster) {
  ChangeSingles(Entries(), [&](TGPOSValueLayers& aLayers) { aLayers.Reinterpolate(aMaster); });
}

void TGPOSPairLookupSub::ForceDefault(TFontMaster* aMaster) {
  ChangePairs(Pairs(), [&](TGPOSValueLayers& aLayers) { aLayers.ForceDefault(aMaster); });
}

void TGPOSPairLookupSub::ForceIntersections() {
  if (const TFontMasters* masters = FeatureSet()->FontMasters())
    ChangePairs(Pairs(), [&](TGPOSValueLayers& aLayers) { aLayers.ForceIntersections(*masters); });
}

void TGPOSPairLookupSub::DeleteVarLayers() {
  ChangePairs(Pairs(), [](TGPOSValueLayers& aLayers) { aLayers.DeleteVarLayers(); });
}

void TGPOSPairLookupSub::DeleteMaster(TFontMaster* aFontMaster) {
  TGPOSPairList& pairs = Pairs();
  const auto remove = [&](TGPOSValueLayers& aLayers) { aLayers.DeleteMaster(aFontMaster); };
  for (size_t i = pairs.size(); i-- > 0;) {
    TGPOSPair& p = pairs[i];
    if (p.fLayersFirst.IsEmpty() && p.fLayersSecond.IsEmpty()) continue;  // neither side varies
    ChangeLayers(p.ValueFirst, p.fLayersFirst, remove);
    ChangeLayers(p.ValueSecond, p.fLayersSecond, remove);
    // The pair goes when neither side has layers left. A side that had none to begin with does not
    // save it: the test before the change made sure that at least one side varied.
    if (p.fLayersFirst.IsEmpty() && p.fLayersSecond.IsEmpty()) pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TGPOSPairLookupSub::Reinterpolate(TFontMaster* aMaster) {
  ChangePairs(Pairs(), [&](TGPOSValueLayers& aLayers) { aLayers.Reinterpolate(aMaster); });
}

// What copying and moving share: the fields apart from the layers. The feature set is not among
// them, so a pair stays with the one it was made for.
void TGPOSPair::CopyFieldsFrom(const TGPOSPair& aSource) {
  SetName(aSource.Name());
  SetComment(aSource.Comment());
  SetId234(aSource.Id234());
  SetState(aSource.State());
  fClassFirst = aSource.fClassFirst;
  fClassSecond = aSource.fClassSecond;
  fItemIndex = aSource.fItemIndex;
  ValueFirst = aSource.ValueFirst;
  ValueSecond = aSource.ValueSecond;
}

void TGPOSPair::CopyFrom(const TGPOSPair& aSource) {
  CopyFieldsFrom(aSource);
  fLayersFirst = aSource.fLayersFirst;
  fLayersSecond = aSource.fLayersSecond;
}

void TGPOSPair::MoveFrom(TGPOSPair&& aSource) noexcept {
  CopyFieldsFrom(aSource);
  // The layers are the costly part and are moved; the fields before them are copied.
  fLayersFirst = std::move(aSource.fLayersFirst);
  fLayersSecond = std::move(aSource.fLayersSecond);
}

// Removes the adjustment and keeps the classes and the item's number, so the pair stays in its
// place in the list.
void TGPOSPair::Clear() {
  ValueFirst.Clear();
  ValueSecond.Clear();
  fLayersFirst = TGPOSValueLayers();
  fLayersSecond = TGPOSValueLayers();
}

void TGPOSPair::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetObject::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSPair&>(aSource);
  fClassFirst = src.fClassFirst;
  fClassSecond = src.fClassSecond;
  // With a feature set the classes are replaced by that set's own. A pair that belongs to none
  // keeps the source's pointers.
  if (FeatureSet()) {
    const TGlyphClassList& classes = FeatureSet()->GlyphClasses();
    fClassFirst = classes.ClassFor(src.fClassFirst);
    fClassSecond = classes.ClassFor(src.fClassSecond);
  }
  fItemIndex = src.fItemIndex;
  ValueFirst = src.ValueFirst;
  ValueSecond = src.ValueSecond;
  // Another font's layers stand on its masters: each goes to this font's master of the same name.
  if (FeatureSet() && src.FeatureSet() && src.FeatureSet() != FeatureSet()) {
    fLayersFirst.Assign(src.fLayersFirst, FeatureSet()->FontMasters());
    fLayersSecond.Assign(src.fLayersSecond, FeatureSet()->FontMasters());
  } else {
    fLayersFirst = src.fLayersFirst;
    fLayersSecond = src.fLayersSecond;
  }
}

void TGPOSPair::SaveToProjectStreamQS14(TStream& aStream, const TFontMasters* aMasters) const {
  // Classes are written by their Id234 number and -1 stands for no class, so the numbers must be
  // up to date before a save.
  WriteInteger(aStream, fClassFirst ? fClassFirst->Id234() : -1);
  WriteInteger(aStream, fClassSecond ? fClassSecond->Id234() : -1);
  fLayersFirst.SaveToStreamQS14(aStream, ValueFirst, aMasters);
  fLayersSecond.SaveToStreamQS14(aStream, ValueSecond, aMasters);
}

void TGPOSPair::LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion, TOpenTypeFeatureSet& aFeatureSet) {
  // Reading goes through a stream that raises an error at a short read, so a truncated record
  // cannot pass as zeros.
  TExactReadStream in(aStream, "Feature set stream: truncated");
  TGlyphClassList& classes = aFeatureSet.GlyphClasses();
  // The stored number is used as a position in the class list, so the classes have to be loaded
  // before the pairs.
  TGlyphClass* first = classes.Items(ReadInteger(in));
  TGlyphClass* second = classes.Items(ReadInteger(in));
  TOTGPOSValue valueFirst, valueSecond;
  TGPOSValueLayers layersFirst, layersSecond;
  // Streams above version 10 store the layers with their masters; older ones use the earlier form,
  // which is read without the font's masters.
  if (aVersion > 10) {
    layersFirst.LoadFromStreamQS14(in, valueFirst, aFeatureSet.FontMasters());
    layersSecond.LoadFromStreamQS14(in, valueSecond, aFeatureSet.FontMasters());
  } else {
    layersFirst.LoadFromStreamQS13(in, valueFirst);
    layersSecond.LoadFromStreamQS13(in, valueSecond);
  }
  // Nothing changes before the whole record is read.
  fClassFirst = first;
  fClassSecond = second;
  ValueFirst = valueFirst;
  ValueSecond = valueSecond;
  fLayersFirst = std::move(layersFirst);
  fLayersSecond = std::move(layersSecond);
}

// ---- the pair list ----

void TGPOSPairList::AssignQS14(const TGPOSPairList& aSource) {
  if (&aSource == this) return;
  // The copies are made aside and put in place at the end, so an error on the way leaves the list
  // as it was. Each copy is created with this list's feature set, because the assignment looks up
  // its classes there.
  std::vector<TGPOSPair> items;
  items.reserve(aSource.fItems.size());
  for (const TGPOSPair& p : aSource.fItems) items.emplace_back(fFeatureSet).AssignQS14(p);
  fItems = std::move(items);
}

void TGPOSPairList::SaveToProjectStream(TStream& aStream) const {
  // The count comes first, as the loader needs it to check the size and to make room.
  WriteInteger(aStream, static_cast<int32_t>(fItems.size()));
  const TFontMasters* masters = fFeatureSet ? fFeatureSet->FontMasters() : nullptr;
  for (const TGPOSPair& p : fItems) p.SaveToProjectStreamQS14(aStream, masters);
}

void TGPOSPairList::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  if (!fFeatureSet) throw EReadError("Feature set stream: a pair list without its feature set");
  TExactReadStream in(aStream, "Feature set stream: truncated");
  const int32_t n = ReadInteger(in);
  // Each record takes at least its two class ids and two value sets.
  if (n > 0 && static_cast<int64_t>(n) * 12 > RemainingBytes(in))
    throw EReadError(Format("Feature set stream: %d records do not fit in the stream", {n}));
  // The list takes the pairs once all of them are read.
  std::vector<TGPOSPair> read(static_cast<size_t>(std::max(n, 0)));
  // The count was checked against the bytes left before the memory was taken: 1000 records need at
  // least 12000 bytes. A negative count reads nothing.
  for (TGPOSPair& p : read) p.LoadFromProjectStreamQS13(in, aVersion, *fFeatureSet);
  fItems.insert(fItems.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

// ---- the reference list ----

int32_t TGPOSPairReferenceList::IndexOf(const TGPOSPair* aPair) const {
  // Compares addresses and not contents, so two equal pairs are two different references.
  auto it = std::find(fItems.begin(), fItems.end(), aPair);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

bool TGPOSPairReferenceList::Contains(const TGPOSPair* aPair) const { return IndexOf(aPair) >= 0; }

void TGPOSPairReferenceList::AddUnique(const TGPOSPair* aPair) {
  if (!Contains(aPair)) fItems.push_back(aPair);
}

void TGPOSPairReferenceList::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const TGPOSPair* p : fItems) WriteInteger(aStream, p ? p->Id234() : -1);
}

void TGPOSPairReferenceList::LoadFromProjectStream(TStream&, int32_t) {}

// Gives the first pair whose two classes are the same or hold the same glyphs. A null second class
// finds a pair that has none. The pointer is valid until the list changes.
TGPOSPair* TGPOSPairList::FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) {
  auto it = std::find_if(fItems.begin(), fItems.end(),
                         [&](const TGPOSPair& p) { return SameClass(p.fClassFirst, aFirst) && SameClass(p.fClassSecond, aSecond); });
  return it == fItems.end() ? nullptr : &*it;
}

const TGPOSPair* TGPOSPairList::FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) const {
  // Shares the search above; nothing is changed through the cast, and the result is const again.
  return const_cast<TGPOSPairList*>(this)->FindPair(aFirst, aSecond);
}

TValueFormats TGPOSPairList::GetValueFormatsLeft() const {
  TValueFormats out = 0;
  for (const TGPOSPair& p : fItems) out |= p.GetValueFormatsFirst();
  return out;
}

TValueFormats TGPOSPairList::GetValueFormatsRight() const {
  TValueFormats out = 0;
  for (const TGPOSPair& p : fItems) out |= p.GetValueFormatsSecond();
  return out;
}

// Lists the different first glyphs, with the pair and the place in its class where each begins and
// the number of pairs in a row that have it. First glyphs 5, 5, 8 in three one-glyph pairs give
// glyphs 5 and 8, pairs 0 and 2, places 0 and 0, counts 2 and 1. The list has to be sorted, since
// a glyph that comes back later starts a new entry.
void TGPOSPairList::BuildCoverageTable(TGPOSPairCoverage& aCoverage) const {
  aCoverage.Clear();
  aCoverage.fIIndex.clear();
  aCoverage.fJIndex.clear();
  aCoverage.fCounts.clear();
  int32_t current = -1, n = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    const TGlyphClass* first = fItems[i].fClassFirst;
    if (!first) continue;
    for (size_t j = 0; j < first->Glyphs().size(); ++j) {
      const int32_t g = first->Glyphs()[j]->GlyphIndex();
      if (g == current) {
        ++n;
        continue;
      }
      // A count is written when the next glyph begins, so the last one is written after the loop.
      // For an empty list current is still -1 and no count is written.
      if (current >= 0) aCoverage.fCounts.push_back(n);
      current = g;
      n = 1;
      aCoverage.Add(static_cast<uint16_t>(g));
      aCoverage.fIIndex.push_back(static_cast<int32_t>(i));
      aCoverage.fJIndex.push_back(static_cast<int32_t>(j));
    }
  }
  if (current >= 0) aCoverage.fCounts.push_back(n);
}

void TGPOSPairList::RebuildIds() {
  // Only changed ids are written: preparing a save of sorted pairs leaves them as they are.
  for (size_t i = 0; i < fItems.size(); ++i) {
    TGPOSPair& p = fItems[i];
    const auto at = static_cast<int32_t>(i);
    if (p.fItemIndex != at) p.fItemIndex = at;
    if (p.Id234() != at) p.SetId234(at);
  }
}

bool TGPOSPairList::SortByGlyphIndex() {
  // A missing class counts as -1, so a pair with a first class alone comes before the other pairs
  // of the same first glyph.
  auto glyph = [](const TGlyphClass* c) { return c ? c->PrimaryGlyphIndex() : -1; };
  // A pair whose classes an earlier pair of its group (the same two first glyphs) has too never
  // applies.
  return SortMarkingRepeats(
      fItems, [&](const TGPOSPair& p) { return std::pair(glyph(p.fClassFirst), glyph(p.fClassSecond)); },
      [](const TGPOSPair& aEarlier, const TGPOSPair& p) {
        return SameClass(aEarlier.fClassFirst, p.fClassFirst) && SameClass(aEarlier.fClassSecond, p.fClassSecond);
      });
}

// Works on the marks that SortByGlyphIndex left; a pair that was not marked stays.
bool TGPOSPairList::RemoveDuplicates() { return std::erase_if(fItems, [](const TGPOSPair& p) { return p.fItemIndex == -1; }) > 0; }

void TGPOSPairList::RemoveInvalidItems() {
  // A first class without a second one stays: it keeps a class-based subtable covering the glyph.
  std::erase_if(fItems, [](const TGPOSPair& p) { return !p.fClassFirst; });
}

void TGPOSPairList::DeleteMarkedGlyphs() {
  // One marked class is enough for a pair to go.
  auto marked = [](const TGlyphClass* c) { return c && (c->Flags() & kgfMarkedForDeletion); };
  std::erase_if(fItems, [&](const TGPOSPair& p) { return marked(p.fClassFirst) || marked(p.fClassSecond); });
}

void TGPOSPairList::CollectClasses(TGlyphClassReferenceList& aFirsts, TGlyphClassReferenceList& aSeconds) const {
  // Class 0 stands first in both lists, which the callers rely on when they start their
  // comparisons at 1.
  TGlyphClass* class0 = fFeatureSet->GlyphClasses().Class0();
  aFirsts.Add(class0);
  aSeconds.Add(class0);
  // Each class object is compared with the listed ones once.
  std::unordered_set<const TGlyphClass*> firsts, seconds;
  for (const TGPOSPair& p : fItems) {
    if (p.fClassFirst && firsts.insert(p.fClassFirst).second) aFirsts.AddUnique(p.fClassFirst);
    if (p.fClassSecond && seconds.insert(p.fClassSecond).second) aSeconds.AddUnique(p.fClassSecond);
  }
}

void TGPOSPairList::ReferenceClasses(bool aIncludeSingle) const {
  for (const TGPOSPair& p : fItems) {
    ReferenceClass(p.fClassFirst, aIncludeSingle);
    ReferenceClass(p.fClassSecond, aIncludeSingle);
  }
}

// ---- the pair subtable ----

TValueFormats TGPOSPairLookupSub::GetValueFormatsLeft() const {
  // An empty subtable that is not the last of its lookup reports an advance. With no fields on
  // either side ReadFormat2 would leave it without classes when it is read back, and it would no
  // longer keep the glyphs it covers from the subtables behind it. Behind the last one there is
  // nothing to hold back.
  const TValueFormats out = Items().GetValueFormatsLeft();
  if (out != 0 || GetValueFormatsRight() != 0) return out;
  const TAbstractFeatureSetLookup* lookup = Parent();
  if (!lookup || lookup->SubTables().Count() < 2) return out;
  const int32_t at = lookup->SubTables().IndexOf(const_cast<TGPOSPairLookupSub*>(this));
  return at >= 0 && at < lookup->SubTables().Count() - 1 ? ValueFormatBit(vfXAdvance) : out;
}

// The plain fields that the font declared for the second value are kept in, even when all the
// numbers are zero, because they decide whether the pair uses up the second glyph.
TValueFormats TGPOSPairLookupSub::GetValueFormatsRight() const { return Items().GetValueFormatsRight() | (fValueFormat2 & 0x0F); }

// Counts glyph pairs: classes of 20 and 30 glyphs add 600. The sum is kept in 64 bits and capped
// at the end. A pair without a second class adds nothing.
int32_t TGPOSPairLookupSub::GetFullItemCount() const {
  int64_t n = 0;
  for (const TGPOSPair& p : Items())
    if (p.fClassFirst && p.fClassSecond) n += static_cast<int64_t>(p.fClassFirst->Count()) * p.fClassSecond->Count();
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

void TGPOSPairLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSPairLookupSub&>(aSource);
  // Asking the source for Items() unpacks it too if it was packed. The pairs are then copied one
  // by one, with their classes moved to this set.
  EditableItems().AssignQS14(src.Items());
  fValueFormat1 = src.fValueFormat1;
  fValueFormat2 = src.fValueFormat2;
  fPairPosFormat1 = src.fPairPosFormat1;
  fSaveFormat = src.fSaveFormat;
  fIndexBuilt = false;
}

// Pairs are compared place by place by content, so sorting one of two equal subtables can make
// them differ.
bool TGPOSPairLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSPairLookupSub*>(aSubTable);
  if (!other || other == this || other->Items().size() != Items().size()) return false;
  for (size_t i = 0; i < Items().size(); ++i)
    if (!Items()[i].Matches(other->Items()[i])) return false;
  return true;
}

bool TGPOSPairLookupSub::CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) {
  // A pair has two input glyphs: 0 asks for the first ones and 1 for the second ones.
  if (aIndex != 0 && aIndex != 1) return false;
  for (const TGPOSPair& p : Items())
    if (const TGlyphClass* c = aIndex == 0 ? p.fClassFirst : p.fClassSecond)
      for (TLayoutGlyph* g : c->Glyphs()) aClass.AddUniqueByGlyph(g);
  return true;
}

void TGPOSPairLookupSub::ReferenceClasses(bool aIncludeSingle) { Items().ReferenceClasses(aIncludeSingle); }

void TGPOSPairLookupSub::RemoveClass(TGlyphClass* aClass) {
  // With null just the pairs without a first class go. A null second class is a valid state, that
  // of a covered first class without values, so it does not remove the pair.
  std::erase_if(EditableItems().Items(), [&](const TGPOSPair& p) { return p.fClassFirst == aClass || (aClass && p.fClassSecond == aClass); });
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::RemoveInvalidItems() {
  EditableItems().RemoveInvalidItems();
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::DeleteMarkedGlyphs() {
  EditableItems().DeleteMarkedGlyphs();
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::BreakItem(int32_t aIndex) {
  // A copy, as the pair is erased further down. An index outside the list raises an exception
  // through at().
  const TGPOSPair old = EditableItems().Items().at(static_cast<size_t>(aIndex));
  if (!old.fClassFirst || !old.fClassSecond || (old.fClassFirst->IsSingleClass() && old.fClassSecond->IsSingleClass())) return;
  std::vector<TGPOSPair> made;
  const std::vector<TGlyphClass*> seconds = SinglesOf(FeatureSet(), *old.fClassSecond);
  // Classes a, b and x, y give the pairs ax, ay, bx, by, each with the values of the old pair.
  // They take its place in the list.
  for (TGlyphClass* first : SinglesOf(FeatureSet(), *old.fClassFirst))
    for (TGlyphClass* second : seconds) {
      TGPOSPair& p = made.emplace_back(old);
      p.fClassFirst = first;
      p.fClassSecond = second;
    }
  EditableItems().erase(EditableItems().begin() + aIndex);
  EditableItems().insert(EditableItems().begin() + aIndex, made.begin(), made.end());
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::BreakAllItems() {
  // From the end, so that the pairs put in do not shift those still to be broken.
  for (int32_t i = static_cast<int32_t>(EditableItems().size()) - 1; i >= 0; --i) BreakItem(i);
}

void TGPOSPairLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  // In place: the glyph pairs stand where the class pair stood, so the first pair still applies.
  // Appended at the end of the list instead, a glyph pair of the class pair would come behind a
  // later pair of the same two glyphs, and that later pair would apply, and be the one kept when
  // the save preparation drops repeats.
  for (int32_t i = static_cast<int32_t>(EditableItems().size()) - 1; i >= 0; --i) {
    // p refers into the list and is dead once BreakItem has changed it; the loop does not read it
    // after that.
    const TGPOSPair& p = EditableItems()[static_cast<size_t>(i)];
    if (p.fClassFirst == aClass || p.fClassSecond == aClass) BreakItem(i);
  }
}

bool TGPOSPairLookupSub::PairExists(const TGlyphClass* aLeftGlyph, const TGlyphClass* aRightGlyph) const {
  return Items().FindPair(aLeftGlyph, aRightGlyph) != nullptr;
}

TOverlappingClasses TGPOSPairLookupSub::OverlappingClasses() const {
  // The first overlap found is returned, with the first classes searched before the second ones.
  TGlyphClassReferenceList firsts(FeatureSet()), seconds(FeatureSet());
  Items().CollectClasses(firsts, seconds);
  // Class 0 is listed first in both.
  for (const auto& [list, text] : {std::pair{&firsts, "First Classes %s and %s overlap"}, {&seconds, "Second Classes %s and %s overlap"}})
    for (int32_t i = 1; i < list->Count(); ++i)
      for (int32_t j = i + 1; j < list->Count(); ++j)
        if (list->Items(i)->OverlapsWith(*list->Items(j)))
          return {true, Format(text, {list->Items(i)->GetDisplayName(), list->Items(j)->GetDisplayName()})};
  return {};
}

// Looks at the kind of the classes alone. Whether classes overlap, which rules the class form out,
// is answered by FormatForClasses.
void TGPOSPairLookupSub::DetermineFormat() {
  fSaveFormat = plsfSingle;
  if (fPairPosFormat1) return;
  for (const TGPOSPair& p : EditableItems())
    if ((p.fClassFirst && !p.fClassFirst->IsSingleClass()) || (p.fClassSecond && !p.fClassSecond->IsSingleClass())) {
      fSaveFormat = plsfClasses;
      return;
    }
}

// Three answers: glyph pairs, class pairs, or undefined when classes of one side share a glyph and
// the grid of classes could not hold them.
TPairLookupSaveFormat TGPOSPairLookupSub::FormatForClasses() const {
  if (fPairPosFormat1) return plsfSingle;
  // A class read from a class-pair subtable stays a class even with one glyph: the subtable
  // ends its lookup's search at every covered first glyph, which glyph pairs do not.
  const bool classes = std::any_of(Items().begin(), Items().end(), [](const TGPOSPair& p) {
    return (p.fClassFirst && !p.fClassFirst->IsSingleClass()) || (p.fClassSecond && !p.fClassSecond->IsSingleClass());
  });
  if (!classes) return plsfSingle;
  TGlyphClassReferenceList firsts(FeatureSet()), seconds(FeatureSet());
  Items().CollectClasses(firsts, seconds);
  // Class 0 (listed first) holds no glyph.
  auto overlap = [](const TGlyphClassReferenceList& aList) {
    // Remembers the class in which each glyph was first met. Meeting it again in another class is
    // an overlap; meeting it twice in one class is not. Classes with equal glyphs were listed
    // once, so they do not count against each other.
    std::unordered_map<int32_t, const TGlyphClass*> owner;
    for (const TGlyphClass* c : aList)
      for (const TLayoutGlyph* g : c->Glyphs())
        if (auto [it, fresh] = owner.emplace(g->GlyphIndex(), c); !fresh && it->second != c) return true;
    return false;
  };
  return overlap(firsts) || overlap(seconds) ? plsfUndefined : plsfClasses;
}

void TGPOSPairLookupSub::ChooseSaveFormat() {
  const TPairLookupSaveFormat format = FormatForClasses();
  // Undefined is stored as the single format, which is what the subtable has once the classes are
  // broken up below.
  fSaveFormat = format == plsfClasses ? plsfClasses : plsfSingle;
  if (format != plsfUndefined) return;
  // Overlapping classes: every class pair becomes its glyph pairs where it stood.
  BreakAllItems();
  // The new pairs stand where their class pairs stood and are not in glyph order any more. The
  // sort also marks the glyph pairs that an earlier pair already covers.
  SortItems();
}

void TGPOSPairLookupSub::RemoveDuplicates() {
  if (EditableItems().RemoveDuplicates()) fIndexBuilt = false;
}

// The sort has to come first, as it sets the marks that the removal looks for.
void TGPOSPairLookupSub::RemoveDuplicatePairs() {
  SortItems();
  RemoveDuplicates();
}

void TGPOSPairLookupSub::PrepareForFontSave() { RemoveDuplicatePairs(); }

void TGPOSPairLookupSub::AutoClass() { vm::fe::AutoClass(*FeatureSet(), *this); }

void TGPOSPairLookupSub::ClearValues() {
  for (TGPOSPair& p : EditableItems()) {
    p.ValueFirst.Clear();
    p.ValueSecond.Clear();
    p.fLayersFirst = TGPOSValueLayers();
    p.fLayersSecond = TGPOSValueLayers();
  }
}

int32_t TGPOSPairLookupSub::MarkGlyphFlags() {
  int32_t n = 0;
  for (TGPOSPair& p : Items())
    for (TGlyphClass* c : {p.fClassFirst, p.fClassSecond})
      if (c) n += c->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

// Names must match exactly and a pair without a second class is not found. The first hit in
// subtable order is returned, and its address holds until that list changes.
TGPOSPair* FindPairByClassNames(TAbstractFeatureSetLookup& aLookup, const std::string& aFirst, const std::string& aSecond) {
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables())
    if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(s))
      for (TGPOSPair& p : pairs->Pairs())
        if (p.fClassFirst && p.fClassSecond && p.fClassFirst->Name() == aFirst && p.fClassSecond->Name() == aSecond) return &p;
  return nullptr;
}

// ---- attachments ----

namespace {

bool MarkedForDeletion(const TGlyphClass* aClass) { return aClass && (aClass->Flags() & kgfMarkedForDeletion); }

// The glyphs' count of the classes.
int64_t GlyphsOf(const std::vector<TGlyphClass*>& aClasses) {
  int64_t n = 0;
  for (const TGlyphClass* c : aClasses) n += c ? c->Count() : 0;
  return n;
}

// The used component count of a ligature glyph (at least 1).
int32_t ComponentsOf(const TLayoutGlyph* aGlyph) {
  // A glyph that is no shaping glyph counts as one component, so loops over the components run at
  // least once.
  const auto* shaping = dynamic_cast<const TShapingGlyph*>(aGlyph);
  return shaping ? std::max(shaping->Container().LigaCompCountUsed(), 1) : 1;
}

// The distinct anchor classes of the pairs, in pair order.
TAnchorClassReferenceList AnchorClassesOf(const TMarkBaseSetAnchorPairList& aPairs) {
  TAnchorClassReferenceList out;
  for (const TMarkBaseSetAnchorPair& p : aPairs)
    if (p.fAnchorClass) out.AddUnique(p.fAnchorClass);
  return out;
}

// The glyphs of the classes, each once, in class order.
std::vector<const TLayoutGlyph*> FlatGlyphs(const std::vector<TGlyphClass*>& aClasses) {
  std::vector<const TLayoutGlyph*> out;
  std::unordered_set<const TLayoutGlyph*> seen;
  for (const TGlyphClass* c : aClasses)
    if (c)
      for (const TLayoutGlyph* g : c->Glyphs())
        if (seen.insert(g).second) out.push_back(g);
  return out;
}

// A class of the feature set for an automatic class: an equal existing class, else this one,
// named with the mark attachment's prefix.
TGlyphClass* MergeAutoClass(TOpenTypeFeatureSet* aSet, std::unique_ptr<TGlyphClass> aClass, bool aMarkToBase, bool aBase) {
  TGlyphClass* found = nullptr;
  // The name is given just when the class was added as a new one; an equal class that was there
  // before keeps its name.
  if (aSet->GlyphClasses().ForceByClass(std::move(aClass), found)) aSet->GlyphClasses().CreateUniqueM2XClassName(*found, aMarkToBase, aBase);
  return found;
}

}  // namespace

// Asks by glyph: the first pair whose mark class holds it decides, as it does in shaping.
TAnchorClass* TMarkBaseSetAnchorPairList::AnchorClassByGlyph(const TLayoutGlyph* aGlyph) const {
  for (const TMarkBaseSetAnchorPair& p : *this)
    if (p.fMarkClass && p.fMarkClass->Contains(aGlyph)) return p.fAnchorClass;
  return nullptr;
}

// Asks by class object, so an equal class at another address is not found. Null is returned both
// for no pair and for a pair without an anchor class.
TAnchorClass* TMarkBaseSetAnchorPairList::FindAnchor(const TGlyphClass* aMarkClass) const {
  for (const TMarkBaseSetAnchorPair& p : *this)
    if (p.fMarkClass == aMarkClass) return p.fAnchorClass;
  return nullptr;
}

// Appends a pair without looking for one with the same mark class. The reference returned is good
// until the list grows.
TMarkBaseSetAnchorPair& TMarkBaseSetAnchorPairList::ForceAnchor(TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass) {
  return emplace_back(TMarkBaseSetAnchorPair{aMarkClass, aAnchorClass});
}

// Removes the first pair of the class. aClass is written on success alone, so the caller has to
// look at the result first.
bool TMarkBaseSetAnchorPairList::RemoveByMark(const TGlyphClass* aMarkClass, TAnchorClass*& aClass) {
  auto it = std::find_if(begin(), end(), [&](const TMarkBaseSetAnchorPair& p) { return p.fMarkClass == aMarkClass; });
  if (it == end()) return false;
  aClass = it->fAnchorClass;
  erase(it);
  return true;
}

// Changes the first pair of the class and leaves any later one.
bool TMarkBaseSetAnchorPairList::UpdateAnchor(const TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass) {
  for (TMarkBaseSetAnchorPair& p : *this)
    if (p.fMarkClass == aMarkClass) {
      p.fAnchorClass = aAnchorClass;
      return true;
    }
  return false;
}

// Gives the place of the class in the list, whether it was there or has just been added.
int32_t TAnchorClassReferenceList::AddUnique(TAnchorClass* aClass) {
  if (const int32_t i = IndexOf(aClass); i >= 0) return i;
  push_back(aClass);
  return static_cast<int32_t>(size()) - 1;
}

int32_t TAnchorClassReferenceList::IndexOf(const TAnchorClass* aClass) const {
  auto it = std::find(begin(), end(), aClass);
  return it == end() ? -1 : static_cast<int32_t>(it - begin());
}

// The classes are held by pointer, so a reference handed out stays good when more are added. A
// null anchor class gets a class of its own like any other.
TGlyphClass& TMarkAutoClass::ForAnchorClass(TAnchorClass* aAnchorClass) {
  for (auto& [anchor, cls] : fItems)
    if (anchor == aAnchorClass) return *cls;
  return *fItems.emplace_back(aAnchorClass, std::make_unique<TGlyphClass>(fFeatureSet, gcsAuto)).second;
}

// Every base with every mark: the product of the two glyph counts, capped so that it fits the
// result type.
int32_t TGPOSXXXLookupSub::GetItemCount() const {
  return static_cast<int32_t>(std::min<int64_t>(GlyphsOf(fBases) * GlyphsOf(Mark()), INT32_MAX));
}

void TGPOSXXXLookupSub::ReferenceClasses(bool aIncludeSingle) {
  for (TGlyphClass* c : fBases) ReferenceClass(c, aIncludeSingle);
  for (TGlyphClass* c : Mark()) ReferenceClass(c, aIncludeSingle);
}

int32_t TGPOSXXXLookupSub::MarkGlyphFlags() { return MarkUsed(fBases) + MarkUsed(fMarks); }

// One class per pair, nulls included, so that position i here is fPairs[i]. ApplyToRunAt relies on
// that when it turns an entry of fMarkIndex into a pair. The list is built at each call.
std::vector<TGlyphClass*> TGPOSMarkToXXXLookupSub::Mark() const {
  std::vector<TGlyphClass*> out;
  out.reserve(fPairs.size());
  for (const TMarkBaseSetAnchorPair& p : fPairs) out.push_back(p.fMarkClass);
  return out;
}

void TGPOSMarkToXXXLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSMarkToXXXLookupSub&>(aSource);
  fBases = ClassesFor(*this, src.fBases);
  fPairs.clear();
  // Both halves of a pair are moved to this set: the mark class through the glyph classes, the
  // anchor class by its name.
  for (const TMarkBaseSetAnchorPair& p : src.fPairs) fPairs.ForceAnchor(ClassFor(*this, p.fMarkClass), AnchorClassFor(*this, src, p.fAnchorClass));
  fIndexBuilt = false;
}

bool TGPOSMarkToXXXLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSMarkToXXXLookupSub*>(aSubTable);
  // The base classes are compared by pointer, so subtables of two different sets do not match
  // unless they share the class objects.
  if (!other || other->fBases != fBases || other->fPairs.size() != fPairs.size()) return false;
  for (size_t i = 0; i < fPairs.size(); ++i)
    if (!fPairs[i].Matches(other->fPairs[i])) return false;
  return true;
}

bool TGPOSMarkToXXXLookupSub::CollectInputGlyphs(int32_t, TGlyphClass& aClass) {
  for (const TMarkBaseSetAnchorPair& p : fPairs)
    if (p.fMarkClass) aClass.AddByClass(*p.fMarkClass);
  return true;
}

// Marks as used the anchor classes of the pairs and the anchors of the glyphs under them. Bases
// use component 0; the ligature form overrides this to go through the components.
void TGPOSMarkToXXXLookupSub::ReferenceAnchors() {
  TGlyphAnchors& anchors = FeatureSet()->Anchors();
  for (const TMarkBaseSetAnchorPair& p : fPairs) {
    if (!p.fAnchorClass) continue;
    p.fAnchorClass->Reference();
    for (const TGlyphClass* c : fBases)
      if (c)
        for (const TLayoutGlyph* g : c->Glyphs()) anchors.ReferenceAnchor(g, p.fAnchorClass, false, 0);
    if (p.fMarkClass)
      for (const TLayoutGlyph* g : p.fMarkClass->Glyphs()) anchors.ReferenceAnchor(g, p.fAnchorClass, true, 0);
  }
}

void TGPOSMarkToLigatureLookupSub::ReferenceAnchors() {
  TGlyphAnchors& anchors = FeatureSet()->Anchors();
  for (const TMarkBaseSetAnchorPair& p : fPairs) {
    if (!p.fAnchorClass) continue;
    p.fAnchorClass->Reference();
    for (const TGlyphClass* c : fBases)
      if (c)
        for (const TLayoutGlyph* g : c->Glyphs())
          for (int32_t k = 0, n = ComponentsOf(g); k < n; ++k) anchors.ReferenceAnchor(g, p.fAnchorClass, false, k);
    if (p.fMarkClass)
      for (const TLayoutGlyph* g : p.fMarkClass->Glyphs()) anchors.ReferenceAnchor(g, p.fAnchorClass, true, 0);
  }
}

// The count and an offset per ligature, then for each ligature a component count and an offset per
// component and class. Two ligatures of 2 and 3 components with 2 classes take 6 + 10 + 14 = 30
// bytes.
int32_t TGPOSMarkToLigatureLookupSub::LigatureArraySize(const TGlyphClass& aBaseClass,
                                                        const TAnchorClassReferenceList& aAnchorClasses) const {
  int64_t size = 2 + 2 * static_cast<int64_t>(aBaseClass.Count());
  for (const TLayoutGlyph* g : aBaseClass.Glyphs()) size += 2 + 2 * static_cast<int64_t>(ComponentsOf(g)) * static_cast<int64_t>(aAnchorClasses.size());
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// The base classes are flattened first, so a ligature that stands in several of them is counted
// once.
int32_t TGPOSMarkToLigatureLookupSub::LigatureArraySize() const {
  TGlyphClass ligatures(FeatureSet(), gcsFont);
  for (const TLayoutGlyph* g : FlatGlyphs(fBases)) ligatures.AddGlyph(const_cast<TLayoutGlyph*>(g));
  return LigatureArraySize(ligatures, AnchorClassesOf(fPairs));
}

// Gathers the one-glyph bases into one class, and the one-glyph marks into one class per anchor
// class. Bases a, K, b become K and a class of a and b. Classes of more glyphs keep their place.
void TGPOSMarkToXXXLookupSub::AutoClass() {
  TOpenTypeFeatureSet* set = FeatureSet();
  const bool toBase = IsMarkToBase();
  // The one-glyph bases: one class, after the other bases.
  auto bases = std::make_unique<TGlyphClass>(set, gcsAuto);
  for (size_t i = fBases.size(); i-- > 0;)
    if (fBases[i] && fBases[i]->IsSingleClass()) {
      bases->AddGlyph(fBases[i]->Glyphs().front());
      fBases.erase(fBases.begin() + static_cast<std::ptrdiff_t>(i));
    }
  if (bases->Count() > 0) {
    // The walk from the end collected the glyphs backwards; this restores the order they had.
    std::reverse(bases->MutableGlyphs().begin(), bases->MutableGlyphs().end());
    fBases.push_back(MergeAutoClass(set, std::move(bases), toBase, true));
  }
  // The one-glyph marks: one class per anchor class, after the marks left.
  TMarkAutoClass autoClasses(set);
  for (size_t i = fPairs.size(); i-- > 0;) {
    // A copy, since the pair is erased before its mark and its anchor class are used.
    const TMarkBaseSetAnchorPair p = fPairs[i];
    if (!p.fMarkClass || !p.fMarkClass->IsSingleClass()) continue;
    fPairs.erase(fPairs.begin() + static_cast<std::ptrdiff_t>(i));
    autoClasses.ForAnchorClass(p.fAnchorClass).AddGlyph(p.fMarkClass->Glyphs().front());
  }
  for (auto& [anchor, cls] : autoClasses.Items()) {
    std::reverse(cls->MutableGlyphs().begin(), cls->MutableGlyphs().end());
    // The loop over autoClasses gives up each class here, so its items hold no class afterwards.
    // The new pairs go behind the marks that were left.
    fPairs.ForceAnchor(MergeAutoClass(set, std::move(cls), toBase, false), anchor);
  }
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::DeleteMarkedGlyphs() {
  std::erase_if(fBases, MarkedForDeletion);
  std::erase_if(fPairs, [](const TMarkBaseSetAnchorPair& p) { return MarkedForDeletion(p.fMarkClass); });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase(fBases, aClass);
  std::erase_if(fPairs, [&](const TMarkBaseSetAnchorPair& p) { return p.fMarkClass == aClass; });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::RemoveInvalidItems() {
  std::erase(fBases, nullptr);
  // A pair needs both halves to attach anything, so one missing half is enough to drop it.
  std::erase_if(fPairs, [](const TMarkBaseSetAnchorPair& p) { return !p.fMarkClass || !p.fAnchorClass; });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  BreakInList(FeatureSet(), fBases, aClass);
  for (size_t i = fPairs.size(); i-- > 0;) {
    if (fPairs[i].fMarkClass != aClass) continue;
    TAnchorClass* anchor = fPairs[i].fAnchorClass;
    std::vector<TMarkBaseSetAnchorPair> made;
    // Each glyph's own class keeps the anchor class of the old pair, and the new pairs take its
    // place, so marks still attach through the same anchors.
    for (TGlyphClass* single : SinglesOf(FeatureSet(), *aClass)) made.push_back({single, anchor});
    fPairs.erase(fPairs.begin() + static_cast<std::ptrdiff_t>(i));
    fPairs.insert(fPairs.begin() + static_cast<std::ptrdiff_t>(i), made.begin(), made.end());
  }
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::RemoveAnchorClass(TAnchorClass* aAnchorClass) {
  std::erase_if(fPairs, [&](const TMarkBaseSetAnchorPair& p) { return p.fAnchorClass == aAnchorClass; });
  fIndexBuilt = false;
}

// The glyph index leads to positions in fPairs and not to anchor classes, so it stays good here.
void TGPOSMarkToXXXLookupSub::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  for (TMarkBaseSetAnchorPair& p : fPairs)
    if (p.fAnchorClass == aOld) p.fAnchorClass = aNew;
}

int32_t TGPOSMarkToXXXLookupSub::MarkGlyphFlags() {
  MarkUsed(fBases);
  for (TMarkBaseSetAnchorPair& p : fPairs)
    if (p.fMarkClass) {
      // Being attached as a mark sets the type of these glyphs, so the classes are typed as marks
      // as well as flagged as used.
      p.fMarkClass->SetOTTypeCalc(gotMark, 0);
      p.fMarkClass->MarkGlyphFlagsAll(lgfOTLFGPOS);
    }
  return 0;
}

// ---- cursive attachment ----

void TGPOSCursiveLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSCursiveLookupSub&>(aSource);
  fBases = ClassesFor(*this, src.fBases);
  fMarks = ClassesFor(*this, src.fMarks);
  fIndexBuilt = false;
}

bool TGPOSCursiveLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSCursiveLookupSub*>(aSubTable);
  // Both lists are compared by pointer and in order.
  return other && other->fBases == fBases && other->fMarks == fMarks;
}

void TGPOSCursiveLookupSub::ReferenceAnchors() {
  // Cursive subtables share the set's one anchor class. The exit anchors sit on the base side,
  // flag false, and the entry anchors on the mark side, flag true.
  TAnchorClass* cursive = FeatureSet()->AnchorClasses().EntryExitClass();
  TGlyphAnchors& anchors = FeatureSet()->Anchors();
  cursive->Reference();
  for (const TGlyphClass* c : fBases)
    if (c)
      for (const TLayoutGlyph* g : c->Glyphs()) anchors.ReferenceAnchor(g, cursive, false, 0);
  for (const TGlyphClass* c : fMarks)
    if (c)
      for (const TLayoutGlyph* g : c->Glyphs()) anchors.ReferenceAnchor(g, cursive, true, 0);
}

void TGPOSCursiveLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase(fBases, aClass);
  std::erase(fMarks, aClass);
  fIndexBuilt = false;
}

void TGPOSCursiveLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  // A class may stand in both lists, for glyphs that have an entry and an exit, so both are
  // searched.
  BreakInList(FeatureSet(), fBases, aClass);
  BreakInList(FeatureSet(), fMarks, aClass);
  fIndexBuilt = false;
}

void TGPOSCursiveLookupSub::DeleteMarkedGlyphs() {
  std::erase_if(fBases, MarkedForDeletion);
  std::erase_if(fMarks, MarkedForDeletion);
  fIndexBuilt = false;
}

}  // namespace vm::fe

namespace vm::fe {

void ImportPairMaster(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, const TAbstractFeatureSetLookup& aSrcLookup,
                      const TBaseLayer* aSrcMaster) {
  // At least one subtable is needed, since the number of subtables less one is used as an index
  // below.
  if (aLookup.SubTables().IsEmpty()) return;
  TOpenTypeFeatureSet& set = *aLookup.FeatureSet();
  // FindPairByClassNames over this lookup, as an index: the first pair of every two class names,
  // by subtable and position (pairs appended below are found too).
  std::vector<TGPOSPairLookupSub*> subs;
  std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> byNames;
  const auto index = [&](size_t aSub, size_t aPair) {
    const TGPOSPair& p = subs[aSub]->Pairs()[aPair];
    // try_emplace leaves an existing key alone, so the first pair of two names stays the one that
    // is found. Positions are stored and not addresses, because the pair lists grow while the
    // import runs.
    if (p.fClassFirst && p.fClassSecond) byNames.try_emplace({p.fClassFirst->Name(), p.fClassSecond->Name()}, aSub, aPair);
  };
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables()) {
    subs.push_back(&dynamic_cast<TGPOSPairLookupSub&>(*s));
    for (size_t k = 0; k < subs.back()->Pairs().size(); ++k) index(subs.size() - 1, k);
  }
  size_t target = 0;
  for (int32_t i = 0; i < aSrcLookup.SubTables().Count(); ++i) {
    const auto& source = dynamic_cast<const TGPOSPairLookupSub&>(*aSrcLookup.SubTables().Items(i));
    // Source subtable 5 goes to subtable 1 when there are just two here: pairs with no partner
    // subtable end up in the last one.
    target = std::min<size_t>(static_cast<size_t>(i), subs.size() - 1);
    for (const TGPOSPair& p : source.Pairs()) {
      if (!p.fClassFirst || !p.fClassSecond) continue;
      TGPOSPair* destination = nullptr;
      if (auto found = byNames.find({p.fClassFirst->Name(), p.fClassSecond->Name()}); found != byNames.end()) {
        destination = &subs[found->second.first]->Pairs()[found->second.second];
      } else {
        TGlyphClass* first = ClassByNames(set, *p.fClassFirst);
        TGlyphClass* second = ClassByNames(set, *p.fClassSecond);
        // A pair is not imported when this font lacks a glyph of either class.
        if (!first || !second) continue;
        first->SetName(p.fClassFirst->Name());
        second->SetName(p.fClassSecond->Name());
        // The pointer is into a growing list, so it serves for this pair alone; the next one is
        // looked up again by position.
        destination = &subs[target]->Pairs().emplace_back();
        destination->fClassFirst = first;
        destination->fClassSecond = second;
        if (const TFontMasters* masters = set.FontMasters())
          for (int32_t m = 0; m < masters->Count(); ++m)
            for (TGPOSValueLayers* side : {&destination->fLayersFirst, &destination->fLayersSecond}) side->ForceMaster(&(*masters)[m], false);
        // The new pair joins the index, so a later source pair of the same two names writes to it
        // instead of adding a second one.
        index(target, subs[target]->Pairs().size() - 1);
      }
      // Both sides are written for the one master. The value is worked out at the source's master
      // first, as in ImportSingleMaster.
      SetValueAtMaster(destination->ValueFirst, destination->fLayersFirst, aDstMaster, set.FontMasters(),
                       ValueAtLayer(p.ValueFirst, p.fLayersFirst, aSrcMaster));
      SetValueAtMaster(destination->ValueSecond, destination->fLayersSecond, aDstMaster, set.FontMasters(),
                       ValueAtLayer(p.ValueSecond, p.fLayersSecond, aSrcMaster));
    }
  }
}

void TGPOSPairLookupSub::StoreExtraData(TStream& aStream) {
  // The flag records that the pairs are to be kept as glyph pairs. The left value formats are
  // written before the right ones, and a reader has to take them in that order.
  SetInternalFlags(PairPosFormat1() ? kSubPairFormat1 : 0);
  WriteWord(aStream, StoredValueFormatsLeft());
  WriteWord(aStream, StoredValueFormatsRight());
}

TLookupKind TGPOSMarkToXXXLookup::GetLookupKind() const {
  // These are the program's own kind numbers, the ones ApplyToRunAt tests: 4 is mark to mark and 6
  // mark to ligature. They are not the lookup type numbers of the GPOS table, where mark to base
  // is 4, mark to ligature 5 and mark to mark 6.
  switch (fMarkType) {
    case mtMarkToBase: return 3;
    case mtMarkToMark: return 4;
    case mtMarkToLigature: return 6;
  }
  RaiseError("Unknown lookup type");
}

}  // namespace vm::fe
