#pragma once
// The metadata table 'meta' (big-endian): version, flags, reserved (data offset when written),
// dataMapsCount (32 each), then records of tag, dataOffset (from the table start) and dataLength.
// Only the design ('dlng') and supported ('slng') language lists are kept, as UTF-8 text.
//
// Beside it, the layout-tool text table 'TSIV': a private table of a layout tool holding its
// project source as text, kept as lines and never written back.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableMeta : public TBinaryTable {
 public:
  static constexpr uint32_t cMaxMapLength = 10000;

  // The map texts a table of aTableSize bytes may make its reader decode in all: twice its bytes
  // (dlng and slng may share one text), at least two maps of cMaxMapLength.
  static constexpr size_t TextBudget(size_t aTableSize) { return 2 * std::max<size_t>(aTableSize, cMaxMapLength); }

  explicit TTableMeta(std::string_view aTableTag = "meta");
  // Maps longer than cMaxMapLength or outside the table are skipped; the maps after the texts
  // read reach TextBudget(the table's size) bytes are not read, with a warning.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  bool IsEmpty() const override { return DataMapCount() == 0; }
  int32_t DataMapCount() const { return (fDataDlng.empty() ? 0 : 1) + (fDataSlng.empty() ? 0 : 1); }
  void GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const;
  void GlobalMetricsExport(const TGlobalMetrics& aGlobalMetrics);

  uint32_t fVersion = 1, fFlags = 0;
  std::u16string fDataDlng, fDataSlng;
};

class TTableTSIV : public TBinaryTable {
 public:
  // No tag check: the table keeps whatever tag it was created with.
  explicit TTableTSIV(std::string_view aTableTag = "TSIV") : TBinaryTable(aTableTag) {}
  // UTF-8 (an initial byte-order mark is dropped); bytes that are not UTF-8 are read as
  // Latin-1. Lines end at CR LF, LF or CR.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Writes nothing.
  std::vector<uint8_t> SaveToBytes() override { return {}; }
  const std::vector<std::u16string>& Lines() const { return fData; }

 private:
  std::vector<std::u16string> fData;
};

}  // namespace vm::fe
