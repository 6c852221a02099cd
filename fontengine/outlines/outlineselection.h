#pragma once
// The selection classes of the glyph outline model that the contour geometry fills: contour indices
// (the contour-pair builder) and (contour, point) index pairs (duplicate-knot and redundant-point
// searches). Each holds an entry at most once when filled through AddSelection, AddFirstSelection
// and ToggleSelection; the order is the order of selection and the first item is the primary one.
// TSelectionList is the family of operations every selection list of the editor shares (the
// element and anchor selections of the container are two more).
//
// The editor's copy form (little-endian): the contour and point lists write their mode as one byte,
// then every list an Int32 item count and per item its fields. The reader checks the count against
// the bytes left before it changes the list (EReadError), then empties the list and appends the
// items without a duplicate test.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

// An Int32 item count of a copy form whose items take aItemSize bytes each; EReadError when the
// stream cannot hold them.
int32_t ReadSelectionCount(TStream& aStream, int32_t aItemSize);

// An owning ordered list of selection keys; OnNotify is told once per item added, inserted or
// removed (also once per item when the list is emptied). Keys order by their fields in turn.
template <class Key>
class TSelectionList {
 public:
  // Appends the key when it is not selected.
  void AddSelection(const Key& aKey) {
    if (SelectionExists(aKey)) return;
    fItems.push_back(aKey);
    Notify();
  }
  // The key becomes the primary item: removed when held, then inserted at position 0.
  void AddFirstSelection(const Key& aKey) {
    RemoveSelection(aKey);
    fItems.insert(fItems.begin(), aKey);
    Notify();
  }
  void RemoveSelection(const Key& aKey) {
    const auto it = std::find(fItems.begin(), fItems.end(), aKey);
    if (it == fItems.end()) return;
    fItems.erase(it);
    Notify();
  }
  void ToggleSelection(const Key& aKey) {
    if (SelectionExists(aKey)) RemoveSelection(aKey);
    else AddSelection(aKey);
  }
  bool SelectionExists(const Key& aKey) const { return std::find(fItems.begin(), fItems.end(), aKey) != fItems.end(); }
  // The position of the first item that aOther holds; -1 when none.
  int32_t FindFirst(const TSelectionList& aOther) const {
    for (int32_t i = 0; i < Count(); ++i)
      if (aOther.SelectionExists(fItems[static_cast<size_t>(i)])) return i;
    return -1;
  }
  void SortByIndex() { std::sort(fItems.begin(), fItems.end()); }
  // The items of aSource, in order (the contour and point lists also copy their mode).
  void Assign(const TSelectionList& aSource) {
    if (&aSource == this) return;
    Clear();
    for (const Key& k : aSource.fItems) {
      fItems.push_back(k);
      Notify();
    }
  }
  void Clear() {
    while (!fItems.empty()) {
      fItems.pop_back();
      Notify();
    }
  }
  const std::vector<Key>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  std::function<void()> OnNotify;

 protected:
  void Notify() {
    if (OnNotify) OnNotify();
  }
  // The count and each item, written by aWrite (stream, key).
  template <class Write>
  void SaveItems(TStream& aStream, Write aWrite) const {
    WriteInteger(aStream, Count());
    for (const Key& k : fItems) aWrite(aStream, k);
  }
  // The count checked first, then the list emptied and each item read by aRead (stream) appended.
  template <class Read>
  void LoadItems(TStream& aStream, int32_t aItemSize, Read aRead) {
    const int32_t n = ReadSelectionCount(aStream, aItemSize);
    Clear();
    for (int32_t i = 0; i < n; ++i) {
      fItems.push_back(aRead(aStream));
      Notify();
    }
  }
  std::vector<Key> fItems;
};

class TContourSelection : public TSelectionList<int32_t> {
 public:
  // Inserts at position 0 when not held; a held index keeps its position.
  void AddFirstSelection(int32_t aContourIndex) {
    if (!SelectionExists(aContourIndex)) TSelectionList::AddFirstSelection(aContourIndex);
  }
  bool ContourSelectionExists(int32_t aContourIndex) const { return SelectionExists(aContourIndex); }
  // Items and mode of aSource (through the copy form).
  void Assign(const TContourSelection& aSource);
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
  TContourSelectionMode Mode = csmResize;
};

struct TPointSelectionItem {
  int32_t ElementIndex = 0;  // the contour's index
  int32_t PointIndex = 0;    // the point's index in its contour
  auto operator<=>(const TPointSelectionItem&) const = default;
};

class TPointSelection : public TSelectionList<TPointSelectionItem> {
 public:
  using TSelectionList::AddFirstSelection;
  using TSelectionList::AddSelection;
  using TSelectionList::RemoveSelection;
  using TSelectionList::ToggleSelection;
  // Adds (aElementIndex, aPointIndex) unless the same pair is held.
  void AddSelection(int32_t aElementIndex, int32_t aPointIndex) { AddSelection({aElementIndex, aPointIndex}); }
  void AddFirstSelection(int32_t aElementIndex, int32_t aPointIndex) { AddFirstSelection({aElementIndex, aPointIndex}); }
  void RemoveSelection(int32_t aElementIndex, int32_t aPointIndex) { RemoveSelection({aElementIndex, aPointIndex}); }
  void ToggleSelection(int32_t aElementIndex, int32_t aPointIndex) { ToggleSelection({aElementIndex, aPointIndex}); }
  bool PointSelectionExists(int32_t aElementIndex, int32_t aPointIndex) const {
    return SelectionExists({aElementIndex, aPointIndex});
  }
  void Assign(const TPointSelection& aSource);
  // A point was inserted at aPointIndex of element aElementIndex: that element's items at or after
  // it move up by one.
  void PointInserted(int32_t aElementIndex, int32_t aPointIndex);
  // One item per element, the lowest point index, in sorted order.
  void RestrictOnePerElement();
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
  TPointSelectionMode Mode = psmMove;
};

}  // namespace vm::fe
