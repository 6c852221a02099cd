#include "fontengine/container/outlinebase.h"

#include <atomic>

#include <array>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {
namespace {

// Reads inside one 'glyf' entry through the engine's big-endian reader; a read past the end sets
// Overrun and yields 0, so that the caller can report where the entry ran out.
struct TEntryCursor {
  std::span<const uint8_t> Bytes;
  size_t Pos = 0;
  size_t Base = 0;  // the entry's offset in the table, for the positions of warnings
  bool Overrun = false;
  TBigEndianReader Reader{Bytes};

  int64_t Where() const { return static_cast<int64_t>(Base + Pos); }
  int64_t End() const { return static_cast<int64_t>(Base + Bytes.size()); }
  bool Has(size_t aCount) const { return Reader.Has(Pos, aCount); }
  uint8_t U8() { return Has(1) ? Reader.UInt8At(Pos++) : Fail<uint8_t>(1); }
  uint16_t U16() {
    if (!Has(2)) return Fail<uint16_t>(2);
    Pos += 2;
    return Reader.UInt16At(Pos - 2);
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  double F2Dot14() { return F2Dot14ToDouble(I16()); }
  template <class T>
  T Fail(size_t aCount) {
    Overrun = true;
    Pos += aCount;
    return 0;
  }
};

// The same reads over bytes already known to be there: no check per read.
struct TCheckedCursor {
  const uint8_t* Data;
  size_t Pos;
  size_t Base;
  static constexpr bool Overrun = false;
  int64_t Where() const { return static_cast<int64_t>(Base + Pos); }
  uint8_t U8() { return Data[Pos++]; }
  uint16_t U16() {
    Pos += 2;
    return static_cast<uint16_t>(Data[Pos - 2] << 8 | Data[Pos - 1]);
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  double F2Dot14() { return F2Dot14ToDouble(I16()); }
};

// How one coordinate of a simple glyph is stored under a flag byte: a short value (one byte,
// positive under the same-or-positive bit, else negative), nothing (the same as the previous
// point) or a word (two bytes, signed). The masks let the decoder take the value without a branch.
struct TCoordinateForm {
  uint8_t Length = 0;
  int32_t ShortMask = 0, ShortNegate = 0, WordMask = 0;
};
struct TCoordinateForms {
  TCoordinateForm X, Y;
};
constexpr TCoordinateForm MakeCoordinateForm(uint8_t aFlag, uint8_t aShort, uint8_t aSame) {
  TCoordinateForm form;
  if (aFlag & aShort) {
    form.Length = 1;
    form.ShortMask = -1;
    form.ShortNegate = (aFlag & aSame) ? 0 : -1;
  } else if (!(aFlag & aSame)) {
    form.Length = 2;
    form.WordMask = -1;
  }
  return form;
}
constexpr std::array<TCoordinateForms, 256> kCoordinateForms = [] {
  std::array<TCoordinateForms, 256> forms{};
  for (int f = 0; f < 256; ++f) {
    forms[static_cast<size_t>(f)].X = MakeCoordinateForm(static_cast<uint8_t>(f), glyf::kXShort, glyf::kXSame);
    forms[static_cast<size_t>(f)].Y = MakeCoordinateForm(static_cast<uint8_t>(f), glyf::kYShort, glyf::kYSame);
  }
  return forms;
}();

// One coordinate run (all x, then all y) into the points: aData holds the run with two readable
// bytes after each value's position, which the word read may look at.
template <bool IsX>
void DecodeCoordinateRun(const uint8_t* aFlags, size_t aCount, const uint8_t* aData, TTrueTypePoint* aPoints) {
  int32_t value = 0;
  size_t pos = 0;
  for (size_t i = 0; i < aCount; ++i) {
    const uint8_t f = aFlags[i];
    const TCoordinateForm& form = IsX ? kCoordinateForms[f].X : kCoordinateForms[f].Y;
    const int32_t b0 = aData[pos];
    const int32_t word = static_cast<int16_t>(static_cast<uint16_t>(b0 << 8 | aData[pos + 1]));
    value += (((b0 ^ form.ShortNegate) - form.ShortNegate) & form.ShortMask) + (word & form.WordMask);
    pos += form.Length;
    if constexpr (IsX) {
      aPoints[i].Coordinate.X = value;
      aPoints[i].OnCurve = (f & glyf::kOnCurve) != 0;
    } else {
      aPoints[i].Coordinate.Y = value;
    }
  }
}

// The coordinates of aCount points whose x bytes (aXBytes of them) and y bytes follow at aData,
// all known to be inside the entry. The runs are copied to scratch room with spare bytes after
// them, so that every read stays inside the copy.
void DecodeCoordinates(const uint8_t* aFlags, size_t aCount, const uint8_t* aData, size_t aXBytes, size_t aYBytes,
                       TTrueTypePoint* aPoints) {
  if (aCount == 0) return;
  thread_local std::vector<uint8_t> room;
  const size_t size = aXBytes + aYBytes + 2;
  if (room.size() < size) room.resize(std::max(size, 2 * room.size()));
  std::memcpy(room.data(), aData, aXBytes + aYBytes);
  room[aXBytes + aYBytes] = room[aXBytes + aYBytes + 1] = 0;
  DecodeCoordinateRun<true>(aFlags, aCount, room.data(), aPoints);
  DecodeCoordinateRun<false>(aFlags, aCount, room.data() + aXBytes, aPoints);
}

// xMin, yMin, xMax, yMax (y up: Top is the lowest y).
template <class C>
TDoubleRect ReadBox(C& c) {
  TDoubleRect box;
  box.Left = c.I16();
  box.Top = c.I16();
  box.Right = c.I16();
  box.Bottom = c.I16();
  return box;
}

// The elements of an entry are added without a report each; the outline reports one change when
// the entry has been read (or has failed), unless its glyph is being loaded: a glyph made while
// loading reports no change.
class TSilentElements {
 public:
  TSilentElements(TOutlineElements& aElements, bool aReport)
      : fElements(aElements), fHandler(std::move(aElements.OnChange)), fReport(aReport) {
    fElements.OnChange = nullptr;
  }
  ~TSilentElements() {
    fElements.OnChange = std::move(fHandler);
    if (fReport && fElements.Count() > 0) fElements.Changed();
  }
  TSilentElements(const TSilentElements&) = delete;
  TSilentElements& operator=(const TSilentElements&) = delete;

 private:
  TOutlineElements& fElements;
  std::function<void()> fHandler;
  bool fReport;
};

// Runs aRead over the plain reads when the entry holds aMaxBytes more bytes, else over the cursor
// (which finds where the entry runs out).
template <class F>
void ReadChecked(TEntryCursor& r, size_t aMaxBytes, F&& aRead) {
  if (!r.Overrun && r.Has(aMaxBytes)) {
    TCheckedCursor c{r.Bytes.data(), r.Pos, r.Base};
    aRead(c);
    r.Pos = c.Pos;
  } else {
    aRead(r);
  }
}

void Warn(std::vector<std::string>* aWarnings, std::string_view aFormat, FormatArgs aArgs) {
  std::string text = Format(aFormat, aArgs);
  TWarningCollector::Add(text);
  if (aWarnings) aWarnings->push_back(std::move(text));
}

int16_t ClampInt16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

void WriteBoxBE(TStream& aStream, const TDoubleRect& aBox) {
  WriteInt16BE(aStream, ClampInt16(static_cast<int64_t>(std::floor(aBox.Left))));
  WriteInt16BE(aStream, ClampInt16(static_cast<int64_t>(std::floor(aBox.Top))));
  WriteInt16BE(aStream, ClampInt16(static_cast<int64_t>(std::ceil(aBox.Right))));
  WriteInt16BE(aStream, ClampInt16(static_cast<int64_t>(std::ceil(aBox.Bottom))));
}

void WriteBytes(TStream& aStream, const std::vector<uint8_t>& aBytes) {
  if (!aBytes.empty() && aStream.Write(aBytes.data(), static_cast<int64_t>(aBytes.size())) != static_cast<int64_t>(aBytes.size()))
    throw EWriteError("Stream write error");
}

}  // namespace

TOutlineBase::TOutlineBase(TGlyphContainer* aGlyph) : fGlyph(aGlyph), fElements(this) {
  fElements.OnChange = [this] { Changed(); };
}

uint64_t TOutlineBase::NewDrawStamp() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void TOutlineBase::Changed() {
  fDrawStampStale = true;
  fBoundingBoxesOutdated = true;
  if (OnChange) OnChange();
}

void TOutlineBase::Clear() {
  fDrawStampStale = true;
  fInstructions.clear();
  fElements.Clear();
  fOverlapFlag = false;
}

void TOutlineBase::Assign(const TOutlineBase& aSource) {
  fElements.AssignUniversal(aSource.fElements);
  fInstructions = aSource.fInstructions;
  Changed();
}

void TOutlineBase::AssignWithConnections(const TOutlineBase& aSource) {
  fElements.Assign(aSource.fElements);
  fInstructions = aSource.fInstructions;
  Changed();
}

void TOutlineBase::Swap(TOutlineBase& aOther) {
  if (&aOther == this) return;
  fDrawStampStale = true;
  aOther.fDrawStampStale = true;
  fElements.Swap(aOther.fElements);
  fInstructions.swap(aOther.fInstructions);
  std::swap(fBoxes, aOther.fBoxes);
  std::swap(fBoundingBoxesOutdated, aOther.fBoundingBoxesOutdated);
  std::swap(fDerivedBoxesOutdated, aOther.fDerivedBoxesOutdated);
  std::swap(fOverlapFlag, aOther.fOverlapFlag);
}

TGlyphType TOutlineBase::GlyphType() const {
  const bool paths = fElements.HasElementOfType(etPath), components = fElements.HasElementOfType(etComponent);
  if (paths && components) return gtHybrid;
  if (paths) return gtSimple;
  return components ? gtComposite : gtEmpty;
}

// ---- walks through components ----

bool TOutlineBase::HasOutlines() const {
  TComponentWalk walk;
  return HasOutlinesAt(0, walk);
}

bool TOutlineBase::HasOutlinesAt(int32_t aDepth, TComponentWalk& aWalk) const {
  if (fElements.NumberOfPaths() > 0) return true;
  // A component looks at its glyph's layer at this outline's location, else at its main outline.
  const TBaseLayer* at = fLayer ? fLayer->BaseLayer() : nullptr;
  for (const TCompositeMember* m : fElements.OutlineComponents()) {
    if (!m->Glyph() || !aWalk.Enter(aDepth + 1)) continue;
    const TGlyphLayerMaster* layer = at ? m->Glyph()->Layers().FindByLayer(*at) : nullptr;
    const TOutlineBase& outline = layer ? const_cast<TGlyphLayerMaster*>(layer)->Outline() : m->Glyph()->MainOutline();
    if (outline.HasOutlinesAt(aDepth + 1, aWalk)) return true;
  }
  return false;
}

void TOutlineBase::CompositeCounts(int32_t aDepth, TComponentWalk& aWalk, int64_t& aPoints, int64_t& aContours) const {
  for (const TCompositeMember* m : fElements.OutlineComponents()) {
    if (!m->Glyph() || !aWalk.Enter(aDepth + 1)) continue;
    const TOutlineBase& o = m->Glyph()->MainOutline();
    aPoints += o.NumberOfPoints();
    aContours += o.NumberOfContours();
    o.CompositeCounts(aDepth + 1, aWalk, aPoints, aContours);
  }
}

int32_t TOutlineBase::NumberOfCompositePoints() const {
  TComponentWalk walk;
  int64_t points = 0, contours = 0;
  CompositeCounts(0, walk, points, contours);
  return static_cast<int32_t>(std::min<int64_t>(points, INT32_MAX));
}

int32_t TOutlineBase::NumberOfCompositeContours() const {
  TComponentWalk walk;
  int64_t points = 0, contours = 0;
  CompositeCounts(0, walk, points, contours);
  return static_cast<int32_t>(std::min<int64_t>(contours, INT32_MAX));
}

int32_t TOutlineBase::NumberOfComponentDepth() const {
  TComponentWalk walk;
  return ComponentDepthAt(0, walk);
}

int32_t TOutlineBase::ComponentDepthAt(int32_t aDepth, TComponentWalk& aWalk) const {
  int32_t depth = 0;
  for (const TCompositeMember* m : fElements.OutlineComponents()) {
    int32_t d = 1;
    if (m->Glyph() && aWalk.Enter(aDepth + 1)) d += m->Glyph()->MainOutline().ComponentDepthAt(aDepth + 1, aWalk);
    depth = std::max(depth, d);
  }
  return depth;
}

bool TOutlineBase::AddGlyphMember(TGlyphContainer* aGlyph) {
  if (!aGlyph || aGlyph == fGlyph) return false;
  if (fGlyph && aGlyph->MainOutline().UsesGlyph(fGlyph->Index())) return false;
  fElements.AddComponent().Component().SetGlyph(aGlyph);
  return true;
}

std::string TOutlineBase::GetStatusGlyphInfoBasic() const {
  std::string s;
  if (const int32_t n = NumberOfComponentsElements(); n > 0) s = n == 1 ? "1 component" : Format("%d components", {n});
  if (const int32_t n = NumberOfContours(); n > 0) {
    if (!s.empty()) s += ", ";
    s += n == 1 ? "1 contour" : Format("%d contours", {n});
    const int32_t p = NumberOfPoints();
    s += ", ";
    s += p == 1 ? "1 node" : Format("%d nodes", {p});
  }
  return s.empty() ? "Empty" : s;
}

// ---- boxes ----

TBoundingRects& TOutlineBase::UpdateBoundingBoxes() {
  // While its glyph loads, an outline keeps the box its entry carried.
  if (fBoundingBoxesOutdated && !(fGlyph && fGlyph->Has(gsLoading))) {
    CalcBoundingBoxes();
    fBoundingBoxesOutdated = false;
    fDerivedBoxesOutdated = false;
  }
  return fBoxes;
}

const TOutlineBase::TOwnPointBox& TOutlineBase::MeasureOwnPointBox() const {
  const uint64_t stamp = DrawStamp();
  if (fOwnPointBox.Stamp == stamp) return fOwnPointBox;
  TOwnPointBox own;
  own.Stamp = stamp;
  for (const TContour* c : fElements.OutlineContours()) {
    if (c->Count() == 0) continue;
    own.Points += c->Count();
    own.Box = own.Any ? UnionRect(own.Box, c->CalculateFullBoundingBox()) : c->CalculateFullBoundingBox();
    own.Any = true;
  }
  fOwnPointBox = own;
  return fOwnPointBox;
}

TDoubleRect TOutlineBase::BoxOfPoints() const {
  TDoubleRect box{};
  bool any = false;
  if (fElements.OutlineComponents().empty()) {
    for (const TContour* c : fElements.OutlineContours()) {
      if (c->Count() == 0) continue;
      box = any ? UnionRect(box, c->CalculateFullBoundingBox()) : c->CalculateFullBoundingBox();
      any = true;
    }
    return box;
  }
  TCM identity;
  IdentityMatrix(identity);
  TComponentWalk walk;
  fElements.BoxOfPointsInto(identity, box, any, 0, walk);
  return box;
}

TBoundingRects& TOutlineBase::UpdateDerivedBoxes() {
  UpdateBoundingBoxes();
  if (fDerivedBoxesOutdated && !(fGlyph && fGlyph->Has(gsLoading))) {
    const TDoubleRect point = fBoxes.BoundingBoxPoint;
    CalcBoundingBoxes();
    fBoxes.BoundingBoxPoint = point;
    fDerivedBoxesOutdated = false;
  }
  return fBoxes;
}

void TOutlineBase::CalcBoundingBoxes() {
  double angle = 0;
  if (const TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr) {
    const TBaseLayer* at = fLayer ? fLayer->BaseLayer() : nullptr;
    angle = at ? font->ItalicAngle(*at) : font->ItalicAngle();
  }
  fBoxes = fElements.CalcBoundings(angle);
}

// ---- reading 'glyf' ----

void TGlyfBudget::Spend(const TOutlineBase& aOutline) {
  // Counted over the elements themselves: the outline's views are made when first asked for.
  const TOutlineElements& elements = aOutline.Elements();
  int64_t points = 0;
  for (int32_t k = 0; k < elements.Count(); ++k)
    if (const TOutlineElement& e = elements[k]; e.ElementType() == etPath)
      points += static_cast<const TOutlinePath&>(e).Contour().Count();
  fLeft -= points + cElementWork * elements.Count();
}

bool TGlyfBudget::Admit(int32_t aGlyph, std::string& aWarning) {
  if (fLeft > 0) return true;
  if (!fWarned)
    aWarning = Format("The glyf table's entries make more than %d points and elements in all; glyph %d and the rest are left empty",
                      {fTotal, aGlyph});
  fWarned = true;
  return false;
}

void TOutlineBase::LoadFromGlyfStream(std::span<const uint8_t> aGlyf, int32_t aGlyphId, uint32_t aStart,
                                      uint32_t aEnd, std::vector<std::string>* aWarnings) {
  Clear();
  if (aStart >= aEnd) return;  // an empty entry: no outline
  if (aStart > aGlyf.size() || aEnd > aGlyf.size()) {
    Warn(aWarnings, "Invalid outline data, as it exceeds boundary %d, %d",
         {static_cast<int64_t>(aEnd), static_cast<int64_t>(aGlyf.size())});
    return;
  }
  const std::span<const uint8_t> entry = aGlyf.subspan(aStart, aEnd - aStart);
  TEntryCursor head{entry, 0, aStart};
  const int16_t numberOfContours = head.I16();
  {
    TSilentElements silent(fElements, !(fGlyph && fGlyph->Has(gsLoading)));
    if (numberOfContours > 0) {
      ReadSimple(entry, aStart, aWarnings);  // the box of the points read, once they are there
    }
    else if (numberOfContours == -1) ReadComposite(entry, aStart, aWarnings);
    else Warn(aWarnings, "Unexpected number of contours %d in glyph %d", {numberOfContours, aGlyphId});
  }
  fBoundingBoxesOutdated = false;  // the entry's box holds until the outline changes
  fDerivedBoxesOutdated = true;    // the others are measured when asked for
}

void TOutlineBase::ReadSimple(std::span<const uint8_t> aEntry, size_t aStart, std::vector<std::string>* aWarnings) {
  TEntryCursor r{aEntry, 0, aStart};
  const int32_t n = r.I16();
  // The contour count is checked against the entry before anything is made for it: the box, the
  // end points and the instruction length must all be there.
  const size_t header = 8 + 2 * static_cast<size_t>(n) + 2;
  if (!r.Has(header)) {
    if (r.Has(8)) fBoxes.BoundingBoxPoint = ReadBox(r);
    Warn(aWarnings, "Invalid outline data, as it exceeds boundary %d, %d",
         {static_cast<int64_t>(aStart + 2 + header), r.End()});
    return;
  }
  // Scratch lists reused from glyph to glyph of the thread; they only grow.
  thread_local std::vector<uint16_t> endPts;
  thread_local std::vector<uint8_t> flags;
  if (endPts.size() < static_cast<size_t>(n)) endPts.resize(static_cast<size_t>(n));
  uint16_t instructionLength = 0;
  // The box, the end points and the instruction length.
  TCheckedCursor h{aEntry.data(), r.Pos, aStart};
  fBoxes.BoundingBoxPoint = ReadBox(h);
  for (int32_t k = 0; k < n; ++k) endPts[static_cast<size_t>(k)] = h.U16();
  instructionLength = h.U16();
  r.Pos = h.Pos;
  const uint32_t pointCount = static_cast<uint16_t>(endPts[static_cast<size_t>(n) - 1] + 1);
  if (pointCount == 0) RaiseFontExceptionFmt("Simple Glyph with %d number of points", {0});
  if (instructionLength > 0 && r.Has(instructionLength))
    fInstructions.assign(aEntry.begin() + static_cast<std::ptrdiff_t>(r.Pos),
                         aEntry.begin() + static_cast<std::ptrdiff_t>(r.Pos + instructionLength));
  r.Pos += instructionLength;

  // Flags, one per point; a repeat count running past the last point is cut there. Each record
  // takes at most two bytes, so with twice the point count left no read can run past the entry.
  if (flags.size() < pointCount) flags.resize(pointCount);
  size_t count = 0;
  // The bytes of the x and of the y coordinates the flags call for, counted as they are read.
  size_t xBytes = 0, yBytes = 0;
  auto readFlags = [&](auto& c) {
    uint8_t* out = flags.data();
    while (!c.Overrun && count < pointCount) {
      const uint8_t f = c.U8();
      if (!(f & glyf::kRepeat)) {
        out[count++] = f;
        xBytes += kCoordinateForms[f].X.Length;
        yBytes += kCoordinateForms[f].Y.Length;
        continue;
      }
      size_t repeat = 1 + static_cast<size_t>(c.U8());
      if (count + repeat > pointCount) {
        Warn(aWarnings, "Invalid repeat count in glyf data! Pos %d", {c.Where()});
        repeat = pointCount - count;
      }
      std::fill_n(out + count, repeat, f);
      count += repeat;
      xBytes += kCoordinateForms[f].X.Length * repeat;
      yBytes += kCoordinateForms[f].Y.Length * repeat;
    }
  };
  ReadChecked(r, 2 * static_cast<size_t>(pointCount), readFlags);
  if (count > 0) fOverlapFlag = (flags[0] & glyf::kOverlapSimple) != 0;
  // The flags and the coordinates they call for must be there before the contours are made.
  const size_t coordinateBytes = xBytes + yBytes;
  if (r.Overrun || !r.Has(coordinateBytes)) {
    // The entry runs out within its flags or coordinates: read up to there, for the warning's
    // position.
    for (size_t i = 0; i < count && !r.Overrun; ++i) {
      const uint8_t f = flags[i];
      if (f & glyf::kXShort) r.U8();
      else if (!(f & glyf::kXSame)) r.U16();
    }
    for (size_t i = 0; i < count && !r.Overrun; ++i) {
      const uint8_t f = flags[i];
      if (f & glyf::kYShort) r.U8();
      else if (!(f & glyf::kYSame)) r.U16();
    }
    Warn(aWarnings, "Invalid outline data, as it exceeds boundary %d, %d", {r.Where(), r.End()});
    return;
  }

  // Contour k holds the points up to endPts[k]; an end point that does not grow gives an empty
  // contour, and points after the last end point go to the last contour. The first contour
  // reserves the storage of all points and each next one takes over what is left, so the points
  // lie side by side and the coordinates are read into them in place.
  fElements.Reserve(n);
  TContour* previous = nullptr;
  TTrueTypePoint* points = nullptr;
  size_t first = 0;
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    TContour& c = fElements.AddPath(bcQuadraticTTF).Contour();
    if (previous) c.TakePointRoom(*previous);
    else c.ReservePointRoom(static_cast<int32_t>(count));
    previous = &c;
    const size_t end = k + 1 < static_cast<size_t>(n) ? std::min<size_t>(endPts[k] + 1, count) : count;
    if (end <= first) continue;
    TTrueTypePoint* p = c.AddNewPoints(static_cast<int32_t>(end - first));
    if (!points) points = p;
    assert(p == points + first);  // one block of room for all points
    first = end;
  }
  DecodeCoordinates(flags.data(), count, aEntry.data() + r.Pos, xBytes, yBytes, points);
  r.Pos += coordinateBytes;
  // The box of the points read, as every later measure takes it: an entry may store a box a unit
  // off its points. A composite keeps its stored box until its components are there.
  TDoubleRect box{};
  if (count > 0) {
    box = {points[0].Coordinate.X, points[0].Coordinate.Y, points[0].Coordinate.X, points[0].Coordinate.Y};
    for (size_t i = 1; i < count; ++i) {
      const TCoordinatePoint& q = points[i].Coordinate;
      box.Left = std::min(box.Left, q.X);
      box.Right = std::max(box.Right, q.X);
      box.Top = std::min(box.Top, q.Y);
      box.Bottom = std::max(box.Bottom, q.Y);
    }
  }
  fBoxes.BoundingBoxPoint = box;
}

void TOutlineBase::AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness) {
  Clear();
  const int32_t w = aWidth, h = aHeight, t = aThickness;
  for (const auto& box : {std::array<int32_t, 4>{256, 0, w + 256, h}, std::array<int32_t, 4>{t + 256, t, w + 256 - t, h - t}}) {
    TContour& c = fElements.AddPath(bcQuadraticTTF).Contour();
    const bool outer = box[0] == 256;
    // The outer frame runs clockwise, the inner one counter-clockwise.
    if (outer) {
      c.AddNewPoint(box[0], box[1], true);
      c.AddNewPoint(box[0], box[3], true);
      c.AddNewPoint(box[2], box[3], true);
      c.AddNewPoint(box[2], box[1], true);
    } else {
      c.AddNewPoint(box[0], box[1], true);
      c.AddNewPoint(box[2], box[1], true);
      c.AddNewPoint(box[2], box[3], true);
      c.AddNewPoint(box[0], box[3], true);
    }
  }
  Changed();
}

void TOutlineBase::ReadComposite(std::span<const uint8_t> aEntry, size_t aStart, std::vector<std::string>* aWarnings) {
  TEntryCursor r{aEntry, 2, aStart};
  fBoxes.BoundingBoxPoint = ReadBox(r);
  uint16_t flags = glyf::kMoreComponents;
  bool first = true;
  fElements.Reserve(4);
  // A member's arguments and transform take at most 12 bytes.
  auto readMember = [&](auto& c, TCompositeMember& m) {
    if ((flags & glyf::kArgsAreWords) && (flags & glyf::kArgsAreXYValues)) {
      m.AreXYValues = true;
      m.offsetX = c.I16();
      m.offsetY = c.I16();
    } else if (flags & glyf::kArgsAreWords) {
      Warn(aWarnings, "no flagXYValues", {});
      m.Match1 = c.U16();
      m.Match2 = c.U16();
    } else if (flags & glyf::kArgsAreXYValues) {
      m.AreXYValues = true;
      m.offsetX = c.I8();
      m.offsetY = c.I8();
    } else {
      Warn(aWarnings, "no flagXYValues", {});
      m.Match1 = c.U8();
      m.Match2 = c.U8();
    }
    if (flags & glyf::kHaveScale) {
      m.xScale = m.yScale = c.F2Dot14();
    } else if (flags & glyf::kHaveXYScale) {
      m.xScale = c.F2Dot14();
      m.yScale = c.F2Dot14();
    } else if (flags & glyf::kHaveTwoByTwo) {
      m.xScale = c.F2Dot14();
      m.scale01 = c.F2Dot14();
      m.scale10 = c.F2Dot14();
      m.yScale = c.F2Dot14();
      if (std::fabs(m.scale01) != 1 || std::fabs(m.scale10) != 1)
        Warn(aWarnings, "Composite glyph member with rare scale (%.2f, %.2f)", {m.scale01, m.scale10});
    }
  };
  while ((flags & glyf::kMoreComponents) && !r.Overrun) {
    flags = r.U16();
    const uint16_t glyphIndex = r.U16();
    if (r.Overrun) break;
    TCompositeMember& m = fElements.AddComponent().Component();
    m.GlyphIndexOrg = glyphIndex;
    m.AreXYValues = false;
    ReadChecked(r, 12, [&](auto& c) { readMember(c, m); });
    m.UseRound = flags & glyf::kRoundXYToGrid;
    m.UseMetrics = flags & glyf::kUseMyMetrics;
    m.OverlapCompound = flags & glyf::kOverlapCompound;
    m.ScaledComponentOffset = flags & glyf::kScaledComponentOffset;
    m.UnscaledComponentOffset = flags & glyf::kUnscaledComponentOffset;
    if (first) fOverlapFlag = m.OverlapCompound;
    first = false;
  }
  if (!r.Overrun && (flags & glyf::kHaveInstructions)) {
    const uint16_t length = r.U16();
    if (r.Has(length)) {
      fInstructions.assign(aEntry.begin() + static_cast<std::ptrdiff_t>(r.Pos),
                           aEntry.begin() + static_cast<std::ptrdiff_t>(r.Pos + length));
      r.Pos += length;
    } else {
      r.Fail<uint8_t>(length);
    }
  }
  if (r.Overrun) {
    fElements.Clear();
    Warn(aWarnings, "Invalid outline data, as it exceeds boundary %d, %d", {r.Where(), r.End()});
  }
}

// ---- writing 'glyf' ----

void TOutlineBase::SaveToStreamTTF(TStream& aStream, bool aHasOverlap, bool aIncludeHinting) {
  switch (GlyphType()) {
    case gtSimple: WriteSimple(aStream, aHasOverlap, aIncludeHinting); break;
    case gtComposite: WriteComposite(aStream, true, aHasOverlap, aIncludeHinting); break;
    case gtHybrid: RaiseFontException("Glyph with both contours and composite glyph members not supported");
    case gtEmpty: break;
  }
}

void TOutlineBase::SaveToStreamWoffComposite(TStream& aStream) { WriteComposite(aStream, false, false, true); }

void TOutlineBase::WriteSimple(TStream& aStream, bool aHasOverlap, bool aIncludeHinting) {
  // The points as they are written: rounded (halves to even) and clamped; empty paths are left out.
  struct TPt {
    int32_t X, Y;
    bool On;
  };
  std::vector<TPt> points;
  std::vector<uint16_t> endPts;
  for (const TContour* c : fElements.OutlineContours()) {
    if (c->Count() == 0) continue;
    for (int32_t i = 0; i < c->Count(); ++i) {
      const TTrueTypePoint* p = c->Items(i);
      points.push_back({ClampInt16(RoundValue(p->Coordinate.X)), ClampInt16(RoundValue(p->Coordinate.Y)), p->OnCurve});
    }
    endPts.push_back(static_cast<uint16_t>(points.size() - 1));
  }
  if (points.size() > 0xFFFF) RaiseFontExceptionFmt("Simple Glyph with %d number of points", {static_cast<int64_t>(points.size())});
  if (endPts.size() > 0x7FFF) RaiseFontExceptionFmt("Simple Glyph with %d number of contours", {static_cast<int64_t>(endPts.size())});
  if (endPts.empty()) return;  // only empty paths: nothing to write

  // The box of the points written.
  TDoubleRect box{static_cast<double>(points[0].X), static_cast<double>(points[0].Y), static_cast<double>(points[0].X),
                  static_cast<double>(points[0].Y)};
  for (const TPt& p : points) {
    box.Left = std::min<double>(box.Left, p.X);
    box.Right = std::max<double>(box.Right, p.X);
    box.Top = std::min<double>(box.Top, p.Y);
    box.Bottom = std::max<double>(box.Bottom, p.Y);
  }
  WriteInt16BE(aStream, static_cast<int16_t>(endPts.size()));
  WriteBoxBE(aStream, box);
  for (uint16_t e : endPts) WriteUInt16BE(aStream, e);
  if (aIncludeHinting && !fInstructions.empty() && fInstructions.size() <= 0xFFFF) {
    WriteUInt16BE(aStream, static_cast<uint16_t>(fInstructions.size()));
    WriteBytes(aStream, fInstructions);
  } else {
    WriteUInt16BE(aStream, 0);
  }

  std::vector<uint8_t> flags, xData, yData;
  flags.reserve(points.size());
  int32_t px = 0, py = 0;
  auto delta = [](int32_t d, uint8_t aShort, uint8_t aSame, uint8_t& f, std::vector<uint8_t>& data) {
    if (d == 0) {
      f |= aSame;
    } else if (d >= -255 && d <= 255) {
      f |= aShort;
      if (d > 0) f |= aSame;
      data.push_back(static_cast<uint8_t>(d > 0 ? d : -d));
    } else {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(d));
      data.push_back(static_cast<uint8_t>(v >> 8));
      data.push_back(static_cast<uint8_t>(v));
    }
  };
  for (size_t i = 0; i < points.size(); ++i) {
    uint8_t f = points[i].On ? glyf::kOnCurve : 0;
    if (i == 0 && aHasOverlap) f |= glyf::kOverlapSimple;
    delta(static_cast<int16_t>(points[i].X - px), glyf::kXShort, glyf::kXSame, f, xData);
    delta(static_cast<int16_t>(points[i].Y - py), glyf::kYShort, glyf::kYSame, f, yData);
    px = points[i].X;
    py = points[i].Y;
    flags.push_back(f);
  }
  // Runs of equal flags: the flag alone, or with the repeat bit and 1..255 repeats.
  std::vector<uint8_t> packed;
  packed.reserve(flags.size());
  for (size_t i = 0; i < flags.size();) {
    size_t repeats = 0;
    while (i + repeats + 1 < flags.size() && flags[i + repeats + 1] == flags[i] && repeats < 255) ++repeats;
    if (repeats == 0) {
      packed.push_back(flags[i]);
    } else {
      packed.push_back(flags[i] | glyf::kRepeat);
      packed.push_back(static_cast<uint8_t>(repeats));
    }
    i += repeats + 1;
  }
  WriteBytes(aStream, packed);
  WriteBytes(aStream, xData);
  WriteBytes(aStream, yData);
  fBoxes.BoundingBoxPoint = box;  // what the entry now says; the other boxes recalculate on demand
}

void TOutlineBase::WriteComposite(TStream& aStream, bool aHeader, bool aHasOverlap, bool aIncludeHinting) {
  const bool instructions = aIncludeHinting && !fInstructions.empty() && fInstructions.size() <= 0xFFFF;
  if (aHeader) {
    WriteInt16BE(aStream, -1);
    WriteBoxBE(aStream, BoundingBox());
  }
  const auto& members = fElements.OutlineComponents();
  for (size_t i = 0; i < members.size(); ++i) {
    const TCompositeMember& m = *members[i];
    const int64_t dx = RoundValue(m.offsetX), dy = RoundValue(m.offsetY);
    uint16_t f = glyf::kArgsAreXYValues;
    const bool words = dx < -128 || dx > 127 || dy < -128 || dy > 127;
    if (words) f |= glyf::kArgsAreWords;
    if (m.UseRound) f |= glyf::kRoundXYToGrid;
    if (std::fabs(m.scale01) > 1e-7 || std::fabs(m.scale10) > 1e-7) f |= glyf::kHaveTwoByTwo;
    else if (std::fabs(m.xScale - 1) > 1e-7 || std::fabs(m.yScale - 1) > 1e-7)
      f |= std::fabs(m.xScale - m.yScale) <= 1e-7 ? glyf::kHaveScale : glyf::kHaveXYScale;
    if (i + 1 < members.size()) f |= glyf::kMoreComponents;
    else if (instructions) f |= glyf::kHaveInstructions;
    if (m.UseMetrics) f |= glyf::kUseMyMetrics;
    if (i == 0 && aHasOverlap) f |= glyf::kOverlapCompound;
    if (m.ScaledComponentOffset) f |= glyf::kScaledComponentOffset;
    if (m.UnscaledComponentOffset) f |= glyf::kUnscaledComponentOffset;
    WriteUInt16BE(aStream, f);
    WriteUInt16BE(aStream, m.Glyph() ? static_cast<uint16_t>(m.Glyph()->Index()) : m.GlyphIndexOrg);
    if (words) {
      WriteInt16BE(aStream, ClampInt16(dx));
      WriteInt16BE(aStream, ClampInt16(dy));
    } else {
      WriteUInt8(aStream, static_cast<uint8_t>(dx));
      WriteUInt8(aStream, static_cast<uint8_t>(dy));
    }
    if (f & glyf::kHaveScale) {
      WriteF2Dot14BE(aStream, m.xScale);
    } else if (f & glyf::kHaveXYScale) {
      WriteF2Dot14BE(aStream, m.xScale);
      WriteF2Dot14BE(aStream, m.yScale);
    } else if (f & glyf::kHaveTwoByTwo) {
      WriteF2Dot14BE(aStream, m.xScale);
      WriteF2Dot14BE(aStream, m.scale01);
      WriteF2Dot14BE(aStream, m.scale10);
      WriteF2Dot14BE(aStream, m.yScale);
    }
  }
  if (instructions) {
    WriteUInt16BE(aStream, static_cast<uint16_t>(fInstructions.size()));
    WriteBytes(aStream, fInstructions);
  }
}

}  // namespace vm::fe
