// The layout model's ClassDef and value-record codecs over every ClassDef and value record of the
// GDEF and GPOS of DejaVuSans, NotoSans-Regular and LiberationSans, beside fontTools decompiling and
// compiling the same subtables. One peer process (fontengine/tests/fixtures/layoutmodel_bench_peer.py)
// loads the three fonts once, hands the subtables over as bytes and times its own passes over them,
// so its start and the fonts' loading are not counted. The ratio after the runs says how many times
// faster the model is (target 20).
#include <benchmark/benchmark.h>

#include "bench/ratioreporter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/outlinepeer.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/valuerecord.h"
#include "platform/testsupport/process.h"

namespace {

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};
constexpr int kPeerRepeat = 5;

struct TSubtable {
  bool ClassDef = false;
  uint16_t ValueFormat = 0;
  std::vector<uint8_t> Bytes;
};

struct TPeerRun {
  std::vector<TSubtable> Subtables;
  double ClassDefs = 0, ValueRecords = 0, SecondsPerPass = 0;
  bool Ok = false;
};

// Runs the peer once over the three fonts: the subtables it collected and its time per pass.
TPeerRun RunPeer() {
  TPeerRun run;
  std::string fonts;
  for (const char* path : kFonts) {
    if (!std::filesystem::exists(path)) return run;
    fonts += " " + vm::testing::ShellQuote(path);
  }
  const std::filesystem::path dump = std::filesystem::temp_directory_path() / "velmora_layoutmodel_bench.bin";
  const std::string out = vm::testing::RunCommand(
      "VELMORA_PEER_REPEAT=" + std::to_string(kPeerRepeat) + " /usr/bin/python3 " +
      vm::testing::ShellQuote(
          vm::benchpeer::SourceFile("fontengine/tests/fixtures/layoutmodel_bench_peer.py").string()) + " " +
      vm::testing::ShellQuote(dump.string()) + fonts);
  if (std::sscanf(out.c_str(), "%lf %lf %lf", &run.ClassDefs, &run.ValueRecords, &run.SecondsPerPass) != 3) return run;
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(dump.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::error_code ec;
  std::filesystem::remove(dump, ec);
  vm::fe::TBigEndianReader reader(bytes.data(), bytes.size());
  while (reader.Remaining() >= 7) {
    TSubtable s;
    s.ClassDef = reader.ReadUInt8() == 0;
    s.ValueFormat = reader.ReadUInt16();
    const uint32_t size = reader.ReadUInt32();
    if (size > reader.Remaining()) return run;
    s.Bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.Position()),
                   bytes.begin() + static_cast<std::ptrdiff_t>(reader.Position() + size));
    reader.Seek(reader.Position() + size);
    run.Subtables.push_back(std::move(s));
  }
  run.Ok = !run.Subtables.empty();
  return run;
}

const TPeerRun& Peer() {
  static const TPeerRun run = RunPeer();
  return run;
}

// Reads and writes one subtable, as the peer decompiles and compiles it.
void ReadWrite(const TSubtable& aSubtable) {
  vm::fe::TMemoryStream in(aSubtable.Bytes.data(), static_cast<int64_t>(aSubtable.Bytes.size()));
  vm::fe::TMemoryStream out;
  if (aSubtable.ClassDef) {
    vm::fe::TOTClassDef classDef;
    classDef.LoadFromStream(in);
    classDef.SaveToStream(out);
  } else {
    vm::fe::TOTGPOSValue value;
    const vm::fe::TValueRecordDevices devices = vm::fe::ReadValueRecord(in, aSubtable.ValueFormat, value);
    vm::fe::WriteValueRecord(out, aSubtable.ValueFormat, value, devices);
  }
  benchmark::DoNotOptimize(out.Size());
}

void BM_LayoutModelSubtables(benchmark::State& aState) {
  const TPeerRun& peer = Peer();
  if (!peer.Ok) {
    aState.SkipWithError("the fonts or fontTools are missing");
    return;
  }
  for (auto _ : aState)
    for (const TSubtable& s : peer.Subtables) ReadWrite(s);
  aState.counters["subtables"] = static_cast<double>(peer.Subtables.size());
}
BENCHMARK(BM_LayoutModelSubtables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const TPeerRun& peer = Peer();
  const double model = reporter.Time("BM_LayoutModelSubtables");
  if (peer.Ok && model > 0) {
    std::printf("fontTools: %.0f ClassDefs and %.0f value records, %.3f ms per pass\n", peer.ClassDefs,
                peer.ValueRecords, peer.SecondsPerPass * 1000);
    std::printf("fontTools time / model time (how many times faster):\n");
    std::printf("  %-56s %8.1f\n", "ClassDefs and value records read and written (target 20)",
                peer.SecondsPerPass * 1000 / model);
  }
  benchmark::Shutdown();
  return 0;
}
