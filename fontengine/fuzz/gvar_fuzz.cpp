// libFuzzer target: the 'gvar' readers over arbitrary bytes. The first byte chooses the mode.
//   block mode (even): byte 1 the axis count (1 to 4), byte 2 the shared tuple count (at most 64)
//     and its F2Dot14 tuples, a u16 point count (at most 400) and a contour-count byte (the points
//     split evenly into at most 16 contours; 0xFF: a composite of that many components), then one
//     GlyphVariationData block.
//   table mode (odd): the rest is a whole 'gvar' table; its first 256 glyphs are read over small
//     synthetic outlines.
// A block that reads is interpolated at a few locations, written with the engine's packing and
// read back: every delta must come back the same. Nothing may crash, hang, leak or read outside
// the bytes.
//   build/fuzz/fontengine/gvar_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/gvar_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are glyph blocks and whole tables of Debian's
// variable fonts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/variations/tuplevariations.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

TVarGlyphOutline Outline(int32_t aPoints, int32_t aContours, bool aComposite) {
  TVarGlyphOutline o;
  if (aComposite) {
    o.Components.resize(static_cast<size_t>(aContours));
    for (size_t c = 0; c < o.Components.size(); ++c) o.Components[c].OffsetX = static_cast<double>(c * 10);
    return o;
  }
  for (int32_t i = 0; i < aPoints; ++i) o.Points.push_back({static_cast<double>((i * 37) % 500), static_cast<double>((i * 91) % 700)});
  const int32_t contours = std::max(1, std::min(aContours, aPoints));
  if (aPoints == 0) return o;
  for (int32_t c = 1; c <= contours; ++c) o.ContourEnds.push_back(c * aPoints / contours - 1);
  return o;
}

template <class F>
bool Reads(F&& aRead) {
  try {
    aRead();
    return true;
  } catch (const FontException&) {
  } catch (const EReadError&) {
  } catch (const EListError&) {
  }
  return false;
}

void Exercise(const TVarGlyphOutline& aOutline, std::span<const uint8_t> aBlock, int32_t aAxisCount,
              const TVarTuples& aShared) {
  TTupleVariationHeaders headers(&aOutline);
  if (!Reads([&] { headers.LoadFromStream(aBlock, aAxisCount, aShared); })) return;
  for (double v : {-1.0, -0.3, 0.5, 1.0}) {
    TVarTuple at;
    for (int32_t a = 0; a < aAxisCount; ++a) at.Add(a % 2 ? -v : v);
    TVarGlyphOutline out;
    headers.InterpolateFromDeltas(out, at, false);
  }
  // The writer searches every contour for inferable spans: its work is kept to fuzzing speed.
  if (static_cast<int64_t>(headers.Count()) * aOutline.DeltaCount() > 40000) return;
  std::vector<std::vector<TCoordinatePoint>> before;
  for (const auto& h : headers.Items()) {
    before.emplace_back();
    for (const TVarDelta& d : h->fDeltas.Items) before.back().push_back(d.delta);
  }
  std::vector<uint8_t> written;
  TVarTuples shared;
  try {
    headers.SaveToStream(written, shared, 0);
  } catch (const FontException&) {
    if (!written.empty()) Fail("a failed write left output");
    return;  // accumulated deltas beyond 16 bits
  }
  TTupleVariationHeaders back(&aOutline);
  if (!Reads([&] { back.LoadFromStream(written, aAxisCount, shared); })) Fail("written glyph variations do not read");
  // Headers whose deltas are all zero are not written.
  size_t k = 0;
  for (const auto& deltas : before) {
    bool zero = true;
    for (const TCoordinatePoint& d : deltas) zero &= d.X == 0 && d.Y == 0;
    if (zero) continue;
    if (k >= static_cast<size_t>(back.Count())) Fail("a header was lost");
    const auto& again = back[static_cast<int32_t>(k++)].fDeltas.Items;
    if (again.size() != deltas.size()) Fail("delta count changed");
    for (size_t i = 0; i < deltas.size(); ++i)
      if (!(again[i].delta == deltas[i])) Fail("a delta changed through writing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  const std::span<const uint8_t> data(aData, aSize);
  if (aData[0] & 1) {
    TGlyphVariationTable table;
    if (!Reads([&] { table.LoadFromBytes(data.subspan(1)); })) return 0;
    for (int32_t g = 0; g < std::min(table.GlyphCount(), 256); ++g)
      Exercise(Outline(g % 40, g % 3 + 1, g % 17 == 16), table.GlyphData(g), table.AxisCount, table.SharedTuples);
    return 0;
  }
  TBigEndianReader r(data);
  if (!r.Has(0, 6)) return 0;
  r.Seek(1);
  const int32_t axisCount = r.ReadUInt8() % 4 + 1;
  const int32_t sharedCount = r.ReadUInt8() % 65;
  TVarTuples shared;
  if (!Reads([&] { shared.LoadFromStream(r, sharedCount, axisCount); })) return 0;
  if (!r.Has(r.Position(), 3)) return 0;
  const int32_t points = r.ReadUInt16() % 401;
  const uint8_t contours = r.ReadUInt8();
  const TVarGlyphOutline outline = contours == 0xFF ? Outline(0, points % 64 + 1, true) : Outline(points, contours % 16 + 1, false);
  Exercise(outline, data.subspan(r.Position()), axisCount, shared);
  return 0;
}
