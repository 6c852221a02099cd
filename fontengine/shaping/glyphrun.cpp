/*
 * Turns text into glyph records grouped in segments, helped by two caches: data per code point and
 * glyph instances per variation location. Plain, slash-escaped and smart text enter by different
 * methods but meet in AddGlyphWith, which decides whether a glyph joins the last segment or opens
 * a new one; only feature settings bypass it. A caller empties the run with ClearAndInit, may then
 * set a default script, adds text and calls Prepare, which settles neutral scripts and starts the
 * time budget. Glyph records and cached code point data refer to the instance slots, so they must
 * be released or cleared before the slots go.
 */
#include "fontengine/shaping/glyphrun.h"

#include <algorithm>
#include <chrono>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/textlines.h"
#include "common/utils/strings.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

// The steady clock ignores changes of the system time, so OutOfTime can subtract two readings
// without the unsigned difference wrapping.
TShapingClock SteadyShapingClock() {
  return [] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  };
}

TGlyphRun::TGlyphRun(TShapingFont& aFont, TShapingClock aClock)
    : fFont(aFont), fDebugRoot(std::make_unique<TOTLFDebugRoot>(this)), fClock(std::move(aClock)) {
  Reset();
}

TGlyphRun::~TGlyphRun() {
  fSegments.clear();
  fInstanceSlots.clear();
}

// Tracing, the break point index and the timeout survive a reset. The default script does not, so
// SetDefaultScript has to follow ClearAndInit, not precede it.
void TGlyphRun::Reset() {
  fRandom.reset();
  fDefaultScript = ScriptTagValue("latn");
  fLastInternalIndex = 0;
  fLineCount = 0;
}

TScriptSegment& TGlyphRun::Items(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  return *fSegments[static_cast<size_t>(aIndex)];
}

// Tries the last code point, then a table indexed by the low byte, then the map. U+0041 and U+0141
// share table entry 0x41 and displace each other, which is harmless because the full code point is
// compared. The reference stays valid until ClearAndInit, as an unordered_map does not move its
// entries when it grows.
TGlyphRun::TCharInfo& TGlyphRun::CharInfo(int32_t aCodepoint) {
  if (aCodepoint == fLastCodepoint && fLastCharInfo) return *fLastCharInfo;
  TRecentCharInfo& recent = fRecentCharInfo[static_cast<uint32_t>(aCodepoint) & 0xFF];
  if (recent.Codepoint == aCodepoint && recent.Generation == fCharInfoGeneration) {
    fLastCodepoint = aCodepoint;
    fLastCharInfo = recent.Info;
    return *recent.Info;
  }
  auto [it, added] = fCharInfo.try_emplace(aCodepoint);
  if (added) {
    // The Unicode data of a code point never changes: kept over the resets (the glyph is the font's).
    auto [unicode, made] = fUnicodeInfo.try_emplace(aCodepoint);
    if (made) {
      unicode->second.Properties = TCharProperties::Of(aCodepoint);
      unicode->second.Script = aCodepoint >= 0 ? UnicodeScripts().GetScript(aCodepoint) : ScriptUnknown;
      unicode->second.RightToLeft = IsRightToLeftScript(unicode->second.Script);
    }
    it->second.Properties = unicode->second.Properties;
    it->second.Script = unicode->second.Script;
    it->second.RightToLeft = unicode->second.RightToLeft;
    // Code point 0 gets no glyph here, even if the font maps it.
    it->second.Glyph = aCodepoint != 0 ? fFont.GlyphByCodepoint(aCodepoint) : nullptr;
  }
  fLastCodepoint = aCodepoint;
  fLastCharInfo = &it->second;
  recent = {aCodepoint, fCharInfoGeneration, &it->second};
  return it->second;
}

// The result is an index into fInstanceSlots, good until DropInstanceSlots. A null layer matches
// only the slot without a layer, and a real layer never matches that one.
int32_t TGlyphRun::InstanceSlotOf(const TBaseLayer* aLayer) {
  // The main layers' slot, asked for at every glyph record of a static font, is remembered.
  if (!aLayer && fMainLayersSlot >= 0) return fMainLayersSlot;
  for (size_t i = 0; i < fInstanceSlots.size(); ++i) {
    const TBaseLayerInstance& at = fInstanceSlots[i]->Location;
    if (aLayer ? at.Layer() && at.Matches(*aLayer) : !at.Layer()) {
      if (!aLayer) fMainLayersSlot = static_cast<int32_t>(i);
      return static_cast<int32_t>(i);
    }
  }
  if (!aLayer) fMainLayersSlot = static_cast<int32_t>(fInstanceSlots.size());
  auto slot = std::make_unique<TInstanceSlot>();
  if (aLayer) slot->Location.SetLayer(const_cast<TBaseLayer*>(aLayer));
  slot->ByIndex = std::move(fSpareByIndex);
  fSpareByIndex.clear();
  fInstanceSlots.push_back(std::move(slot));
  return static_cast<int32_t>(fInstanceSlots.size()) - 1;
}

// The reference points into a deque, which push_back leaves valid, so earlier instances can stay
// in use while more are made.
const TGlyphInstance& TGlyphRun::InstanceAt(TShapingGlyph& aGlyph, int32_t aSlot) {
  TInstanceSlot& slot = *fInstanceSlots[static_cast<size_t>(aSlot)];
  const int32_t index = aGlyph.GlyphIndex();
  if (index >= 0) {
    const size_t at = static_cast<size_t>(index);
    // Growing at once to the font's glyph count avoids repeated resizing. With 500 glyphs, index
    // 20 gives 500 entries; index 600 still fits, with 601.
    if (at >= slot.ByIndex.size()) slot.ByIndex.resize(std::max<size_t>(at + 1, static_cast<size_t>(fFont.GlyphCount())), -1);
    if (slot.ByIndex[at] >= 0) return slot.Glyphs[static_cast<size_t>(slot.ByIndex[at])];
    slot.ByIndex[at] = static_cast<int32_t>(slot.Glyphs.size());
  } else {
    auto [it, added] = slot.Unnumbered.try_emplace(index, slot.Glyphs.size());
    if (!added) return slot.Glyphs[it->second];
  }
  slot.Glyphs.push_back(TGlyphInstance::Of(aGlyph, slot.Location.Layer()));
  return slot.Glyphs.back();
}

const TGlyphInstance& TGlyphRun::InstanceNeeded(TShapingGlyph& aGlyph, const TBaseLayer* aLayer) {
  return InstanceAt(aGlyph, InstanceSlotOf(aLayer));
}

// The cached pointers lead into the slots and are nulled before those go; the rest of each entry
// does not depend on a location and stays usable.
void TGlyphRun::ClearInstances() {
  for (auto& [cp, info] : fCharInfo) info.Instance = nullptr;
  DropInstanceSlots();
}

void TGlyphRun::DropInstanceSlots() {
  if (!fInstanceSlots.empty()) {
    // The first slot's table, emptied, serves the next one made.
    TInstanceSlot& first = *fInstanceSlots.front();
    for (int32_t& at : first.ByIndex) at = -1;
    fSpareByIndex = std::move(first.ByIndex);
  }
  fInstanceSlots.clear();
  fMainLayersSlot = -1;
}

// Unlike ClearAndInit, this keeps the code point data, the missing characters, the trace and the
// state of the random generator.
void TGlyphRun::ClearSegments() {
  fSegments.clear();
  ClearInstances();
}

void TGlyphRun::ClearAndInit(bool aEnableBreakPoint) {
  fEnableBreakPoint = aEnableBreakPoint;
  fCharInfo.clear();
  // Both shortcuts of CharInfo point into the map just emptied. This one is nulled; the table is
  // outdated by the new generation number without touching its 256 entries.
  fLastCharInfo = nullptr;
  if (++fCharInfoGeneration == 0) {  // after 2^32 resets: no entry may look current
    fRecentCharInfo.fill({});
    fCharInfoGeneration = 1;
  }
  fMissingChars.clear();
  fSegments.clear();
  DropInstanceSlots();  // after the glyphs that hold them
  fDebugRoot->Clear();
  Reset();
}

// A negative index means no break point. With index 5, node 4 is processed, node 5 is at the break
// point and node 6 is ignored.
TBreakPointState TGlyphRun::BreakPointState(int32_t aNodeIndex) const {
  if (fBreakPointIndex < 0) return bpsNone;
  if (aNodeIndex < fBreakPointIndex) return bpsProcessed;
  return aNodeIndex == fBreakPointIndex ? bpsAtBreakPoint : bpsIgnored;
}

// A timeout of zero or less means no limit. The comparison is strict: with a timeout of 100, a
// reading 100 ms after Prepare is still in time and 101 is not.
bool TGlyphRun::OutOfTime() const { return fTimeout > 0 && fClock() - fStarted > static_cast<uint64_t>(fTimeout); }

// Call this once all text is added: segments made later miss the script fallback and FixBidi.
void TGlyphRun::Prepare(int32_t aTimeout) {
  fTimeout = aTimeout;
  fStarted = fClock();
  if (IsNeutralScript(fDefaultScript)) fDefaultScript = ScriptTagValue("latn");
  for (auto& s : fSegments) {
    if (IsNeutralScript(s->Script())) s->SetScript(fDefaultScript);
    s->FixBidi();
  }
}

void TGlyphRun::AddString(std::u16string_view aText, const TBaseLayer* aLayer) {
  const std::vector<int32_t> cps = ToUCS4(aText);
  for (size_t i = 0; i < cps.size(); ++i) {
    // In a CR LF pair the CR is dropped and the LF makes the line break; a lone CR goes on to
    // AddChar like other characters.
    if (cps[i] == 0x0D && i + 1 < cps.size() && cps[i + 1] == 0x0A) continue;
    AddChar(cps[i], nullptr, aLayer);
  }
}

int32_t TGlyphRun::SymbolMapped(int32_t aCodePoint) const {
  if (fFont.IsSymbol() && aCodePoint < 0xF000) return UnicodeToSymbolCode(aCodePoint);
  return aCodePoint;
}

void TGlyphRun::AddMissing(int32_t aCodePoint) {
  if (std::find(fMissingChars.begin(), fMissingChars.end(), aCodePoint) == fMissingChars.end())
    fMissingChars.push_back(aCodePoint);
}

// A character without a glyph is recorded as missing and shown by glyph 0; the result is null if
// the font has no glyphs at all.
TGlyphPositioning* TGlyphRun::AddChar(int32_t aUCS4Char, TSmartChar* aSmartChar, const TBaseLayer* aLayer) {
  int32_t cp = SymbolMapped(aUCS4Char);
  if (cp == 0x09) cp = 0x20;
  // A line break is carried by glyph 0 with original code point 10 and is not listed as a missing
  // character.
  if (cp == 0x0A) return AddMissingGlyph(aSmartChar, 10, aLayer);
  if (cp != 0) {
    TCharInfo& info = CharInfo(cp);
    if (info.Glyph) return AddGlyphWith(info, info.Glyph, aSmartChar, cp, true, aLayer);
  }
  AddMissing(cp);
  return AddMissingGlyph(aSmartChar, cp, aLayer);
}

TGlyphPositioning* TGlyphRun::AddMissingGlyph(TSmartChar* aSmartChar, int32_t aOriginalCodepoint, const TBaseLayer* aLayer) {
  if (fFont.GlyphCount() == 0) return nullptr;
  return AddGlyph(fFont.Glyph(0), aSmartChar, aOriginalCodepoint, false, aLayer);
}

TGlyphPositioning* TGlyphRun::AddGlyph(TShapingGlyph* aGlyph, const TBaseLayer* aLayer) {
  return AddGlyph(aGlyph, nullptr, aGlyph->FirstCodePoint(), true, aLayer);
}

TGlyphPositioning* TGlyphRun::AddGlyph(TShapingGlyph* aGlyph, TSmartChar* aSmartChar, int32_t aOriginalCodepoint,
                                       bool aAllowGSUB, const TBaseLayer* aLayer) {
  return AddGlyphWith(CharInfo(aOriginalCodepoint), aGlyph, aSmartChar, aOriginalCodepoint, aAllowGSUB, aLayer);
}

TGlyphPositioning* TGlyphRun::AddGlyphWith(TCharInfo& aInfo, TShapingGlyph* aGlyph, TSmartChar* aSmartChar, int32_t aOriginalCodepoint,
                                           bool aAllowGSUB, const TBaseLayer* aLayer) {
  const TUnicodeMapping* m = aInfo.Properties.Mapping;
  TBidiClass direction = m ? m->BidiClass : bcUnknown;
  // ASCII digits count as left to right whatever their Unicode class, so a 1 after Hebrew text
  // leaves that segment and opens another.
  if (aOriginalCodepoint >= '0' && aOriginalCodepoint <= '9') direction = bcLeftToRight;
  const uint32_t script = aInfo.Script;

  TScriptSegment* segment = nullptr;
  if (!fSegments.empty()) {
    TScriptSegment& last = *fSegments.back();
    // Besides a clash of direction, three things end a segment: another layer, a line break at its
    // end, and being a carrier of feature tags, which takes no glyphs.
    const bool joins = last.LayerMatches(aLayer) && !last.FeatureTagsOnly() &&
                       !(RightToLeftScript(last.Script()) && direction == bcLeftToRight) &&
                       !(aInfo.RightToLeft && last.BidiClass() == bcLeftToRight) && !last.EndsWithNewLine();
    if (joins) {
      // A segment of neutral characters adopts the first real script that follows: in "1a" the
      // digit's segment becomes Latin and the letter joins it. Neutral characters join without
      // changing the script.
      if (IsNeutralScript(last.Script()) && !IsNeutralScript(script)) last.UpdateScriptAndDirection(script, direction);
      if (IsNeutralScript(script) || script == last.Script()) segment = &last;
    }
  }
  if (!segment) {
    fSegments.push_back(std::make_unique<TScriptSegment>(this, script, direction, aLayer));
    segment = fSegments.back().get();
    if (direction == bcLeftToRight && fSegments.size() >= 2) {
      // The spaces between right-to-left text and the following left-to-right text go with the latter.
      TScriptSegment& prev = *fSegments[fSegments.size() - 2];
      // Only the new character's direction is tested, so spaces also move between, say, Latin and
      // Greek text. Taking them from the end reverses their order, which makes no difference among
      // spaces. The previous segment may end up empty but stays in the list.
      while (prev.Count() > 0 && prev.Items(prev.Count() - 1).OriginalCodepoint() == 0x20) {
        std::unique_ptr<TGlyphPositioning> space = prev.ExtractLast();
        space->SetScriptSegment(segment);
        segment->AddGlyphPositioning(std::move(space));
      }
    }
  }
  // The instance of a character's own glyph is looked up once per run and location.
  const int32_t slot = InstanceSlotOf(segment->Layer());
  const TGlyphInstance* instance = nullptr;
  // A glyph other than the code point's own, such as glyph 0 for a missing character, must not
  // overwrite the cached instance. The slot is compared too, because the same glyph at another
  // location needs another instance.
  if (aGlyph == aInfo.Glyph) {
    if (!aInfo.Instance || aInfo.InstanceSlot != slot) {
      aInfo.Instance = &InstanceAt(*aGlyph, slot);
      aInfo.InstanceSlot = slot;
    }
    instance = aInfo.Instance;
  } else {
    instance = &InstanceAt(*aGlyph, slot);
  }
  auto g = std::make_unique<TGlyphPositioning>(segment, aGlyph, *instance, aSmartChar, aOriginalCodepoint, aInfo.Properties);
  g->IncludeGSUB = aAllowGSUB;
  g->SetBidiClass(direction);
  return segment->AddGlyphPositioning(std::move(g));
}

// Handles //, /?, /newline, /otsettings and /glyphname; a slash that starts none of these is plain
// text. Zero code points are skipped.
void TGlyphRun::AddText(std::u16string_view aText, TShapingGlyph* aActiveGlyph, const TBaseLayer* aLayer) {
  const std::vector<int32_t> cps = ToUCS4(aText);
  auto inName = [](int32_t c) {
    // Printable ASCII except space, slash, question mark and backslash, which therefore end a
    // name. Plus, minus and equals signs are included, so feature settings arrive as part of the
    // name.
    return (c >= 33 && c <= 46) || (c >= 48 && c <= 62) || (c >= 64 && c <= 91) || (c >= 93 && c <= 126);
  };
  size_t i = 0;
  while (i < cps.size()) {
    const int32_t c = cps[i];
    if (c == 0) {
      ++i;
      continue;
    }
    if (c != '/') {
      AddChar(c, nullptr, aLayer);
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string name;
    // Control characters within a name are skipped instead of ending it, so a name split by a line
    // break is still read whole.
    while (j < cps.size() && (inName(cps[j]) || (cps[j] >= 1 && cps[j] <= 31))) {
      if (inName(cps[j])) name += static_cast<char>(cps[j]);
      ++j;
    }
    const int32_t term = j < cps.size() ? cps[j] : -1;
    if (name.empty() && term == '?') {
      if (aActiveGlyph)
        AddGlyph(aActiveGlyph, aLayer);
      else
        AddMissingGlyph(nullptr, -1, aLayer);
      i = j + 1;
    } else if (name.empty() && term == '/') {
      AddChar('/', nullptr, aLayer);
      i = j + 1;
    } else if (name.rfind("otsettings", 0) == 0) {
      // Ten is the length of "otsettings". The prefix is tested before glyph names, so it wins
      // over a glyph whose name begins the same way.
      AddFeatureSettings(std::string_view(name).substr(10));
      i = term == ' ' ? j + 1 : j;
    } else if (name == "newline") {
      AddChar(10, nullptr, aLayer);
      i = term == ' ' ? j + 1 : j;
    } else if (TShapingGlyph* g = name.empty() ? nullptr : fFont.GlyphFromDefinition(Utf8ToUtf16(name))) {
      // A mapped glyph goes through AddChar to get the script and direction of its code point; an
      // unmapped one is added with code point -1.
      if (g->Container().IsMapped())
        AddChar(g->FirstCodePoint(), nullptr, aLayer);
      else
        AddGlyph(g, nullptr, -1, true, aLayer);
      // A backslash closes the name and is swallowed: "/a\b" gives glyph a, then the character b.
      // Any other terminator, even a space, is read again as text.
      i = term == '\\' ? j + 1 : j;
    } else {
      AddChar('/', nullptr, aLayer);  // the characters after the slash are read again as text
      i = i + 1;
    }
  }
}

// Adds a segment without glyphs that only carries tags, with the script and direction of the
// segment before it. "+liga-kern" includes liga and excludes kern; a leading "=" also clears the
// current tags.
void TGlyphRun::AddFeatureSettings(std::string_view aSettings) {
  const uint32_t script = fSegments.empty() ? ScriptTagValue("latn") : fSegments.back()->Script();
  const TBidiClass bidi = fSegments.empty() ? bcLeftToRight : fSegments.back()->BidiClass();
  fSegments.push_back(std::make_unique<TScriptSegment>(this, script, bidi, nullptr));
  TScriptSegment& s = *fSegments.back();
  s.SetFeatureTagsOnly(true);
  std::string text(TrimText(aSettings));
  bool first = true;
  size_t i = 0;
  while (i < text.size()) {
    // The first character is always taken as the sign, so in "liga+kern" the first word is skipped
    // and only kern is included.
    const char sign = text[i++];
    size_t e = i;
    while (e < text.size() && text[e] != '+' && text[e] != '-') ++e;
    const std::string word = text.substr(i, e - i);
    i = e;
    if (sign == '=' && first) s.SetClearCurrentFeatureTags(true);
    first = false;
    if (sign != '=' && sign != '+' && sign != '-') continue;
    TOpenTypeFeatureTag tag = 0;
    if (word == "normalize")
      tag = kNormalizeTag;
    else if (!TextToTag(word, tag))
      continue;
    (sign == '-' ? s.FeatureTagsExclude() : s.FeatureTagsInclude()).AddFeature(tag);
  }
}

// Gives each item one record, if need be glyph 0, and returns that of the current item, or null if
// there is none. The current item is added with GSUB disallowed.
TGlyphPositioning* TGlyphRun::AddSmartText(TSmartText& aSmartText, const TBaseLayer* aLayer) {
  TGlyphPositioning* current = nullptr;
  const TSmartChar* currentItem = aSmartText.CurrentChar();
  for (int32_t i = 0; i < aSmartText.Count(); ++i) {
    TSmartChar* item = aSmartText.Items(i);
    item->SetDestination(nullptr);
    const bool allow = item != currentItem;
    TGlyphPositioning* added = nullptr;
    switch (item->CharType()) {
      case ctChar: {
        const int32_t cp = SymbolMapped(item->CodePoint());
        TShapingGlyph* g = cp > 0 ? fFont.GlyphByCodepoint(cp) : nullptr;
        if (g)
          added = AddGlyph(g, item, cp, allow, aLayer);
        else
          AddMissing(cp);
        break;
      }
      case ctGlyph:
        if (TShapingGlyph* g = fFont.GlyphFromDefinition(Utf8ToUtf16(item->GlyphName())))
          added = AddGlyph(g, item, g->PreferredCodePoint(), allow, aLayer);
        break;
      case ctNewline:
        added = AddChar(10, item, aLayer);
        break;
      case ctPlaceholder:
        // The current glyph is known only once its item has been passed, so placeholders after it
        // repeat its glyph while earlier ones fall through to glyph 0.
        if (item != currentItem && currentItem && currentItem->CharType() != ctPlaceholder && current)
          added = AddGlyph(current->Glyph(), item, current->OriginalCodepoint(), allow, aLayer);
        break;
      case ctEmpty:
        break;
    }
    if (!added) added = AddMissingGlyph(item, -1, aLayer);
    if (added && item == currentItem) {
      added->SetIsCurrent(true);
      current = added;
    }
  }
  return current;
}

void TGlyphRun::Scroll(double aX, double aY) {
  for (auto& s : fSegments) s->Scroll(aX, aY);
}
void TGlyphRun::Adjust(double aDX) {
  for (auto& s : fSegments) s->Adjust(aDX);
}
void TGlyphRun::ResetPositions() {
  for (auto& s : fSegments) s->ResetPositions();
}

TGlyphPositioning* TGlyphRun::GlyphAtPos(double aX, double aY, bool aPrecise) const {
  // Positions are divided by the scale before the segments are searched: at scale 0.5, x = 100
  // becomes 200.
  if (fScale == 0) return nullptr;
  return GlyphAtPos(TPointF{static_cast<float>(aX / fScale), static_cast<float>(aY / fScale)}, aPrecise);
}

TGlyphPositioning* TGlyphRun::GlyphAtPos(TPointF aPos, bool aPrecise) const {
  for (const auto& s : fSegments)
    if (TGlyphPositioning* g = s->GlyphAtPos(aPos, aPrecise)) return g;
  return nullptr;
}

void TGlyphRun::AddGlyphsInRect(const TRect& aRect, TGlyphPositioningList& aList) const {
  for (const auto& s : fSegments) s->AddGlyphsInRect(aRect, aList);
}

TGlyphPositioning* TGlyphRun::GetCurrent() const {
  for (const auto& s : fSegments)
    if (TGlyphPositioning* g = s->GetCurrent()) return g;
  return nullptr;
}

std::string TGlyphRun::ToText() const {
  std::string s;
  for (const auto& seg : fSegments) s += seg->ToText();
  return s;
}

// Setting 2 zeroes the digits' fXAdvance, setting 0 gives digits a common width, and other values
// change nothing. Digits are recognised by original code point, so substituted ones count too.
void TGlyphRun::TabularFigures(int32_t aSetting, double aUpemPerc) {
  auto isDigit = [](const TGlyphPositioning& g) { return g.OriginalCodepoint() >= '0' && g.OriginalCodepoint() <= '9'; };
  if (aSetting == 2) {
    for (auto& s : fSegments)
      for (int32_t i = 0; i < s->Count(); ++i)
        if (isDigit(s->Items(i))) s->Items(i).fXAdvance = 0;
    return;
  }
  if (aSetting != 0) return;
  double sum = 0;
  int32_t count = 0;
  for (int32_t d = '0'; d <= '9'; ++d)
    if (TShapingGlyph* g = fFont.GlyphByCodepoint(d)) {
      sum += static_cast<double>(RoundValue(g->InkBox(nullptr).GetWidth()));
      ++count;
    }
  if (count == 0) return;
  // The width is the average ink width of the digits present, plus 5 percent and the caller's
  // share: an average of 500 with aUpemPerc 0.2 gives 1.2 * 1.05 * 500 = 630.
  const int32_t w = static_cast<int32_t>(RoundValue((aUpemPerc + 1) * 1.05 * sum / count));
  for (auto& s : fSegments)
    for (int32_t i = 0; i < s->Count(); ++i) {
      TGlyphPositioning& g = s->Items(i);
      if (!isDigit(g)) continue;
      TShapingGlyph* digit = fFont.GlyphByCodepoint(g.OriginalCodepoint());
      if (!digit) continue;
      TGlyphLayerNew& layer = InstanceNeeded(*digit, s->Layer()).Object().Layer();
      g.fXAdvance = static_cast<int16_t>(g.fXAdvance + w - g.AdvanceWidth());
      const int32_t ink = static_cast<int32_t>(RoundValue(LayerInkBox(layer).GetWidth()));
      // Centres the ink in the common width. With w 630, ink 430 and a left side bearing of 30 the
      // shift is 100 - 30 = 70, so the ink starts at 100.
      g.fXPlacementVal = static_cast<int16_t>((w - ink) / 2 - LayerLeftSideBearing(layer));
    }
}

void TGlyphRun::AddMissingCharsToDebug() {
  if (fMissingChars.empty() || !Tracing()) return;
  // Sorting a copy keeps MissingChars() in the order the characters were first met.
  std::vector<int32_t> sorted = fMissingChars;
  std::sort(sorted.begin(), sorted.end());
  std::string text = "Missing characters: ";
  for (int32_t cp : sorted) text += "/" + Utf16ToUtf8(GetDefaultGlyphName(cp));
  fDebugRoot->StoreInformation(text, dmtPlain, true);
}

void TGlyphRun::StoreExtendedGlyphInfo() {
  if (Tracing())
    for (auto& s : fSegments) s->StoreExtendedGlyphInfo();
}

}  // namespace vm::fe
