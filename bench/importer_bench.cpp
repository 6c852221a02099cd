// The font importer over every font under /usr/share/fonts (face 0 of each collection): each face
// imported into a fresh container with its outlines, metrics, characters, names, variation data and
// layout features, as the previews import (read-only, the fonts' own glyph names), beside fontTools loading the same faces with every table the importer reads decompiled and
// every outline taken (one python3 process, fontengine/tests/fixtures/importer_bench_peer.py, which
// times its own work after reading the files), and, for information only (it reads fewer tables),
// FreeType opening each face and loading every glyph unscaled. All start from the files' bytes in
// memory. After the runs it prints how many times faster the importer is. For information it also
// times an editable import (the feature set tidied after loading, glyph names generated).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

struct TFace {
  std::string path;
  std::vector<uint8_t> bytes;
  int64_t offset = 0;  // the face's offset table
};

const std::vector<TFace>& Faces() {
  static std::vector<TFace> faces = [] {
    std::vector<TFace> out;
    for (const std::string& path : vm::benchpeer::FontFilesUnderShare()) {
      TFace f{path, testing::ReadFileBytes(path)};
      if (f.bytes.size() >= 16 && std::string(f.bytes.begin(), f.bytes.begin() + 4) == "ttcf") f.offset = testing::BE32(f.bytes, 12);
      out.push_back(std::move(f));
    }
    return out;
  }();
  return faces;
}

double gPeerFaces = 0, gPeerGlyphs = 0, gPeerSeconds = 0;

void RunPeer(benchmark::State& aState) {
  if (gPeerSeconds > 0) return;
  const auto list = std::filesystem::temp_directory_path() / "importer_bench_faces.txt";
  {
    std::ofstream out(list);
    for (const TFace& f : Faces()) out << f.path << " 0\n";
  }
  const std::string out = vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/importer_bench_peer.py").string()) + " < " +
      vm::testing::ShellQuote(list.string()));
  if (std::sscanf(out.c_str(), "%lf %lf %lf", &gPeerFaces, &gPeerGlyphs, &gPeerSeconds) != 3) aState.SkipWithError("fontTools did not run");
  std::error_code ec;
  std::filesystem::remove(list, ec);
}

void ImportEveryFont(benchmark::State& aState, bool aEditable) {
  TWarningCollector::SetSink([](std::string_view) {});
  int64_t faces = 0, glyphs = 0, failed = 0;
  for (auto _ : aState) {
    faces = glyphs = failed = 0;
    for (const TFace& f : Faces()) {
      TFontContainer font;
      TOpenTypeImporter importer(font);
      importer.IsReadOnly = !aEditable;
      importer.FixGlyphNames = aEditable ? fgnAlways : fgnNever;
      TMemoryStream stream(f.bytes.data(), f.bytes.size());
      stream.SetPosition(f.offset);
      try {
        importer.ImportFromStream(stream);
        glyphs += font.GlyphCount();
        ++faces;
      } catch (const vm::Exception& e) {
        if (++failed <= 5) std::fprintf(stderr, "%s: %s\n", f.path.c_str(), e.what());
      }
    }
  }
  RunPeer(aState);
  aState.counters["faces"] = static_cast<double>(faces);
  aState.counters["failed"] = static_cast<double>(failed);
  aState.counters["glyphs"] = static_cast<double>(glyphs);
  aState.counters["fontTools_faces"] = gPeerFaces;
  aState.counters["fontTools_glyphs"] = gPeerGlyphs;
}
void BM_ImportEveryFont(benchmark::State& aState) { ImportEveryFont(aState, false); }
BENCHMARK(BM_ImportEveryFont)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_ImportEveryFontEditable(benchmark::State& aState) { ImportEveryFont(aState, true); }
BENCHMARK(BM_ImportEveryFontEditable)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FreeTypeEveryGlyph(benchmark::State& aState) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  int64_t glyphs = 0;
  for (auto _ : aState) {
    glyphs = 0;
    for (const TFace& f : Faces()) {
      FT_Face face;
      if (FT_New_Memory_Face(lib, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()), 0, &face) != 0) continue;
      for (FT_Long g = 0; g < face->num_glyphs; ++g)
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) == 0) ++glyphs;
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(lib);
  aState.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_FreeTypeEveryGlyph)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const double ours = reporter.Time("BM_ImportEveryFont"), freetype = reporter.Time("BM_FreeTypeEveryGlyph");
  const double editable = reporter.Time("BM_ImportEveryFontEditable");
  std::printf("peer time / our time (how many times faster):\n");
  if (ours > 0 && gPeerSeconds > 0) std::printf("  %-56s %8.1f\n", "fontTools loading every face (target 10)", gPeerSeconds * 1000 / ours);
  if (editable > 0 && gPeerSeconds > 0)
    std::printf("  %-56s %8.1f\n", "fontTools, beside an editable import (information only)", gPeerSeconds * 1000 / editable);
  if (ours > 0 && freetype > 0) std::printf("  %-56s %8.1f\n", "FreeType loading every glyph (information only)", freetype / ours);
  benchmark::Shutdown();
  return 0;
}
