/*
 * Keeps the record of one shaped glyph from its creation through lookups and layout to hit testing
 * and text output. A constructor copies the character's properties and the metrics out of an
 * instance shared with other records, whose outline layer is made only when something asks for it.
 * Lookups then either add to the adjustments or tie the record to another glyph, and cursive links
 * form a chain walked back to its first glyph. Layout fills the pen position, cell and scale, from
 * which the outline box is worked out once and kept until dropped.
 */
#include "fontengine/shaping/glyphpositioning.h"

#include <algorithm>
#include <cmath>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/core/recycledblocks.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/shaping/smarttext.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/mirrorjoin.h"

namespace vm::fe {

// A record that grows past the largest recycled block stops the build here.
static_assert(sizeof(TGlyphPositioning) <= kMaxRecycledBlock);
void* TGlyphPositioning::operator new(size_t aSize) { return AllocateRecycled(aSize); }
void TGlyphPositioning::operator delete(void* aPointer, size_t aSize) { FreeRecycled(aPointer, aSize); }

TCharProperties TCharProperties::Of(int32_t aCodepoint) {
  // A negative code point yields no mapping and undefined joining, which the record's constructor
  // turns into an unassigned, non-joining character.
  if (aCodepoint < 0) return {};
  return {UnicodeNames().GetUnicodeCodePointInfo(aCodepoint),
          ArabicShapingEntries().GetArabicShapingEntry(static_cast<uint32_t>(aCodepoint))};
}

TRecordMetrics TRecordMetrics::Of(TGlyphLayerNew& aLayer) {
  return {LayerAdvanceWidth(aLayer), static_cast<int16_t>(-RoundValue(aLayer.Metrics().HorizontalOffset()))};
}

TGlyphInstance TGlyphInstance::Of(const TShapingGlyph& aGlyph, const TBaseLayer* aLayer) {
  TGlyphInstance out;
  out.fGlyph = &aGlyph;
  out.fLayer = aLayer;
  const TGlyphContainer& glyph = aGlyph.Container();
  // Only the main layer of a pending glyph can take this path. Returning before Object() is called
  // is what leaves the glyph unread; any other case makes the layer instance at once to measure
  // it.
  if (!aLayer && glyph.IsPending() && glyph.FontContainer())
    if (const auto told = glyph.FontContainer()->PendingGlyphMetrics(glyph)) {
      out.Metrics = {told->AdvanceWidth, static_cast<int16_t>(-RoundValue(told->HorizontalOffset))};
      return out;
    }
  out.Metrics = TRecordMetrics::Of(out.Object().Layer());
  return out;
}

TLayerInstance& TGlyphInstance::Object() const {
  // Made once and then kept, so references handed out stay valid as long as this instance does.
  if (!fObject) fObject = fGlyph->InstanceNeededEx(fLayer);
  return *fObject;
}

// This form reaches the run through the segment, so the segment must not be null; the next
// constructor accepts a null one.
TGlyphPositioning::TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer,
                                     TSmartChar* aSmartChar, int32_t aOriginalCodepoint)
    : TGlyphPositioning(aScriptSegment, aGlyph, aScriptSegment->Root()->InstanceNeeded(*aGlyph, aLayer), aSmartChar,
                        aOriginalCodepoint, aScriptSegment->Root()->CharProperties(aOriginalCodepoint)) {}

TGlyphPositioning::TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TGlyphInstance& aInstance,
                                     TSmartChar* aSmartChar, int32_t aOriginalCodepoint, const TCharProperties& aProperties)
    : fScriptSegment(aScriptSegment),
      fGlyph(aGlyph),
      fInstance(&aInstance),
      fOriginalCodepoint(aOriginalCodepoint),
      fOrgOTTypeUsed(aGlyph->OTTypeUsed()) {
  SetSmartChar(aSmartChar);
  fUnicodeMapping = aProperties.Mapping;
  if (fUnicodeMapping) {
    fBidiClass = fUnicodeMapping->BidiClass;
    fOriginalGeneralCategory = fUnicodeMapping->GeneralCategory;
  }
  // The Arabic shaping data decides where it has an entry. Otherwise marks and format characters
  // are transparent, so letters join across them, and the rest do not join.
  const TOpenTypeJoiningTypes jt = aProperties.Joining;
  if (jt != OTJTUndefined)
    fJoiningType = jt;
  else
    fJoiningType = (fOriginalGeneralCategory == gcNonspacingMark || fOriginalGeneralCategory == gcEnclosingMark ||
                    fOriginalGeneralCategory == gcFormat)
                       ? OTJTTransparent
                       : OTJTNonJoining;
  // The placement starts at the layer's own offset, not at 0, and value lookups add to it.
  fXPlacementVal = aInstance.Metrics.XPlacement;
  fAdvanceWidth = aInstance.Metrics.AdvanceWidth;
  if (aScriptSegment) aScriptSegment->NoteGlyph(aGlyph);
}

TGlyphPositioning::TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer,
                                     const TGlyphPositioning& aOrg)
    : TGlyphPositioning(aScriptSegment, aGlyph, aLayer, aOrg.fSmartChar, aGlyph->PreferredCodePoint()) {
  // The delegated constructor has just set these three from the new glyph's own character, so they
  // are overwritten afterwards. A ligature without a code point would otherwise count as
  // unassigned and non-joining; its mapping and code point stay its own.
  fOriginalGeneralCategory = aOrg.fOriginalGeneralCategory;
  fJoiningType = aOrg.fJoiningType;
  fBidiClass = aOrg.fBidiClass;
}

void TGlyphPositioning::SetGlyph(TShapingGlyph* aGlyph, const TGlyphInstance& aInstance) {
  (void)LeftSideBearing();  // the side bearing of the glyph the record was made with
  fGlyph = aGlyph;
  fInstance = &aInstance;
  if (fScriptSegment) fScriptSegment->GlyphChanged(aGlyph);
}

TGlyphLayerNew& TGlyphPositioning::Layer() const { return fInstance->Object().Layer(); }

void TGlyphPositioning::SetSmartChar(TSmartChar* aSmartChar) {
  fSmartChar = aSmartChar;
  // The character now leads to this record, replacing the one it led to before. Clearing the link
  // with null leaves the old character's destination untouched.
  if (aSmartChar) aSmartChar->SetDestination(this);
}

int32_t TGlyphPositioning::LeftSideBearing() const {
  // Tested before the kept value, so the answer follows the current glyph's kind even after a
  // bearing was measured.
  if (ActsAsMark()) return 0;
  if (!fLeftSideBearingKnown) {
    fLeftSideBearing = LayerLeftSideBearing(Layer());
    fLeftSideBearingKnown = true;
  }
  return fLeftSideBearing;
}

bool TGlyphPositioning::IsPlaceholder() const { return fSmartChar && fSmartChar->CharType() == ctPlaceholder; }
bool TGlyphPositioning::IsSelected() const { return fSmartChar && fSmartChar->InSelection(); }

std::string TGlyphPositioning::GlyphName() const { return IsNewLine() ? "newline" : fGlyph->GlyphName(); }

std::string TGlyphPositioning::GlyphType() const {
  static const char* const kNames[] = {"Unassigned", "Base", "Ligature", "Mark", "Component", "Automatic"};
  const int t = fGlyph->OTTypeUsed();
  return t >= 0 && t <= 5 ? kNames[t] : "Unassigned";
}

int32_t TGlyphPositioning::AdvanceWidth() const {
  // Uses the kind at creation, not the current one: a record made for a mark keeps advance 0 after
  // SetGlyph gives it a base glyph.
  if (IsNewLine() || fOrgOTTypeUsed == gotMark) return 0;
  return fAdvanceWidth;
}

bool TGlyphPositioning::ActsAsMark2() const {
  const int32_t cp = fGlyph->PreferredCodePoint();
  const TUnicodeMapping* m = cp >= 0 ? UnicodeNames().GetUnicodeCodePointInfo(cp) : nullptr;
  // Without character data the glyph's own kind decides. With it, format characters count as marks
  // too, which ActsAsMark does not look at.
  if (!m) return ActsAsMark();
  return m->GeneralCategory == gcNonspacingMark || m->GeneralCategory == gcEnclosingMark || m->GeneralCategory == gcFormat;
}

// Adds to what earlier lookups left: placements of -50 and then 20 end at -30 on top of the
// layer's offset.
void TGlyphPositioning::SetLayoutPosValue(const TOTGPOSValue& aValue) {
  fXAdvance = static_cast<int16_t>(fXAdvance + aValue.fXAdvance);
  fYAdvance = static_cast<int16_t>(fYAdvance + aValue.fYAdvance);
  fXPlacementVal = static_cast<int16_t>(fXPlacementVal + aValue.fXPlacement);
  fYPlacement = static_cast<int16_t>(fYPlacement + aValue.fYPlacement);
}

// Unlike SetLayoutPosValue this replaces the placement. A record hangs on a base as a mark or on a
// previous glyph as a cursive link, so setting one clears the other.
void TGlyphPositioning::SetLayoutPosMark(TGlyphPositioning* aBase, TPoint aDiffXY, bool aIsCursive, bool aVerticalAdjustFirst) {
  fPlacementGlyphAdjkPos = nullptr;
  if (aIsCursive) {
    fConnectGlyphCursPrev = aBase;
    aBase->fConnectGlyphCursNext = this;
    fPlacementGlyphMarkPos = nullptr;
    if (aVerticalAdjustFirst) {
      fCursiveAdjust = true;
      // The link to the previous glyph must already be set, because the walk to the start of the
      // chain begins with it.
      SequenceNeedsCursAlignment();
    }
  } else {
    if (fConnectGlyphCursPrev) {
      // The neighbour's forward link is cleared only if it still points here; it may have been
      // connected to another glyph since.
      if (fConnectGlyphCursPrev->fConnectGlyphCursNext == this) fConnectGlyphCursPrev->fConnectGlyphCursNext = nullptr;
      fConnectGlyphCursPrev = nullptr;
    }
    fPlacementGlyphMarkPos = aBase;
  }
  fXPlacementMrk = static_cast<int16_t>(aDiffXY.X);
  fYPlacement = static_cast<int16_t>(aDiffXY.Y);
  // Drops earlier value placements together with the layer's offset, leaving the anchor distance
  // as the only horizontal shift.
  fXPlacementVal = 0;
}

void TGlyphPositioning::SequenceNeedsCursAlignment() {
  TGlyphPositioning* g = this;
  // The flag goes on the first glyph of the chain, whichever member asks. The bound ends the walk
  // should the links form a loop.
  for (int guard = 0; g->fConnectGlyphCursPrev && guard < 1 << 20; ++guard) g = g->fConnectGlyphCursPrev;
  g->NeedsCursAlignment = true;
}

void TGlyphPositioning::CursForceBaseline() {
  int32_t sum = 0;
  TGlyphPositioning* g = this;
  TGlyphPositioning* first = this;
  for (int guard = 0; g && guard < 1 << 20; ++guard) {
    if (!g->fConnectGlyphCursPrev) {
      first = g;
      break;
    }
    sum += g->fYPlacement;
    g = g->fConnectGlyphCursPrev;
  }
  // Cancels the offsets between the first glyph and this one, bringing this one to the baseline.
  // With offsets 100 and -30 after the first glyph the sum is 70, the first gets -70, and -70 +
  // 100 - 30 is 0. Called on the first glyph itself, it sets 0.
  first->fYPlacement = static_cast<int16_t>(-sum);
}

void TGlyphPositioning::ResetPosition() {
  fLeft = fBase = 0;
  fXAdvance = fYAdvance = fXPlacementVal = fXPlacementMrk = fYPlacement = 0;
  // The box was placed from the old pen position and has to be worked out again. Attachment links
  // and the advance width are kept.
  fBoundingBoxRetrieved = false;
}

// Shifts the pen and cell but not an outline box already worked out; Scroll is the form that drops
// it as well.
void TGlyphPositioning::Move(double aDX, double aDY) {
  fLeft += aDX;
  fRight += aDX;
  fBase += aDY;
  fTop += aDY;
  fBottom += aDY;
}

void TGlyphPositioning::Scroll(double aX, double aY) {
  Move(aX, aY);
  fBoundingBoxRetrieved = false;
}

TRect TGlyphPositioning::SelectedRect() const {
  return {static_cast<int32_t>(RoundValue(fLeft)), static_cast<int32_t>(RoundValue(fTop)),
          static_cast<int32_t>(RoundValue(fRight)), static_cast<int32_t>(RoundValue(fBottom))};
}

bool TGlyphPositioning::InCell(TPointF aPos) const {
  // The position comes in unscaled and is brought to pixels first: 200 at scale 0.5 is compared as
  // 100. Edges count as inside, so a point on a shared edge lies in both cells.
  const double x = aPos.X * fScale, y = aPos.Y * fScale;
  return x >= fLeft && x <= fRight && y >= fTop && y <= fBottom;
}

const TDoubleRect& TGlyphPositioning::OutlineBoundingBox() {
  if (!fBoundingBoxRetrieved) {
    // The layer's box for the draw mode in font units (y up), placed at the pen in pixels (y down).
    const TDoubleRect b = Layer().BoundingBoxByMode(static_cast<TGlyphDrawMode>(fGlyphDrawMode));
    // Taking the larger and smaller value makes the order of the layer's top and bottom
    // irrelevant. With the base at 100 and scale 0.05, a top of 700 lands at 65 and a bottom of
    // -200 at 110.
    const double top = std::max(b.Top, b.Bottom), bottom = std::min(b.Top, b.Bottom);
    fOutlineBoundingBox = {fLeft + b.Left * fScale, fBase - top * fScale, fLeft + b.Right * fScale, fBase - bottom * fScale};
    fBoundingBoxRetrieved = true;
  }
  return fOutlineBoundingBox;
}

bool TGlyphPositioning::InBoundingBox(TPointF aPos) {
  const TDoubleRect& b = OutlineBoundingBox();
  const double x = aPos.X * fScale, y = aPos.Y * fScale;
  return x >= b.Left && x <= b.Right && y >= b.Top && y <= b.Bottom;
}

bool TGlyphPositioning::GlyphAtPos(TPointF aPos, bool aPrecise) {
  if (!InBoundingBox(aPos)) return false;
  // At scale 0 the division below is impossible, so the box decides.
  if (!aPrecise || fScale == 0) return true;
  // The point in font units from the glyph's origin (y up).
  const TCoordinatePoint at{aPos.X - fLeft / fScale, fBase / fScale - aPos.Y};
  switch (fGlyph->Container().ModeNormalized(static_cast<TGlyphDrawMode>(fGlyphDrawMode))) {
    case gdmColorCOLR:
    case gdmColorDev: return Layer().ColorGlyphAtPos(at);
    case gdmColorSVG:
    case gdmColorSBIX: return true;
    default: return Layer().OutlineAtPos(at);
  }
}

bool TGlyphPositioning::GlyphInRect(const TRect& aRect) {
  const TDoubleRect& b = OutlineBoundingBox();
  // Rounding outward keeps partly covered pixels: 10.2 to 19.5 becomes 10 to 20. The strict
  // comparisons then leave out a rectangle that merely starts at 20.
  const int32_t l = static_cast<int32_t>(std::floor(b.Left)), t = static_cast<int32_t>(std::floor(b.Top));
  const int32_t r = static_cast<int32_t>(std::ceil(b.Right)), btm = static_cast<int32_t>(std::ceil(b.Bottom));
  return l < aRect.Right && r > aRect.Left && t < aRect.Bottom && btm > aRect.Top;
}

std::string TGlyphPositioning::ToText() const {
  // A glyph without a character of its own is written by name after a slash.
  if (fOriginalCodepoint <= 0) return "/" + GlyphName();
  return Utf16ToUtf8(CodePointToString(fOriginalCodepoint, false));
}

std::string TGlyphPositioning::PositioningToText() const {
  return Format("%s (%s) :xy (%d, %d) wh (%d, %d)", {GlyphName(), GlyphType(), fXPlacementVal, fYPlacement, fXAdvance, fYAdvance});
}

std::string TGlyphPositioning::ExtendedGlyphInfo() const {
  return Format("%s glyphtype: %s pos(%.2f, %.2f) lsb: %d aw: %d xy(%d, %d) wh(%d, %d)",
                {GlyphName(), GlyphType(), fLeft, fBase, LeftSideBearing(), AdvanceWidth(), fXPlacementVal, fYPlacement,
                 fXAdvance, fYAdvance});
}

void TGlyphPositioningList::Merge(const TGlyphPositioningList& aOther) {
  // Merging b, c into a, b leaves a, c. A glyph that aOther holds twice is toggled twice and ends
  // as it began. aOther must be another list, since this one changes during the walk.
  for (TGlyphPositioning* g : aOther) {
    auto it = std::find(begin(), end(), g);
    if (it != end())
      erase(it);
    else
      push_back(g);
  }
}

}  // namespace vm::fe
