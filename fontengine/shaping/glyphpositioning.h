#pragma once
// One glyph of a shaped segment: the font's glyph at the segment's variation layer, the character
// it came from with that character's Unicode properties, the adjustments and attachment links
// that lookups gave it, its laid-out pixel box, its ligature and input-sequence numbering and the
// trace actions that touched it. Segments own their glyphs; lookups change them only through the
// segment's edits and the two layout setters here.
#include <cstddef>
#include <cstdint>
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
  static TRecordMetrics Of(const TShapingGlyph& aGlyph, const TBaseLayer* aLayer);
};

class TGlyphPositioning {
 public:
  TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer, TSmartChar* aSmartChar,
                    int32_t aOriginalCodepoint)
      : TGlyphPositioning(aScriptSegment, aGlyph, aLayer, aSmartChar, aOriginalCodepoint, TCharProperties::Of(aOriginalCodepoint),
                          TRecordMetrics::Of(*aGlyph, aLayer)) {}
  // aMetrics: those of aGlyph at aLayer.
  TGlyphPositioning(TScriptSegment* aScriptSegment, TShapingGlyph* aGlyph, const TBaseLayer* aLayer, TSmartChar* aSmartChar,
                    int32_t aOriginalCodepoint, const TCharProperties& aProperties, const TRecordMetrics& aMetrics);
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
  // Replaces the glyph; the metrics stay those taken at creation.
  void SetGlyph(TShapingGlyph* aGlyph) { fGlyph = aGlyph; }
  const TBaseLayer* Layer() const { return fLayer; }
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
  // from its outline on first use).
  int32_t LeftSideBearing() const;
  // 0 for a line break and for a glyph that was a mark when made.
  int32_t AdvanceWidth() const;
  bool ActsAsMark() const { return fGlyph->OTTypeUsed() == gotMark; }
  // By the general category of the glyph's preferred code point.
  bool ActsAsMark2() const;
  bool IsNewLine() const { return fOriginalCodepoint == 0x0A; }
  bool IsSpaceChar() const { return fOriginalGeneralCategory == gcSpaceSeparator; }
  int32_t TotalBaseWidth() const { return ActsAsMark() ? 0 : AdvanceWidth() + XAdvance; }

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

  // Fields the layout and the segment edits read and write directly.
  double fLeft = 0, fRight = 0, fBase = 0, fTop = 0, fBottom = 0;
  int32_t fLineHeight = 0;
  double fScale = 0;
  int32_t fGlyphDrawMode = 0;
  int16_t XAdvance = 0, YAdvance = 0, XPlacementVal = 0, XPlacementMrk = 0, YPlacement = 0;
  TGlyphPositioning* PlacementGlyphMarkPos = nullptr;
  TGlyphPositioning* PlacementGlyphAdjkPos = nullptr;
  TGlyphPositioning* ConnectGlyphCursNext = nullptr;
  TGlyphPositioning* ConnectGlyphCursPrev = nullptr;
  bool fCursiveAdjust = false;
  bool NeedsCursAlignment = false;
  bool InSequence = true;
  bool IncludeGSUB = true;
  int32_t LigatureIndex = 0;
  int32_t ComponentIndex = 0;

 private:
  TScriptSegment* fScriptSegment;
  TShapingGlyph* fGlyph;
  const TBaseLayer* fLayer;
  TSmartChar* fSmartChar = nullptr;
  int32_t fOriginalCodepoint;
  bool fIsCurrent = false;
  const TUnicodeMapping* fUnicodeMapping = nullptr;
  TBidiClass fBidiClass = bcUnknown;
  TOpenTypeJoiningTypes fJoiningType = OTJTNonJoining;
  TGlyphOpenTypeType fOrgOTTypeUsed;
  TGeneralCategory fOriginalGeneralCategory = gcUnassigned;
  TShapingGlyph* fMetricsGlyph;  // the glyph at creation, whose metrics the record keeps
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
