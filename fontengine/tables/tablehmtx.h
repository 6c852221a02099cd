#pragma once
// The metrics tables 'hmtx' and 'vmtx' (big-endian): numberOfLongMetrics pairs of (advance 16,
// side bearing 16 signed), then one side bearing per remaining glyph, whose advance repeats the
// last pair's. The header table gives the pair count and maxp the glyph count, both set before
// loading; exactly that many glyphs get an entry (values past the table's end read as 0).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fontengine/core/fontlists.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TLongMetricsTable : public TBinaryTable {
 public:
  struct TEntry {
    uint16_t Advance = 0;
    int16_t SideBearing = 0;
  };

  void InitializeNumGlyphs(uint16_t aValue) { fNumGlyphs = aValue; }
  uint16_t NumGlyphs() const { return fNumGlyphs; }
  uint16_t NumberOfLongMetrics() const { return fNumberOfLongMetrics; }
  void SetNumberOfLongMetrics(uint16_t aValue) { fNumberOfLongMetrics = aValue; }
  int32_t Count() const { return fShared ? static_cast<int32_t>(fSharedCount) : static_cast<int32_t>(fEntries.size()); }
  const std::vector<TEntry>& Entries() const;

  // Raises FontException when numberOfLongMetrics is 0 while the font has glyphs.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // As LoadFromBytes, reading the metrics where they lie in aBytes, which aOwner keeps, until the
  // first change or Entries decodes them as LoadFromBytes does (a read-only font never does).
  void LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner);
  // Runs UpdateNumberOfLongMetrics first.
  std::vector<uint8_t> SaveToBytes() override;

  // Outside the entries hmtx raises "GetHorizontalMetricsLeftSide" and "GetHorizontalMetricsWidth",
  // vmtx names the table, the value and the index.
  int16_t SideBearing(int32_t aIndex) const;
  uint16_t Advance(int32_t aIndex) const;
  void SetSideBearing(int32_t aIndex, int16_t aValue);
  // A negative advance becomes 0.
  void SetAdvance(int32_t aIndex, int32_t aValue);
  void AddMetrics(int16_t aSideBearing, int32_t aAdvance);
  void Insert(int32_t aGlyphIndex);
  void Delete(int32_t aGlyphIndex);
  void Swap(int32_t aIndex1, int32_t aIndex2);
  void Clear();
  // The smallest pair count that keeps every advance: the trailing run of the last advance is
  // stored once (never fewer than 2 pairs when there are 2 entries or more).
  void UpdateNumberOfLongMetrics();

 protected:
  TLongMetricsTable(std::string_view aTableTag, std::string_view aName) : TBinaryTable(aTableTag), fName(aName) {}
  void CheckIndex(int32_t aIndex, std::string_view aWhat) const;
  // CheckIndex, except that hmtx raises aHorizontalGetter alone.
  void CheckGetterIndex(int32_t aIndex, std::string_view aWhat, const char* aHorizontalGetter) const;
  // The entry aIndex (inside Count) as LoadFromBytes decodes it.
  TEntry EntryAt(size_t aIndex) const;
  // Bytes read in place become the entries LoadFromBytes makes of them.
  void Decode() const;
  void CheckLoad() const;

  std::string fName;  // "hmtx" or "vmtx", in messages
  mutable std::vector<TEntry> fEntries;
  // The bytes read in place (kept by fShared), with the pair and glyph counts they were read with.
  mutable std::span<const uint8_t> fSharedBytes;
  mutable std::shared_ptr<const void> fShared;
  size_t fSharedPairs = 0, fSharedCount = 0;
  uint16_t fNumberOfLongMetrics = 0;
  uint16_t fNumGlyphs = 0;
};

class TTableHmtx : public TLongMetricsTable {
 public:
  explicit TTableHmtx(std::string_view aTableTag = "hmtx");
  uint16_t numberOfHMetrics() const { return fNumberOfLongMetrics; }
  void SetNumberOfHMetrics(uint16_t aValue) { fNumberOfLongMetrics = aValue; }
  THmtxMetrics Metrics(int32_t aIndex) const { return {Advance(aIndex), SideBearing(aIndex)}; }
  // Integer mean of all advances (0 without entries), of the non-zero ones (0 when none).
  int32_t CalculatedAvgCharWidthVersion012() const;
  int32_t CalculatedAvgCharWidthVersion3() const;
  bool AllowRepeatLastWidth = true;
};

class TTableVmtx : public TLongMetricsTable {
 public:
  explicit TTableVmtx(std::string_view aTableTag = "vmtx");
  TVmtxMetrics Metrics(int32_t aIndex) const { return {Advance(aIndex), SideBearing(aIndex)}; }
};

}  // namespace vm::fe
