#include "fontengine/otlwriter/subtablewriters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <atomic>
#include <map>
#include <set>
#include <tuple>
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

// A Coverage table of glyph ids in ascending order.
std::vector<uint8_t> CoverageBytes(const TGlyphIds& aSorted) {
  TOpenTypeCoverageTable coverage;
  for (uint16_t g : aSorted) coverage.Add(g);
  TMemoryStream s;
  coverage.SaveToStream(s);
  return BytesOf(s);
}

// Class aValue of the ClassDef: the class's glyphs, each once.
void AddToClassDef(TOTClassDef& aClassDef, int32_t aValue, const TGlyphClass& aClass) {
  aClassDef.ForceClass(aValue);
  for (uint16_t g : CoverageIds(&aClass)) aClassDef.AddSingle(aValue, g);
}

std::vector<uint8_t> ClassDefBytes(TOTClassDef& aClassDef) {
  TMemoryStream s;
  aClassDef.SaveToStream(s);
  return BytesOf(s);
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
  TGPOSValueInterpolator interpolator(axes, sorted);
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
void WriteVarValue(TStream& aStream, TValueFormats aFormat, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers,
                   TItemVariationStore* aStore, F aOffset) {
  WriteValueRecord(aStream, aFormat & 0x0F, aValue);
  if (!(aFormat & 0xF0)) return;
  const auto rows = StoreValueVariations(aStore, aFormat, aLayers);
  for (size_t i = 0; i < 4; ++i)
    if (aFormat & (0x10 << i)) WriteUInt16BE(aStream, rows[i] ? aOffset(*rows[i]) : uint16_t{0});
}

// A VariationIndex table (the row's outer and inner index) for the offset field at aPosition;
// answers the placeholder to write there.
uint16_t OptStoreVariationIndex(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, const TVarValueRecord& aRecord) {
  return static_cast<uint16_t>(aOptimizer.OptStore(aStream, aPosition, ofuint16, VariationIndexBytes(aRecord), "TTableOptimizerVariationIndex"));
}

// The VariationIndex tables of a record as parts the optimizer places after the subtable (whose
// start the offsets count from).
auto OptimizerOffsets(TTableOptimizer& aOpt, TStream& aStream) {
  return [&aOpt, &aStream](const TVarValueRecord& aRecord) { return OptStoreVariationIndex(aOpt, aStream, aStream.Position(), aRecord); };
}

// The offset word of one device field of a value record: its VariationIndex table, or 0 for a
// field that does not vary (no row).
uint16_t WriteVariationIndex(TStream& aStream, const std::optional<TVarValueRecord>& aRow, TTableOptimizer& aOptimizer) {
  return aRow ? OptStoreVariationIndex(aOptimizer, aStream, aStream.Position(), *aRow) : uint16_t{0};
}

// A value record of a value set: the default master's fields of aValueFormat, then, for each of
// its device bits, the offset of the field's VariationIndex table in aStore's rows (0 for a field
// that does not vary, and for every field without a store).
void WriteVarValueRecord(TStream& aStream, TValueFormats aValueFormat, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers,
                         TItemVariationStore* aStore, TTableOptimizer& aOptimizer) {
  WriteValueRecord(aStream, aValueFormat & 0x0F, aValue);
  if (!(aValueFormat & 0xF0)) return;
  const auto rows = StoreValueVariations(aStore, aValueFormat, aLayers);
  for (size_t i = 0; i < 4; ++i)
    if (aValueFormat & (0x10 << i)) WriteUInt16BE(aStream, WriteVariationIndex(aStream, rows[i], aOptimizer));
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

void StoreCoverage(TTableOptimizer& aOpt, TStream& aStream, const TGlyphIds& aSorted) {
  aOpt.OptStoreInstant(aStream, CoverageBytes(aSorted), "TTableOptimizerCoverage");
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
  for (const auto& [g, list] : aSets) {
    TCompositeBuilder set(aOpt, aSetName, false);
    set.Word(static_cast<uint16_t>(list.size()));
    for (const auto& member : list) {
      TMemoryStream b;
      aMemberBytes(b, member);
      set.Child(aOpt.NewFlat(BytesOf(b), aMemberName));
    }
    WriteUInt16BE(s, static_cast<uint16_t>(aOpt.StoreComposite(s, s.Position(), ofuint16, set.Done())));
  }
}


// ---- GSUB ----

void WriteSingleSubst(TGSUBSingleLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt) {
  TFlatItemList flat;
  aSub.BuildFlatList(flat);
  std::map<uint16_t, uint16_t> map;
  for (const TFlatListItem& f : flat) map[Gid(f.Input)] = Gid(f.Output);
  TGlyphIds covered;
  bool oneDelta = !map.empty();
  const uint16_t delta = map.empty() ? 0 : static_cast<uint16_t>(map.begin()->second - map.begin()->first);
  for (const auto& [g, o] : map) {
    covered.push_back(g);
    oneDelta = oneDelta && static_cast<uint16_t>(o - g) == delta;
  }
  WriteUInt16BE(s, oneDelta ? 1 : 2);
  StoreCoverage(aOpt, s, covered);
  if (oneDelta) {
    WriteUInt16BE(s, delta);
    return;
  }
  WriteUInt16BE(s, static_cast<uint16_t>(map.size()));
  for (const auto& [g, o] : map) WriteUInt16BE(s, o);
}

// Multiple (aAlternate false) and alternate substitution, from the subtable's flat list: per covered
// glyph a Sequence (the output classes' glyphs at the glyph's place, or their first glyph) or an
// AlternateSet (every glyph of every alternate class).
void WriteSequenceSubst(const TFlatItemListMultiple& aFlat, TMemoryStream& s, TTableOptimizer& aOpt, bool aAlternate) {
  TGlyphIds covered;
  for (const TFlatListItemMultiple& f : aFlat) covered.push_back(Gid(f.Left));
  WriteUInt16BE(s, 1);
  StoreCoverage(aOpt, s, covered);
  WriteUInt16BE(s, static_cast<uint16_t>(aFlat.size()));
  for (const TFlatListItemMultiple& f : aFlat) {
    TGlyphIds out;
    for (const TGlyphClass* c : f.Item->Output()) {
      if (c->Count() == 0) continue;
      if (aAlternate) {
        for (const TLayoutGlyph* g : c->Glyphs()) out.push_back(Gid(g));
        continue;
      }
      const size_t at = c->Count() > 1 && f.Position < c->Count() ? static_cast<size_t>(f.Position) : 0;
      out.push_back(Gid(c->Glyphs()[at]));
    }
    TMemoryStream seq;
    WriteUInt16BE(seq, static_cast<uint16_t>(out.size()));
    for (uint16_t o : out) WriteUInt16BE(seq, o);
    WriteUInt16BE(s, static_cast<uint16_t>(aOpt.OptStore(s, s.Position(), ofuint16, BytesOf(seq),
                                                         aAlternate ? "TTableOptimizerAlternateSet" : "TTableOptimizerSequence")));
  }
}

void WriteLigatureSubst(TGSUBLigatureLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt) {
  constexpr int64_t kMaxExpansion = 1 << 20;
  // Per first glyph, its ligatures in the order the rules try them.
  std::map<uint16_t, std::vector<std::pair<uint16_t, TGlyphIds>>> sets;
  for (int32_t i = 0; i < aSub.Count(); ++i) {
    const TGSUBSimpleItem& item = aSub.Items(i);
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || item.Output().IsEmpty()) continue;
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    const int32_t n = item.Input().Count();
    int64_t product = 1;
    for (const TGlyphClass* c : item.Input()) product *= std::max(c->Count(), 0);
    if (product == 0) continue;
    if (product > kMaxExpansion) RaiseFontException("Ligature substitution has too many glyph combinations to write");
    const TGlyphClass& first = *item.Input().Items(0);
    std::set<uint16_t> seen;
    for (int32_t p0 = 0; p0 < first.Count(); ++p0) {
      const uint16_t g0 = Gid(first.Glyphs()[static_cast<size_t>(p0)]);
      if (!seen.insert(g0).second) continue;
      // Every combination of the other components, the last one varying fastest.
      std::vector<int32_t> pos(static_cast<size_t>(n), 0);
      pos[0] = p0;
      while (true) {
        int64_t combined = p0;
        TGlyphIds components;
        for (int32_t j = 1; j < n; ++j) {
          const TGlyphClass& c = *item.Input().Items(j);
          components.push_back(Gid(c.Glyphs()[static_cast<size_t>(pos[static_cast<size_t>(j)])]));
          combined = combined * c.Count() + pos[static_cast<size_t>(j)];
        }
        const TLayoutGlyph* o = out.Count() > 1 && product == out.Count() ? out.Glyphs()[static_cast<size_t>(combined)]
                                                                         : out.Glyphs().front();
        sets[g0].emplace_back(Gid(o), std::move(components));
        int32_t j = n - 1;
        for (; j >= 1; --j) {
          if (++pos[static_cast<size_t>(j)] < item.Input().Items(j)->Count()) break;
          pos[static_cast<size_t>(j)] = 0;
        }
        if (j < 1) break;
      }
    }
  }
  WriteSetsByGlyph(s, aOpt, sets, "TTableOptimizerLigatureSet", "TTableOptimizerLigature", [](TMemoryStream& l, const auto& aLigature) {
    WriteUInt16BE(l, aLigature.first);
    WriteUInt16BE(l, static_cast<uint16_t>(aLigature.second.size() + 1));
    for (uint16_t c : aLigature.second) WriteUInt16BE(l, c);
  });
}

// After the subtable's preparation: the coverage of the flat list's inputs in list order, one
// coverage per backtrack and lookahead class (its glyphs sorted), the substitutes in list order.
void WriteReverseChaining(TGSUBRevChainingContextLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt) {
  TGlyphIds covered, substitutes;
  for (const TFlatListItem& f : aSub.FlatList()) {
    covered.push_back(Gid(f.Input));
    substitutes.push_back(Gid(f.Output));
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

void WriteChainedFormat1(TContextParts& aParts, TMemoryStream& s, TTableOptimizer& aOpt) {
  std::map<uint16_t, std::vector<TContextRule*>> sets;
  for (TContextRule* r : aParts.Sub.Rules())
    if (!r->Input().IsEmpty()) sets[Gid(r->Input().Items(0)->Glyphs().front())].push_back(r);
  WriteSetsByGlyph(s, aOpt, sets, "TTableOptimizerRuleSet", "TTableOptimizerRule", [&](TMemoryStream& rule, TContextRule* r) {
    auto glyphs = [&](const TGlyphClassReferenceList& aList, int32_t aFrom) {
      WriteUInt16BE(rule, static_cast<uint16_t>(aList.Count()));
      for (int32_t i = aFrom; i < aList.Count(); ++i) WriteUInt16BE(rule, Gid(aList.Items(i)->Glyphs().front()));
    };
    glyphs(r->BackTrack(), 0);
    glyphs(r->Input(), 1);
    glyphs(r->LookAhead(), 0);
    WriteRecords(rule, *r, aParts.Context);
  });
}

// The class list of one sequence part: class 0, the exclusion classes, then the rules' classes;
// false when two of them share a glyph (no ClassDef can hold them).
bool PartClasses(TContextParts& aParts, const TGlyphClassReferenceList& aExclusions,
                 TGlyphClassReferenceList& (TContextRule::*aPart)(), std::vector<const TGlyphClass*>& aList) {
  aList.assign(1, aParts.Class0);
  std::unordered_set<const TGlyphClass*> listed;
  auto add = [&](const TGlyphClass* c) {
    if (c && c != aParts.Class0 && listed.insert(c).second) aList.push_back(c);
  };
  for (const TGlyphClass* c : aExclusions) add(c);
  for (TContextRule* r : aParts.Sub.Rules())
    for (const TGlyphClass* c : (r->*aPart)()) add(c);
  std::unordered_map<int32_t, size_t> owner;
  for (size_t k = 1; k < aList.size(); ++k)
    for (const TLayoutGlyph* g : aList[k]->Glyphs())
      if (auto [it, fresh] = owner.emplace(g->GlyphIndex(), k); !fresh && it->second != k) return false;
  return true;
}


void WriteChainedFormat2(TContextParts& aParts, const std::vector<const TGlyphClass*> (&aLists)[3], TMemoryStream& s,
                         TTableOptimizer& aOpt) {
  TOpenTypeFeatureSet& set = *aParts.Context.FeatureSet;
  const std::vector<const TGlyphClass*>& inputs = aLists[1];
  // The class value of each class of the three parts.
  std::unordered_map<const TGlyphClass*, uint16_t> values[3];
  for (size_t k = 0; k < 3; ++k)
    for (size_t v = 0; v < aLists[k].size(); ++v) values[k].emplace(aLists[k][v], static_cast<uint16_t>(v));
  for (auto& v : values) v.emplace(nullptr, 0);  // a rule's missing class matches as class 0 does
  TGlyphIds covered;
  bool class0First = false;
  for (TContextRule* r : aParts.Sub.Rules()) {
    if (r->Input().IsEmpty()) continue;
    if (r->Input().Items(0) == aParts.Class0) class0First = true;
    for (uint16_t g : GlyphsOf(r->Input().Items(0))) covered.push_back(g);
  }
  if (class0First) {
    const TGlyphIds rest = Complement(set, {inputs.begin() + 1, inputs.end()});
    covered.insert(covered.end(), rest.begin(), rest.end());
  }
  SortUnique(covered);
  WriteUInt16BE(s, 2);
  StoreCoverage(aOpt, s, covered);
  for (const auto& list : aLists) {
    TOTClassDef def;
    for (size_t k = 1; k < list.size(); ++k) AddToClassDef(def, static_cast<int32_t>(k), *list[k]);
    aOpt.OptStoreInstant(s, ClassDefBytes(def), "TTableOptimizerClassDefinition");
  }
  WriteUInt16BE(s, static_cast<uint16_t>(inputs.size()));
  std::vector<std::vector<TContextRule*>> byClass(inputs.size());
  for (TContextRule* r : aParts.Sub.Rules())
    if (!r->Input().IsEmpty()) byClass[values[1].at(r->Input().Items(0))].push_back(r);
  for (size_t k = 0; k < inputs.size(); ++k) {
    const std::vector<TContextRule*>& rules = byClass[k];
    if (rules.empty()) {
      WriteUInt16BE(s, 0);
      continue;
    }
    TCompositeBuilder classSet(aOpt, "TTableOptimizerRuleSet", false);
    classSet.Word(static_cast<uint16_t>(rules.size()));
    for (TContextRule* r : rules) {
      TMemoryStream rule;
      auto part = [&](const TGlyphClassReferenceList& aPart, size_t aWhich, int32_t aFrom) {
        WriteUInt16BE(rule, static_cast<uint16_t>(aPart.Count()));
        for (int32_t i = aFrom; i < aPart.Count(); ++i) WriteUInt16BE(rule, values[aWhich].at(aPart.Items(i)));
      };
      part(r->BackTrack(), 0, 0);
      part(r->Input(), 1, 1);
      part(r->LookAhead(), 2, 0);
      WriteRecords(rule, *r, aParts.Context);
      classSet.Child(aOpt.NewFlat(BytesOf(rule), "TTableOptimizerRule"));
    }
    WriteUInt16BE(s, static_cast<uint16_t>(aOpt.StoreComposite(s, s.Position(), ofuint16, classSet.Done())));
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

// A Coverage table for the offset field at aPosition; answers the placeholder to write there.
uint16_t OptStoreCoverage(TTableOptimizer& aOptimizer, TStream& aStream, int64_t aPosition, const TGlyphIds& aSorted) {
  return static_cast<uint16_t>(aOptimizer.OptStore(aStream, aPosition, ofuint16, CoverageBytes(aSorted), "TTableOptimizerCoverage"));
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

struct TPairPlan {
  bool Classes = false;
  std::vector<const TGlyphClass*> Firsts, Seconds;
};

// Format 2 when a first class has more than one glyph and the first classes, and the second
// classes, are disjoint.
TPairPlan PlanPairs(TGPOSPairLookupSub& aSub) {
  TPairPlan plan;
  bool multi = false;
  std::unordered_set<const TGlyphClass*> firsts, seconds;
  for (const TGPOSPair& p : aSub.Pairs()) {
    if (firsts.insert(p.First).second) plan.Firsts.push_back(p.First);
    if (p.Second && seconds.insert(p.Second).second) plan.Seconds.push_back(p.Second);
    multi = multi || !p.First->IsSingleClass() || (p.Second && !p.Second->IsSingleClass());
  }
  if (aSub.PairPosFormat1() || !multi) return plan;
  auto disjoint = [](const std::vector<const TGlyphClass*>& aList) {
    std::unordered_map<int32_t, const TGlyphClass*> owner;
    for (const TGlyphClass* c : aList)
      for (const TLayoutGlyph* g : c->Glyphs())
        if (auto [it, fresh] = owner.emplace(g->GlyphIndex(), c); !fresh && it->second != c) return false;
    return true;
  };
  plan.Classes = disjoint(plan.Firsts) && disjoint(plan.Seconds);
  return plan;
}

void PairFormats(TGPOSPairLookupSub& aSub, TValueFormats& aFirst, TValueFormats& aSecond, const TItemVariationStore* aStore) {
  aFirst = 0;
  // The second value format also decides whether the second glyph is passed over: kept as read.
  aSecond = aSub.ValueFormatsRight() & 0x0F;
  TValueFormats values = 0;
  for (const TGPOSPair& p : aSub.Pairs()) {
    aFirst |= ValueFormatsOf(p.ValueFirst, p.LayersFirst, aStore);
    values |= ValueFormatsOf(p.ValueSecond, p.LayersSecond, aStore);
  }
  aSecond |= values;
  // A subtable of empty values that is not its lookup's last still names the advance (written as
  // zero), so that its pairs keep ending the lookup before the subtables after it.
  const TAbstractFeatureSetLookup* lookup = aSub.Parent();
  if (aFirst == 0 && values == 0 && lookup && !lookup->SubTables().IsEmpty() && lookup->SubTables().Last() != &aSub) aFirst = 0x0004;  // XAdvance
}

void WritePairFormat1(TGPOSPairLookupSub& aSub, TMemoryStream& s, TTableOptimizer& aOpt, TItemVariationStore* aStore) {
  TValueFormats f1, f2;
  PairFormats(aSub, f1, f2, aStore);
  // Per first glyph, per second glyph the first pair in list order.
  std::map<uint16_t, std::map<uint16_t, const TGPOSPair*>> sets;
  for (const TGPOSPair& p : aSub.Pairs()) {
    if (!p.Second) continue;
    for (const TLayoutGlyph* a : p.First->Glyphs())
      for (const TLayoutGlyph* b : p.Second->Glyphs()) sets[Gid(a)].emplace(Gid(b), &p);
  }
  TGlyphIds covered;
  for (const auto& [g, set] : sets) covered.push_back(g);
  const int64_t start = s.Position();
  WriteUInt16BE(s, 1);
  StoreCoverage(aOpt, s, covered);
  WriteUInt16BE(s, f1);
  WriteUInt16BE(s, f2);
  WriteUInt16BE(s, static_cast<uint16_t>(sets.size()));
  const int64_t offsets = s.Position();
  s.SetSize(offsets + 2 * static_cast<int64_t>(sets.size()));
  s.Seek(0, TSeekOrigin::soEnd);
  // Equal PairSet tables are written once.
  std::map<std::vector<uint8_t>, int64_t> written;
  std::vector<int64_t> places;
  for (const auto& [g, set] : sets) {
    TMemoryStream table;
    WriteUInt16BE(table, static_cast<uint16_t>(set.size()));
    // The records' VariationIndex tables follow them inside the PairSet, which their offsets
    // count from; equal ones are written once.
    std::vector<std::pair<int64_t, TVarValueRecord>> pending;
    auto later = [&](const TVarValueRecord& aRecord) {
      pending.emplace_back(table.Position(), aRecord);
      return uint16_t{0};
    };
    for (const auto& [second, p] : set) {
      WriteUInt16BE(table, second);
      WriteVarValue(table, f1, p->ValueFirst, p->LayersFirst, aStore, later);
      WriteVarValue(table, f2, p->ValueSecond, p->LayersSecond, aStore, later);
    }
    std::map<std::pair<uint16_t, uint16_t>, int64_t> indexes;
    for (const auto& [at, record] : pending) {
      auto [it, fresh] = indexes.emplace(std::make_pair(record.deltaSetOuterIndex, record.deltaSetInnerIndex), table.Size());
      if (fresh) {
        table.Seek(0, TSeekOrigin::soEnd);
        const std::vector<uint8_t> bytes = VariationIndexBytes(record);
        table.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
      if (it->second > 0xFFFF) throw TableOptimizerOffsetException(Format("TVariationIndex Offset out of ofuint16 bounds (%d)!", {it->second}));
      table.Seek(at, TSeekOrigin::soBeginning);
      WriteUInt16BE(table, static_cast<uint16_t>(it->second));
    }
    table.Seek(0, TSeekOrigin::soEnd);
    auto [it, fresh] = written.emplace(table.Bytes(), s.Position() - start);
    if (fresh) s.Write(table.Bytes().data(), static_cast<int64_t>(table.Bytes().size()));
    places.push_back(it->second);
  }
  s.Seek(offsets, TSeekOrigin::soBeginning);
  for (int64_t p : places) {
    if (p > 0xFFFF) throw TableOptimizerOffsetException(Format("TPairSetTable Offset out of ofuint16 bounds (%d)!", {p}));
    WriteUInt16BE(s, static_cast<uint16_t>(p));
  }
  s.Seek(0, TSeekOrigin::soEnd);
}

void WritePairFormat2(TGPOSPairLookupSub& aSub, const TPairPlan& aPlan, TMemoryStream& s, TTableOptimizer& aOpt,
                      TItemVariationStore* aStore) {
  TValueFormats f1, f2;
  PairFormats(aSub, f1, f2, aStore);
  TGlyphIds covered;
  TOTClassDef def1, def2;
  // The first classes by first glyph, the largest moved to the front: it is class 0, which the
  // ClassDef does not list (the coverage holds its glyphs).
  TGlyphClassReferenceList ordered(aSub.FeatureSet());
  for (const TGlyphClass* c : aPlan.Firsts) ordered.Add(const_cast<TGlyphClass*>(c));
  ordered.Sort4PairAdjustmentFormat2();
  const std::vector<TGlyphClass*>& firsts = ordered.List();
  for (size_t k = 0; k < firsts.size(); ++k) {
    if (k > 0) AddToClassDef(def1, static_cast<int32_t>(k), *firsts[k]);
    for (uint16_t g : GlyphsOf(firsts[k])) covered.push_back(g);
  }
  for (size_t m = 0; m < aPlan.Seconds.size(); ++m) AddToClassDef(def2, static_cast<int32_t>(m + 1), *aPlan.Seconds[m]);
  SortUnique(covered);
  WriteUInt16BE(s, 2);
  StoreCoverage(aOpt, s, covered);
  WriteUInt16BE(s, f1);
  WriteUInt16BE(s, f2);
  aOpt.OptStoreInstant(s, ClassDefBytes(def1), "TTableOptimizerClassDefinition");
  aOpt.OptStoreInstant(s, ClassDefBytes(def2), "TTableOptimizerClassDefinition");
  const size_t rows = firsts.size(), columns = aPlan.Seconds.size() + 1;
  WriteUInt16BE(s, static_cast<uint16_t>(rows));
  WriteUInt16BE(s, static_cast<uint16_t>(columns));
  std::map<std::pair<const TGlyphClass*, const TGlyphClass*>, const TGPOSPair*> found;
  for (const TGPOSPair& p : aSub.Pairs())
    if (p.Second) found.emplace(std::make_pair(p.First, p.Second), &p);
  const TGPOSPair none;
  for (size_t k = 0; k < rows; ++k)
    for (size_t m = 0; m < columns; ++m) {
      const TGPOSPair* p = &none;
      if (m > 0)
        if (auto it = found.find({firsts[k], aPlan.Seconds[m - 1]}); it != found.end()) p = it->second;
      WriteVarValue(s, f1, p->ValueFirst, p->LayersFirst, aStore, OptimizerOffsets(aOpt, s));
      WriteVarValue(s, f2, p->ValueSecond, p->LayersSecond, aStore, OptimizerOffsets(aOpt, s));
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

std::vector<std::vector<uint8_t>> WriteSubTable(TAbstractFeatureSetLookupSub& aSub, const TSubTableWriteContext& aContext) {
  std::vector<std::vector<uint8_t>> out;
  // A reverse chaining subtable is written from its flat list, made anew from its records.
  if (auto* rev = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) rev->PrepareForFontSave();
  if (aSub.GetEmpty()) return out;
  auto one = [&](auto aWrite) { out.push_back(Blob(aContext, aWrite)); };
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
    if (ctx->IsGlyphBased()) {
      one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat1(parts, s, o); });
      return out;
    }
    std::vector<const TGlyphClass*> lists[3];
    if (PartClasses(parts, ctx->BackTrackExcl(), &TContextRule::BackTrack, lists[0]) &&
        PartClasses(parts, ctx->InputExcl(), &TContextRule::Input, lists[1]) &&
        PartClasses(parts, ctx->LookAheadExcl(), &TContextRule::LookAhead, lists[2])) {
      one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat2(parts, lists, s, o); });
      return out;
    }
    for (TContextRule* r : ctx->Rules())
      if (!r->Input().IsEmpty()) one([&](TMemoryStream& s, TTableOptimizer& o) { WriteChainedFormat3(parts, *r, s, o); });
  } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteSinglePos(*single, s, o, aContext.Store); });
  } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
    const TPairPlan plan = PlanPairs(*pair);
    one([&](TMemoryStream& s, TTableOptimizer& o) {
      if (plan.Classes)
        WritePairFormat2(*pair, plan, s, o, aContext.Store);
      else
        WritePairFormat1(*pair, s, o, aContext.Store);
    });
  } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteCursiveFormat1(*cursive, s, o, aContext.Store); });
  } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
    one([&](TMemoryStream& s, TTableOptimizer& o) { WriteMarkAttachment(*mark, s, o, aContext.Store); });
  }
  return out;
}

namespace {

// At least the size of the pair subtable compiled alone (each coverage and ClassDef at most 6
// bytes per glyph, each value record at most 8 bytes).
int64_t PairSizeBound(TGPOSPairLookupSub& aSub) {
  const TPairPlan plan = PlanPairs(aSub);
  int64_t firsts = 0, seconds = 0, expanded = 0;
  for (const TGlyphClass* c : plan.Firsts) firsts += c->Count();
  for (const TGlyphClass* c : plan.Seconds) seconds += c->Count();
  for (const TGPOSPair& p : aSub.Pairs()) expanded += static_cast<int64_t>(p.First->Count()) * (p.Second ? p.Second->Count() : 0);
  if (plan.Classes)
    return 16 + 2 * (4 + 6 * firsts) + (4 + 6 * seconds) +
           (static_cast<int64_t>(plan.Firsts.size()) + 1) * (static_cast<int64_t>(plan.Seconds.size()) + 1) * 16;
  return 14 + 10 * firsts + expanded * 18;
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

// Moves pairs of the subtable at aIndex into up to three new subtables after it.
void AutoSplit(TAbstractFeatureSetLookup& aLookup, int32_t aIndex) {
  auto& subs = aLookup.SubTables();
  auto& self = static_cast<TGPOSPairLookupSub&>(*subs.Items(aIndex));
  const TPairPlan plan = PlanPairs(self);
  std::vector<const TGlyphClass*> F = plan.Firsts, G = plan.Seconds;
  F.insert(F.begin(), nullptr);
  G.insert(G.begin(), nullptr);
  const size_t hf = F.size() / 2;
  // A class-based subtable ends its lookup at every covered first glyph: it is split by its first
  // classes only, so that each first glyph stays in one subtable.
  const size_t hg = plan.Classes ? G.size() : G.size() / 2;
  TGPOSPairLookupSub* targets[3];
  for (int32_t k = 0; k < 3; ++k) {
    auto made = aLookup.CreateSubTable();
    made->SetName(Format("AutoSplit_%d", {NextAutoSplitNumber()}));
    auto* pair = static_cast<TGPOSPairLookupSub*>(made.get());
    pair->SetPairPosFormat1(self.PairPosFormat1());
    pair->SetValueFormats(0, self.ValueFormatsRight());
    targets[k] = static_cast<TGPOSPairLookupSub*>(subs.Insert(aIndex + 1 + k, std::move(made)));
  }
  std::unordered_map<const TGlyphClass*, size_t> fAt, gAt;
  for (size_t k = 1; k < F.size(); ++k) fAt.emplace(F[k], k);
  for (size_t k = 1; k < G.size(); ++k) gAt.emplace(G[k], k);
  std::vector<TGPOSPair> stay, moved[3];
  for (const TGPOSPair& p : self.Pairs()) {
    const size_t f = fAt.at(p.First);
    const size_t g = p.Second ? gAt.at(p.Second) : 0;
    if (f < hf && g < hg)
      stay.push_back(p);
    else if (f < hf)
      moved[2].push_back(p);
    else if (g < hg)
      moved[0].push_back(p);
    else
      moved[1].push_back(p);
  }
  if (stay.empty()) stay.swap(moved[0]);
  self.Pairs() = std::move(stay);
  self.SortItems();
  for (int32_t k = 2; k >= 0; --k) {
    if (moved[k].empty()) {
      subs.Remove(targets[k]);
      continue;
    }
    targets[k]->Pairs() = std::move(moved[k]);
    targets[k]->SortItems();
  }
}

}  // namespace

TPairClassOverlap OverlappingClasses(TGPOSPairLookupSub& aSub) {
  TOpenTypeFeatureSet* set = aSub.FeatureSet();
  TGlyphClassReferenceList firsts(set), seconds(set);
  for (const TGPOSPair& p : aSub.Pairs()) {
    firsts.AddUnique(p.First);
    if (p.Second) seconds.AddUnique(p.Second);
  }
  for (const auto& [list, text] : {std::pair{&firsts, "First Classes %s and %s overlap"}, {&seconds, "Second Classes %s and %s overlap"}})
    for (int32_t i = 0; i < list->Count(); ++i)
      for (int32_t j = i + 1; j < list->Count(); ++j)
        if (list->Items(i)->OverlapsWith(*list->Items(j)))
          return {true, Format(text, {list->Items(i)->GetDisplayName(), list->Items(j)->GetDisplayName()})};
  return {};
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
      while (pair->Pairs().size() > 1 && CompiledPairSize(*pair) > 0xFFFF) {
        const size_t before = pair->Pairs().size();
        AutoSplit(aLookup, i);
        // One first class with one second class cannot be divided further.
        if (pair->Pairs().size() == before) RaiseFontException("The pair subtable \"" + pair->Name() + "\" cannot be split to fit 65535 bytes");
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
