// libFuzzer target: the whole analysis of the indexer over arbitrary bytes: size check,
// signatures, format detection, reading and information extraction (TFontIndexerJob). Input that
// starts with the byte 0x01 is a Type 1 pair: the rest after bytes 1-2 is cut into the metrics and
// the outline file at the offset those two bytes give (little-endian); any other input is one
// file, so whole fonts (which never start with 0x01) are seeds as they are. A run must end without
// a crash, leak or hang, and with no exception
// other than the readers' own error findings (an unhandled one traps).
//   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELMORA_FUZZ=ON \
//         -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF
//   cmake --build build/fuzz --target velmora_fuzz
//   mkdir -p build/fuzz/run build/fuzz/corpus && cd build/fuzz/run && ../service/analyse_fuzz -entropic=0 \
//       -max_total_time=300 -workers=4 -jobs=4 -rss_limit_mb=1024 ../corpus \
//       ../service/fuzz-corpus/analyse_fuzz ../../../service/fuzz/corpus
//   (logs and crash files go to the working folder; new inputs to the first corpus folder)
// The pair seeds (pair-*.bin) are made by service/fuzz/make_seeds.py; the damaged fonts and the
// reproducers of service/fuzz-corpus/analyse_fuzz by the build (service/fuzz/damaged_seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "service/kerndale/fontindexer/job.h"

namespace {

void AddFile(vm::TFontIndexData& aData, const char* aName, const uint8_t* aBytes, size_t aSize) {
  vm::TResourceInformation& r = aData.AddResource(aName);
  r.fSize = static_cast<uint32_t>(aSize);
  r.fModified = 1;
  if (aSize > 0) r.SetData(aBytes, static_cast<uint32_t>(aSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1 || aSize > 0x1000000) return 0;
  auto data = std::make_unique<vm::TFontIndexData>();
  if (aData[0] == 0x01 && aSize >= 3) {
    const size_t rest = aSize - 3;
    const size_t cut = rest ? (aData[1] | (aData[2] << 8)) % (rest + 1) : 0;
    AddFile(*data, "/fuzz/FONT.PFM", aData + 3, cut);
    AddFile(*data, "/fuzz/FONT.PFB", aData + 3 + cut, rest - cut);
  } else {
    AddFile(*data, "/fuzz/font.ttf", aData, aSize);
  }
  vm::TFontIndexerJob job(std::move(data));
  job.Execute();
  std::unique_ptr<vm::TFontIndexData> result = job.ExtractIndexData();
  // Every format has its information class linked (service/fontformats/fontformats.cpp), so any
  // error other than the readers' findings is a fault.
  if (!job.UnhandledError().empty()) {
    std::fprintf(stderr, "%s\n", job.UnhandledError().c_str());
    __builtin_trap();
  }
  for (const auto& info : result->fFontInfo) (void)info->FullFontNameGenerated();
  if (result->fFont) (void)result->fFont->Integrity().Issues();
  return 0;
}
