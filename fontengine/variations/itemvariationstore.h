#pragma once
// The OpenType ItemVariationStore (inside HVAR, VVAR, MVAR, GDEF and CFF2): variation regions and
// rows of integer deltas, addressed by an outer index (data subtable) and an inner index (row).
// Offsets count from the store's start; big-endian.
//
//   ItemVariationStore:  u16 format (1), Offset32 variationRegionListOffset,
//                        u16 itemVariationDataCount, Offset32 itemVariationDataOffsets[count]
//                        (0: an empty subtable in that position)
//   VariationRegionList: u16 axisCount, u16 regionCount, per region per axis F2Dot14 start, peak, end
//   ItemVariationData:   u16 itemCount, u16 wordDeltaCount, u16 regionIndexCount,
//                        u16 regionIndexes[regionIndexCount], then itemCount rows: the first
//                        (wordDeltaCount & 0x7FFF) columns as int16 and the rest as int8, or, with
//                        bit 15 (LONG_WORDS), as int32 and int16
//
// Reading checks every count and offset against the bytes before anything is allocated, and a
// whole store against at most 262,144 rows and 4,194,304 deltas (subtables may share bytes); a bad
// store raises FontException and stays empty. The writer takes 32-bit columns when a delta needs
// them, shares identical subtable bytes, and raises FontException (its output untouched) for more
// than 65,535 rows, subtables or regions.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fontengine/variations/regions.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

// One row: one delta per column.
class TDeltaSet {
 public:
  std::vector<int32_t> Values;

  int32_t Count() const { return static_cast<int32_t>(Values.size()); }
  // 1 + index of the last value outside int8; 0 when none.
  int32_t CalcShortDeltaCount() const;
  bool operator==(const TDeltaSet& aOther) const { return Values == aOther.Values; }
};

// Rows owned one by one, so that a row keeps its identity when it moves between subtables.
class TDeltaSets {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  TDeltaSet& operator[](int32_t aIndex) const;
  TDeltaSet& Add();
  void Add(std::unique_ptr<TDeltaSet> aRow) { fItems.push_back(std::move(aRow)); }
  void Clear() { fItems.clear(); }
  std::vector<std::unique_ptr<TDeltaSet>>& Items() { return fItems; }
  const std::vector<std::unique_ptr<TDeltaSet>>& Items() const { return fItems; }

  bool Matches(const TDeltaSets& aOther) const;
  bool AllZero() const;
  // Appends copies of aOther's rows.
  void Assign(const TDeltaSets& aOther);
  // 1 + the largest column holding, in any row, a value outside int8 (columns as in the first row).
  int32_t CalcShortDeltaCount() const;
  bool IndexFitsInINT8(int32_t aIndex) const;
  void InsertZero(int32_t aIndex);
  // Number of columns with a value outside int8.
  int32_t CalcOptimizedShortDeltaCount() const;
  // The row has the first row's pattern of 8- and 16-bit columns (true without rows).
  bool AddDeltaSetMaintainsOptimizedShortDeltaCount(const TDeltaSet& aDeltaSet) const;

 private:
  std::vector<std::unique_ptr<TDeltaSet>> fItems;
};

class TItemVariationDataSubtable {
 public:
  std::vector<int32_t> RegionIndexes;
  TDeltaSets DeltaSets;

  void Clear();
  void Assign(const TItemVariationDataSubtable& aSource);
  TDeltaSet& AddDeltaSet() { return DeltaSets.Add(); }
  int32_t FindEqualSet(const TDeltaSet& aSet) const;
  bool Same(const TItemVariationDataSubtable& aOther) const;
  // aData holds the store; aOffset is the subtable's. FontException for data the bytes lack, or
  // for more rows or deltas than the budgets left (which it lowers). A subtable without columns
  // keeps no rows.
  void LoadFromStream(std::span<const uint8_t> aData, size_t aOffset);
  void LoadFromStream(std::span<const uint8_t> aData, size_t aOffset, int64_t& aRowBudget, int64_t& aDeltaBudget);
  void SaveToStream(TBigEndianWriter& aWriter) const;
  // Takes over aOther's rows when aOther's regions are an ordered subsequence of this one's.
  bool Merge(const TItemVariationDataSubtable& aOther);
  // Moves the columns that fit int8 behind the others, each group in its former order.
  void Optimize();
  // Bytes after Optimize, from the current contents.
  int32_t OptimizedSubtableSize() const;
};

// An OpenType VariationValueRecord / MVAR ValueRecord; (0xFFFF, 0xFFFF) means no variation.
struct TVarValueRecord {
  uint16_t deltaSetOuterIndex = 0xFFFF;
  uint16_t deltaSetInnerIndex = 0xFFFF;
  void Assign(const TVarValueRecord& aSource) { *this = aSource; }
  bool EqualIndexes(const TVarValueRecord& aOther) const {
    return deltaSetOuterIndex == aOther.deltaSetOuterIndex && deltaSetInnerIndex == aOther.deltaSetInnerIndex;
  }
};
struct TMVValueRecord : TVarValueRecord {
  TTag valueTag = "    ";
};
// The value records of an 'MVAR' table, in table order.
using TMVValueRecords = std::vector<TMVValueRecord>;
// Ascending by tag read as a big-endian 32-bit number.
void SortMVValueRecordsByTag(std::vector<TMVValueRecord>& aRecords);

class TItemVariationStore : public TObjectEx {
 public:
  std::vector<TVariationRegion> VariationRegionList;
  std::vector<std::unique_ptr<TItemVariationDataSubtable>> ItemVariationDataSubtables;

  void Clear();
  bool IsEmpty() const { return ItemVariationDataSubtables.empty(); }
  // The store at the start of aStore. A format other than 1 or a region list of another axis
  // count reads nothing (every delta is then 0); counts or offsets beyond the bytes raise
  // FontException and leave the store empty.
  void LoadFromStream(std::span<const uint8_t> aStore, int32_t aAxesCount);
  // Appends the store to aOut (offsets from where it starts) with aAxesCount values per tuple.
  void SaveToStream(std::vector<uint8_t>& aOut, int32_t aAxesCount) const;

  // Delta of one row at a location, rounded half to even; 0 for (0xFFFF, 0xFFFF) and any index
  // out of range; columns naming no region are skipped.
  int32_t GetDelta(const TVarTuple& aTuple, int32_t aDeltaOuter, int32_t aDeltaInner) const;
  // The blend of caller-supplied deltas (one per column) with one subtable's regions; an invalid
  // outer index raises EListError.
  int32_t GetCFF2Delta(const TVarTuple& aTuple, int32_t aDeltaOuter, const TDeltaSet& aDeltaSet) const;
  // Adds an MVAR record's delta at the master's location to the master's metric of that tag.
  void Apply(TFontMaster& aFontMaster, const TMVValueRecord& aValueRecord) const;
  void AllTuples(TVarTupleRefs& aVarTupleList) const;
  void ApplicableTuples(int32_t aDeltaOuter, TVarTupleRefs& aVarTupleList) const;
  // Index of an equal region, a copy appended when none.
  int32_t ForceRegion(const TVariationRegion& aVariationRegion);
  int32_t FindEqualRegion(const TVariationRegion& aVariationRegion) const;
  // Stores the single row of aSubtable (regions and one row) and sets the record.
  void MergeVariation(const TItemVariationDataSubtable& aSubtable, TVarValueRecord& aValueRecord);
  // Stores one row of (region, delta) pairs; zero deltas are left out. False (record unchanged)
  // when every delta is 0.
  bool StoreVariation(const std::vector<std::pair<const TVariationRegion*, int32_t>>& aColumns,
                      TVarValueRecord& aValueRecord);
  int32_t FindOptimalOuterIndex(const TItemVariationDataSubtable& aOther) const;

  // Heuristic for store builders: rows collected with their regions are grouped, their columns
  // ordered, subtables merged and narrow columns moved to the end; each entry's record is set.
  struct TOptimizeEntry {
    std::vector<int32_t> RegionIndexes;
    TDeltaSet DeltaSet;
    TVarValueRecord ValueRecord;
    const TDeltaSet* ConnectedDeltaSet = nullptr;  // the store's row that holds the deltas
  };
  void CollectVariation(TOptimizeEntry aEntry) { fOptimizeEntries.push_back(std::move(aEntry)); }
  const std::vector<TOptimizeEntry>& OptimizeEntries() const { return fOptimizeEntries; }
  void ProcessCollectedEntries();

 private:
  std::vector<TOptimizeEntry> fOptimizeEntries;
};

}  // namespace vm::fe
