#include "fontengine/otlwriter/subtablewriters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <atomic>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

namespace {

using TGlyphIds = std::vector<uint16_t>;

std::atomic<int32_t> gAutoSplitCounter{0};

uint16_t Gid(const TLayoutGlyph* aGlyph) { return static_cast<uint16_t>(aGlyph->GlyphIndex()); }

TGlyphIds GlyphsOf(const TGlyphClass* aClass) {
  TGlyphIds out;
  if (!aClass) return out;
  out.reserve(aClass->Glyphs().size());
  for (const TLayoutGlyph* g : aClass->Glyphs()) out.push_back(Gid(g));
  return out;
}

void SortUnique(TGlyphIds& aIds) {
  std::sort(aIds.begin(), aIds.end());
  aIds.erase(std::unique(aIds.begin(), aIds.end()), aIds.end());
}

// The glyph ids of a class as a Coverage table holds them: sorted (the class's own coverage
// table), each once; none for a missing class.
TGlyphIds CoverageIds(const TGlyphClass* aClass) {
  if (!aClass) return {};
  TOpenTypeCoverageTable coverage;
  aClass->BuildCoverageTable(coverage);
  TGlyphIds ids = coverage.Glyphs();
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<uint8_t> BytesOf(TMemoryStream& aStream) { return aStream.Bytes(); }

// Class aValue of the ClassDef: the class's glyphs, each once.
void AddToClassDef(TOTClassDef& aClassDef, int32_t aValue, const TGlyphClass& aClass) {
  aClassDef.ForceClass(aValue);
  for (uint16_t g : CoverageIds(&aClass)) aClassDef.AddSingle(aValue, g);
}

std::vector<uint8_t> AnchorBytes(int16_t aX, int16_t aY) {
  TMemoryStream s;
  WriteUInt16BE(s, 1);
  WriteInt16BE(s, aX);
  WriteInt16BE(s, aY);
  return BytesOf(s);
}

// The default master's anchor of a glyph; nullptr when absent or NULL.
const TOTGPOSAnchor* AnchorOf(TOpenTypeFeatureSet& aSet, const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark,
                              int32_t aComponent) {
  const TVarAnchorSet* set = aSet.Anchors().FindAnchorSet(aGlyph, aClass, aMark);
  const TVarAnchorLayerPrimary* layer = set ? set->AnchorsLayers().DefaultMaster() : nullptr;
  TOTGPOSAnchor* a = nullptr;
  if (!layer || !layer->Anchors().ValidAnchor(aComponent, a) || !TOTGPOSAnchor::IsDefined(a)) return nullptr;
  return a;
}

int32_t ComponentCountOf(TOpenTypeFeatureSet& aSet, const TLayoutGlyph* aGlyph, const TAnchorClass* aClass) {
  const TVarAnchorSet* set = aSet.Anchors().FindAnchorSet(aGlyph, aClass, false);
  const TVarAnchorLayerPrimary* layer = set ? set->AnchorsLayers().DefaultMaster() : nullptr;
  return layer ? layer->Anchors().Count() : 0;
}

// ---- variation data ----

// The rows of a value's varying fields in the store: for each device member of aFormat
// (XPlaDevice .. YAdvDevice) the record of its deltas from the default; none for a field that
// does not vary, and none at all without a store.
std::array<std::optional<TVarValueRecord>, 4> StoreValueVariations(TItemVariationStore* aStore, TValueFormats aFormat,
                                                                   const TGPOSValueLayers& aLayers) {
  std::array<std::optional<TVarValueRecord>, 4> out;
  const TVariationAxes* axes = aLayers.VariationAxes();
  if (!aStore || !axes || aLayers.Count() < 2 || !(aFormat & 0xF0)) return out;
  // The layers by their masters' locations, and the regions by theirs, so that the rows do not
  // depend on the order in which the masters were made.
  TGPOSValueLayers sorted = aLayers;
  sorted.SortByLocation();
  const TGPOSValueLayersView view(sorted);
  TGPOSValueInterpolator interpolator(axes, view);
  interpolator.Prepare();
  std::vector<const TGPOSValueHeader*> headers;
  for (const auto& h : interpolator.GPOSValueHeaders().Items()) headers.push_back(h.get());
  auto key = [](const TVariationRegion* r) { return std::tie(r->PeakTuple().Items(), r->StartTuple().Items(), r->EndTuple().Items()); };
  std::stable_sort(headers.begin(), headers.end(), [&](const TGPOSValueHeader* a, const TGPOSValueHeader* b) { return key(a) < key(b); });
  for (int32_t i = 0; i < 4; ++i) {
    if (!(aFormat & (0x10 << i))) continue;
    std::vector<std::pair<const TVariationRegion*, int32_t>> columns;
    for (const TGPOSValueHeader* h : headers) columns.emplace_back(h, h->GetSingleValue(vfXPlaDevice + i));
    TVarValueRecord record;
    if (aStore->StoreVariation(columns, record)) out[static_cast<size_t>(i)] = record;
  }
  return out;
}

// The ValueFormat bits a value needs: its fields and, with a store, the device bits of the fields
// that vary.
TValueFormats ValueFormatsOf(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TItemVariationStore* aStore) {
  return aValue.ValueFormats() | (aStore ? aLayers.GetValueFormats() & 0xF0 : 0);
}

// A value record: the default master's fields of aFormat, then for each device member of aFormat
// the word aOffset answers for the VariationIndex of the field's row (0 for a field that does not
// vary). aOffset is called with the stream standing at the offset's field.
template <class F>
void WriteVarValueRecord(TStream& aStream, TValueFormats aFormat, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers,
                         TItemVariationStore* aStore, F aOffset) {
  WriteValueRecord(aStream, aFormat & 0x0F, aValue);
  if (!(aFormat & 0xF0)) return;
  const auto rows = StoreValueVariations(aStore, aFormat, aLayers);
  for (size_t i = 0; i < 4; ++i)
    if (aFormat & (0x10 << i)) WriteUInt16BE(aStream, rows[i] ? aOffset(*rows[i]) : uint16_t{0});
}

// A value record of zeros: one UInt16 per bit of aFormat.
void WriteEmptyValueRecord(TStream& aStream, TValueFormats aFormat) {
  for (uint16_t bits = aFormat; bits; bits &= bits - 1) WriteUInt16BE(aStream, 0);
}

// A VariationIndex table (the row's outer and inner index) for the offset field at aPosition;
// answers the placeholder to write there.
uint16_t OptStoreVariationIndex(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, const TVarValueRecord& aRecord) {
  return static_cast<uint16_t>(aOptimizer.OptStore(aStream, aPosition, ofuint16, VariationIndexBytes(aRecord), "TTableOptimizerVariationIndex"));
}

// The offset word of one device field of a value record: the VariationIndex table of its row,
// placed after the subtable.
uint16_t WriteVariationIndex(TStream& aStream, const TVarValueRecord& aRow, TTableOptimizer& aOptimizer) {
  return OptStoreVariationIndex(aOptimizer, aStream, aStream.Position(), aRow);
}

// The VariationIndex tables of a record as parts the optimizer places after the subtable (whose
// start the offsets count from).
auto OptimizerOffsets(TTableOptimizer& aOpt, TStream& aStream) {
  return [&aOpt, &aStream](const TVarValueRecord& aRecord) { return WriteVariationIndex(aStream, aRecord, aOpt); };
}

// A value record of a value set, its VariationIndex tables placed by the optimizer.
void WriteVarValueRecord(TStream& aStream, TValueFormats aValueFormat, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers,
                         TItemVariationStore* aStore, TTableOptimizer& aOptimizer) {
  WriteVarValueRecord(aStream, aValueFormat, aValue, aLayers, aStore, OptimizerOffsets(aOptimizer, aStream));
}

// An anchor as a child entry; nullptr (offset 0) for a missing anchor unless aNeverNull. With a
// store and layers that vary, format 3 with a VariationIndex table for each coordinate that varies.
TTableOptimizerBase* AnchorEntry(TTableOptimizer& aOpt, TOpenTypeFeatureSet& aSet, TItemVariationStore* aStore,
                                 const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponent,
                                 bool aNeverNull) {
  const TOTGPOSAnchor* anchor = AnchorOf(aSet, aGlyph, aClass, aMark, aComponent);
  if (!anchor && !aNeverNull) return nullptr;
  if (!anchor) return aOpt.NewFlat(AnchorBytes(0, 0), "TTableOptimizerAnchor");
  const TVarAnchorSet* set = aSet.Anchors().FindAnchorSet(aGlyph, aClass, aMark);
  std::optional<TVarValueRecord> x, y;
  if (aStore && set) {
    x = StoreAnchorCoordinate(*aStore, aSet, *set, aComponent, true);
    y = StoreAnchorCoordinate(*aStore, aSet, *set, aComponent, false);
  }
  if (!x && !y) return aOpt.NewFlat(AnchorBytes(anchor->fXCoord, anchor->fYCoord), "TTableOptimizerAnchor");
  TTableOptimizerBase* e = aOpt.NewComposite("TTableOptimizerAnchorFmt3", false);
  TMemoryStream b;
  WriteUInt16BE(b, 3);
  WriteInt16BE(b, anchor->fXCoord);
  WriteInt16BE(b, anchor->fYCoord);
  for (const auto* r : {&x, &y}) {
    if (*r) aOpt.AddChild(e, b.Position(), ofuint16, aOpt.NewFlat(VariationIndexBytes(**r), "TTableOptimizerVariationIndex"));
    WriteUInt16BE(b, 0);
  }
  e->Bytes() = b.Bytes();
  return e;
}

// The bytes of a composite under construction and its children.
struct TCompositeBuilder {
  TTableOptimizer& Opt;
  TTableOptimizerBase* Entry;
  TMemoryStream Stream;
  TCompositeBuilder(TTableOptimizer& aOpt, const char* aName, bool aComplex) : Opt(aOpt), Entry(aOpt.NewComposite(aName, aComplex)) {}
  void Word(uint16_t aValue) { WriteUInt16BE(Stream, aValue); }
  // An Offset16 to a child (0 without one).
  void Child(TTableOptimizerBase* aChild) {
    if (aChild) Opt.AddChild(Entry, Stream.Position(), ofuint16, aChild);
    WriteUInt16BE(Stream, 0);
  }
  TTableOptimizerBase* Done() {
    Entry->Bytes() = Stream.Bytes();
    return Entry;
  }
};

// A Coverage table of glyph ids in ascending order.
void StoreCoverage(TTableOptimizer& aOpt, TStream& aStream, const TGlyphIds& aSorted) {
  TOpenTypeCoverageTable coverage;
  for (uint16_t g : aSorted) coverage.Add(g);
  aOpt.OptStoreInstantCoverage(aStream, coverage);
}

// A set of members as a composite (count, Offset16 per member; shared with an equal earlier set),
// its offset field at aPosition of aStream; each member's bytes by aMemberBytes.
template <class It, class F>
uint32_t StoreSetComposite(TTableOptimizer& aOpt, TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, const char* aSetName,
                           const char* aMemberName, It aFirst, It aEnd, F aMemberBytes) {
  TCompositeBuilder set(aOpt, aSetName, false);
  set.Word(static_cast<uint16_t>(std::distance(aFirst, aEnd)));
  for (It member = aFirst; member != aEnd; ++member) {
    TMemoryStream b;
    aMemberBytes(b, *member);
    set.Child(aOpt.NewFlat(BytesOf(b), aMemberName));
  }
  return aOpt.StoreComposite(aStream, aPosition, aFormat, set.Done());
}

// Format 1 of the kinds with one set per covered glyph: format, coverage, count, then one set
// (a composite: count, Offset16 per member) per glyph, each member's bytes by aMemberBytes.
template <class List, class F>
void WriteSetsByGlyph(TMemoryStream& s, TTableOptimizer& aOpt, const std::map<uint16_t, List>& aSets, const char* aSetName,
                      const char* aMemberName, F aMemberBytes) {
  TGlyphIds covered;
  for (const auto& [g, list] : aSets) covered.push_back(g);
  WriteUInt16BE(s, 1);
  StoreCoverage(aOpt, s, covered);
  WriteUInt16BE(s, static_cast<uint16_t>(aSets.size()));
  for (const auto& [g, list] : aSets)
    WriteUInt16BE(s, static_cast<uint16_t>(StoreSetComposite(aOpt, s, s.Position(), ofuint16, aSetName, aMemberName, list.begin(),
                                                             list.end(), aMemberBytes)));
}

// ---- GSUB ----

// The optimizer's parts of the simple substitutions: each records the part whose offset field is
// at aPosition of aStream and answers the placeholder to write there.

// A Coverage table.
uint32_t OptStoreCoverage(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                          const TOpenTypeCoverageTable& aCoverage) {
  TMemoryStream b;
  aCoverage.SaveToStream(b);
  return aOptimizer.OptStore(aStream, aPosition, aFormat, BytesOf(b), "TTableOptimizerCoverage");
}

// A Sequence table: glyphCount, then per output class of the item its glyph at aGlyphPosition
// (the place of the covered glyph in the item's input class) when the class holds that many
// glyphs, else its first glyph; empty classes give nothing.
uint32_t OptStoreSequence(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                          const TGSUBSimpleItem& aItem, int32_t aGlyphPosition) {
  TGlyphIds out;
  for (const TGlyphClass* c : aItem.Output()) {
    if (c->Count() == 0) continue;
    const size_t at = c->Count() > 1 && aGlyphPosition < c->Count() ? static_cast<size_t>(aGlyphPosition) : 0;
    out.push_back(Gid(c->Glyphs()[at]));
  }
  TMemoryStream b;
  WriteUInt16BE(b, static_cast<uint16_t>(out.size()));
  for (uint16_t o : out) WriteUInt16BE(b, o);
  return aOptimizer.OptStore(aStream, aPosition, aFormat, BytesOf(b), "TTableOptimizerSequence");
}

// An AlternateSet table: glyphCount = every glyph of the output classes, then those glyphs in order.
uint32_t OptStoreAlternateSet(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                              const TGSUBSimpleItem& aItem) {
  TGlyphIds out;
  for (const TGlyphClass* c : aItem.Output())
    for (const TLayoutGlyph* g : c->Glyphs()) out.push_back(Gid(g));
  TMemoryStream b;
  WriteUInt16BE(b, static_cast<uint16_t>(out.size()));
  for (uint16_t o : out) WriteUInt16BE(b, o);
  return aOptimizer.OptStore(aStream, aPosition, aFormat, BytesOf(b), "TTableOptimizerAlternateSet");
}

// A LigatureSet table (a composite, shared with an equal earlier one): ligatureCount, then per
// rule a Ligature table: the glyph of its output, componentCount, the glyphs of its further inputs
// (each a one-glyph class).
uint32_t OptStoreLigatureSet(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                             const TGSUBSimpleReferenceList& aItems) {
  return StoreSetComposite(aOptimizer, aStream, aPosition, aFormat, "TTableOptimizerLigatureSet", "TTableOptimizerLigature",
                           aItems.begin(), aItems.end(), [](TMemoryStream& l, const TGSUBSimpleItem* aLigature) {
                             WriteUInt16BE(l, Gid(aLigature->Output().Items(0)->PrimaryGlyph()));
                             WriteUInt16BE(l, static_cast<uint16_t>(aLigature->Input().Count()));
                             for (int32_t k = 1; k < aLigature->Input().Count(); ++k) WriteUInt16BE(l, Gid(aLigature->Input().Items(k)->PrimaryGlyph()));
                           });
}

// An Offset16 field at the stream's position holding what aStore answers for it.
template <class F>
void WriteOffsetField(TStream& aStream, F aStore) {
  const int64_t at = aStream.Position();
  WriteUInt16BE(aStream, static_cast<uint16_t>(aStore(at)));
}

// Format 1 (one delta) when the flat list allows it, else format 2.
void WriteSingleSubst(TGSUBSingleLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOptimizer) {
  TFlatItemList flat;
  aSub.GetFlatList(flat);
  TOpenTypeCoverageTable coverage;
  TGSUBSingleLookupSub::AddCoverage(flat, coverage);
  const bool delta = TGSUBSingleLookupSub::CanUseDelta(flat);
  WriteUInt16BE(s, delta ? 1 : 2);
  WriteOffsetField(s, [&](int64_t at) { return OptStoreCoverage(aOptimizer, s, at, ofuint16, coverage); });
  if (delta) {
    WriteUInt16BE(s, flat.empty() ? uint16_t{0} : static_cast<uint16_t>(Gid(flat.front().Right) - Gid(flat.front().Left)));
    return;
  }
  WriteUInt16BE(s, static_cast<uint16_t>(flat.size()));
  for (const TFlatListItem& f : flat) WriteUInt16BE(s, Gid(f.Right));
}

// Multiple (aAlternate false) and alternate substitution, from the subtable's flat list: per covered
// glyph a Sequence (the output classes' glyphs at the glyph's place, or their first glyph) or an
// AlternateSet (every glyph of every alternate class).
void WriteSequenceSubst(const TFlatItemListMultiple& aFlat, TMemoryStream& s, TTableOptimizer& aOptimizer, bool aAlternate) {
  TOpenTypeCoverageTable coverage;
  TGSUBMultipleLookupSub::AddCoverage(aFlat, coverage);
  WriteUInt16BE(s, 1);
  WriteOffsetField(s, [&](int64_t at) { return OptStoreCoverage(aOptimizer, s, at, ofuint16, coverage); });
  WriteUInt16BE(s, static_cast<uint16_t>(aFlat.size()));
  for (const TFlatListItemMultiple& f : aFlat)
    WriteOffsetField(s, [&](int64_t at) {
      return aAlternate ? OptStoreAlternateSet(aOptimizer, s, at, ofuint16, *f.Item)
                        : OptStoreSequence(aOptimizer, s, at, ofuint16, *f.Item, f.Position);
    });
}

// From the flat list: the coverage of the distinct first glyphs, then per covered glyph the
// LigatureSet of its consecutive entries (in the order the rules try them).
void WriteLigatureSubst(TGSUBLigatureLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOptimizer) {
  TFlatItemListLigature flat;
  aSub.BuildFlatList(flat);
  TOpenTypeCoverageTable coverage;
  TGSUBLigatureLookupSub::AddCoverage(flat, coverage);
  WriteUInt16BE(s, 1);
  WriteOffsetField(s, [&](int64_t at) { return OptStoreCoverage(aOptimizer, s, at, ofuint16, coverage); });
  WriteUInt16BE(s, static_cast<uint16_t>(coverage.Count()));
  for (size_t i = 0; i < flat.size();) {
    TGSUBSimpleReferenceList set;
    size_t end = i;
    for (; end < flat.size() && flat[end].Left->GlyphIndex() == flat[i].Left->GlyphIndex(); ++end) set.Add(flat[end].Item.get());
    WriteOffsetField(s, [&](int64_t at) { return OptStoreLigatureSet(aOptimizer, s, at, ofuint16, set); });
    i = end;
  }
}

// After the subtable's preparation: the coverage of the flat list's inputs in list order, one
// coverage per backtrack and lookahead class (its glyphs sorted), the substitutes in list order.
void WriteReverseChaining(TGSUBRevChainingContextLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt) {
  TGlyphIds covered, substitutes;
  for (const TFlatListItem& f : aSub.FlatList()) {
    covered.push_back(Gid(f.Left));
    substitutes.push_back(Gid(f.Right));
  }
  WriteUInt16BE(s, 1);
  StoreCoverage(aOpt, s, covered);
  for (TGlyphClassReferenceList* part : {&aSub.BackTrack(), &aSub.LookAhead()}) {
    WriteUInt16BE(s, static_cast<uint16_t>(part->Count()));
    for (const TGlyphClass* c : *part) StoreCoverage(aOpt, s, CoverageIds(c));
  }
  WriteUInt16BE(s, static_cast<uint16_t>(substitutes.size()));
  for (uint16_t g : substitutes) WriteUInt16BE(s, g);
}

// ---- context ----

struct TContextParts {
  const TSubTableWriteContext& Context;
  TAbstractContextBaseLookupSub& Sub;
  TGlyphClass* Class0;
};

// The lookup records of a rule that call written lookups.
void WriteRecords(TStream& aStream, TContextRule& aRule, const TSubTableWriteContext& aContext) {
  std::vector<std::pair<uint16_t, uint16_t>> records;
  for (const TContextSubstTable* r : aRule.SubstTables()) {
    const int32_t index = r->Table() ? aContext.LookupIndex(r->Table()) : -1;
    if (index >= 0) records.emplace_back(static_cast<uint16_t>(r->Sequence()), static_cast<uint16_t>(index));
  }
  WriteUInt16BE(aStream, static_cast<uint16_t>(records.size()));
  for (const auto& [seq, index] : records) {
    WriteUInt16BE(aStream, seq);
    WriteUInt16BE(aStream, index);
  }
}

// Every glyph of the font that none of the classes holds.
TGlyphIds Complement(TOpenTypeFeatureSet& aSet, const std::vector<const TGlyphClass*>& aClasses) {
  const int32_t n = aSet.FontContainer().GlyphCount();
  std::vector<bool> taken(static_cast<size_t>(n), false);
  for (const TGlyphClass* c : aClasses)
    for (const TLayoutGlyph* g : c->Glyphs())
      if (g->GlyphIndex() >= 0 && g->GlyphIndex() < n) taken[static_cast<size_t>(g->GlyphIndex())] = true;
  TGlyphIds out;
  for (int32_t g = 0; g < n; ++g)
    if (!taken[static_cast<size_t>(g)]) out.push_back(static_cast<uint16_t>(g));
  return out;
}

// The lookup records of a rule, for the rule set writers.
TTableOptimizer::TRuleRecordsWriter RecordsWriter(const TSubTableWriteContext& aContext) {
  return [&aContext](TStream& aStream, TContextRule& aRule) { WriteRecords(aStream, aRule, aContext); };
}

// Format 1: the coverage of the rules' first glyphs, one rule set per first glyph in glyph order
// (a glyph's rules in their order).
void WriteChainedFormat1(TContextParts& aParts, TMemoryStream& s, TTableOptimizer& aOpt) {
  std::map<uint16_t, std::vector<TContextRule*>> sets;
  for (TContextRule* r : aParts.Sub.Rules())
    if (!r->Input().IsEmpty()) sets[Gid(r->Input().Items(0)->Glyphs().front())].push_back(r);
  TOpenTypeCoverageTable coverage;
  for (const auto& [g, rules] : sets) coverage.Add(g);
  WriteUInt16BE(s, 1);
  aOpt.OptStoreInstantCoverage(s, coverage);
  WriteUInt16BE(s, static_cast<uint16_t>(sets.size()));
  const TTableOptimizer::TRuleRecordsWriter records = RecordsWriter(aParts.Context);
  for (const auto& [g, rules] : sets)
    WriteUInt16BE(s, static_cast<uint16_t>(aOpt.OptStoreChainedSequenceRuleSet(s, s.Position(), ofuint16, rules, records)));
}

// Whether the classes of each of the three lists are disjoint, so that ClassDefs can hold them.
bool DisjointClassLists(TChainedContextFormat2Helper& aHelper) {
  for (const TGlyphClassReferenceList* list : {&aHelper.BackTrack(), &aHelper.Input(), &aHelper.Lookahead()}) {
    std::unordered_map<int32_t, int32_t> owner;
    for (int32_t k = 1; k < list->Count(); ++k)
      for (const TLayoutGlyph* g : list->Items(k)->Glyphs())
        if (auto [it, fresh] = owner.emplace(g->GlyphIndex(), k); !fresh && it->second != k) return false;
  }
  return true;
}

// Format 2 on the class lists of aHelper (FillFormat2Helper): the coverage of the rules' first
// classes (with the glyphs of ClassDef class 0 when a rule starts with class 0), the three
// ClassDefs, then a class set for every input class value up to the last that begins rules.
void WriteChainedFormat2(TContextParts& aParts, TChainedContextFormat2Helper& aHelper, TMemoryStream& s, TTableOptimizer& aOpt) {
  TOpenTypeFeatureSet& set = *aParts.Context.FeatureSet;
  TGlyphClassReferenceList& inputs = aHelper.Input();
  std::vector<std::vector<TContextRule*>> byClass(static_cast<size_t>(inputs.Count()));
  TGlyphIds covered;
  bool class0First = false;
  for (TContextRule* r : aParts.Sub.Rules()) {
    if (r->Input().IsEmpty()) continue;
    const int32_t value = TAbstractContextBaseLookupSub::Format2ClassValue(inputs, r->Input().Items(0));
    byClass[static_cast<size_t>(std::max(0, value))].push_back(r);
    if (value <= 0) class0First = true;
    for (uint16_t g : GlyphsOf(r->Input().Items(0))) covered.push_back(g);
  }
  if (class0First) {
    std::vector<const TGlyphClass*> others;
    for (int32_t k = 1; k < inputs.Count(); ++k) others.push_back(inputs.Items(k));
    const TGlyphIds rest = Complement(set, others);
    covered.insert(covered.end(), rest.begin(), rest.end());
  }
  SortUnique(covered);
  WriteUInt16BE(s, 2);
  TOpenTypeCoverageTable coverage;
  for (uint16_t g : covered) coverage.Add(g);
  aOpt.OptStoreInstantCoverage(s, coverage);
  for (const TGlyphClassReferenceList* list : {&aHelper.BackTrack(), &aHelper.Input(), &aHelper.Lookahead()}) {
    TOTClassDef def;
    for (int32_t k = 1; k < list->Count(); ++k) AddToClassDef(def, k, *list->Items(k));
    aOpt.OptStoreInstantClassDefinition(s, def);
  }
  size_t n = byClass.size();
  while (n > 0 && byClass[n - 1].empty()) --n;
  WriteUInt16BE(s, static_cast<uint16_t>(n));
  const TTableOptimizer::TRuleRecordsWriter records = RecordsWriter(aParts.Context);
  for (size_t k = 0; k < n; ++k) {
    if (byClass[k].empty())
      WriteUInt16BE(s, 0);
    else
      aOpt.OptStoreInstantFormat2ClassSet(s, aHelper, byClass[k], records);
  }
}

void WriteChainedFormat3(TContextParts& aParts, TContextRule& aRule, TMemoryStream& s, TTableOptimizer& aOpt) {
  TOpenTypeFeatureSet& set = *aParts.Context.FeatureSet;
  WriteUInt16BE(s, 3);
  const TGlyphClassReferenceList* exclusions[] = {&aParts.Sub.BackTrackExcl(), &aParts.Sub.InputExcl(),
                                                  &aParts.Sub.LookAheadExcl()};
  TGlyphClassReferenceList* parts[] = {&aRule.BackTrack(), &aRule.Input(), &aRule.LookAhead()};
  for (size_t k = 0; k < 3; ++k) {
    WriteUInt16BE(s, static_cast<uint16_t>(parts[k]->Count()));
    for (const TGlyphClass* c : *parts[k]) {
      TGlyphIds ids;
      if (c == aParts.Class0) {
        // Class 0 stands for the glyphs of none of the part's other classes and exclusions.
        std::vector<const TGlyphClass*> others(exclusions[k]->begin(), exclusions[k]->end());
        for (const TGlyphClass* o : *parts[k])
          if (o != aParts.Class0) others.push_back(o);
        ids = Complement(set, others);
        SortUnique(ids);
      } else {
        ids = CoverageIds(c);
      }
      StoreCoverage(aOpt, s, ids);
    }
  }
  WriteRecords(s, aRule, aParts.Context);
}

// ---- GPOS ----

// A Coverage table of glyph ids in ascending order for the offset field at aPosition; answers the
// placeholder to write there.
uint16_t OptStoreCoverage(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, const TGlyphIds& aSorted) {
  TOpenTypeCoverageTable coverage;
  for (uint16_t g : aSorted) coverage.Add(g);
  return static_cast<uint16_t>(aOptimizer.OptStoreCoverage(aStream, aPosition, ofuint16, coverage));
}

// The table of a glyph's anchor for the offset field at aPosition; answers the placeholder to
// write there. A missing anchor gives offset 0 when aAllowNull, else an anchor at (0, 0).
uint16_t OptStoreAnchorEx(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOpenTypeFeatureSet& aSet,
                          TItemVariationStore* aStore, const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark,
                          int32_t aComponent, bool aAllowNull) {
  TTableOptimizerBase* a = AnchorEntry(aOptimizer, aSet, aStore, aGlyph, aClass, aMark, aComponent, !aAllowNull);
  if (!a) return 0;
  if (a->IsComposite()) return static_cast<uint16_t>(aOptimizer.StoreComposite(aStream, aPosition, ofuint16, a));
  return static_cast<uint16_t>(aOptimizer.OptStore(aStream, aPosition, ofuint16, a->Bytes(), "TTableOptimizerAnchor"));
}

void WriteSinglePos(TGPOSSingleLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  std::map<uint16_t, const TGPOSSingle*> map;  // the first entry of a glyph applies
  TValueFormats format = 0;
  for (const TGPOSSingle& e : aSub.Entries()) {
    format |= ValueFormatsOf(e.Value, e.Layers, aStore);
    for (const TLayoutGlyph* g : e.Class->Glyphs()) map.emplace(Gid(g), &e);
  }
  TGlyphIds covered;
  bool same = true;
  for (const auto& [g, e] : map) {
    covered.push_back(g);
    const TGPOSSingle& first = *map.begin()->second;
    same = same && e->ValueNoMoreUse().Matches(&first.ValueNoMoreUse()) && (!aStore || e->Layers.Matches(first.Layers));
  }
  // Format 1 only when every glyph has the same value at every master.
  WriteUInt16BE(s, same ? 1 : 2);
  WriteUInt16BE(s, OptStoreCoverage(aOpt, s, s.Position(), covered));
  WriteUInt16BE(s, format);
  if (same) {
    const TGPOSSingle none;
    const TGPOSSingle& e = map.empty() ? none : *map.begin()->second;
    WriteVarValueRecord(s, format, e.Value, e.Layers, aStore, aOpt);
    return;
  }
  WriteUInt16BE(s, static_cast<uint16_t>(map.size()));
  for (const auto& [g, e] : map) WriteVarValueRecord(s, format, e->Value, e->Layers, aStore, aOpt);
}

// The ValueFormats a pair subtable is written with: the subtable's, the device bits only with a
// store to write the variation data into.
void PairValueFormats(const TGPOSPairLookupSub& aSub, const TItemVariationStore* aStore, TValueFormats& aFirst, TValueFormats& aSecond) {
  const TValueFormats mask = aStore ? 0xFF : 0x0F;
  aFirst = aSub.GetValueFormatsLeft() & mask;
  aSecond = aSub.GetValueFormatsRight() & mask;
}

// The subtable made a list of unique glyph pairs sorted by first, then second glyph, each the
// first pair of its two glyphs in list order (so it applies as before).
void FlattenPairs(TGPOSPairLookupSub& aSub) {
  const TGPOSPairList& pairs = std::as_const(aSub).Pairs();
  bool flat = true;
  for (size_t i = 0; i < pairs.size() && flat; ++i) {
    const TGPOSPair& p = pairs[i];
    flat = p.fClassFirst && p.fClassSecond && p.fClassFirst->IsSingleClass() && p.fClassSecond->IsSingleClass() &&
           (i == 0 || std::pair(pairs[i - 1].fClassFirst->PrimaryGlyphIndex(), pairs[i - 1].fClassSecond->PrimaryGlyphIndex()) <
                          std::pair(p.fClassFirst->PrimaryGlyphIndex(), p.fClassSecond->PrimaryGlyphIndex()));
  }
  if (flat) return;
  // A first class without a second one only stands for the class-based search, which glyph
  // pairs do not have.
  std::erase_if(aSub.Pairs().Items(), [](const TGPOSPair& p) { return !p.fClassFirst || !p.fClassSecond; });
  aSub.BreakAllItems();
  aSub.RemoveDuplicatePairs();
}

void WritePairFormat1(TGPOSPairLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  FlattenPairs(aSub);
  TValueFormats f1, f2;
  PairValueFormats(aSub, aStore, f1, f2);
  const TGPOSPairList& pairs = std::as_const(aSub).Pairs();
  TGPOSPairCoverage coverage(aSub.FeatureSet());
  pairs.BuildCoverageTable(coverage);
  TPairSetTables tables;
  for (int32_t k = 0; k < coverage.Count(); ++k) {
    TPairSetTable& table = tables.AddTable();
    const size_t from = static_cast<size_t>(coverage.fIIndex[static_cast<size_t>(k)]);
    for (size_t i = from; i < from + static_cast<size_t>(coverage.fCounts[static_cast<size_t>(k)]); ++i) table.fItems.Add(&pairs[i]);
  }
  tables.OptimizeDuplicates();
  for (TPairSetTable* table : tables.Tables()) {
    if (table->fUse) continue;
    TMemoryStream& b = table->fStream;
    WriteUInt16BE(b, static_cast<uint16_t>(table->fItems.Count()));
    // The records' VariationIndex tables follow them inside the PairSet, which their offsets
    // count from; equal ones are written once.
    std::vector<std::pair<int64_t, TVarValueRecord>> pending;
    auto later = [&](const TVarValueRecord& aRecord) {
      pending.emplace_back(b.Position(), aRecord);
      return uint16_t{0};
    };
    for (const TGPOSPair* p : table->fItems) {
      WriteUInt16BE(b, static_cast<uint16_t>(p->fClassSecond->PrimaryGlyphIndex()));
      WriteVarValueRecord(b, f1, p->ValueFirst, p->fLayersFirst, aStore, later);
      WriteVarValueRecord(b, f2, p->ValueSecond, p->fLayersSecond, aStore, later);
    }
    std::map<std::pair<uint16_t, uint16_t>, int64_t> indexes;
    for (const auto& [at, record] : pending) {
      auto [it, fresh] = indexes.emplace(std::make_pair(record.deltaSetOuterIndex, record.deltaSetInnerIndex), b.Size());
      if (fresh) {
        b.Seek(0, TSeekOrigin::soEnd);
        const std::vector<uint8_t> bytes = VariationIndexBytes(record);
        b.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
      if (it->second > 0xFFFF) throw TableOptimizerOffsetException(Format("TVariationIndex Offset out of ofuint16 bounds (%d)!", {it->second}));
      b.Seek(at, TSeekOrigin::soBeginning);
      WriteUInt16BE(b, static_cast<uint16_t>(it->second));
    }
    b.Seek(0, TSeekOrigin::soEnd);
  }
  tables.SetOffsets();
  WriteUInt16BE(s, 1);
  aOpt.OptStoreInstantCoverage(s, coverage);
  WriteUInt16BE(s, f1);
  WriteUInt16BE(s, f2);
  WriteUInt16BE(s, static_cast<uint16_t>(tables.Count()));
  for (const TPairSetTable* table : tables.Tables()) WriteUInt16BE(s, static_cast<uint16_t>(table->fOffset));
  for (TPairSetTable* table : tables.Tables())
    if (!table->fUse) s.Write(table->fStream.Memory(), table->fStream.Size());
}

void WritePairFormat2(TGPOSPairLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  TValueFormats f1, f2;
  PairValueFormats(aSub, aStore, f1, f2);
  TOpenTypeFeatureSet* set = aSub.FeatureSet();
  TGlyphClassReferenceList firsts(set), seconds(set);
  std::as_const(aSub).Pairs().CollectClasses(firsts, seconds);
  // The first classes by first glyph, the largest moved to the front: it is class 0, which the
  // ClassDef does not list (the coverage holds its glyphs). Class 0 of the seconds stands for
  // every glyph that no second class holds.
  firsts.Delete(0);
  firsts.Sort4PairAdjustmentFormat2();
  TOTClassDef def1, def2;
  TGlyphIds covered;
  for (int32_t k = 0; k < firsts.Count(); ++k) {
    if (k > 0) AddToClassDef(def1, k, *firsts[k]);
    for (uint16_t g : GlyphsOf(firsts[k])) covered.push_back(g);
  }
  for (int32_t m = 1; m < seconds.Count(); ++m) AddToClassDef(def2, m, *seconds[m]);
  SortUnique(covered);
  TOpenTypeCoverageTable coverage(set);
  for (uint16_t g : covered) coverage.Add(g);
  WriteUInt16BE(s, 2);
  aOpt.OptStoreInstantCoverage(s, coverage);
  WriteUInt16BE(s, f1);
  WriteUInt16BE(s, f2);
  aOpt.OptStoreInstantClassDefinition(s, def1);
  aOpt.OptStoreInstantClassDefinition(s, def2);
  const int32_t rows = firsts.Count(), columns = seconds.Count();
  WriteUInt16BE(s, static_cast<uint16_t>(rows));
  WriteUInt16BE(s, static_cast<uint16_t>(columns));
  // The record of a class pair is the first pair of its two classes (FindPair's answer), found
  // through each class object's place in the lists.
  std::unordered_map<const TGlyphClass*, int32_t> row, column;
  std::map<std::pair<int32_t, int32_t>, const TGPOSPair*> found;
  for (const TGPOSPair& p : std::as_const(aSub).Pairs()) {
    if (!p.fClassFirst || !p.fClassSecond) continue;
    auto r = row.try_emplace(p.fClassFirst, -1);
    if (r.second) r.first->second = firsts.FindEqualClass(p.fClassFirst);
    auto c = column.try_emplace(p.fClassSecond, -1);
    if (c.second) c.first->second = seconds.FindEqualClass(p.fClassSecond);
    found.emplace(std::make_pair(r.first->second, c.first->second), &p);
  }
  for (int32_t k = 0; k < rows; ++k)
    for (int32_t m = 0; m < columns; ++m) {
      // Column 0 stays empty: the seconds' class 0 is the class list's class 0, which holds no
      // glyph, so a pair with it kerns nothing in the model, while a record in column 0 would kern
      // every glyph the second ClassDef does not list. A pair read from class-0 records has a
      // class of those glyphs, written as a listed class of its own.
      auto it = m > 0 ? found.find({k, m}) : found.end();
      if (it == found.end()) {
        WriteEmptyValueRecord(s, f1);
        WriteEmptyValueRecord(s, f2);
        continue;
      }
      const TGPOSPair& p = *it->second;
      WriteVarValueRecord(s, f1, p.ValueFirst, p.fLayersFirst, aStore, OptimizerOffsets(aOpt, s));
      WriteVarValueRecord(s, f2, p.ValueSecond, p.fLayersSecond, aStore, OptimizerOffsets(aOpt, s));
    }
}

// The coverage of the glyphs with an entry or an exit anchor, then per covered glyph its entry
// and exit anchor offsets (0 where it has none).
void WriteCursiveFormat1(TGPOSCursiveLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  TOpenTypeFeatureSet& set = *aSub.FeatureSet();
  TAnchorClass* cursive = set.AnchorClasses().EntryExitClass();
  std::map<uint16_t, const TLayoutGlyph*> glyphs;
  std::unordered_set<const TLayoutGlyph*> sides[2];  // with an entry anchor, with an exit anchor
  for (const int side : {0, 1})
    for (const TGlyphClass* c : side == 0 ? aSub.Entries() : aSub.Exits())
      for (const TLayoutGlyph* g : c->Glyphs()) {
        glyphs.emplace(Gid(g), g);
        sides[side].insert(g);
      }
  TGlyphIds covered;
  for (const auto& [id, g] : glyphs) covered.push_back(id);
  WriteUInt16BE(s, 1);
  WriteUInt16BE(s, OptStoreCoverage(aOpt, s, s.Position(), covered));
  WriteUInt16BE(s, static_cast<uint16_t>(glyphs.size()));
  for (const auto& [id, g] : glyphs)
    for (const int side : {0, 1})
      WriteUInt16BE(s, sides[side].count(g) ? OptStoreAnchorEx(aOpt, s, s.Position(), set, aStore, g, cursive, side == 0, 0, true) : uint16_t{0});
}

// The MarkArray for the offset field at aPosition: per mark glyph (sorted) the mark class of its
// pair's anchor class and its mark-side anchor (a missing one at (0, 0)).
uint16_t OptStoreMarkArray(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, TOpenTypeFeatureSet& aSet,
                           TItemVariationStore* aStore, const TMarkBaseSetAnchorPairList& aPairs,
                           const std::vector<const TLayoutGlyph*>& aMarks, const TAnchorClassReferenceList& aAnchorClasses) {
  TCompositeBuilder markArray(aOptimizer, "TTableOptimizerMarkArrayTable", true);
  markArray.Word(static_cast<uint16_t>(aMarks.size()));
  for (const TLayoutGlyph* g : aMarks) {
    TAnchorClass* anchorClass = aPairs.AnchorClassByGlyph(g);
    markArray.Word(static_cast<uint16_t>(aAnchorClasses.IndexOf(anchorClass)));
    markArray.Child(AnchorEntry(aOptimizer, aSet, aStore, g, anchorClass, true, 0, true));
  }
  return static_cast<uint16_t>(aOptimizer.StoreComposite(aStream, aPosition, ofuint16, markArray.Done()));
}

// The BaseArray: per base glyph (sorted) its base-side anchor of every anchor class (offset 0
// where it has none, so that such a base takes no mark of that class).
TTableOptimizerBase* WriteBaseArray(TGPOSMarkToXXXLookupSub& aSub, const std::vector<const TLayoutGlyph*>& aBases,
                                    const TAnchorClassReferenceList& aAnchorClasses, TTableOptimizer& aOptimizer, TItemVariationStore* aStore) {
  TOpenTypeFeatureSet& set = *aSub.FeatureSet();
  TCompositeBuilder baseArray(aOptimizer, "TTableOptimizerBaseArrayTable", true);
  baseArray.Word(static_cast<uint16_t>(aBases.size()));
  for (const TLayoutGlyph* g : aBases)
    for (const TAnchorClass* c : aAnchorClasses) baseArray.Child(AnchorEntry(aOptimizer, set, aStore, g, c, false, 0, false));
  return baseArray.Done();
}

// One LigatureAttach table: its component count (the most components any anchor class of the
// glyph has, at least 1), then per component one anchor offset per anchor class (0 where the
// component has none).
TTableOptimizerBase* OptStoreLigatureAttach(TTableOptimizer& aOptimizer, TOpenTypeFeatureSet& aSet, TItemVariationStore* aStore,
                                            const TLayoutGlyph* aGlyph, const TAnchorClassReferenceList& aAnchorClasses) {
  int32_t components = 1;
  for (const TAnchorClass* c : aAnchorClasses) components = std::max(components, ComponentCountOf(aSet, aGlyph, c));
  TCompositeBuilder attach(aOptimizer, "TTableOptimizerLigatureAttach", true);
  attach.Word(static_cast<uint16_t>(components));
  for (int32_t k = 0; k < components; ++k)
    for (const TAnchorClass* c : aAnchorClasses) attach.Child(AnchorEntry(aOptimizer, aSet, aStore, aGlyph, c, false, k, false));
  return attach.Done();
}

// The LigatureArray: per ligature glyph (sorted) its LigatureAttach table.
TTableOptimizerBase* WriteBaseArray(TGPOSMarkToLigatureLookupSub& aSub, const std::vector<const TLayoutGlyph*>& aLigatures,
                                    const TAnchorClassReferenceList& aAnchorClasses, TTableOptimizer& aOptimizer, TItemVariationStore* aStore) {
  TCompositeBuilder ligatureArray(aOptimizer, "TTableOptimizerLigatureArray", true);
  ligatureArray.Word(static_cast<uint16_t>(aLigatures.size()));
  for (const TLayoutGlyph* g : aLigatures)
    ligatureArray.Child(OptStoreLigatureAttach(aOptimizer, *aSub.FeatureSet(), aStore, g, aAnchorClasses));
  return ligatureArray.Done();
}

// Format 1 of the three mark attachments. The anchor classes of the pairs are the mark classes,
// numbered by first use in pair order (an anchor class no pair uses is not written); a mark glyph
// takes the class of the first pair that holds it.
void WriteMarkAttachment(TGPOSMarkToXXXLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  TOpenTypeFeatureSet& set = *aSub.FeatureSet();
  TAnchorClassReferenceList classes;
  std::map<uint16_t, const TLayoutGlyph*> marks;
  for (const TMarkBaseSetAnchorPair& p : aSub.Pairs()) {
    classes.AddUnique(p.fAnchorClass);
    for (const TLayoutGlyph* g : p.fMarkClass->Glyphs()) marks.emplace(Gid(g), g);
  }
  std::map<uint16_t, const TLayoutGlyph*> bases;
  for (const TGlyphClass* c : aSub.Base())
    for (const TLayoutGlyph* g : c->Glyphs()) bases.emplace(Gid(g), g);
  TGlyphIds markIds, baseIds;
  std::vector<const TLayoutGlyph*> markGlyphs, baseGlyphs;
  for (const auto& [id, g] : marks) markIds.push_back(id), markGlyphs.push_back(g);
  for (const auto& [id, g] : bases) baseIds.push_back(id), baseGlyphs.push_back(g);
  WriteUInt16BE(s, 1);
  WriteUInt16BE(s, OptStoreCoverage(aOpt, s, s.Position(), markIds));
  WriteUInt16BE(s, OptStoreCoverage(aOpt, s, s.Position(), baseIds));
  WriteUInt16BE(s, static_cast<uint16_t>(classes.size()));
  WriteUInt16BE(s, OptStoreMarkArray(aOpt, s, s.Position(), set, aStore, aSub.Pairs(), markGlyphs, classes));
  TTableOptimizerBase* baseArray = nullptr;
  if (auto* ligature = dynamic_cast<TGPOSMarkToLigatureLookupSub*>(&aSub))
    baseArray = WriteBaseArray(*ligature, baseGlyphs, classes, aOpt, aStore);
  else
    baseArray = WriteBaseArray(aSub, baseGlyphs, classes, aOpt, aStore);
  WriteUInt16BE(s, static_cast<uint16_t>(aOpt.StoreComposite(s, s.Position(), ofuint16, baseArray)));
}

// One binary subtable: written by aWrite into a fresh stream, its parts placed after it.
template <class F>
std::vector<uint8_t> Blob(const TSubTableWriteContext& aContext, F aWrite) {
  TMemoryStream s;
  TTableOptimizer opt(&s, 0);
  opt.SetDummyMode(aContext.Measure);
  aWrite(s, opt);
  opt.ProcessAll(s);
  return s.Bytes();
}

}  // namespace

int32_t NextAutoSplitNumber() { return gAutoSplitCounter.fetch_add(1); }

std::vector<uint8_t> VariationIndexBytes(const TVarValueRecord& aRecord) {
  TMemoryStream s;
  WriteUInt16BE(s, aRecord.deltaSetOuterIndex);
  WriteUInt16BE(s, aRecord.deltaSetInnerIndex);
  WriteUInt16BE(s, 0x8000);
  return BytesOf(s);
}

std::optional<TVarValueRecord> StoreAnchorCoordinate(TItemVariationStore& aStore, TOpenTypeFeatureSet& aSet,
                                                     const TVarAnchorSet& aAnchorSet, int32_t aComponent, bool aX) {
  if (aAnchorSet.AnchorsLayers().Count() < 2 || !aSet.FontMasters()) return std::nullopt;
  const TAnchorLayersView view(aAnchorSet.AnchorsLayers());
  TAnchorLayerInterpolator interpolator(&aSet.FontMasters()->VariationAxes(), view);
  interpolator.Prepare();
  return StoreAnchorVar(aStore, interpolator, aComponent, aX);
}

uint16_t WrittenLookupType(const TAbstractFeatureSetLookup& aLookup) {
  const TLookupKind kind = aLookup.GetLookupKind();
  if (kind == kLookupKindUnknown || kind == kLookupKindExtension) return 0;
  return LookupTypeOfKind(kind);
}

namespace {

// Every binary subtable of a model subtable, in order, as a writer of its bytes into a stream
// with a table optimizer for its shared parts.
using TBinaryWriter = std::function<void(TMemoryStream&, TTableOptimizer&)>;
void ForEachBinarySubTable(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext,
                           const std::function<void(const TBinaryWriter&)>& one) {
  // A reverse chaining subtable is written from its flat list, made anew from its records.
  if (auto* rev = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) rev->PrepareForFontSave();
  if (aSub.GetEmpty()) return;
  if (auto* sub = dynamic_cast<TGSUBSingleLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteSingleSubst(*sub, s, o); });
  } else if (auto* mul = dynamic_cast<TGSUBMultipleLookupSub*>(&aSub)) {
    TFlatItemListMultiple flat;
    mul->BuildFlatList(flat);
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteSequenceSubst(flat, s, o, false); });
  } else if (auto* alt = dynamic_cast<TGSUBAlternateLookupSub*>(&aSub)) {
    TFlatItemListAlternate flat;
    alt->BuildFlatList(flat);
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteSequenceSubst(flat, s, o, true); });
  } else if (auto* lig = dynamic_cast<TGSUBLigatureLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteLigatureSubst(*lig, s, o); });
  } else if (auto* rev = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteReverseChaining(*rev, s, o); });
  } else if (auto* ctx = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
    TContextParts parts{aContext, *ctx, aContext.FeatureSet->GlyphClasses().Class0()};
    std::vector<TContextRule*> live;
    int32_t positions = 0;
    for (TContextRule* r : ctx->Rules())
      if (!r->Input().IsEmpty()) {
        live.push_back(r);
        positions = r->BackTrack().Count() + r->Input().Count() + r->LookAhead().Count();
      }
    auto format3 = [&] {
      for (TContextRule* r : live) one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat3(parts, *r, s, o); });
    };
    // Class 0 needs ClassDefs. Rules of one glyph per class are glyph rules, a single short one
    // coverages; any other single rule goes in coverages, several rules in ClassDefs. Classes of
    // one part that share a glyph fit no ClassDef: each rule then goes in coverages of its own.
    if (!ctx->UsesClass0() && ctx->IsGlyphBased()) {
      if (live.size() == 1 && positions < 4)
        format3();
      else
        one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat1(parts, s, o); });
      return;
    }
    if (!ctx->UsesClass0() && live.size() == 1) {
      format3();
      return;
    }
    TChainedContextFormat2Helper helper(aContext.FeatureSet);
    ctx->FillFormat2Helper(helper);
    if (DisjointClassLists(helper))
      one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat2(parts, helper, s, o); });
    else
      format3();
  } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteSinglePos(*single, s, o, aContext.Store); });
  } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
    // Format 2 when the save preparation chose classes (ChooseSaveFormat), else glyph pairs.
    const bool classes = pair->SaveFormat() == plsfClasses;
    one([&](TMemoryStream& s, TTableOptimizer& o) {
      if (classes)
        WritePairFormat2(*pair, s, o, aContext.Store);
      else
        WritePairFormat1(*pair, s, o, aContext.Store);
    });
  } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteCursiveFormat1(*cursive, s, o, aContext.Store); });
  } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteMarkAttachment(*mark, s, o, aContext.Store); });
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> WriteSubTable(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext) {
  std::vector<std::vector<uint8_t>> out;
  ForEachBinarySubTable(aSub, aContext, [&](const TBinaryWriter& aWrite) { out.push_back(Blob(aContext, aWrite)); });
  return out;
}

std::vector<int64_t> WriteSubTableInto(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext, TMemoryStream& aStream,
                                       TTableOptimizer& aOptimizer) {
  std::vector<int64_t> starts;
  ForEachBinarySubTable(aSub, aContext, [&](const TBinaryWriter& aWrite) {
    aStream.Seek(0, TSeekOrigin::soEnd);
    starts.push_back(aStream.Size());
    aOptimizer.SetSubOffset(aStream.Size());
    aWrite(aStream, aOptimizer);
    aStream.Seek(0, TSeekOrigin::soEnd);
  });
  return starts;
}

namespace {

// At least the size of the pair subtable compiled alone (each coverage and ClassDef at most 6
// bytes per glyph, each value record at most 8 bytes).
int64_t PairSizeBound(TGPOSPairLookupSub& aSub) {
  TGlyphClassReferenceList firsts(aSub.FeatureSet()), seconds(aSub.FeatureSet());
  std::as_const(aSub).Pairs().CollectClasses(firsts, seconds);
  int64_t inFirsts = 0, inSeconds = 0, expanded = 0;
  for (const TGlyphClass* c : firsts) inFirsts += c->Count();
  for (const TGlyphClass* c : seconds) inSeconds += c->Count();
  for (const TGPOSPair& p : std::as_const(aSub).Pairs())
    if (p.fClassFirst && p.fClassSecond) expanded += static_cast<int64_t>(p.fClassFirst->Count()) * p.fClassSecond->Count();
  if (aSub.SaveFormat() == plsfClasses)
    return 16 + 2 * (4 + 6 * inFirsts) + (4 + 6 * inSeconds) + static_cast<int64_t>(firsts.Count()) * seconds.Count() * 16;
  return 14 + 10 * inFirsts + expanded * 18;
}

// The largest binary subtable the subtable compiles to, 0 when aBound (at least that size) fits;
// above 65,535 when an offset of it overflows.
int64_t CompiledSize(TAbstractFeatureSetLookupSub& aSub, int64_t aBound) {
  if (aBound <= 0xFFFF) return 0;
  TSubTableWriteContext context;
  context.FeatureSet = aSub.FeatureSet();
  context.LookupIndex = [](const TAbstractFeatureSetLookup*) { return -1; };
  context.Measure = true;
  TItemVariationStore scratch;  // the variation data measured as well
  if (context.FeatureSet && context.FeatureSet->FontMasters()) context.Store = &scratch;
  try {
    int64_t most = 0;
    for (const auto& b : WriteSubTable(aSub, context)) most = std::max(most, static_cast<int64_t>(b.size()));
    return most;
  } catch (const TableOptimizerOffsetException&) {
    return int64_t{1} << 32;
  }
}

int64_t CompiledPairSize(TGPOSPairLookupSub& aSub) { return CompiledSize(aSub, PairSizeBound(aSub)); }

// Moves pairs of the subtable at aIndex into up to three new subtables after it: with F and G
// its first and second classes (class 0 first in both), a pair of the first half of F and the
// first half of G stays, the second half of F with the first of G goes to the first new
// subtable, both second halves to the second, the first of F with the second of G to the third.
void AutoSplit(TAbstractFeatureSetLookup& aLookup, int32_t aIndex) {
  auto& subs = aLookup.SubTables();
  auto& self = static_cast<TGPOSPairLookupSub&>(*subs.Items(aIndex));
  TGlyphClassReferenceList F(self.FeatureSet()), G(self.FeatureSet());
  self.Pairs().CollectClasses(F, G);
  const int32_t hf = F.Count() / 2;
  // A class-based subtable ends its lookup at every covered first glyph: it is split by its first
  // classes only, so that each first glyph stays in one subtable.
  const int32_t hg = self.SaveFormat() == plsfClasses ? G.Count() : G.Count() / 2;
  TGPOSPairLookupSub* targets[3];
  for (int32_t k = 0; k < 3; ++k) {
    auto made = aLookup.CreateSubTable();
    made->SetName(Format("AutoSplit_%d", {NextAutoSplitNumber()}));
    auto* pair = static_cast<TGPOSPairLookupSub*>(made.get());
    pair->SetPairPosFormat1(self.PairPosFormat1());
    pair->SetSaveFormat(self.SaveFormat());
    pair->SetValueFormats(0, self.StoredValueFormatsRight());
    targets[k] = static_cast<TGPOSPairLookupSub*>(subs.Insert(aIndex + 1 + k, std::move(made)));
  }
  // A class's position in its list, found once per class object.
  std::unordered_map<const TGlyphClass*, int32_t> fAt, gAt;
  auto at = [](std::unordered_map<const TGlyphClass*, int32_t>& aCache, const TGlyphClassReferenceList& aList, const TGlyphClass* aClass) {
    if (!aClass) return 0;
    auto [it, fresh] = aCache.try_emplace(aClass, 0);
    if (fresh) it->second = aList.FindEqualClass(aClass);
    return it->second;
  };
  TGPOSPairList stay(self.FeatureSet()), moved[3] = {TGPOSPairList(self.FeatureSet()), TGPOSPairList(self.FeatureSet()), TGPOSPairList(self.FeatureSet())};
  for (TGPOSPair& p : self.Pairs()) {
    const int32_t f = at(fAt, F, p.fClassFirst), g = at(gAt, G, p.fClassSecond);
    TGPOSPairList& to = f < hf ? (g < hg ? stay : moved[2]) : (g < hg ? moved[0] : moved[1]);
    to.push_back(std::move(p));
  }
  if (stay.empty()) std::swap(stay, moved[0]);
  self.Pairs() = std::move(stay);
  for (int32_t k = 2; k >= 0; --k) {
    if (moved[k].empty()) {
      subs.Remove(targets[k]);
      continue;
    }
    targets[k]->Pairs() = std::move(moved[k]);
  }
}

}  // namespace

bool TPairSetTable::Matches(const TPairSetTable& aTable) const {
  if (aTable.fItems.Count() != fItems.Count()) return false;
  for (int32_t i = 0; i < fItems.Count(); ++i) {
    const TGPOSPair &a = *fItems.Items(i), &b = *aTable.fItems.Items(i);
    if (a.fClassSecond->PrimaryGlyphIndex() != b.fClassSecond->PrimaryGlyphIndex() || !a.ValueFirst.Matches(&b.ValueFirst) ||
        !a.ValueSecond.Matches(&b.ValueSecond) || !a.fLayersFirst.Matches(b.fLayersFirst) || !a.fLayersSecond.Matches(b.fLayersSecond))
      return false;
  }
  return true;
}

TPairSetTable& TPairSetTables::AddTable() { return *fItems.emplace_back(std::make_unique<TPairSetTable>()); }

std::vector<TPairSetTable*> TPairSetTables::Tables() const {
  std::vector<TPairSetTable*> out;
  out.reserve(fItems.size());
  for (const auto& t : fItems) out.push_back(t.get());
  return out;
}

void TPairSetTables::OptimizeDuplicates() {
  // Tables are compared only within a group of equal size and first record, by their records.
  std::unordered_map<uint64_t, std::vector<TPairSetTable*>> groups;
  for (const auto& t : fItems) {
    const uint64_t key = t->fItems.IsEmpty() ? 0
                                             : (static_cast<uint64_t>(t->fItems.Count()) << 32) |
                                                   static_cast<uint32_t>(t->fItems.First()->fClassSecond->PrimaryGlyphIndex());
    std::vector<TPairSetTable*>& group = groups[key];
    for (TPairSetTable* earlier : group)
      if (!earlier->fUse && t->Matches(*earlier)) {
        t->fUse = earlier;
        break;
      }
    group.push_back(t.get());
  }
}

void TPairSetTables::SetOffsets() {
  int64_t offset = 10 + 2 * static_cast<int64_t>(fItems.size());
  for (const auto& t : fItems) {
    if (t->fUse) {
      t->fOffset = t->fUse->fOffset;
      continue;
    }
    if (offset > 0xFFFF) throw TableOptimizerOffsetException(Format("TPairSetTable Offset out of ofuint16 bounds (%d)!", {offset}));
    t->fOffset = static_cast<int32_t>(offset);
    offset += t->fStream.Size();
  }
}

int64_t TPairSetTables::TotalSize() {
  int64_t total = 0;
  for (const auto& t : fItems) total += t->fStream.Size();
  return total;
}

void TPairSetTables::Restart() {
  for (const auto& t : fItems) t->fStream.Clear();
}

namespace {

// At least the size of a subtable other than a pair subtable compiled alone, for the kinds that
// can be divided (each glyph of a coverage or ClassDef at most 6 bytes, a value record at most 16
// bytes with its devices); the kinds that cannot are not measured.
int64_t SubTableSizeBound(TAbstractFeatureSetLookupSub& aSub) {
  auto classBytes = [](const TGlyphClassReferenceList& aList) {
    int64_t n = 0;
    for (const TGlyphClass* c : aList) n += 8 + 6 * (c ? static_cast<int64_t>(c->Count()) : 0);
    return n;
  };
  if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub)) {
    int64_t n = 16;
    for (int32_t i = 0; i < simple->Count(); ++i) {
      const TGSUBSimpleItem& item = simple->Items(i);
      int64_t rules = 1, outputs = 0;
      for (const TGlyphClass* c : item.Input()) rules = std::min<int64_t>(rules * (c ? c->Count() : 0), int64_t{1} << 24);
      for (const TGlyphClass* c : item.Output()) outputs += c ? c->Count() : 0;
      n += rules * (2 * (item.Input().Count() + outputs) + 20);
    }
    return n;
  }
  if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
    int64_t glyphs = 0;
    for (const TGPOSSingle& e : single->Entries()) glyphs += e.Class ? e.Class->Count() : 0;
    return 16 + glyphs * 30;
  }
  if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
    int64_t n = 64 + classBytes(context->BackTrackExcl()) + classBytes(context->InputExcl()) + classBytes(context->LookAheadExcl());
    for (TContextRule* r : context->Rules())
      n += 24 + 4 * static_cast<int64_t>(r->SubstTables().Count()) + classBytes(r->BackTrack()) + classBytes(r->Input()) +
           classBytes(r->LookAhead());
    return n;
  }
  return 0;
}

int64_t CompiledSubTableSize(TAbstractFeatureSetLookupSub& aSub) { return CompiledSize(aSub, SubTableSizeBound(aSub)); }

[[noreturn]] void RaiseCannotSplit(const TAbstractFeatureSetLookupSub& aSub) {
  RaiseFontException("The subtable \"" + aSub.Name() + "\" cannot be split to fit 65535 bytes");
}

}  // namespace

void SplitSubTablesForSave(TAbstractFeatureSetLookup& aLookup) {
  auto& subs = aLookup.SubTables();
  for (int32_t i = 0; i < subs.Count(); ++i) {
    TAbstractFeatureSetLookupSub* sub = subs.Items(i);
    if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(sub)) {
      // Glyph pairs are written as the unique glyph pairs of the subtable in glyph order.
      if (pair->SaveFormat() != plsfClasses) FlattenPairs(*pair);
      while (std::as_const(*pair).Pairs().size() > 1 && CompiledPairSize(*pair) > 0xFFFF) {
        const size_t before = std::as_const(*pair).Pairs().size();
        AutoSplit(aLookup, i);
        // One first class with one second class cannot be divided further.
        if (std::as_const(*pair).Pairs().size() == before) RaiseFontException("The pair subtable \"" + pair->Name() + "\" cannot be split to fit 65535 bytes");
      }
      continue;
    }
    if (CompiledSubTableSize(*sub) <= 0xFFFF) continue;
    // The kind's own division first; what is still too large is halved until it fits. The
    // subtables a division inserts come next in the walk and are divided in their turn.
    sub->SplitForSave();
    while (CompiledSubTableSize(*sub) > 0xFFFF) {
      const int32_t at = sub->GetHalfSplitIndex();
      if (at <= 0) RaiseCannotSplit(*sub);
      TAbstractFeatureSetLookupSub* made = sub->InsertSubTableAfter();
      made->SetName(Format("AutoSplit_%d", {NextAutoSplitNumber()}));
      sub->MoveItemsTo(*made, at);
    }
  }
}

}  // namespace vm::fe
