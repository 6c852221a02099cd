#pragma once
// The selection classes of the glyph outline model that the contour geometry fills: contour indices
// (the contour-pair builder) and (contour, point) index pairs (duplicate-knot and redundant-point
// searches). Each holds an entry at most once.
#include <cstdint>
#include <vector>

namespace vm::fe {

class TContourSelection {
 public:
  // Appends aContourIndex unless it is already held.
  void AddSelection(int32_t aContourIndex);
  const std::vector<int32_t>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

 private:
  std::vector<int32_t> fItems;
};

struct TPointSelectionItem {
  int32_t ElementIndex = 0;  // the contour's index
  int32_t PointIndex = 0;    // the point's index in its contour
  bool operator==(const TPointSelectionItem&) const = default;
};

class TPointSelection {
 public:
  // Adds (aElementIndex, aPointIndex) unless the same pair is held.
  void AddSelection(int32_t aElementIndex, int32_t aPointIndex);
  // Ascending by element index, then by point index.
  void SortByIndex();
  const std::vector<TPointSelectionItem>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

 private:
  std::vector<TPointSelectionItem> fItems;
};

}  // namespace vm::fe
