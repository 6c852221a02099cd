// libFuzzer target: the character mapping table over arbitrary table bytes, with and without a
// glyph limit (the first byte picks it). What was read is asked for its lookups, written, and the
// written table must read back without error (the writer only writes what its reader takes);
// nothing may crash, leak, read outside the bytes, or take long however large the counts.
//   build/fuzz/fontengine/cmap_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/cmap_fuzz
// The seeds are cmap tables of Debian's fonts, written by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/tablecmap.h"

using namespace vm::fe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1 || aSize > 0x100000) return 0;
  const uint16_t limit = aData[0] & 1 ? static_cast<uint16_t>(aData[0] * 97) : 0;
  TTableCmap cmap;
  cmap.InitializeNumGlyphs(limit);
  try {
    cmap.LoadFromBytes(std::span(aData + 1, aSize - 1));
  } catch (const FontException&) {
    return 0;  // a format 4 subtable without segments
  }
  (void)cmap.GetGlyphIndexFromUnicodeCharMapping(0x41);
  (void)cmap.GetGlyphIndexFromStandardEncoding(0xC2);
  int32_t first = 0, last = 0, firstGlyph = 0, lastGlyph = 0;
  cmap.CmapMappingTable().GetMinMaxIndexValues(first, last, firstGlyph, lastGlyph);
  // Writing costs a few times reading, and every subtable is written twice (its copy through the
  // written form, then the copy): tables of millions of pairs or thousands of records (which the
  // reader takes within its work limit; an empty format 0 subtable is written with 256 glyphs)
  // are written by the table tests, not in every fuzzing run.
  size_t pairs = 0;
  for (int32_t i = 0; i < cmap.NumberOfEncodingTables(); ++i) pairs += cmap.GetCmapEncodingTableEntry(i)->CmapEncodingSubTable.Count();
  if (pairs > 0x40000 || cmap.NumberOfEncodingTables() > 256) return 0;
  const std::vector<uint8_t> written = cmap.SaveToBytes();
  TTableCmap back;
  try {
    back.LoadFromBytes(written);
  } catch (const FontException&) {
    std::fprintf(stderr, "the reader refuses a table the writer wrote\n");
    std::abort();
  }
  if (back.NumberOfEncodingTables() != cmap.NumberOfEncodingTables()) {
    std::fprintf(stderr, "the written table lost an encoding record\n");
    std::abort();
  }
  TWarningCollector::Clear();
  return 0;
}
