/*
 * Implements a list of glyph references that can be sorted by several keys and a second list that
 * is searched by glyph address. The sorts of the first go through SortByKey, which computes the
 * keys up front and then writes the ordered glyphs back over the list. The second puts off its
 * sorting: Add only marks the order as lost, and the next Find restores it before its binary
 * search. An index taken from that list is therefore good only until the next Add, Find or
 * AddUnique, any of which may move entries.
 */
#include "fontengine/container/glyphlists.h"

#include <algorithm>
#include <functional>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphsortorders.h"

namespace vm::fe {

namespace {

[[noreturn]] void OutOfBounds(int32_t aIndex) {
  throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

int32_t RoundedLSB(TGlyphContainer& g) { return g.Metrics().IntValueLSB(); }
int32_t RoundedRSB(TGlyphContainer& g) { return g.Metrics().IntValueRSB(); }

}  // namespace

TGlyphContainer* TGlyphContainerList::operator[](int32_t aIndex) const {
  if (!ValidIndex(aIndex)) OutOfBounds(aIndex);
  return fItems[static_cast<size_t>(aIndex)];
}

void TGlyphContainerList::AddUnique(TGlyphContainer* aGlyph) {
  if (std::find(fItems.begin(), fItems.end(), aGlyph) == fItems.end()) fItems.push_back(aGlyph);
}

// Each glyph costs a linear search, and duplicates within aGlyphs are dropped too. Passing the
// list itself changes nothing, as every glyph is then found.
void TGlyphContainerList::AddUniqueRange(const TGlyphContainerList& aGlyphs) {
  for (TGlyphContainer* g : aGlyphs.fItems) AddUnique(g);
}

void TGlyphContainerList::ClearReferences() {
  for (TGlyphContainer* g : fItems) g->ClearReferences();
}

void TGlyphContainerList::ReferenceGlyphs() {
  for (TGlyphContainer* g : fItems) g->Reference();
}

// False for an empty list; one referenced glyph is enough for true.
bool TGlyphContainerList::IsReferenced() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const TGlyphContainer* g) { return g->ReferenceCount() > 0; });
}

// The key is computed once per entry, then the entries are ordered by it.
template <class Key>
void TGlyphContainerList::SortByKey(Key aKey) {
  using K = decltype(aKey(*fItems.front()));
  std::vector<std::pair<K, TGlyphContainer*>> keyed;
  keyed.reserve(fItems.size());
  for (TGlyphContainer* g : fItems) keyed.emplace_back(aKey(*g), g);
  // Only the keys are compared, so entries with equal keys, such as two equal sort names, end in
  // no particular order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) fItems[i] = keyed[i].second;
}

void TGlyphContainerList::SortByAdvanceWidth() {
  if (fItems.empty()) return;
  // The glyph index breaks ties: widths 500 (glyph 7), 500 (glyph 3) and 250 (glyph 9) give the
  // order 9, 3, 7.
  SortByKey([](TGlyphContainer& g) { return std::pair{g.Metrics().IntValueAW(), g.Index()}; });
}

void TGlyphContainerList::SortByLSB() {
  if (fItems.empty()) return;
  SortByKey([](TGlyphContainer& g) { return std::pair{RoundedLSB(g), g.Index()}; });
}

void TGlyphContainerList::SortByRSB() {
  if (fItems.empty()) return;
  SortByKey([](TGlyphContainer& g) { return std::pair{RoundedRSB(g), g.Index()}; });
}

void TGlyphContainerList::SortByCodePoint() {
  if (fItems.empty()) return;
  SortByKey([](TGlyphContainer& g) { return std::pair{g.FirstCodePoint(), g.Index()}; });
}

void TGlyphContainerList::SortByGlyphId() {
  if (fItems.empty()) return;
  SortByKey([](TGlyphContainer& g) { return g.Index(); });
}

void TGlyphContainerList::SortByGlyphName(TFontContainer& aFontContainer) {
  // This runs over the whole font even when the list is empty, so sort names from an earlier,
  // larger list do not linger.
  for (int32_t g = 0; g < aFontContainer.GlyphCount(); ++g) aFontContainer.Glyph(g).SetSortName({});
  for (TGlyphContainer* g : fItems) g->SetSortName(GlyphSortName(aFontContainer, *g));
  if (fItems.empty()) return;
  SortByKey([](TGlyphContainer& g) { return g.SortName(); });
}

// Returns how many entries match, not the glyphs themselves.
int32_t TGlyphContainerList::ByScript(uint32_t aScript) const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [&](TGlyphContainer* g) { return g->GetScript() == aScript; }));
}

TGlyphContainer* TGlyphListEx::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) OutOfBounds(aIndex);
  return fItems[static_cast<size_t>(aIndex)];
}

void TGlyphListEx::Add(TGlyphContainer* aGlyph) {
  fItems.push_back(aGlyph);
  fSorted = false;
}

// An owning list must hold each glyph once, since every entry is deleted. The emptied list counts
// as sorted, so the next Find need not sort.
void TGlyphListEx::Clear() {
  if (fOwnsGlyphs)
    for (TGlyphContainer* g : fItems) delete g;
  fItems.clear();
  fSorted = true;
}

bool TGlyphListEx::Find(const TGlyphContainer* aGlyph, int32_t& aIndex) {
  // std::less gives a total order over the glyphs' addresses.
  const std::less<const TGlyphContainer*> before;
  if (!fSorted) {
    std::sort(fItems.begin(), fItems.end(), before);
    fSorted = true;
  }
  // lower_bound gives the first entry not ordered before aGlyph, which may be another glyph or the
  // end; hence the test for equality below.
  const auto it = std::lower_bound(fItems.begin(), fItems.end(), aGlyph, before);
  aIndex = static_cast<int32_t>(it - fItems.begin());
  return it != fItems.end() && *it == aGlyph;
}

bool TGlyphListEx::AddUnique(TGlyphContainer* aGlyph) {
  int32_t at = 0;
  if (Find(aGlyph, at)) return false;
  // Find has just sorted the list and given the insertion place, so the order holds and fSorted
  // can stay true.
  fItems.insert(fItems.begin() + at, aGlyph);
  return true;
}

}  // namespace vm::fe
