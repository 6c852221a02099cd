// libFuzzer target: the CFF table reader and the Type 2 charstring interpreter over arbitrary
// table bytes (a table of major version 2 goes to the CFF2 reader and its interpreter, drawn at a
// location where every blend delta counts half). The model is read (FontException for damaged data), then the first glyphs are
// drawn; every charstring is bounded in stack, subroutine depth and work, so no input may crash,
// leak, read outside the bytes or run long. A table the reader took is also written back from
// the drawn glyphs (CID-keyed when it was), and the written table must read again.
//   build/fuzz/fontengine/cff_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/cff_fuzz
// The seeds are CFF tables of Debian's URW fonts and a subset of a CID-keyed Noto CJK face,
// written by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/cffwriter.h"

using namespace vm::fe;

namespace {
constexpr int32_t cGlyphsDrawn = 48;

class TGlyphs : public ICFFOutlineSink, public ICFFGlyphSource {
 public:
  void AddContour(std::span<const TCFFPoint> aPoints) override { Current.emplace_back(aPoints.begin(), aPoints.end()); }
  void AddComponent(int32_t, int32_t, int32_t) override {}
  int32_t GlyphCount() const override { return static_cast<int32_t>(Outlines.size()); }
  std::string GlyphName(int32_t aIndex) const override {
    return static_cast<size_t>(aIndex) < Names.size() ? Names[static_cast<size_t>(aIndex)] : "g" + std::to_string(aIndex);
  }
  int32_t AdvanceWidth(int32_t aIndex) const override { return 500 + aIndex; }
  std::vector<std::vector<TCFFPoint>> Contours(int32_t aIndex) const override { return Outlines[static_cast<size_t>(aIndex)]; }
  std::vector<std::vector<TCFFPoint>> Current;
  std::vector<std::vector<std::vector<TCFFPoint>>> Outlines;
  std::vector<std::string> Names;  // a CID-keyed table's "cid<n>" names
};
class THalfBlend : public ICFF2Blend {
 public:
  int32_t RegionCount(int32_t aIndex) const override { return aIndex >= 0 && aIndex < 4 ? aIndex + 1 : -1; }
  int32_t Delta(int32_t, std::span<const int32_t> aDeltas) const override {
    int64_t sum = 0;
    for (int32_t d : aDeltas) sum += d / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, -1000000, 1000000));
  }
};

void FuzzCFF2(std::span<const uint8_t> aTable) {
  TCFF2Font font;
  try {
    font.LoadFromBytes(aTable);
  } catch (const FontException&) {
    return;
  }
  const THalfBlend blend;
  for (int32_t g = 0; g < font.GlyphCount() && g < cGlyphsDrawn; ++g) {
    TGlyphs sink;
    try {
      font.GetGlyphOutline(g, g % 2 ? &blend : nullptr, sink);
    } catch (const FontException&) {
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 0x100000) return 0;
  if (aSize > 0 && aData[0] == 2) {
    FuzzCFF2(std::span(aData, aSize));
    return 0;
  }
  TTableCFF cff;
  try {
    cff.LoadFromBytes(std::span(aData, aSize));
  } catch (const FontException&) {
    return 0;
  }
  TGlyphs glyphs;
  const std::shared_ptr<const TCFFCIDKeying> keying = cff.FirstFont() ? cff.FirstFont()->CIDKeying() : nullptr;
  for (int32_t g = 0; g < cff.GlyphCount() && g < cGlyphsDrawn; ++g) {
    if (keying) glyphs.Names.push_back(cff.GlyphName(g));
    else (void)cff.GlyphName(g);
    glyphs.Current.clear();
    try {
      cff.GetGlyphOutlines(g, nullptr, glyphs);
    } catch (const FontException&) {
      glyphs.Current.clear();  // the importer leaves a failed glyph empty
    }
    // Coordinates beyond what a charstring can state are left out of the written table.
    bool small = true;
    for (const auto& c : glyphs.Current)
      for (const TCFFPoint& p : c) small = small && std::abs(p.X) < 8000 && std::abs(p.Y) < 8000;
    glyphs.Outlines.push_back(small ? glyphs.Current : std::vector<std::vector<TCFFPoint>>{});
  }
  TCFFFont font;
  TCFFFontEntry& entry = font.AddEntry();
  entry.FontName = "Fuzz";
  // A CID-keyed table is written CID-keyed with the keying read (a table without glyphs cannot).
  entry.CIDKeyingToWrite = glyphs.Outlines.empty() ? nullptr : keying;
  const std::vector<uint8_t> written = SaveCFFTable(font, glyphs);
  TTableCFF back;
  try {
    back.LoadFromBytes(written);
    if (entry.CIDKeyingToWrite) {
      const TCFFFontEntry& read = *back.FirstFont();
      const size_t fontDicts = std::max<size_t>(keying->FontDicts.size(), 1);
      if (!read.IsCID || read.FDArray.size() != fontDicts || read.FDSelect.size() != glyphs.Outlines.size() ||
          read.CIDs.size() != glyphs.Outlines.size()) {
        std::fprintf(stderr, "the CID keying written does not read back\n");
        std::abort();
      }
    }
    for (int32_t g = 0; g < back.GlyphCount(); ++g) {
      TGlyphs sink;
      back.GetGlyphOutlines(g, nullptr, sink);
    }
  } catch (const FontException& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fprintf(stderr, "the reader refuses a table the writer wrote\n");
    std::abort();
  }
  return 0;
}
