#pragma once
// Test helpers for variable fonts until the importer reads them: the axes from 'fvar' (with 'avar'
// maps when there are), every glyph's default outline from 'glyf' and 'hmtx' in the form the
// glyph variations vary, the 'gvar' table and each glyph's tuple variations read from it, and
// the variation oracle script. Loading needs nothing but the engine (the benchmarks use it too).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/outlineelements.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/variations/tuplevariations.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe::testing {

inline std::string VariationOracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/variation_oracle.py").string()) + " " +
      aArgs);
}

inline const char* kInterVariable = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";

// The outline of a container glyph as glyph variations see it, with the 'hmtx' metrics: the
// horizontal origin at xMin - lsb.
inline TVarGlyphOutline VarOutlineOf(TOutlineBase& aOutline, int32_t aAdvance, int32_t aLsb) {
  TVarGlyphOutline out;
  const TOutlineElements& e = aOutline.Elements();
  for (TContour* c : e.OutlineContours()) {
    for (int32_t i = 0; i < c->Count(); ++i) out.Points.push_back(c->Items(i)->Coordinate);
    out.ContourEnds.push_back(static_cast<int32_t>(out.Points.size()) - 1);
  }
  for (TCompositeMember* m : e.OutlineComponents())
    out.Components.push_back({m->offsetX, m->offsetY, m->xScale, m->yScale, m->scale01, m->scale10});
  double xMin = 0;
  if (!out.Points.empty()) {
    xMin = out.Points[0].X;
    for (const TCoordinatePoint& p : out.Points) xMin = std::min(xMin, p.X);
  } else if (!out.Components.empty()) {
    xMin = aOutline.BoundingBox().Left;
  }
  out.HorizontalOffset = xMin - aLsb;
  out.AdvanceWidth = aAdvance;
  return out;
}

// The axes of an 'fvar' table (none when it is empty), with the 'avar' maps when there are.
inline void ReadFvarAxes(const std::vector<uint8_t>& aFvar, const std::vector<uint8_t>& aAvar, TVariationAxes& aAxes) {
  // fvar: u16 major, minor, axesArrayOffset, reserved, axisCount, axisSize; records: tag, Fixed
  // min, default, max, u16 flags, nameID.
  const uint32_t axesAt = BE16(aFvar, 4), axisCount = BE16(aFvar, 8), axisSize = BE16(aFvar, 10);
  for (uint32_t a = 0; a < axisCount; ++a) {
    const size_t at = axesAt + a * axisSize;
    TVariationAxis& axis = aAxes.AddAxis(std::string(aFvar.begin() + at, aFvar.begin() + at + 4));
    axis.minValue = FixedToDouble(static_cast<int32_t>(BE32(aFvar, at + 4)));
    axis.defaultValue = FixedToDouble(static_cast<int32_t>(BE32(aFvar, at + 8)));
    axis.maxValue = FixedToDouble(static_cast<int32_t>(BE32(aFvar, at + 12)));
  }
  aAxes.RebuildIds();
  if (!aAvar.empty()) {
    TMemoryStream s(std::vector<uint8_t>(aAvar.begin() + 8, aAvar.end()));
    for (uint32_t a = 0; a < axisCount; ++a) aAxes[static_cast<int32_t>(a)].LoadValueMapsFromStream(s);
  }
}

struct TVarTestFont {
  std::vector<uint8_t> File;
  std::vector<uint8_t> Gvar, Hvar, Gdef, Fvar;
  std::unique_ptr<TFontContainer> Font;
  TVariationAxes Axes;
  TGlyphVariationTable Table;
  std::vector<TVarGlyphOutline> Outlines;
  // Null where the glyph's block did not read; the error beside it.
  std::vector<std::unique_ptr<TTupleVariationHeaders>> Glyphs;
  std::vector<std::string> Errors;

  // The normalised tuple of user values, one per axis (F2Dot14 steps, as fonts store them).
  TVarTuple Normalize(const std::vector<double>& aUser) const {
    TVarTuple t;
    for (int32_t a = 0; a < Axes.Count(); ++a)
      t.Add(F2Dot14ToDouble(DoubleToF2Dot14(Axes[a].UserToNormalized(aUser.at(static_cast<size_t>(a))))));
    return t;
  }
};

// From the font file's bytes.
inline std::unique_ptr<TVarTestFont> LoadVarTestFont(std::vector<uint8_t> aFile) {
  auto f = std::make_unique<TVarTestFont>();
  f->File = std::move(aFile);
  const SfntFace face = ReadSfntFace(f->File);
  f->Gvar = face.Table(f->File, "gvar");
  f->Hvar = face.Table(f->File, "HVAR");
  f->Gdef = face.Table(f->File, "GDEF");
  f->Fvar = face.Table(f->File, "fvar");
  ReadFvarAxes(f->Fvar, face.Table(f->File, "avar"), f->Axes);
  f->Font = std::make_unique<TFontContainer>();
  f->Font->LoadTrueTypeOutlines(face.Table(f->File, "loca"), face.Table(f->File, "glyf"),
                                static_cast<int16_t>(BE16(face.Table(f->File, "head"), 50)),
                                static_cast<int32_t>(BE16(face.Table(f->File, "maxp"), 4)));
  const std::vector<uint8_t> hmtx = face.Table(f->File, "hmtx"), hhea = face.Table(f->File, "hhea");
  const uint32_t hMetrics = BE16(hhea, 34);
  TFontContainer& font = *f->Font;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    const uint32_t m = std::min<uint32_t>(static_cast<uint32_t>(g), hMetrics - 1);
    const int32_t advance = static_cast<int32_t>(BE16(hmtx, 4 * m));
    const int32_t lsb = static_cast<uint32_t>(g) < hMetrics
                            ? static_cast<int16_t>(BE16(hmtx, 4 * m + 2))
                            : static_cast<int16_t>(BE16(hmtx, 4 * hMetrics + 2 * (g - hMetrics)));
    f->Outlines.push_back(VarOutlineOf(font.Glyph(g).MainOutline(), advance, lsb));
  }
  f->Table.LoadFromBytes(f->Gvar);
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    auto headers = std::make_unique<TTupleVariationHeaders>(&f->Outlines[static_cast<size_t>(g)]);
    std::string error;
    try {
      const std::span<const uint8_t> block = f->Table.GlyphData(g);
      if (!block.empty()) headers->LoadFromStream(block, f->Table.AxisCount, f->Table.SharedTuples);
    } catch (const std::exception& e) {
      error = e.what();
      headers.reset();
    }
    f->Glyphs.push_back(std::move(headers));
    f->Errors.push_back(error);
  }
  return f;
}

inline std::unique_ptr<TVarTestFont> LoadVarTestFont(const std::string& aPath) { return LoadVarTestFont(ReadFileBytes(aPath)); }

}  // namespace vm::fe::testing
