#include "fontengine/core/fontlists.h"

#include <algorithm>
#include <charconv>

#include "common/utils/strings.h"

namespace vm::fe {

// ---- TIntegerList ----

void TIntegerList::CheckIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw EListError(Format("List index out of bounds (%d)", {aIndex}));
}
int32_t TIntegerList::operator[](int32_t aIndex) const {
  CheckIndex(aIndex);
  return fItems[static_cast<size_t>(aIndex)];
}
void TIntegerList::Notify(int32_t, TListNotification) { fChanged = true; }
void TIntegerList::SetItem(int32_t aIndex, int32_t aValue) {
  CheckIndex(aIndex);
  const int32_t old = fItems[static_cast<size_t>(aIndex)];
  fItems[static_cast<size_t>(aIndex)] = aValue;
  Notify(old, TListNotification::lnDeleted);
  Notify(aValue, TListNotification::lnAdded);
}
int32_t TIntegerList::Add(int32_t aValue) {
  fItems.push_back(aValue);
  Notify(aValue, TListNotification::lnAdded);
  return Count() - 1;
}
void TIntegerList::Insert(int32_t aIndex, int32_t aValue) {
  if (aIndex < 0 || aIndex > Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  fItems.insert(fItems.begin() + aIndex, aValue);
  Notify(aValue, TListNotification::lnAdded);
}
void TIntegerList::Delete(int32_t aIndex) {
  CheckIndex(aIndex);
  const int32_t old = fItems[static_cast<size_t>(aIndex)];
  fItems.erase(fItems.begin() + aIndex);
  Notify(old, TListNotification::lnDeleted);
}
int32_t TIntegerList::Remove(int32_t aValue) {
  const int32_t i = IndexOf(aValue);
  if (i >= 0) Delete(i);
  return i;
}
int32_t TIntegerList::IndexOf(int32_t aValue) const {
  auto it = std::find(fItems.begin(), fItems.end(), aValue);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}
void TIntegerList::Clear() {
  if (fItems.empty()) return;
  std::vector<int32_t> old;
  old.swap(fItems);
  for (int32_t v : old) Notify(v, TListNotification::lnDeleted);
}
void TIntegerList::Sort() { std::sort(fItems.begin(), fItems.end()); }

void TIntegerList::LoadFromStream(TStream& aStream) {
  Clear();
  const int32_t count = ReadInteger(aStream);
  if (count < 0 || static_cast<int64_t>(count) * 4 > RemainingBytes(aStream))
    throw EReadError(Format("Integer list count %d exceeds the stream", {count}));
  fItems.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) Add(ReadInteger(aStream));
}
void TIntegerList::LoadFromStreamQS13(TStream& aStream) {
  Clear();
  const uint32_t count = ReadUInt32BE(aStream);
  if (static_cast<int64_t>(count) * 4 > RemainingBytes(aStream))
    throw EReadError(Format("Integer list count %u exceeds the stream", {count}));
  fItems.reserve(count);
  for (uint32_t i = 0; i < count; ++i) Add(static_cast<int32_t>(ReadUInt32BE(aStream)));
}
void TIntegerList::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (int32_t v : fItems) WriteInteger(aStream, v);
}
void TIntegerList::Assign(const TIntegerList& aList) {
  if (&aList == this) return;
  Clear();
  for (int32_t v : aList.fItems) Add(v);
}
bool TIntegerList::Matches(const TIntegerList& aList) const { return fItems == aList.fItems; }
void TIntegerList::Swap(int32_t aIndex1, int32_t aIndex2) {
  CheckIndex(aIndex1);
  CheckIndex(aIndex2);
  const int32_t a = fItems[static_cast<size_t>(aIndex1)], b = fItems[static_cast<size_t>(aIndex2)];
  SetItem(aIndex1, b);
  SetItem(aIndex2, a);
}
void TIntegerList::AddUnique(int32_t aValue) {
  if (!Contains(aValue)) Add(aValue);
}
bool TIntegerList::AllZero() const {
  return std::all_of(fItems.begin(), fItems.end(), [](int32_t v) { return v == 0; });
}
std::string TIntegerList::ToCommaSeparated() const {
  std::string s;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(fItems[i]);
  }
  return s;
}

namespace {
int32_t DecimalOrZero(std::string_view aItem) {
  while (!aItem.empty() && static_cast<unsigned char>(aItem.front()) <= ' ') aItem.remove_prefix(1);
  while (!aItem.empty() && static_cast<unsigned char>(aItem.back()) <= ' ') aItem.remove_suffix(1);
  if (!aItem.empty() && aItem.front() == '+') aItem.remove_prefix(1);
  int32_t v = 0;
  auto res = std::from_chars(aItem.data(), aItem.data() + aItem.size(), v);
  if (aItem.empty() || res.ec != std::errc() || res.ptr != aItem.data() + aItem.size()) return 0;
  return v;
}
}  // namespace

void TIntegerList::FromCommaSeparated(std::string_view aString) {
  // Delimited text: "," separates items, blanks and control characters also end an item, a
  // double-quoted run is one item ("" inside stands for one quote), a trailing comma adds an
  // empty item.
  Clear();
  auto isBlank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
  size_t p = 0;
  const size_t n = aString.size();
  while (p < n && isBlank(aString[p])) ++p;
  while (p < n) {
    std::string item;
    if (aString[p] == '"') {
      ++p;
      while (p < n) {
        if (aString[p] == '"') {
          if (p + 1 < n && aString[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += aString[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && static_cast<unsigned char>(aString[p]) > ' ' && aString[p] != ',') ++p;
      item.assign(aString.substr(start, p - start));
    }
    Add(DecimalOrZero(item));
    while (p < n && isBlank(aString[p])) ++p;
    if (p < n && aString[p] == ',') {
      if (p + 1 == n) Add(0);
      do ++p;
      while (p < n && isBlank(aString[p]));
    }
  }
}

std::string TIntegerList::ToLogString() const {
  std::string s;
  for (int32_t v : fItems) s += std::to_string(v) + " | ";
  return s;
}

// ---- TSingleList ----

void TSingleList::CheckIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw EListError(Format("List index out of bounds (%d)", {aIndex}));
}
float TSingleList::operator[](int32_t aIndex) const {
  CheckIndex(aIndex);
  return fItems[static_cast<size_t>(aIndex)];
}
void TSingleList::SetItem(int32_t aIndex, float aValue) {
  CheckIndex(aIndex);
  fItems[static_cast<size_t>(aIndex)] = aValue;
}
int32_t TSingleList::Add(float aValue) {
  fItems.push_back(aValue);
  return Count() - 1;
}
void TSingleList::Insert(int32_t aIndex, float aValue) {
  if (aIndex < 0 || aIndex > Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  fItems.insert(fItems.begin() + aIndex, aValue);
}
void TSingleList::Delete(int32_t aIndex) {
  CheckIndex(aIndex);
  fItems.erase(fItems.begin() + aIndex);
}
int32_t TSingleList::AddUnique(float aValue) {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == aValue) return static_cast<int32_t>(i);
  return Add(aValue);
}
float TSingleList::Pop() {
  CheckIndex(Count() - 1);
  const float v = fItems.back();
  fItems.pop_back();
  return v;
}

// ---- TOffsets ----

void TOffsets::LoadFromFontStream(TStream& aStream, int32_t aCount, int32_t aFormat) {
  if (aFormat != 0 && aFormat != 1) return;
  if (aCount < 0) RaiseFontExceptionFmt("Invalid glyph count %d for the loca table", {aCount});
  const int64_t need = (static_cast<int64_t>(aCount) + 1) * (aFormat == 0 ? 2 : 4);
  if (need > RemainingBytes(aStream))
    RaiseFontExceptionFmt("The loca table is too short for %d glyphs", {aCount});
  fItems.reserve(fItems.size() + static_cast<size_t>(aCount) + 1);
  for (int64_t i = 0; i <= aCount; ++i) {
    if (aFormat == 0) Add(static_cast<int32_t>(ReadUInt16BE(aStream)) * 2);
    else Add(static_cast<int32_t>(ReadUInt32BE(aStream)));
  }
}

void TOffsets::Finalize() {
  fFormat = ofuint16;
  fOffsets16.Clear();
  if (fItems.empty()) return;
  if (fItems.back() >= 0x20000) {
    fFormat = ofuint32;
    return;
  }
  int64_t pad = 0;
  for (int32_t o : fItems) {
    const int64_t padded = (o + pad + 1) & ~int64_t{1};
    fOffsets16.Add(static_cast<int32_t>(padded));
    pad = padded - o;
  }
  if (fOffsets16.Last() >= 0x20000) {
    fFormat = ofuint32;
    fOffsets16.Clear();
  }
}

void TOffsets::SaveToFontStream(TStream& aStream) const {
  if (fFormat == ofuint16) {
    for (int32_t v : fOffsets16) WriteUInt16BE(aStream, static_cast<uint16_t>(v / 2));
  } else {
    for (int32_t v : fItems) WriteUInt32BE(aStream, static_cast<uint32_t>(v));
  }
}

int64_t TOffsets::GetSize() const { return static_cast<int64_t>(Count()) * (fFormat == ofuint16 ? 2 : 4); }

// ---- records ----

void TGlyphMetrics::Init() {
  CapHeightR = xHeightR = BaseR = 0;
  fMetricsOrigin.Clear();
}
void TGlyphMetrics::SetDefaultCap(int32_t aValue) {
  CapHeightR = aValue;
  fMetricsOrigin.Include(moDefaultCap);
}
void TGlyphMetrics::SetCap(int32_t aValue) {
  CapHeightR = aValue;
  fMetricsOrigin.Include(moSuffixCap);
}
void TGlyphMetrics::SetDefaultX(int32_t aValue) {
  xHeightR = aValue;
  fMetricsOrigin.Include(moDefaultX);
}
void TGlyphMetrics::SetX(int32_t aValue) {
  xHeightR = aValue;
  fMetricsOrigin.Include(moSuffixX);
}
void TGlyphMetrics::SetBase(int32_t aValue) {
  BaseR = aValue;
  fMetricsOrigin.Include(moSuffixBase);
}

void TBoundingBoxInfo::Init() {
  BoundingBox = {};
  xMinIndex = xMaxIndex = yMinIndex = yMaxIndex = -1;
}

void TCalculatedProperties::Init() {
  const int32_t first = FirstCharacter, last = LastCharacter, firstIndex = FirstCharacterIndex,
                lastIndex = LastCharacterIndex;
  *this = TCalculatedProperties{};
  FirstCharacter = first;
  LastCharacter = last;
  FirstCharacterIndex = firstIndex;
  LastCharacterIndex = lastIndex;
}

void TOutlineDrawOptions::InitEx(int32_t aCurrentPPI) {
  const int32_t slantOffset = SlantOffset;
  const double slantAngle = SlantAngle;
  *this = TOutlineDrawOptions{};
  PenWidth = static_cast<float>(std::max(1.0, aCurrentPPI * 0.7 / 96.0));
  SlantOffset = slantOffset;
  SlantAngle = slantAngle;
}

void InitGlyphDrawColors(TGlyphDrawColors& r) {
  r.DistinguishMarks = false;
  r.GlyphColor = cOpaqueBlack;
  r.HighlightColor = cOpaqueRed;
  r.BaseColor = cOpaqueBlack;
  r.MarkColor = cOpaqueBlack;
  r.KeepFillColor = true;
}

}  // namespace vm::fe
