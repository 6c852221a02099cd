#pragma once
// The binary form of each lookup kind's subtables, written from the model as the shaping engine
// applies it: a glyph the model maps one way is mapped that way in the bytes. A binary subtable is
// written alone into its own stream, its shared parts (coverage and class definitions, anchors,
// sequences, rule sets, mark and base arrays) placed after it by a table optimizer, or into a
// subtable area with an optimizer the area's subtables share (the LookupList's).
//
// Formats written:
//   single substitution 1 (one delta for every glyph) or 2; multiple, alternate and ligature 1;
//   context and chained context, both written as chained context (GSUB 6, GPOS 8): format 1 when
//   every class of every rule is one glyph, format 2 when the classes of each sequence part are
//   disjoint, else one format-3 subtable per rule; reverse chaining 1; single adjustment 1 (every
//   glyph the same value) or 2; pair adjustment 1 (glyph pairs, or class pairs whose first or
//   second classes overlap, broken into glyph pairs) or 2; cursive 1; mark-to-base, mark-to-mark
//   and mark-to-ligature 1.
// Values are the default master's; with an item variation store to write into (a variable font),
// values and anchors that vary between masters get VariationIndex tables (value record device
// offsets, anchor format 3) naming rows of the store with their deltas from the default. A missing
// base or ligature anchor is written as no anchor (offset 0), a missing mark anchor as (0, 0).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/otlwriter/tableoptimizer.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

// What a subtable writer needs from the table being written.
struct TSubTableWriteContext {
  TOpenTypeFeatureSet* FeatureSet = nullptr;
  // The index of a lookup in the written LookupList; -1 when it is not written.
  std::function<int32_t(const TAbstractFeatureSetLookup*)> LookupIndex;
  // Measuring only: the optimizer writes no offsets.
  bool Measure = false;
  // The store that the rows of variable values and anchors go into (GDEF's, written after GPOS);
  // nullptr: the default master's values only.
  TItemVariationStore* Store = nullptr;
};

// The lookup type a lookup is written as (the chained type for both context kinds); 0 for a kind
// without a writer (the unknown kind, the extension kind).
uint16_t WrittenLookupType(const TAbstractFeatureSetLookup& aLookup);

// The binary subtables of one model subtable (several for a context subtable written in format 3,
// none for an empty one), each written alone with its shared parts after it.
std::vector<std::vector<uint8_t>> WriteSubTable(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext);
// The same binary subtables appended to aStream, one after another, their shared parts recorded in
// aOptimizer (which places them later, after everything the area holds, and shares equal
// composites across subtables); answers where each starts in aStream.
std::vector<int64_t> WriteSubTableInto(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext, TMemoryStream& aStream,
                                       TTableOptimizer& aOptimizer);

// Splits every subtable of the lookup that compiles to more than 65,535 bytes until each fits (the
// pair subtables' split lives here rather than in their SplitForSave, as it compiles them with
// this layer's writers to measure them):
// pair subtables into subtables named "AutoSplit_%d" (a process-wide counter; "The pair subtable
// "%s" cannot be split to fit 65535 bytes" when one pair is too large); the other kinds
// that can be divided (simple substitutions, single adjustment, context) first by their own
// SplitForSave, then into halves named the same way, each glyph's rules kept in one subtable.
// A subtable that cannot be divided any further raises "The subtable "%s" cannot be split to fit
// 65535 bytes".
void SplitSubTablesForSave(TAbstractFeatureSetLookup& aLookup);
// The next value of the "AutoSplit_%d" counter.
int32_t NextAutoSplitNumber();

// The row of one coordinate (X when aX) of an anchor set's anchor at aComponent in aStore, its
// deltas from the default master's anchor per master; none when the coordinate does not vary (or
// the set has no layers beside the default's).
std::optional<TVarValueRecord> StoreAnchorCoordinate(TItemVariationStore& aStore, TOpenTypeFeatureSet& aSet,
                                                     const TVarAnchorSet& aAnchorSet, int32_t aComponent, bool aX);
// A VariationIndex table: the row's outer and inner index, delta format 0x8000.
std::vector<uint8_t> VariationIndexBytes(const TVarValueRecord& aRecord);

// One PairSet table of a glyph-pair subtable: the pairs of one first glyph in second-glyph order,
// its bytes once encoded, its offset from the subtable's start, and an earlier equal table whose
// place it shares (nullptr when none; then nothing of its own is written).
class TPairSetTable {
 public:
  TGPOSPairReferenceList fItems;
  TMemoryStream fStream;
  int32_t fOffset = 0;
  TPairSetTable* fUse = nullptr;
  // The same number of pairs and, pair by pair, the same second glyph and matching values.
  bool Matches(const TPairSetTable& aTable) const;
};

class TPairSetTables {
 public:
  TPairSetTable& AddTable();
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  std::vector<TPairSetTable*> Tables() const;
  // For every table in order, the first later table that matches it shares its place.
  void OptimizeDuplicates();
  // From 10 + 2 x the table count on (after a format-1 header and its offsets), each table without
  // fUse takes the running offset and moves it on by its bytes; each other one takes its fUse's.
  // Raises TableOptimizerOffsetException past 65,535.
  void SetOffsets();
  // The bytes of every table's own encoding, shared places counted once per table that has them.
  int64_t TotalSize();
  // Every table's encoding emptied, for a new encoding of the same tables.
  void Restart();

 private:
  std::vector<std::unique_ptr<TPairSetTable>> fItems;
};

}  // namespace vm::fe
