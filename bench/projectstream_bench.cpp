// Two comparisons with fontTools, each round by round in the same run, one python3 process for both
// (fontengine/tests/fixtures/projectstream_bench_peer.py, which times its own rounds after reading
// and decompiling the fonts):
// - the imported DejaVuSans container saved to its project stream in memory and loaded back into
//   a fresh container, beside fontTools saving the font (every table decompiled) to memory and
//   loading it with every table decompiled (target 10);
// - CalcCalculatedProperties at the default master over every TrueType font under
//   /usr/share/fonts (the fonts with 'glyf', imported before the timing), beside fontTools'
//   recalculation of the same fields: 'maxp', 'hhea' ('vhea'), the OS/2 average width and first and
//   last characters, the longest instructions, over all the fonts on both sides, each side after
//   one untimed pass (target 20).
// After the runs it prints how many times faster the engine is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"

namespace {

using namespace vm::fe;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::string> TrueTypePaths() {
  std::vector<std::string> out;
  for (const std::string& p : vm::benchpeer::FontFilesUnderShare()) {
    std::string ext = std::filesystem::path(p).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ttf") out.push_back(p);
  }
  return out;
}

// An editable import, as the editor opens a font; null when it cannot be read.
std::unique_ptr<TFontContainer> Import(const std::string& aPath) {
  auto font = std::make_unique<TFontContainer>();
  TOpenTypeImporter importer(*font);
  importer.SetFixGlyphNames(fgnNever);
  try {
    importer.ImportFromFile(aPath);
  } catch (const vm::Exception&) {
    return nullptr;
  }
  return font;
}

vm::benchpeer::TListedPeer& Peer() {
  static vm::benchpeer::TListedPeer peer("projectstream-bench-fonts", TrueTypePaths(),
                                         "fontengine/tests/fixtures/projectstream_bench_peer.py", {kDejaVu});
  return peer;
}

std::unique_ptr<TFontContainer> gDejaVu;
std::vector<std::unique_ptr<TFontContainer>> gFonts;
size_t gBytes = 0;
int64_t gMaxPoints = 0;

std::string PrepareSaveAndLoad() {
  TWarningCollector::SetSink([](std::string_view) {});
  if (!gDejaVu && std::filesystem::exists(kDejaVu)) gDejaVu = Import(kDejaVu);
  if (!gDejaVu) return "DejaVuSans is not installed";
  return Peer().Process->Error();
}

double SaveAndLoad() {
  return vm::bench::TimeMs([] {
    TMemoryStream out;
    gDejaVu->SaveToProjectStreamEx(out);
    gBytes = out.Bytes().size();
    TMemoryStream in(out.Bytes());
    std::unique_ptr<TFontContainer> loaded = TFontContainer::LoadFromProjectStreamEx(in);
    benchmark::DoNotOptimize(loaded->GlyphCount());
  });
}

std::string PrepareCalculatedProperties() {
  TWarningCollector::SetSink([](std::string_view) {});
  if (gFonts.empty()) {
    for (const std::string& path : TrueTypePaths()) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(path);
      const testing::SfntFace face = testing::ReadSfntFace(file);
      if (!face.ok || !face.tables.count("glyf")) continue;  // as on the peer's side
      if (std::unique_ptr<TFontContainer> f = Import(path)) gFonts.push_back(std::move(f));
    }
  }
  return Peer().Process->Error();
}

// Round by round over every font, as on the peer's side; the warm-up round makes the outlines'
// lists of contours and components and measures their own paths' points, which are kept from the
// first use until the outline changes, as the peer recalculates each font once before its rounds.
double CalculatedProperties() {
  return vm::bench::TimeMs([] {
    gMaxPoints = 0;
    for (const std::unique_ptr<TFontContainer>& f : gFonts)
      gMaxPoints += f->CalcCalculatedProperties(*f->FontMasters().DefaultMaster()).MaxPoints;
    benchmark::DoNotOptimize(gMaxPoints);
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison saveLoad;
  saveLoad.Label = "DejaVuSans saved and loaded (target 10)";
  saveLoad.EngineName = "project stream";
  saveLoad.PeerName = "fontTools";
  saveLoad.Prepare = PrepareSaveAndLoad;
  saveLoad.Engine = SaveAndLoad;
  saveLoad.Peer = [] { return Peer().Process->Round("saveload"); };
  saveLoad.Counters = [](benchmark::State& aState) {
    aState.counters["glyphs"] = gDejaVu->GlyphCount();
    aState.counters["bytes"] = static_cast<double>(gBytes);
  };
  vm::bench::Compare("BM_ProjectStreamSaveAndLoad", std::move(saveLoad));

  vm::bench::TComparison calc;
  calc.Label = "calculated properties of every TrueType font (target 20)";
  calc.EngineName = "engine";
  calc.PeerName = "fontTools";
  calc.Prepare = PrepareCalculatedProperties;
  calc.Engine = CalculatedProperties;
  calc.Peer = [] { return Peer().Process->Round("calc"); };
  calc.Counters = [](benchmark::State& aState) {
    int64_t glyphs = 0;
    for (const std::unique_ptr<TFontContainer>& f : gFonts) glyphs += f->GlyphCount();
    aState.counters["fonts"] = static_cast<double>(gFonts.size());
    aState.counters["glyphs"] = static_cast<double>(glyphs);
    aState.counters["fontTools_fonts"] = Peer().Process->LastFigure(0);
    aState.counters["maxPoints_sum"] = static_cast<double>(gMaxPoints);
    aState.counters["fontTools_maxPoints_sum"] = Peer().Process->LastFigure(1);
  };
  vm::bench::Compare("BM_CalculatedPropertiesOfEveryFont", std::move(calc));
  return vm::bench::RunComparisons(argc, argv, [] {
    gFonts.clear();
    gDejaVu.reset();
  });
}
