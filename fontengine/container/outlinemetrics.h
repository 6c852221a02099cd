#pragma once
// The metrics of one glyph layer: where the advance box stands relative to the outline (horizontal
// and vertical offset), how far it reaches (advance width and height) and, per side, an optional
// metric expression that ties the side to other glyphs (linked metrics). Side bearings are never
// stored: they are measured on demand from the parent layer's outline boxes (ink box, point box,
// and the reverse-slanted box with the font's italic slant taken out; y up, so a box's Top is its
// lowest y and Bottom its highest).
//
// Every effective change of an advance, the vertical offset, the outline's position, a target or an
// expression calls Changed, which the layer turns into a layer state. Operations that set the left
// side bearing move the outline; the horizontal offset field itself stays 0 in practice.
//
// The sides are numbered as TExpressionDestination: LSB, RSB, AW, TSB, BSB, AH; every list of the
// six sides keeps that order. A side's target says which expression governs it: the glyph's
// (etGlyph), the layer's own (etLayer) or none (etValue). UpdateLinkedMetrics evaluates the
// expressions; ExpressionCallback gives the names and functions of the language their meaning.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"
#include "fontengine/container/expression.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"

namespace vm::fe {

class TBaseGlyphLayer;

// The glyph exchange form of one layer's metrics, read whole before it is applied: the six sides
// measured from the ink box (scaled and rounded), the six expressions and the six targets.
struct TUniversalMetricsRecord {
  double Values[6] = {};
  std::u16string Expressions[6];
  TExpressionTarget Targets[6] = {etValue, etValue, etValue, etValue, etValue, etValue};
};

class TOutlineMetrics : public TObjectEx {
 public:
  // The sender is the metrics object.
  using TChangeEvent = std::function<void(const void* aSender)>;

  explicit TOutlineMetrics(TBaseGlyphLayer* aParent = nullptr) : fParent(aParent) {}
  ~TOutlineMetrics() override { fOnChange = nullptr; }
  TOutlineMetrics(const TOutlineMetrics&) = delete;
  TOutlineMetrics& operator=(const TOutlineMetrics&) = delete;

  // The layer whose outline the metrics describe (not owned); null for free metrics, which measure
  // an empty box.
  TBaseGlyphLayer* Parent() const { return fParent; }
  const TChangeEvent& OnChange() const { return fOnChange; }
  void SetOnChange(TChangeEvent aOnChange) { fOnChange = std::move(aOnChange); }
  void Changed();

  // The offsets, advances, targets and expressions of aSource; not the validity flags, the older
  // project's LSB or the pending horizontal difference; no event.
  void Assign(const TOutlineMetrics& aSource);
  // Offsets and advances 0; no event.
  void Clear();
  // The six expressions emptied; no event.
  void ClearExpressions();
  // UpdateLinkedMetrics, then every side whose expression failed is governed by its value.
  void ClearInvalidExpressions();

  // ---- values ----
  double HorizontalOffset() const { return fHorizontalOffset; }
  double VerticalOffset() const { return fVerticalOffset; }
  double HorDiff() const { return fHorDiff; }
  // The LSB an older project stored, until FixLSB applies it.
  double LegacyQS13LSB() const { return fLegacyQS13LSB; }
  // The pending horizontal difference has been applied (TBaseGlyphLayer::ProcessHorDiff).
  void ClearHorDiff() { fHorDiff = 0; }
  // A glyph read on first use gives the difference its load had back for the composites read
  // after it, which place their components by it.
  void RestoreHorDiff(double aValue) { fHorDiff = aValue; }
  double ValueAW() const { return fAdvanceWidth; }
  double ValueAH() const { return fAdvanceHeight; }
  double ValueLSB() const;
  double ValueRSB() const;
  double ValueLSBSlanted() const;
  double ValueRSBSlanted() const;
  double ValueTSB() const;
  double ValueBSB() const;
  int32_t IntValueLSB() const { return Round32(ValueLSB()); }
  int32_t IntValueRSB() const { return Round32(ValueRSB()); }
  int32_t IntValueLSBSlanted() const { return Round32(ValueLSBSlanted()); }
  int32_t IntValueRSBSlanted() const { return Round32(ValueRSBSlanted()); }
  int32_t IntValueTSB() const { return Round32(ValueTSB()); }
  int32_t IntValueBSB() const { return Round32(ValueBSB()); }
  int32_t IntValueAW() const { return Round32(fAdvanceWidth); }
  int32_t IntValueAH() const { return Round32(fAdvanceHeight); }
  // The four bearings measured from the point box instead of the ink box (the font's 'hmtx' and
  // 'vmtx' forms).
  int32_t IntValueHmxtLSB() const;
  int32_t IntValueHmxtRSB() const;
  int32_t IntValueHmxtTSB() const;
  int32_t IntValueHmxtBSB() const;
  // The rounded positions of the advance box's four edges.
  int32_t PosLSB() const { return Round32(fHorizontalOffset); }
  int32_t PosRSB() const { return Round32(fHorizontalOffset + fAdvanceWidth); }
  int32_t PosTSB() const { return Round32(fVerticalOffset); }
  int32_t PosBSB() const { return Round32(fVerticalOffset - fAdvanceHeight); }
  // A hint for walks over many glyphs: the values brought towards the cache.
  void Prefetch() const {
    __builtin_prefetch(&fHorizontalOffset);
    __builtin_prefetch(&fAdvanceHeight);
  }

  // ---- setters (two numbers within 1e-4 are the same) ----
  // The outline moves horizontally by aX - HorizontalOffset; nothing when they are the same.
  void MoveOutlineToOffset(double aX);
  // A negative advance becomes 0.
  void InitAW(double aAW);
  void InitAH(double aAH);
  void SetVerticalOffset(double aVerticalOffset);
  // The outline moves so that its ink box starts at aLSB (with aPropagate the components placing
  // this glyph in other glyphs move back by as much); then InitAW.
  void InitMetrics(double aLSB, double aAW, bool aPropagate);
  // An older project's LSB, applied later by FixLSB; then InitAW.
  void InitMetricsQS13(double aLSB, double aAW);
  // Moves the outline (and the components placing this glyph) to the older project's LSB when it is
  // more than half a unit away.
  void FixLSB();
  // The 'hmtx' LSB minus the point box's left edge is kept as the pending horizontal difference
  // (the layer applies it); then InitAW.
  void InitHmtxMetrics(double aLSB, double aAW);
  // Both side bearings from the ink box.
  void InitSB(int32_t aLSB, int32_t aRSB);
  void InitVerticalMetrics(double aTSB, double aAH);
  void InitVerticalMetricsOffset(double aOffset, double aAH);
  void InitVerticalMetricsOrigin(double aVertOrigin, double aVertWidth) { InitVerticalMetricsOffset(aVertOrigin, aVertWidth); }
  // The outline moves to the LSB (measured along the slant) and the advance grows with it, so that
  // the right side bearing stays; an LSB already there changes and reports nothing.
  void SetLSBValueQS14(double aLSB);
  void SetRSBValueQS14(int32_t aRSB);
  // The vertical offset moves to the TSB and the advance height with it (the BSB stays).
  void SetTSBValueQS14(int32_t aTSB);
  void SetBSBValueQS14(int32_t aBSB);
  // A variation delta set applied to an interpolated layer: the outline moves by the first delta,
  // the others are added as they are (no clamping, no further event).
  void VFInc(double aDeltaHorOffset, double aDeltaHorAdvWth, double aDeltaVerOffset, double aDeltaVerAdvHgt);

  // ---- comparisons ----
  // The same rounded LSB (along the slant for the second) and advance width.
  bool EqualHorizontal(const TOutlineMetrics& aOther) const;
  bool EqualHorizontalSlanted(const TOutlineMetrics& aOther) const;
  // The effective expression of the LSB, of the AW is exactly "base()"; the RSB's, or both others.
  bool UseBaseLeft() const;
  bool UseBaseWidth() const;
  bool UseBaseRight() const;

  // ---- targets and expressions ----
  TExpressionTarget Target(TExpressionDestination aSide) const { return this->*kTargets[aSide]; }
  // etReset is stored as etValue; a new value calls Changed.
  void SetTarget(TExpressionDestination aSide, TExpressionTarget aTarget);
  const std::u16string& Expression(TExpressionDestination aSide) const { return this->*kExpressions[aSide]; }
  // Trimmed of leading and trailing blanks; a new text calls Changed.
  void SetExpression(TExpressionDestination aSide, std::u16string_view aExpression);
  // The result of the side's last evaluation.
  bool ExpressionValid(TExpressionDestination aSide) const { return this->*kValid[aSide]; }
  // The text that governs the side: the glyph's for etGlyph, the own for etLayer, none else.
  const std::u16string& EffectiveExpression(TExpressionDestination aSide) const;

  TExpressionTarget TargetLSB() const { return fTargetLSB; }
  TExpressionTarget TargetRSB() const { return fTargetRSB; }
  TExpressionTarget TargetAW() const { return fTargetAW; }
  TExpressionTarget TargetTSB() const { return fTargetTSB; }
  TExpressionTarget TargetBSB() const { return fTargetBSB; }
  TExpressionTarget TargetAH() const { return fTargetAH; }
  void SetTargetLSB(TExpressionTarget aTarget) { SetTarget(edLSB, aTarget); }
  void SetTargetRSB(TExpressionTarget aTarget) { SetTarget(edRSB, aTarget); }
  void SetTargetAW(TExpressionTarget aTarget) { SetTarget(edAW, aTarget); }
  void SetTargetTSB(TExpressionTarget aTarget) { SetTarget(edTSB, aTarget); }
  void SetTargetBSB(TExpressionTarget aTarget) { SetTarget(edBSB, aTarget); }
  void SetTargetAH(TExpressionTarget aTarget) { SetTarget(edAH, aTarget); }
  const std::u16string& ExpressionLSB() const { return fExpressionLSB; }
  const std::u16string& ExpressionRSB() const { return fExpressionRSB; }
  const std::u16string& ExpressionAW() const { return fExpressionAW; }
  const std::u16string& ExpressionTSB() const { return fExpressionTSB; }
  const std::u16string& ExpressionBSB() const { return fExpressionBSB; }
  const std::u16string& ExpressionAH() const { return fExpressionAH; }
  void SetExpressionLSB(std::u16string_view aText) { SetExpression(edLSB, aText); }
  void SetExpressionRSB(std::u16string_view aText) { SetExpression(edRSB, aText); }
  void SetExpressionAW(std::u16string_view aText) { SetExpression(edAW, aText); }
  void SetExpressionTSB(std::u16string_view aText) { SetExpression(edTSB, aText); }
  void SetExpressionBSB(std::u16string_view aText) { SetExpression(edBSB, aText); }
  void SetExpressionAH(std::u16string_view aText) { SetExpression(edAH, aText); }
  bool ExpressionValidLSB() const { return fExpressionValidLSB; }
  bool ExpressionValidRSB() const { return fExpressionValidRSB; }
  bool ExpressionValidAW() const { return fExpressionValidAW; }
  bool ExpressionValidTSB() const { return fExpressionValidTSB; }
  bool ExpressionValidBSB() const { return fExpressionValidBSB; }
  bool ExpressionValidAH() const { return fExpressionValidAH; }

  // ---- linked metrics ----
  // Evaluates the effective expressions in side order and applies the valid results in the same
  // order (LSB, RSB, AW, TSB, BSB, AH); an AW with both LSB and RSB expressions, an AH with both TSB
  // and BSB ones, is over-determined and invalid. A failed side keeps its value and clears its
  // validity flag.
  void UpdateLinkedMetrics();
  // What a name or function of an expression means (the callback of the evaluator):
  //   self()                   this layer's current value of the side (only once the glyph's
  //                            components are placed in this update);
  //   "name", name             the same metric of that glyph;
  //   lsb rsb aw tsb bsb ah (glyph, master)   that metric of the glyph (this one without a name) at
  //                            the master (this layer's location without one); this very side of
  //                            this very layer is refused;
  //   bl br bw bt bb bh (glyph, master)       the ink box's left, right, width, highest y, lowest y,
  //                            height;
  //   snap(metric, master)     for TSB and BSB: the vertical box edge on typoascender,
  //                            typodescender, xheight, capheight, baseline or origin;
  //   base()                   the side of the first element's glyph, relative to that component;
  //   comp(glyph), umm(glyph)  the same for the component placing that glyph (the first one, the
  //                            last one for RSB and BSB).
  // The glyph a name refers to has its own linked metrics brought up to date first; a chain of such
  // references deeper than kMaxLinkDepth is invalid.
  static constexpr int32_t kMaxLinkDepth = 64;
  void ExpressionCallback(TBasicExpression& aSender, TExpressionDestination aDestination,
                          const std::u16string& aFunction, const std::vector<std::u16string>& aParams, bool& aValid,
                          double& aValue);

  // ---- streams (little-endian) ----
  // The project record: horizontal offset, advance width, vertical offset and advance height as
  // Singles, then, after version 5, the expressions block. The horizontal offset read moves the
  // outline (MoveOutlineToOffset); the other three are stored as they are, without an event.
  void SaveToStreamQS14(TStream& aStream) const;
  void LoadFromStreamQS14(TStream& aStream, uint32_t aVersion);
  // The six expressions (Int32 count, UTF-16LE) and the six target bytes; a target above etReset
  // raises FontException, etReset is read as etValue.
  void SaveExpressionsToStream(TStream& aStream) const;
  void LoadExpressionsFromStream(TStream& aStream);
  // The glyph exchange record: six Doubles (the sides from the ink box, LSB RSB AW TSB BSB AH),
  // then the expressions block. The reader reads it whole (values scaled by aScale and rounded);
  // applying it takes the sides aMetricsPropertyFlags selects with gpMetrics (their targets become
  // etValue) and the expressions and targets with gpExpressions.
  void SaveToUniversalStream(TStream& aStream) const;
  static TUniversalMetricsRecord ReadUniversalRecord(TStream& aStream, double aScale);
  void ApplyUniversalRecord(const TUniversalMetricsRecord& aRecord, TGlyphPropertyFlags aGlyphPropertyFlags,
                            TMetricsPropertyFlags aMetricsPropertyFlags);
  void LoadFromUniversalStream(TStream& aStream, double aScale, TGlyphPropertyFlags aGlyphPropertyFlags,
                               TMetricsPropertyFlags aMetricsPropertyFlags) {
    ApplyUniversalRecord(ReadUniversalRecord(aStream, aScale), aGlyphPropertyFlags, aMetricsPropertyFlags);
  }

 private:
  static int32_t Round32(double v) { return static_cast<int32_t>(RoundValue(v)); }
  // The parent outline's boxes; empty without a parent.
  TDoubleRect InkBox() const;
  TDoubleRect PointBox() const;
  TDoubleRect RevSlantedBox() const;
  // The font container moves the components placing this glyph in the main outlines by aDiffX.
  void MoveUsingComposites(double aDiffX);
  bool EffectiveIsBase(TExpressionDestination aSide) const { return EffectiveExpression(aSide) == u"base()"; }

  // First: walks over every glyph read them right after the outline's fields (TOutlineData).
  double fHorizontalOffset = 0;
  double fAdvanceWidth = 0;
  double fVerticalOffset = 0;
  double fAdvanceHeight = 0;
  TBaseGlyphLayer* fParent;  // not owned
  TChangeEvent fOnChange;
  TExpressionTarget fTargetLSB = etValue, fTargetRSB = etValue, fTargetAW = etValue, fTargetTSB = etValue,
                    fTargetBSB = etValue, fTargetAH = etValue;
  std::u16string fExpressionLSB, fExpressionRSB, fExpressionAW, fExpressionTSB, fExpressionBSB, fExpressionAH;
  bool fExpressionValidLSB = true, fExpressionValidRSB = true, fExpressionValidAW = true, fExpressionValidTSB = true,
       fExpressionValidBSB = true, fExpressionValidAH = true;
  double fLegacyQS13LSB = 0;
  double fHorDiff = 0;

  // The fields of the six sides, in side order.
  static constexpr TExpressionTarget TOutlineMetrics::* kTargets[6] = {
      &TOutlineMetrics::fTargetLSB, &TOutlineMetrics::fTargetRSB, &TOutlineMetrics::fTargetAW,
      &TOutlineMetrics::fTargetTSB, &TOutlineMetrics::fTargetBSB, &TOutlineMetrics::fTargetAH};
  static constexpr std::u16string TOutlineMetrics::* kExpressions[6] = {
      &TOutlineMetrics::fExpressionLSB, &TOutlineMetrics::fExpressionRSB, &TOutlineMetrics::fExpressionAW,
      &TOutlineMetrics::fExpressionTSB, &TOutlineMetrics::fExpressionBSB, &TOutlineMetrics::fExpressionAH};
  static constexpr bool TOutlineMetrics::* kValid[6] = {
      &TOutlineMetrics::fExpressionValidLSB, &TOutlineMetrics::fExpressionValidRSB,
      &TOutlineMetrics::fExpressionValidAW,  &TOutlineMetrics::fExpressionValidTSB,
      &TOutlineMetrics::fExpressionValidBSB, &TOutlineMetrics::fExpressionValidAH};
};

}  // namespace vm::fe
