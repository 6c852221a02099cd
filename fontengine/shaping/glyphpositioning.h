#pragma once
// One glyph of a shaped segment: the font's glyph at the segment's variation layer (its layer
// instance, whose metrics and outline the record reads: a master's layer, or one interpolated at
// the location), the character it came from with that character's Unicode properties, the
// adjustments and attachment links that lookups gave it, its laid-out pixel box, its ligature and
// input-sequence numbering and the trace actions that touched it. Segments own their glyphs;
// lookups change them only through the segment's edits and the two layout setters here.
//
// A record shares its layer instance with the run's other records of the same glyph at the same
// location: the run makes each once (TGlyphRun::InstanceNeeded) and keeps it until it is emptied,
// after its segments and their glyphs are gone. A segment made beside the run must go first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/layout/anchors.h"
#include "fontengine/layout/valuerecord.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/shaping/shapingtrace.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

class TScriptSegment;
class TSmartChar;
class TBaseLayer;
class TGlyphLayerNew;
class TLayerInstance;

// What a glyph record takes from the Unicode data of its character (looked up once per character
// by the run that makes many records).
struct TCharProperties {
  const TUnicodeMapping* Mapping = nullptr;
  TOpenTypeJoiningTypes Joining = OTJTUndefined;  // from the Arabic shaping data
  static TCharProperties Of(int32_t aCodepoint);
};

// What a glyph record takes from its glyph's metrics at its layer (looked up once per glyph by the
// run that makes many records).
struct TRecordMetrics {
  int32_t AdvanceWidth = 0;
  int16_t XPlacement = 0;  // the negated, rounded horizontal offset
  static TRecordMetrics Of(TGlyphLayerNew& aLayer);
};

// A glyph at a location as the run keeps it for its records: what records take from it and its
// layer instance. A glyph its font has not read yet, at its main layer, whose advance the font
// tells before the read (TFontContainer::PendingGlyphMetrics), is read only when its layer
// instance is first asked for (its outline, box or side bearing); the read gives the same advance.
struct TGlyphInstance {
  TRecordMetrics Metrics;
  // The glyph at aLayer (nullptr: its main layer); aGlyph and aLayer outlive the instance.
  static TGlyphInstance Of(const TShapingGlyph& aGlyph, const TBaseLayer* aLayer);
  // The layer instance, made on first use.
  TLayerInstance& Object() const;

 private:
  const TShapingGlyph* fGlyph = nullptr;
  const TBaseLayer* fLayer = nullptr;
  mutable std::unique_ptr<TLayerInstance> fObject;
};

class TGlyphPositioning {
 public:
  // The glyph's instance at aLayer from the segment's run.
  TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer, TSmartChar* aSmartChar,
                    int32_t aOriginalCodepoint);
  // aInstance: aGlyph's at the segment's layer.
  TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TGlyphInstance& aInstance,
                    TSmartChar* aSmartChar, int32_t aOriginalCodepoint, const TCharProperties& aProperties);
  // A glyph made from another: that one's smart char, the new glyph's preferred code point, and
  // the source's general category, joining type and bidi class.
  TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer,
                    const TGlyphPositioning& aOrgGlyphPositioning);
  // Records come and go by the thousand with every shaped text: their blocks are recycled per
  // thread (recycledblocks.h).
  static void* operator new(size_t aSize);
  static void operator delete(void* aPointer, size_t aSize);

  TScriptSegment* ScriptSegment() const { return fScriptSegment; }
  void SetScriptSegment(TScriptSegment* aSegment) { fScriptSegment = aSegment; }
  TShapingGlyph* Glyph() const { return fGlyph; }
  // Replaces the glyph and its instance (aGlyph's at the segment's layer); the metrics stay those
  // taken at creation.
  void SetGlyph(TShapingGlyph* aGlyph, const TGlyphInstance& aInstance);
  // The glyph at the segment's layer, and its layer there.
  TLayerInstance& InstanceObject() const { return fInstance->Object(); }
  TGlyphLayerNew& Layer() const;
  TSmartChar* SmartChar() const { return fSmartChar; }
  void SetSmartChar(TSmartChar* aSmartChar);
  int32_t OriginalCodepoint() const { return fOriginalCodepoint; }
  const TUnicodeMapping* UnicodeMapping() const { return fUnicodeMapping; }
  TGeneralCategory OriginalGeneralCategory() const { return fOriginalGeneralCategory; }
  TBidiClass BidiClass() const { return fBidiClass; }
  void SetBidiClass(TBidiClass aClass) { fBidiClass = aClass; }
  TOpenTypeJoiningTypes JoiningType() const { return fJoiningType; }
  TGlyphOpenTypeType OrgOTTypeUsed() const { return fOrgOTTypeUsed; }
  bool IsCurrent() const { return fIsCurrent; }
  void SetIsCurrent(bool aCurrent) { fIsCurrent = aCurrent; }
  bool IsPlaceholder() const;
  bool IsSelected() const;
  std::string GlyphName() const;
  std::string GlyphType() const;

  // 0 when the glyph acts as a mark; else that of the glyph the record was made with (measured
  // from its layer's outline on first use).
  int32_t LeftSideBearing() const;
  // 0 for a line break and for a glyph that was a mark when made.
  int32_t AdvanceWidth() const;
  bool ActsAsMark() const { return fGlyph->OTTypeUsed() == gotMark; }
  // By the general category of the glyph's preferred code point.
  bool ActsAsMark2() const;
  bool IsNewLine() const { return fOriginalCodepoint == 0x0A; }
  bool IsSpaceChar() const { return fOriginalGeneralCategory == gcSpaceSeparator; }
  int32_t TotalBaseWidth() const { return ActsAsMark() ? 0 : AdvanceWidth() + fXAdvance; }

  // ---- lookups' setters ----
  void SetLayoutPosValue(const TOTGPOSValue& aValue);
  void SetLayoutPosMark(TGlyphPositioning* aBase, TPoint aDiffXY, bool aIsCursive, bool aVerticalAdjustFirst);
  void SequenceNeedsCursAlignment();
  void CursForceBaseline();

  // ---- layout ----
  TPointF GetGlyphDrawPos() const { return {static_cast<float>(fLeft), static_cast<float>(fBase)}; }
  void ResetPosition();
  void Scroll(double aX, double aY);
  void Move(double aDX, double aDY);
  TRect SelectedRect() const;
  bool InCell(TPointF aPos) const;
  bool InBoundingBox(TPointF aPos);
  // In the box; with aPrecise, on what the draw mode of the last layout draws: the colour layers
  // (COLR and device colours), the box (SVG and bitmaps), else the outline.
  bool GlyphAtPos(TPointF aPos, bool aPrecise);
  bool GlyphInRect(const TRect& aRect);
  void DropBoundingBox() { fBoundingBoxRetrieved = false; }
  const TDoubleRect& OutlineBoundingBox();

  // ---- text ----
  std::string ToText() const;
  std::string PositioningToText() const;
  std::string ExtendedGlyphInfo() const;
  TOTLFDebugActionList& Actions() { return fActions; }
  TOTLFDebugActionBase* LastAction() const { return fActions.empty() ? nullptr : fActions.back(); }

  // The adjustments and links as their owners outside the shaping engine read and set them.
  int16_t XAdvance() const { return fXAdvance; }
  void SetXAdvance(int16_t aValue) { fXAdvance = aValue; }
  int16_t YAdvance() const { return fYAdvance; }
  void SetYAdvance(int16_t aValue) { fYAdvance = aValue; }
  int16_t XPlacementVal() const { return fXPlacementVal; }
  void SetXPlacementVal(int16_t aValue) { fXPlacementVal = aValue; }
  int16_t XPlacementMrk() const { return fXPlacementMrk; }
  void SetXPlacementMrk(int16_t aValue) { fXPlacementMrk = aValue; }
  int16_t YPlacement() const { return fYPlacement; }
  void SetYPlacement(int16_t aValue) { fYPlacement = aValue; }
  TGlyphPositioning* PlacementGlyphMarkPos() const { return fPlacementGlyphMarkPos; }
  void SetPlacementGlyphMarkPos(TGlyphPositioning* aGlyph) { fPlacementGlyphMarkPos = aGlyph; }
  TGlyphPositioning* PlacementGlyphAdjkPos() const { return fPlacementGlyphAdjkPos; }
  void SetPlacementGlyphAdjkPos(TGlyphPositioning* aGlyph) { fPlacementGlyphAdjkPos = aGlyph; }
  TGlyphPositioning* ConnectGlyphCursNext() const { return fConnectGlyphCursNext; }
  void SetConnectGlyphCursNext(TGlyphPositioning* aGlyph) { fConnectGlyphCursNext = aGlyph; }
  TGlyphPositioning* ConnectGlyphCursPrev() const { return fConnectGlyphCursPrev; }
  void SetConnectGlyphCursPrev(TGlyphPositioning* aGlyph) { fConnectGlyphCursPrev = aGlyph; }
  int32_t LigatureIndex() const { return fLigatureIndex; }
  void SetLigatureIndex(int32_t aIndex) { fLigatureIndex = aIndex; }
  int32_t ComponentIndex() const { return fComponentIndex; }
  void SetComponentIndex(int32_t aIndex) { fComponentIndex = aIndex; }

  // Fields the layout, the segment edits and the lookups read and write directly.
  double fLeft = 0, fRight = 0, fBase = 0, fTop = 0, fBottom = 0;
  int32_t fLineHeight = 0;
  double fScale = 0;
  int32_t fGlyphDrawMode = 0;
  int16_t fXAdvance = 0, fYAdvance = 0, fXPlacementVal = 0, fXPlacementMrk = 0, fYPlacement = 0;
  TGlyphPositioning* fPlacementGlyphMarkPos = nullptr;
  TGlyphPositioning* fPlacementGlyphAdjkPos = nullptr;
  TGlyphPositioning* fConnectGlyphCursNext = nullptr;
  TGlyphPositioning* fConnectGlyphCursPrev = nullptr;
  bool fCursiveAdjust = false;
  bool NeedsCursAlignment = false;
  bool InSequence = true;
  bool IncludeGSUB = true;
  int32_t fLigatureIndex = 0;
  int32_t fComponentIndex = 0;

 private:
  TScriptSegment* fScriptSegment;
  TShapingGlyph* fGlyph;
  const TGlyphInstance* fInstance;  // the run's, never null
  TSmartChar* fSmartChar = nullptr;
  int32_t fOriginalCodepoint;
  bool fIsCurrent = false;
  const TUnicodeMapping* fUnicodeMapping = nullptr;
  TBidiClass fBidiClass = bcUnknown;
  TOpenTypeJoiningTypes fJoiningType = OTJTNonJoining;
  TGlyphOpenTypeType fOrgOTTypeUsed;
  TGeneralCategory fOriginalGeneralCategory = gcUnassigned;
  mutable int32_t fLeftSideBearing = 0;
  mutable bool fLeftSideBearingKnown = false;
  int32_t fAdvanceWidth = 0;
  bool fBoundingBoxRetrieved = false;
  TDoubleRect fOutlineBoundingBox;
  TOTLFDebugActionList fActions;
};

// A list of glyphs that owns none.
class TGlyphPositioningList : public std::vector<TGlyphPositioning*> {
 public:
  using std::vector<TGlyphPositioning*>::vector;
  // Removes every glyph aOther holds that this list holds too, appends the others (a toggle).
  void Merge(const TGlyphPositioningList& aOther);
};

}  // namespace vm::fe
