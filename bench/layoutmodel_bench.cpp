// The layout model's ClassDef and value-record codecs over every ClassDef and value record of the
// GDEF and GPOS of DejaVuSans, NotoSans-Regular and LiberationSans, beside fontTools decompiling and
// compiling the same subtables, round by round in the same run. One peer process
// (fontengine/tests/fixtures/layoutmodel_bench_peer.py) loads the three fonts once, hands the
// subtables over as bytes and times its own rounds over them, so its start and the fonts' loading
// are not counted. The ratio after the runs says how many times faster the model is (target 20).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/valuerecord.h"

namespace {

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};
constexpr int kPasses = 5;  // over every subtable, a round of each side

struct TSubtable {
  bool ClassDef = false;
  uint16_t ValueFormat = 0;
  std::vector<uint8_t> Bytes;
};

struct TPeerRun {
  vm::benchpeer::TScratchFile Dump{"layoutmodel-bench-subtables"};
  std::unique_ptr<vm::bench::TPythonPeer> Process;
  std::vector<TSubtable> Subtables;
  std::string Error;
};

// Starts the peer over the three fonts: the subtables it collected.
TPeerRun& Peer() {
  static TPeerRun run;
  if (run.Process) return run;
  std::vector<std::string> args = {run.Dump.String()};
  for (const char* path : kFonts) args.push_back(path);
  run.Process = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/layoutmodel_bench_peer.py", args);
  run.Error = run.Process->Error();
  if (!run.Error.empty()) return run;
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(run.Dump.Path().c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  vm::fe::TBigEndianReader reader(bytes.data(), bytes.size());
  while (reader.Remaining() >= 7) {
    TSubtable s;
    s.ClassDef = reader.ReadUInt8() == 0;
    s.ValueFormat = reader.ReadUInt16();
    const uint32_t size = reader.ReadUInt32();
    if (size > reader.Remaining()) break;
    s.Bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.Position()),
                   bytes.begin() + static_cast<std::ptrdiff_t>(reader.Position() + size));
    reader.Seek(reader.Position() + size);
    run.Subtables.push_back(std::move(s));
  }
  if (run.Subtables.empty()) run.Error = "the fonts or fontTools are missing";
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

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "ClassDefs and value records read and written, five passes a round (target 20)";
  c.EngineName = "model";
  c.PeerName = "fontTools";
  c.Prepare = [] {
    for (const char* path : kFonts)
      if (!std::filesystem::exists(path)) return std::string(path) + " is not installed";
    return Peer().Error;
  };
  c.Engine = [] {
    return vm::bench::TimeMs([] {
      for (int pass = 0; pass < kPasses; ++pass)
        for (const TSubtable& s : Peer().Subtables) ReadWrite(s);
    });
  };
  c.Peer = [] { return Peer().Process->Round("items", kPasses); };
  c.Counters = [](benchmark::State& aState) {
    aState.counters["subtables"] = static_cast<double>(Peer().Subtables.size());
    aState.counters["fontTools_classdefs"] = Peer().Process->ReadyFigure(0);
    aState.counters["fontTools_valuerecords"] = Peer().Process->ReadyFigure(1);
  };
  vm::bench::Compare("BM_LayoutModelSubtables", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
