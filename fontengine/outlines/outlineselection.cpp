#include "fontengine/outlines/outlineselection.h"

#include <algorithm>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

namespace {

// The item count of a copy form, checked against what the stream still holds.
int32_t ReadItemCount(TStream& aStream, int32_t aItemSize) {
  const int32_t n = ReadInteger(aStream);
  if (n < 0 || static_cast<int64_t>(n) * aItemSize > RemainingBytes(aStream))
    throw EReadError("Selection count " + std::to_string(n) + " larger than the stream");
  return n;
}

}  // namespace

// ---- contours ----

void TContourSelection::AddSelection(int32_t aContourIndex) {
  if (ContourSelectionExists(aContourIndex)) return;
  fItems.push_back(aContourIndex);
  Notify();
}

void TContourSelection::AddFirstSelection(int32_t aContourIndex) {
  if (ContourSelectionExists(aContourIndex)) return;
  fItems.insert(fItems.begin(), aContourIndex);
  Notify();
}

void TContourSelection::RemoveSelection(int32_t aContourIndex) {
  const auto it = std::find(fItems.begin(), fItems.end(), aContourIndex);
  if (it == fItems.end()) return;
  fItems.erase(it);
  Notify();
}

void TContourSelection::ToggleSelection(int32_t aContourIndex) {
  if (ContourSelectionExists(aContourIndex)) RemoveSelection(aContourIndex);
  else AddSelection(aContourIndex);
}

bool TContourSelection::ContourSelectionExists(int32_t aContourIndex) const {
  return std::find(fItems.begin(), fItems.end(), aContourIndex) != fItems.end();
}

int32_t TContourSelection::FindFirst(const TContourSelection& aOther) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (aOther.ContourSelectionExists(fItems[static_cast<size_t>(i)])) return i;
  return -1;
}

void TContourSelection::SortByIndex() { std::sort(fItems.begin(), fItems.end()); }

void TContourSelection::Assign(const TContourSelection& aSource) {
  if (&aSource == this) return;
  TMemoryStream s;
  aSource.SaveToStream(s);
  s.SetPosition(0);
  LoadFromStream(s);
}

void TContourSelection::Clear() {
  while (!fItems.empty()) {
    fItems.pop_back();
    Notify();
  }
}

void TContourSelection::SaveToStream(TStream& aStream) const {
  WriteByte(aStream, static_cast<uint8_t>(Mode));
  WriteInteger(aStream, Count());
  for (int32_t i : fItems) WriteInteger(aStream, i);
}

void TContourSelection::LoadFromStream(TStream& aStream) {
  const uint8_t mode = ReadByte(aStream);
  const int32_t n = ReadItemCount(aStream, 4);
  Clear();
  Mode = mode == csmRotateAndSkew ? csmRotateAndSkew : csmResize;
  for (int32_t i = 0; i < n; ++i) {
    fItems.push_back(ReadInteger(aStream));
    Notify();
  }
}

// ---- points ----

void TPointSelection::AddSelection(int32_t aElementIndex, int32_t aPointIndex) {
  if (PointSelectionExists(aElementIndex, aPointIndex)) return;
  fItems.push_back({aElementIndex, aPointIndex});
  Notify();
}

void TPointSelection::AddFirstSelection(int32_t aElementIndex, int32_t aPointIndex) {
  RemoveSelection(aElementIndex, aPointIndex);
  fItems.insert(fItems.begin(), TPointSelectionItem{aElementIndex, aPointIndex});
  Notify();
}

void TPointSelection::RemoveSelection(int32_t aElementIndex, int32_t aPointIndex) {
  const auto it = std::find(fItems.begin(), fItems.end(), TPointSelectionItem{aElementIndex, aPointIndex});
  if (it == fItems.end()) return;
  fItems.erase(it);
  Notify();
}

void TPointSelection::ToggleSelection(int32_t aElementIndex, int32_t aPointIndex) {
  if (PointSelectionExists(aElementIndex, aPointIndex)) RemoveSelection(aElementIndex, aPointIndex);
  else AddSelection(aElementIndex, aPointIndex);
}

bool TPointSelection::PointSelectionExists(int32_t aElementIndex, int32_t aPointIndex) const {
  return std::find(fItems.begin(), fItems.end(), TPointSelectionItem{aElementIndex, aPointIndex}) != fItems.end();
}

int32_t TPointSelection::FindFirst(const TPointSelection& aOther) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TPointSelectionItem& p = fItems[static_cast<size_t>(i)];
    if (aOther.PointSelectionExists(p.ElementIndex, p.PointIndex)) return i;
  }
  return -1;
}

void TPointSelection::SortByIndex() {
  std::sort(fItems.begin(), fItems.end(), [](const TPointSelectionItem& a, const TPointSelectionItem& b) {
    return a.ElementIndex != b.ElementIndex ? a.ElementIndex < b.ElementIndex : a.PointIndex < b.PointIndex;
  });
}

void TPointSelection::Assign(const TPointSelection& aSource) {
  if (&aSource == this) return;
  TMemoryStream s;
  aSource.SaveToStream(s);
  s.SetPosition(0);
  LoadFromStream(s);
}

void TPointSelection::Clear() {
  while (!fItems.empty()) {
    fItems.pop_back();
    Notify();
  }
}

void TPointSelection::PointInserted(int32_t aElementIndex, int32_t aPointIndex) {
  for (TPointSelectionItem& p : fItems)
    if (p.ElementIndex == aElementIndex && p.PointIndex >= aPointIndex) ++p.PointIndex;
}

void TPointSelection::RestrictOnePerElement() {
  if (Count() < 2) return;
  SortByIndex();
  for (size_t i = fItems.size() - 1; i >= 1; --i)
    if (fItems[i].ElementIndex == fItems[i - 1].ElementIndex) {
      fItems.erase(fItems.begin() + static_cast<long>(i));
      Notify();
    }
}

void TPointSelection::SaveToStream(TStream& aStream) const {
  WriteByte(aStream, static_cast<uint8_t>(Mode));
  WriteInteger(aStream, Count());
  for (const TPointSelectionItem& p : fItems) {
    WriteInteger(aStream, p.ElementIndex);
    WriteInteger(aStream, p.PointIndex);
  }
}

void TPointSelection::LoadFromStream(TStream& aStream) {
  const uint8_t mode = ReadByte(aStream);
  const int32_t n = ReadItemCount(aStream, 8);
  Clear();
  Mode = mode <= psmRotateAndSkew ? static_cast<TPointSelectionMode>(mode) : psmMove;
  for (int32_t i = 0; i < n; ++i) {
    TPointSelectionItem p;
    p.ElementIndex = ReadInteger(aStream);
    p.PointIndex = ReadInteger(aStream);
    fItems.push_back(p);
    Notify();
  }
}

}  // namespace vm::fe
