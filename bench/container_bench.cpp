// Font containers built with every glyph decoded, for every TrueType font under /usr/share/fonts,
// beside fontTools decompiling the same glyphs, round by round in the same run (one python3
// process, fontengine/tests/fixtures/container_bench_peer.py, which times its own rounds after
// reading the files). Both sides start from the files' bytes in memory and do the same work in
// their rounds: the table directory read, 'head', 'maxp', 'loca' and 'glyf' taken from it, and every
// glyph decoded, by glyph index on both sides (neither reads glyph names). After the runs it prints
// how many times faster the containers are (target 20).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/sfntfile.h"

namespace {

using namespace vm::fe;

struct TFixture {
  std::vector<std::vector<uint8_t>> Files;  // the TrueType fonts' bytes
  std::unique_ptr<vm::benchpeer::TScratchFile> List;
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
  int64_t Glyphs = 0, Fonts = 0;
};

TFixture& Fixture() {
  static TFixture f;
  if (f.Peer) return f;
  std::vector<std::string> paths;
  for (const std::string& path : vm::benchpeer::FontFilesUnderShare()) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".ttf") paths.push_back(path);
  }
  for (const std::string& path : paths) f.Files.push_back(testing::ReadFileBytes(path));
  f.List = std::make_unique<vm::benchpeer::TScratchFile>("container-bench-fonts", paths);
  f.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/container_bench_peer.py",
                                                    std::vector<std::string>{f.List->String()});
  return f;
}

double Containers() {
  TFixture& f = Fixture();
  return vm::bench::TimeMs([&] {
    f.Glyphs = 0;
    f.Fonts = 0;
    for (const std::vector<uint8_t>& file : f.Files) {
      // The directory and the tables, as the peer's font object reads them from the bytes.
      const testing::SfntFace face = testing::ReadSfntFace(file);
      if (!face.ok || !face.tables.count("glyf") || !face.tables.count("loca") || !face.tables.count("head") ||
          !face.tables.count("maxp"))
        continue;  // as the peer skips them
      const std::vector<uint8_t> head = face.Table(file, "head"), maxp = face.Table(file, "maxp");
      if (head.size() < 54 || maxp.size() < 6) continue;
      TFontContainer container;
      try {
        container.LoadTrueTypeOutlines(face.Table(file, "loca"), face.Table(file, "glyf"), static_cast<int16_t>(testing::BE16(head, 50)),
                                       static_cast<int32_t>(testing::BE16(maxp, 4)));
      } catch (const FontException&) {
        continue;  // a 'loca' too short for its glyphs: no container, as on the peer's side
      }
      f.Glyphs += container.GlyphCount();
      ++f.Fonts;
      benchmark::DoNotOptimize(container.GlyphCount());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "every glyph of every TrueType font (target 20)";
  c.EngineName = "containers";
  c.PeerName = "fontTools";
  c.Rounds = 5;  // fontTools takes seconds a round
  c.Prepare = [] { return Fixture().Peer->Error(); };
  c.Engine = Containers;
  c.Peer = [] { return Fixture().Peer->Round("glyphs"); };
  c.Counters = [](benchmark::State& aState) {
    const TFixture& f = Fixture();
    aState.counters["fonts"] = static_cast<double>(f.Fonts);
    aState.counters["glyphs"] = static_cast<double>(f.Glyphs);
    aState.counters["fontTools_fonts"] = f.Peer->LastFigure(0);
    aState.counters["fontTools_glyphs"] = f.Peer->LastFigure(1);
  };
  vm::bench::Compare("BM_ContainersFromGlyphData", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
