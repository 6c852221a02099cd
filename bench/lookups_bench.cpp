// The lookups: reading the GSUB and GPOS tables of Debian's fonts into feature sets (GDEF first),
// beside fontTools decompiling the same tables in a peer process
// (fontengine/tests/fixtures/lookups_bench_peer.py) that times its own passes (target: at least 10
// times faster); and shaping the case table that fixtures/lookup_cases.py makes from the fonts'
// own lookups, each case with its one feature, beside HarfBuzz shaping the same cases with the
// same single features in the same run (target: at most 3 times HarfBuzz's time, goal 1.5). The
// ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "bench/layoutbenchfont.h"
#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/process.h"

namespace {

const std::vector<std::string>& ReadFonts() {
  static const std::vector<std::string> fonts = vm::fe::testing::LayoutOracleFonts(true);
  return fonts;
}

struct TReadFont {
  std::vector<uint8_t> Gdef, Gsub, Gpos;
  std::unique_ptr<vm::fe::TFontContainer> Container;
  std::unique_ptr<vm::fe::TShapingFont> Font;
};

struct TCase {
  vm::fe::testing::TLayoutTestFont* Font;
  const std::vector<uint8_t>* File;
  std::u16string Text;
  std::string Feature;
};

struct TFixture {
  bool Ok = false;
  std::vector<TReadFont> Read;
  double PeerSecondsPerPass = 0;
  std::vector<std::unique_ptr<vm::fe::testing::TLayoutTestFont>> ShapingFonts;
  std::vector<std::vector<uint8_t>> ShapingFiles;
  std::vector<TCase> Cases;
};

const TFixture& Fixture() {
  static TFixture f = [] {
    using namespace vm::fe;
    TFixture t;
    std::string args;
    for (const std::string& p : ReadFonts()) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(p);
      const testing::SfntFace face = testing::ReadSfntFace(file);
      TReadFont r;
      r.Gdef = face.Table(file, "GDEF");
      r.Gsub = face.Table(file, "GSUB");
      r.Gpos = face.Table(file, "GPOS");
      r.Container = std::make_unique<TFontContainer>();
      const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4));
      for (int32_t g = 0; g < glyphs; ++g) r.Container->AddGlyph();
      r.Font = std::make_unique<TShapingFont>(*r.Container);
      t.Read.push_back(std::move(r));
      args += " " + vm::testing::ShellQuote(p);
    }
    std::istringstream peer(vm::testing::RunCommand(
        "VELMORA_PEER_REPEAT=3 /usr/bin/python3 " +
        vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/lookups_bench_peer.py").string()) + args));
    size_t tables = 0;
    if (!(peer >> tables >> t.PeerSecondsPerPass) || tables == 0) return t;
    const std::string cases = vm::benchpeer::SourceFile("fontengine/tests/fixtures/lookup_cases.py").string();
    for (const char* p : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                          "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
      if (!std::filesystem::exists(p)) continue;
      t.ShapingFonts.push_back(vm::benchpeer::LoadLayoutBenchFont(p));
      t.ShapingFiles.push_back(testing::ReadFileBytes(p));
    }
    for (size_t i = 0; i < t.ShapingFonts.size(); ++i) {
      static const char* const paths[] = {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                          "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                                          "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
      std::istringstream lines(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(cases) + " " + paths[i] + " 12"));
      for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::u16string text;
        std::stringstream in(line.substr(tab + 1));
        for (std::string hex; std::getline(in, hex, '.');) {
          const uint32_t cp = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
          if (cp < 0x10000) text.push_back(static_cast<char16_t>(cp));
        }
        t.Cases.push_back({t.ShapingFonts[i].get(), &t.ShapingFiles[i], text, line.substr(0, tab)});
      }
    }
    t.Ok = !t.Cases.empty();
    return t;
  }();
  return f;
}

void BM_ReadLayoutTables(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the fonts or fontTools are missing");
  for (auto _ : aState)
    for (const TReadFont& r : f.Read) {
      vm::fe::TOpenTypeFeatureSet set(*r.Font);
      set.SetIsReadOnly(true);
      vm::fe::ReadGDEFTable(set, r.Gdef);
      vm::fe::ReadLayoutTable(set, vm::fe::ltGSUB, r.Gsub);
      vm::fe::ReadLayoutTable(set, vm::fe::ltGPOS, r.Gpos);
      benchmark::DoNotOptimize(set.Lookups().Count());
    }
  aState.counters["fonts"] = static_cast<double>(f.Read.size());
}
BENCHMARK(BM_ReadLayoutTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_ShapeCases(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the fonts or fontTools are missing");
  // One run per font, used again for every case (as HarfBuzz's buffer is).
  std::map<const void*, std::unique_ptr<vm::fe::TGlyphRun>> runs;
  for (const TCase& c : f.Cases)
    if (!runs.count(c.Font)) runs[c.Font] = std::make_unique<vm::fe::TGlyphRun>(c.Font->Font());
  for (auto _ : aState)
    for (const TCase& c : f.Cases)
      benchmark::DoNotOptimize(vm::fe::testing::ShapeWithFeature(*c.Font, c.Text, c.Feature, runs[c.Font].get()).Width);
  aState.counters["cases"] = static_cast<double>(f.Cases.size());
}
BENCHMARK(BM_ShapeCases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_HarfBuzzCases(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the fonts or fontTools are missing");
  std::vector<hb_font_t*> fonts;
  std::vector<hb_blob_t*> blobs;
  std::vector<hb_face_t*> faces;
  for (const auto& file : f.ShapingFiles) {
    blobs.push_back(hb_blob_create(reinterpret_cast<const char*>(file.data()), static_cast<unsigned>(file.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    faces.push_back(hb_face_create(blobs.back(), 0));
    fonts.push_back(hb_font_create(faces.back()));
  }
  // Per case its feature list: every default off, its one feature on.
  std::vector<std::vector<hb_feature_t>> features;
  for (const TCase& c : f.Cases) {
    std::vector<hb_feature_t> list;
    for (const std::string& d : vm::fe::testing::HarfBuzzDefaultFeatures())
      if (c.Feature != d) list.push_back({hb_tag_from_string(d.c_str(), 4), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    list.push_back({hb_tag_from_string(c.Feature.c_str(), 4), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    features.push_back(std::move(list));
  }
  hb_buffer_t* buffer = hb_buffer_create();
  const char* shapers[] = {"ot", nullptr};
  for (auto _ : aState)
    for (size_t i = 0; i < f.Cases.size(); ++i) {
      const TCase& c = f.Cases[i];
      const size_t font = static_cast<size_t>(&*c.File - &f.ShapingFiles[0]);
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(c.Text.data()), static_cast<int>(c.Text.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape_full(fonts[font], buffer, features[i].data(), static_cast<unsigned>(features[i].size()), shapers);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
  hb_buffer_destroy(buffer);
  for (size_t i = 0; i < fonts.size(); ++i) {
    hb_font_destroy(fonts[i]);
    hb_face_destroy(faces[i]);
    hb_blob_destroy(blobs[i]);
  }
}
BENCHMARK(BM_HarfBuzzCases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const TFixture& f = Fixture();
  const double read = reporter.Time("BM_ReadLayoutTables");  // milliseconds
  const double ours = reporter.Time("BM_ShapeCases"), hb = reporter.Time("BM_HarfBuzzCases");
  if (f.Ok && read > 0)
    std::printf("fontTools GSUB/GPOS decompile time / ours (how many times faster, target 10): %8.1f\n",
                f.PeerSecondsPerPass * 1e3 / read);
  if (f.Ok && ours > 0 && hb > 0) std::printf("shaping time / HarfBuzz time (target at most 3, goal 1.5): %8.2f\n", ours / hb);
  benchmark::Shutdown();
  return 0;
}
