#include "fontengine/shaping/gposlookups.h"

#include <algorithm>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/shaping/coverage.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

namespace {

std::vector<uint16_t> CoverageAt(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, uint16_t aOffset) {
  const int64_t back = aStream.Position();
  TOpenTypeCoverageTable coverage(aSet);
  if (SeekTo(aStream, aStart, aOffset)) coverage.LoadFromStream(aStream);
  aStream.SetPosition(back);
  return coverage.Glyphs();
}

// A class of the glyph ids: an existing equal class of the feature set, else a new font class.
TGlyphClass* ClassOfIds(TOpenTypeFeatureSet* aSet, const std::vector<uint16_t>& aIds, const char* aPrefix) {
  auto cls = std::make_unique<TGlyphClass>(aSet, gcsFont);
  for (uint16_t g : aIds) cls->AddGlyphByID(g);
  TGlyphClass* found = nullptr;
  TGlyphClassList& classes = aSet->GlyphClasses();
  if (classes.ForceByClass(std::move(cls), found)) classes.CreateUniqueAutoClassName(*found, aPrefix);
  return found;
}

// The anchor at aStart + aOffset into the store; false for a zero offset or one outside the stream.
bool ReadAnchorInto(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, uint16_t aOffset, TLayoutGlyph* aGlyph,
                    TAnchorClass* aClass, bool aMark, int32_t aComponent) {
  if (aOffset == 0) return false;
  const int64_t back = aStream.Position();
  const bool inside = SeekTo(aStream, aStart, aOffset) && RemainingBytes(aStream) >= 6;
  if (inside) {
    const int64_t at = aStream.Position();
    const uint16_t format = ReadUInt16BE(aStream);
    aStream.SetPosition(at);
    TOTGPOSAnchor* a = aSet->Anchors().ForceAnchor(aGlyph, aClass, aMark, aComponent);
    a->LoadFromStreamInternal(aStream);
    a->fIsNULL = false;
    // Format 3 in a variable font: the anchor at every master its VariationIndex tables reach.
    const TItemVariationStore* store = aSet->ItemVariationStore();
    if (format == 3 && aSet->FontMasters() && store && !store->IsEmpty()) {
      const uint16_t xDevice = ReadUInt16BE(aStream), yDevice = ReadUInt16BE(aStream);
      TVarValueRecord x, y;
      const bool hasX = ReadVariationIndex(aStream, at, xDevice, x), hasY = ReadVariationIndex(aStream, at, yDevice, y);
      std::vector<int32_t> outer;
      if (hasX) outer.push_back(x.deltaSetOuterIndex);
      if (hasY) outer.push_back(y.deltaSetOuterIndex);
      const int16_t x0 = a->fXCoord, y0 = a->fYCoord;
      for (TFontMaster* m : ForceRegionMasters(*aSet->FontMasters(), *store, outer)) {
        TOTGPOSAnchor* v = aSet->Anchors().ForceAnchor(aGlyph, aClass, aMark, aComponent, m);
        v->fIsNULL = false;
        v->fXCoord = static_cast<int16_t>(x0 + (hasX ? store->GetDelta(m->Tuple(), x.deltaSetOuterIndex, x.deltaSetInnerIndex) : 0));
        v->fYCoord = static_cast<int16_t>(y0 + (hasY ? store->GetDelta(m->Tuple(), y.deltaSetOuterIndex, y.deltaSetInnerIndex) : 0));
      }
    }
  }
  aStream.SetPosition(back);
  return inside;
}

// A value record at the stream's position (device offsets from aStart), per master in a variable font.
void ReadValue(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, TValueFormats aFormat, TOTGPOSValue& aValue,
               TGPOSValueLayers& aLayers) {
  aLayers.ReadValueRecord(aStream, aStart, aFormat, aValue, aSet->FontMasters(), aSet->ItemVariationStore());
}

TLayoutGlyph* GlyphOfId(TOpenTypeFeatureSet* aSet, uint16_t aId) {
  TLayoutFont& font = aSet->FontContainer();
  return font.Glyph(font.ValidGlyphId(aId) ? aId : 0);
}

// The anchor at a shaping layer: the one stored for the layer's master (when it is enabled), else
// the set's instance there (held in aHold); nullptr when the glyph has none.
const TOTGPOSAnchor* AnchorAtLayer(const TGlyphAnchors& aAnchors, const TLayoutGlyph* aGlyph, const TAnchorClass* aClass,
                                   bool aMark, int32_t aComponent, const TBaseLayer* aLayer,
                                   std::unique_ptr<TVarAnchorLayerInstance>& aHold) {
  if (!aLayer || aLayer->Enabled())
    if (const TOTGPOSAnchor* a = aAnchors.FindAnchor(aGlyph, aClass, aMark, aComponent, aLayer); TOTGPOSAnchor::IsDefined(a))
      return a;
  const TVarAnchorSet* set = aAnchors.FindAnchorSet(aGlyph, aClass, aMark);
  if (!set || set->AnchorsLayers().IsNull()) return nullptr;
  aHold = set->AnchorsLayers().InstanceNeededEx(aLayer);
  return aHold->Layer().Anchors().FindAnchor(aComponent);
}

void IndexClasses(TGlyphEntryIndex& aIndex, const std::vector<TGlyphClass*>& aClasses) {
  aIndex.Clear();
  for (size_t i = 0; i < aClasses.size(); ++i)
    for (const TLayoutGlyph* g : aClasses[i]->Glyphs()) aIndex.Add(g->GlyphIndex(), static_cast<int32_t>(i));
  aIndex.Sort();
}

}  // namespace

TOTGPOSValue ValueAtLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TBaseLayer* aLayer) {
  if (aLayers.IsEmpty() || !aLayer || aLayer->IsDefault()) return aValue;
  return aLayers.InstanceNeededEx(aLayer, aValue);
}

void TGlyphEntryIndex::Sort() {
  std::sort(fEntries.begin(), fEntries.end());
  fEntries.erase(std::unique(fEntries.begin(), fEntries.end()), fEntries.end());
}

std::vector<std::pair<int32_t, int32_t>>::const_iterator TGlyphEntryIndex::Find(int32_t aGlyph) const {
  return std::lower_bound(fEntries.begin(), fEntries.end(), std::pair<int32_t, int32_t>{aGlyph, INT32_MIN});
}

// ---- single adjustment ----

void TGPOSSingleSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1 && format != 2) return;
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const TValueFormats valueFormat = ReadUInt16BE(aStream);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, start, coverageOffset);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  TOpenTypeFeatureSet* set = FeatureSet();
  if (format == 1) {
    TGPOSSingleEntry read;
    ReadValue(set, aStream, start, valueFormat, read.Value, read.Layers);
    for (uint16_t g : covered) {
      read.Class = classes.ForceByGlyphId(g);
      fEntries.push_back(read);
    }
  } else {
    const int64_t count = ReadUInt16BE(aStream);
    const int64_t size = std::max(ValueRecordSize(valueFormat), 1);
    const int64_t n = std::min({count, static_cast<int64_t>(covered.size()), RemainingBytes(aStream) / size + 1});
    for (int64_t i = 0; i < n; ++i) {
      TGPOSSingleEntry& e = fEntries.emplace_back();
      e.Class = classes.ForceByGlyphId(covered[static_cast<size_t>(i)]);
      ReadValue(set, aStream, start, valueFormat, e.Value, e.Layers);
    }
  }
  fIndexBuilt = false;
}

bool TGPOSSingleSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || aIndex >= s->Count()) return false;
  if (!fIndexBuilt) {
    std::vector<TGlyphClass*> classes;
    for (const TGPOSSingleEntry& e : fEntries) classes.push_back(e.Class);
    IndexClasses(fIndex, classes);
    fIndexBuilt = true;
  }
  int32_t found = -1;
  fIndex.ForEach(s->GlyphAt(aIndex)->GlyphIndex(), [&](int32_t aEntry) {
    found = aEntry;
    return false;
  });
  if (found < 0) return false;
  const TGPOSSingleEntry& e = fEntries[static_cast<size_t>(found)];
  s->StoreSingle(aIndex, e.Layers.IsEmpty() ? e.Value : ValueAtLayer(e.Value, e.Layers, s->Layer()));
  return true;
}

// ---- pair adjustment ----

void TGPOSPairSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format == 1)
    ReadFormat1(aStream, start);
  else if (format == 2)
    ReadFormat2(aStream, start);
  fIndexBuilt = false;
}

void TGPOSPairSub::ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  fValueFormat1 = ReadUInt16BE(aStream);
  fValueFormat2 = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadWords(aStream, count);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, aStart, coverageOffset);
  if (count != static_cast<int64_t>(covered.size()) || sets.size() != covered.size())
    RaiseError("Expecting coverage table to be the same size as number of kerning pairs");
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  const int64_t record = 2 + ValueRecordSize(fValueFormat1) + ValueRecordSize(fValueFormat2);
  for (size_t i = 0; i < covered.size(); ++i) {
    if (!SeekTo(aStream, aStart, sets[i])) continue;
    const int64_t n = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / record);
    TGlyphClass* first = classes.ForceByGlyphId(covered[i]);
    const int64_t pairSet = aStart + sets[i];  // what the records' device offsets count from
    for (int64_t k = 0; k < n; ++k) {
      TGPOSPair& p = fPairs.emplace_back();
      p.First = first;
      p.Second = classes.ForceByGlyphId(ReadUInt16BE(aStream));
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat1, p.ValueFirst, p.LayersFirst);
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat2, p.ValueSecond, p.LayersSecond);
    }
  }
}

void TGPOSPairSub::ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  fValueFormat1 = ReadUInt16BE(aStream);
  fValueFormat2 = ReadUInt16BE(aStream);
  const uint16_t classDef1Offset = ReadUInt16BE(aStream), classDef2Offset = ReadUInt16BE(aStream);
  const int32_t class1Count = ReadUInt16BE(aStream), class2Count = ReadUInt16BE(aStream);
  const int64_t records = aStream.Position();
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, aStart, coverageOffset);
  TOTClassDef def1, def2;
  if (SeekTo(aStream, aStart, classDef1Offset)) def1.LoadFromStream(aStream);
  if (SeekTo(aStream, aStart, classDef2Offset)) def2.LoadFromStream(aStream);
  // A class value the counts do not hold leaves the subtable empty.
  if (def1.ClassCount() > class1Count || def2.ClassCount() > class2Count) return;
  const int64_t size1 = ValueRecordSize(fValueFormat1), size2 = ValueRecordSize(fValueFormat2);
  if (size1 + size2 == 0) return;
  // The first classes hold only covered glyphs; class 0 holds the covered glyphs of no other class.
  std::vector<std::vector<uint16_t>> firsts(static_cast<size_t>(class1Count));
  for (uint16_t g : covered) {
    const int32_t c = std::max(def1.ClassOf(g), 0);
    if (c < class1Count) firsts[static_cast<size_t>(c)].push_back(g);
  }
  std::vector<TGlyphClass*> seconds(static_cast<size_t>(class2Count), nullptr);
  std::vector<uint16_t> rest;
  bool restBuilt = false;
  aStream.SetPosition(records);
  const int64_t available = RemainingBytes(aStream) / (size1 + size2);
  for (int32_t c1 = 0; c1 < class1Count; ++c1) {
    if (static_cast<int64_t>(c1 + 1) * class2Count > available) break;
    TGlyphClass* first = nullptr;
    for (int32_t c2 = 0; c2 < class2Count; ++c2) {
      TGPOSPair p;
      ReadValue(FeatureSet(), aStream, aStart, fValueFormat1, p.ValueFirst, p.LayersFirst);
      ReadValue(FeatureSet(), aStream, aStart, fValueFormat2, p.ValueSecond, p.LayersSecond);
      if (firsts[static_cast<size_t>(c1)].empty() ||
          (p.ValueFirst.Empty() && p.ValueSecond.Empty() && p.LayersFirst.AllEmpty() && p.LayersSecond.AllEmpty()))
        continue;
      // Class 2 value 0 holds every glyph of the font that the second ClassDef does not list.
      if (c2 == 0 && !restBuilt) {
        restBuilt = true;
        std::vector<bool> listed(static_cast<size_t>(std::min(FeatureSet()->FontContainer().GlyphCount(), 0x10000)), false);
        for (const auto& [value, glyphs] : def2.ListedClasses())
          if (value > 0)
            for (uint16_t g : glyphs)
              if (g < listed.size()) listed[g] = true;
        for (size_t g = 0; g < listed.size(); ++g)
          if (!listed[g]) rest.push_back(static_cast<uint16_t>(g));
        TOpenTypeFeatureFontStream::ChargeIf(aStream, 2 * static_cast<int64_t>(rest.size()));
      }
      const std::vector<uint16_t>& g2 = c2 == 0 ? rest : def2.GetClass(c2);
      if (g2.empty()) continue;
      if (!first) first = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "PairClass");
      TGlyphClass*& second = seconds[static_cast<size_t>(c2)];
      if (!second) second = ClassOfIds(FeatureSet(), g2, "PairClass");
      p.First = first;
      p.Second = second;
      fPairs.push_back(std::move(p));
    }
    // A covered first class keeps the subtable class based even without a pair of values.
    if (!first && !firsts[static_cast<size_t>(c1)].empty()) {
      TGPOSPair p;
      p.First = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "PairClass");
      fPairs.push_back(p);
    }
  }
}

void TGPOSPairSub::SortItems() {
  auto glyph = [](const TGlyphClass* c) { return c && c->Count() > 0 ? c->Glyphs().front()->GlyphIndex() : -1; };
  // The keys are sorted, then every pair is moved once (pairs with value layers are not cheap to move).
  struct TKey {
    int32_t First, Second;
    size_t Index;
  };
  std::vector<TKey> keys;
  keys.reserve(fPairs.size());
  for (size_t i = 0; i < fPairs.size(); ++i) keys.push_back({glyph(fPairs[i].First), glyph(fPairs[i].Second), i});
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TKey& a, const TKey& b) { return a.First != b.First ? a.First < b.First : a.Second < b.Second; });
  // Of the single-glyph pairs with the same two glyphs the first (in font order) stays.
  std::vector<TGPOSPair> kept;
  kept.reserve(fPairs.size());
  for (const TKey& k : keys) {
    TGPOSPair& p = fPairs[k.Index];
    if (!kept.empty() && p.Second && kept.back().Second && p.First->IsSingleClass() && p.Second->IsSingleClass() &&
        kept.back().First == p.First && kept.back().Second == p.Second)
      continue;
    kept.push_back(std::move(p));
  }
  fPairs.swap(kept);
  fIndexBuilt = false;
}

bool TGPOSPairSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint()) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  if (s->IgnoreGlyph(aIndex, flags, filter) || aIndex >= s->Count() - 1) return false;
  if (s->OperateRangeActive() && s->OperateRangeLength() < 2) return false;
  const int32_t next = s->GetNextCompGlyph(aIndex, flags, filter);
  if (next < 0) return false;
  if (!fIndexBuilt) {
    std::vector<TGlyphClass*> firsts;
    for (const TGPOSPair& p : fPairs) firsts.push_back(p.First);
    IndexClasses(fIndex, firsts);
    fClassBased = !fPairPosFormat1 && std::any_of(fPairs.begin(), fPairs.end(), [](const TGPOSPair& p) {
      return !p.First->IsSingleClass() || !p.Second || !p.Second->IsSingleClass();
    });
    fIndexBuilt = true;
  }
  const TShapingGlyph* second = s->GlyphAt(next);
  const TGPOSPair* applied = nullptr;
  const TGlyphClass* firstClass = nullptr;
  fIndex.ForEach(s->GlyphAt(aIndex)->GlyphIndex(), [&](int32_t aPair) {
    const TGPOSPair& p = fPairs[static_cast<size_t>(aPair)];
    firstClass = p.First;
    if (p.Second && p.Second->Contains(second)) applied = &p;
    return applied == nullptr;
  });
  if (applied && (!applied->LayersFirst.IsEmpty() || !applied->LayersSecond.IsEmpty())) {
    s->StorePair(aIndex, next, ValueAtLayer(applied->ValueFirst, applied->LayersFirst, s->Layer()),
                 ValueAtLayer(applied->ValueSecond, applied->LayersSecond, s->Layer()), fValueFormat2 != 0);
    return true;
  }
  if (applied) {
    s->StorePair(aIndex, next, applied->ValueFirst, applied->ValueSecond, fValueFormat2 != 0);
    return true;
  }
  if (fClassBased && firstClass) {
    s->DebugData().StoreInfoLater(
        [&] { return Format("Class based match for first %s - Index %d : %s", {firstClass->Name(), aIndex, s->Items(aIndex).GlyphName()}); });
    return true;
  }
  return false;
}

// ---- mark attachment ----

void TGPOSMarkSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1) RaiseError("Unsupported Mark To Base format %d", {static_cast<int32_t>(format)});
  const uint16_t markCoverageOffset = ReadUInt16BE(aStream), baseCoverageOffset = ReadUInt16BE(aStream);
  const int32_t classCount = ReadUInt16BE(aStream);
  const uint16_t markArrayOffset = ReadUInt16BE(aStream), baseArrayOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> marks = CoverageAt(FeatureSet(), aStream, start, markCoverageOffset);
  const std::vector<uint16_t> bases = CoverageAt(FeatureSet(), aStream, start, baseCoverageOffset);
  TOpenTypeFeatureSet* set = FeatureSet();

  // The mark array: each mark's class and anchor; anchor classes only for the classes in use.
  std::vector<TAnchorClass*> anchorClasses(static_cast<size_t>(classCount), nullptr);
  std::vector<std::vector<uint16_t>> markGlyphs(static_cast<size_t>(classCount));
  if (SeekTo(aStream, start, markArrayOffset)) {
    const int64_t arrayStart = aStream.Position();
    const int64_t n = std::min<int64_t>(BoundedWordCount(aStream, 2), static_cast<int64_t>(marks.size()));
    for (int64_t i = 0; i < n; ++i) {
      const uint16_t cls = ReadUInt16BE(aStream), offset = ReadUInt16BE(aStream);
      if (cls >= classCount) continue;
      TAnchorClass*& a = anchorClasses[cls];
      if (!a) a = set->AnchorClasses().CreateUniqueClass();
      const uint16_t g = marks[static_cast<size_t>(i)];
      if (ReadAnchorInto(set, aStream, arrayStart, offset, GlyphOfId(set, g), a, true, 0)) markGlyphs[cls].push_back(g);
    }
  }
  const bool ligature = Parent() && Parent()->GetLookupKind() == 6;
  std::vector<uint16_t> baseGlyphs;
  if (classCount > 0 && SeekTo(aStream, start, baseArrayOffset)) {
    const int64_t arrayStart = aStream.Position();
    const int64_t n = std::min<int64_t>(BoundedWordCount(aStream, ligature ? 1 : classCount), static_cast<int64_t>(bases.size()));
    for (int64_t i = 0; i < n; ++i) {
      const uint16_t g = bases[static_cast<size_t>(i)];
      TLayoutGlyph* glyph = GlyphOfId(set, g);
      bool any = false;
      auto readRow = [&](int64_t aRowStart, int32_t aComponent) {
        for (int32_t c = 0; c < classCount; ++c) {
          const uint16_t offset = ReadUInt16BE(aStream);
          if (anchorClasses[static_cast<size_t>(c)])
            any |= ReadAnchorInto(set, aStream, aRowStart, offset, glyph, anchorClasses[static_cast<size_t>(c)], false, aComponent);
        }
      };
      if (!ligature) {
        readRow(arrayStart, 0);
      } else {
        const uint16_t attach = ReadUInt16BE(aStream);
        const int64_t back = aStream.Position();
        if (SeekTo(aStream, arrayStart, attach)) {
          const int64_t attachStart = aStream.Position();
          const int64_t components = BoundedWordCount(aStream, classCount);
          for (int32_t k = 0; k < components; ++k) readRow(attachStart, k);
        }
        aStream.SetPosition(back);
      }
      if (any) baseGlyphs.push_back(g);
    }
  }
  if (!baseGlyphs.empty()) fBases.push_back(ClassOfIds(set, baseGlyphs, ligature ? "MarkLigClass" : "MarkBaseClass"));
  for (int32_t c = 0; c < classCount; ++c)
    if (!markGlyphs[static_cast<size_t>(c)].empty())
      fPairs.push_back({anchorClasses[static_cast<size_t>(c)], ClassOfIds(set, markGlyphs[static_cast<size_t>(c)], "MarkClass")});
  fIndexBuilt = false;
}

void TGPOSMarkSub::BuildIndex() const {
  IndexClasses(fBaseIndex, fBases);
  std::vector<TGlyphClass*> marks;
  for (const TMarkAttachPair& p : fPairs) marks.push_back(p.MarkClass);
  IndexClasses(fMarkIndex, marks);
  fIndexBuilt = true;
}

bool TGPOSMarkSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || aIndex <= 0) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  const TLookupKind kind = lookup ? lookup->GetLookupKind() : 3;
  if (s->IgnoreGlyph(aIndex, flags, filter)) return false;
  if (!fIndexBuilt) BuildIndex();
  TGlyphPositioning& M = s->Items(aIndex);
  // Cheap test first: the glyph must be one of the subtable's marks.
  if (!fMarkIndex.Contains(M.Glyph()->GlyphIndex())) return false;
  const int32_t b = s->GetPrecedingBaseGlyph(aIndex, flags, filter, kind);
  if (b < 0) return false;
  TGlyphPositioning& B = s->Items(b);
  if (kind == 4) {
    const bool together = B.fLigatureIndex == M.fLigatureIndex || (B.fLigatureIndex > 0 && M.fComponentIndex == 0) ||
                          (M.fLigatureIndex > 0 && M.fComponentIndex == 0);
    if (!together || B.fComponentIndex != M.fComponentIndex) return false;
  }
  if (!fBaseIndex.Contains(B.Glyph()->GlyphIndex())) return false;
  const TMarkAttachPair* pair = nullptr;
  fMarkIndex.ForEach(M.Glyph()->GlyphIndex(), [&](int32_t aPair) {
    pair = &fPairs[static_cast<size_t>(aPair)];
    return false;
  });
  if (!pair) return false;
  const TGlyphAnchors& anchors = FeatureSet()->Anchors();
  int32_t component = 0;
  if (kind == 6) {
    // A mark that did not come out of this ligature's substitution attaches to its last component.
    const TVarAnchorSet* set = anchors.FindAnchorSet(B.Glyph(), pair->AnchorClass, false);
    const TVarAnchorLayerPrimary* layer = set ? set->AnchorsLayers().FindByLayer(s->Layer()) : nullptr;
    if (set && !layer) layer = set->AnchorsLayers().DefaultMaster();
    const int32_t count = layer ? layer->Anchors().Count() : 0;
    const bool own = B.fLigatureIndex > 0 && B.fLigatureIndex == M.fLigatureIndex;
    component = own ? std::min(M.fComponentIndex, std::max(count - 1, 0)) : std::max(count - 1, 0);
  }
  std::unique_ptr<TVarAnchorLayerInstance> holdFirst, holdSecond;
  const TOTGPOSAnchor* first = AnchorAtLayer(anchors, B.Glyph(), pair->AnchorClass, false, component, s->Layer(), holdFirst);
  const TOTGPOSAnchor* second = AnchorAtLayer(anchors, M.Glyph(), pair->AnchorClass, true, 0, s->Layer(), holdSecond);
  s->StoreMark(b, aIndex, component, first, second, false, false);
  return true;
}

// ---- cursive attachment ----

void TGPOSCursiveSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  if (ReadUInt16BE(aStream) != 1) return;
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  const std::vector<uint16_t> covered = CoverageAt(FeatureSet(), aStream, start, coverageOffset);
  if (count != static_cast<int64_t>(covered.size()))
    RaiseError("Expecting coverage table to be the same size as number of EntryExit records");
  TOpenTypeFeatureSet* set = FeatureSet();
  TAnchorClass* cursive = set->AnchorClasses().EntryExitClass();
  const int64_t n = std::min<int64_t>(count, RemainingBytes(aStream) / 4);
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t entry = ReadUInt16BE(aStream), exit = ReadUInt16BE(aStream);
    const uint16_t g = covered[static_cast<size_t>(i)];
    TLayoutGlyph* glyph = GlyphOfId(set, g);
    if (ReadAnchorInto(set, aStream, start, entry, glyph, cursive, true, 0))
      fMarks.push_back(set->GlyphClasses().ForceByGlyphId(g));
    if (ReadAnchorInto(set, aStream, start, exit, glyph, cursive, false, 0))
      fBases.push_back(set->GlyphClasses().ForceByGlyphId(g));
  }
  fIndexBuilt = false;
}

bool TGPOSCursiveSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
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
  const int32_t p = s->GetPrecedingBaseGlyph(aIndex, flags, filter, kLookupKindCursive);
  if (p < 0) return false;
  TShapingGlyph* previous = s->GlyphAt(p);
  if (!fExitIndex.Contains(previous->GlyphIndex())) return false;
  TAnchorClass* cursive = FeatureSet()->AnchorClasses().EntryExitClass();
  const TGlyphAnchors& anchors = FeatureSet()->Anchors();
  std::unique_ptr<TVarAnchorLayerInstance> holdExit, holdEntry;
  const TOTGPOSAnchor* exit = AnchorAtLayer(anchors, previous, cursive, false, 0, s->Layer(), holdExit);
  const TOTGPOSAnchor* entry = AnchorAtLayer(anchors, current, cursive, true, 0, s->Layer(), holdEntry);
  s->StoreMark(p, aIndex, 0, exit, entry, true, (flags & lfRightToLeft) != 0);
  return true;
}

}  // namespace vm::fe
