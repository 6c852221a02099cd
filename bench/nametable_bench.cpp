// The name table model's reader and writer over every font under /usr/share/fonts (each face of
// each collection), beside fontTools doing the same work, round by round in the same run (one
// python3 process, fontengine/tests/fixtures/nametable_bench_peer.py, which times its own rounds).
// Two measures on each side: the name tables already in memory (read into the model and written
// again: the model's own speed, target 20 times fontTools'), and the same work with the files
// opened and their directories and tables read each time (where opening files costs about as much
// on both sides); and for information the files' work done once, cold, in a fresh python3 process,
// timed inside that process (its interpreter start and imports are not the peer's work). After the
// runs it prints how many times faster the model is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

using vm::bench::TimeMs;

constexpr int kPasses = 10;  // over all tables, a round of each side

const std::vector<std::string>& FontFiles() {
  static const std::vector<std::string> files = vm::benchpeer::FontFilesUnderShare();
  return files;
}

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

struct TPeer {
  vm::benchpeer::TScratchFile List{"nametable-bench-fonts", FontFiles()};
  vm::bench::TPythonPeer Process{"fontengine/tests/fixtures/nametable_bench_peer.py", {List.String()}};
};

TPeer& Peer() {
  static TPeer peer;
  return peer;
}

size_t gFaces = 0;

double InMemory() {
  const auto& tables = AllNameTables();
  return TimeMs([&] {
    for (int pass = 0; pass < kPasses; ++pass)
      for (const auto& bytes : tables) ReadWrite(bytes);
  });
}

double FromFiles() {
  return TimeMs([] {
    gFaces = 0;
    for (const std::string& path : FontFiles()) {
      for (const std::vector<uint8_t>& bytes : NameTables(path)) {
        ReadWrite(bytes);
        ++gFaces;
      }
    }
  });
}

void Faces(benchmark::State& aState) {
  aState.counters["faces"] = static_cast<double>(AllNameTables().size());
  aState.counters["fontTools_faces"] = Peer().Process.LastFigure(0);
}

vm::bench::TComparison Comparison(const char* aLabel) {
  vm::bench::TComparison c;
  c.Label = aLabel;
  c.EngineName = "model";
  c.PeerName = "fontTools";
  c.Prepare = [] { return Peer().Process.Error(); };
  c.Counters = Faces;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison memory = Comparison("name tables in memory, ten passes a round (target 20)");
  memory.Engine = InMemory;
  memory.Peer = [] { return Peer().Process.Round("memory", kPasses); };
  vm::bench::Compare("BM_NameTableInMemory", std::move(memory));

  vm::bench::TComparison files = Comparison("with the files opened and read");
  files.Engine = FromFiles;
  files.Peer = [] { return Peer().Process.Round("files"); };
  vm::bench::Compare("BM_NameTableFromFiles", std::move(files));

  vm::bench::TComparison process = Comparison("with the files, one cold pass in a fresh python3 process, timed inside it (information)");
  process.Rounds = 5;
  process.Engine = FromFiles;
  process.Peer = [] {
    const std::string command = "/usr/bin/python3 " +
                                vm::testing::ShellQuote(vm::bench::SourceFile("fontengine/tests/fixtures/nametable_bench_peer.py").string()) +
                                " " + vm::testing::ShellQuote(Peer().List.String()) + " --once";
    int status = 0;
    const std::string out = vm::testing::RunCommand(command, &status);
    const size_t at = out.rfind("MS ");
    if (status != 0 || at == std::string::npos) throw vm::bench::ERoundFailed("fontTools did not run");
    // The pass's own time: the interpreter's start and imports are left out.
    return std::strtod(out.c_str() + at + 3, nullptr);
  };
  process.Counters = [](benchmark::State& aState) { aState.counters["faces"] = static_cast<double>(gFaces); };
  vm::bench::Compare("BM_NameTableWholeProcess", std::move(process));
  return vm::bench::RunComparisons(argc, argv);
}
