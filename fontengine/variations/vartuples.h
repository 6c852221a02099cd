#pragma once
// Positions in a variable font's design space: TVarTuple holds normalised coordinates (default 0,
// extremes -1 and +1; F2Dot14 in the font), TVarCoordinates user coordinates (such as a weight of
// 700; 16.16 Fixed in the font).
#include <cstdint>
#include <string>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontlists.h"

namespace vm::fe {

class TVarTuple {
 public:
  virtual ~TVarTuple() = default;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  double operator[](int32_t aIndex) const;
  void SetItem(int32_t aIndex, double aValue);
  int32_t Add(double aValue);
  // aIndex < 0 appends.
  void Insert(int32_t aIndex, double aValue);
  void Delete(int32_t aIndex);
  void Move(int32_t aIndexFrom, int32_t aIndexTo);
  void Clear() { fItems.clear(); }
  const std::vector<double>& Items() const { return fItems; }
  std::vector<double>::const_iterator begin() const { return fItems.begin(); }
  std::vector<double>::const_iterator end() const { return fItems.end(); }

  // Font format: aAxisCount F2Dot14 values, no count.
  void LoadFromStream(TStream& StreamData, int32_t aAxisCount);
  void SaveToStream(TStream& StreamData) const;
  // Project streams: Int32 count, then Doubles (little-endian).
  void LoadFromStreamEx2(TStream& StreamData);
  void SaveToStreamEx2(TStream& StreamData) const;
  // The older project layout: Int32 count, then big-endian F2Dot14 values.
  void LoadFromStreamExOld(TStream& StreamData);

  void Assign(const TVarTuple& aVarTuple) { fItems = aVarTuple.fItems; }
  // Same count and every pair less than one F2Dot14 step apart.
  virtual bool Equals(const TVarTuple* Obj) const;
  double Distance(const TVarTuple& aVarTuple) const;
  double DistanceToDefault() const;
  bool IsDefault() const;
  bool OnAxis() const;
  std::u16string ToLogString() const;

 private:
  std::vector<double> fItems;
};

class TVarCoordinates : public TSingleList {
 public:
  void LoadFromStreamQS14(TStream& aStream);
  void SaveToStreamQS14(TStream& aStream) const;
  void SaveToFontStream(TStream& aStream) const;
  virtual bool Equals(const TVarCoordinates* Obj) const;
  bool Less(const TVarCoordinates& aVarCoordinates) const;
  bool More(const TVarCoordinates& aVarCoordinates) const;
};

// Sort comparers; only the sign of the result matters. Values within 0.000005 count as equal.
int64_t CompareVarTuples(const TVarTuple& a, const TVarTuple& b);
int64_t CompareVarCoordinates(const TVarCoordinates& a, const TVarCoordinates& b);

}  // namespace vm::fe
