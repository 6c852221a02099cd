#include "fontengine/shaping/glyphpositioning.h"

#include <algorithm>
#include <cmath>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/core/recycledblocks.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/shaping/smarttext.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/mirrorjoin.h"

namespace vm::fe {

static_assert(sizeof(TGlyphPositioning) <= kMaxRecycledBlock);
void* TGlyphPositioning::operator new(size_t aSize) { return AllocateRecycled(aSize); }
void TGlyphPositioning::operator delete(void* aPointer, size_t aSize) { FreeRecycled(aPointer, aSize); }

TCharProperties TCharProperties::Of(int32_t aCodepoint) {
  if (aCodepoint < 0) return {};
  return {UnicodeNames().GetUnicodeCodePointInfo(aCodepoint),
          ArabicShapingEntries().GetArabicShapingEntry(static_cast<uint32_t>(aCodepoint))};
}

TRecordMetrics TRecordMetrics::Of(const TShapingGlyph& aGlyph, const TBaseLayer* aLayer) {
  return {aGlyph.AdvanceWidth(aLayer), static_cast<int16_t>(-RoundValue(aGlyph.HorizontalOffset(aLayer)))};
}

TGlyphPositioning::TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer,
                                     TSmartChar* aSmartChar, int32_t aOriginalCodepoint, const TCharProperties& aProperties,
                                     const TRecordMetrics& aMetrics)
    : fScriptSegment(aScriptSegment),
      fGlyph(aGlyph),
      fLayer(aLayer),
      fOriginalCodepoint(aOriginalCodepoint),
      fOrgOTTypeUsed(aGlyph->OTTypeUsed()),
      fMetricsGlyph(aGlyph) {
  SetSmartChar(aSmartChar);
  fUnicodeMapping = aProperties.Mapping;
  if (fUnicodeMapping) {
    fBidiClass = fUnicodeMapping->BidiClass;
    fOriginalGeneralCategory = fUnicodeMapping->GeneralCategory;
  }
  const TOpenTypeJoiningTypes jt = aProperties.Joining;
  if (jt != OTJTUndefined)
    fJoiningType = jt;
  else
    fJoiningType = (fOriginalGeneralCategory == gcNonspacingMark || fOriginalGeneralCategory == gcEnclosingMark ||
                    fOriginalGeneralCategory == gcFormat)
                       ? OTJTTransparent
                       : OTJTNonJoining;
  XPlacementVal = aMetrics.XPlacement;
  fAdvanceWidth = aMetrics.AdvanceWidth;
}

TGlyphPositioning::TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer,
                                     const TGlyphPositioning& aOrg)
    : TGlyphPositioning(aScriptSegment, aGlyph, aLayer, aOrg.fSmartChar, aGlyph->PreferredCodePoint()) {
  fOriginalGeneralCategory = aOrg.fOriginalGeneralCategory;
  fJoiningType = aOrg.fJoiningType;
  fBidiClass = aOrg.fBidiClass;
}

void TGlyphPositioning::SetSmartChar(TSmartChar* aSmartChar) {
  fSmartChar = aSmartChar;
  if (aSmartChar) aSmartChar->SetDestination(this);
}

int32_t TGlyphPositioning::LeftSideBearing() const {
  if (ActsAsMark()) return 0;
  if (!fLeftSideBearingKnown) {
    fLeftSideBearing = fMetricsGlyph->LeftSideBearing(fLayer);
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
  if (IsNewLine() || fOrgOTTypeUsed == gotMark) return 0;
  return fAdvanceWidth;
}

bool TGlyphPositioning::ActsAsMark2() const {
  const int32_t cp = fGlyph->PreferredCodePoint();
  const TUnicodeMapping* m = cp >= 0 ? UnicodeNames().GetUnicodeCodePointInfo(cp) : nullptr;
  if (!m) return ActsAsMark();
  return m->GeneralCategory == gcNonspacingMark || m->GeneralCategory == gcEnclosingMark || m->GeneralCategory == gcFormat;
}

void TGlyphPositioning::SetLayoutPosValue(const TOTGPOSValue& aValue) {
  XAdvance = static_cast<int16_t>(XAdvance + aValue.fXAdvance);
  YAdvance = static_cast<int16_t>(YAdvance + aValue.fYAdvance);
  XPlacementVal = static_cast<int16_t>(XPlacementVal + aValue.fXPlacement);
  YPlacement = static_cast<int16_t>(YPlacement + aValue.fYPlacement);
}

void TGlyphPositioning::SetLayoutPosMark(TGlyphPositioning* aBase, TPoint aDiffXY, bool aIsCursive, bool aVerticalAdjustFirst) {
  PlacementGlyphAdjkPos = nullptr;
  if (aIsCursive) {
    ConnectGlyphCursPrev = aBase;
    aBase->ConnectGlyphCursNext = this;
    PlacementGlyphMarkPos = nullptr;
    if (aVerticalAdjustFirst) {
      fCursiveAdjust = true;
      SequenceNeedsCursAlignment();
    }
  } else {
    if (ConnectGlyphCursPrev) {
      if (ConnectGlyphCursPrev->ConnectGlyphCursNext == this) ConnectGlyphCursPrev->ConnectGlyphCursNext = nullptr;
      ConnectGlyphCursPrev = nullptr;
    }
    PlacementGlyphMarkPos = aBase;
  }
  XPlacementMrk = static_cast<int16_t>(aDiffXY.X);
  YPlacement = static_cast<int16_t>(aDiffXY.Y);
  XPlacementVal = 0;
}

void TGlyphPositioning::SequenceNeedsCursAlignment() {
  TGlyphPositioning* g = this;
  for (int guard = 0; g->ConnectGlyphCursPrev && guard < 1 << 20; ++guard) g = g->ConnectGlyphCursPrev;
  g->NeedsCursAlignment = true;
}

void TGlyphPositioning::CursForceBaseline() {
  int32_t sum = 0;
  TGlyphPositioning* g = this;
  TGlyphPositioning* first = this;
  for (int guard = 0; g && guard < 1 << 20; ++guard) {
    if (!g->ConnectGlyphCursPrev) {
      first = g;
      break;
    }
    sum += g->YPlacement;
    g = g->ConnectGlyphCursPrev;
  }
  first->YPlacement = static_cast<int16_t>(-sum);
}

void TGlyphPositioning::ResetPosition() {
  fLeft = fBase = 0;
  XAdvance = YAdvance = XPlacementVal = XPlacementMrk = YPlacement = 0;
  fBoundingBoxRetrieved = false;
}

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
  const double x = aPos.X * fScale, y = aPos.Y * fScale;
  return x >= fLeft && x <= fRight && y >= fTop && y <= fBottom;
}

const TDoubleRect& TGlyphPositioning::OutlineBoundingBox() {
  if (!fBoundingBoxRetrieved) {
    // The ink box in font units (y up), placed at the pen in pixels (y down).
    const TDoubleRect b = fGlyph->InkBox(fLayer);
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

bool TGlyphPositioning::GlyphAtPos(TPointF aPos, bool /*aPrecise*/) {
  // The outline test of a precise hit needs the drawing layer; the box answers for both.
  return InBoundingBox(aPos);
}

bool TGlyphPositioning::GlyphInRect(const TRect& aRect) {
  const TDoubleRect& b = OutlineBoundingBox();
  const int32_t l = static_cast<int32_t>(std::floor(b.Left)), t = static_cast<int32_t>(std::floor(b.Top));
  const int32_t r = static_cast<int32_t>(std::ceil(b.Right)), btm = static_cast<int32_t>(std::ceil(b.Bottom));
  return l < aRect.Right && r > aRect.Left && t < aRect.Bottom && btm > aRect.Top;
}

std::string TGlyphPositioning::ToText() const {
  if (fOriginalCodepoint <= 0) return "/" + GlyphName();
  return Utf16ToUtf8(CodePointToString(fOriginalCodepoint, false));
}

std::string TGlyphPositioning::PositioningToText() const {
  return Format("%s (%s) :xy (%d, %d) wh (%d, %d)", {GlyphName(), GlyphType(), XPlacementVal, YPlacement, XAdvance, YAdvance});
}

std::string TGlyphPositioning::ExtendedGlyphInfo() const {
  return Format("%s glyphtype: %s pos(%.2f, %.2f) lsb: %d aw: %d xy(%d, %d) wh(%d, %d)",
                {GlyphName(), GlyphType(), fLeft, fBase, LeftSideBearing(), AdvanceWidth(), XPlacementVal, YPlacement,
                 XAdvance, YAdvance});
}

void TGlyphPositioningList::Merge(const TGlyphPositioningList& aOther) {
  for (TGlyphPositioning* g : aOther) {
    auto it = std::find(begin(), end(), g);
    if (it != end())
      erase(it);
    else
      push_back(g);
  }
}

}  // namespace vm::fe
