#include "fontengine/shaping/gposlookups.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/utils/strings.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/coverage.h"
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

// A class of the glyph ids: an existing equal class of the feature set, else a new font class
// that aName names.
template <class Name>
TGlyphClass* NamedClassOfIds(TOpenTypeFeatureSet* aSet, const std::vector<uint16_t>& aIds, Name aName) {
  auto cls = std::make_unique<TGlyphClass>(aSet, gcsFont);
  for (uint16_t g : aIds) cls->AddGlyphByID(g);
  TGlyphClass* found = nullptr;
  if (aSet->GlyphClasses().ForceByClass(std::move(cls), found)) aName(*found);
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
  if (aIds.size() == 1) return aSet->GlyphClasses().ForceByGlyphId(aIds.front());
  return NamedClassOfIds(aSet, aIds, [&](TGlyphClass& aClass) { aSet->GlyphClasses().CreateUniqueM2XClassName(aClass, aMarkToBase, aBase); });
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
  fStart = FirstEntryTable(fEntries, [](const std::pair<int32_t, int32_t>& aEntry) { return aEntry.first; });
}

std::vector<std::pair<int32_t, int32_t>>::const_iterator TGlyphEntryIndex::Find(int32_t aGlyph) const {
  if (const int64_t first = aGlyph >= 0 ? FirstEntryOf(fStart, aGlyph, fEntries.size()) : -1; first >= 0)
    return fEntries.begin() + first;
  return std::lower_bound(fEntries.begin(), fEntries.end(), std::pair<int32_t, int32_t>{aGlyph, INT32_MIN});
}

// ---- single adjustment ----

void TGPOSSingleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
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

bool TGPOSSingleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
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

bool TGPOSSingleLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TGPOSSingleEntry& e : fEntries) e.Class->AddGlyphIdsTo(aFirst);
  return true;
}

// ---- pair adjustment ----

void TGPOSPairLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format == 1)
    ReadFormat1(aStream, start);
  else if (format == 2)
    ReadFormat2(aStream, start);
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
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
      TGPOSPair& p = fItems.emplace_back();
      p.fClassFirst = first;
      p.fClassSecond = classes.ForceByGlyphId(ReadUInt16BE(aStream));
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat1, p.ValueFirst, p.fLayersFirst);
      ReadValue(FeatureSet(), aStream, pairSet, fValueFormat2, p.ValueSecond, p.fLayersSecond);
    }
  }
}

void TGPOSPairLookupSub::ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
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
      ReadValue(FeatureSet(), aStream, aStart, fValueFormat1, p.ValueFirst, p.fLayersFirst);
      ReadValue(FeatureSet(), aStream, aStart, fValueFormat2, p.ValueSecond, p.fLayersSecond);
      if (firsts[static_cast<size_t>(c1)].empty() ||
          (p.ValueFirst.Empty() && p.ValueSecond.Empty() && p.fLayersFirst.AllEmpty() && p.fLayersSecond.AllEmpty()))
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
      if (!first) first = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "KernClass");
      TGlyphClass*& second = seconds[static_cast<size_t>(c2)];
      if (!second) second = ClassOfIds(FeatureSet(), g2, "KernClass");
      p.fClassFirst = first;
      p.fClassSecond = second;
      fItems.push_back(std::move(p));
    }
    // A covered first class keeps the subtable class based even without a pair of values.
    if (!first && !firsts[static_cast<size_t>(c1)].empty()) {
      TGPOSPair p;
      p.fClassFirst = ClassOfIds(FeatureSet(), firsts[static_cast<size_t>(c1)], "KernClass");
      fItems.push_back(p);
    }
  }
}

void TGPOSPairLookupSub::SortItems() {
  fItems.RebuildIds();
  // Pairs already in order stay as they are, and so does the glyph index of a read-only set.
  if (fItems.SortByGlyphIndex()) fIndexBuilt = false;
}

bool TGPOSPairLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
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
    for (const TGPOSPair& p : fItems) firsts.push_back(p.fClassFirst);
    IndexClasses(fIndex, firsts);
    fClassBased = !fPairPosFormat1 && std::any_of(fItems.begin(), fItems.end(), [](const TGPOSPair& p) {
      return !p.fClassFirst->IsSingleClass() || !p.fClassSecond || !p.fClassSecond->IsSingleClass();
    });
    fIndexBuilt = true;
  }
  const TShapingGlyph* second = s->GlyphAt(next);
  const TGPOSPair* applied = nullptr;
  const TGlyphClass* firstClass = nullptr;
  fIndex.ForEach(s->GlyphAt(aIndex)->GlyphIndex(), [&](int32_t aPair) {
    const TGPOSPair& p = fItems[static_cast<size_t>(aPair)];
    firstClass = p.fClassFirst;
    if (p.fClassSecond && p.fClassSecond->Contains(second)) applied = &p;
    return applied == nullptr;
  });
  if (applied && (!applied->fLayersFirst.IsEmpty() || !applied->fLayersSecond.IsEmpty())) {
    s->StorePair(aIndex, next, ValueAtLayer(applied->ValueFirst, applied->fLayersFirst, s->Layer()),
                 ValueAtLayer(applied->ValueSecond, applied->fLayersSecond, s->Layer()), fValueFormat2 != 0);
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

bool TGPOSPairLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TGPOSPair& p : fItems) p.fClassFirst->AddGlyphIdsTo(aFirst);
  return true;
}

// ---- mark attachment ----

void TGPOSMarkToXXXLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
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
    if (ligature && RemainingBytes(aStream) >= 2) {
      if (ReadUInt16BE(aStream) != bases.size()) RaiseError("Invalid GPOS table: LigatureCount does not match CoverageCount");
      aStream.SetPosition(arrayStart);
    }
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
          // The ligature's component count is raised to the components its anchors name.
          if (auto* shaping = dynamic_cast<TShapingGlyph*>(glyph); shaping && shaping->Container().LigaCompCount() < components)
            shaping->Container().SetLigaCompCount(static_cast<uint16_t>(components));
          for (int32_t k = 0; k < components; ++k) readRow(attachStart, k);
        }
        aStream.SetPosition(back);
      }
      if (any) baseGlyphs.push_back(g);
    }
  }
  const bool toBase = Parent() && Parent()->GetLookupKind() == 3;
  if (!baseGlyphs.empty()) fBases.push_back(AttachClassOfIds(set, baseGlyphs, toBase, true));
  for (int32_t c = 0; c < classCount; ++c)
    if (!markGlyphs[static_cast<size_t>(c)].empty())
      fPairs.push_back({anchorClasses[static_cast<size_t>(c)], AttachClassOfIds(set, markGlyphs[static_cast<size_t>(c)], toBase, false)});
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::BuildIndex() const {
  IndexClasses(fBaseIndex, fBases);
  std::vector<TGlyphClass*> marks;
  for (const TMarkAttachPair& p : fPairs) marks.push_back(p.MarkClass);
  IndexClasses(fMarkIndex, marks);
  fIndexBuilt = true;
}

bool TGPOSMarkToXXXLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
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

void TGPOSCursiveLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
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

bool TGPOSMarkToXXXLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TMarkAttachPair& p : fPairs) p.MarkClass->AddGlyphIdsTo(aFirst);
  return true;
}

bool TGPOSCursiveLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  for (const TGlyphClass* c : fMarks) c->AddGlyphIdsTo(aFirst);
  return true;
}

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

// ---- copies, comparisons, classes and splits ----

namespace vm::fe {
namespace {

TGlyphClass* ClassFor(const TAbstractFeatureSetLookupSub& aSub, const TGlyphClass* aClass) {
  return aSub.FeatureSet()->GlyphClasses().ClassFor(aClass);
}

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
  return aClass->IsCursive() ? classes.EntryExitClass() : classes.ForceClass(aClass->Name());
}

bool SameKind(const TAbstractFeatureSetLookupSub& aSub, const TAbstractFeatureSetLookupSub* aOther) {
  return aOther && aOther != &aSub && aSub.Parent() && aOther->Parent() &&
         aSub.Parent()->GetLookupKind() == aOther->Parent()->GetLookupKind();
}

bool ValuesMatch(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TOTGPOSValue& aOtherValue,
                 const TGPOSValueLayers& aOtherLayers) {
  return aValue.Matches(&aOtherValue) && aLayers.Matches(aOtherLayers);
}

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
  for (size_t i = aList.size(); i-- > 0;) {
    if (aList[i] != aClass) continue;
    const std::vector<TGlyphClass*> singles = SinglesOf(aSet, *aClass);
    aList.erase(aList.begin() + static_cast<std::ptrdiff_t>(i));
    aList.insert(aList.begin() + static_cast<std::ptrdiff_t>(i), singles.begin(), singles.end());
  }
}

int32_t MarkUsed(std::vector<TGlyphClass*>& aClasses) {
  int32_t n = 0;
  for (TGlyphClass* c : aClasses)
    if (c) n += c->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

}  // namespace

// ---- single adjustment ----

int32_t TGPOSSingleLookupSub::GetFullItemCount() const {
  int32_t n = 0;
  for (const TGPOSSingleEntry& e : fEntries) n += e.Class ? e.Class->Count() : 0;
  return n;
}

void TGPOSSingleLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSSingleLookupSub&>(aSource);
  fEntries = src.fEntries;
  for (TGPOSSingleEntry& e : fEntries) e.Class = ClassFor(*this, e.Class);
  fIndexBuilt = false;
}

bool TGPOSSingleLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSSingleLookupSub*>(aSubTable);
  if (!other || other->fEntries.size() != fEntries.size()) return false;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    const TGPOSSingleEntry &a = fEntries[i], &b = other->fEntries[i];
    if (!a.Class || !a.Class->Matches(b.Class) || !ValuesMatch(a.Value, a.Layers, b.Value, b.Layers)) return false;
  }
  return true;
}

bool TGPOSSingleLookupSub::CollectInputGlyphs(int32_t, TGlyphClass& aClass) {
  for (const TGPOSSingleEntry& e : fEntries)
    if (e.Class) aClass.AddByClass(*e.Class);
  return true;
}

void TGPOSSingleLookupSub::ReferenceClasses(bool aIncludeSingle) {
  for (const TGPOSSingleEntry& e : fEntries) ReferenceClass(e.Class, aIncludeSingle);
}

void TGPOSSingleLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase_if(fEntries, [&](const TGPOSSingleEntry& e) { return e.Class == aClass; });
  fIndexBuilt = false;
}

void TGPOSSingleLookupSub::RemoveInvalidItems() { RemoveClass(nullptr); }

void TGPOSSingleLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  for (size_t i = fEntries.size(); i-- > 0;) {
    if (fEntries[i].Class != aClass) continue;
    const TGPOSSingleEntry old = fEntries[i];
    fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<TGPOSSingleEntry> made;
    for (TGlyphClass* single : SinglesOf(FeatureSet(), *aClass)) {
      TGPOSSingleEntry& e = made.emplace_back(old);
      e.Class = single;
    }
    fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(i), made.begin(), made.end());
  }
  fIndexBuilt = false;
}

void TGPOSSingleLookupSub::ClearValues() {
  for (TGPOSSingleEntry& e : fEntries) {
    e.Value.Clear();
    e.Layers = TGPOSValueLayers();
  }
}

int32_t TGPOSSingleLookupSub::MarkGlyphFlags() {
  int32_t n = 0;
  for (TGPOSSingleEntry& e : fEntries)
    if (e.Class) n += e.Class->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

void TGPOSSingleLookupSub::SortByGlyphIndex() {
  auto glyph = [](const TGPOSSingleEntry& e) { return e.Class ? e.Class->PrimaryGlyphIndex() : -1; };
  std::stable_sort(fEntries.begin(), fEntries.end(), [&](const TGPOSSingleEntry& a, const TGPOSSingleEntry& b) { return glyph(a) < glyph(b); });
  // Of the one-glyph entries of a glyph the first stays: it is the one that applies.
  std::vector<TGPOSSingleEntry> kept;
  kept.reserve(fEntries.size());
  for (TGPOSSingleEntry& e : fEntries) {
    if (!kept.empty() && e.Class && e.Class == kept.back().Class && e.Class->IsSingleClass()) continue;
    kept.push_back(std::move(e));
  }
  fEntries.swap(kept);
  fIndexBuilt = false;
}

void TGPOSSingleLookupSub::PrepareForFontSave() {
  ProcessReferencedClasses();
  SortByGlyphIndex();
}

void TGPOSSingleLookupSub::SplitForSave() {
  if (fEntries.empty()) return;
  TValueFormats format = 0;
  bool oneValue = true;
  for (const TGPOSSingleEntry& e : fEntries) {
    format |= e.Value.ValueFormats();
    oneValue = oneValue && ValuesMatch(e.Value, e.Layers, fEntries.front().Value, fEntries.front().Layers);
  }
  const int32_t size = ValueRecordSize(format);
  if (oneValue || size == 0) return;
  const int64_t most = 65515 / size;
  int64_t glyphs = 0;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    glyphs += fEntries[i].Class ? fEntries[i].Class->Count() : 0;
    if (glyphs > most) {
      if (i == 0) return;
      TAbstractFeatureSetLookupSub* made = InsertSubTableAfter();
      MoveItemsTo(*made, static_cast<int32_t>(i));
      made->PrepareForFontSave();
      return;
    }
  }
}

TGPOSSingleEntry* TGPOSSingleLookupSub::FindSingle(const TGlyphClass* aClass) {
  for (TGPOSSingleEntry& e : fEntries)
    if (e.Class && e.Class->Matches(aClass)) return &e;
  return nullptr;
}

int32_t TGPOSSingleLookupSub::GetHalfSplitIndex() {
  return DividingIndex(static_cast<int32_t>(fEntries.size()), [&](int32_t i) { return fEntries[static_cast<size_t>(i)].Class; });
}

void TGPOSSingleLookupSub::MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) {
  auto& to = dynamic_cast<TGPOSSingleLookupSub&>(aSubTable);
  const auto from = fEntries.begin() + std::clamp<std::ptrdiff_t>(aIndex, 0, static_cast<std::ptrdiff_t>(fEntries.size()));
  to.fEntries.insert(to.fEntries.end(), std::make_move_iterator(from), std::make_move_iterator(fEntries.end()));
  fEntries.erase(from, fEntries.end());
  fIndexBuilt = to.fIndexBuilt = false;
}

// ---- pair adjustment ----

// The pair's value formats, emptiness, comparison and master state.

namespace {

TValueFormats SideFormats(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
  return aValue.ValueFormats() | (aLayers.IsEmpty() ? 0 : aLayers.GetValueFormats());
}

bool SideEmpty(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
  return aLayers.IsEmpty() ? aValue.Empty() : aLayers.AllEmpty();
}

bool SameClass(const TGlyphClass* aClass, const TGlyphClass* aOther) {
  return aClass == aOther || (aClass && aOther && aClass->Matches(aOther));
}

// The value of a side at every master (the default value alone for one that does not vary).
template <class F>
bool EveryLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, F aTest) {
  if (aLayers.IsEmpty()) return aTest(aValue);
  for (int32_t i = 0; i < aLayers.Count(); ++i)
    if (!aTest(aLayers.Items(i).Value())) return false;
  return true;
}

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

bool TGPOSPair::IsBasic(bool aRTL) const {
  if (GetValueFormatsSecond() != 0) return false;
  return EveryLayer(ValueFirst, fLayersFirst, [&](const TOTGPOSValue& v) {
    return v.fYPlacement == 0 && v.fYAdvance == 0 && (aRTL ? v.fXPlacement == v.fXAdvance : v.fXPlacement == 0);
  });
}

TDeleteRange TGPOSPair::ContainsMasterMarkedForDeletion() const {
  const TDeleteRange first = SideDeleteRange(fLayersFirst), second = SideDeleteRange(fLayersSecond);
  if (first == drAll) return drAll;
  if (first == drSome) return second == drAll ? drAll : drSome;
  return second;
}

// ---- the pair list ----

void TGPOSPairList::AssignQS14(const TGPOSPairList& aSource) {
  fItems = aSource.fItems;
  if (!fFeatureSet) return;
  const TGlyphClassList& classes = fFeatureSet->GlyphClasses();
  for (TGPOSPair& p : fItems) {
    p.fClassFirst = classes.ClassFor(p.fClassFirst);
    p.fClassSecond = classes.ClassFor(p.fClassSecond);
  }
}

TGPOSPair* TGPOSPairList::FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) {
  auto it = std::find_if(fItems.begin(), fItems.end(),
                         [&](const TGPOSPair& p) { return SameClass(p.fClassFirst, aFirst) && SameClass(p.fClassSecond, aSecond); });
  return it == fItems.end() ? nullptr : &*it;
}

const TGPOSPair* TGPOSPairList::FindPair(const TGlyphClass* aFirst, const TGlyphClass* aSecond) const {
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
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].fItemIndex != static_cast<int32_t>(i)) fItems[i].fItemIndex = static_cast<int32_t>(i);
}

bool TGPOSPairList::SortByGlyphIndex() {
  auto glyph = [](const TGlyphClass* c) { return c ? c->PrimaryGlyphIndex() : -1; };
  // The keys are sorted, then every pair is moved once (pairs with value layers are not cheap to move).
  struct TKey {
    int32_t First, Second, ItemIndex;
    size_t Index;
  };
  std::vector<TKey> keys;
  keys.reserve(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i)
    keys.push_back({glyph(fItems[i].fClassFirst), glyph(fItems[i].fClassSecond), fItems[i].fItemIndex, i});
  std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
    return std::tie(a.First, a.Second, a.ItemIndex) < std::tie(b.First, b.Second, b.ItemIndex);
  });
  // A pair whose classes an earlier pair of its group (the same two first glyphs) has too never
  // applies.
  std::vector<bool> duplicate(keys.size(), false);
  bool changed = false;
  size_t group = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && (keys[k].First != keys[k - 1].First || keys[k].Second != keys[k - 1].Second)) group = k;
    const TGPOSPair& p = fItems[keys[k].Index];
    for (size_t e = group; e < k && !duplicate[k]; ++e)
      duplicate[k] = !duplicate[e] && SameClass(fItems[keys[e].Index].fClassFirst, p.fClassFirst) &&
                     SameClass(fItems[keys[e].Index].fClassSecond, p.fClassSecond);
    changed = changed || keys[k].Index != k || duplicate[k] != (p.fItemIndex == -1);
  }
  if (!changed) return false;
  std::vector<TGPOSPair> sorted;
  sorted.reserve(fItems.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    TGPOSPair& p = sorted.emplace_back(std::move(fItems[keys[k].Index]));
    if (duplicate[k]) p.fItemIndex = -1;
  }
  fItems.swap(sorted);
  return true;
}

bool TGPOSPairList::RemoveDuplicates() { return std::erase_if(fItems, [](const TGPOSPair& p) { return p.fItemIndex == -1; }) > 0; }

void TGPOSPairList::RemoveInvalidItems() {
  // A first class without a second one stays: it keeps a class-based subtable covering the glyph.
  std::erase_if(fItems, [](const TGPOSPair& p) { return !p.fClassFirst; });
}

void TGPOSPairList::DeleteMarkedGlyphs() {
  auto marked = [](const TGlyphClass* c) { return c && (c->Flags() & kgfMarkedForDeletion); };
  std::erase_if(fItems, [&](const TGPOSPair& p) { return marked(p.fClassFirst) || marked(p.fClassSecond); });
}

void TGPOSPairList::CollectClasses(TGlyphClassReferenceList& aFirsts, TGlyphClassReferenceList& aSeconds) const {
  TGlyphClass* class0 = fFeatureSet->GlyphClasses().Class0();
  aFirsts.Clear();
  aSeconds.Clear();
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
  const TValueFormats values = fItems.GetValueFormatsLeft();
  const TValueFormats out = values | (fValueFormat1 & 0x0F);
  if (out != 0 || GetValueFormatsRight() != 0) return out;
  const TAbstractFeatureSetLookup* lookup = Parent();
  if (!lookup || lookup->SubTables().Count() < 2) return out;
  const int32_t at = lookup->SubTables().IndexOf(const_cast<TGPOSPairLookupSub*>(this));
  return at >= 0 && at < lookup->SubTables().Count() - 1 ? ValueFormatBit(vfXAdvance) : out;
}

TValueFormats TGPOSPairLookupSub::GetValueFormatsRight() const { return fItems.GetValueFormatsRight() | (fValueFormat2 & 0x0F); }

int32_t TGPOSPairLookupSub::GetFullItemCount() const {
  int64_t n = 0;
  for (const TGPOSPair& p : fItems)
    if (p.fClassFirst && p.fClassSecond) n += static_cast<int64_t>(p.fClassFirst->Count()) * p.fClassSecond->Count();
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

void TGPOSPairLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSPairLookupSub&>(aSource);
  fItems.AssignQS14(src.fItems);
  fValueFormat1 = src.fValueFormat1;
  fValueFormat2 = src.fValueFormat2;
  fPairPosFormat1 = src.fPairPosFormat1;
  fSaveFormat = src.fSaveFormat;
  fIndexBuilt = false;
}

bool TGPOSPairLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSPairLookupSub*>(aSubTable);
  if (!other || other->fItems.size() != fItems.size() || other->fPairPosFormat1 != fPairPosFormat1 ||
      other->fValueFormat2 != fValueFormat2)
    return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!fItems[i].Matches(other->fItems[i])) return false;
  return true;
}

bool TGPOSPairLookupSub::CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) {
  if (aIndex != 0 && aIndex != 1) return false;
  for (const TGPOSPair& p : fItems)
    if (const TGlyphClass* c = aIndex == 0 ? p.fClassFirst : p.fClassSecond)
      for (TLayoutGlyph* g : c->Glyphs()) aClass.AddUniqueByGlyph(g);
  return true;
}

void TGPOSPairLookupSub::ReferenceClasses(bool aIncludeSingle) { fItems.ReferenceClasses(aIncludeSingle); }

void TGPOSPairLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase_if(fItems.Items(), [&](const TGPOSPair& p) { return p.fClassFirst == aClass || (aClass && p.fClassSecond == aClass); });
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::RemoveInvalidItems() {
  fItems.RemoveInvalidItems();
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::DeleteMarkedGlyphs() {
  fItems.DeleteMarkedGlyphs();
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::BreakItem(int32_t aIndex) {
  const TGPOSPair old = fItems.Items().at(static_cast<size_t>(aIndex));
  if (!old.fClassFirst || !old.fClassSecond || (old.fClassFirst->IsSingleClass() && old.fClassSecond->IsSingleClass())) return;
  std::vector<TGPOSPair> made;
  const std::vector<TGlyphClass*> seconds = SinglesOf(FeatureSet(), *old.fClassSecond);
  for (TGlyphClass* first : SinglesOf(FeatureSet(), *old.fClassFirst))
    for (TGlyphClass* second : seconds) {
      TGPOSPair& p = made.emplace_back(old);
      p.fClassFirst = first;
      p.fClassSecond = second;
    }
  fItems.erase(fItems.begin() + aIndex);
  fItems.insert(fItems.begin() + aIndex, made.begin(), made.end());
  fIndexBuilt = false;
}

void TGPOSPairLookupSub::BreakAllItems() {
  for (int32_t i = static_cast<int32_t>(fItems.size()) - 1; i >= 0; --i) BreakItem(i);
}

void TGPOSPairLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  // In place: the glyph pairs stand where the class pair stood, so the first pair still applies.
  for (int32_t i = static_cast<int32_t>(fItems.size()) - 1; i >= 0; --i) {
    const TGPOSPair& p = fItems[static_cast<size_t>(i)];
    if (p.fClassFirst == aClass || p.fClassSecond == aClass) BreakItem(i);
  }
}

bool TGPOSPairLookupSub::PairExists(const TGlyphClass* aLeftGlyph, const TGlyphClass* aRightGlyph) const {
  return fItems.FindPair(aLeftGlyph, aRightGlyph) != nullptr;
}

TOverlappingClasses TGPOSPairLookupSub::OverlappingClasses() const {
  TGlyphClassReferenceList firsts(FeatureSet()), seconds(FeatureSet());
  fItems.CollectClasses(firsts, seconds);
  // Class 0 is listed first in both.
  for (const auto& [list, text] : {std::pair{&firsts, "First Classes %s and %s overlap"}, {&seconds, "Second Classes %s and %s overlap"}})
    for (int32_t i = 1; i < list->Count(); ++i)
      for (int32_t j = i + 1; j < list->Count(); ++j)
        if (list->Items(i)->OverlapsWith(*list->Items(j)))
          return {true, Format(text, {list->Items(i)->GetDisplayName(), list->Items(j)->GetDisplayName()})};
  return {};
}

void TGPOSPairLookupSub::DetermineFormat() {
  fSaveFormat = plsfSingle;
  if (fPairPosFormat1) return;
  for (const TGPOSPair& p : fItems)
    if ((p.fClassFirst && !p.fClassFirst->IsSingleClass()) || (p.fClassSecond && !p.fClassSecond->IsSingleClass())) {
      fSaveFormat = plsfClasses;
      return;
    }
}

TPairLookupSaveFormat TGPOSPairLookupSub::FormatForClasses() const {
  if (fPairPosFormat1) return plsfSingle;
  // A class read from a class-pair subtable stays a class even with one glyph: the subtable
  // ends its lookup's search at every covered first glyph, which glyph pairs do not.
  const bool classes = std::any_of(fItems.begin(), fItems.end(), [](const TGPOSPair& p) {
    return (p.fClassFirst && !p.fClassFirst->IsSingleClass()) || (p.fClassSecond && !p.fClassSecond->IsSingleClass());
  });
  if (!classes) return plsfSingle;
  TGlyphClassReferenceList firsts(FeatureSet()), seconds(FeatureSet());
  fItems.CollectClasses(firsts, seconds);
  // Class 0 (listed first) holds no glyph.
  auto overlap = [](const TGlyphClassReferenceList& aList) {
    std::unordered_map<int32_t, const TGlyphClass*> owner;
    for (const TGlyphClass* c : aList)
      for (const TLayoutGlyph* g : c->Glyphs())
        if (auto [it, fresh] = owner.emplace(g->GlyphIndex(), c); !fresh && it->second != c) return true;
    return false;
  };
  return overlap(firsts) || overlap(seconds) ? plsfUndefined : plsfClasses;
}

TPairLookupSaveFormat TGPOSPairLookupSub::WrittenFormat() const {
  return fSaveFormat == plsfSingle || FormatForClasses() != plsfClasses ? plsfSingle : plsfClasses;
}

void TGPOSPairLookupSub::ChooseSaveFormat() {
  const TPairLookupSaveFormat format = FormatForClasses();
  fSaveFormat = format == plsfClasses ? plsfClasses : plsfSingle;
  if (format != plsfUndefined) return;
  // Overlapping classes: every class pair becomes its glyph pairs where it stood.
  BreakAllItems();
  SortItems();
}

void TGPOSPairLookupSub::RemoveDuplicates() {
  if (fItems.RemoveDuplicates()) fIndexBuilt = false;
}

void TGPOSPairLookupSub::RemoveDuplicatePairs() {
  SortItems();
  RemoveDuplicates();
}

void TGPOSPairLookupSub::PrepareForFontSave() {
  ChooseSaveFormat();
  RemoveDuplicatePairs();
}

void TGPOSPairLookupSub::ClearValues() {
  for (TGPOSPair& p : fItems) {
    p.ValueFirst.Clear();
    p.ValueSecond.Clear();
    p.fLayersFirst = TGPOSValueLayers();
    p.fLayersSecond = TGPOSValueLayers();
  }
}

int32_t TGPOSPairLookupSub::MarkGlyphFlags() {
  int32_t n = 0;
  for (TGPOSPair& p : fItems)
    for (TGlyphClass* c : {p.fClassFirst, p.fClassSecond})
      if (c) n += c->MarkGlyphFlagsAll(lgfOTLFGPOS);
  return n;
}

TGPOSPair* FindPairByClassNames(TAbstractFeatureSetLookup& aLookup, const std::string& aFirst, const std::string& aSecond) {
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables())
    if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(s))
      for (TGPOSPair& p : pairs->Pairs())
        if (p.fClassFirst && p.fClassSecond && p.fClassFirst->Name() == aFirst && p.fClassSecond->Name() == aSecond) return &p;
  return nullptr;
}

// ---- mark attachment ----

int32_t TGPOSMarkToXXXLookupSub::GetItemCount() const {
  int64_t bases = 0, marks = 0;
  for (const TGlyphClass* c : fBases) bases += c ? c->Count() : 0;
  for (const TMarkAttachPair& p : fPairs) marks += p.MarkClass ? p.MarkClass->Count() : 0;
  return static_cast<int32_t>(std::min<int64_t>(bases * marks, INT32_MAX));
}

void TGPOSMarkToXXXLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TGPOSMarkToXXXLookupSub&>(aSource);
  fBases = ClassesFor(*this, src.fBases);
  fPairs.clear();
  for (const TMarkAttachPair& p : src.fPairs) fPairs.push_back({AnchorClassFor(*this, src, p.AnchorClass), ClassFor(*this, p.MarkClass)});
  fIndexBuilt = false;
}

bool TGPOSMarkToXXXLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (!SameKind(*this, aSubTable)) return false;
  const auto* other = dynamic_cast<const TGPOSMarkToXXXLookupSub*>(aSubTable);
  if (!other || other->fBases != fBases || other->fPairs.size() != fPairs.size()) return false;
  for (size_t i = 0; i < fPairs.size(); ++i)
    if (fPairs[i].AnchorClass != other->fPairs[i].AnchorClass || fPairs[i].MarkClass != other->fPairs[i].MarkClass) return false;
  return true;
}

bool TGPOSMarkToXXXLookupSub::CollectInputGlyphs(int32_t, TGlyphClass& aClass) {
  for (const TMarkAttachPair& p : fPairs)
    if (p.MarkClass) aClass.AddByClass(*p.MarkClass);
  return true;
}

void TGPOSMarkToXXXLookupSub::ReferenceClasses(bool aIncludeSingle) {
  for (TGlyphClass* c : fBases) ReferenceClass(c, aIncludeSingle);
  for (const TMarkAttachPair& p : fPairs) ReferenceClass(p.MarkClass, aIncludeSingle);
}

namespace {

// The components of a glyph that a mark can attach to: 1 except for a ligature of a
// mark-to-ligature subtable (its used component count).
int32_t AttachComponents(const TGPOSMarkToXXXLookupSub& aSub, const TLayoutGlyph* aGlyph) {
  if (!aSub.Parent() || aSub.Parent()->GetLookupKind() != 6) return 1;
  const auto* shaping = dynamic_cast<const TShapingGlyph*>(aGlyph);
  return shaping ? std::max(shaping->Container().LigaCompCountUsed(), 1) : 1;
}

}  // namespace

TAnchorClass* TGPOSMarkToXXXLookupSub::AnchorClassByGlyph(const TLayoutGlyph* aGlyph) const {
  for (const TMarkAttachPair& p : fPairs)
    if (p.MarkClass && p.MarkClass->Contains(aGlyph)) return p.AnchorClass;
  return nullptr;
}

bool TGPOSMarkToXXXLookupSub::RemoveByMark(const TGlyphClass* aMarkClass, TAnchorClass*& aClass) {
  auto it = std::find_if(fPairs.begin(), fPairs.end(), [&](const TMarkAttachPair& p) { return p.MarkClass == aMarkClass; });
  if (it == fPairs.end()) return false;
  aClass = it->AnchorClass;
  fPairs.erase(it);
  fIndexBuilt = false;
  return true;
}

bool TGPOSMarkToXXXLookupSub::UpdateAnchor(const TGlyphClass* aMarkClass, TAnchorClass* aAnchorClass) {
  for (TMarkAttachPair& p : fPairs)
    if (p.MarkClass == aMarkClass) {
      p.AnchorClass = aAnchorClass;
      return true;
    }
  return false;
}

int32_t TGPOSMarkToXXXLookupSub::LigatureArraySize() const {
  std::set<const TAnchorClass*> classes;
  for (const TMarkAttachPair& p : fPairs) classes.insert(p.AnchorClass);
  std::set<const TLayoutGlyph*> ligatures;
  for (const TGlyphClass* c : fBases)
    if (c) ligatures.insert(c->Glyphs().begin(), c->Glyphs().end());
  int64_t size = 2 + 2 * static_cast<int64_t>(ligatures.size());
  for (const TLayoutGlyph* g : ligatures) size += 2 + 2 * static_cast<int64_t>(AttachComponents(*this, g)) * static_cast<int64_t>(classes.size());
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void TGPOSMarkToXXXLookupSub::ReferenceAnchors() {
  TGlyphAnchors& anchors = FeatureSet()->Anchors();
  for (const TMarkAttachPair& p : fPairs) {
    if (!p.AnchorClass) continue;
    p.AnchorClass->Reference();
    for (const TGlyphClass* c : fBases)
      if (c)
        for (const TLayoutGlyph* g : c->Glyphs())
          for (int32_t k = 0, n = AttachComponents(*this, g); k < n; ++k) anchors.ReferenceAnchor(g, p.AnchorClass, false, k);
    if (p.MarkClass)
      for (const TLayoutGlyph* g : p.MarkClass->Glyphs()) anchors.ReferenceAnchor(g, p.AnchorClass, true, 0);
  }
}

void TGPOSMarkToXXXLookupSub::RemoveClass(TGlyphClass* aClass) {
  std::erase(fBases, aClass);
  std::erase_if(fPairs, [&](const TMarkAttachPair& p) { return p.MarkClass == aClass; });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::RemoveInvalidItems() {
  std::erase(fBases, nullptr);
  std::erase_if(fPairs, [](const TMarkAttachPair& p) { return !p.MarkClass || !p.AnchorClass; });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::BreakClass(TGlyphClass* aClass) {
  if (!aClass) return;
  BreakInList(FeatureSet(), fBases, aClass);
  for (size_t i = fPairs.size(); i-- > 0;) {
    if (fPairs[i].MarkClass != aClass) continue;
    TAnchorClass* anchor = fPairs[i].AnchorClass;
    std::vector<TMarkAttachPair> made;
    for (TGlyphClass* single : SinglesOf(FeatureSet(), *aClass)) made.push_back({anchor, single});
    fPairs.erase(fPairs.begin() + static_cast<std::ptrdiff_t>(i));
    fPairs.insert(fPairs.begin() + static_cast<std::ptrdiff_t>(i), made.begin(), made.end());
  }
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::RemoveAnchorClass(TAnchorClass* aAnchorClass) {
  std::erase_if(fPairs, [&](const TMarkAttachPair& p) { return p.AnchorClass == aAnchorClass; });
  fIndexBuilt = false;
}

void TGPOSMarkToXXXLookupSub::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  for (TMarkAttachPair& p : fPairs)
    if (p.AnchorClass == aOld) p.AnchorClass = aNew;
}

int32_t TGPOSMarkToXXXLookupSub::MarkGlyphFlags() {
  MarkUsed(fBases);
  for (TMarkAttachPair& p : fPairs)
    if (p.MarkClass) {
      p.MarkClass->SetOTTypeCalc(gotMark, 0);
      p.MarkClass->MarkGlyphFlagsAll(lgfOTLFGPOS);
    }
  return 0;
}

// ---- cursive attachment ----

int32_t TGPOSCursiveLookupSub::GetItemCount() const {
  int64_t exits = 0, entries = 0;
  for (const TGlyphClass* c : fBases) exits += c ? c->Count() : 0;
  for (const TGlyphClass* c : fMarks) entries += c ? c->Count() : 0;
  return static_cast<int32_t>(std::min<int64_t>(exits * entries, INT32_MAX));
}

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
  return other && other->fBases == fBases && other->fMarks == fMarks;
}

void TGPOSCursiveLookupSub::ReferenceClasses(bool aIncludeSingle) {
  for (const std::vector<TGlyphClass*>* list : {&fBases, &fMarks})
    for (TGlyphClass* c : *list) ReferenceClass(c, aIncludeSingle);
}

void TGPOSCursiveLookupSub::ReferenceAnchors() {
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
  BreakInList(FeatureSet(), fBases, aClass);
  BreakInList(FeatureSet(), fMarks, aClass);
  fIndexBuilt = false;
}

int32_t TGPOSCursiveLookupSub::MarkGlyphFlags() { return MarkUsed(fBases) + MarkUsed(fMarks); }

}  // namespace vm::fe

namespace vm::fe {

void ImportMasterValues(TAbstractFeatureSetLookup& aLookup, TFontMaster* aDstMaster, TAbstractFeatureSetLookup& aSrcLookup,
                        TFontMaster* aSrcMaster) {
  using TValues = std::vector<std::pair<TOTGPOSValue*, TGPOSValueLayers*>>;
  auto values = [](TAbstractFeatureSetLookup& aOf) {
    TValues out;
    for (TAbstractFeatureSetLookupSub* s : aOf.SubTables())
      s->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) { out.emplace_back(&aValue, &aLayers); });
    return out;
  };
  const TValues from = values(aSrcLookup), to = values(aLookup);
  if (from.size() != to.size()) return;
  TFontMasters* masters = aLookup.FeatureSet()->FontMasters();
  TFontMaster* defaultMaster = masters ? masters->DefaultMaster() : nullptr;
  for (size_t i = 0; i < from.size(); ++i) {
    const auto [srcValue, srcLayers] = from[i];
    auto [dstValue, dstLayers] = to[i];
    const TGPOSValueLayerMasterPrimary* layer = srcLayers->FindByLayer(aSrcMaster);
    const TOTGPOSValue value = layer ? layer->Value() : srcLayers->InstanceNeededEx(aSrcMaster, *srcValue);
    if (aDstMaster == defaultMaster || !aDstMaster) {
      *dstValue = value;
      if (TGPOSValueLayerMasterPrimary* d = dstLayers->DefaultLayer()) d->Value() = value;
      continue;
    }
    // A value that did not vary gets its default layer first, then the imported one.
    if (dstLayers->IsEmpty() && defaultMaster) dstLayers->ForceMaster(defaultMaster, false).Value() = *dstValue;
    dstLayers->ForceMaster(aDstMaster, false).Value() = value;
  }
}

void TGPOSPairLookupSub::StoreExtraData(TStream& aStream) {
  SetInternalFlags(PairPosFormat1() ? kSubPairFormat1 : 0);
  WriteWord(aStream, StoredValueFormatsLeft());
  WriteWord(aStream, StoredValueFormatsRight());
}

TLookupKind TGPOSMarkToXXXLookup::GetLookupKind() const {
  switch (fMarkType) {
    case mtMarkToBase: return 3;
    case mtMarkToMark: return 4;
    case mtMarkToLigature: return 6;
  }
  RaiseError("Unknown lookup type");
}

}  // namespace vm::fe
