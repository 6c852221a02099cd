#pragma once
// The selection classes of the glyph outline model that the contour geometry fills: contour indices
// (the contour-pair builder) and (contour, point) index pairs (duplicate-knot and redundant-point
// searches). Each holds an entry at most once when filled through AddSelection, AddFirstSelection
// and ToggleSelection; the order is the order of selection and the first item is the primary one.
//
// The editor's copy form (little-endian): the mode as one byte, Int32 item count, then per item
// its fields as Int32s. The reader checks the count against the bytes left before it changes the
// list (EReadError), then empties the list and appends the items without a duplicate test.
#include <cstdint>
#include <functional>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontenums.h"

namespace vm::fe {

class TContourSelection {
 public:
  // Appends aContourIndex unless it is already held.
  void AddSelection(int32_t aContourIndex);
  // Inserts at position 0 when not held; a held index keeps its position.
  void AddFirstSelection(int32_t aContourIndex);
  void RemoveSelection(int32_t aContourIndex);
  void ToggleSelection(int32_t aContourIndex);
  bool ContourSelectionExists(int32_t aContourIndex) const;
  // The position of the first item that aOther holds; -1 when none.
  int32_t FindFirst(const TContourSelection& aOther) const;
  void SortByIndex();
  // Items and mode of aSource (through the copy form).
  void Assign(const TContourSelection& aSource);
  void Clear();
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
  const std::vector<int32_t>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TContourSelectionMode Mode = csmResize;
  // Told once per item added, inserted or removed.
  std::function<void()> OnNotify;

 private:
  void Notify() {
    if (OnNotify) OnNotify();
  }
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
  // The pair becomes the primary item: removed when held, then inserted at position 0.
  void AddFirstSelection(int32_t aElementIndex, int32_t aPointIndex);
  void RemoveSelection(int32_t aElementIndex, int32_t aPointIndex);
  void ToggleSelection(int32_t aElementIndex, int32_t aPointIndex);
  bool PointSelectionExists(int32_t aElementIndex, int32_t aPointIndex) const;
  int32_t FindFirst(const TPointSelection& aOther) const;
  // Ascending by element index, then by point index.
  void SortByIndex();
  void Assign(const TPointSelection& aSource);
  void Clear();
  // A point was inserted at aPointIndex of element aElementIndex: that element's items at or after
  // it move up by one.
  void PointInserted(int32_t aElementIndex, int32_t aPointIndex);
  // One item per element, the lowest point index, in sorted order.
  void RestrictOnePerElement();
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
  const std::vector<TPointSelectionItem>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TPointSelectionMode Mode = psmMove;
  std::function<void()> OnNotify;

 private:
  void Notify() {
    if (OnNotify) OnNotify();
  }
  std::vector<TPointSelectionItem> fItems;
};

}  // namespace vm::fe
