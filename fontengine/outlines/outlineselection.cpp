/*
 * Writes, reads and copies the contour and point selections, and keeps point selections in step
 * with edits. Both kinds use the same byte layout, a mode byte followed by the counted list, and
 * Assign runs a save and a load through a memory stream, so a field missing from the stream form
 * would also be lost on assignment. ReadSelectionCount guards each load before the old items are
 * dropped.
 */
#include "fontengine/outlines/outlineselection.h"

namespace vm::fe {

int32_t ReadSelectionCount(TStream& aStream, int32_t aItemSize) {
  const int32_t n = ReadInteger(aStream);
  // The product is formed in 64 bits: 536870912 items of 8 bytes would wrap to 0 in 32 bits and
  // pass the test.
  if (n < 0 || static_cast<int64_t>(n) * aItemSize > RemainingBytes(aStream))
    throw EReadError("Selection count " + std::to_string(n) + " larger than the stream");
  return n;
}

namespace {

// The mode byte, then the list through its own writer; a copy goes through the copy form.
template <class List>
void CopyThroughStream(List& aTarget, const List& aSource) {
  if (&aSource == &aTarget) return;
  TMemoryStream s;
  aSource.SaveToStream(s);
  // Saving leaves the position at the end, so the load needs the rewind.
  s.SetPosition(0);
  aTarget.LoadFromStream(s);
}

}  // namespace

// ---- contours ----

void TContourSelection::Assign(const TContourSelection& aSource) { CopyThroughStream(*this, aSource); }

void TContourSelection::SaveToStream(TStream& aStream) const {
  WriteByte(aStream, static_cast<uint8_t>(Mode));
  SaveItems(aStream, [](TStream& s, int32_t i) { WriteInteger(s, i); });
}

void TContourSelection::LoadFromStream(TStream& aStream) {
  const uint8_t mode = ReadByte(aStream);
  LoadItems(aStream, 4, [](TStream& s) { return ReadInteger(s); });
  // Mode is set only after the list has loaded, so a rejected count leaves both mode and items as
  // they were. An unknown mode byte becomes csmResize.
  Mode = mode == csmRotateAndSkew ? csmRotateAndSkew : csmResize;
}

// ---- points ----

void TPointSelection::Assign(const TPointSelection& aSource) { CopyThroughStream(*this, aSource); }

void TPointSelection::PointInserted(int32_t aElementIndex, int32_t aPointIndex) {
  // With an insertion at point 5 of element 2, item (2, 5) becomes (2, 6) while (2, 4) and (3, 5)
  // stay. No notification is sent.
  for (TPointSelectionItem& p : fItems)
    if (p.ElementIndex == aElementIndex && p.PointIndex >= aPointIndex) ++p.PointIndex;
}

void TPointSelection::RestrictOnePerElement() {
  if (Count() < 2) return;
  // Sorting puts items of one element side by side, lowest point first. The walk from the back
  // then erases the later of each pair: (1, 7), (2, 0), (1, 3) ends as (1, 3), (2, 0).
  SortByIndex();
  for (size_t i = fItems.size() - 1; i >= 1; --i)
    if (fItems[i].ElementIndex == fItems[i - 1].ElementIndex) {
      fItems.erase(fItems.begin() + static_cast<long>(i));
      Notify();
    }
}

void TPointSelection::SaveToStream(TStream& aStream) const {
  WriteByte(aStream, static_cast<uint8_t>(Mode));
  SaveItems(aStream, [](TStream& s, const TPointSelectionItem& p) {
    WriteInteger(s, p.ElementIndex);
    WriteInteger(s, p.PointIndex);
  });
}

void TPointSelection::LoadFromStream(TStream& aStream) {
  const uint8_t mode = ReadByte(aStream);
  LoadItems(aStream, 8, [](TStream& s) {
    TPointSelectionItem p;
    p.ElementIndex = ReadInteger(s);
    p.PointIndex = ReadInteger(s);
    return p;
  });
  Mode = mode <= psmRotateAndSkew ? static_cast<TPointSelectionMode>(mode) : psmMove;
}

}  // namespace vm::fe
