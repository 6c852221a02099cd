#pragma once
// A glyph run: the shaped text of one preview. It turns a text (plain, with slash escapes, or a
// smart text) into glyphs of one font, cuts them into script segments of one script, one
// direction and one variation layer, records the characters the font cannot show, owns the root
// of the shaping trace, and after shaping lays the segments out in lines. There is no bidirectional
// reordering: segments stay in text order.
//
// The run owns its segments, their glyphs and the trace; it works on its caller's thread and is
// never shared. Its pseudo-random generator (random alternates) is its own, reseeded to 123 at
// every reset, so two resets repeat the same sequence and no other user is disturbed.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/core/recycledblocks.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/shaping/shapingtrace.h"
#include "fontengine/shaping/smarttext.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

// Milliseconds of a monotonic clock; injectable so that tests run the time budget out at will.
using TShapingClock = std::function<uint64_t()>;
TShapingClock SteadyShapingClock();

class TGlyphRun {
 public:
  explicit TGlyphRun(TShapingFont& aFont, TShapingClock aClock = SteadyShapingClock());
  ~TGlyphRun();

  TShapingFont& Font() const { return fFont; }
  int32_t Count() const { return static_cast<int32_t>(fSegments.size()); }
  TScriptSegment& Items(int32_t aIndex) const;
  void ClearSegments();

  void ClearAndInit(bool aEnableBreakPoint);
  void AddString(std::u16string_view aText, const TBaseLayer* aLayer = nullptr);
  TGlyphPositioning* AddChar(int32_t aUCS4Char, TSmartChar* aSmartChar, const TBaseLayer* aLayer = nullptr);
  TGlyphPositioning* AddGlyph(TShapingGlyph* aGlyph, TSmartChar* aSmartChar, int32_t aOriginalCodepoint, bool aAllowGSUB,
                              const TBaseLayer* aLayer = nullptr);
  TGlyphPositioning* AddGlyph(TShapingGlyph* aGlyph, const TBaseLayer* aLayer = nullptr);
  void AddText(std::u16string_view aText, TShapingGlyph* aActiveGlyph, const TBaseLayer* aLayer = nullptr);
  TGlyphPositioning* AddSmartText(TSmartText& aSmartText, const TBaseLayer* aLayer = nullptr);
  void Prepare(int32_t aTimeout);

  void CalcPositions(const TRect& aRect, double aScale, TPointF aOrigin, bool aSingleLine, bool aAutoWrap,
                     TWritingMode aWritingMode, const TShapingMetrics& aActiveMetrics, bool aFixBaseLine,
                     bool aForceLeftJustify, int32_t aGlyphDrawMode = 0);
  void Scroll(double aX, double aY);
  void Adjust(double aDX);
  void ResetPositions();
  TGlyphPositioning* GlyphAtPos(double aX, double aY, bool aPrecise) const;
  TGlyphPositioning* GlyphAtPos(TPointF aPos, bool aPrecise) const;
  void AddGlyphsInRect(const TRect& aRect, TGlyphPositioningList& aList) const;
  TGlyphPositioning* GetCurrent() const;
  std::string ToText() const;
  void TabularFigures(int32_t aSetting, double aUpemPerc);
  void SetBreakPoint(int32_t aBreakPointIndex) { fBreakPointIndex = aBreakPointIndex; }
  // Whether shaping keeps its trace (DebugRoot): off unless asked for, on with a break point;
  // read when a segment is made.
  void SetTracing(bool aTracing) { fTracing = aTracing; }
  bool Tracing() const { return fTracing || fEnableBreakPoint; }
  void AddMissingCharsToDebug();
  void StoreExtendedGlyphInfo();
  bool OutOfTime() const;

  int32_t BreakPointIndex() const { return fBreakPointIndex; }
  TOTLFDebugRoot& DebugRoot() const { return *fDebugRoot; }
  int32_t Bottom() const { return fBottom; }
  double Scale() const { return fScale; }
  TPointF Origin() const { return fOrigin; }
  int32_t LineCount() const { return fLineCount; }
  bool AllInstances() const { return fAllInstances; }
  void SetAllInstances(bool aAll) { fAllInstances = aAll; }
  bool Underline = false, StrikeThrough = false;
  uint32_t DefaultScript() const { return fDefaultScript; }
  void SetDefaultScript(uint32_t aScript) { fDefaultScript = aScript; }
  const std::vector<int32_t>& MissingChars() const { return fMissingChars; }
  // The run's generator for random alternates.
  std::mt19937& Random() {
    if (!fRandom) fRandom.emplace(123);  // seeded when first drawn from after a reset
    return *fRandom;
  }

  // A glyph at a layer (nullptr: its main layer) as the run's records hold it: made once per run
  // for each glyph and location (layers at equal locations share it) and kept until the run is
  // emptied (ClearAndInit, ClearSegments), after its segments.
  const TGlyphInstance& InstanceNeeded(TShapingGlyph& aGlyph, const TBaseLayer* aLayer);
  // TCharProperties::Of the code point, looked up once per text (glyph records are made by the
  // thousand, most of a few code points).
  const TCharProperties& CharProperties(int32_t aCodepoint) { return CharInfo(aCodepoint).Properties; }

  // Inside the engine: trace numbering and the break point.
  int32_t NextInternalIndex() { return ++fLastInternalIndex; }
  bool AtBreakPoint() const { return fEnableBreakPoint && fBreakPointIndex >= 0 && fLastInternalIndex >= fBreakPointIndex; }
  TBreakPointState BreakPointState(int32_t aNodeIndex) const;

 private:
  void Reset();
  TGlyphPositioning* AddMissingGlyph(TSmartChar* aSmartChar, int32_t aOriginalCodepoint, const TBaseLayer* aLayer);
  int32_t SymbolMapped(int32_t aCodePoint) const;
  void AddMissing(int32_t aCodePoint);
  void AddFeatureSettings(std::string_view aSettings);
  // The Unicode data and the glyph of a code point, looked up once per text.
  struct TCharInfo {
    TCharProperties Properties;
    uint32_t Script = 0;
    bool RightToLeft = false;  // whether Script is written right to left
    TShapingGlyph* Glyph = nullptr;
    // Glyph at the location of fInstanceSlots[InstanceSlot], once a record was made of it.
    const TGlyphInstance* Instance = nullptr;
    int32_t InstanceSlot = -1;
  };
  // The instances of the glyphs at one location.
  struct TInstanceSlot {
    TBaseLayerInstance Location;  // no layer: the main layers
    std::deque<TGlyphInstance> Glyphs;  // where they stay while the slot lives
    // By glyph index: the position in Glyphs (-1: not made yet); glyphs without an index by map.
    std::vector<int32_t> ByIndex;
    std::unordered_map<int32_t, size_t> Unnumbered;
  };
  // The table of an emptied slot, all -1, for the next slot (a run makes one at every reset).
  std::vector<int32_t> fSpareByIndex;
  int32_t fMainLayersSlot = -1;  // the slot without layer, once made
  int32_t InstanceSlotOf(const TBaseLayer* aLayer);
  const TGlyphInstance& InstanceAt(TShapingGlyph& aGlyph, int32_t aSlot);
  void ClearInstances();
  void DropInstanceSlots();
  TCharInfo& CharInfo(int32_t aCodepoint);
  // AddGlyph with the code point's info (aInfo: CharInfo(aOriginalCodepoint)) at hand.
  TGlyphPositioning* AddGlyphWith(TCharInfo& aInfo, TShapingGlyph* aGlyph, TSmartChar* aSmartChar, int32_t aOriginalCodepoint,
                                  bool aAllowGSUB, const TBaseLayer* aLayer);
  // IsRightToLeftScript, remembering the last script asked about (the last segment's, mostly).
  bool RightToLeftScript(uint32_t aScript) {
    if (aScript != fRightToLeftScript.Script) fRightToLeftScript = {aScript, IsRightToLeftScript(aScript)};
    return fRightToLeftScript.RightToLeft;
  }
  struct TScriptDirection {
    uint32_t Script = 0;
    bool RightToLeft = false;
  };
  TScriptDirection fRightToLeftScript{0, IsRightToLeftScript(0)};

  bool fEnableBreakPoint = false;
  bool fTracing = false;
  int32_t fBreakPointIndex = -1;
  uint32_t fDefaultScript = 0;
  TShapingFont& fFont;
  int32_t fLastInternalIndex = 0;
  std::vector<int32_t> fMissingChars;
  std::unique_ptr<TOTLFDebugRoot> fDebugRoot;
  int32_t fBottom = 0;
  int32_t fLineCount = 0;
  bool fAllInstances = false;
  double fScale = 1;
  TPointF fOrigin;
  TShapingClock fClock;
  uint64_t fStarted = 0;
  int32_t fTimeout = 0;
  std::optional<std::mt19937> fRandom;
  // Emptied with the run; its entries come and go with every short text.
  std::unordered_map<int32_t, TCharInfo, std::hash<int32_t>, std::equal_to<int32_t>,
                     TRecycledAllocator<std::pair<const int32_t, TCharInfo>>>
      fCharInfo;
  // The Unicode part of fCharInfo's entries for every code point the run has seen.
  struct TUnicodeInfo {
    TCharProperties Properties;
    uint32_t Script = 0;
    bool RightToLeft = false;
  };
  std::unordered_map<int32_t, TUnicodeInfo> fUnicodeInfo;
  int32_t fLastCodepoint = -2;  // the last look-up (a character is asked for twice when added)
  TCharInfo* fLastCharInfo = nullptr;
  // Recent look-ups by the code point's low byte (the map's entries stay where they are); an entry
  // counts only in the generation of the map it was made in, so emptying the map forgets them all.
  struct TRecentCharInfo {
    int32_t Codepoint = -2;
    uint32_t Generation = 0;
    TCharInfo* Info = nullptr;
  };
  std::array<TRecentCharInfo, 256> fRecentCharInfo{};
  uint32_t fCharInfoGeneration = 1;
  std::vector<std::unique_ptr<TInstanceSlot>> fInstanceSlots;
  std::vector<std::unique_ptr<TScriptSegment>> fSegments;  // after the trace: segments go first
};

}  // namespace vm::fe
