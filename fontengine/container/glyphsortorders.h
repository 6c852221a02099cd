#pragma once
// The six orders of the glyph list (TFontContainer::SortGlyphs). Each glyph is first reduced to a
// sort item (its special rank, first code point, glyph type, names and, for the recommended order,
// its textual sort key); the comparators below work on items only, so that they can be checked on
// their own. Every comparator is a strict weak order with a total tie-break by the glyph's index
// before sorting: unmapped glyphs, glyphs at U+0000 and glyphs at code points that are no Unicode
// scalar value compare consistently.
//
// Special glyphs (every order but the reorder-index order puts them first): ".notdef" 0, ".null"
// or "null" 1, "nonmarkingreturn" 2, "space" 3 (names in any letter case); else an unmapped glyph
// at index 0 ranks 0, one mapped from U+0000 ranks 1, one mapped from U+000D ranks 2.
//
// This header includes nothing of the engine but its enumerations and the standard string, so a
// consistency check may compile it on its own (for instance under the library's debug mode).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/core/fontenums.h"

namespace vm::fe {

struct TGlyphSortItem {
  int32_t Index = 0;            // the glyph's index before sorting: the last tie-break
  int32_t SpecialRank = -1;     // 0 .. 3, -1 for an ordinary glyph
  int32_t FirstCodePoint = -1;  // the lowest mapped code point, -1 unmapped
  bool Mapped = false;
  TGlyphType GlyphType = gtEmpty;  // of the default master's outline
  int32_t ReorderIndex = 0;
  std::u16string Name;
  std::u16string SortName;  // the recommended order's key
};

// The special rank by name alone (lower-case comparison), -1 for none.
inline int32_t SpecialRankOfName(std::u16string_view aName) {
  std::u16string lower(aName);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  if (lower == u".notdef") return 0;
  if (lower == u".null" || lower == u"null") return 1;
  if (lower == u"nonmarkingreturn") return 2;
  if (lower == u"space") return 3;
  return -1;
}

inline bool IsUnicodeScalar(int32_t aCodePoint) {
  return (aCodePoint >= 0 && aCodePoint <= 0xD7FF) || (aCodePoint >= 0xE000 && aCodePoint <= 0x10FFFF);
}

namespace glyphsort {

// -1, 0 or 1.
inline int Compare(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Decided (-1 or 1) when one of the two is special; 0 when both are ordinary.
inline int CompareSpecial(const TGlyphSortItem& a, const TGlyphSortItem& b) {
  if (a.Index == b.Index) return 0;
  const bool sa = a.SpecialRank >= 0, sb = b.SpecialRank >= 0;
  if (!sa && !sb) return 0;
  if (sa != sb) return sa ? -1 : 1;
  if (const int r = Compare(a.SpecialRank, b.SpecialRank)) return r;
  return Compare(a.Index, b.Index);
}

// Names ordinally by UTF-16 code units, an empty name after a non-empty one, then the index.
inline int CompareNames(const TGlyphSortItem& a, const TGlyphSortItem& b) {
  if (a.Name.empty() != b.Name.empty()) return a.Name.empty() ? 1 : -1;
  if (const int r = a.Name.compare(b.Name)) return r < 0 ? -1 : 1;
  return Compare(a.Index, b.Index);
}

// One code point as UTF-16 code units, ASCII letters folded to upper case.
inline std::u16string AlphanumericKey(int32_t aCodePoint) {
  if (aCodePoint >= 'a' && aCodePoint <= 'z') aCodePoint -= 32;
  if (aCodePoint < 0 || aCodePoint > 0x10FFFF) return {};
  if (aCodePoint < 0x10000) return std::u16string(1, static_cast<char16_t>(aCodePoint));
  const int32_t v = aCodePoint - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

}  // namespace glyphsort

// The order's comparison: negative, 0 (the same glyph only) or positive.
inline int GlyphSortCompare(TGlyphSortBy aSortBy, const TGlyphSortItem& a, const TGlyphSortItem& b) {
  using namespace glyphsort;
  if (aSortBy == gsbGlyphReorderIndex) {
    if (const int r = Compare(a.ReorderIndex, b.ReorderIndex)) return r;
    return Compare(a.Index, b.Index);
  }
  if (aSortBy == gsbRecommended) {
    if (const int r = a.SortName.compare(b.SortName)) return r < 0 ? -1 : 1;
    return Compare(a.Index, b.Index);
  }
  if (const int r = CompareSpecial(a, b)) return r;
  if (a.Index == b.Index) return 0;
  switch (aSortBy) {
    case gsbCodepoint:
      if (a.Mapped != b.Mapped) return a.Mapped ? -1 : 1;
      if (a.Mapped)
        if (const int r = Compare(a.FirstCodePoint, b.FirstCodePoint)) return r;
      return Compare(a.Index, b.Index);
    case gsbName:
      return CompareNames(a, b);
    case gsbGlyphType:
      if (const int r = Compare(a.GlyphType, b.GlyphType)) return r;
      return CompareNames(a, b);
    case gsbAlphanumeric: {
      // Scalar values first, by their characters; the rest after them, by index.
      const bool va = IsUnicodeScalar(a.FirstCodePoint), vb = IsUnicodeScalar(b.FirstCodePoint);
      if (va != vb) return va ? -1 : 1;
      if (va)
        if (const int r = AlphanumericKey(a.FirstCodePoint).compare(AlphanumericKey(b.FirstCodePoint))) return r < 0 ? -1 : 1;
      return Compare(a.Index, b.Index);
    }
    default:
      return Compare(a.Index, b.Index);
  }
}

inline bool GlyphSortLess(TGlyphSortBy aSortBy, const TGlyphSortItem& a, const TGlyphSortItem& b) {
  return GlyphSortCompare(aSortBy, a, b) < 0;
}

class TFontContainer;
class TGlyphContainer;

// The sort item of a glyph; the recommended key only when asked (it needs the whole font).
TGlyphSortItem GlyphSortItem(TFontContainer& aFont, TGlyphContainer& aGlyph, bool aWithSortName);
// The glyph's key in the recommended order: its sort prefix, "-1-", its name, "-", its index and "_".
std::u16string GlyphSortName(TFontContainer& aFont, TGlyphContainer& aGlyph);
// The recommended order's key of a glyph before the tag: the group digits and what follows.
std::u16string RecommendedSortKey(TFontContainer& aFont, TGlyphContainer& aGlyph);
// What every glyph sorts by in the recommended order, by glyph index: key + "-1-" + tag, the tag
// being name + "-" + index + "_"; a colour layer glyph without code point takes its base glyph's
// key + "-3-" + its own tag instead, so that it sorts right behind the base.
std::vector<std::u16string> RecommendedSortNames(TFontContainer& aFont);

}  // namespace vm::fe
