/*
 * Turns kerning bytes into a flat pair list and back, with a second, simpler count-prefixed form
 * for streams. Both loaders feed AddKerningPairNew, which caps the list and marks it unsorted.
 * SortPairs restores the order by left then right glyph, which RemoveDuplicates relies on and
 * SaveToBytes writes. The table loader replaces the list and removes duplicates, whereas the
 * stream loader appends to what is there and leaves duplicates in.
 */
#include "fontengine/tables/tablekern.h"

#include <algorithm>

#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

TTableKern::TTableKern(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableKern", "kern", aTableTag);
}

void TTableKern::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fPairs.clear();
  const TPaddedReader r(aBytes);
  Version = r.U16(0);
  const size_t nTables = r.U16(2);
  size_t at = 4;
  bool read = false;
  // A subtable whose 6-byte header does not fit ends the walk, whatever nTables claims.
  for (size_t t = 0; t < nTables && r.Has(at, 6); ++t) {
    const uint16_t subVersion = r.U16(at), length = r.U16(at + 2), coverage = r.U16(at + 4);
    const int format = coverage >> 8;
    if (format == 0 && subVersion == 0) {
      if (!read) {
        read = true;
        const size_t nPairs = r.U16(at + 6);
        const TBinarySearchHeader expected = InitBinarySearchHeader(static_cast<uint32_t>(nPairs), 6);
        const TBinarySearchHeader found{r.U16(at + 8), r.U16(at + 10), r.U16(at + 12)};
        // The search fields are compared for the warning alone; reading relies on nPairs and the
        // table's size.
        WarnBinarySearchHeader(found, expected, "Kern SubtableFormat0");
        // Pairs past the table's end are not read (they would all be (0, 0, 0)).
        const size_t whole = std::min(nPairs, (r.Size() - std::min(r.Size(), at + 14)) / 6);
        // The inner min keeps the unsigned subtraction from wrapping when the pairs would start
        // past the end. With 40 bytes and at = 4, (40 - 18) / 6 gives 3 whole pairs, even if
        // nPairs says 10.
        fPairs.reserve(whole);
        for (size_t i = 0; i < whole; ++i) {
          const size_t p = at + 14 + 6 * i;
          AddKerningPairNew(r.U16(p), r.U16(p + 2), r.S16(p + 4));
        }
        RemoveDuplicates();
      }
    } else if (format == 0) {
      TWarningCollector::AddFmt("Unsupported Kern SubtableVersion: FormatType %d SubtableVersion %d.", {format, subVersion});
    } else if (format == 2) {
      TWarningCollector::AddFmt("Unsupported Kern FormatType %d Version %d.", {format, subVersion});
    } else {
      TWarningCollector::AddFmt("Unknown Kern FormatType %d Version %d.", {format, subVersion});
    }
    if (length == 0) break;  // the next subtable would be this one again
    at += length;
  }
}

std::vector<uint8_t> TTableKern::SaveToBytes() {
  SortPairs();
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(Version);
  w.WriteUInt16(fPairs.empty() ? 0 : 1);
  if (fPairs.empty()) return out;
  const auto n = static_cast<uint32_t>(fPairs.size());
  const TBinarySearchHeader h = InitBinarySearchHeader(n, 6);
  // The length counts the 14 header bytes as well as the pairs: 2 pairs give 26, for a table of 30
  // bytes with the 4 in front.
  for (uint16_t v : {uint16_t{0}, static_cast<uint16_t>(6 * n + 14), uint16_t{1}, static_cast<uint16_t>(n),
                     h.searchRange, h.entrySelector, h.rangeShift})
    w.WriteUInt16(v);
  for (const TKerningPairEx& p : fPairs) {
    w.WriteUInt16(p.Left);
    w.WriteUInt16(p.Right);
    w.WriteInt16(p.Value);
  }
  return out;
}

void TTableKern::AddKerningPairNew(uint16_t aGlyphLeft, uint16_t aGlyphRight, int16_t aKernValue) {
  // The cap keeps the pair count within the 16-bit fields that both saved forms use.
  if (fPairs.size() > cMaxPairs - 1) return;
  fPairs.push_back({aGlyphLeft, aGlyphRight, aKernValue});
  fPairsAreSorted = false;
}

void TTableKern::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds");
  // Erasing keeps the remaining order, so fPairsAreSorted stays valid.
  fPairs.erase(fPairs.begin() + aIndex);
}

int32_t TTableKern::KerningPairIndex(uint16_t aLeft, uint16_t aRight) const {
  // A linear scan, so it works on an unsorted list too.
  for (size_t i = 0; i < fPairs.size(); ++i)
    if (fPairs[i].Left == aLeft && fPairs[i].Right == aRight) return static_cast<int32_t>(i);
  return -1;
}

// The sort must be stable: RemoveDuplicates keeps the first of equal pairs, which is then the one
// added first.
void TTableKern::SortPairs() {
  if (fPairsAreSorted) return;
  const auto less = [](const TKerningPairEx& a, const TKerningPairEx& b) {
    return a.Left != b.Left ? a.Left < b.Left : a.Right < b.Right;
  };
  // A table lists its pairs in order: they are only checked, without the sort's room.
  if (!std::is_sorted(fPairs.begin(), fPairs.end(), less)) std::stable_sort(fPairs.begin(), fPairs.end(), less);
  fPairsAreSorted = true;
}

void TTableKern::RemoveDuplicates() {
  if (fPairs.size() < 2) return;
  SortPairs();
  // The first pair of each run stays; the warnings name the dropped pairs from the last one back.
  std::vector<TKerningPairEx> dropped;
  size_t kept = 1;
  // Kept pairs are compacted in place, kept being the next free slot. From (1,2,5), (1,2,7),
  // (1,3,9) the second is dropped and the third moves to slot 1, leaving two.
  for (size_t i = 1; i < fPairs.size(); ++i) {
    if (fPairs[i].Left == fPairs[kept - 1].Left && fPairs[i].Right == fPairs[kept - 1].Right)
      dropped.push_back(fPairs[i]);
    else
      fPairs[kept++] = fPairs[i];
  }
  fPairs.resize(kept);
  for (size_t i = dropped.size(); i-- > 0;)
    TWarningCollector::AddFmt("kern table has same kerning pair twice (%d, %d) (or more).",
                              {dropped[i].Left, dropped[i].Right});
}

void TTableKern::LoadKerningPairsFromStream(TStream& aStream) {
  const uint16_t count = ReadUInt16BE(aStream);
  // Checked before any pair is added, so a short stream leaves the list unchanged.
  if (static_cast<int64_t>(count) * 6 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  for (uint16_t i = 0; i < count; ++i) {
    // Separate declarators fix the order of the two reads; as arguments of one call their order
    // would be unspecified.
    const uint16_t left = ReadUInt16BE(aStream), right = ReadUInt16BE(aStream);
    AddKerningPairNew(left, right, ReadInt16BE(aStream));
  }
}

void TTableKern::SaveKerningPairsToStream(TStream& aStream, TSelectedGlyphList& aSelected) const {
  // The pairs are buffered because the count goes first and is known only after filtering.
  std::vector<uint8_t> body;
  TBigEndianWriter w(body);
  uint16_t written = 0;
  for (size_t i = fPairs.size(); i-- > 0;) {
    const TKerningPairEx& p = fPairs[i];
    if (!aSelected.GetSelected(p.Left) && !aSelected.GetSelected(p.Right)) continue;
    w.WriteUInt16(p.Left);
    w.WriteUInt16(p.Right);
    w.WriteInt16(p.Value);
    ++written;
  }
  WriteUInt16BE(aStream, written);
  WriteAllBytes(aStream, body);
}

}  // namespace vm::fe
