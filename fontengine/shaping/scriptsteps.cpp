// The character-level steps before a segment's features: mirroring in right-to-left text, the
// Thai and Lao sara am split, dotted circles before combining marks that cannot attach, canonical
// composition where the font has the composed character, and the glyph-class warnings.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "common/utils/strings.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/unicode/mirrorjoin.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

// One counter per mark class; a mark is tested against the counts of its cluster.
// The mark classes of a script: each code point with the classes that hold it (made once).
class TMarkClasses {
 public:
  // The size of the counter array that TInvalidCombiningMarks indexes by class number, so a table
  // may not hold more classes than this. The longest one here, Hebrew, has 19.
  static constexpr size_t kMost = 32;
  // A class's number is its position in aClasses, so reordering the lists renumbers them. That
  // matters when aArabic is set, because IsValid then reads classes 0 and 1 by number.
  TMarkClasses(std::initializer_list<std::initializer_list<int32_t>> aClasses, bool aArabic)
      : fCount(aClasses.size()), fArabic(aArabic) {
    uint8_t c = 0;
    for (auto cls : aClasses) {
      for (int32_t cp : cls) fByCodepoint.emplace_back(cp, c);
      ++c;
    }
    std::sort(fByCodepoint.begin(), fByCodepoint.end());
    // A code point listed twice in one class would otherwise be counted twice by AddMark, and a
    // single mark would already make its cluster invalid. A code point in two different classes
    // keeps both entries.
    fByCodepoint.erase(std::unique(fByCodepoint.begin(), fByCodepoint.end()), fByCodepoint.end());
  }
  size_t Count() const { return fCount; }
  bool Arabic() const { return fArabic; }
  // The classes of aCodepoint: [first, last).
  std::pair<const std::pair<int32_t, uint8_t>*, const std::pair<int32_t, uint8_t>*> Of(int32_t aCodepoint) const {
    // The comparison looks at the code point alone, so the class 0 in the probe has no effect and
    // the range spans the classes of that code point. A code point that is not in the table gives
    // an empty range.
    const auto range = std::equal_range(fByCodepoint.begin(), fByCodepoint.end(), std::pair<int32_t, uint8_t>{aCodepoint, 0},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    // Built from data() plus an offset, because an empty range may lie at the end of the vector,
    // where an iterator must not be dereferenced.
    return {fByCodepoint.data() + (range.first - fByCodepoint.begin()), fByCodepoint.data() + (range.second - fByCodepoint.begin())};
  }

 private:
  // Sorted by code point, then class; the binary search in Of depends on it.
  std::vector<std::pair<int32_t, uint8_t>> fByCodepoint;
  size_t fCount;
  bool fArabic;
};

// The mark counts of the cluster being walked: Reset at a base, AddMark at a mark, then IsValid to
// learn whether that mark still fits.
class TInvalidCombiningMarks {
 public:
  explicit TInvalidCombiningMarks(const TMarkClasses& aClasses) : fClasses(aClasses) { fCounters.fill(0); }
  // Asked at every base: the counters are cleared only when a mark was counted.
  void Reset() {
    if (fCounted) fCounters.fill(0);
    fCounted = false;
  }
  // A mark that no class holds changes no counter, so it cannot make a valid cluster invalid.
  void AddMark(int32_t aCodepoint) {
    for (auto [at, end] = fClasses.Of(aCodepoint); at != end; ++at) {
      ++fCounters[at->second];
      fCounted = true;
    }
  }
  // Two marks of one class clash. In Arabic, 0x064E with 0x0651 is valid (classes 0 and 2, one
  // each), while 0x064E with 0x0650 is not, since classes 0 and 1 both have a count.
  bool IsValid() const {
    for (size_t i = 0; i < fClasses.Count(); ++i)
      if (fCounters[i] > 1) return false;
    // An upper and a lower Arabic vowel mark together (DIAC1 and DIAC2).
    return !(fClasses.Arabic() && fCounters[0] > 0 && fCounters[1] > 0);
  }

 private:
  // Held by reference: the table must outlive the checker, which the function-local statics below
  // do.
  const TMarkClasses& fClasses;
  std::array<int32_t, TMarkClasses::kMost> fCounters;
  bool fCounted = false;
};

// The first two lists must stay first and in these places: IsValid treats them as the pair that
// excludes each other.
const TMarkClasses& Arabic() {
  static const TMarkClasses classes{{{0x064B, 0x064C, 0x064E, 0x064F, 0x0652, 0x0657, 0x0658, 0x06E1},
           {0x064D, 0x0650, 0x0656},
           {0x0651},
           {0x0659, 0x06DF, 0x06E0, 0x06E2, 0x06E4, 0x06E7, 0x06E8, 0x06EB, 0x06EC},
           {0x06E3, 0x06EA, 0x06ED},
           {0x0670},
           {0x0653},
           {0x0654, 0x0655}},
          true};
  return classes;
}
const TMarkClasses& Hebrew() {
  static const TMarkClasses classes{{{0x05BB}, {0x0599, 0x05A1, 0x05A9, 0x05AE}, {0x0597, 0x05A8, 0x05AC}, {0x05A7, 0x05AB},
           {0x0598, 0x059C, 0x059E, 0x059F}, {0x059D, 0x05A0}, {0x059B, 0x05A5}, {0x0591, 0x05A3, 0x05A6},
           {0x0596, 0x05A4, 0x05AA}, {0x059A, 0x05AD}, {0x05AF}, {0x05BC}, {0x05C4}, {0x05B9}, {0x05BD}, {0x05B7},
           {0x05B8}, {0x05BF}, {0x05C1, 0x05C2}},
          false};
  return classes;
}
const TMarkClasses& Thai() {
  static const TMarkClasses classes{{{0x0E31, 0x0E34, 0x0E35, 0x0E36, 0x0E37}, {0x0E47, 0x0E4D}, {0x0E48, 0x0E49, 0x0E4A, 0x0E4B}, {0x0E4C, 0x0E4E},
           {0x0E38, 0x0E39}, {0x0E3A}, {0x0E33}},
          false};
  return classes;
}
const TMarkClasses& Lao() {
  static const TMarkClasses classes{{{0x0EB1, 0x0EB4, 0x0EB5, 0x0EB6, 0x0EB7, 0x0EBB, 0x0ECD}, {0x0EC8, 0x0EC9, 0x0ECA, 0x0ECB, 0x0ECC}, {0x0EBC},
           {0x0EB8, 0x0EB9}},
          false};
  return classes;
}

// Tested before UnicodeMapping() is dereferenced, as a glyph may have no mapping.
bool HasRecord(const TGlyphPositioning& g) { return g.IncludeGSUB && g.UnicodeMapping(); }

// The canonical decomposition of a code point, recursively on its first part.
void Decompose(int32_t aCp, std::vector<int32_t>& aOut) {
  // Appends to aOut without clearing it. For example 0x1EAD splits into 0x1EA1 and 0x0302, and
  // 0x1EA1 into 0x0061 and 0x0323, so aOut receives 0x0061, 0x0323, 0x0302.
  const TCanonical* c = UnicodeNames().Canonicals().ByCodePoint(aCp);
  if (!c || c->fDecompositionMapping1 <= 0) {
    aOut.push_back(aCp);
    return;
  }
  Decompose(c->fDecompositionMapping1, aOut);
  // A decomposition to a single code point has no second part to add.
  if (c->fDecompositionMapping2 > 0) aOut.push_back(c->fDecompositionMapping2);
}

}  // namespace

// The marks are checked before normalization, because a mark composed into its base would no
// longer be there to count.
void TScriptSegment::ScriptShapeOpenType() {
  MirrorCharacters();
  InsertDottedCircles();
  NormalizeCharacters();
}

void TScriptSegment::MirrorCharacters() {
  if (LTR()) return;
  const TShapingFont& font = fRoot->Font();
  for (int32_t i = 0; i < Count(); ++i) {
    TGlyphPositioning& g = Items(i);
    uint32_t mirror = 0;
    // The sign is tested before the cast, which would turn a negative code point into a huge
    // unsigned one. A pair such as 0x0028 and 0x0029 swaps its glyphs here.
    if (!g.IncludeGSUB || g.OriginalCodepoint() < 0 ||
        !UnicodeOMPL().Exists(static_cast<uint32_t>(g.OriginalCodepoint()), mirror))
      continue;
    TShapingGlyph* m = font.GlyphByCodepoint(static_cast<int32_t>(mirror));
    // Without the mirrored character in the font, glyph 0 takes its place; the glyph stays as it
    // was only in a font without glyphs.
    if (!m && font.GlyphCount() > 0) m = font.Glyph(0);
    if (!m) continue;
    // Read before SetGlyph, after which the record gives the new name.
    const std::string old = fDebugData->On() ? g.GlyphName() : std::string();
    g.SetGlyph(m, fRoot->InstanceNeeded(*m, Layer()));
    if (fDebugData->On()) fDebugData->StoreCharacterLevelMirroring(Format("Index: %d - %s -> %s", {i, old, g.GlyphName()}));
  }
}

void TScriptSegment::DecomposeSaraAm() {
  const TShapingFont& font = fRoot->Font();
  if (fScript == ScriptTagValue("lao ")) {
    TShapingGlyph* nigg = font.GlyphByCodepoint(0x0ECD);
    TShapingGlyph* aa = font.GlyphByCodepoint(0x0EB2);
    // Both parts are needed: with one missing, sara am stays whole throughout the segment.
    if (!nigg || !aa) return;
    // Walked from the end, so that the glyph each split adds lies behind the indexes still to
    // visit. It stops at 2 because a base and a mark must precede the vowel.
    for (int32_t i = Count() - 1; i >= 2; --i) {
      const TGlyphPositioning& g = Items(i);
      if (!HasRecord(g) || g.UnicodeMapping()->UnicodeValue != 0x0EB3) continue;
      const TGlyphPositioning& mark = Items(i - 1);
      const TGlyphPositioning& base = Items(i - 2);
      if (!HasRecord(mark) || mark.UnicodeMapping()->GeneralCategory != gcNonspacingMark) continue;
      // The split needs exactly one nonspacing mark between the base and the vowel; after a bare
      // base or a second mark the vowel is left whole.
      if (!HasRecord(base) || base.UnicodeMapping()->GeneralCategory == gcNonspacingMark) continue;
      if (fDebugData->On()) fDebugData->StoreInvalidCombiningMarks(
          Format("Analyze characters; index %d : vowelsignam-lao -> niggahitacomb-lao and vowelsignaa-lao", {i}));
      // Frees the record g refers to, so g must not be read from here on. With base, mark and
      // vowel at 0, 1, 2, the removal leaves 0 and 1, the first insertion moves the mark to 2, and
      // the second puts the last part at 3.
      RemoveAndFree(i);
      InsertSubGlyph(i - 1, nigg, nullptr);  // before the mark
      InsertSubGlyph(i + 1, aa, nullptr);    // after the mark
    }
  } else if (fScript == ScriptTagValue("thai")) {
    TShapingGlyph* nikhahit = font.GlyphByCodepoint(0x0E4D);
    TShapingGlyph* aa = font.GlyphByCodepoint(0x0E32);
    if (!nikhahit || !aa) return;
    // No neighbours are examined here, unlike in Lao: the two parts take the vowel's own place, so
    // one at index 2 becomes glyphs at 2 and 3.
    for (int32_t i = Count() - 1; i >= 0; --i) {
      const TGlyphPositioning& g = Items(i);
      if (!HasRecord(g) || g.UnicodeMapping()->UnicodeValue != 0x0E33) continue;
      if (fDebugData->On()) fDebugData->StoreInvalidCombiningMarks(
          Format("Analyze characters; index %d :saraam-thai -> nikhahitcomb-thai and saraaa-thai", {i}));
      RemoveAndFree(i);
      InsertSubGlyph(i, nikhahit, nullptr);
      InsertSubGlyph(i + 1, aa, nullptr);
    }
  }
}

void TScriptSegment::InsertDottedCircles() {
  if (fRoot->AllInstances()) return;
  // Must come before the walk below, which then meets the split parts instead of the whole vowel.
  // The early return above skips the split too.
  DecomposeSaraAm();
  std::optional<TInvalidCombiningMarks> checker;
  if (fScript == ScriptTagValue("lao "))
    checker.emplace(Lao());
  else if (fScript == ScriptTagValue("arab"))
    checker.emplace(Arabic());
  else if (fScript == ScriptTagValue("thai"))
    checker.emplace(Thai());
  else if (fScript == ScriptTagValue("hebr"))
    checker.emplace(Hebrew());
  // Scripts without a mark table end here, with no circles inserted.
  if (!checker || Count() == 0) return;
  const TShapingFont& font = fRoot->Font();
  checker->Reset();
  bool haveBase = false;
  for (int32_t i = 0; i < Count(); ++i) {
    TGlyphPositioning& g = Items(i);
    // Such a glyph is neither base nor mark: the counts of the cluster run on across it.
    if (!HasRecord(g)) continue;
    if (g.UnicodeMapping()->GeneralCategory != gcNonspacingMark) {
      haveBase = true;
      checker->Reset();
      continue;
    }
    // A mark before the first base is invalid without being counted.
    bool invalid = !haveBase;
    if (haveBase) {
      // Counted before the test, so the circle goes in front of the mark that causes the clash,
      // not the earlier ones. Base, 0x064E, 0x0650 at 0, 1, 2 becomes base, 0x064E, circle,
      // 0x0650.
      checker->AddMark(g.OriginalCodepoint());
      invalid = !checker->IsValid();
    }
    if (!invalid) continue;
    TShapingGlyph* circle = font.GlyphByCodepoint(0x25CC);
    if (!circle && font.GlyphCount() > 0) circle = font.Glyph(0);
    if (!circle) continue;
    if (fDebugData->On()) fDebugData->StoreInvalidCombiningMarks(
        Format("Inserted dotted circle at index %d because of invalid combining marks", {i}));
    InsertSubGlyph(i, circle, nullptr);
    // Without this step the loop would meet the same mark again, find it invalid again and insert
    // circles without end.
    ++i;  // on after the mark
  }
}

void TScriptSegment::NormalizeCharacters() {
  if (fScript == ScriptTagValue("hebr")) return;
  const TShapingFont& font = fRoot->Font();
  // Count() is signed, so an empty segment gives -1 and the loop does not run. It is read anew on
  // each turn because a composition shortens the segment.
  for (int32_t i = 0; i < Count() - 1; ++i) {
    const TGlyphPositioning& first = Items(i);
    if (!first.IncludeGSUB || !first.UnicodeMapping() || first.UnicodeMapping()->CanonicalCombiningClass != 0) continue;
    // The marks after it first: a base without marks is left as it is, undecomposed.
    int32_t n = 1;
    // n ends as the length of the run, base included; a glyph without a mapping or with combining
    // class 0 closes it.
    while (i + n < Count()) {
      const TGlyphPositioning& g = Items(i + n);
      if (!HasRecord(g) || g.UnicodeMapping()->CanonicalCombiningClass < 1) break;
      ++n;
    }
    if (n < 2) continue;
    // A base that neither decomposes nor begins a composition stays first and composes with
    // nothing, whatever the marks' order: left as it is without building the run.
    const TCanonicals& canonicals = UnicodeNames().Canonicals();
    const TCanonical* own = canonicals.ByCodePoint(first.OriginalCodepoint());
    if ((!own || own->fDecompositionMapping1 <= 0) && !canonicals.StartsAPair(first.OriginalCodepoint())) continue;
    std::vector<int32_t> cps;
    Decompose(first.OriginalCodepoint(), cps);
    for (int32_t k = 1; k < n; ++k) cps.push_back(Items(i + k).OriginalCodepoint());
    TStableIntegerList run;
    for (size_t k = 0; k < cps.size(); ++k) run.push_back(TStableInteger::Create(cps[k], static_cast<int32_t>(k)));
    NFCReorder(run);
    // The order must be final before composing, which looks at nothing but the first two entries.
    if (fScript == ScriptTagValue("arab")) ArabicMarkReorder(run);
    bool composed = false;
    // The result stays in front and is tried with the next mark: 0x0061, 0x0323, 0x0302 becomes
    // 0x1EA1, 0x0302, then 0x1EAD. The first pair that does not compose ends it, even if a later
    // mark could.
    while (run.size() >= 2) {
      const TCanonical* c = UnicodeNames().Canonicals().Find(run[0].Value, run[1].Value);
      if (!c) break;
      run[0].Value = c->fUnicodeValue;
      run.erase(run.begin() + 1);
      composed = true;
    }
    // A run that was merely decomposed or reordered is not written back.
    if (!composed) continue;
    std::vector<TShapingGlyph*> glyphs;
    for (const TStableInteger& v : run) {
      TShapingGlyph* g = font.GlyphByCodepoint(v.Value);
      if (!g) break;
      glyphs.push_back(g);
    }
    // All or nothing: if the font lacks a glyph for one code point of the result, the original
    // glyphs stay.
    if (glyphs.size() != run.size()) continue;
    // Composition can lead back to the start: 0x00E9 followed by 0x0301 is taken apart and
    // recomposed to the same two, and the records are then left alone.
    bool differs = static_cast<int32_t>(glyphs.size()) != n;
    for (size_t k = 0; !differs && k < glyphs.size(); ++k) differs = glyphs[k] != GlyphAt(i + static_cast<int32_t>(k));
    if (!differs) continue;
    std::string oldNames, newNames;
    if (fDebugData->On())
      for (int32_t k = 0; k < n; ++k) oldNames += " " + Items(i + k).GlyphName();
    // Removes at i each time, since the following glyphs close up into that place. This also frees
    // the record behind first.
    for (int32_t k = 0; k < n; ++k) RemoveAndFree(i);
    for (size_t k = 0; k < glyphs.size(); ++k) {
      InsertSubGlyph(i + static_cast<int32_t>(k), glyphs[k], nullptr);
      if (fDebugData->On()) newNames += " " + glyphs[k]->GlyphName();
    }
    if (fDebugData->On()) fDebugData->StoreNormalization(Format("Index %d : %s -> %s", {i, oldNames, newNames}));
  }
}

void TScriptSegment::ValidateGlyphType() {
  if (!fDebugData->On()) return;  // warnings of the trace only
  std::vector<const TShapingGlyph*> seen;
  for (int32_t i = 0; i < Count(); ++i) {
    const TShapingGlyph* g = GlyphAt(i);
    // Each distinct glyph is examined once, at its first place in the segment, so a repeated one
    // does not repeat its warning.
    if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
    seen.push_back(g);
    const int32_t cp = g->FirstCodePoint();
    const TUnicodeMapping* m = cp > 0 ? UnicodeNames().GetUnicodeCodePointInfo(cp) : nullptr;
    // A glyph without a known code point skips the advance width test below as well.
    if (!m) continue;
    const std::string name = g->GlyphName();
    const bool nsm = m->GeneralCategory == gcNonspacingMark;
    if (g->OTTypeUsed() == gotBase && nsm)
      fDebugData->StoreWarning(Format("Character %s is known as a nonspacing mark, but is defined as base.", {name}));
    else if (g->OTTypeUsed() == gotLigature && nsm)
      fDebugData->StoreWarning(Format("Character %s is known as a nonspacing mark, but is defined as ligature.", {name}));
    else if (g->OTTypeUsed() == gotMark && LayerAdvanceWidth(Items(i).Layer()) != 0)
      fDebugData->StoreWarning(Format("Glyph %s is marked as nonspacing mark, but has a non-zero advance width: %d.",
                                      {name, LayerAdvanceWidth(Items(i).Layer())}));
  }
}

}  // namespace vm::fe
