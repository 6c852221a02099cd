#pragma once
// The GPOS lookup kinds that position without context: single and pair adjustment, cursive
// attachment and the three mark attachments (to a base, to a mark, to a ligature component), with
// their readers and their rules at one glyph position. Value records are kept per entry; anchors
// of the attachments live in the feature set's anchor store, the subtables hold glyph classes and
// anchor classes.
//
// Binary layouts (big-endian, offsets from the subtable's format word):
//   single 1:  format u16, coverageOffset u16, valueFormat u16, valueRecord
//   single 2:  format u16, coverageOffset u16, valueFormat u16, valueCount u16, valueRecords[]
//   pair 1:    format u16, coverageOffset u16, valueFormat1 u16, valueFormat2 u16, pairSetCount u16,
//              pairSetOffsets u16[]; PairSet: pairValueCount u16, {secondGlyph u16, v1, v2}[]
//   pair 2:    format u16, coverageOffset u16, valueFormat1 u16, valueFormat2 u16,
//              classDef1Offset u16, classDef2Offset u16, class1Count u16, class2Count u16,
//              {v1, v2}[class1Count][class2Count]
//   cursive 1: format u16, coverageOffset u16, entryExitCount u16, {entry u16, exit u16}[]
//   mark 1:    format u16, markCoverageOffset u16, baseCoverageOffset u16, markClassCount u16,
//              markArrayOffset u16, baseArrayOffset u16; MarkArray: markCount u16,
//              {markClass u16, markAnchorOffset u16}[] (from the MarkArray); BaseArray: baseCount
//              u16, anchorOffsets u16[baseCount][markClassCount] (from the BaseArray);
//              LigatureArray: ligatureCount u16, ligatureAttachOffsets u16[]; LigatureAttach:
//              componentCount u16, anchorOffsets u16[componentCount][markClassCount]
#include <cstdint>
#include <memory>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/layout/valuelayers.h"
#include "fontengine/layout/valuerecord.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

class TScriptSegment;

// A sorted index from glyph id to the entries of a subtable (entry numbers in list order).
class TGlyphEntryIndex {
 public:
  void Clear() { fEntries.clear(); }
  void Add(int32_t aGlyph, int32_t aEntry) { fEntries.push_back({aGlyph, aEntry}); }
  void Sort();
  // The entries of a glyph in ascending entry order.
  template <class F>
  void ForEach(int32_t aGlyph, F aFunction) const {
    for (auto it = Find(aGlyph); it != fEntries.end() && it->first == aGlyph; ++it)
      if (!aFunction(it->second)) return;
  }
  bool Contains(int32_t aGlyph) const {
    auto it = Find(aGlyph);
    return it != fEntries.end() && it->first == aGlyph;
  }

 private:
  std::vector<std::pair<int32_t, int32_t>>::const_iterator Find(int32_t aGlyph) const;
  std::vector<std::pair<int32_t, int32_t>> fEntries;
};

// ---- single adjustment ----

// Value is the default master's; Layers holds the value per master of a variable value (empty for
// a value that does not vary).
struct TGPOSSingleEntry {
  TGlyphClass* Class = nullptr;
  TOTGPOSValue Value;
  TGPOSValueLayers Layers;
};

class TGPOSSingleSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TGPOSSingleSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  // Non-const access may change the entries: the glyph index is rebuilt on the next use.
  std::vector<TGPOSSingleEntry>& Entries() { return fIndexBuilt = false, fEntries; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fEntries.size()); }
  bool GetEmpty() const override { return fEntries.empty(); }
  void Clear() override { fEntries.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aVisit) override {
    for (TGPOSSingleEntry& e : fEntries) aVisit(e.Value, e.Layers);
  }

 private:
  std::vector<TGPOSSingleEntry> fEntries;
  mutable TGlyphEntryIndex fIndex;
  mutable bool fIndexBuilt = false;
};

// ---- pair adjustment ----

// The values are the default master's; the layers hold a variable value per master (empty for a
// value that does not vary).
struct TGPOSPair {
  TGlyphClass* First = nullptr;
  TGlyphClass* Second = nullptr;
  TOTGPOSValue ValueFirst, ValueSecond;
  TGPOSValueLayers LayersFirst, LayersSecond;
};

// The value at a shaping layer: aValue at the default master (nullptr), else the layers' value
// there (interpolated between masters), or aValue when the value does not vary.
TOTGPOSValue ValueAtLayer(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers, const TBaseLayer* aLayer);

class TGPOSPairSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TGPOSPairSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  // Non-const access may change the pairs: the glyph index is rebuilt on the next use.
  std::vector<TGPOSPair>& Pairs() { return fIndexBuilt = false, fPairs; }
  TValueFormats ValueFormatsLeft() const { return fValueFormat1; }
  TValueFormats ValueFormatsRight() const { return fValueFormat2; }
  void SetValueFormats(TValueFormats aFirst, TValueFormats aSecond) { fValueFormat1 = aFirst, fValueFormat2 = aSecond; }
  bool PairPosFormat1() const { return fPairPosFormat1; }
  void SetPairPosFormat1(bool aOn) { fPairPosFormat1 = aOn; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fPairs.size()); }
  bool GetEmpty() const override { return fPairs.empty(); }
  int32_t GetMaxContext() const override { return 2; }
  void Clear() override { fPairs.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  // By first glyph, then second glyph, stably; of pairs with the same two glyphs the first in
  // list order is kept.
  void SortItems() override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;
  void ForEachValueLayers(const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aVisit) override {
    for (TGPOSPair& p : fPairs) aVisit(p.ValueFirst, p.LayersFirst), aVisit(p.ValueSecond, p.LayersSecond);
  }

 private:
  void ReadFormat1(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  void ReadFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  std::vector<TGPOSPair> fPairs;
  TValueFormats fValueFormat1 = 0, fValueFormat2 = 0;
  bool fPairPosFormat1 = false;
  mutable TGlyphEntryIndex fIndex;
  mutable bool fIndexBuilt = false, fClassBased = false;
};

// ---- attachments ----

// One mark class of a mark attachment subtable and the anchor class that pairs it with the bases.
struct TMarkAttachPair {
  TAnchorClass* AnchorClass = nullptr;
  TGlyphClass* MarkClass = nullptr;
};

// Mark-to-base (kind 3), mark-to-mark (kind 4) and mark-to-ligature (kind 6).
class TGPOSMarkSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TGPOSMarkSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  // Non-const access may change the lists: the glyph indexes are rebuilt on the next use.
  std::vector<TGlyphClass*>& BaseClasses() { return fIndexBuilt = false, fBases; }
  std::vector<TMarkAttachPair>& MarkPairs() { return fIndexBuilt = false, fPairs; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fPairs.size()); }
  bool GetEmpty() const override { return fPairs.empty() || fBases.empty(); }
  void Clear() override { fBases.clear(), fPairs.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;

 private:
  void BuildIndex() const;
  std::vector<TGlyphClass*> fBases;
  std::vector<TMarkAttachPair> fPairs;
  mutable TGlyphEntryIndex fBaseIndex, fMarkIndex;
  mutable bool fIndexBuilt = false;
};

// Cursive attachment (kind 7): the glyphs with an exit anchor and those with an entry anchor.
class TGPOSCursiveSub : public TAbstractFeatureSetLookupSub {
 public:
  VM_FS_CLASS(TGPOSCursiveSub, EFeatureSetException)
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  // Non-const access may change the lists: the glyph indexes are rebuilt on the next use.
  std::vector<TGlyphClass*>& Exits() { return fIndexBuilt = false, fBases; }
  std::vector<TGlyphClass*>& Entries() { return fIndexBuilt = false, fMarks; }
  int32_t GetItemCount() const override { return static_cast<int32_t>(fBases.size() + fMarks.size()); }
  bool GetEmpty() const override { return fBases.empty() && fMarks.empty(); }
  void Clear() override { fBases.clear(), fMarks.clear(), fIndexBuilt = false; }
  void LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) override;
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) override;

 private:
  std::vector<TGlyphClass*> fBases, fMarks;
  mutable TGlyphEntryIndex fExitIndex, fEntryIndex;
  mutable bool fIndexBuilt = false;
};

using TGPOSSingleLookup = TLookupOfKind<1, TGPOSSingleSub>;
using TGPOSPairLookup = TLookupOfKind<2, TGPOSPairSub>;
using TGPOSMarkToBaseLookup = TLookupOfKind<3, TGPOSMarkSub>;
using TGPOSMarkToMarkLookup = TLookupOfKind<4, TGPOSMarkSub>;
using TGPOSMarkToLigatureLookup = TLookupOfKind<6, TGPOSMarkSub>;
using TGPOSCursiveLookup = TLookupOfKind<7, TGPOSCursiveSub>;

}  // namespace vm::fe
