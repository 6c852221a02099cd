// libFuzzer target: the engine's naming-table reader over arbitrary table bytes, full and light.
// What was read is asked for its best names and the additional name information, written, read
// back and written again: the second writing must hold the same records as the first (the table
// has reached its written form; where the writer puts each string may differ). A forced font-specific name is then added and the table written once more. The
// writer may refuse a table whose offsets outgrow their 16-bit fields (vm::Exception); nothing
// may crash, leak or read outside the bytes.
//   build/fuzz/fontengine/name_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/name_fuzz
// The seeds are naming tables of Debian's fonts, written at build time by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "fontengine/tables/tablename.h"
#include "fontengine/core/unitwarningcollector.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

using TRecord = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, std::string>;

// The records of a table the writer wrote (platform, encoding, language, name ID, string bytes),
// sorted; the writer checked every offset and length before it wrote them.
std::vector<TRecord> Records(const std::vector<uint8_t>& aTable) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(aTable.at(at) << 8 | aTable.at(at + 1)); };
  std::vector<TRecord> records;
  const size_t storage = u16(4);
  for (size_t i = 0, count = u16(2); i < count; ++i) {
    const size_t at = 6 + 12 * i, length = u16(at + 8), offset = storage + u16(at + 10);
    if (offset + length > aTable.size()) Fail("the writer wrote a string past the table's end");
    records.emplace_back(u16(at), u16(at + 2), u16(at + 4), u16(at + 6),
                         std::string(aTable.begin() + static_cast<ptrdiff_t>(offset),
                                     aTable.begin() + static_cast<ptrdiff_t>(offset + length)));
  }
  std::sort(records.begin(), records.end());
  return records;
}

void Ask(const TTableName& aTable) {
  for (bool symbol : {false, true})
    for (uint16_t id : {1, 2, 4, 6, 16, 17}) (void)aTable.GetBestNameString(symbol, id);
  TSingleNameList names;
  aTable.FillSingleNameList(names, 1, false);
  (void)aTable.GetAdditionalFontNameInfoEx(3, 1);
  (void)aTable.GetAdditionalFontNameInfoEx(1, 0);
  (void)aTable.GetDefaultPlatform();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 0x20000) return 0;
  TWarningCollector::Clear();
  TTableName light;
  light.LoadFromMemory(aData, aSize, true);
  Ask(light);

  TTableName table;
  table.LoadFromMemory(aData, aSize);
  Ask(table);
  std::vector<uint8_t> first;
  try {
    first = table.SaveToBytes();
  } catch (const vm::Exception&) {
    return 0;  // more than the 16-bit fields can hold
  }
  TTableName again;
  again.LoadFromMemory(first.data(), first.size());
  std::vector<uint8_t> second;
  try {
    second = again.SaveToBytes();
  } catch (const vm::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Fail("the writer refuses a table it wrote itself");
  }
  if (Records(first) != Records(second)) Fail("writing what was read back changes the table's records");

  try {
    TSingleNameList names;
    names.SetDefaultName(u"Fuzzed Family");
    (void)again.NameList().ForceNameString(names, vniFontSpecific);
    (void)again.SaveToBytes();
  } catch (const vm::Exception&) {
    // no Windows Unicode platform to hold it, or no room left in the table
  }
  TWarningCollector::Clear();
  return 0;
}
