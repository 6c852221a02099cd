// Counting the characters of every font under /usr/share/fonts (each face of each collection)
// into Unicode blocks from its Unicode cmap subtable, as the character list does from a font's
// summary, beside fontTools doing the same count in one python3 process started once per
// iteration: both sides start from the subtables' bytes in memory, decode them and count the
// mapped characters per block of Blocks.txt. fontTools times its work itself, without the
// interpreter's start; the ratio after the runs says how many times faster the mappings are
// (target 20). Both sides print the characters they counted, which must agree.
#include <benchmark/benchmark.h>

#include "bench/ratioreporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/typara/charactermappings.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

namespace ft = vm::fe::testing;

constexpr const char* kFontFolder = "/usr/share/fonts";

struct TSubtable {
  uint32_t platform, encoding;
  std::string bytes;
};

// The Unicode subtable a summary would carry: Windows full repertoire, Unicode full repertoire,
// Windows BMP, Unicode BMP, in this order of preference; formats 4 and 12 only.
bool PickSubtable(const std::vector<uint8_t>& aCmap, TSubtable& aOut) {
  static const std::pair<uint32_t, uint32_t> kPreference[] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}};
  const uint32_t count = ft::BE16(aCmap, 2);
  for (auto [platform, encoding] : kPreference) {
    for (uint32_t i = 0; i < count; ++i) {
      const size_t record = 4 + 8 * size_t{i};
      if (ft::BE16(aCmap, record) != platform || ft::BE16(aCmap, record + 2) != encoding) continue;
      const uint32_t offset = ft::BE32(aCmap, record + 4);
      const uint32_t format = ft::BE16(aCmap, offset);
      if (format != 4 && format != 12) continue;
      const uint64_t length = format == 4 ? ft::BE16(aCmap, offset + 2) : ft::BE32(aCmap, offset + 4);
      if (offset + length > aCmap.size()) continue;
      aOut = {platform, encoding, std::string(aCmap.begin() + offset, aCmap.begin() + offset + length)};
      return true;
    }
  }
  return false;
}

const std::vector<TSubtable>& Subtables() {
  static const std::vector<TSubtable> all = [] {
    std::vector<TSubtable> list;
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kFontFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (it->is_regular_file(ec) && (ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc"))
        paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      const std::vector<uint8_t> file = ft::ReadFileBytes(path);
      const uint32_t faces = ft::BE32(file, 0) == 0x74746366 ? std::min<uint32_t>(ft::BE32(file, 8), 4096) : 1;
      for (uint32_t face = 0; face < faces; ++face) {
        const ft::SfntFace directory = ft::ReadSfntFace(file, face);
        TSubtable sub;
        if (directory.ok && PickSubtable(directory.Table(file, "cmap"), sub)) list.push_back(std::move(sub));
      }
    }
    return list;
  }();
  return all;
}

// The peer: reads "platform encoding hex" lines, then times decoding each subtable with fontTools
// and counting its characters per block; prints "subtables characters seconds".
constexpr const char* kPeerScript = R"PY(
import bisect, struct, sys, time
from fontTools.ttLib import TTFont, newTable
starts, ends = [], []
for line in open("/usr/share/unicode/Blocks.txt", encoding="utf-8"):
    line = line.split("#", 1)[0].strip()
    if line:
        first, last = line.split(";", 1)[0].split("..")
        starts.append(int(first, 16)); ends.append(int(last, 16))
tables = []
for line in sys.stdin:
    p, e, h = line.split()
    tables.append(struct.pack(">HHHHI", 0, 1, int(p), int(e), 12) + bytes.fromhex(h))
font = TTFont()
font.setGlyphOrder([".notdef"])
start = time.perf_counter()
characters = 0
for data in tables:
    cmap = newTable("cmap")
    cmap.decompile(data, font)
    counts = {}
    for code in cmap.tables[0].cmap:
        i = bisect.bisect_right(starts, code) - 1
        b = starts[i] if i >= 0 and code <= ends[i] else -1 - i
        counts[b] = counts.get(b, 0) + 1
    characters += sum(counts.values())
print(len(tables), characters, time.perf_counter() - start)
)PY";

double gPeerSeconds = 0;

void BM_CharacterMappings(benchmark::State& aState) {
  const auto& subtables = Subtables();
  vm::app::TFontCharacterMappings mappings;  // one object for every font, as the character list keeps it
  int64_t characters = 0;
  for (auto _ : aState) {
    characters = 0;
    for (const TSubtable& s : subtables) {
      mappings.Rebuild(1, "font", s.platform, static_cast<int32_t>(s.encoding), s.bytes, 0,
                       vm::app::TFontType::ftOpenTypeTT);
      characters += mappings.NumberOfCharacters();
    }
  }
  aState.counters["subtables"] = static_cast<double>(subtables.size());
  aState.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK(BM_CharacterMappings)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FontToolsCharacterCount(benchmark::State& aState) {
  std::string list;
  static const char kHex[] = "0123456789abcdef";
  for (const TSubtable& s : Subtables()) {
    list += std::to_string(s.platform) + " " + std::to_string(s.encoding) + " ";
    for (unsigned char c : s.bytes) list += {kHex[c >> 4], kHex[c & 15]};
    list += "\n";
  }
  const std::string listFile = (std::filesystem::temp_directory_path() / "velmora_charactermappings_bench.txt").string();
  if (FILE* f = std::fopen(listFile.c_str(), "w")) {
    std::fwrite(list.data(), 1, list.size(), f);
    std::fclose(f);
  }
  double subtables = 0, characters = 0, seconds = 0;
  for (auto _ : aState) {
    const std::string out = vm::testing::RunCommand("/usr/bin/python3 -c " + vm::testing::ShellQuote(kPeerScript) +
                                                    " < " + vm::testing::ShellQuote(listFile));
    if (std::sscanf(out.c_str(), "%lf %lf %lf", &subtables, &characters, &seconds) != 3) {
      aState.SkipWithError("fontTools did not run");
      break;
    }
    gPeerSeconds = seconds;
  }
  std::error_code ec;
  std::filesystem::remove(listFile, ec);
  aState.counters["subtables"] = subtables;
  aState.counters["characters"] = characters;
  aState.counters["count_ms"] = seconds * 1000;
}
BENCHMARK(BM_FontToolsCharacterCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vm::bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Time("BM_CharacterMappings");
  std::printf("fontTools time / character mappings time (how many times faster):\n");
  if (ours > 0 && gPeerSeconds > 0)
    std::printf("  %-56s %8.1f\n", "per-block counts from the subtables (target 20)", gPeerSeconds * 1000 / ours);
  benchmark::Shutdown();
  return 0;
}
