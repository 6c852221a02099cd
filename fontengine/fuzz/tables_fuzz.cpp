// libFuzzer target: the small sfnt table readers and writers and the offset table. The first byte
// picks the table, the second sets the counts a table takes from others (glyph count, long
// metrics, loca format); the rest is the table. Each table is read, written and read again;
// nothing may crash, leak or read outside the bytes.
//   build/fuzz/fontengine/tables_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/tables_fuzz
// The seeds are the tables of a few of Debian's fonts, written by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <memory>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/fonttables.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tablehmtx.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tables/tableloca.h"
#include "fontengine/tables/tablemaxp.h"
#include "fontengine/tables/tablemeta.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tablepost.h"

using namespace vm::fe;

namespace {
std::unique_ptr<TBinaryTable> TableFor(uint8_t aSelector, uint8_t aParameter, size_t aSize) {
  const auto glyphs = static_cast<uint16_t>(aParameter * 41);
  switch (aSelector % 12) {
    case 0: return std::make_unique<TTableHead>();
    case 1: return std::make_unique<TTableHhea>();
    case 2: {
      auto t = std::make_unique<TTableHmtx>();
      t->InitializeNumGlyphs(glyphs);
      t->SetNumberOfHMetrics(static_cast<uint16_t>(aParameter & 0x0F));
      return t;
    }
    case 3: return std::make_unique<TTableMaxp>();
    case 4: return std::make_unique<TTableOS_2>();
    case 5: return std::make_unique<TTablePost>();
    case 6: {
      auto t = std::make_unique<TTableLoca>();
      t->indexToLocFormat = static_cast<int16_t>(aParameter % 3);
      t->NumGlyphs = TTableLoca::NumGlyphsForLength(aSize, t->indexToLocFormat);
      return t;
    }
    case 7: return std::make_unique<TTableKern>();
    case 8: return std::make_unique<TTableGasp>();
    case 9: return std::make_unique<TTableMeta>();
    case 10: return std::make_unique<TTableTSIV>();
    default: {
      auto t = std::make_unique<TTableVmtx>();
      t->InitializeNumGlyphs(glyphs);
      t->SetNumberOfLongMetrics(static_cast<uint16_t>(aParameter >> 4));
      return t;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2 || aSize > 0x40000) return 0;
  const std::span<const uint8_t> bytes(aData + 2, aSize - 2);
  if (aData[0] == 0xFF) {
    try {
      (void)ReadOffsetTable(bytes);
    } catch (const FontException&) {
    }
    return 0;
  }
  std::unique_ptr<TBinaryTable> table = TableFor(aData[0], aData[1], bytes.size());
  try {
    table->LoadFromBytes(bytes);
    const std::vector<uint8_t> written = table->SaveToBytes();
    std::unique_ptr<TBinaryTable> again = TableFor(aData[0], aData[1], written.size());
    again->LoadFromBytes(written);
    (void)again->IsEmpty();
  } catch (const FontException&) {
    // counts the table cannot hold (no long metrics, unknown loca or maxp version, too many names)
  }
  TWarningCollector::Clear();
  return 0;
}
