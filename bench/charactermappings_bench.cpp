// Counting the characters of every font under /usr/share/fonts (each face of each collection)
// into Unicode blocks from its Unicode cmap subtable, as the character list does from a font's
// summary, beside fontTools doing the same count, round by round in the same run (one python3
// process, fontengine/tests/fixtures/charactermappings_bench_peer.py, which times its own rounds):
// both sides start from the subtables' bytes in memory, decode them and count the mapped
// characters per block of Blocks.txt. The ratio after the runs says how many times faster the
// mappings are (target 20). Both sides show the characters they counted, which must agree.
#include <benchmark/benchmark.h>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/typara/charactermappings.h"
#include "fontengine/tests/sfntfile.h"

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

// "PLATFORM ENCODING HEX" for every subtable, the peer's list.
std::vector<std::string> SubtableLines() {
  static const char kHex[] = "0123456789abcdef";
  std::vector<std::string> lines;
  for (const TSubtable& s : Subtables()) {
    std::string line = std::to_string(s.platform) + " " + std::to_string(s.encoding) + " ";
    for (unsigned char c : s.bytes) line += {kHex[c >> 4], kHex[c & 15]};
    lines.push_back(std::move(line));
  }
  return lines;
}

vm::benchpeer::TListedPeer& Peer() {
  static vm::benchpeer::TListedPeer peer("charactermappings-bench", SubtableLines(),
                                         "fontengine/tests/fixtures/charactermappings_bench_peer.py");
  return peer;
}

int64_t gCharacters = 0;

// One object for every font, as the character list keeps it.
double CharacterMappings() {
  static vm::app::TFontCharacterMappings mappings;
  return vm::bench::TimeMs([] {
    gCharacters = 0;
    for (const TSubtable& s : Subtables()) {
      mappings.Rebuild(1, "font", s.platform, static_cast<int32_t>(s.encoding), s.bytes, 0, vm::app::TFontType::ftOpenTypeTT);
      gCharacters += mappings.NumberOfCharacters();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "per-block counts from the subtables (target 20)";
  c.EngineName = "character mappings";
  c.PeerName = "fontTools";
  c.Prepare = [] { return Peer().Process->Error(); };
  c.Engine = CharacterMappings;
  c.Peer = [] { return Peer().Process->Round("count"); };
  c.Counters = [](benchmark::State& aState) {
    aState.counters["subtables"] = static_cast<double>(Subtables().size());
    aState.counters["characters"] = static_cast<double>(gCharacters);
    aState.counters["fontTools_characters"] = Peer().Process->LastFigure(1);
  };
  vm::bench::Compare("BM_CharacterMappings", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
