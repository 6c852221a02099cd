// The lookups: reading the GSUB and GPOS tables of Debian's fonts into feature sets (GDEF first),
// beside fontTools decompiling the same tables in a peer process
// (fontengine/tests/fixtures/lookups_bench_peer.py) that times its own rounds (target: at least 10
// times faster); and shaping the case table that fixtures/lookup_cases.py makes from the fonts'
// own lookups, each case with its one feature, beside HarfBuzz shaping the same cases with the
// same single features (target: at most 3 times HarfBuzz's time, goal 1.5). Each comparison goes
// round by round in the same run; the ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "bench/layoutbenchfont.h"
#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/process.h"

namespace {

const std::vector<std::string>& ReadFonts() {
  // The same list feeds the engine's fonts and the peer's arguments in Fixture, so both sides of
  // the reading comparison get the same files.
  static const std::vector<std::string> fonts = vm::fe::testing::LayoutOracleFonts(true);
  return fonts;
}

// What one font needs for the reading rounds. The tables are held as bytes of their own, so no
// file is opened while the clock runs. Font is built over Container and is declared after it, so
// it is destroyed first.
struct TReadFont {
  std::vector<uint8_t> Gdef, Gsub, Gpos;
  std::unique_ptr<vm::fe::TFontContainer> Container;
  std::unique_ptr<vm::fe::TShapingFont> Font;
};

// One text to shape with one feature. Font and File are not owned: they point into the fixture's
// ShapingFonts and ShapingFiles, which must not be resized once cases exist.
struct TCase {
  vm::fe::testing::TLayoutTestFont* Font;
  const std::vector<uint8_t>* File;
  std::u16string Text;
  std::string Feature;
};

// State shared by both comparisons. Ok stays false until at least one case has been parsed, and
// Ready turns that into the error text.
struct TFixture {
  bool Ok = false;
  std::vector<TReadFont> Read;
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
  std::vector<std::unique_ptr<vm::fe::testing::TLayoutTestFont>> ShapingFonts;
  std::vector<std::vector<uint8_t>> ShapingFiles;
  std::vector<TCase> Cases;
};

// Built once, on the first call, by a lambda that returns early when the peer fails; a failed
// set-up is kept and not tried again. Callers that time work fetch the fixture before starting the
// clock, so none of this is counted.
const TFixture& Fixture() {
  static TFixture f = [] {
    using namespace vm::fe;
    TFixture t;
    for (const std::string& p : ReadFonts()) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(p);
      const testing::SfntFace face = testing::ReadSfntFace(file);
      TReadFont r;
      r.Gdef = face.Table(file, "GDEF");
      r.Gsub = face.Table(file, "GSUB");
      r.Gpos = face.Table(file, "GPOS");
      r.Container = std::make_unique<TFontContainer>();
      const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4));
      // The container gets as many empty glyphs as maxp states (the 16-bit count at offset 4),
      // with neither advances nor a character map, unlike the fonts loaded for shaping.
      for (int32_t g = 0; g < glyphs; ++g) r.Container->AddGlyph();
      r.Font = std::make_unique<TShapingFont>(*r.Container);
      t.Read.push_back(std::move(r));
    }
    t.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/lookups_bench_peer.py", ReadFonts());
    // Without a working peer the case scripts are not run; Ok is still false here.
    if (!t.Peer->Error().empty() || t.Peer->ReadyFigure(0) <= 0) return t;
    const std::string cases = vm::benchpeer::SourceFile("fontengine/tests/fixtures/lookup_cases.py").string();
    for (const char* p : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                          "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
      if (!std::filesystem::exists(p)) continue;
      // The two vectors grow together, so an index names the same font in both.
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
        // A line is a feature, a tab, then hexadecimal code points joined by dots: "liga", tab,
        // "66.69" gives the feature liga and the text "fi". Lines without a tab are passed over.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::u16string text;
        std::stringstream in(line.substr(tab + 1));
        for (std::string hex; std::getline(in, hex, '.');) {
          const uint32_t cp = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
          // Only code points that fit a single UTF-16 unit are kept: 0627 is added, 1F600 is left
          // out.
          if (cp < 0x10000) text.push_back(static_cast<char16_t>(cp));
        }
        // Taking addresses is sound here because both vectors are already full. Moving the fixture
        // out later hands over their storage, so the addresses still hold.
        t.Cases.push_back({t.ShapingFonts[i].get(), &t.ShapingFiles[i], text, line.substr(0, tab)});
      }
    }
    t.Ok = !t.Cases.empty();
    return t;
  }();
  return f;
}

double ReadLayoutTables() {
  const TFixture& f = Fixture();
  return vm::bench::TimeMs([&] {
    for (const TReadFont& r : f.Read) {
      // A new set for each font in each round, so every round reads from nothing; making and
      // destroying the set is part of the measured time.
      vm::fe::TOpenTypeFeatureSet set(*r.Font);
      set.SetIsReadOnly(true);
      vm::fe::ReadGDEFTable(set, r.Gdef);
      vm::fe::ReadLayoutTable(set, vm::fe::ltGSUB, r.Gsub);
      vm::fe::ReadLayoutTable(set, vm::fe::ltGPOS, r.Gpos);
      benchmark::DoNotOptimize(set.Lookups().Count());
    }
  });
}

constexpr int kShapePasses = 20;  // over every case, a round of each side

// One run per font, used again for every case (as HarfBuzz's buffer is).
double ShapeCases() {
  const TFixture& f = Fixture();
  static std::map<const void*, std::unique_ptr<vm::fe::TGlyphRun>> runs;
  // The runs are made before the clock starts. The map is static, so later rounds find every font
  // already there.
  for (const TCase& c : f.Cases)
    if (!runs.count(c.Font)) runs[c.Font] = std::make_unique<vm::fe::TGlyphRun>(c.Font->Font());
  return vm::bench::TimeMs([&] {
    for (int pass = 0; pass < kShapePasses; ++pass)
      for (const TCase& c : f.Cases)
        benchmark::DoNotOptimize(vm::fe::testing::ShapeWithFeature(*c.Font, c.Text, c.Feature, runs[c.Font].get()).Width);
  });
}

// HarfBuzz over the same cases, the fonts made and each case's feature list built before the
// rounds.
struct THarfBuzz {
  std::vector<hb_blob_t*> Blobs;
  std::vector<hb_face_t*> Faces;
  std::vector<hb_font_t*> Fonts;
  std::vector<std::vector<hb_feature_t>> Features;  // per case: every default off, its one feature on
  hb_buffer_t* Buffer = hb_buffer_create();
  THarfBuzz() {
    const TFixture& f = Fixture();
    for (const auto& file : f.ShapingFiles) {
      // Read-only mode makes HarfBuzz use the bytes in place, without a copy, so ShapingFiles must
      // outlive the blobs.
      Blobs.push_back(hb_blob_create(reinterpret_cast<const char*>(file.data()), static_cast<unsigned>(file.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr));
      Faces.push_back(hb_face_create(Blobs.back(), 0));
      Fonts.push_back(hb_font_create(Faces.back()));
    }
    for (const TCase& c : f.Cases) {
      std::vector<hb_feature_t> list;
      for (const std::string& d : vm::fe::testing::HarfBuzzDefaultFeatures())
        if (c.Feature != d) list.push_back({hb_tag_from_string(d.c_str(), 4), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      list.push_back({hb_tag_from_string(c.Feature.c_str(), 4), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      Features.push_back(std::move(list));
    }
  }
  ~THarfBuzz() {
    hb_buffer_destroy(Buffer);
    for (size_t i = 0; i < Fonts.size(); ++i) {
      // Font, face and blob are counted references, and each holds the one beneath it; these calls
      // give up the references taken in the constructor.
      hb_font_destroy(Fonts[i]);
      hb_face_destroy(Faces[i]);
      hb_blob_destroy(Blobs[i]);
    }
  }
  double Round() {
    const TFixture& f = Fixture();
    // Naming only the OpenType shaper, in a null-terminated list, keeps HarfBuzz from falling back
    // to another one.
    const char* shapers[] = {"ot", nullptr};
    return vm::bench::TimeMs([&] {
      for (int pass = 0; pass < kShapePasses; ++pass)
        for (size_t i = 0; i < f.Cases.size(); ++i) {
          const TCase& c = f.Cases[i];
          // The case's position in ShapingFiles, found by pointer difference: a File pointing at
          // the third element gives 2. Fonts was filled in the same order, so the index fits it
          // too.
          const size_t font = static_cast<size_t>(&*c.File - &f.ShapingFiles[0]);
          // Clearing keeps the buffer's memory but unsets direction, script and language. The
          // guess below fills in only unset properties, so without this an Arabic case could
          // inherit those of a Latin one.
          hb_buffer_clear_contents(Buffer);
          hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(c.Text.data()), static_cast<int>(c.Text.size()), 0, -1);
          hb_buffer_guess_segment_properties(Buffer);
          hb_shape_full(Fonts[font], Buffer, Features[i].data(), static_cast<unsigned>(Features[i].size()), shapers);
          benchmark::DoNotOptimize(hb_buffer_get_length(Buffer));
        }
    });
  }
};

// The first call builds the whole fixture. Both comparisons pass through here, so the reading one
// also needs at least one shaping case.
std::string Ready() { return Fixture().Ok ? "" : "the fonts or fontTools are missing"; }

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison read;
  read.Label = "GDEF, GSUB and GPOS read (target 10)";
  read.EngineName = "reader";
  read.PeerName = "fontTools";
  read.Prepare = Ready;
  read.Engine = ReadLayoutTables;
  read.Peer = [] { return Fixture().Peer->Round("decompile"); };
  read.Counters = [](benchmark::State& aState) {
    aState.counters["fonts"] = static_cast<double>(Fixture().Read.size());
    aState.counters["fontTools_tables"] = Fixture().Peer->ReadyFigure(0);
  };
  vm::bench::Compare("BM_ReadLayoutTables", std::move(read));

  // Declared in main and captured by reference, so it outlives the run of the comparisons that use
  // it.
  std::unique_ptr<THarfBuzz> harfBuzz;
  vm::bench::TComparison shape;
  shape.Label = "the cases shaped with their one feature, twenty passes a round (target at most 3, goal 1.5)";
  shape.EngineName = "engine";
  shape.PeerName = "HarfBuzz";
  shape.Kind = vm::bench::TRatioKind::EngineOverPeer;
  shape.Prepare = [&harfBuzz] {
    const std::string error = Ready();
    // Built only when the fixture is good, because the constructor walks its files and cases.
    if (error.empty()) harfBuzz = std::make_unique<THarfBuzz>();
    return error;
  };
  shape.Engine = ShapeCases;
  shape.Peer = [&harfBuzz] { return harfBuzz->Round(); };
  // Counts distinct cases; a round shapes each of them kShapePasses times.
  shape.Counters = [](benchmark::State& aState) { aState.counters["cases"] = static_cast<double>(Fixture().Cases.size()); };
  vm::bench::Compare("BM_ShapeCases", std::move(shape));
  // The callback frees the HarfBuzz objects through their destructor, and does nothing if they
  // were never made.
  return vm::bench::RunComparisons(argc, argv, [&harfBuzz] { harfBuzz.reset(); });
}
