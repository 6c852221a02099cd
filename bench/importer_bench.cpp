// The font importer over every font under /usr/share/fonts (face 0 of each collection): each face
// imported into a fresh container with its outlines, metrics, characters, names, variation data and
// layout features, as the previews import (read-only, the fonts' own glyph names) but with every
// glyph read at once (the previews read a glyph on its first use: bench/fontload_bench.cpp), beside fontTools
// loading the same faces with every table the importer reads decompiled and every outline taken
// (one python3 process, fontengine/tests/fixtures/importer_bench_peer.py, which times its own
// rounds after reading the files), and, for information only (it reads fewer tables), FreeType
// opening each face and loading every glyph unscaled; each round by round with the importer in
// the same run. All start from the files' bytes in memory. After the runs it prints how many times
// faster the importer is. For information it also times an editable import (the feature set tidied
// after loading, glyph names generated) alone.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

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

vm::benchpeer::TListedPeer& Peer() {
  static vm::benchpeer::TListedPeer peer("importer-bench-faces", vm::benchpeer::FirstFaceLines(Faces()),
                                         "fontengine/tests/fixtures/importer_bench_peer.py");
  return peer;
}

int64_t gFaces = 0, gGlyphs = 0, gFailed = 0;

void ImportEveryFont(bool aEditable) {
  TWarningCollector::SetSink([](std::string_view) {});
  gFaces = gGlyphs = gFailed = 0;
  for (const TFace& f : Faces()) {
    TFontContainer font;
    TOpenTypeImporter importer(font);
    importer.SetIsReadOnly(!aEditable);
    importer.SetFixGlyphNames(aEditable ? fgnAlways : fgnNever);
    // Every outline taken, as the peer takes them: no glyph is left to be read on first use.
    importer.SetDecodeOnFirstUse(false);
    TMemoryStream stream(f.bytes.data(), f.bytes.size());
    stream.SetPosition(f.offset);
    try {
      importer.ImportFromStream(stream);
      gGlyphs += font.GlyphCount();
      ++gFaces;
    } catch (const vm::Exception& e) {
      if (++gFailed <= 5) std::fprintf(stderr, "%s: %s\n", f.path.c_str(), e.what());
    }
  }
}

void Counters(benchmark::State& aState) {
  aState.counters["faces"] = static_cast<double>(gFaces);
  aState.counters["failed"] = static_cast<double>(gFailed);
  aState.counters["glyphs"] = static_cast<double>(gGlyphs);
}

int64_t FreeTypeEveryGlyph() {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  int64_t glyphs = 0;
  for (const TFace& f : Faces()) {
    FT_Face face;
    if (FT_New_Memory_Face(lib, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()), 0, &face) != 0) continue;
    for (FT_Long g = 0; g < face->num_glyphs; ++g)
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) == 0) ++glyphs;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return glyphs;
}

// For information: the editable import (the feature set tidied after loading, glyph names
// generated) alone.
void BM_ImportEveryFontEditable(benchmark::State& aState) {
  for (auto _ : aState) ImportEveryFont(true);
  Counters(aState);
}
BENCHMARK(BM_ImportEveryFontEditable)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison fontTools;
  fontTools.Label = "fontTools loading every face (target 10)";
  fontTools.EngineName = "importer";
  fontTools.PeerName = "fontTools";
  fontTools.Rounds = 3;  // fontTools takes minutes a round
  fontTools.WarmUpRounds = 0;
  fontTools.Prepare = [] { return Peer().Process->Error(); };
  fontTools.Engine = [] { return vm::bench::TimeMs([] { ImportEveryFont(false); }); };
  fontTools.Peer = [] { return Peer().Process->Round("load"); };
  fontTools.Counters = [](benchmark::State& aState) {
    Counters(aState);
    aState.counters["fontTools_faces"] = Peer().Process->LastFigure(0);
    aState.counters["fontTools_glyphs"] = Peer().Process->LastFigure(1);
  };
  vm::bench::Compare("BM_ImportEveryFont", std::move(fontTools));

  vm::bench::TComparison freeType;
  freeType.Label = "FreeType loading every glyph (information: it reads fewer tables)";
  freeType.EngineName = "importer";
  freeType.PeerName = "FreeType";
  freeType.Rounds = 3;
  freeType.Engine = [] { return vm::bench::TimeMs([] { ImportEveryFont(false); }); };
  int64_t freeTypeGlyphs = 0;
  freeType.Peer = [&freeTypeGlyphs] { return vm::bench::TimeMs([&] { freeTypeGlyphs = FreeTypeEveryGlyph(); }); };
  freeType.Counters = [&freeTypeGlyphs](benchmark::State& aState) {
    Counters(aState);
    aState.counters["FreeType_glyphs"] = static_cast<double>(freeTypeGlyphs);
  };
  vm::bench::Compare("BM_ImportBesideFreeType", std::move(freeType));
  return vm::bench::RunComparisons(argc, argv);
}
