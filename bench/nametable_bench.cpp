// The name table model's reader and writer over every font under /usr/share/fonts (each face of
// each collection), beside fontTools doing the same work in one python3 process started once per
// iteration. Two measures on each side: the name tables already in memory (read into the model
// and written again: the model's own speed, target 20 times fontTools'), and the same work with
// the files opened and their directories and tables read each time (where opening files costs
// about as much on both sides). fontTools times its work itself, without the interpreter's start;
// the ratios after the runs say how many times faster the model is.
#include <benchmark/benchmark.h>

#include "bench/ratioreporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fontengine/core/fontstreams.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts";

const std::vector<std::string>& FontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kFontFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (it->is_regular_file(ec) && (ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc"))
        list.push_back(it->path().string());
    }
    std::sort(list.begin(), list.end());
    return list;
  }();
  return files;
}

// The peer: fontTools reads and compiles every name table, from the files and then from memory;
// prints "faces seconds-from-files seconds-in-memory".
constexpr const char* kPeerScript = R"PY(
import sys, time
from fontTools.ttLib import TTFont, TTCollection, newTable
paths = [p for p in sys.stdin.read().split("\n") if p]
def fonts_of(path):
    try:
        if path.lower().endswith((".ttc", ".otc")):
            return TTCollection(path, lazy=True).fonts
        return [TTFont(path, lazy=True)]
    except Exception:
        return []
start = time.perf_counter()
faces = 0
for path in paths:
    for font in fonts_of(path):
        if "name" not in font.reader:
            continue
        table = newTable("name")
        table.decompile(font.reader["name"], font)
        table.compile(font)
        faces += 1
from_files = time.perf_counter() - start
tables = [(font.reader["name"], font) for path in paths for font in fonts_of(path) if "name" in font.reader]
start = time.perf_counter()
for data, font in tables:
    table = newTable("name")
    table.decompile(data, font)
    table.compile(font)
print(faces, from_files, time.perf_counter() - start)
)PY";

double gPeerFromFilesSeconds = 0, gPeerInMemorySeconds = 0;

// Reads aCount bytes at aOffset; an empty vector when the file is shorter.
std::vector<uint8_t> ReadAt(std::FILE* aFile, uint64_t aOffset, size_t aCount) {
  std::vector<uint8_t> bytes(aCount);
  if (std::fseek(aFile, static_cast<long>(aOffset), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, aCount, aFile) != aCount)
    bytes.clear();
  return bytes;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) { return vm::fe::testing::BE32(b, at); }

// The name table of every face of a font file, reading only the directories and the tables, as
// a font reader does.
std::vector<std::vector<uint8_t>> NameTables(const std::string& aPath) {
  std::vector<std::vector<uint8_t>> tables;
  std::FILE* f = std::fopen(aPath.c_str(), "rb");
  if (!f) return tables;
  std::vector<uint32_t> directories = {0};
  const std::vector<uint8_t> head = ReadAt(f, 0, 12);
  if (Be32(head, 0) == 0x74746366) {
    const uint32_t count = std::min<uint32_t>(Be32(head, 8), 4096);
    const std::vector<uint8_t> offsets = ReadAt(f, 12, 4 * size_t{count});
    directories.clear();
    for (uint32_t i = 0; i < count && !offsets.empty(); ++i) directories.push_back(Be32(offsets, 4 * i));
  }
  for (uint32_t dir : directories) {
    const std::vector<uint8_t> header = ReadAt(f, dir, 12);
    const uint32_t numTables = vm::fe::testing::BE16(header, 4);
    const std::vector<uint8_t> records = ReadAt(f, dir + 12, 16 * size_t{numTables});
    for (uint32_t i = 0; i < numTables && !records.empty(); ++i)
      if (Be32(records, 16 * i) == 0x6E616D65) {  // 'name'
        tables.push_back(ReadAt(f, Be32(records, 16 * i + 8), Be32(records, 16 * i + 12)));
        break;
      }
  }
  std::fclose(f);
  return tables;
}

const std::vector<std::vector<uint8_t>>& AllNameTables() {
  static const std::vector<std::vector<uint8_t>> tables = [] {
    std::vector<std::vector<uint8_t>> all;
    for (const std::string& path : FontFiles())
      for (auto& t : NameTables(path)) all.push_back(std::move(t));
    return all;
  }();
  return tables;
}

// Like fontTools' decompile and compile, on the table's bytes in memory.
void ReadWrite(const std::vector<uint8_t>& aBytes) {
  vm::fe::TTableName table;
  table.LoadFromMemory(aBytes.data(), aBytes.size());
  const std::vector<uint8_t> out = table.SaveToBytes();
  benchmark::DoNotOptimize(out.data());
}

void BM_NameTableInMemory(benchmark::State& aState) {
  const auto& tables = AllNameTables();
  for (auto _ : aState)
    for (const auto& bytes : tables) ReadWrite(bytes);
  aState.counters["faces"] = static_cast<double>(tables.size());
}
BENCHMARK(BM_NameTableInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_NameTableFromFiles(benchmark::State& aState) {
  size_t faces = 0;
  for (auto _ : aState) {
    faces = 0;
    for (const std::string& path : FontFiles()) {
      for (const std::vector<uint8_t>& bytes : NameTables(path)) {
        ReadWrite(bytes);
        ++faces;
      }
    }
  }
  aState.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_NameTableFromFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FontToolsNameTable(benchmark::State& aState) {
  std::string list;
  for (const std::string& path : FontFiles()) list += path + "\n";
  const std::string listFile = (std::filesystem::temp_directory_path() / "velmora_nametable_bench.txt").string();
  if (FILE* f = std::fopen(listFile.c_str(), "w")) {
    std::fwrite(list.data(), 1, list.size(), f);
    std::fclose(f);
  }
  double faces = 0, fromFiles = 0, inMemory = 0;
  for (auto _ : aState) {
    const std::string out = vm::testing::RunCommand("/usr/bin/python3 -c " + vm::testing::ShellQuote(kPeerScript) +
                                                    " < " + vm::testing::ShellQuote(listFile));
    if (std::sscanf(out.c_str(), "%lf %lf %lf", &faces, &fromFiles, &inMemory) != 3) {
      aState.SkipWithError("fontTools did not run");
      break;
    }
    gPeerFromFilesSeconds = fromFiles;
    gPeerInMemorySeconds = inMemory;
  }
  std::error_code ec;
  std::filesystem::remove(listFile, ec);
  aState.counters["faces"] = faces;
  aState.counters["files_ms"] = fromFiles * 1000;
  aState.counters["memory_ms"] = inMemory * 1000;
}
BENCHMARK(BM_FontToolsNameTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vm::bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double memory = reporter.Time("BM_NameTableInMemory");
  const double files = reporter.Time("BM_NameTableFromFiles");
  const double process = reporter.Time("BM_FontToolsNameTable");
  std::printf("fontTools time / model time (how many times faster):\n");
  if (memory > 0 && gPeerInMemorySeconds > 0)
    std::printf("  %-56s %8.1f\n", "name tables in memory (target 20)", gPeerInMemorySeconds * 1000 / memory);
  if (files > 0 && gPeerFromFilesSeconds > 0)
    std::printf("  %-56s %8.1f\n", "with the files opened and read", gPeerFromFilesSeconds * 1000 / files);
  if (files > 0 && process > 0)
    std::printf("  %-56s %8.1f\n", "with the files, against the whole python3 process", process / files);
  benchmark::Shutdown();
  return 0;
}
