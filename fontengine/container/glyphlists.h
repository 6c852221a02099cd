#pragma once
// Two lists of glyphs the engine passes around.
// - TGlyphContainerList: ordered, holds references only; duplicate-free adding, reference counting
//   of its members, comparison and six sort orders. Every sort but the name ends on the glyph
//   index, so the result is fully determined whenever each glyph occurs once.
// - TGlyphListEx: a list searched by glyph identity in logarithmic time; it frees its glyphs when
//   created owning. Its identity order is an order of the glyph objects themselves: callers may
//   rely on finding a glyph and on its index in the list, never on which glyph comes first.
#include <cstdint>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::fe {

class TFontContainer;
class TGlyphContainer;

class TGlyphContainerList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Raises EListError outside the list.
  TGlyphContainer* operator[](int32_t aIndex) const;
  const std::vector<TGlyphContainer*>& Items() const { return fItems; }
  void Add(TGlyphContainer* aGlyph) { fItems.push_back(aGlyph); }
  void Clear() { fItems.clear(); }
  // Appends the glyph when it is not listed yet.
  void AddUnique(TGlyphContainer* aGlyph);
  void AddUniqueRange(const TGlyphContainerList& aGlyphs);
  // Duplicates included.
  void Assign(const TGlyphContainerList& aList) { fItems = aList.fItems; }
  // Same length and the same glyph at every position.
  bool Matches(const TGlyphContainerList& aOther) const { return fItems == aOther.fItems; }

  void ClearReferences();
  // One reference per entry: a glyph listed twice gains two.
  void ReferenceGlyphs();
  bool IsReferenced() const;

  // Ascending by the rounded default-master value, then by glyph index.
  void SortByAdvanceWidth();
  void SortByLSB();
  void SortByRSB();
  // Lowest mapped code point (unmapped glyphs first), then glyph index.
  void SortByCodePoint();
  void SortByGlyphId();
  // By the glyphs' sort names in the recommended order (GlyphSortName), compared by UTF-16 code
  // units; every glyph of the font loses its sort name first, those listed get theirs.
  void SortByGlyphName(TFontContainer& aFontContainer);
  // The entries whose glyph's script (TGlyphContainer::GetScript) is aScript.
  int32_t ByScript(uint32_t aScript) const;

 private:
  template <class Key>
  void SortByKey(Key aKey);
  std::vector<TGlyphContainer*> fItems;
};

class TGlyphListEx {
 public:
  explicit TGlyphListEx(bool aOwnsGlyphs = false) : fOwnsGlyphs(aOwnsGlyphs) {}
  TGlyphListEx(const TGlyphListEx&) = delete;
  TGlyphListEx& operator=(const TGlyphListEx&) = delete;
  ~TGlyphListEx() { Clear(); }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError outside the list.
  TGlyphContainer* operator[](int32_t aIndex) const;
  // Appends (the list takes the glyph when it owns its glyphs); identity order is then lost.
  void Add(TGlyphContainer* aGlyph);
  void Clear();
  // Brings the list into identity order first; true with the glyph's index, or false with the index
  // where it would be inserted.
  bool Find(const TGlyphContainer* aGlyph, int32_t& aIndex);
  bool ExistsEx(const TGlyphContainer* aGlyph) {
    int32_t at = 0;
    return Find(aGlyph, at);
  }
  // False when present; otherwise inserts it at its place in identity order.
  bool AddUnique(TGlyphContainer* aGlyph);

 private:
  bool fOwnsGlyphs;
  bool fSorted = true;
  std::vector<TGlyphContainer*> fItems;
};

}  // namespace vm::fe
