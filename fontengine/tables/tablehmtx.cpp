#include "fontengine/tables/tablehmtx.h"

#include <algorithm>
#include <utility>

namespace vm::fe {

TTableHmtx::TTableHmtx(std::string_view aTableTag) : TLongMetricsTable(aTableTag, "hmtx") {
  CheckTableTag("TTableHmtx", "hmtx", aTableTag);
}
TTableVmtx::TTableVmtx(std::string_view aTableTag) : TLongMetricsTable(aTableTag, "vmtx") {
  CheckTableTag("TTableVmtx", "vmtx", aTableTag);
}

void TLongMetricsTable::CheckLoad() const {
  if (fNumberOfLongMetrics == 0 && fNumGlyphs > 0)
    RaiseFontException(fName == "hmtx" ? "hmtx numberOfHMetrics is zero while numGlyphs>0 !!"
                                       : "vmtx numOfLongVerMetrics is zero while numGlyphs>0 !!");
}

void TLongMetricsTable::LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner) {
  if (!aOwner) return LoadFromBytes(aBytes);
  fEntries.clear();
  fShared.reset();
  fSharedBytes = {};
  CheckLoad();
  fSharedBytes = aBytes;
  fSharedPairs = fNumberOfLongMetrics;
  fSharedCount = fNumGlyphs;
  fShared = std::move(aOwner);
}

namespace {
// Entry aIndex of a table of aPairs long metrics (at least one), as the reader finds it: past the
// pairs, the last pair's advance with the entry's own side bearing; past the end, 0.
TLongMetricsTable::TEntry EntryIn(const TPaddedReader& aReader, size_t aPairs, size_t aIndex) {
  if (aIndex < aPairs) return {aReader.U16(4 * aIndex), aReader.S16(4 * aIndex + 2)};
  return {aReader.U16(4 * (aPairs - 1)), aReader.S16(4 * aPairs + 2 * (aIndex - aPairs))};
}
}  // namespace

TLongMetricsTable::TEntry TLongMetricsTable::EntryAt(size_t aIndex) const {
  if (!fShared) return fEntries[aIndex];
  return EntryIn(TPaddedReader(fSharedBytes), fSharedPairs, aIndex);
}

void TLongMetricsTable::Decode() const {
  if (!fShared) return;
  std::vector<TEntry> entries(fSharedCount);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = EntryAt(i);
  fEntries = std::move(entries);
  fShared.reset();
  fSharedBytes = {};
}

const std::vector<TLongMetricsTable::TEntry>& TLongMetricsTable::Entries() const {
  Decode();
  return fEntries;
}

void TLongMetricsTable::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fEntries.clear();
  fShared.reset();
  fSharedBytes = {};
  CheckLoad();
  const TPaddedReader r(aBytes);
  const size_t pairs = fNumberOfLongMetrics;
  fEntries.resize(fNumGlyphs);
  for (size_t i = 0; i < fNumGlyphs; ++i) fEntries[i] = EntryIn(r, pairs, i);
}

std::vector<uint8_t> TLongMetricsTable::SaveToBytes() {
  Decode();
  UpdateNumberOfLongMetrics();
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  for (size_t i = 0; i < fEntries.size(); ++i) {
    if (i < fNumberOfLongMetrics) w.WriteUInt16(fEntries[i].Advance);
    w.WriteInt16(fEntries[i].SideBearing);
  }
  return out;
}

void TLongMetricsTable::CheckIndex(int32_t aIndex, std::string_view aWhat) const {
  if (aIndex < 0 || aIndex >= Count()) RaiseFontExceptionFmt("%s %s index %d out of range", {fName, aWhat, aIndex});
}

// The horizontal getters name themselves in their message, as the table's callers know them.
void TLongMetricsTable::CheckGetterIndex(int32_t aIndex, std::string_view aWhat, const char* aHorizontalGetter) const {
  if (fName == "hmtx" && (aIndex < 0 || aIndex >= Count())) RaiseFontException(aHorizontalGetter);
  CheckIndex(aIndex, aWhat);
}

int16_t TLongMetricsTable::SideBearing(int32_t aIndex) const {
  CheckGetterIndex(aIndex, "side bearing", "GetHorizontalMetricsLeftSide");
  return EntryAt(static_cast<size_t>(aIndex)).SideBearing;
}
uint16_t TLongMetricsTable::Advance(int32_t aIndex) const {
  CheckGetterIndex(aIndex, "advance", "GetHorizontalMetricsWidth");
  return EntryAt(static_cast<size_t>(aIndex)).Advance;
}
void TLongMetricsTable::SetSideBearing(int32_t aIndex, int16_t aValue) {
  CheckIndex(aIndex, "side bearing");
  Decode();
  fEntries[static_cast<size_t>(aIndex)].SideBearing = aValue;
}
void TLongMetricsTable::SetAdvance(int32_t aIndex, int32_t aValue) {
  CheckIndex(aIndex, "advance");
  Decode();
  fEntries[static_cast<size_t>(aIndex)].Advance = static_cast<uint16_t>(std::clamp(aValue, 0, 0xFFFF));
}
void TLongMetricsTable::AddMetrics(int16_t aSideBearing, int32_t aAdvance) {
  Decode();
  fEntries.push_back({static_cast<uint16_t>(std::clamp(aAdvance, 0, 0xFFFF)), aSideBearing});
  fNumGlyphs = static_cast<uint16_t>(fEntries.size());
}
void TLongMetricsTable::Insert(int32_t aGlyphIndex) {
  if (aGlyphIndex < 0 || aGlyphIndex > Count()) CheckIndex(aGlyphIndex, "insert");
  Decode();
  fEntries.insert(fEntries.begin() + aGlyphIndex, TEntry{});
  ++fNumGlyphs;
}
void TLongMetricsTable::Delete(int32_t aGlyphIndex) {
  CheckIndex(aGlyphIndex, "delete");
  Decode();
  fEntries.erase(fEntries.begin() + aGlyphIndex);
  if (fNumGlyphs > 0) --fNumGlyphs;
}
void TLongMetricsTable::Swap(int32_t aIndex1, int32_t aIndex2) {
  CheckIndex(aIndex1, "swap");
  CheckIndex(aIndex2, "swap");
  Decode();
  std::swap(fEntries[static_cast<size_t>(aIndex1)], fEntries[static_cast<size_t>(aIndex2)]);
}
void TLongMetricsTable::Clear() {
  fEntries.clear();
  fShared.reset();
  fSharedBytes = {};
  fNumGlyphs = 0;
  fNumberOfLongMetrics = 0;
}

void TLongMetricsTable::UpdateNumberOfLongMetrics() {
  Decode();
  if (fEntries.size() < 2) {
    fNumberOfLongMetrics = static_cast<uint16_t>(fEntries.size());
    return;
  }
  const uint16_t last = fEntries.back().Advance;
  size_t k = fEntries.size() - 1;
  while (k > 1 && fEntries[k - 1].Advance == last) --k;
  fNumberOfLongMetrics = static_cast<uint16_t>(k + 1);
}

int32_t TTableHmtx::CalculatedAvgCharWidthVersion012() const {
  Decode();
  if (fEntries.empty()) return 0;
  int64_t sum = 0;
  for (const TEntry& e : fEntries) sum += e.Advance;
  return static_cast<int32_t>(sum / static_cast<int64_t>(fEntries.size()));
}
int32_t TTableHmtx::CalculatedAvgCharWidthVersion3() const {
  Decode();
  int64_t sum = 0, n = 0;
  for (const TEntry& e : fEntries)
    if (e.Advance != 0) sum += e.Advance, ++n;
  return n == 0 ? 0 : static_cast<int32_t>(sum / n);
}

}  // namespace vm::fe
