#include "fontengine/outlines/outlineselection.h"

#include <algorithm>

namespace vm::fe {

void TContourSelection::AddSelection(int32_t aContourIndex) {
  if (std::find(fItems.begin(), fItems.end(), aContourIndex) == fItems.end()) fItems.push_back(aContourIndex);
}

void TPointSelection::AddSelection(int32_t aElementIndex, int32_t aPointIndex) {
  const TPointSelectionItem item{aElementIndex, aPointIndex};
  if (std::find(fItems.begin(), fItems.end(), item) == fItems.end()) fItems.push_back(item);
}

void TPointSelection::SortByIndex() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const TPointSelectionItem& a, const TPointSelectionItem& b) {
    return a.ElementIndex != b.ElementIndex ? a.ElementIndex < b.ElementIndex : a.PointIndex < b.PointIndex;
  });
}

}  // namespace vm::fe
