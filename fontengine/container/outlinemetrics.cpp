/*
 * Measures a glyph layer's side bearings from its outline boxes and sets them by moving the
 * outline or changing an offset or advance. Since no bearing is stored, a value read before a move
 * no longer holds after it, and the order of the setter calls matters. UpdateLinkedMetrics passes
 * the governing expressions to an evaluator, which comes back to ExpressionCallback for the
 * meaning of names and functions. The callback has the source glyph's links updated before reading
 * it, so the work nests from glyph to glyph under a per-thread depth count. Results are gathered
 * first and then applied through the ordinary setters, which report through Changed.
 */
#include "fontengine/container/outlinemetrics.h"

#include <cmath>
#include <memory>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

namespace {

// EffectiveExpression returns a reference, so the answer for an ungoverned side needs an object
// that outlives the call.
const std::u16string kNoExpression;

// The metric function of each side, in side order: what a bare glyph name asks for.
constexpr std::u16string_view kSideFunctions[6] = {u"lsb", u"rsb", u"aw", u"tsb", u"bsb", u"ah"};

// How deep the glyphs whose linked metrics are brought up to date for an expression are nested on
// this thread.
thread_local int32_t tLinkDepth = 0;

// Counts one nesting level for as long as it lives, so the count also drops when the nested update
// throws. A copy would lower the count without having raised it, hence no copying.
struct TLinkLevel {
  TLinkLevel() { ++tLinkDepth; }
  ~TLinkLevel() { --tLinkDepth; }
  TLinkLevel(const TLinkLevel&) = delete;
  TLinkLevel& operator=(const TLinkLevel&) = delete;
};

// Every function of the vocabulary but self: the six metrics, the six box edges and extents, the
// snap to a vertical metric and the two component references.
bool KnownFunction(std::u16string_view aFunction) {
  for (std::u16string_view f : kSideFunctions)
    if (aFunction == f) return true;
  // The name umm is not listed because ExpressionCallback has already turned it into comp when it
  // asks.
  for (std::u16string_view f : {u"bl", u"br", u"bw", u"bt", u"bb", u"bh", u"snap", u"base", u"comp"})
    if (aFunction == f) return true;
  return false;
}

double Width(const TDoubleRect& aBox) { return aBox.Right - aBox.Left; }
// With y up, Bottom is the larger number: Top -10 and Bottom 700 give 710.
double Height(const TDoubleRect& aBox) { return aBox.Bottom - aBox.Top; }

}  // namespace

void TOutlineMetrics::Changed() {
  if (fOnChange) fOnChange(this);
}

void TOutlineMetrics::Assign(const TOutlineMetrics& aSource) {
  fHorizontalOffset = aSource.fHorizontalOffset;
  fAdvanceWidth = aSource.fAdvanceWidth;
  fVerticalOffset = aSource.VerticalOffset();
  fAdvanceHeight = aSource.fAdvanceHeight;
  // The member pointer tables are in side order, so one index picks the same side in both objects.
  for (int32_t s = 0; s < 6; ++s) {
    this->*kTargets[s] = aSource.*kTargets[s];
    this->*kExpressions[s] = aSource.*kExpressions[s];
  }
}

void TOutlineMetrics::Clear() { fHorizontalOffset = fAdvanceWidth = fVerticalOffset = fAdvanceHeight = 0; }

// The targets stay: a side set to etLayer is left without a text and counts as unlinked, while one
// set to etGlyph is still governed by the glyph's expression.
void TOutlineMetrics::ClearExpressions() {
  for (auto e : kExpressions) (this->*e).clear();
}

// Relies on UpdateLinkedMetrics leaving the flag true for sides without an expression, so only
// failed or over-determined sides lose their target. The expression text itself is kept.
void TOutlineMetrics::ClearInvalidExpressions() {
  UpdateLinkedMetrics();
  for (int32_t s = 0; s < 6; ++s)
    if (!(this->*kValid[s])) SetTarget(static_cast<TExpressionDestination>(s), etValue);
}

// ---- values ----

TDoubleRect TOutlineMetrics::InkBox() const { return fParent ? fParent->Outline().BoundingBoxInk() : TDoubleRect{}; }
TDoubleRect TOutlineMetrics::PointBox() const { return fParent ? fParent->Outline().BoundingBox() : TDoubleRect{}; }
TDoubleRect TOutlineMetrics::RevSlantedBox() const {
  return fParent ? fParent->Outline().BoundingBoxRevSlanted() : TDoubleRect{};
}

double TOutlineMetrics::ValueLSB() const { return InkBox().Left - fHorizontalOffset; }
// With offset 0, advance 600 and ink ending at 560 the result is 40; ink reaching past the advance
// gives a negative bearing.
double TOutlineMetrics::ValueRSB() const { return fHorizontalOffset + fAdvanceWidth - InkBox().Right; }
double TOutlineMetrics::ValueLSBSlanted() const { return RevSlantedBox().Left - fHorizontalOffset; }
double TOutlineMetrics::ValueRSBSlanted() const { return fHorizontalOffset + fAdvanceWidth - RevSlantedBox().Right; }
// The vertical offset is the y of the advance box's upper edge: offset 880 and highest ink at 700
// give 180.
double TOutlineMetrics::ValueTSB() const { return fVerticalOffset - InkBox().Bottom; }
// The lower edge lies at offset minus advance height. Offset 880, height 1000 and lowest ink at
// -10 put the edge at -120 and give 110.
double TOutlineMetrics::ValueBSB() const { return fAdvanceHeight - fVerticalOffset + InkBox().Top; }
int32_t TOutlineMetrics::IntValueHmxtLSB() const { return Round32(PointBox().Left - fHorizontalOffset); }
int32_t TOutlineMetrics::IntValueHmxtRSB() const {
  return Round32(fHorizontalOffset + fAdvanceWidth - PointBox().Right);
}
int32_t TOutlineMetrics::IntValueHmxtTSB() const { return Round32(fVerticalOffset - PointBox().Bottom); }
int32_t TOutlineMetrics::IntValueHmxtBSB() const {
  return Round32(fAdvanceHeight - fVerticalOffset + PointBox().Top);
}

// ---- setters ----

void TOutlineMetrics::MoveOutlineToOffset(double aX) {
  // The offset field is not updated here; the outline takes the whole shift. With the offset at 0
  // the argument therefore acts as a distance, and a second call with the same value moves the
  // outline again. Without a parent nothing moves, but Changed is still called.
  if (SameValueLoose(fHorizontalOffset, aX)) return;
  if (fParent) fParent->Outline().MoveOutline(aX - fHorizontalOffset, 0);
  Changed();
}

void TOutlineMetrics::InitAW(double aAW) {
  // Clamped before the comparison, so a negative value on an advance that is already 0 reports
  // nothing.
  if (aAW < 0) aAW = 0;
  if (SameValueLoose(fAdvanceWidth, aAW)) return;
  fAdvanceWidth = aAW;
  Changed();
}

void TOutlineMetrics::InitAH(double aAH) {
  if (aAH < 0) aAH = 0;
  if (SameValueLoose(fAdvanceHeight, aAH)) return;
  fAdvanceHeight = aAH;
  Changed();
}

void TOutlineMetrics::SetVerticalOffset(double aVerticalOffset) {
  if (SameValueLoose(fVerticalOffset, aVerticalOffset)) return;
  fVerticalOffset = aVerticalOffset;
  Changed();
}

// Does nothing for free metrics or for a glyph outside a font container.
void TOutlineMetrics::MoveUsingComposites(double aDiffX) {
  TGlyphContainer* glyph = fParent ? fParent->Glyph() : nullptr;
  if (glyph && glyph->FontContainer()) glyph->FontContainer()->MoveCompositeMembers(glyph, aDiffX);
}

void TOutlineMetrics::InitMetrics(double aLSB, double aAW, bool aPropagate) {
  const double d = aLSB - InkBox().Left;
  // Ink starting at 30 with an LSB of 50 moves the outline by 20, and the components placing this
  // glyph by -20, so that its shape stays in place inside the composites.
  if (!SameValueLoose(d, 0)) {
    MoveOutlineToOffset(d);
    if (aPropagate) MoveUsingComposites(-d);
  }
  InitAW(aAW);
}

void TOutlineMetrics::InitMetricsQS13(double aLSB, double aAW) {
  fLegacyQS13LSB = aLSB;
  InitAW(aAW);
}

void TOutlineMetrics::FixLSB() {
  const double d = fLegacyQS13LSB - InkBox().Left;
  // After a move the ink starts at the stored LSB, so calling this again straight away does
  // nothing.
  if (std::fabs(d) <= 0.5) return;
  MoveOutlineToOffset(d);
  MoveUsingComposites(-d);
}

void TOutlineMetrics::InitHmtxMetrics(double aLSB, double aAW) {
  // The outline is not touched yet: an LSB of 52 with the point box starting at 50 leaves a
  // difference of 2 for the layer to apply.
  fHorDiff = aLSB - PointBox().Left;
  InitAW(aAW);
}

void TOutlineMetrics::InitSB(int32_t aLSB, int32_t aRSB) {
  SetLSBValueQS14(aLSB);
  // The box is read after the move, but a horizontal move leaves its width alone: bearings 50 and
  // 30 around ink 400 wide give an advance of 480.
  InitAW(aLSB + Width(InkBox()) + aRSB);
}

void TOutlineMetrics::InitVerticalMetrics(double aTSB, double aAH) {
  SetVerticalOffset(fVerticalOffset + (aTSB - ValueTSB()));
  InitAH(aAH);
}

void TOutlineMetrics::InitVerticalMetricsOffset(double aOffset, double aAH) {
  // The offset passed in is the lower edge of the advance box, while the field holds the upper
  // one: -120 with height 1000 stores 880.
  SetVerticalOffset(aOffset + aAH);
  InitAH(aAH);
}

void TOutlineMetrics::SetLSBValueQS14(double aLSB) {
  const double d = aLSB - ValueLSBSlanted();
  // Nothing to report when the side is where it should be: the linked-metrics pass sets every
  // linked LSB again, and only a real move marks its layer changed.
  if (SameValueLoose(d, 0)) return;
  // Outline and advance shift by the same amount. Going from LSB 40 to 50 takes a right edge at
  // 560 to 570 and an advance of 600 to 610, so the RSB stays 40, unless the advance would fall
  // below 0 and is clamped. One call can raise Changed several times, so a handler has to accept
  // repeats.
  MoveOutlineToOffset(d);
  InitAW(fAdvanceWidth + d);
  Changed();
}

// Only the advance changes and the outline stays: LSB, width and the new RSB, all along the slant,
// add up to it.
void TOutlineMetrics::SetRSBValueQS14(int32_t aRSB) { InitAW(ValueLSBSlanted() + Width(RevSlantedBox()) + aRSB); }

void TOutlineMetrics::SetTSBValueQS14(int32_t aTSB) {
  const double d = aTSB - ValueTSB();
  // Raising offset and height by the same amount keeps the lower edge in place: offset 880 and
  // height 1000 become 900 and 1020 for 20 more units, with the edge at -120 both times. The
  // height is rounded before the difference is added.
  SetVerticalOffset(fVerticalOffset + d);
  InitAH(IntValueAH() + d);
}

void TOutlineMetrics::SetBSBValueQS14(int32_t aBSB) {
  const double d = aBSB - ValueBSB();
  InitAH(IntValueAH() + d);
}

void TOutlineMetrics::VFInc(double aDeltaHorOffset, double aDeltaHorAdvWth, double aDeltaVerOffset,
                            double aDeltaVerAdvHgt) {
  // Adding the current offset cancels the subtraction in MoveOutlineToOffset, so the outline moves
  // by exactly the delta.
  MoveOutlineToOffset(fHorizontalOffset + aDeltaHorOffset);
  fAdvanceWidth += aDeltaHorAdvWth;
  fVerticalOffset += aDeltaVerOffset;
  fAdvanceHeight += aDeltaVerAdvHgt;
}

// ---- comparisons ----

bool TOutlineMetrics::EqualHorizontal(const TOutlineMetrics& aOther) const {
  // Compared after rounding, so bearings of 49.6 and 50.4 count as equal.
  return IntValueLSB() == aOther.IntValueLSB() && IntValueAW() == aOther.IntValueAW();
}

bool TOutlineMetrics::EqualHorizontalSlanted(const TOutlineMetrics& aOther) const {
  return IntValueLSBSlanted() == aOther.IntValueLSBSlanted() && IntValueAW() == aOther.IntValueAW();
}

bool TOutlineMetrics::UseBaseLeft() const { return EffectiveIsBase(edLSB); }
bool TOutlineMetrics::UseBaseWidth() const { return EffectiveIsBase(edAW); }
// Left side and width both taken from the base settle the right side as well, even when the RSB
// has no expression.
bool TOutlineMetrics::UseBaseRight() const { return EffectiveIsBase(edRSB) || (UseBaseLeft() && UseBaseWidth()); }

// ---- targets and expressions ----

void TOutlineMetrics::SetTarget(TExpressionDestination aSide, TExpressionTarget aTarget) {
  if (aTarget == Target(aSide)) return;
  this->*kTargets[aSide] = aTarget == etReset ? etValue : aTarget;
  Changed();
}

void TOutlineMetrics::SetExpression(TExpressionDestination aSide, std::u16string_view aExpression) {
  const std::u16string_view text = TrimBlanks(aExpression);
  std::u16string& stored = this->*kExpressions[aSide];
  // Compared after trimming, so a text that differs only in surrounding blanks reports nothing.
  // The validity flag keeps the previous result until the next UpdateLinkedMetrics.
  if (text == stored) return;
  stored = text;
  Changed();
}

const std::u16string& TOutlineMetrics::EffectiveExpression(TExpressionDestination aSide) const {
  switch (Target(aSide)) {
    case etGlyph: {
      const TGlyphContainer* glyph = fParent ? fParent->Glyph() : nullptr;
      return glyph ? glyph->Expressions[aSide] : kNoExpression;
    }
    case etLayer:
      return Expression(aSide);
    default:
      return kNoExpression;
  }
}

// ---- linked metrics ----

void TOutlineMetrics::UpdateLinkedMetrics() {
  // Reset before the early return below, so a side whose expression was removed does not keep an
  // old failure.
  for (auto v : kValid) this->*v = true;
  bool has[6];
  for (int32_t s = 0; s < 6; ++s) has[s] = !EffectiveExpression(static_cast<TExpressionDestination>(s)).empty();
  // Nothing to evaluate for most glyphs.
  if (!(has[edLSB] || has[edRSB] || has[edAW] || has[edTSB] || has[edBSB] || has[edAH])) return;
  // Decided by which expressions exist, not by which succeed: an LSB expression that fails still
  // rules out the AW next to an RSB expression.
  const bool widthOverDetermined = has[edLSB] && has[edRSB];
  const bool heightOverDetermined = has[edTSB] && has[edBSB];

  // All sides are evaluated before any is set, so an expression does not see a value this pass has
  // just applied to another side.
  int32_t result[6] = {};
  for (int32_t s = 0; s < 6; ++s) {
    if (!has[s]) continue;
    const auto side = static_cast<TExpressionDestination>(s);
    if ((side == edAW && widthOverDetermined) || (side == edAH && heightOverDetermined)) {
      this->*kValid[s] = false;
      continue;
    }
    TBasicExpression expression(
        [this](TBasicExpression& aSender, TExpressionDestination aDestination, const std::u16string& aFunction,
               const std::vector<std::u16string>& aParams, bool& aValid, double& aValue) {
          ExpressionCallback(aSender, aDestination, aFunction, aParams, aValid, aValue);
        },
        side);
    // The text is copied by the evaluator before any callback runs.
    if (expression.Process(EffectiveExpression(side))) result[s] = expression.Value();
    else this->*kValid[s] = false;
  }

  const auto applies = [&](TExpressionDestination aSide) { return has[aSide] && this->*kValid[aSide]; };
  // The result is whole: a side that already rounds to it stays where it is, so that a link never
  // moves an outline by a fraction of a unit (a curve's extreme rarely falls on a whole unit).
  if (applies(edLSB) && result[edLSB] != IntValueLSBSlanted()) SetLSBValueQS14(result[edLSB]);
  // Comes after the LSB because it computes the advance from where the outline now stands.
  if (applies(edRSB)) SetRSBValueQS14(result[edRSB]);
  if (!widthOverDetermined) {
    // Has to follow the LSB, whose setter also changes the advance: applied earlier, an advance of
    // 600 would end up as 610 after an LSB move of 10. With an RSB but no LSB expression, advance
    // 600, right edge 500 and RSB 40 then move the outline by 60.
    if (applies(edAW)) InitAW(result[edAW]);
    // The advance moved the right edge: the outline follows so that the RSB holds again.
    if (has[edRSB] && !has[edLSB] && fExpressionValidRSB)
      MoveOutlineToOffset(ValueAW() - RevSlantedBox().Right - result[edRSB]);
  }
  if (applies(edTSB)) SetTSBValueQS14(result[edTSB]);
  if (applies(edBSB)) SetBSBValueQS14(result[edBSB]);
  if (!heightOverDetermined) {
    if (applies(edAH)) InitAH(result[edAH]);
    // The vertical counterpart moves the advance box, not the outline: height 1000, lowest y -200
    // and BSB 100 give offset 700, which puts the lower edge at -300.
    if (has[edBSB] && !has[edTSB] && fExpressionValidBSB)
      SetVerticalOffset(ValueAH() + RevSlantedBox().Top - result[edBSB]);
  }
}

void TOutlineMetrics::ExpressionCallback(TBasicExpression&, TExpressionDestination aDestination,
                                         const std::u16string& aFunction, const std::vector<std::u16string>& aParams,
                                         bool& aValid, double& aValue) {
  // Every return before aValid is set to true refuses the name or function.
  aValid = false;
  TGlyphContainer* glyph = fParent ? fParent->Glyph() : nullptr;
  TFontContainer* font = glyph ? glyph->FontContainer() : nullptr;
  std::u16string_view function = aFunction == u"umm" ? std::u16string_view(u"comp") : std::u16string_view(aFunction);

  // 2. This layer's current value of the side, once the glyph's components are placed.
  if (function == u"self" && aParams.empty()) {
    if (!glyph || !glyph->Has(gsAutoAttachProcessed)) return;
    // The advance width is handed out unrounded, the other five sides rounded.
    switch (aDestination) {
      case edLSB: aValue = IntValueLSBSlanted(); break;
      case edRSB: aValue = IntValueRSBSlanted(); break;
      case edAW: aValue = fAdvanceWidth; break;
      case edTSB: aValue = IntValueTSB(); break;
      case edBSB: aValue = IntValueBSB(); break;
      case edAH: aValue = IntValueAH(); break;
    }
    aValid = true;
    return;
  }
  // 3. A bare name asks for the side's own metric of that glyph.
  if (function.empty()) function = kSideFunctions[aDestination];
  // A glyph can only have come from a parent layer, so from here on fParent is used without a
  // test.
  if (aParams.size() > 2 || !glyph || !font || !KnownFunction(function)) return;
  const std::u16string* glyphName = aParams.size() > 0 ? &aParams[0] : nullptr;
  const std::u16string* masterName = aParams.size() > 1 ? &aParams[1] : nullptr;

  // 4. The location: the master named, else this layer's own.
  TBaseLayer* layer = fParent->BaseLayer();
  if (masterName) {
    TFontMaster* master = nullptr;
    if (!font->FontMasters().FindByName(*masterName, master)) return;
    layer = master;
  }

  // 5. A vertical box edge on one of the master's vertical metrics.
  if (function == u"snap") {
    if (!glyphName || !layer || (aDestination != edTSB && aDestination != edBSB)) return;
    // The instance has to stay alive while its metrics are read through the reference.
    const std::unique_ptr<TMetricsInstance> instance = font->FontMasters().MetricsNeeded(*layer);
    const TVariationMetrics& m = instance->Metrics();
    double metric = 0;
    // For snap the first parameter is the name of a vertical metric, not of a glyph; baseline and
    // origin keep the 0.
    if (*glyphName == u"typoascender") metric = m.TypoAscender;
    else if (*glyphName == u"typodescender") metric = m.TypoDescender;
    else if (*glyphName == u"xheight") metric = m.xHeight;
    else if (*glyphName == u"capheight") metric = m.CapHeight;
    else if (*glyphName != u"baseline" && *glyphName != u"origin") return;
    const TDoubleRect ink = InkBox();
    // Chosen so that the advance box's edge lands on the metric: metric 700 and highest ink at 712
    // give a TSB of -12, and 712 - 12 is 700.
    aValue = aDestination == edTSB ? metric - ink.Bottom : ink.Top - metric;
    aValid = true;
    return;
  }

  // 6. The glyph the value comes from, and the component it is measured against.
  TOutlineElements& elements = fParent->Outline().Elements();
  TGlyphContainer* source = glyph;
  double scale = 1;
  int32_t component = -1;
  if (function == u"base") {
    TOutlineComponent* first = nullptr;
    // base() needs a component as the first element, with its glyph resolved; a plain contour
    // there makes the expression invalid.
    if (elements.Count() == 0 || !elements.ElementAsComponent(0, first) || !first->Component().Glyph()) return;
    source = first->Component().Glyph();
    component = 0;
    scale = first->Component().xScale;
  } else if (glyphName && !font->GlyphByName(*glyphName, source)) {
    return;
  }
  // 9. The component placing the glyph named.
  if (function == u"comp") {
    if (!glyphName) return;
    const bool last = aDestination == edRSB || aDestination == edBSB;
    component = last ? elements.FindLast(*glyphName) : elements.FindFirst(*glyphName);
    // A negative index means that no component of this outline places the named glyph.
    if (component < 0) return;
  }

  // 7. The source's linked metrics first, then its layer at the location.
  if (tLinkDepth >= kMaxLinkDepth) return;
  {
    const TLinkLevel level;
    // The depth test above is what ends a chain here when two glyphs name each other. The level
    // covers just this call, so several references in one expression do not add up.
    source->UpdateLinkedMetrics(false);
  }
  std::unique_ptr<TLayerInstance> instance;
  TBaseGlyphLayer* sourceLayer = nullptr;
  if (layer) {
    // The instance is held until the method returns, because sourceLayer and src refer to the
    // layer it provides.
    instance = source->Layers().InstanceNeededEx(*layer);
    sourceLayer = &instance->Layer();
  } else {
    // A layer without a location (a font without masters): the glyph's own layer or main layer.
    sourceLayer = source == glyph ? fParent : &source->MainLayer();
  }
  const TOutlineMetrics& src = sourceLayer->Metrics();

  // 10. Relative to a component of this outline.
  if (component >= 0) {
    const TBaseLayer* at = fParent->BaseLayer();
    // The angle is turned from degrees into radians, taken at this layer's location when it has
    // one.
    const double angle = (at ? font->ItalicAngle(*at) : font->ItalicAngle()) * M_PI / 180;
    const TDoubleRect box = fParent->Outline().GetSkewedBoundingBox(component, angle);
    const TDoubleRect own = RevSlantedBox(), ink = InkBox();
    const double s = std::fabs(scale);
    switch (aDestination) {
      // Makes the component, not the whole outline, stand at the source's bearing. Source LSB 40,
      // outline starting at 20 and component at 60 give 0: the outline moves by -20 and the
      // component starts at 40. A negative scale mirrors the component, so the source's right
      // bearing then counts on the left.
      case edLSB: aValue = (scale < 0 ? s * src.ValueRSBSlanted() : s * src.ValueLSBSlanted()) + own.Left - box.Left; break;
      case edRSB: aValue = (scale < 0 ? s * src.ValueLSBSlanted() : s * src.ValueRSBSlanted()) - own.Right + box.Right; break;
      // The advances are taken over as they are, without the component's scale or position.
      case edAW: aValue = src.ValueAW(); break;
      case edAH: aValue = src.ValueAH(); break;
      case edTSB: aValue = src.ValueTSB() - ink.Bottom + box.Bottom; break;
      case edBSB: aValue = src.ValueBSB() + ink.Top - box.Top; break;
    }
    aValid = true;
    return;
  }

  // 8. A metric or a box edge of the source layer; this very side of this very layer is refused.
  const bool self = sourceLayer == fParent;
  for (int32_t s = 0; s < 6; ++s) {
    if (function != kSideFunctions[s]) continue;
    // Refuses just the side being computed; another side of this layer, or the same side on
    // another layer, can be asked for.
    if (self && s == aDestination) return;
    switch (static_cast<TExpressionDestination>(s)) {
      case edLSB: aValue = src.ValueLSBSlanted(); break;
      case edRSB: aValue = src.ValueRSBSlanted(); break;
      case edAW: aValue = src.ValueAW(); break;
      case edTSB: aValue = src.ValueTSB(); break;
      case edBSB: aValue = src.ValueBSB(); break;
      case edAH: aValue = src.ValueAH(); break;
    }
    aValid = true;
    return;
  }
  const TDoubleRect box = sourceLayer->Outline().BoundingBoxInk();
  if (function == u"bl") aValue = box.Left;
  else if (function == u"br") aValue = box.Right;
  else if (function == u"bw") aValue = Width(box);
  else if (function == u"bt") aValue = box.Bottom;
  else if (function == u"bb") aValue = box.Top;
  else if (function == u"bh") aValue = Height(box);
  else return;
  aValid = true;
}

}  // namespace vm::fe
