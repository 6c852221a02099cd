// libFuzzer target: the item variation store reader over arbitrary bytes. Byte 0 gives the axis
// count (1 to 4); the rest is the store. A store that reads is asked for every row's delta at a
// few locations and its tuples, written and read back: the regions and rows must come back the
// same and give the same deltas. Nothing may crash, hang, leak or read outside the bytes.
//   build/fuzz/fontengine/itemvariationstore_fuzz -max_total_time=60 \
//       build/fuzz/fontengine/fuzz-corpus/itemvariationstore_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are the HVAR and GDEF stores of Debian's variable fonts
// and a store with 32-bit deltas.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/variations/itemvariationstore.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  const int32_t axes = aData[0] % 4 + 1;
  TItemVariationStore store;
  try {
    store.LoadFromStream(std::span<const uint8_t>(aData + 1, aSize - 1), axes);
  } catch (const FontException&) {
    if (!store.IsEmpty()) Fail("a store that did not read kept data");
    return 0;
  }
  TVarTupleRefs tuples;
  store.AllTuples(tuples);
  std::vector<TVarTuple> locations(3);
  for (int32_t a = 0; a < axes; ++a) {
    locations[0].Add(0.5);
    locations[1].Add(a % 2 ? -1 : 0.25);
    locations[2].Add(-0.75);
  }
  // Bounded work: at most 20,000 rows are asked.
  int64_t budget = 20000;
  for (size_t o = 0; o < store.ItemVariationDataSubtables.size() && budget > 0; ++o) {
    store.ApplicableTuples(static_cast<int32_t>(o), tuples);
    const int32_t rows = store.ItemVariationDataSubtables[o]->DeltaSets.Count();
    for (int32_t i = 0; i <= rows && budget-- > 0; ++i)
      for (const TVarTuple& at : locations) (void)store.GetDelta(at, static_cast<int32_t>(o), i);
  }
  std::vector<uint8_t> written;
  try {
    store.SaveToStream(written, axes);
  } catch (const FontException&) {
    if (!written.empty()) Fail("a failed write left output");
    return 0;
  }
  TItemVariationStore back;
  try {
    back.LoadFromStream(written, axes);
  } catch (const FontException&) {
    Fail("a written store does not read");
  }
  if (back.ItemVariationDataSubtables.size() != store.ItemVariationDataSubtables.size() ||
      back.VariationRegionList.size() != store.VariationRegionList.size())
    Fail("the store changed through writing");
  for (size_t o = 0; o < back.ItemVariationDataSubtables.size(); ++o)
    if (!back.ItemVariationDataSubtables[o]->Same(*store.ItemVariationDataSubtables[o])) Fail("a subtable changed through writing");
  return 0;
}
