/*
 * Reads, applies and writes the glyph deltas of the 'gvar' table. Loading goes from the table to
 * one block per glyph, then to that block's headers, and only then to their data, because the
 * headers stand together in front. Applying starts from a copy of the default outline and adds
 * each header's deltas times its region scalar. Saving reverses the load: data is packed first,
 * since a header begins with its data's size, and peaks are collected in a shared list that must
 * be complete before the table itself is written.
 */
#include "fontengine/variations/tuplevariations.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vm::fe {

namespace {

// Fifteen bits: the top bit of the first count byte marks the two-byte form.
constexpr int32_t kMaxPointNumbers = 0x7FFF;
// The header count and the shared tuple index each have twelve bits; the bits above them are
// flags.
constexpr int32_t kMaxHeaders = 0x0FFF;
// Deltas one glyph block may make its headers hold (headers times points): a few bytes per header
// must not buy a full delta list each without end.
constexpr int64_t kMaxBlockDeltas = int64_t{1} << 21;

int32_t RoundDelta(double aValue) {
  // The range is checked on the 64-bit result, so a large delta raises instead of wrapping when it
  // is written as 16 bits.
  const int64_t r = RoundValue(aValue);
  if (r < -32768 || r > 32767) RaiseFontExceptionFmt("Delta %d does not fit 16 bits", {r});
  return static_cast<int32_t>(r);
}

}  // namespace

// Leaves points and components alone; InterpolateFromDeltas uses it to give a cleared layer its
// default metrics back.
void TVarGlyphOutline::AssignMetrics(const TVarGlyphOutline& aSource) {
  HorizontalOffset = aSource.HorizontalOffset;
  AdvanceWidth = aSource.AdvanceWidth;
  VerticalOffset = aSource.VerticalOffset;
  AdvanceHeight = aSource.AdvanceHeight;
}

// ---- packed point numbers

void TPackedPointNumbers::LoadFromFontStream(TBigEndianReader& aReader) {
  int32_t count = aReader.ReadUInt8();
  // Zero stands for every point of the glyph, not for none, and no runs follow.
  if (count == 0) {
    UseAll = true;
    return;
  }
  // The high bit announces a second byte: 0x81 0x2C is 1 * 256 + 44 = 300.
  if (count & 0x80) count = ((count & 0x7F) << 8) | aReader.ReadUInt8();
  // Every number takes at least one byte.
  if (static_cast<size_t>(count) > aReader.Remaining())
    RaiseFontExceptionFmt("Packed point count %d exceeds the data", {count});
  Numbers.reserve(Numbers.size() + static_cast<size_t>(count));
  const size_t start = Numbers.size();
  // The numbers are stored as differences from the one before, across run borders too. The control
  // byte 2 followed by 3, 1, 4 gives the points 3, 4 and 8.
  int32_t last = 0;
  while (static_cast<int64_t>(Numbers.size() - start) < count) {
    const uint8_t control = aReader.ReadUInt8();
    const int32_t n = (control & 0x7F) + 1;
    const bool words = control & 0x80;
    for (int32_t i = 0; i < n; ++i) {
      last += words ? aReader.ReadUInt16() : aReader.ReadUInt8();
      Numbers.push_back(last);
    }
  }
}

void TPackedPointNumbers::SaveToFontStream(TBigEndianWriter& aWriter) const {
  // The loader reads count 0 as all points, so a list without numbers comes back as UseAll.
  if (UseAll || Numbers.empty()) {
    aWriter.WriteUInt8(0);
    return;
  }
  const int32_t count = static_cast<int32_t>(Numbers.size());
  if (count > kMaxPointNumbers) RaiseFontExceptionFmt("Too many point numbers (%d) to pack", {count});
  if (count < 128) {
    aWriter.WriteUInt8(static_cast<uint8_t>(count));
  } else {
    // The reverse of the loader's two-byte form: 300 becomes 0x81 0x2C.
    aWriter.WriteUInt8(static_cast<uint8_t>((count >> 8) + 0x80));
    aWriter.WriteUInt8(static_cast<uint8_t>(count & 0xFF));
  }
  std::vector<int32_t> diffs(Numbers.size());
  int32_t last = 0;
  for (size_t i = 0; i < Numbers.size(); ++i) {
    diffs[i] = Numbers[i] - last;
    // The format has no negative steps, so the numbers must ascend; a repeated number is a step of
    // 0 and passes.
    if (diffs[i] < 0 || diffs[i] > 0xFFFF) RaiseFontExceptionFmt("Point numbers out of order at %d", {Numbers[i]});
    last = Numbers[i];
  }
  size_t pos = 0;
  while (pos < diffs.size()) {
    // The first difference fixes the width of the run, which ends where the width changes or at
    // 128 numbers. The differences 5, 3, 300 become a byte run with control 0x01 and a word run
    // with control 0x80.
    const bool words = diffs[pos] > 128;
    size_t end = pos + 1;
    while (end < diffs.size() && end - pos < 128 && (diffs[end] > 128) == words) ++end;
    const uint8_t n = static_cast<uint8_t>(end - pos);
    aWriter.WriteUInt8(words ? static_cast<uint8_t>(0x80 | (n - 1)) : static_cast<uint8_t>(n - 1));
    for (size_t i = pos; i < end; ++i) {
      if (words) aWriter.WriteUInt16(static_cast<uint16_t>(diffs[i]));
      else aWriter.WriteUInt8(static_cast<uint8_t>(diffs[i]));
    }
    pos = end;
  }
}

int32_t TPackedPointNumbers::CalcDataSize() const {
  // Measured by really writing, so the size cannot drift from the packing rules; it raises
  // wherever saving would.
  std::vector<uint8_t> scratch;
  TBigEndianWriter w(scratch);
  SaveToFontStream(w);
  return static_cast<int32_t>(scratch.size());
}

bool TPackedPointNumbers::MatchesEx(const TPackedPointNumbers& aOther) const {
  // An explicit list that happens to name every point does not match UseAll.
  if (UseAll) return aOther.UseAll;
  return !aOther.UseAll && Numbers == aOther.Numbers;
}

// ---- packed deltas

void TPackedDeltas::LoadFromStream(TBigEndianReader& aReader, int32_t aTotal) {
  // The x values of all points come first, then the y values. They are read as one sequence, so a
  // run may cross from x into y.
  const int64_t wanted = 2 * static_cast<int64_t>(aTotal);
  // A control byte brings at most 64 values.
  if (wanted < 0 || wanted > 64 * static_cast<int64_t>(aReader.Remaining()))
    RaiseFontExceptionFmt("Packed deltas for %d points exceed the data", {aTotal});
  Values.reserve(Values.size() + static_cast<size_t>(wanted));
  const size_t start = Values.size();
  while (static_cast<int64_t>(Values.size() - start) < wanted) {
    const uint8_t control = aReader.ReadUInt8();
    const int32_t n = (control & 0x3F) + 1;
    // A zero run has no data bytes: 0x83 alone stands for four zeros. This bit is tested first, so
    // it wins if 0x40 is set as well.
    if (control & 0x80) {
      Values.insert(Values.end(), static_cast<size_t>(n), 0);
    } else if (control & 0x40) {
      for (int32_t i = 0; i < n; ++i) Values.push_back(aReader.ReadInt16());
    } else {
      // Bytes are signed here, unlike in point numbers: 0xFF is -1.
      for (int32_t i = 0; i < n; ++i) Values.push_back(static_cast<int8_t>(aReader.ReadUInt8()));
    }
  }
}

void TPackedDeltas::SaveToStream(TBigEndianWriter& aWriter) const { SaveValues(aWriter, Values); }

void TPackedDeltas::SaveValues(TBigEndianWriter& aWriter, std::span<const int32_t> aValues) {
  enum Kind : uint8_t { kZero, kByte, kWord };
  struct Run {
    Kind kind;
    size_t start, length;
  };
  auto kindOf = [](int32_t v) {
    // The runs are built before the first byte is written, so a value out of range raises with the
    // writer untouched.
    if (v < -32768 || v > 32767) RaiseFontExceptionFmt("Delta %d does not fit 16 bits", {v});
    return v == 0 ? kZero : (v >= -128 && v <= 127) ? kByte : kWord;
  };
  // Basic runs: one kind, at most 64 long.
  std::vector<Run> runs;
  for (size_t i = 0; i < aValues.size(); ++i) {
    const Kind k = kindOf(aValues[i]);
    if (!runs.empty() && runs.back().kind == k && runs.back().length < 64) ++runs.back().length;
    else runs.push_back({k, i, 1});
  }
  // Joined while the joined run stays at most 63 long.
  std::vector<Run> joined;
  for (size_t r = 0; r < runs.size(); ++r) {
    Run cur = runs[r];
    while (r + 1 < runs.size()) {
      // Runs adjoin in the input, so adding the length is enough to join them; the start stays
      // valid.
      const Run& next = runs[r + 1];
      if (cur.length + next.length > 63) break;
      // Zero runs are not joined with each other: they split only at 64, and a joined run may not
      // pass 63.
      const bool sameKind = cur.kind != kZero && next.kind == cur.kind;
      // A single smaller value between two runs of one kind costs less inside them than as a run
      // of its own. For 5, 0, 7 this gives 02 05 00 07, four bytes instead of five; 300, 5, 400
      // takes seven as words instead of eight.
      const bool bridge = r + 2 < runs.size() && next.length == 1 && runs[r + 2].kind == cur.kind &&
                          ((cur.kind == kByte && next.kind == kZero) || (cur.kind == kWord && next.kind == kByte));
      if (!sameKind && !bridge) break;
      cur.length += next.length;
      ++r;
    }
    joined.push_back(cur);
  }
  for (const Run& run : joined) {
    // Lengths are 1 to 64, so this fits the six low bits and leaves the two kind bits free.
    const uint8_t n1 = static_cast<uint8_t>(run.length - 1);
    switch (run.kind) {
      case kZero:
        aWriter.WriteUInt8(0x80 | n1);
        break;
      case kByte:
        aWriter.WriteUInt8(n1);
        for (size_t i = run.start; i < run.start + run.length; ++i) aWriter.WriteUInt8(static_cast<uint8_t>(aValues[i]));
        break;
      case kWord:
        aWriter.WriteUInt8(0x40 | n1);
        for (size_t i = run.start; i < run.start + run.length; ++i) aWriter.WriteInt16(static_cast<int16_t>(aValues[i]));
        break;
    }
  }
}

// ---- delta lists

int32_t TDeltaList::Active(int32_t aIndex, int32_t aCount) const {
  // The range must lie within the list; at() raises otherwise.
  int32_t n = 0;
  for (int32_t i = aIndex; i < aIndex + aCount; ++i)
    if (Items.at(static_cast<size_t>(i)).Active()) ++n;
  return n;
}

bool TDeltaList::Same(const TDeltaList& aOther) const {
  // Only the deltas count; lists that differ just in which points are available are the same.
  if (Items.size() != aOther.Items.size()) return false;
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i].delta.IsEqual(aOther.Items[i].delta)) return false;
  return true;
}

bool TDeltaList::Same(int32_t aIndex, int32_t aCount) const {
  // Compares with the first item of the range; a range of one item or none is uniform.
  for (int32_t i = aIndex + 1; i < aIndex + aCount; ++i)
    if (!Items.at(static_cast<size_t>(i)).delta.IsEqual(Items.at(static_cast<size_t>(aIndex)).delta)) return false;
  return true;
}

// ---- inference of untouched points

double InferDelta(double aA, double aB, double aP, double aDA, double aDB) {
  // Both references at one coordinate give no direction to interpolate along: a common delta is
  // taken over, differing ones give 0. This also keeps the division below away from zero.
  if (SameValueTight(aA, aB)) return SameValueTight(aDA, aDB) ? aDA : 0;
  // Below both references the point moves with the lower one, and above both, in the next test,
  // with the higher one. With references at 100 and 200 and deltas 10 and 20, a point at 50 gets
  // 10 and one at 250 gets 20.
  if (LessOrSame(aP, aA) && LessOrSame(aP, aB))
    return LessNotSame(aA, aB) ? aDA : aDB;
  if (GreaterOrSame(aP, aA) && GreaterOrSame(aP, aB)) return GreaterNotSame(aA, aB) ? aDA : aDB;
  // Strictly between them the delta is interpolated, then rounded to a whole number: the point at
  // 150 gets 15.
  const double t = (aP - aA) / (aB - aA);
  return static_cast<double>(RoundValue((1 - t) * aDA + t * aDB));
}

void InferUntouchedDeltas(TDeltaList& aDeltas, const TVarGlyphOutline& aOutline) {
  int32_t first = 0;
  // Only outline points take part; the deltas after them, such as the four phantom points, are
  // never inferred.
  const int32_t limit = std::min<int32_t>(static_cast<int32_t>(aOutline.Points.size()), aDeltas.Count());
  for (int32_t end : aOutline.ContourEnds) {
    const int32_t last = std::min(end, limit - 1);
    const int32_t m = last - first + 1;
    // An empty contour, or one past the limit, is skipped; the start of the next never moves
    // backwards.
    if (m <= 0) {
      first = std::max(first, end + 1);
      continue;
    }
    // Collected before anything is inferred, so an inferred point cannot serve as a reference for
    // another.
    std::vector<int32_t> touched;
    for (int32_t i = first; i <= last; ++i)
      if (aDeltas.Items[static_cast<size_t>(i)].available) touched.push_back(i);
    // A contour without any given delta stays unmoved, and one with all of them has nothing to
    // infer.
    if (!touched.empty() && static_cast<int32_t>(touched.size()) < m) {
      for (size_t t = 0; t < touched.size(); ++t) {
        const int32_t a = touched[t];
        // The last touched point pairs with the first, as the contour is closed. A single one
        // pairs with itself, and InferDelta then hands its delta to the rest of the contour.
        const int32_t b = touched[(t + 1) % touched.size()];
        const TCoordinatePoint& pa = aOutline.Points[static_cast<size_t>(a)];
        const TCoordinatePoint& pb = aOutline.Points[static_cast<size_t>(b)];
        const TCoordinatePoint da = aDeltas.Items[static_cast<size_t>(a)].delta;
        const TCoordinatePoint db = aDeltas.Items[static_cast<size_t>(b)].delta;
        // The cyclic run strictly between a and b.
        for (int32_t k = 1;; ++k) {
          // Wraps within the contour: with points 4 to 7 and a = 7, k = 1 gives 4 + (3 + 1) % 4 =
          // 4. The loop ends at b after at most m steps.
          const int32_t p = first + (a - first + k) % m;
          if (p == b) break;
          const TCoordinatePoint& pp = aOutline.Points[static_cast<size_t>(p)];
          aDeltas.Items[static_cast<size_t>(p)].ProcessInferredDelta(InferDelta(pa.X, pb.X, pp.X, da.X, db.X),
                                                                     InferDelta(pa.Y, pb.Y, pp.Y, da.Y, db.Y));
        }
      }
    }
    first = end + 1;
  }
}

// ---- one header

bool TTupleVariationHeader::Useless() const {
  // Less than half a unit on both axes counts as invisible. The test is negated so that a NaN
  // delta counts as visible.
  for (const TVarDelta& d : fDeltas.Items)
    if (!(std::fabs(d.delta.X) < 0.5 && std::fabs(d.delta.Y) < 0.5)) return false;
  for (const TVarCompMatrix& m : fTransform)
    if (!TransformDeltaUseless(m)) return false;
  return true;
}

void TTupleVariationHeader::LoadFromStream(TBigEndianReader& aReader, int32_t aAxisCount,
                                           const TVarTuples& aSharedTuples) {
  // The fields follow each other without gaps, so the order of reading is fixed: size, index with
  // flags, then the optional peak, start and end.
  fVariationDataSize = aReader.ReadUInt16();
  const uint16_t tupleIndex = aReader.ReadUInt16();
  fHasPrivatePointNumbers = tupleIndex & 0x2000;
  auto readTuple = [&](TVarTuple& aTuple) {
    aTuple.Clear();
    for (int32_t a = 0; a < aAxisCount; ++a) aTuple.Add(F2Dot14ToDouble(aReader.ReadInt16()));
  };
  // 0x8000 means that the peak is stored in the header; otherwise the low twelve bits index the
  // shared tuples, and an index past their end raises.
  if (tupleIndex & 0x8000) readTuple(fPeakTuple);
  else fPeakTuple.Assign(aSharedTuples[tupleIndex & 0x0FFF]);
  if (tupleIndex & 0x4000) {
    readTuple(fStartTuple);
    readTuple(fEndTuple);
  } else {
    fStartTuple.Clear();
    fEndTuple.Clear();
    // Without stored bounds the region runs from the default to the peak: 0.7 gives 0 to 0.7, and
    // -0.5 gives -0.5 to 0. SaveToStreams leaves the bounds out by the same rule.
    for (double x : fPeakTuple) {
      fStartTuple.Add(x > 0 ? 0 : x);
      fEndTuple.Add(x > 0 ? x : 0);
    }
  }
}

void TTupleVariationHeader::LoadVariationData(TBigEndianReader& aReader, const TPackedPointNumbers& aSharedPointNumbers,
                                              const TVarGlyphOutline& aOutline) {
  // Taken before the private point numbers, since the size in the header includes them.
  const size_t start = aReader.Position();
  const TPackedPointNumbers* points = &aSharedPointNumbers;
  if (fHasPrivatePointNumbers) {
    fPrivatePointNumbers.Reset();
    fPrivatePointNumbers.LoadFromFontStream(aReader);
    points = &fPrivatePointNumbers;
  } else if (aSharedPointNumbers.IsEmpty()) {
    // Without private numbers the block must have brought shared ones; there is no other way to
    // tell which points the deltas belong to.
    RaiseFontException("No Point Numbers");
  }
  const int32_t n = aOutline.DeltaCount();
  fDeltas.Init(n);
  // The number of points with stored deltas, which for a list can be smaller than the n deltas
  // held.
  const int32_t m = points->UseAll ? n : static_cast<int32_t>(points->Numbers.size());
  TPackedDeltas packed;
  packed.LoadFromStream(aReader, m);
  const std::vector<int32_t>& v = packed.Values;
  // A differing size is only logged; the decoded values are used all the same.
  if (aReader.Position() - start != fVariationDataSize)
    LogWarning("Variation data size mismatch: fVariationDataSize: %d vDeterminedSize: %d",
               {int32_t{fVariationDataSize}, static_cast<int64_t>(aReader.Position() - start)});
  if (points->UseAll) {
    for (int32_t i = 0; i < n; ++i)
      fDeltas.Items[static_cast<size_t>(i)].ProcessDelta(v[static_cast<size_t>(i)], v[static_cast<size_t>(m + i)]);
    // Every point has its own delta here, so there is nothing to infer.
    return;
  }
  for (int32_t k = 0; k < m; ++k) {
    const int32_t p = points->Numbers[static_cast<size_t>(k)];
    // Point numbers come from the font and are checked before they index the deltas.
    if (p < 0 || p >= n) throw EListError("List index out of bounds (" + std::to_string(p) + ")");
    // The y of the k-th listed point is m places after its x.
    fDeltas.Items[static_cast<size_t>(p)].ProcessDelta(v[static_cast<size_t>(k)], v[static_cast<size_t>(m + k)]);
  }
  // Has to wait until the listed deltas are in place, because they are its references. In a
  // composite the indices stand for components, which have no contours.
  if (!aOutline.IsComposite()) InferUntouchedDeltas(fDeltas, aOutline);
}

bool TTupleVariationHeader::Apply(TVarGlyphOutline& aLayer, const TVarTuple& aTuple, bool aAllowExtrapolation) const {
  const double s = CalcAxisScalar(aTuple, aAllowExtrapolation);
  // Tested before the incompatible flag: a header without effect at this location does no harm, so
  // the result is false only where an incompatible one would count.
  if (SameValueLoose(s, 0)) return true;
  if (fIncompatible) return false;
  const std::vector<TVarDelta>& d = fDeltas.Items;
  const size_t n = d.size();
  // The last four deltas are the phantom points. With fewer, the unsigned n - 4 below would wrap.
  if (n < 4) return true;
  // One index runs through the points and then the components, matching the order of the deltas;
  // the guards stop it before the phantom points.
  size_t i = 0;
  for (TCoordinatePoint& p : aLayer.Points) {
    if (i >= n - 4) break;
    if (d[i].available) {
      p.X += s * d[i].delta.X;
      p.Y += s * d[i].delta.Y;
    }
    ++i;
  }
  for (size_t c = 0; c < aLayer.Components.size(); ++c, ++i) {
    TVarComponent& comp = aLayer.Components[c];
    if (i < n - 4 && d[i].available) {
      comp.OffsetX += s * d[i].delta.X;
      comp.OffsetY += s * d[i].delta.Y;
    }
    // Transform deltas are indexed by component alone and apply even where the offset has no
    // delta.
    if (c < fTransform.size()) {
      comp.xScale += s * fTransform[c].DeltaxScale;
      comp.yScale += s * fTransform[c].DeltayScale;
      comp.scale01 += s * fTransform[c].Deltascale01;
      comp.scale10 += s * fTransform[c].Deltascale10;
    }
  }
  // The phantom points: the origins move, the advances follow the distance between the points.
  const TCoordinatePoint& h0 = d[n - 4].delta;
  const TCoordinatePoint& h1 = d[n - 3].delta;
  const TCoordinatePoint& v0 = d[n - 2].delta;
  const TCoordinatePoint& v1 = d[n - 1].delta;
  // With s = 0.5 and horizontal phantom deltas of 10 and 30, the offset grows by 5 and the advance
  // by 0.5 * (30 - 10) = 10.
  aLayer.HorizontalOffset += s * h0.X;
  aLayer.AdvanceWidth += s * (h1.X - h0.X);
  aLayer.VerticalOffset += s * v0.Y;
  // The vertical advance takes first minus second, because y grows upwards and the top point comes
  // first.
  aLayer.AdvanceHeight += s * (v0.Y - v1.Y);
  return true;
}

int32_t TTupleVariationHeader::DeltaDataSize(const TPackedPointNumbers& aSet) const {
  // Counts the packed deltas only, not the point numbers of the set; those are measured by
  // CalcDataSize.
  std::vector<uint8_t> scratch;
  TBigEndianWriter w(scratch);
  WriteDeltas(w, aSet);
  return static_cast<int32_t>(scratch.size());
}

void TTupleVariationHeader::WriteDeltas(TBigEndianWriter& aWriter, const TPackedPointNumbers& aSet) const {
  std::vector<int32_t> xs, ys;
  // The index is checked by at(), so a set that names a point beyond the deltas raises.
  auto take = [&](size_t i) {
    const TVarDelta& d = fDeltas.Items.at(i);
    xs.push_back(RoundDelta(d.delta.X));
    ys.push_back(RoundDelta(d.delta.Y));
  };
  if (aSet.UseAll) {
    for (size_t i = 0; i < fDeltas.Items.size(); ++i) take(i);
  } else {
    for (int32_t p : aSet.Numbers) take(static_cast<size_t>(p));
  }
  // Packed separately, so no run crosses from x to y; the loader accepts this as one sequence.
  TPackedDeltas::SaveValues(aWriter, xs);
  TPackedDeltas::SaveValues(aWriter, ys);
}

void TTupleVariationHeader::SaveToStreams(TBigEndianWriter& aHeaders, TBigEndianWriter& aData,
                                          TVarTuples& aSharedTuples,
                                          const TPackedPointNumbers& aSharedPointNumbers) const {
  // The size covers the private point numbers and the deltas, but not the shared numbers, which
  // belong to the whole block.
  const size_t before = aData.Size();
  const TPackedPointNumbers* set = &aSharedPointNumbers;
  if (fHasPrivatePointNumbers) {
    fPrivatePointNumbers.SaveToFontStream(aData);
    set = &fPrivatePointNumbers;
  }
  // Must use the set the loader will see, as the deltas are stored in its order and without
  // numbers of their own.
  WriteDeltas(aData, *set);
  const size_t size = aData.Size() - before;
  if (size > 0xFFFF) RaiseFontExceptionFmt("Tuple variation data of %d bytes does not fit", {static_cast<int64_t>(size)});
  aHeaders.WriteUInt16(static_cast<uint16_t>(size));
  // The peak always goes through the shared list and is never stored in the header, so bit 0x8000
  // stays clear. The list may grow here, which the caller undoes on failure.
  const int32_t index = aSharedTuples.Force(fPeakTuple);
  if (aSharedTuples.Count() > kMaxHeaders) RaiseFontException("Too many shared tuples.");
  bool intermediate = false;
  for (int32_t a = 0; a < fPeakTuple.Count(); ++a) {
    const double p = fPeakTuple[a];
    // The bounds the loader would derive from the peak alone. If a single axis differs, both
    // tuples are written in full.
    const double implicitStart = p < 0 ? p : 0, implicitEnd = p < 0 ? 0 : p;
    if (!SameValueLoose(fStartTuple[a], implicitStart) || !SameValueLoose(fEndTuple[a], implicitEnd)) intermediate = true;
  }
  aHeaders.WriteUInt16(static_cast<uint16_t>(index | (intermediate ? 0x4000 : 0) | (fHasPrivatePointNumbers ? 0x2000 : 0)));
  if (intermediate) {
    for (double v : fStartTuple) aHeaders.WriteInt16(DoubleToF2Dot14(v));
    for (double v : fEndTuple) aHeaders.WriteInt16(DoubleToF2Dot14(v));
  }
}

// ---- one glyph

double TTupleVariationHeaders::MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const {
  // Tells how badly header B times the scalar reproduces header A. If A moves a point by 10 and B
  // moves it by 20, a scalar of 0.5 gives a deviation of 0.
  const auto& a = (*this)[aIndexA].fDeltas.Items;
  const auto& b = (*this)[aIndexB].fDeltas.Items;
  // Component transforms are no font units: a header stands in for another only when its
  // transform deltas, scaled, give the other's.
  const auto& ta = (*this)[aIndexA].fTransform;
  const auto& tb = (*this)[aIndexB].fTransform;
  for (size_t k = 0; k < std::max(ta.size(), tb.size()); ++k) {
    // A component that one header has no matrix for counts as having zero transform deltas.
    const TVarCompMatrix ma = k < ta.size() ? ta[k] : TVarCompMatrix{};
    const TVarCompMatrix mb = k < tb.size() ? tb[k] : TVarCompMatrix{};
    if (!TransformDeltaUseless({mb.DeltaxScale * aScalar - ma.DeltaxScale, mb.DeltayScale * aScalar - ma.DeltayScale,
                                mb.Deltascale01 * aScalar - ma.Deltascale01, mb.Deltascale10 * aScalar - ma.Deltascale10}))
      return std::numeric_limits<double>::infinity();
  }
  double worst = 0;
  // Runs over the points of A; those that B lacks count as unmoved.
  for (size_t k = 0; k < a.size(); ++k) {
    const TCoordinatePoint bd = k < b.size() ? b[k].delta : TCoordinatePoint{};
    worst = std::max({worst, std::fabs(bd.X * aScalar - a[k].delta.X), std::fabs(bd.Y * aScalar - a[k].delta.Y)});
  }
  return worst;
}

void TTupleVariationHeaders::LoadFromStream(std::span<const uint8_t> aBlock, int32_t aAxisCount,
                                            const TVarTuples& aSharedTuples) {
  if (aBlock.empty()) return;  // the glyph does not vary
  // The outline is needed for the number of deltas and for inferring the untouched ones.
  if (!fDefault) RaiseFontException("Glyph variations without a default outline");
  TBigEndianReader r(aBlock);
  const uint16_t countField = r.ReadUInt16();
  const uint16_t dataOffset = r.ReadUInt16();
  const int32_t count = countField & 0x0FFF;
  // Each header takes at least four bytes before the data.
  if (dataOffset > aBlock.size() || 4 + 4 * static_cast<int64_t>(count) > dataOffset)
    RaiseFontExceptionFmt("Glyph variation data: %d headers do not fit before offset %d", {count, int32_t{dataOffset}});
  if (static_cast<int64_t>(count) * fDefault->DeltaCount() > kMaxBlockDeltas)
    RaiseFontExceptionFmt("Glyph variation data of %d tuples over %d points exceeds the limit", {count, fDefault->DeltaCount()});
  fItems.reserve(fItems.size() + static_cast<size_t>(count));
  // New headers are appended; only those from here on get their data from this block.
  const size_t first = fItems.size();
  for (int32_t i = 0; i < count; ++i) {
    auto h = std::make_unique<TTupleVariationHeader>();
    // First pass: the headers stand together before the data, so no deltas can be read until the
    // last header is through.
    h->LoadFromStream(r, aAxisCount, aSharedTuples);
    if (r.Position() > dataOffset) RaiseFontException("Glyph variation headers run into their data");
    fItems.push_back(std::move(h));
  }
  // Goes to the stated offset, so bytes left between the headers and the data are skipped.
  r.Seek(dataOffset);
  TPackedPointNumbers shared;
  // The shared numbers come before the first header's data. Without the flag they stay empty, and
  // LoadVariationData then insists on private ones.
  if (countField & 0x8000) shared.LoadFromFontStream(r);
  // The data follows in header order from the same reader, so the headers must be loaded in that
  // order.
  for (size_t i = first; i < fItems.size(); ++i) fItems[i]->LoadVariationData(r, shared, *fDefault);
}

bool TTupleVariationHeaders::InterpolateFromDeltas(TVarGlyphOutline& aLayer, const TVarTuple& aTuple,
                                                   bool aAllowExtrapolation) const {
  // Deltas are relative to the default, so whatever the layer held before is replaced.
  aLayer = *fDefault;
  for (const auto& h : fItems) {
    if (!h->Apply(aLayer, aTuple, aAllowExtrapolation)) {
      // Earlier headers may already have moved the layer, so the partial result is dropped and
      // only the default metrics remain.
      aLayer.Clear();
      aLayer.AssignMetrics(*fDefault);
      return false;
    }
  }
  return true;
}

TTupleVariationHeaders& TGlyphVariations::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fItems[static_cast<size_t>(aIndex)]->Headers;
}

TTupleVariationHeaders& TGlyphVariations::Add(const TVarGlyphOutline& aDefault) {
  // The entry is held by pointer, so the returned reference stays valid while the list grows.
  fItems.push_back(std::make_unique<TEntry>(aDefault));
  return fItems.back()->Headers;
}

bool TTupleVariationHeaders::FullyCompatible() const {
  // Looks at each header whatever its region, whereas Apply minds only those active at a location.
  for (const auto& h : fItems)
    if (h->Incompatible()) return false;
  return true;
}

void TTupleVariationHeaders::SaveToStream(std::vector<uint8_t>& aOut, TVarTuples& aSharedTuples, int32_t aGlyphIndex) {
  // Nothing is appended in this case, and an empty block reads back as a glyph that does not vary.
  if (!FullyCompatible() || !fDefault) return;
  if (Count() > kMaxHeaders)
    RaiseFontExceptionFmt("Too many tuple variation headers (%d) for glyph %d", {Count(), aGlyphIndex});
  // Every header must hold one delta per point of the glyph, or the block would not read back.
  for (const auto& h : fItems)
    if (h->fDeltas.Count() != fDefault->DeltaCount())
      RaiseFontExceptionFmt("Glyph %d: %d deltas for %d points", {aGlyphIndex, h->fDeltas.Count(), fDefault->DeltaCount()});
  // Backwards, because Delete moves the later headers down. Saving thus changes this list: headers
  // empty after preparation are gone for good.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    fItems[static_cast<size_t>(i)]->PrepareForSave(*fDefault);
    if (fItems[static_cast<size_t>(i)]->Empty()) Delete(i);
  }
  if (Count() == 0) return;
  TPackedPointNumbers shared;
  // Runs after the removal, so dropped headers have no influence on the choice.
  ChooseSharedPointNumbers(*this, shared);

  // Everything goes to scratch buffers, taken on success; on failure the shared tuples lose what
  // this glyph added.
  const int32_t sharedBefore = aSharedTuples.Count();
  std::vector<uint8_t> headers, data;
  TBigEndianWriter wh(headers), wd(data);
  try {
    for (const auto& h : fItems) h->SaveToStreams(wh, wd, aSharedTuples, shared);
    // The four bytes are the count and offset fields; the data offset has only 16 bits.
    if (headers.size() + 4 > 0xFFFF)
      RaiseFontExceptionFmt("Tuple variation headers of glyph %d do not fit (%d bytes)", {aGlyphIndex, static_cast<int64_t>(headers.size())});
  } catch (...) {
    aSharedTuples.Truncate(sharedBefore);
    throw;
  }
  std::vector<uint8_t> block;
  TBigEndianWriter w(block);
  // Mirrors the load: the flag tells that shared numbers precede the data.
  w.WriteUInt16(static_cast<uint16_t>(Count() | (shared.IsEmpty() ? 0 : 0x8000)));
  w.WriteUInt16(static_cast<uint16_t>(headers.size() + 4));
  w.WriteBytes(headers);
  if (!shared.IsEmpty()) shared.SaveToFontStream(w);
  w.WriteBytes(data);
  // Appended in one go at the end, so aOut is untouched if anything above raises.
  aOut.insert(aOut.end(), block.begin(), block.end());
}

// ---- the table

void TGlyphVariationTable::LoadFromBytes(std::span<const uint8_t> aTable) {
  TBigEndianReader r(aTable);
  // The fixed part of the header is 20 bytes, and the fields below are read at set positions
  // within it.
  if (!r.Has(0, 20)) RaiseFontException("The 'gvar' table is shorter than its header");
  if (r.UInt16At(0) != 1) RaiseFontExceptionFmt("Unsupported 'gvar' version %d", {int32_t{r.UInt16At(0)}});
  const int32_t axisCount = r.UInt16At(4);
  const int32_t sharedCount = r.UInt16At(6);
  const uint32_t sharedOffset = r.UInt32At(8);
  const int32_t glyphCount = r.UInt16At(12);
  const bool longOffsets = r.UInt16At(14) & 1;
  const uint32_t dataOffset = r.UInt32At(16);
  const size_t offsetSize = longOffsets ? 4 : 2;
  // There is one offset more than there are glyphs; the last marks the end of the last block.
  if (!r.Has(20, offsetSize * (static_cast<size_t>(glyphCount) + 1)))
    RaiseFontExceptionFmt("The 'gvar' offsets of %d glyphs exceed the table", {glyphCount});
  if (!r.Has(sharedOffset, static_cast<size_t>(sharedCount) * static_cast<size_t>(axisCount) * 2))
    RaiseFontExceptionFmt("%d shared tuples exceed the 'gvar' table", {sharedCount});
  TVarTuples shared;
  TBigEndianReader sr(aTable);
  sr.Seek(sharedOffset);
  shared.LoadFromStream(sr, sharedCount, axisCount);
  // The blocks are views into aTable, not copies, so its bytes must stay alive and in place as
  // long as this table is used.
  std::vector<std::span<const uint8_t>> blocks;
  blocks.reserve(static_cast<size_t>(glyphCount));
  auto offsetAt = [&](int32_t g) -> uint64_t {
    // Short offsets are stored halved: 100 means byte 200. The 64-bit result keeps the sum with
    // dataOffset from overflowing.
    const size_t at = 20 + offsetSize * static_cast<size_t>(g);
    return longOffsets ? r.UInt32At(at) : 2 * static_cast<uint64_t>(r.UInt16At(at));
  };
  int32_t past = 0;
  for (int32_t g = 0; g < glyphCount; ++g) {
    const uint64_t start = dataOffset + offsetAt(g), end = dataOffset + offsetAt(g + 1);
    if (end <= start) blocks.emplace_back();  // no variations (a decreasing offset gives none either)
    else if (end > aTable.size()) {
      // That glyph keeps its default outline, the others their variations (the reader logs it).
      blocks.emplace_back();
      ++past;
    } else blocks.push_back(aTable.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  // The members are set only after the last check, so a table that raises leaves the earlier
  // contents as they were.
  AxisCount = axisCount;
  GlyphsPastTheEnd = past;
  SharedTuples = std::move(shared);
  fBlocks = std::move(blocks);
}

std::span<const uint8_t> TGlyphVariationTable::GlyphData(int32_t aGlyph) const {
  // An index out of range gives the same empty block as a glyph without variations.
  if (aGlyph < 0 || aGlyph >= GlyphCount()) return {};
  return fBlocks[static_cast<size_t>(aGlyph)];
}

std::vector<uint8_t> TGlyphVariationTable::Save(int32_t aAxisCount, const TVarTuples& aSharedTuples,
                                                const std::vector<std::vector<uint8_t>>& aBlocks) {
  if (aBlocks.size() > 0xFFFF) RaiseFontExceptionFmt("Too many glyphs (%d) for 'gvar'", {static_cast<int64_t>(aBlocks.size())});
  if (aSharedTuples.Count() > kMaxHeaders) RaiseFontException("Too many shared tuples.");
  // Blocks padded to even lengths so that short offsets can hold them.
  uint64_t total = 0;
  for (const auto& b : aBlocks) total += b.size() + (b.size() & 1);
  // 0x1FFFE is twice 0xFFFF, the largest offset the short form can hold. The total is also the
  // last offset, so it decides for the whole table.
  const bool longOffsets = total > 0x1FFFE;
  const size_t offsetSize = longOffsets ? 4 : 2;
  const uint32_t sharedOffset = static_cast<uint32_t>(20 + offsetSize * (aBlocks.size() + 1));
  // The tuples stand between the offsets and the data, so each must hold exactly aAxisCount values
  // for this position to be right.
  const uint64_t dataOffset = sharedOffset + static_cast<uint64_t>(aSharedTuples.Count()) * aAxisCount * 2;
  if (dataOffset + total > 0xFFFFFFFFull) RaiseFontException("The 'gvar' table exceeds 4 GiB");
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(1);
  w.WriteUInt16(0);
  w.WriteUInt16(static_cast<uint16_t>(aAxisCount));
  w.WriteUInt16(static_cast<uint16_t>(aSharedTuples.Count()));
  w.WriteUInt32(sharedOffset);
  w.WriteUInt16(static_cast<uint16_t>(aBlocks.size()));
  w.WriteUInt16(longOffsets ? 1 : 0);
  w.WriteUInt32(static_cast<uint32_t>(dataOffset));
  uint64_t at = 0;
  auto offset = [&](uint64_t o) {
    if (longOffsets) w.WriteUInt32(static_cast<uint32_t>(o));
    else w.WriteUInt16(static_cast<uint16_t>(o / 2));
  };
  // Blocks of 3 and 4 bytes give the offsets 0, 4 and 8, stored as 0, 2 and 4 in the short form.
  // An empty block repeats its offset.
  for (const auto& b : aBlocks) {
    offset(at);
    at += b.size() + (b.size() & 1);
  }
  offset(at);
  aSharedTuples.SaveToStream(w);
  for (const auto& b : aBlocks) {
    w.WriteBytes(b);
    // The padding must match the one counted into the offsets above, or the later blocks would be
    // found in the wrong place.
    if (b.size() & 1) w.WriteUInt8(0);
  }
  return out;
}

}  // namespace vm::fe
