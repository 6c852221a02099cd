#pragma once
// Glyph outline variations: the OpenType 'gvar' data of one glyph read into tuple-variation
// headers with one delta per point, applied to give the glyph at any location, and written back
// with the engine's own packing. All values big-endian.
//
// GlyphVariationData (one glyph):
//   u16 tupleVariationCount   0x8000 shared point numbers follow; 0x0FFF header count; 0x7000 ignored
//   u16 dataOffset            from the block's start to the serialised data (4 + header bytes)
//   TupleVariationHeader[count]:
//     u16 variationDataSize   bytes of the tuple's serialised data
//     u16 tupleIndex          0x8000 embedded peak; 0x4000 intermediate start and end follow;
//                             0x2000 private point numbers; 0x0FFF shared tuple index
//     [F2Dot14 peak[axisCount]] [F2Dot14 start[axisCount], end[axisCount]]
//   at dataOffset: [shared packed point numbers], then each tuple's data in header order:
//     [private packed point numbers], packed X deltas, packed Y deltas
// Packed point numbers: count byte c (0: all points; bit 7: ((c & 0x7F) << 8) | next byte), then
//   runs: control r (bit 7: 16-bit values), (r & 0x7F) + 1 differences to the previous number.
// Packed deltas: runs of control r, (r & 0x3F) + 1 values: bit 7 zeros (also with bit 6), else
//   bit 6 int16 values, else int8 values.
//
// A block whose headers would hold more than 2,097,152 deltas (headers times the glyph's points)
// raises FontException before they are made. The writer never writes what the format cannot hold: a delta outside int16, a header block or a
// tuple's data over 65,535 bytes, 4,096 or more headers or shared tuples raise FontException, and
// the caller's output and shared tuples stay as they were. Point sets of 32,768 or more numbers are
// never chosen (all points are written instead).
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/variations/regions.h"

namespace vm::fe {

// ---- the outline that glyph variations vary

// One component's placement: offsets and the 2 x 2 transform (x' = xScale x + scale10 y + offsetX).
struct TVarComponent {
  double OffsetX = 0, OffsetY = 0, xScale = 1, yScale = 1, scale01 = 0, scale10 = 0;
  bool operator==(const TVarComponent&) const = default;
};

// The points of a glyph's contours in contour order (ContourEnds: index of each contour's last
// point), its components, and its metrics: where the advance box stands (horizontal origin,
// vertical origin) and how far it reaches.
struct TVarGlyphOutline {
  std::vector<TCoordinatePoint> Points;
  std::vector<int32_t> ContourEnds;
  std::vector<TVarComponent> Components;
  double HorizontalOffset = 0, AdvanceWidth = 0, VerticalOffset = 0, AdvanceHeight = 0;

  // Only components: the deltas follow the components, not points.
  bool IsComposite() const { return Points.empty() && !Components.empty(); }
  // One delta per point (per component for a composite glyph) and the four phantom points.
  int32_t DeltaCount() const {
    return static_cast<int32_t>(IsComposite() ? Components.size() : Points.size()) + 4;
  }
  void Clear() { *this = TVarGlyphOutline{}; }
  // The metrics alone, outline untouched.
  void AssignMetrics(const TVarGlyphOutline& aSource);
};

// ---- packed numbers

// Ascending point numbers, or every point (UseAll, written as a count of 0).
class TPackedPointNumbers {
 public:
  std::vector<int32_t> Numbers;
  bool UseAll = false;

  bool IsEmpty() const { return !UseAll && Numbers.empty(); }
  // Appends what it reads, or sets UseAll. Runs are read while fewer numbers than the count are
  // held; a count beyond the bytes left raises FontException before anything is allocated.
  void LoadFromFontStream(TBigEndianReader& aReader);
  // Raises FontException for 32,768 or more numbers.
  void SaveToFontStream(TBigEndianWriter& aWriter) const;
  int32_t CalcDataSize() const;
  bool MatchesEx(const TPackedPointNumbers& aOther) const;
  void AssignEx(const TPackedPointNumbers& aSource) { *this = aSource; }
  void Reset() { *this = TPackedPointNumbers{}; }
};

// Delta values being read or written: for one tuple all X values, then all Y values.
class TPackedDeltas {
 public:
  std::vector<int32_t> Values;

  // Reads runs until 2 * aTotal values are held (a last run may go past: its values are kept).
  void LoadFromStream(TBigEndianReader& aReader, int32_t aTotal);
  // Writes Values as one sequence of runs; raises FontException for a value outside int16.
  void SaveToStream(TBigEndianWriter& aWriter) const;
  static void SaveValues(TBigEndianWriter& aWriter, std::span<const int32_t> aValues);
};

// ---- deltas and headers

struct TVarDelta {
  bool available = false;  // carries an explicit or inferred delta
  TCoordinatePoint delta;

  void ProcessDelta(double aDiffX, double aDiffY) {
    delta.X += aDiffX;
    delta.Y += aDiffY;
    available = true;
  }
  void ProcessInferredDelta(double aDiffX, double aDiffY) {
    delta = {aDiffX, aDiffY};
    available = true;
  }
  bool Active() const { return delta.X != 0 || delta.Y != 0; }
};

// One delta per point of the glyph, then the four phantom points.
class TDeltaList {
 public:
  std::vector<TVarDelta> Items;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  void Init(int32_t aCount) { Items.assign(static_cast<size_t>(aCount), TVarDelta{}); }
  void AddDelta(double aX, double aY) { Items.push_back({true, {aX, aY}}); }
  int32_t Active(int32_t aIndex, int32_t aCount) const;
  bool Same(const TDeltaList& aOther) const;
  // Every delta of the range equals the first one (true for aCount <= 1).
  bool Same(int32_t aIndex, int32_t aCount) const;
};

// Deltas of one component's 2 x 2 transform (headers built from master outlines only).
struct TVarCompMatrix {
  double DeltaxScale = 0, DeltayScale = 0, Deltascale01 = 0, Deltascale10 = 0;
};
// Every value below half an F2Dot14 step: the transform does not visibly change.
inline bool TransformDeltaUseless(const TVarCompMatrix& aDelta) {
  constexpr double kHalfStep = 0.5 / 16384;
  return std::fabs(aDelta.DeltaxScale) < kHalfStep && std::fabs(aDelta.DeltayScale) < kHalfStep &&
         std::fabs(aDelta.Deltascale01) < kHalfStep && std::fabs(aDelta.Deltascale10) < kHalfStep;
}

class TTupleVariationHeader : public TVarBaseHeader {
 public:
  TTupleVariationHeader() = default;
  TTupleVariationHeader(const TVarTuple& aStartTuple, const TVarTuple& aPeakTuple, const TVarTuple& aEndTuple,
                        const TVariationAxes* aVariationAxes)
      : TVarBaseHeader(aStartTuple, aPeakTuple, aEndTuple, aVariationAxes) {}

  bool fHasPrivatePointNumbers = false;
  TPackedPointNumbers fPrivatePointNumbers;
  uint16_t fVariationDataSize = 0;
  TDeltaList fDeltas;
  std::vector<TVarCompMatrix> fTransform;
  // Filled by PrepareForSave: the three candidate point sets with the size of their delta data and
  // of delta data plus point numbers.
  TPackedPointNumbers fPPN[3];
  int32_t fVarSize[3] = {0, 0, 0};
  int32_t fTotalSize[3] = {0, 0, 0};
  int32_t fTotalSizeMin = 0;

  bool Empty() const { return fEmpty; }
  // Every delta rounds to 0.
  bool Useless() const override;

  // One TupleVariationHeader. A shared tuple index beyond aSharedTuples raises EListError.
  void LoadFromStream(TBigEndianReader& aReader, int32_t aAxisCount, const TVarTuples& aSharedTuples);
  // The tuple's serialised data at the reader's position: every delta of aOutline's points set,
  // the untouched points of touched contours inferred. "No Point Numbers" (FontException) without
  // private or shared ones; a point number beyond the glyph raises EListError.
  void LoadVariationData(TBigEndianReader& aReader, const TPackedPointNumbers& aSharedPointNumbers,
                         const TVarGlyphOutline& aOutline);
  // Adds the deltas times the scalar at aTuple to aLayer; false (nothing added) when incompatible
  // and weighted there.
  bool Apply(TVarGlyphOutline& aLayer, const TVarTuple& aTuple, bool aAllowExtrapolation) const;

  // The three candidate point sets over aOutline; the cheapest becomes the private set.
  void PrepareForSave(const TVarGlyphOutline& aOutline);
  void SelectPointNumbers(TPackedPointNumbers& aSet, bool aUseSpans, const TVarGlyphOutline& aOutline);
  // The header into aHeaders, its data into aData; the peak is forced into aSharedTuples.
  void SaveToStreams(TBigEndianWriter& aHeaders, TBigEndianWriter& aData, TVarTuples& aSharedTuples,
                     const TPackedPointNumbers& aSharedPointNumbers) const;
  // Bytes of the packed X and Y deltas of the listed points (all for UseAll).
  int32_t DeltaDataSize(const TPackedPointNumbers& aSet) const;

 private:
  void WriteDeltas(TBigEndianWriter& aWriter, const TPackedPointNumbers& aSet) const;
  bool fEmpty = false;
};

// The tuple variations of one glyph over its default outline (not owned).
class TTupleVariationHeaders : public TObjectVarHeaderList<TTupleVariationHeader, TVarGlyphOutline> {
 public:
  explicit TTupleVariationHeaders(const TVarGlyphOutline* aDefault) : TObjectVarHeaderList(aDefault) {}

  // Over point deltas: the larger of the X and Y differences counts.
  double MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const override;
  // Reads one GlyphVariationData block (the span holds at least the block; an empty span is a glyph
  // without variations). Bad data raises
  // FontException, EReadError or EListError; the list then holds what was read before.
  void LoadFromStream(std::span<const uint8_t> aBlock, int32_t aAxisCount, const TVarTuples& aSharedTuples);
  // Appends one block to aOut, or nothing (an incompatible header, or no header left after the
  // point-set choice drops the empty ones). Errors leave aOut and aSharedTuples as they were.
  void SaveToStream(std::vector<uint8_t>& aOut, TVarTuples& aSharedTuples, int32_t aGlyphIndex);
  // aLayer := the default outline plus every header at aTuple; false (empty outline, default
  // metrics) at the first incompatible header with weight.
  bool InterpolateFromDeltas(TVarGlyphOutline& aLayer, const TVarTuple& aTuple, bool aAllowExtrapolation) const;
  bool FullyCompatible() const;
};

// The tuple variations of every glyph of a font, in glyph order, each list over its own copy of
// the glyph's default outline (kept by the importer between reading 'gvar' and making the layers).
class TGlyphVariations {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError outside the list.
  TTupleVariationHeaders& operator[](int32_t aIndex) const;
  // Appends an empty list over a copy of aDefault.
  TTupleVariationHeaders& Add(const TVarGlyphOutline& aDefault);
  void Clear() { fItems.clear(); }

 private:
  struct TEntry {
    explicit TEntry(const TVarGlyphOutline& aDefault) : Default(aDefault) {}
    TVarGlyphOutline Default;
    TTupleVariationHeaders Headers{&Default};
  };
  std::vector<std::unique_ptr<TEntry>> fItems;
};

// Chooses the point numbers the headers of one glyph share (after their PrepareForSave); the
// headers that use them drop their private ones. aShared stays empty when sharing saves nothing.
void ChooseSharedPointNumbers(TTupleVariationHeaders& aHeaders, TPackedPointNumbers& aShared);

// Infers the deltas of the untouched points of every touched contour of aOutline.
void InferUntouchedDeltas(TDeltaList& aDeltas, const TVarGlyphOutline& aOutline);
// The inferred delta of one coordinate p between references a and b with deltas da and db.
double InferDelta(double aA, double aB, double aP, double aDA, double aDB);

// ---- the 'gvar' table: u16 majorVersion (1), minorVersion, axisCount, sharedTupleCount;
// Offset32 sharedTuplesOffset; u16 glyphCount, flags (bit 0: long offsets); Offset32
// glyphVariationDataArrayOffset; Offset16 (halved) or Offset32 offsets[glyphCount + 1]
class TGlyphVariationTable {
 public:
  int32_t AxisCount = 0;
  TVarTuples SharedTuples;

  // Checks the header, the offsets and the shared tuples against the bytes before it keeps
  // anything (FontException); a glyph whose data runs past the table gets none, and is counted in
  // GlyphsPastTheEnd. aTable must outlive the object.
  void LoadFromBytes(std::span<const uint8_t> aTable);
  int32_t GlyphsPastTheEnd = 0;
  int32_t GlyphCount() const { return static_cast<int32_t>(fBlocks.size()); }
  // The glyph's block; empty for no variations or an index outside the table.
  std::span<const uint8_t> GlyphData(int32_t aGlyph) const;

  // A whole table over the blocks; long offsets when needed.
  static std::vector<uint8_t> Save(int32_t aAxisCount, const TVarTuples& aSharedTuples,
                                   const std::vector<std::vector<uint8_t>>& aBlocks);

 private:
  std::vector<std::span<const uint8_t>> fBlocks;
};

}  // namespace vm::fe
