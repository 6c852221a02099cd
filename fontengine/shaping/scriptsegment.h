#pragma once
// A script segment: the glyphs of one script, one direction and one variation layer inside a
// glyph run, and everything the lookups need while they work on it: the run index that walks the
// glyphs, the skipping rules of the lookup flags, navigation to the next or preceding glyph of a
// wanted class, the marks of a matched input sequence, the operating range of nested lookups, the
// positional-feature test, the time-out and the break point; the edits that lookups make through
// it (substitutions and positionings with their ligature and component numbering and trace), the
// script-level steps before the features, and the line layout of its glyphs.
//
// It owns its glyphs; its trace node is owned by the run's trace root.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/otspec/features.h"
#include "fontengine/core/recycledblocks.h"
#include "fontengine/layout/glyphclass.h"
#include "fontengine/layout/lookup.h"
#include "fontengine/layout/scriptsegment.h"
#include "fontengine/shaping/glyphpositioning.h"
#include "fontengine/shaping/shapingtrace.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

class TGlyphRun;
class TBaseLayer;

// The pseudo feature tag "normalize" (four bytes 1).
constexpr uint32_t kNormalizeTag = 0x01010101;

enum TWritingMode : uint8_t { wmHorizontalTB, wmVerticalRL, wmVerticalLR };
enum TLeftRight : uint8_t { taLeftJustify, taRightJustify };

// The glyph class of a multiple substitution's output, as its edit reads it.
using TGlyphSequence = std::vector<TShapingGlyph*>;

// The glyph records of a segment, owned, in order. A slot is a plain pointer, so that the records
// behind an insertion or a removal move as one block of memory (the lookups insert and remove
// glyphs in the middle of long segments).
struct TGlyphSlot {
  TGlyphPositioning* fRecord = nullptr;
  TGlyphPositioning* get() const { return fRecord; }
  TGlyphPositioning* operator->() const { return fRecord; }
  TGlyphPositioning& operator*() const { return *fRecord; }
};

class TGlyphRecords {
 public:
  TGlyphRecords() = default;
  TGlyphRecords(const TGlyphRecords&) = delete;
  TGlyphRecords& operator=(const TGlyphRecords&) = delete;
  ~TGlyphRecords() { clear(); }

  size_t size() const { return fSlots.size(); }
  bool empty() const { return fSlots.empty(); }
  const TGlyphSlot& operator[](size_t aIndex) const { return fSlots[aIndex]; }
  const TGlyphSlot& front() const { return fSlots.front(); }
  const TGlyphSlot& back() const { return fSlots.back(); }
  const TGlyphSlot* begin() const { return fSlots.data(); }
  const TGlyphSlot* end() const { return fSlots.data() + fSlots.size(); }
  const TGlyphSlot* data() const { return fSlots.data(); }

  void push_back(std::unique_ptr<TGlyphPositioning> aRecord) {
    fSlots.push_back({aRecord.get()});
    aRecord.release();
  }
  std::unique_ptr<TGlyphPositioning> pop_back() {
    std::unique_ptr<TGlyphPositioning> out(fSlots.back().fRecord);
    fSlots.pop_back();
    return out;
  }
  // aRecord in the slot at aIndex; the record there is freed.
  void Set(size_t aIndex, std::unique_ptr<TGlyphPositioning> aRecord) {
    std::unique_ptr<TGlyphPositioning> old(fSlots[aIndex].fRecord);
    fSlots[aIndex].fRecord = aRecord.release();
  }
  void Insert(size_t aIndex, std::unique_ptr<TGlyphPositioning> aRecord) {
    fSlots.insert(fSlots.begin() + static_cast<ptrdiff_t>(aIndex), TGlyphSlot{aRecord.get()});
    aRecord.release();
  }
  // The records of [aFirst, aLast) at aIndex, in order (taken from their owners).
  template <class TIterator>
  void Insert(size_t aIndex, TIterator aFirst, TIterator aLast) {
    std::vector<TGlyphSlot> added;
    for (TIterator it = aFirst; it != aLast; ++it) added.push_back({it->get()});
    fSlots.insert(fSlots.begin() + static_cast<ptrdiff_t>(aIndex), added.begin(), added.end());
    for (TIterator it = aFirst; it != aLast; ++it) it->release();
  }
  // Frees the record at aIndex and closes up.
  void Erase(size_t aIndex) {
    std::unique_ptr<TGlyphPositioning> old(fSlots[aIndex].fRecord);
    fSlots.erase(fSlots.begin() + static_cast<ptrdiff_t>(aIndex));
  }
  // Frees the record at aIndex and leaves its slot empty (for CloseUp).
  void Free(size_t aIndex) {
    delete fSlots[aIndex].fRecord;
    fSlots[aIndex].fRecord = nullptr;
  }
  // The slots of [aFrom, aTo) copied down to aAt (aAt <= aFrom; the slots left behind are stale
  // copies, dropped by Truncate).
  void MoveDown(size_t aFrom, size_t aTo, size_t aAt) {
    std::copy(fSlots.begin() + static_cast<ptrdiff_t>(aFrom), fSlots.begin() + static_cast<ptrdiff_t>(aTo),
              fSlots.begin() + static_cast<ptrdiff_t>(aAt));
  }
  // Drops the slots from aCount on without freeing their records (freed or moved before).
  void Truncate(size_t aCount) { fSlots.resize(aCount); }
  void clear() {
    for (TGlyphSlot& s : fSlots) delete s.fRecord;
    fSlots.clear();
  }

 private:
  std::vector<TGlyphSlot, TRecycledAllocator<TGlyphSlot>> fSlots;
};

class TScriptSegment final : public IScriptSegment {
 public:
  TScriptSegment(TGlyphRun* aRun, uint32_t aScript, TBidiClass aBidiClass, const TBaseLayer* aLayer);
  ~TScriptSegment() override;

  TGlyphRun* Root() const { return fRoot; }
  int32_t Count() const { return static_cast<int32_t>(fGlyphs.size()); }
  // Raises EListError outside the segment.
  // Read at every glyph by every lookup: inline, the failure out of line.
  TGlyphPositioning& Items(int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) RaiseListIndex(aIndex);
    return *fGlyphs[static_cast<size_t>(aIndex)];
  }
  TShapingGlyph* GlyphAt(int32_t aIndex) const { return Items(aIndex).Glyph(); }
  uint32_t Script() const { return fScript; }
  void SetScript(uint32_t aScript) { fScript = aScript; }
  TBidiClass BidiClass() const { return fBidiClass; }
  // The variation layer of all its glyphs (a location of its own copied from the layer it was
  // made with; no layer: the glyphs' main layers), and the font's metrics there.
  const TBaseLayerInstance& LayerInstance() const { return fLayerInstance; }
  const TBaseLayer* Layer() const { return fLayerInstance.Layer(); }
  // Null when the font has no master for a segment without layer.
  const TMetricsInstance* MetricsInstance() const { return fMetricsInstance.get(); }
  // Both without layer, or the segment's layer instance matches aLayer (the same master, or an
  // equal location).
  bool LayerMatches(const TBaseLayer* aLayer) const {
    return aLayer ? fLayerInstance.Layer() && fLayerInstance.Matches(*aLayer) : !fLayerInstance.Layer();
  }
  TOTLFDebugData& DebugData() const { return *fDebugData; }
  bool LTR() const { return fBidiClass != bcRightToLeft && fBidiClass != bcArabicLetter; }
  TLeftRight Alignment() const;
  const TDoubleRect& NextPos() const { return fNextPos; }
  int32_t LayoutStep() const { return fLayoutStep; }
  int32_t Depth() const { return fDepth; }
  void SetDepth(int32_t aDepth) { fDepth = aDepth; }
  int32_t OperateRangeLength() const { return fOperateRangeLength; }
  void SetOperateRangeLength(int32_t aLength) { fOperateRangeLength = aLength; }
  bool OperateRangeActive() const { return fOperateRangeLength > 0; }
  int32_t LigatureIndexCounter() const { return fLigatureIndex; }
  // Counts one nested lookup application of a context rule; false once the segment's budget
  // (kNestedWorkPerGlyph per glyph) is spent.
  static constexpr int64_t kNestedWorkPerGlyph = 1000;
  bool ChargeNestedWork() { return ++fNestedWork <= kNestedWorkPerGlyph * (Count() + 1); }

  bool FeatureTagsOnly() const { return fFeatureTagsOnly; }
  void SetFeatureTagsOnly(bool aOnly) { fFeatureTagsOnly = aOnly; }
  bool ClearCurrentFeatureTags() const { return fClearCurrentFeatureTags; }
  void SetClearCurrentFeatureTags(bool aClear) { fClearCurrentFeatureTags = aClear; }
  TOpenTypeFeatureTagRecList& FeatureTagsInclude() { return fFeatureTagsInclude; }
  TOpenTypeFeatureTagRecList& FeatureTagsExclude() { return fFeatureTagsExclude; }
  void OverrideFeatureSettings(TOpenTypeFeatureTagRecList& aFeatureTags) const;

  void UpdateScriptAndDirection(uint32_t aScript, TBidiClass aBidiClass);
  void FixBidi();
  bool EndsWithNewLine() const { return !fGlyphs.empty() && fGlyphs.back()->IsNewLine(); }
  TGlyphPositioning* AddGlyphPositioning(std::unique_ptr<TGlyphPositioning> aGlyph);
  // Every glyph record made for the segment, or given a glyph, tells it here.
  void NoteGlyph(const TShapingGlyph* aGlyph) {
    if (fPresentKnown && aGlyph) fPresent.Add(aGlyph->GlyphIndex());
  }
  // A glyph record of the segment shows another glyph now.
  void GlyphChanged(const TShapingGlyph* aGlyph);
  // Takes the last glyph off the segment (the caller owns it).
  std::unique_ptr<TGlyphPositioning> ExtractLast();
  void Start() { fDebugData->Start(); }
  TGlyphPositioning* GetCurrent() const;

  // ---- IScriptSegment ----
  bool OutOfTime() const override;
  uint32_t CurrentFeatureTag() const override { return fDebugData->LastFeatureTag(); }
  TScriptSegment* AsScriptSegment() override { return this; }
  void StoreLookupSub(const TAbstractFeatureSetLookupSub* aSubTable) override { fDebugData->StoreLookupSub(aSubTable); }
  void SetRunMode(TRunMode aMode) override { fRunModeIsReverse = aMode == rmReverse; }
  void ResetRunIndex() override { fRunIndex = fRunModeIsReverse ? Count() - 1 : 0; }
  int32_t RunIndex() const override { return fRunIndex; }
  bool Running() const override { return fRunModeIsReverse ? fRunIndex >= 0 : fRunIndex < Count(); }
  void NextRunIndex() override { fRunIndex += fRunModeIsReverse ? -1 : 1; }
  // Without a trace the glyphs that the lookup cannot start at are passed over here, not one by
  // one through the pass: those aFirst does not hold, and in a positional feature those whose
  // joining form is another (DoProcess). With a trace each is tried (and recorded) as before.
  bool RunToCandidate(const TGlyphIdSet* aFirst) override;
  const TGlyphIdSet* PassableGlyphs() override { return fDebugData->On() ? nullptr : &PresentGlyphs(); }
  int32_t SubTableGlyphId(int32_t aIndex) override {
    if (fDebugData->On() || aIndex < 0 || aIndex >= Count()) return -1;
    return GlyphIds()[aIndex];
  }
  bool DoProcess(uint32_t aTag, int32_t aIndex) const override;
  void AlignCursive() override;
  bool IgnoresGlyph(int32_t aIndex, uint16_t aFlags, const TGlyphClass* aFilterClass) const override {
    return IgnoreGlyph(aIndex, aFlags, aFilterClass);
  }

  // After every edit: inline, the warning out of line.
  void UpdateRunIndex(int32_t aIndex) {
    if (aIndex < fRunIndex) WarnRunIndexBack();
    fRunIndex = std::max(fRunIndex, aIndex);
  }
  bool AtBreakPoint() const;

  // ---- skipping and navigation (-1 when nothing is found) ----
  // Asked at every glyph by every lookup: inline.
  bool IgnoreGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const {
    const TShapingGlyph* g = GlyphAt(aIndex);
    switch (g->OTTypeUsed()) {
      case gotBase:
        return (aFlags & lfIgnoreBaseGlyphs) != 0;
      case gotLigature:
        return (aFlags & lfIgnoreLigatures) != 0;
      case gotMark:
        return (aFlags & lfIgnoreMarks) != 0 || (aFilterClass && !aFilterClass->Contains(g));
      default:
        return false;
    }
  }
  int32_t GetNextCompGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const;
  int32_t GetPrevCompGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const;
  int32_t GetPrecedingBaseGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass,
                                TLookupKind aLookupKind) const;
  int32_t GetBaseGlyph(int32_t aIndex) const;
  int32_t GetMarkGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const;
  int32_t GetLigatureGlyph(int32_t aIndex) const;
  TGlyphPositioning* GetNonMarkGlyphPrev(int32_t aIndex) const;
  TGlyphPositioning* GetNonMarkGlyphNext(int32_t aIndex) const;
  // 0 none, 1 non-joining, 2 isolated, 3 initial, 4 medial, 5 final.
  int32_t GetJoiningForm(int32_t aIndex) const;

  // ---- input sequence ----
  void ResetSequence();
  void MarkInSequence(int32_t aIndex) {
    Items(aIndex).InSequence = true;
    SequenceMayHold(aIndex);
  }
  int32_t SequenceIndex(int32_t aSequence) const;
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  bool ValidInputCount(int32_t aCount) const { return aCount > 0 && (!OperateRangeActive() || fOperateRangeLength >= aCount); }
  bool ValidInputCountExact(int32_t aCount) const {
    return aCount > 0 && (!OperateRangeActive() || fOperateRangeLength == aCount);
  }

  // ---- edits ----
  TGlyphPositioning* InsertSubGlyph(int32_t aIndex, TShapingGlyph* aGlyph, const TGlyphPositioning* aOrgGlyphPositioning);
  // A glyph record of aGlyph made from aOrgGlyphPositioning (nullptr: a new one), not yet placed.
  std::unique_ptr<TGlyphPositioning> MakeSubGlyph(TShapingGlyph* aGlyph, const TGlyphPositioning* aOrgGlyphPositioning);
  void StoreSubstitutionSingle(int32_t aIndex, TShapingGlyph* aGlyphOutput);
  // aOutputs: the output classes in item order; each gives its glyph at aIndexInput, or its first.
  void StoreSubstitutionMultiple(int32_t aIndex, const std::vector<TGlyphSequence>& aOutputs, int32_t aIndexInput);
  // aComponents: the matched component glyphs in order, the first at aIndex.
  void StoreSubstitutionLigature(int32_t aIndex, const std::vector<TGlyphPositioning*>& aComponents, bool aIsMarkLigature,
                                 TShapingGlyph* aGlyphOutput);
  void StoreSingle(int32_t aIndex, const TOTGPOSValue& aValue);
  void StorePair(int32_t aIndex, int32_t aNextIndex, const TOTGPOSValue& aValueFirst, const TOTGPOSValue& aValueSecond,
                 bool aValueFormat2IsAvailable);
  // An anchor that is null or NULL leaves the glyph where it is.
  void StoreMark(int32_t aIndex, int32_t aNextIndex, int32_t aComponentIndex, const TOTGPOSAnchor* aAnchorFirst,
                 const TOTGPOSAnchor* aAnchorSecond, bool aIsCursive, bool aVerticalAdjustFirst);
  void IncLigatureIndex() { ++fLigatureIndex; }
  void SetLigatureIndex(int32_t aIndex) { Items(aIndex).fLigatureIndex = fLigatureIndex; }
  void SetMarkComponentIndexAfter(const TGlyphPositioning* aGlyph, int32_t aComponentIndex);
  // SetMarkComponentIndexAfter of the glyphs at aPositions (ascending) with their component
  // numbers 0, 1, ...
  void SetMarkComponentIndexesAfter(const std::vector<int32_t>& aPositions);
  void CalcComponentIndex() {}
  // Where a ligature lookup gathers the components it matches (one at a time works on a segment).
  std::vector<TGlyphPositioning*>& LigatureComponents() { return fLigatureComponents; }

  // ---- script-level steps ----
  void ScriptShapeOpenType();
  void MirrorCharacters();
  void DecomposeSaraAm();
  void InsertDottedCircles();
  void NormalizeCharacters();
  void ValidateGlyphType();

  // ---- trace ----
  void StoreInstance();
  void StoreGlyphNames(const std::string& aTitle, bool aShowOriginal);
  void StoreExtendedGlyphInfo();

  // ---- layout ----
  void CalcPositions(const TRect& aRect, double aScale, TPointF aOrigin, const TDoubleRect& aCurrentPos, bool aFirst,
                     bool aSingleLine, bool aAutoWrap, TWritingMode aWritingMode, TLeftRight aAlign,
                     const TShapingMetrics& aActiveMetrics, int32_t aGlyphDrawMode, bool& aIsNewLine);
  void Adjust(double aDX);
  void Scroll(double aX, double aY);
  void ResetPositions();
  TGlyphPositioning* GlyphAtPos(TPointF aPos, bool aPrecise) const;
  void AddGlyphsInRect(const TRect& aRect, TGlyphPositioningList& aList) const;
  std::string ToText() const;

 private:
  void RemoveAndFree(int32_t aIndex);
  // aGlyph in place of the glyph at aPositions' first (ascending), the glyphs at the others removed.
  void ReplaceAndRemove(const std::vector<int32_t>& aPositions, std::unique_ptr<TGlyphPositioning> aGlyph);
  // A ligature stored the general way: placed after the glyph at aIndex, its components then
  // removed where they are (aInOrder: at fComponentPositions).
  void StoreLigatureByComponents(int32_t aIndex, const std::vector<TGlyphPositioning*>& aComponents, bool aInOrder,
                                 bool aIsMarkLigature, TShapingGlyph* aGlyphOutput);
  void LinePass(const TRect& aRect, TPointF aOrigin, const TDoubleRect& aCurrentPos, bool aFirst, bool aSingleLine,
                bool aAutoWrap, TLeftRight aAlign, int32_t aH, bool& aIsNewLine, double& aLineY, bool aVertical);

  TBidiClass fBidiClass;
  TDoubleRect fNextPos;
  TGlyphRun* fRoot;
  uint32_t fScript;
  int32_t fDepth = 0;
  bool fRunModeIsReverse = false;
  int32_t fRunIndex = 0;
  int32_t fOperateRangeLength = 0;
  bool fLayoutChanged = true;
  int32_t fLayoutStep = 0;  // the engine leaves it 0
  int32_t fLigatureIndex = 1;
  int64_t fNestedWork = 0;
  std::vector<int32_t> fComponentPositions;  // a ligature's, while it is stored
  std::vector<TGlyphPositioning*> fLigatureComponents;
  // The joining forms of all glyphs (GetJoiningForm), worked out in one walk when first asked and
  // kept until an edit can change them: a glyph added, removed or replaced by one that is a mark
  // where the old one was not (or the other way round). Joining types go with the records.
  // Where edits keep changing them, after kJoiningFormWalks walks the form of each glyph asked
  // for is found by looking at its neighbours.
  int32_t JoiningFormOf(int32_t aIndex) const;
  int32_t JoiningFormFromNeighbours(int32_t aIndex) const;
  // The forms by glyph, worked out if need be; nullptr once the walks are spent.
  const int8_t* JoiningForms() const;
  void JoiningMayChange() { fJoiningFormsKnown = false; }
  // The joining form DoProcess asks of a glyph in the feature aTag (0: it asks for none).
  int32_t WantedJoiningForm(uint32_t aTag) const;
  static constexpr int32_t kJoiningFormWalks = 16;
  mutable std::vector<int8_t, TRecycledAllocator<int8_t>> fJoiningForms;
  mutable bool fJoiningFormsKnown = false;
  mutable int32_t fJoiningFormWalks = 0;
  // The ids of every glyph the segment has held since PresentGlyphs was first asked (a superset
  // of the glyphs it holds).
  const TGlyphIdSet& PresentGlyphs();
  TGlyphIdSet fPresent;
  bool fPresentKnown = false;
  // The glyphs that may be in the input sequence (InSequence) lie in [fSequenceFrom, fSequenceTo)
  // (past the end: to the end); the edits widen it, ResetSequence empties it.
  void SequenceMayHold(int32_t aIndex) {
    fSequenceFrom = std::min<int64_t>(fSequenceFrom, aIndex);
    fSequenceTo = std::max<int64_t>(fSequenceTo, int64_t{aIndex} + 1);
  }
  // A glyph inserted at aIndex (aInSequence: it is in the sequence).
  void SequenceInserted(int32_t aIndex, bool aInSequence) {
    if (aIndex < fSequenceTo) ++fSequenceTo;
    if (aIndex < fSequenceFrom && fSequenceFrom < fSequenceTo) ++fSequenceFrom;
    if (aInSequence) SequenceMayHold(aIndex);
  }
  int64_t fSequenceFrom = 0, fSequenceTo = INT64_MAX / 2;  // every glyph record starts in it
  // The glyphs' ids in segment order, for the passes to read in a row; kept in step with the
  // glyphs by the edits once made.
  const int32_t* GlyphIds() {
#ifdef NDEBUG
    if (fGlyphIdsKnown) return fGlyphIds.data();
#endif
    return BuildGlyphIds();
  }
  // Makes the table when it is not known (and checks it against the glyphs in debug builds).
  const int32_t* BuildGlyphIds();
  std::vector<int32_t, TRecycledAllocator<int32_t>> fGlyphIds;
  bool fGlyphIdsKnown = false;
  bool fClearCurrentFeatureTags = false;
  TOpenTypeFeatureTagRecList fFeatureTagsInclude, fFeatureTagsExclude;
  bool fFeatureTagsOnly = false;
  TOTLFDebugData* fDebugData;  // owned by the run's trace root
  TBaseLayerInstance fLayerInstance;
  std::unique_ptr<TMetricsInstance> fMetricsInstance;
  TGlyphRecords fGlyphs;

  [[noreturn]] static void RaiseListIndex(int32_t aIndex);
  void WarnRunIndexBack();
};

}  // namespace vm::fe
