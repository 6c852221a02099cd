/*
 * Answers and changes glyph selection by binary search in one integer list. SetSelected, and
 * through it SelectSingleGlyph and Exclude, relies on Search, which first sorts the list if
 * fSorted is false. Loading and assigning only clear that flag, so the sort is paid for once, on
 * the next lookup.
 */
#include "fontengine/core/selectedglyphlist.h"

#include <algorithm>

namespace vm::fe {

void TSelectedGlyphList::EnsureSorted() {
  if (fSorted) return;
  fIntegerList.Sort();
  fSorted = true;
}

bool TSelectedGlyphList::Search(int32_t aGlyphIndex, int32_t& aPosition) {
  EnsureSorted();
  const std::vector<int32_t>& items = fIntegerList.Items();
  // lower_bound gives the first entry not below the glyph: in 3, 7, 9, glyph 7 is found at 1,
  // while 8 is absent and belongs at 2.
  auto it = std::lower_bound(items.begin(), items.end(), aGlyphIndex);
  aPosition = static_cast<int32_t>(it - items.begin());
  return it != items.end() && *it == aGlyphIndex;
}

bool TSelectedGlyphList::GetSelected(int32_t aGlyphIndex) {
  int32_t position = 0;
  return Search(aGlyphIndex, position);
}

void TSelectedGlyphList::SetSelected(int32_t aGlyphIndex, bool aValue) {
  int32_t position = 0;
  const bool found = Search(aGlyphIndex, position);
  if (!aValue && found) {
    fIntegerList.Delete(position);
  } else if (aValue && !found) {
    fIntegerList.Insert(position, aGlyphIndex);
  }
  fSorted = true;  // the insert kept the order
}

void TSelectedGlyphList::SelectSingleGlyph(int32_t aGlyphIndex) {
  Clear();
  SetSelected(aGlyphIndex, true);
}

void TSelectedGlyphList::Exclude(TSelectedGlyphList& aSource) {
  // Without this case, SetSelected would delete from the very list the loop is walking.
  if (&aSource == this) {
    Clear();
    return;
  }
  for (int32_t glyph : aSource.fIntegerList) SetSelected(glyph, false);
}

void TSelectedGlyphList::DeleteLast(int32_t aCount) {
  for (int32_t n = 0; n < aCount && fIntegerList.Count() > 0; ++n) fIntegerList.Delete(fIntegerList.Count() - 1);
}

void TSelectedGlyphList::Assign(const TSelectedGlyphList& aSource) {
  if (&aSource == this) return;
  fIntegerList.Assign(aSource.fIntegerList);
  fSorted = false;
}

void TSelectedGlyphList::LoadFromStream(TStream& aStreamData) {
  fIntegerList.LoadFromStream(aStreamData);
  fSorted = false;
}

}  // namespace vm::fe
