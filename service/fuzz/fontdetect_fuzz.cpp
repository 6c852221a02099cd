// libFuzzer target: format detection and every reader over arbitrary bytes. A run must end
// without a crash, a leak, a hang or an exception other than the readers' own error findings.
//   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELMORA_FUZZ=ON \
//         -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF
//   cmake --build build/fuzz --target velmora_fuzz
//   build/fuzz/service/fontdetect_fuzz -max_total_time=300 -rss_limit_mb=1024 build/fuzz/corpus \
//       build/fuzz/service/fuzz-corpus/fontdetect_fuzz service/fuzz/corpus
// (the second folder: the damaged fonts and reproducers the build writes, service/fuzz/damaged_seeds.py)
#include <cstddef>
#include <cstdint>

#include "common/streams/pointerstream.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/truetype.h"
#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/loca.h"

namespace {

const vm::TFontFormatLoadFlags kAllFlags = vm::TFontFormatLoadFlags::FromByte(0x0F);

void Exercise(vm::TFontFormat& aFont, const uint8_t* aData, size_t aSize, uint32_t aIndex) {
  vm::TPointerStream stream(aData, static_cast<uint32_t>(aSize));
  try {
    aFont.LoadFromStream(stream, aIndex, kAllFlags);
  } catch (const vm::EFontIntegrityException&) {
    // An error finding: the expected end of a bad file.
  }
  if (auto* sfnt = dynamic_cast<vm::TSFNTFont*>(&aFont)) {
    auto* head = sfnt->Tables().GetTable<vm::TSFNTHeadTable>();
    auto* loca = sfnt->Tables().GetTable<vm::TSFNTLocaTable>();
    if (head && loca) {
      try {
        loca->SetIndexToLocFormat(head->IndexToLocFormat());
      } catch (const vm::EFontIntegrityException&) {
      }
    }
  }
  (void)aFont.Integrity().Issues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0 || aSize > 0xFFFFFFFFu) return 0;
  vm::TPointerStream stream(aData, static_cast<uint32_t>(aSize));
  if (vm::TFontFormatClass cls = vm::TFontFormats::FindSuitableFormat(stream)) {
    for (uint32_t index : {0u, 1u}) {
      auto font = cls->Create();
      Exercise(*font, aData, aSize, index);
    }
  }
  // The SFNT reader also takes whatever the detector turns away.
  vm::TTrueTypeFont font;
  Exercise(font, aData, aSize, 0);
  return 0;
}
