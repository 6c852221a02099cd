/*
 * Reads, builds, evaluates and writes tables of integer deltas whose effect depends on a location
 * in the design space. Subtables name their columns by index into the store's one region list, so
 * a region index means something only beside that list. Evaluation multiplies each column's region
 * scalar by the row's delta and rounds the sum once. Building runs from StoreVariation through
 * ForceRegion to MergeVariation, which hands back an outer and inner index. Those indexes are
 * positions, so subtables and rows must keep their places once records hold them; columns may move
 * if region indexes and rows move together.
 */
#include "fontengine/variations/itemvariationstore.h"

#include <algorithm>
#include <map>

#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/varmetrics.h"

namespace vm::fe {

namespace {

// The largest number a 16-bit count field can hold. MergeVariation also uses it as a cap on list
// sizes, so the highest index it hands out is 65,534 and never meets the 0xFFFF that marks a
// record without variation.
constexpr int32_t kMaxCount = 0xFFFF;
// What a store read may hold in all: subtables can share their bytes, so the bytes alone do not
// bound the rows.
constexpr int64_t kMaxStoreRows = int64_t{1} << 18;
constexpr int64_t kMaxStoreDeltas = int64_t{1} << 22;

inline bool FitsInt8(int32_t v) { return v >= -128 && v <= 127; }
inline bool FitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

// Raises EListError, unlike malformed font data, which raises FontException: a bad index here
// comes from the caller.
[[noreturn]] void RangeError(int32_t aIndex) {
  throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

}  // namespace

// ---- rows

int32_t TDeltaSet::CalcShortDeltaCount() const {
  // Scanning from the back lets the first hit decide: (300, 5, 200, 7) gives 3, because 200 at
  // index 2 is the last value outside int8.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (!FitsInt8(Values[static_cast<size_t>(i)])) return i + 1;
  return 0;
}

// A const list still gives out a row that can be changed, as constness stops at the owning
// pointers.
TDeltaSet& TDeltaSets::operator[](int32_t aIndex) const {
  if (!ValidIndex(aIndex)) RangeError(aIndex);
  return *fItems[static_cast<size_t>(aIndex)];
}

// The row lives on the heap, so the returned reference stays valid while further rows are added,
// until its row is removed.
TDeltaSet& TDeltaSets::Add() {
  fItems.push_back(std::make_unique<TDeltaSet>());
  return *fItems.back();
}

// Order counts: row i is compared with row i only, so the same rows in another order do not match.
bool TDeltaSets::Matches(const TDeltaSets& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!(*fItems[i] == *aOther.fItems[i])) return false;
  return true;
}

// Also true without rows, or when the rows have no values.
bool TDeltaSets::AllZero() const {
  for (const auto& row : fItems)
    for (int32_t v : row->Values)
      if (v != 0) return false;
  return true;
}

// The rows already present stay, so a caller that wants a replacement clears first, as the
// subtable's Assign does. The copies are independent of the source rows.
void TDeltaSets::Assign(const TDeltaSets& aOther) {
  for (const auto& row : aOther.fItems) fItems.push_back(std::make_unique<TDeltaSet>(*row));
}

int32_t TDeltaSets::CalcShortDeltaCount() const {
  if (fItems.empty()) return 0;
  int32_t result = 0;
  const int32_t columns = fItems.front()->Count();
  // Each row is searched only down to the current result, since columns left of it cannot raise
  // it. With rows (1, 300, 2) and (400, 1, 1) the first sets 2; the second then looks at column 2
  // alone and leaves the result at 2.
  for (const auto& row : fItems)
    for (int32_t c = std::min(columns, row->Count()) - 1; c >= result; --c)
      if (!FitsInt8(row->Values[static_cast<size_t>(c)])) {
        result = c + 1;
        break;
      }
  return result;
}

// A row too short to have this column counts as fitting, and without rows every column fits.
bool TDeltaSets::IndexFitsInINT8(int32_t aIndex) const {
  for (const auto& row : fItems)
    if (aIndex < row->Count() && !FitsInt8(row->Values[static_cast<size_t>(aIndex)])) return false;
  return true;
}

void TDeltaSets::InsertZero(int32_t aIndex) {
  for (auto& row : fItems) {
    // An index equal to the row's length is allowed and appends the zero; Merge relies on this for
    // regions missing at the end.
    if (aIndex < 0 || aIndex > row->Count()) RangeError(aIndex);
    row->Values.insert(row->Values.begin() + aIndex, 0);
  }
}

// Counts wide columns wherever they stand, while CalcShortDeltaCount also counts the narrow ones
// in front of them. For the row (1, 300, 2) this gives 1 and the other 2; the difference is what
// Optimize gains by moving columns.
int32_t TDeltaSets::CalcOptimizedShortDeltaCount() const {
  if (fItems.empty()) return 0;
  int32_t n = 0;
  for (int32_t c = 0; c < fItems.front()->Count(); ++c)
    if (!IndexFitsInINT8(c)) ++n;
  return n;
}

// Only the first row serves as the pattern. With (5, 300) in front, (7, 400) passes, but (200,
// 400) fails because its first column would turn wide.
bool TDeltaSets::AddDeltaSetMaintainsOptimizedShortDeltaCount(const TDeltaSet& aDeltaSet) const {
  if (fItems.empty()) return true;
  const TDeltaSet& first = *fItems.front();
  if (first.Count() != aDeltaSet.Count()) return false;
  for (size_t c = 0; c < first.Values.size(); ++c)
    if (FitsInt8(first.Values[c]) != FitsInt8(aDeltaSet.Values[c])) return false;
  return true;
}

// ---- subtables

void TItemVariationDataSubtable::Clear() {
  RegionIndexes.clear();
  DeltaSets.Clear();
}

void TItemVariationDataSubtable::Assign(const TItemVariationDataSubtable& aSource) {
  Clear();
  RegionIndexes = aSource.RegionIndexes;
  DeltaSets.Assign(aSource.DeltaSets);
}

// Returns the first equal row, or -1. Values are compared by position, so the result is meaningful
// only if aSet uses this subtable's column order.
int32_t TItemVariationDataSubtable::FindEqualSet(const TDeltaSet& aSet) const {
  for (int32_t i = 0; i < DeltaSets.Count(); ++i)
    if (DeltaSets[i] == aSet) return i;
  return -1;
}

bool TItemVariationDataSubtable::Same(const TItemVariationDataSubtable& aOther) const {
  return RegionIndexes == aOther.RegionIndexes && DeltaSets.Matches(aOther.DeltaSets);
}

void TItemVariationDataSubtable::LoadFromStream(std::span<const uint8_t> aData, size_t aOffset) {
  // A subtable read on its own gets the full allowance; the store's reader passes one allowance
  // through all its subtables instead.
  int64_t rows = kMaxStoreRows, deltas = kMaxStoreDeltas;
  LoadFromStream(aData, aOffset, rows, deltas);
}

void TItemVariationDataSubtable::LoadFromStream(std::span<const uint8_t> aData, size_t aOffset, int64_t& aRowBudget,
                                                int64_t& aDeltaBudget) {
  TBigEndianReader r(aData);
  if (!r.Has(aOffset, 6)) RaiseFontException("Item variation data exceeds the store");
  r.Seek(aOffset);
  const int32_t itemCount = r.ReadUInt16();
  const uint16_t wordField = r.ReadUInt16();
  const int32_t regionCount = r.ReadUInt16();
  const bool longWords = wordField & 0x8000;
  // Capping at the column count keeps the subtraction in the row size from going below zero and
  // wrapping to a huge unsigned number.
  const int32_t wordCount = std::min<int32_t>(wordField & 0x7FFF, regionCount);
  const size_t wide = longWords ? 4 : 2, narrow = longWords ? 2 : 1;
  // For example, a word field of 0x8001 with 3 regions means long words and one wide column: 4 + 2
  // * 2 = 8 bytes a row. Without the high bit it would be 2 + 2 * 1 = 4.
  const size_t rowSize = static_cast<size_t>(wordCount) * wide + static_cast<size_t>(regionCount - wordCount) * narrow;
  // Checks the region indexes and all rows at once, so the reads below need no checks of their
  // own.
  if (!r.Has(r.Position(), 2 * static_cast<size_t>(regionCount) + static_cast<size_t>(itemCount) * rowSize))
    RaiseFontExceptionFmt("Item variation data of %d rows and %d columns exceeds the store", {itemCount, regionCount});
  std::vector<int32_t> regions(static_cast<size_t>(regionCount));
  for (int32_t& ri : regions) ri = r.ReadUInt16();
  // Rows without columns carry no delta: none are kept (every index of them gives 0 as well).
  const int32_t keptRows = regionCount == 0 ? 0 : itemCount;
  // The budgets are charged before the rows are allocated, and again for bytes another subtable
  // has already used. Four subtables of 65,535 rows with columns leave 262,144 - 262,140 = 4 rows
  // for the rest of the store.
  aRowBudget -= keptRows;
  aDeltaBudget -= static_cast<int64_t>(keptRows) * regionCount;
  if (aRowBudget < 0 || aDeltaBudget < 0) RaiseFontException("The item variation store holds too many deltas");
  TDeltaSets rows;
  rows.Items().reserve(static_cast<size_t>(keptRows));
  for (int32_t i = 0; i < keptRows; ++i) {
    TDeltaSet& row = rows.Add();
    row.Values.resize(static_cast<size_t>(regionCount));
    for (int32_t c = 0; c < regionCount; ++c) {
      const bool w = c < wordCount;
      int32_t v;
      // The narrow form is read as an unsigned byte and needs the cast to int8 to regain its sign:
      // 0xFF becomes -1, not 255.
      if (longWords) v = w ? r.ReadInt32() : r.ReadInt16();
      else v = w ? r.ReadInt16() : static_cast<int8_t>(r.ReadUInt8());
      row.Values[static_cast<size_t>(c)] = v;
    }
  }
  // The members change only here, after everything has been read, so a failed read leaves the
  // subtable as it was.
  RegionIndexes = std::move(regions);
  DeltaSets = std::move(rows);
}

void TItemVariationDataSubtable::SaveToStream(TBigEndianWriter& aWriter) const {
  const int32_t columns = static_cast<int32_t>(RegionIndexes.size());
  if (DeltaSets.Count() > kMaxCount) RaiseFontExceptionFmt("Too many item variation rows (%d)", {DeltaSets.Count()});
  if (columns > kMaxCount) RaiseFontExceptionFmt("Too many item variation columns (%d)", {columns});
  // One value outside int16 switches the whole subtable to long words, so this must be known
  // before the wide columns are counted. All checks also come before the first write, so a refused
  // subtable writes nothing.
  bool longWords = false;
  for (const auto& row : DeltaSets.Items()) {
    if (row->Count() != columns) RaiseFontExceptionFmt("An item variation row of %d deltas for %d regions", {row->Count(), columns});
    for (int32_t v : row->Values) longWords |= !FitsInt16(v);
  }
  // The wide columns lead: every column up to the last that needs the wide form.
  int32_t wordCount = 0;
  for (const auto& row : DeltaSets.Items())
    for (int32_t c = columns - 1; c >= wordCount; --c) {
      const int32_t v = row->Values[static_cast<size_t>(c)];
      // What counts as wide depends on the form. In (3, 300, -5) the limit is int8, two columns
      // are wide and the row takes 2 + 2 + 1 = 5 bytes. In (1, 40000, 5) the limit is int16, again
      // two are wide, and the row takes 4 + 4 + 2 = 10.
      if (longWords ? !FitsInt16(v) : !FitsInt8(v)) {
        wordCount = c + 1;
        break;
      }
    }
  aWriter.WriteUInt16(static_cast<uint16_t>(DeltaSets.Count()));
  aWriter.WriteUInt16(static_cast<uint16_t>(wordCount | (longWords ? 0x8000 : 0)));
  aWriter.WriteUInt16(static_cast<uint16_t>(columns));
  for (int32_t ri : RegionIndexes) aWriter.WriteUInt16(static_cast<uint16_t>(ri));
  for (const auto& row : DeltaSets.Items())
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t v = row->Values[static_cast<size_t>(c)];
      const bool w = c < wordCount;
      if (longWords) w ? aWriter.WriteInt32(v) : aWriter.WriteInt16(static_cast<int16_t>(v));
      else w ? aWriter.WriteInt16(static_cast<int16_t>(v)) : aWriter.WriteUInt8(static_cast<uint8_t>(v));
    }
}

// Works on a copy, so neither aOther nor, on failure, this subtable is changed. Rows are appended
// without a search for equal ones, so the former inner index i of aOther becomes the old row count
// plus i.
bool TItemVariationDataSubtable::Merge(const TItemVariationDataSubtable& aOther) {
  TItemVariationDataSubtable copy;
  copy.Assign(aOther);
  // Wherever the copy lacks this subtable's region at position c, the region and a zero column are
  // inserted, which leaves the deltas' sum unchanged. Regions (1, 2, 3) against (1, 3) insert 2 at
  // position 1 and then agree.
  for (size_t c = 0; c < RegionIndexes.size(); ++c) {
    if (c < copy.RegionIndexes.size() && copy.RegionIndexes[c] == RegionIndexes[c]) continue;
    copy.RegionIndexes.insert(copy.RegionIndexes.begin() + static_cast<std::ptrdiff_t>(c), RegionIndexes[c]);
    copy.DeltaSets.InsertZero(static_cast<int32_t>(c));
  }
  // A region that is foreign or out of order is pushed to the back and remains as a surplus: (1,
  // 2) against (2, 1) ends as (1, 2, 1) and is refused.
  if (copy.RegionIndexes != RegionIndexes) return false;
  for (auto& row : copy.DeltaSets.Items()) DeltaSets.Add(std::move(row));
  return true;
}

// Needs as many values in each row as there are region indexes, because both are rotated by the
// same positions.
void TItemVariationDataSubtable::Optimize() {
  const size_t columns = RegionIndexes.size();
  size_t i = 0;
  // Each former column is looked at once. A narrow one goes to the end and the next slides into
  // position i, so i advances only past wide ones. Narrow, wide, narrow, wide becomes wide, wide,
  // narrow, narrow, with the order inside each group kept. Counting steps rather than testing i
  // stops the loop before it meets the moved columns again.
  for (size_t step = 0; step < columns; ++step) {
    if (DeltaSets.IndexFitsInINT8(static_cast<int32_t>(i))) {
      std::rotate(RegionIndexes.begin() + static_cast<std::ptrdiff_t>(i), RegionIndexes.begin() + static_cast<std::ptrdiff_t>(i) + 1, RegionIndexes.end());
      for (auto& row : DeltaSets.Items())
        std::rotate(row->Values.begin() + static_cast<std::ptrdiff_t>(i), row->Values.begin() + static_cast<std::ptrdiff_t>(i) + 1, row->Values.end());
    } else {
      ++i;
    }
  }
}

// Six header bytes, two per region index, then per row two bytes for a column with a value outside
// int8 and one for any other. Three regions, one of them wide, and 10 rows give 6 + 6 + 10 * (2 +
// 2) = 52. Nothing is reordered.
int32_t TItemVariationDataSubtable::OptimizedSubtableSize() const {
  const int32_t r = static_cast<int32_t>(RegionIndexes.size());
  int32_t size = 6 + 2 * r;
  if (r > 0) {
    const int32_t s = DeltaSets.CalcOptimizedShortDeltaCount();
    size += DeltaSets.Count() * (2 * s + (r - s));
  }
  return size;
}

void SortMVValueRecordsByTag(std::vector<TMVValueRecord>& aRecords) {
  // The stable sort keeps records with equal tags in their former order.
  std::stable_sort(aRecords.begin(), aRecords.end(), [](const TMVValueRecord& a, const TMVValueRecord& b) {
    return TagToUInt32(a.valueTag) < TagToUInt32(b.valueTag);
  });
}

// ---- the store

void TItemVariationStore::Clear() {
  VariationRegionList.clear();
  ItemVariationDataSubtables.clear();
  fOptimizeEntries.clear();
}

void TItemVariationStore::LoadFromStream(std::span<const uint8_t> aStore, int32_t aAxesCount) {
  // Clearing first is what makes the early returns and exceptions below end with an empty store
  // rather than the previous one.
  Clear();
  TBigEndianReader r(aStore);
  if (!r.Has(0, 8)) RaiseFontException("The item variation store is shorter than its header");
  if (r.UInt16At(0) != 1) return;
  const uint32_t regionListOffset = r.UInt32At(2);
  const int32_t count = r.UInt16At(6);
  if (!r.Has(8, 4 * static_cast<size_t>(count)))
    RaiseFontExceptionFmt("%d item variation data offsets exceed the store", {count});
  std::vector<TVariationRegion> regions;
  if (!r.Has(regionListOffset, 4)) RaiseFontException("The variation region list lies outside the store");
  const int32_t axisCount = r.UInt16At(regionListOffset);
  const int32_t regionCount = r.UInt16At(regionListOffset + 2);
  if (axisCount == aAxesCount) {
    if (!r.Has(regionListOffset + 4, static_cast<size_t>(regionCount) * static_cast<size_t>(axisCount) * 6))
      RaiseFontExceptionFmt("%d variation regions exceed the store", {regionCount});
    regions.resize(static_cast<size_t>(regionCount));
    // The position runs on across regions, six bytes per axis, and each region's tuples grow by
    // one value per axis in axis order.
    size_t at = regionListOffset + 4;
    for (TVariationRegion& region : regions)
      for (int32_t a = 0; a < axisCount; ++a, at += 6) {
        region.MutableStartTuple().Add(F2Dot14ToDouble(r.Int16At(at)));
        region.MutablePeakTuple().Add(F2Dot14ToDouble(r.Int16At(at + 2)));
        region.MutableEndTuple().Add(F2Dot14ToDouble(r.Int16At(at + 4)));
      }
  } else {
    return;  // a region list for another design space: nothing is read
  }
  std::vector<std::unique_ptr<TItemVariationDataSubtable>> subtables;
  subtables.reserve(static_cast<size_t>(count));
  // One pair of budgets for all subtables, because several offsets may point to the same bytes.
  int64_t rows = kMaxStoreRows, deltas = kMaxStoreDeltas;
  for (int32_t i = 0; i < count; ++i) {
    auto sub = std::make_unique<TItemVariationDataSubtable>();
    const uint32_t offset = r.UInt32At(8 + 4 * static_cast<size_t>(i));
    // An offset of 0 still adds an empty subtable, so that later subtables keep the outer index
    // that records use.
    if (offset != 0) sub->LoadFromStream(aStore, offset, rows, deltas);
    subtables.push_back(std::move(sub));
  }
  VariationRegionList = std::move(regions);
  ItemVariationDataSubtables = std::move(subtables);
}

void TItemVariationStore::SaveToStream(std::vector<uint8_t>& aOut, int32_t aAxesCount) const {
  const size_t count = ItemVariationDataSubtables.size();
  if (count > kMaxCount) RaiseFontExceptionFmt("Too many item variation subtables (%d)", {static_cast<int64_t>(count)});
  if (VariationRegionList.size() > kMaxCount)
    RaiseFontExceptionFmt("Too many variation regions (%d)", {static_cast<int64_t>(VariationRegionList.size())});
  std::vector<uint8_t> regions;
  TBigEndianWriter rw(regions);
  rw.WriteUInt16(static_cast<uint16_t>(aAxesCount));
  rw.WriteUInt16(static_cast<uint16_t>(VariationRegionList.size()));
  for (const TVariationRegion& region : VariationRegionList)
    for (int32_t a = 0; a < aAxesCount; ++a) {
      rw.WriteInt16(DoubleToF2Dot14(region.StartTuple()[a]));
      rw.WriteInt16(DoubleToF2Dot14(region.PeakTuple()[a]));
      rw.WriteInt16(DoubleToF2Dot14(region.EndTuple()[a]));
    }
  // Each subtable's bytes once; a later identical subtable points to the earlier bytes.
  const size_t areaStart = 8 + 4 * count + regions.size();
  std::vector<uint8_t> area;
  std::map<std::vector<uint8_t>, size_t> written;
  std::vector<uint32_t> offsets;
  for (const auto& sub : ItemVariationDataSubtables) {
    std::vector<uint8_t> bytes;
    TBigEndianWriter sw(bytes);
    sub->SaveToStream(sw);
    // The value offered is the place where new bytes would go. If equal bytes are already known,
    // the map keeps the earlier place and nothing is appended. The bytes have been moved into the
    // map, hence the copy from its key.
    auto [it, added] = written.emplace(std::move(bytes), area.size());
    if (added) area.insert(area.end(), it->first.begin(), it->first.end());
    if (areaStart + it->second > 0xFFFFFFFFull) RaiseFontException("The item variation store exceeds 4 GiB");
    offsets.push_back(static_cast<uint32_t>(areaStart + it->second));
  }
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(1);
  w.WriteUInt32(static_cast<uint32_t>(8 + 4 * count));
  w.WriteUInt16(static_cast<uint16_t>(count));
  for (uint32_t o : offsets) w.WriteUInt32(o);
  w.WriteBytes(regions);
  w.WriteBytes(area);
  aOut.insert(aOut.end(), out.begin(), out.end());
}

int32_t TItemVariationStore::GetDelta(const TVarTuple& aTuple, int32_t aDeltaOuter, int32_t aDeltaInner) const {
  if (aDeltaOuter == 0xFFFF && aDeltaInner == 0xFFFF) return 0;
  if (aDeltaOuter < 0 || aDeltaOuter >= static_cast<int32_t>(ItemVariationDataSubtables.size())) return 0;
  const TItemVariationDataSubtable& sub = *ItemVariationDataSubtables[static_cast<size_t>(aDeltaOuter)];
  // Rows dropped while reading a subtable without columns end here too, with the 0 they would have
  // given.
  if (!sub.DeltaSets.ValidIndex(aDeltaInner)) return 0;
  return GetCFF2Delta(aTuple, aDeltaOuter, sub.DeltaSets[aDeltaInner]);
}

int32_t TItemVariationStore::GetCFF2Delta(const TVarTuple& aTuple, int32_t aDeltaOuter, const TDeltaSet& aDeltaSet) const {
  if (aDeltaOuter < 0 || aDeltaOuter >= static_cast<int32_t>(ItemVariationDataSubtables.size())) RangeError(aDeltaOuter);
  const TItemVariationDataSubtable& sub = *ItemVariationDataSubtables[static_cast<size_t>(aDeltaOuter)];
  double sum = 0;
  for (size_t c = 0; c < sub.RegionIndexes.size(); ++c) {
    const int32_t ri = sub.RegionIndexes[c];
    // This comes before the length check, so a column with an unknown region needs no delta, while
    // a missing delta for a known region raises EListError.
    if (ri < 0 || ri >= static_cast<int32_t>(VariationRegionList.size())) continue;
    if (c >= aDeltaSet.Values.size()) RangeError(static_cast<int32_t>(c));
    sum += VariationRegionList[static_cast<size_t>(ri)].CalcAxisScalar(aTuple, false) * aDeltaSet.Values[c];
  }
  // Rounding the sum, not each product, keeps small parts: two deltas of 1 with scalars of 0.5
  // give 1, where rounding each half to even would give 0.
  return static_cast<int32_t>(RoundValue(sum));
}

void TItemVariationStore::Apply(TFontMaster& aFontMaster, const TMVValueRecord& aValueRecord) const {
  const int32_t d = GetDelta(aFontMaster.Tuple(), aValueRecord.deltaSetOuterIndex, aValueRecord.deltaSetInnerIndex);
  if (d != 0) aFontMaster.Metrics().ProcessDelta(aValueRecord.valueTag, d);
}

void TItemVariationStore::AllTuples(TVarTupleRefs& aVarTupleList) const {
  for (const TVariationRegion& region : VariationRegionList) {
    aVarTupleList.AddUnique(region.StartTuple());
    aVarTupleList.AddUnique(region.PeakTuple());
    aVarTupleList.AddUnique(region.EndTuple());
  }
}

// Covers only the regions that one subtable's columns name. An outer index out of range adds
// nothing, and neither does a column with an unknown region.
void TItemVariationStore::ApplicableTuples(int32_t aDeltaOuter, TVarTupleRefs& aVarTupleList) const {
  if (aDeltaOuter < 0 || aDeltaOuter >= static_cast<int32_t>(ItemVariationDataSubtables.size())) return;
  for (int32_t ri : ItemVariationDataSubtables[static_cast<size_t>(aDeltaOuter)]->RegionIndexes) {
    if (ri < 0 || ri >= static_cast<int32_t>(VariationRegionList.size())) continue;
    const TVariationRegion& region = VariationRegionList[static_cast<size_t>(ri)];
    aVarTupleList.AddUnique(region.StartTuple());
    aVarTupleList.AddUnique(region.PeakTuple());
    aVarTupleList.AddUnique(region.EndTuple());
  }
}

int32_t TItemVariationStore::FindEqualRegion(const TVariationRegion& aVariationRegion) const {
  for (size_t i = 0; i < VariationRegionList.size(); ++i)
    if (VariationRegionList[i].EqualsEx(aVariationRegion)) return static_cast<int32_t>(i);
  return -1;
}

// Appending leaves existing region indexes valid, so subtables already built need no change.
int32_t TItemVariationStore::ForceRegion(const TVariationRegion& aVariationRegion) {
  const int32_t found = FindEqualRegion(aVariationRegion);
  if (found >= 0) return found;
  VariationRegionList.emplace_back().Assign(aVariationRegion);
  return static_cast<int32_t>(VariationRegionList.size()) - 1;
}

// The regions must agree in number and order. The wide column counts are compared after halving,
// so 2 and 3 fall in one group while 1 and 2 do not. The first match wins; -1 means none.
int32_t TItemVariationStore::FindOptimalOuterIndex(const TItemVariationDataSubtable& aOther) const {
  const int32_t wanted = aOther.DeltaSets.CalcShortDeltaCount() / 2;
  for (size_t i = 0; i < ItemVariationDataSubtables.size(); ++i) {
    const TItemVariationDataSubtable& sub = *ItemVariationDataSubtables[i];
    if (sub.RegionIndexes == aOther.RegionIndexes && sub.DeltaSets.CalcShortDeltaCount() / 2 == wanted)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void TItemVariationStore::MergeVariation(const TItemVariationDataSubtable& aSubtable, TVarValueRecord& aValueRecord) {
  // Only the first row is stored; a subtable without rows raises EListError here, before anything
  // changes.
  const TDeltaSet& row = aSubtable.DeltaSets[0];
  // A row without effect takes no space: the record is reset to the index pair for which GetDelta
  // returns 0.
  if (aSubtable.RegionIndexes.empty() || aSubtable.DeltaSets.AllZero()) {
    aValueRecord = TVarValueRecord{};
    return;
  }
  int32_t outer = FindOptimalOuterIndex(aSubtable);
  if (outer < 0) {
    if (ItemVariationDataSubtables.size() >= static_cast<size_t>(kMaxCount))
      RaiseFontException("Too many item variation subtables");
    auto sub = std::make_unique<TItemVariationDataSubtable>();
    sub->RegionIndexes = aSubtable.RegionIndexes;
    ItemVariationDataSubtables.push_back(std::move(sub));
    outer = static_cast<int32_t>(ItemVariationDataSubtables.size()) - 1;
  }
  TItemVariationDataSubtable& target = *ItemVariationDataSubtables[static_cast<size_t>(outer)];
  // Equal deltas share a row, so storing the same variation twice gives both records the same
  // indexes.
  int32_t inner = target.FindEqualSet(row);
  if (inner < 0) {
    if (target.DeltaSets.Count() >= kMaxCount) RaiseFontException("Too many item variation rows");
    target.AddDeltaSet() = row;
    inner = target.DeltaSets.Count() - 1;
  }
  aValueRecord.deltaSetOuterIndex = static_cast<uint16_t>(outer);
  aValueRecord.deltaSetInnerIndex = static_cast<uint16_t>(inner);
}

bool TItemVariationStore::StoreVariation(const std::vector<std::pair<const TVariationRegion*, int32_t>>& aColumns,
                                         TVarValueRecord& aValueRecord) {
  TItemVariationDataSubtable temp;
  TDeltaSet& row = temp.AddDeltaSet();
  for (const auto& [region, value] : aColumns) {
    // Skipping before ForceRegion means a region used only with zero deltas is not added to the
    // store on their account. Regions and values are pushed in pairs, which keeps the row as long
    // as the column list.
    if (value == 0) continue;
    temp.RegionIndexes.push_back(ForceRegion(*region));
    row.Values.push_back(value);
  }
  if (temp.RegionIndexes.empty()) return false;
  MergeVariation(temp, aValueRecord);
  return true;
}

}  // namespace vm::fe
