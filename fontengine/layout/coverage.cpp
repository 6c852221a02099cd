/*
 * Reads and writes a list of glyph ids in which the position of an id is its coverage index.
 * Loading picks a reader by the format word, and both readers fetch their whole block through
 * ReadWords before they touch the list. Saving splits the list into runs in its current order and
 * compares the two encoded lengths. Sorting is left to the caller, because SortByGlyphIndex
 * changes the coverage indexes.
 */
#include "fontengine/layout/coverage.h"

#include <algorithm>

#include "fontengine/layout/classdef.h"
#include "fontengine/layout/featuresetobject.h"

namespace vm::fe {

namespace {

// aCount big-endian words in one read; false (nothing read) when the stream holds fewer bytes.
bool ReadWords(TStream& aStream, int64_t aCount, std::vector<uint16_t>& aOut) {
  // The size is checked before the buffer is allocated, so a large count over a short stream
  // reserves nothing.
  if (aCount * 2 > RemainingBytes(aStream)) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(aCount) * 2);
  if (!raw.empty() && aStream.Read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size()))
    return false;
  aOut.resize(static_cast<size_t>(aCount));
  for (size_t i = 0; i < aOut.size(); ++i) aOut[i] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  return true;
}

}  // namespace

int32_t TOpenTypeCoverageTable::IndexOf(uint16_t aGlyphId) const {
  auto it = std::find(fItems.begin(), fItems.end(), aGlyphId);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

void TOpenTypeCoverageTable::LoadFromStream(TStream& aStream) {
  Clear();
  // Fewer than two bytes give format 0, which raises below with the list already cleared.
  const uint16_t format = RemainingBytes(aStream) >= 2 ? ReadUInt16BE(aStream) : 0;
  if (format == 1)
    LoadFromStreamFormat1(aStream, false);
  else if (format == 2)
    LoadFormat2(aStream);
  else
    throw EOTLFTableReaderException("Unsupported Coverage table format");
}

void TOpenTypeCoverageTable::LoadFromStreamFormat1(TStream& aStream, bool aStartWithSecondGlyph) {
  if (RemainingBytes(aStream) < 2) return;
  int64_t count = ReadUInt16BE(aStream);
  // A stored count of 3 then means two words follow; a stored 0 stays 0.
  if (aStartWithSecondGlyph && count > 0) --count;
  if (count == 0) return;
  std::vector<uint16_t> ids;
  if (ReadWords(aStream, count, ids)) fItems.insert(fItems.end(), ids.begin(), ids.end());
}

void TOpenTypeCoverageTable::LoadFormat2(TStream& aStream) {
  if (RemainingBytes(aStream) < 2) return;
  const int64_t ranges = ReadUInt16BE(aStream);
  std::vector<uint16_t> words;
  if (ranges == 0 || !ReadWords(aStream, ranges * 3, words)) return;
  for (int64_t r = 0; r < ranges; ++r) {
    const uint16_t start = words[static_cast<size_t>(3 * r)], end = words[static_cast<size_t>(3 * r + 1)];
    if (end >= start) TOpenTypeFeatureFontStream::ChargeIf(aStream, 2 * (end - start + 1));
    // The counter is wider than the ids: a 16-bit one would wrap to 0 after 65535 and never pass
    // end.
    for (int32_t g = start; g <= end; ++g) fItems.push_back(static_cast<uint16_t>(g));
  }
}

void TOpenTypeCoverageTable::SaveToStreamFormat1(TStream& aStream) const {
  WriteUInt16BE(aStream, 1);
  WriteUInt16BE(aStream, static_cast<uint16_t>(fItems.size()));
  for (uint16_t g : fItems) WriteUInt16BE(aStream, g);
}

void TOpenTypeCoverageTable::SaveToStream(TStream& aStream) const {
  // Runs in list order: a gap, a smaller id or a repeated id starts a new range.
  TCoverageRangeList ranges;
  // Assign also numbers the runs: ids 5, 6, 7, 20 give 5..7 with Data 0 and 20..20 with Data 3.
  // Format 1 then takes 12 bytes against 16 and is chosen.
  ranges.Assign(fItems);
  const size_t format1 = 4 + 2 * fItems.size(), format2 = 4 + 6 * static_cast<size_t>(ranges.Count());
  if (format1 < format2) {
    SaveToStreamFormat1(aStream);
    return;
  }
  WriteUInt16BE(aStream, 2);
  WriteUInt16BE(aStream, static_cast<uint16_t>(ranges.Count()));
  for (const TGlyphRangeEntry& r : ranges.Items()) {
    WriteUInt16BE(aStream, static_cast<uint16_t>(r.StartGlyph));
    WriteUInt16BE(aStream, static_cast<uint16_t>(r.EndGlyph));
    WriteUInt16BE(aStream, static_cast<uint16_t>(r.Data));
  }
}

void TOpenTypeCoverageTable::SortByGlyphIndex() { std::sort(fItems.begin(), fItems.end()); }

void TOpenTypeCoverageTable::AddUnique(int32_t aGlyphIndex) {
  const uint16_t g = static_cast<uint16_t>(aGlyphIndex);
  if (std::find(fItems.begin(), fItems.end(), g) == fItems.end()) fItems.push_back(g);
}

}  // namespace vm::fe
