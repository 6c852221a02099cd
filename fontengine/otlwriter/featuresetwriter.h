#pragma once
// The GSUB and GPOS table writer and the GDEF table writer: a feature set back into binary layout
// tables.
//
// A GSUB or GPOS table holds the lookups of its kind in the feature set's order (lookups of no
// written kind are left out, with a warning), the features that reach them (by tag, as the
// FeatureList must be sorted), the scripts and language systems that reach those features, and,
// in a variable font, the feature variations of its features. Layout: header, ScriptList,
// FeatureList, LookupList (count, offsets, the Lookup tables, then the subtable area, then the
// extension area), FeatureVariations.
//
// The feature set is first prepared for the save (TOpenTypeFeatureSet::PrepareForSave: features
// and scripts sorted by tag, empty and unused features gone, equal features merged, subtables
// split and prepared, ids rebuilt). Each subtable is written alone (with its shared parts: what
// equal lookups compare) and measured without its shared parts, with an optimizer per lookup that
// tells what they add; then it is written for real into the subtable area, where it must take the
// bytes measured ("Lookup Size Mismatch!"). The subtable area has one table optimizer: the shared
// parts of all its subtables follow the area, and equal composites (ligature and rule sets, mark
// and base arrays, format-3 anchors) are written once whichever subtables store them. Equal
// lookups (same type, flags, filter set and subtable bytes) share one Lookup table: their
// LookupList records hold the same offset, as the reader reads them back as separate, equal
// lookups. While the Lookup tables, the subtables and their shared parts pass 65,535 bytes,
// lookups become extension lookups (type 7 or 9, format 1 subtables with the real type and an
// Offset32), largest saving first; should a subtable still lie too far from its Lookup table, more
// follow in the same order. An extension lookup's subtables share their parts, placed after its
// last subtable, unless one would then lie too far away: then each subtable has its own. Offsets
// are computed in 64 bits and checked before they are narrowed. Everything is built in memory: an
// error leaves the destination untouched.
//
// Save-time changes of the model: empty subtables are removed, oversized pair subtables split
// ("AutoSplit_%d"), simple substitution items sorted, and the mark filtering classes of the
// lookups appended to the feature set's filter classes (the mark glyph sets GDEF writes): the GDEF
// table is written after GSUB and GPOS. The writer makes the first three itself, after the set's
// save preparation (PrepareForSave), because that preparation can leave them to do: a subtable
// whose rules were all invalid or repeats is empty and has no valid form; ligature rules it
// exploded into their glyphs stand out of glyph order, which gives a coverage out of order that
// shapers, searching it by halves, miss; and only the writer knows a pair subtable's written size.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/otlwriter/tableoptimizer.h"

namespace vm::fe {

class TItemVariationStore;
struct TLookup;
struct TSubTableWriteContext;
class TLookupObjectList;

class TOpenTypeFeatureSetWriter : public TObjectEx {
 public:
  VM_CLASS(TOpenTypeFeatureSetWriter, Exception)

  // aStore: the item variation store that variable values and anchors are written into (GDEF's,
  // written after this table); nullptr writes the default master's values only.
  TOpenTypeFeatureSetWriter(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, TItemVariationStore* aStore = nullptr);
  ~TOpenTypeFeatureSetWriter() override;

  // Writes the table at the stream's position; the stream is left at its end.
  void SaveToStream(TStream& aStream);
  std::vector<uint8_t> SaveToBytes();
  // After a save: how many lookups were written as extension lookups.
  int32_t ExtendedCount() const { return fExtendedCount; }
  // The lookup type of a lookup written as an extension lookup: 9 for GPOS lookups, else 7.
  static uint16_t ExtensionLookupType(const TAbstractFeatureSetLookup& aLookup);

 private:
  // The plan of the LookupList (fHelper): the lookups of the table, each prepared and its
  // subtables written alone and measured; equal lookups as twins; the Lookup tables' places; the
  // lookups that become extension lookups.
  void BuildLookupPlan();
  // The LookupList: header, Lookup tables, subtable area, extension area.
  std::vector<uint8_t> WriteLookupList();
  // A Lookup table in fLookupStream, its subtable offsets left for the subtable area.
  void WriteLookup(TLookup& aLookup);
  // The lookupFlag word of a lookup (its filter class's mark glyph set in aFilterSet, -1: none).
  uint16_t WriteLookupFlag(TAbstractFeatureSetLookup& aLookup, int32_t& aFilterSet);
  // What the subtable writers need of this table (its lookup indexes, the store).
  TSubTableWriteContext SubTableContext() const;
  // The offset of aLookup's subtable aIndex, which stands at aAreaPosition of the subtable area.
  void WriteSubTableOffset(const TLookup& aLookup, size_t aIndex, int64_t aAreaPosition);
  // aLookup's subtables appended to aStream, their shared parts recorded in aOptimizer; aPlaced
  // is told where each starts. Each must take the bytes planned ("Lookup Size Mismatch!").
  void WriteSubTables(TMemoryStream& aStream, TLookup& aLookup, TTableOptimizer& aOptimizer,
                      const std::function<void(size_t, int64_t)>& aPlaced);
  // An extension lookup's 8-byte extension subtables in the subtable area, its real subtables in
  // the extension area.
  void WriteExtensionSubTables(TLookup& aLookup);
  // The extension subtables filled in: format 1, the real type, the Offset32 to the real subtable
  // in the extension area, which follows the subtable area.
  void WriteExtensionRecords();
  // The FeatureList: the features that reach the table's lookups, by tag.
  std::vector<uint8_t> WriteFeatureList();
  // A Feature table (of the FeatureList or a feature variation): params offset, lookup indices in
  // the feature's order, then the feature's parameters.
  std::vector<uint8_t> WriteFeature(const TOpenTypeFeature& aFeature) const;
  bool ReachesLookups(const TOpenTypeFeature& aFeature) const;
  std::vector<uint8_t> WriteScriptList();
  // The FeatureVariations of a variable font's features of the table; empty for none.
  std::vector<uint8_t> WriteFeatureVariations();
  [[noreturn]] void RaiseTooManyFeatures() const;

  TOpenTypeFeatureSet& fFeatureSet;
  TLookupType fTable;
  TItemVariationStore* fStore;
  int32_t fExtendedCount = 0;
  std::unique_ptr<TLookupObjectList> fHelper;
  // The LookupList's parts: the Lookup tables; the subtable area (subtables of lookups written
  // normally, 8-byte extension subtables, then their shared parts); the extension area (the real
  // subtables of extension lookups with their shared parts).
  TMemoryStream fLookupStream, fSubTableStream, fExtensionStream;
  // Where the extension area begins in the LookupList (informational), and the size of all
  // Lookup tables written.
  int64_t fExtensionOffset = 0;
  int64_t fLookupListSize = 0;
  // The features written, by tag, and their indexes.
  std::vector<TOpenTypeFeature*> fFeatures;
  std::unordered_map<const TOpenTypeFeature*, uint16_t> fFeatureIndex;
};

// Writes the GDEF table: glyph classes from the glyphs' OpenType types, the ligature carets of an
// anchor class named "caret" (format 3 with a VariationIndex table into aStore for a caret that
// varies between masters, else format 1), the mark glyph sets from the feature set's filter
// classes and, when aStore is given and not empty, the item variation store (version 1.3).
// AttachList and MarkAttachClassDef are not written.
class TGDEFOpenTypeFeatureSetWriter : public TObjectEx {
 public:
  VM_CLASS(TGDEFOpenTypeFeatureSetWriter, Exception)

  explicit TGDEFOpenTypeFeatureSetWriter(TOpenTypeFeatureSet& aFeatureSet, TItemVariationStore* aStore = nullptr)
      : fFeatureSet(aFeatureSet), fStore(aStore) {}
  void SaveToStream(TStream& aStream);
  std::vector<uint8_t> SaveToBytes();

 private:
  TOpenTypeFeatureSet& fFeatureSet;
  TItemVariationStore* fStore;
};

// The tables as bytes (GSUB, GPOS, then GDEF, in this order). A variable font's GPOS rows go into
// aStore, which GDEF then carries: pass the same (fresh) store to both.
std::vector<uint8_t> WriteLayoutTable(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, TItemVariationStore* aStore = nullptr);
std::vector<uint8_t> WriteGDEFTable(TOpenTypeFeatureSet& aFeatureSet, TItemVariationStore* aStore = nullptr);

}  // namespace vm::fe
