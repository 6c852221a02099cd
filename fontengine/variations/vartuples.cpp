#include "fontengine/variations/vartuples.h"

#include <cmath>

#include "common/utils/strings.h"

namespace vm::fe {

double TVarTuple::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  return fItems[static_cast<size_t>(aIndex)];
}
void TVarTuple::SetItem(int32_t aIndex, double aValue) {
  (void)(*this)[aIndex];
  fItems[static_cast<size_t>(aIndex)] = aValue;
}
void TVarTuple::Insert(int32_t aIndex, double aValue) {
  if (aIndex < 0) {
    fItems.push_back(aValue);
    return;
  }
  if (aIndex > Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  fItems.insert(fItems.begin() + aIndex, aValue);
}
void TVarTuple::Delete(int32_t aIndex) {
  (void)(*this)[aIndex];
  fItems.erase(fItems.begin() + aIndex);
}
void TVarTuple::Move(int32_t aIndexFrom, int32_t aIndexTo) {
  const double v = (*this)[aIndexFrom];
  (void)(*this)[aIndexTo];
  Delete(aIndexFrom);
  Insert(aIndexTo, v);
}
int32_t TVarTuple::Add(double aValue) {
  fItems.push_back(aValue);
  return Count() - 1;
}

void TVarTuple::LoadFromStream(TStream& StreamData, int32_t aAxisCount) {
  Clear();
  if (aAxisCount < 0 || static_cast<int64_t>(aAxisCount) * 2 > RemainingBytes(StreamData))
    RaiseFontExceptionFmt("Variation tuple of %d axes exceeds the data", {aAxisCount});
  fItems.reserve(static_cast<size_t>(aAxisCount));
  for (int32_t i = 0; i < aAxisCount; ++i) Add(ReadF2Dot14BE(StreamData));
}
void TVarTuple::SaveToStream(TStream& StreamData) const {
  for (double v : fItems) WriteF2Dot14BE(StreamData, v);
}
void TVarTuple::LoadFromStreamEx2(TStream& StreamData) {
  Clear();
  const int32_t n = ReadInteger(StreamData);
  if (n < 0 || static_cast<int64_t>(n) * 8 > RemainingBytes(StreamData))
    throw EReadError(Format("Variation tuple count %d exceeds the stream", {n}));
  fItems.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) Add(ReadDouble(StreamData));
}
void TVarTuple::SaveToStreamEx2(TStream& StreamData) const {
  WriteInteger(StreamData, Count());
  for (double v : fItems) WriteDouble(StreamData, v);
}
void TVarTuple::LoadFromStreamExOld(TStream& StreamData) {
  Clear();
  const int32_t n = ReadInteger(StreamData);
  if (n < 0 || static_cast<int64_t>(n) * 2 > RemainingBytes(StreamData))
    throw EReadError(Format("Variation tuple count %d exceeds the stream", {n}));
  fItems.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) Add(ReadF2Dot14BE(StreamData));
}

bool TVarTuple::Equals(const TVarTuple* Obj) const {
  if (!Obj || Obj->Count() != Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!(std::fabs(fItems[i] - Obj->fItems[i]) < 6.097412109375e-5)) return false;
  return true;
}
double TVarTuple::Distance(const TVarTuple& aVarTuple) const {
  double sum = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const double d = fItems[static_cast<size_t>(i)] - aVarTuple[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}
double TVarTuple::DistanceToDefault() const {
  double sum = 0;
  for (double v : fItems) sum += v * v;
  return std::sqrt(sum);
}
bool TVarTuple::IsDefault() const {
  for (double v : fItems)
    if (!SameValueLoose(v, 0)) return false;
  return true;
}
bool TVarTuple::OnAxis() const {
  int n = 0;
  for (double v : fItems)
    if (!SameValueLoose(v, 0)) ++n;
  return n < 2;
}
std::u16string TVarTuple::ToLogString() const {
  std::u16string s;
  for (double v : fItems) s += FloatToStrDot(v) + u" | ";
  return s;
}

void TVarCoordinates::LoadFromStreamQS14(TStream& aStream) {
  Clear();
  const int32_t n = ReadInteger(aStream);
  if (n < 0 || static_cast<int64_t>(n) * 4 > RemainingBytes(aStream))
    throw EReadError(Format("Coordinate count %d exceeds the stream", {n}));
  fItems.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) Add(ReadSingle(aStream));
}
void TVarCoordinates::SaveToStreamQS14(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (float v : fItems) WriteSingle(aStream, v);
}
void TVarCoordinates::SaveToFontStream(TStream& aStream) const {
  for (float v : fItems) WriteFixedBE(aStream, static_cast<double>(v));
}
bool TVarCoordinates::Equals(const TVarCoordinates* Obj) const {
  if (!Obj || Obj->Count() != Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!SameValueLoose(fItems[i], Obj->fItems[i])) return false;
  return true;
}
bool TVarCoordinates::Less(const TVarCoordinates& aVarCoordinates) const {
  if (Count() != aVarCoordinates.Count()) return true;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (LessNotSame(fItems[i], aVarCoordinates.fItems[i])) return true;
  return false;
}
bool TVarCoordinates::More(const TVarCoordinates& aVarCoordinates) const {
  if (Count() != aVarCoordinates.Count()) return true;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (GreaterNotSame(fItems[i], aVarCoordinates.fItems[i])) return true;
  return false;
}

int64_t CompareVarTuples(const TVarTuple& a, const TVarTuple& b) {
  if (a.Count() != b.Count()) return a.Count() - b.Count();
  for (int32_t i = 0; i < a.Count(); ++i) {
    const int64_t d = RoundValue((a[i] - b[i]) * 100000);
    if (d != 0) return d;
  }
  return 0;
}
int64_t CompareVarCoordinates(const TVarCoordinates& a, const TVarCoordinates& b) {
  if (a.Count() != b.Count()) return a.Count() - b.Count();
  for (int32_t i = 0; i < a.Count(); ++i) {
    const int64_t d = RoundValue((static_cast<double>(a[i]) - static_cast<double>(b[i])) * 100000);
    if (d != 0) return d;
  }
  return 0;
}

}  // namespace vm::fe
