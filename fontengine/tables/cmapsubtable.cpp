/*
 * Decodes one cmap subtable of format 0, 2, 4, 6, 12, 13 or 14 into a flat list of character and
 * glyph pairs, or for format 14 into variation sequences, and then answers lookups and edits on
 * the pairs. LoadFromBytes resets the reading state, cuts the subtable's window out of the table
 * and hands it to the reader of its format. The readers share a work budget, a cap on the entries
 * and the flag fCapWarned, which together bound what a damaged table can cost. Lookups scan the
 * list from the front, so its order decides which of several matches is found.
 */
#include "fontengine/tables/cmapsubtable.h"

#include <algorithm>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/tablereader.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

// ---- reading ----

bool TCmapEncodingSubTable::Step() {
  // The budget is tested before it is lowered, since the unsigned counter would wrap at zero.
  // Setting fCapWarned does two things: it keeps the message to one per load and it stops the
  // loops that test the flag.
  if (fWork == 0) {
    if (!fCapWarned)
      TWarningCollector::AddFmt("[cmap encoding format %d] the table takes too much work; the rest is not read", {fFormat});
    fCapWarned = true;
    return false;
  }
  --fWork;
  return true;
}

// Spends a unit of work before anything is checked, so a rejected pair costs as much as a stored
// one. A limit of 0 means that only the 16-bit bound applies; with a limit of 100, glyph 99 is
// kept and glyph 100 is counted as invalid. Glyph 0 passes and is stored like another.
void TCmapEncodingSubTable::Produce(int64_t aCharacter, uint64_t aGlyph) {
  if (!Step()) return;
  // A glyph index has 16 bits: a group of format 12 running past 65535 does not wrap around.
  if (aGlyph > 0xFFFF || (fLimit != 0 && aGlyph >= fLimit)) {
    if (++fInvalidGlyphs <= cMaxInvalidGlyphWarnings)
      TWarningCollector::AddFmt("[cmap encoding format %d] A character maps to an invalid glyphindex %d.", {fFormat, aGlyph});
    return;
  }
  if (fMappings.size() >= fCap) {
    if (!fCapWarned)
      TWarningCollector::AddFmt("[cmap encoding format %d] more than %d mappings; the rest is not read",
                                {fFormat, static_cast<int64_t>(fCap)});
    fCapWarned = true;  // ends the subtable's loops
    return;
  }
  fMappings.push_back({static_cast<int32_t>(aCharacter), static_cast<uint16_t>(aGlyph)});
}

// Gives this one subtable the full budget and drops what is left of it.
void TCmapEncodingSubTable::LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset, uint16_t aInitialNumGlyphs) {
  size_t work = cMaxTableWork;
  LoadFromBytes(aTable, aOffset, aInitialNumGlyphs, work);
}

// aWork goes in as the work still allowed and comes out as what remains, so a caller passing the
// same variable for several subtables bounds them together.
void TCmapEncodingSubTable::LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset, uint16_t aInitialNumGlyphs,
                                          size_t& aWork) {
  fMappings.clear();
  fWork = aWork;
  fLimit = aInitialNumGlyphs;
  fCapWarned = false;
  fInvalidGlyphs = 0;
  const TPaddedReader table(aTable);
  fFormat = table.U16(aOffset);
  // An offset past the end is pulled back to the end, which gives an empty window; subspan must
  // not be given an offset beyond the size.
  if (aOffset >= aTable.size()) aOffset = aTable.size();
  // The subtable's window: its length field, cut at the table's end. A 16-bit length of a format
  // 4 subtable that is too short for its own arrays (a length that wrapped) gives way to the
  // table's end.
  uint64_t length = 0;
  switch (fFormat) {
    case 12:
    case 13:
      length = table.U32(aOffset + 4);
      break;
    case 14:
      length = table.U32(aOffset + 2);
      break;
    default:
      length = table.U16(aOffset + 2);
      // The fixed fields and the four arrays take 16 bytes plus 8 for each segment, and the field
      // at offset 6 holds twice the segment count. With 2 segments it reads 4, so a length below
      // 32 is not believed.
      if (fFormat == 4 && length < 16 + 4 * static_cast<uint64_t>(table.U16(aOffset + 6))) length = aTable.size();
  }
  const size_t end = static_cast<size_t>(std::min<uint64_t>(aTable.size(), aOffset + length));
  const std::span<const uint8_t> sub = aTable.subspan(aOffset, end - aOffset);
  fCap = (fFormat >= 12) ? cMaxPairs32 : cMaxPairs16;
  switch (fFormat) {
    case 0: ReadFormat0(sub); break;
    case 2: ReadFormat2(sub); break;
    case 4: ReadFormat4(sub); break;
    case 6: ReadFormat6(sub); break;
    case 12:
    case 13: ReadFormat12Or13(sub); break;
    case 14: ReadFormat14(sub); break;
    default:
      TWarningCollector::AddFmt("Unsupported cmap encoding format: Format %d", {fFormat});
      // The pairs were emptied above, so an unknown format leaves an empty subtable that counts as
      // format 4.
      fFormat = 4;
  }
  if (fInvalidGlyphs > cMaxInvalidGlyphWarnings)
    TWarningCollector::AddFmt("[cmap encoding format %d] %d more characters map to invalid glyph indexes.",
                              {fFormat, static_cast<int64_t>(fInvalidGlyphs - cMaxInvalidGlyphWarnings)});
  fLimit = 0;
  aWork = fWork;
}

void TCmapEncodingSubTable::ReadFormat0(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  const uint16_t length = r.U16(2);
  fLanguage = r.U16(4);
  if (length <= 6) {
    TWarningCollector::AddFmt("Cmap Format 0 seems to be empty as the length value is %d bytes", {length});
    return;
  }
  if (length - 6 > 256)
    TWarningCollector::AddFmt("Length Cmap Format 0 is limited to 256 glyphs, while this table has a length value of %d bytes",
                              {length});
  // The 6 header bytes are not glyphs: a length of 262 gives the full 256 codes, a length of 106
  // only the codes 0 to 99.
  const size_t count = std::min<size_t>(length - 6, 256);
  for (size_t c = 0; c < count && !fCapWarned; ++c) Produce(static_cast<int64_t>(c), r.U8(6 + c));
}

void TCmapEncodingSubTable::ReadFormat2(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  const uint16_t length = r.U16(2);
  fLanguage = r.U16(4);
  // The 256 keys alone take 512 bytes.
  if (length < 512) return;
  constexpr size_t cSubHeaders = 6 + 512;
  bool zeroDone = false;
  for (uint32_t high = 0; high < 256 && Step(); ++high) {
    const uint16_t key = r.U16(6 + 2 * high);
    // Key 0 stands for the single-byte codes. Many high bytes usually carry it, so its subheader
    // is read for the first of them only; otherwise the same codes would be added again for each.
    if (key == 0) {
      if (zeroDone) continue;
      zeroDone = true;
    }
    // The key is already a byte offset into the subheaders, 8 for each, so it is added unscaled:
    // key 16 leads to 518 + 16 = 534.
    const size_t header = cSubHeaders + key;
    const uint16_t firstCode = r.U16(header), entryCount = r.U16(header + 2);
    const int16_t idDelta = r.S16(header + 4);
    const uint16_t idRangeOffset = r.U16(header + 6);
    const uint32_t base = key == 0 ? 0 : high * 256;
    // The range offset counts from its own position, 6 bytes into the subheader.
    size_t at = header + 6 + idRangeOffset;
    for (uint32_t k = 0; k < entryCount && !fCapWarned; ++k) {
      const uint32_t low = firstCode + k;
      if (low > 255) {
        Produce(base + low, 0);
        continue;
      }
      const uint16_t v = r.U16(at);
      at += 2;
      // An entry of 0 means no glyph and is left out before the delta could turn it into one. The
      // sum is taken modulo 65536: entry 5 with delta -3 gives glyph 2.
      if (v != 0) Produce(base + low, static_cast<uint16_t>(v + idDelta));
    }
  }
}

void TCmapEncodingSubTable::ReadFormat4(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  fLanguage = r.U16(4);
  const size_t segCount = r.U16(6) / 2;
  const TBinarySearchHeader expected = InitBinarySearchHeader(static_cast<uint32_t>(segCount), 2);
  const TBinarySearchHeader found{r.U16(8), r.U16(10), r.U16(12)};
  WarnBinarySearchHeader(found, expected, "Cmap SubtableFormat4");
  if (segCount == 0) RaiseFontException("Cmap Format 4 NumberOfSegments=0 !");
  // The two extra bytes are the pad between the end codes and the start codes. With 2 segments the
  // arrays start at 14, 20, 24 and 28, and the glyph array follows at 32.
  const size_t endCodes = 14, startCodes = endCodes + 2 * segCount + 2;
  const size_t deltas = startCodes + 2 * segCount, rangeOffsets = deltas + 2 * segCount;
  const uint16_t pad = r.U16(endCodes + 2 * segCount);
  if (pad != 0) TWarningCollector::AddFmt("[cmap encoding format 4] ReservedPad in cmap should be 0 but is %d", {pad});
  // The pairs get their room at once: as many as the segments span, within the cap and the work left.
  size_t spanned = 0;
  for (size_t i = 0; i < segCount; ++i) {
    const uint32_t endCode = r.U16(endCodes + 2 * i), startCode = r.U16(startCodes + 2 * i);
    // A segment whose end lies before its start adds nothing; the unsigned difference would
    // otherwise wrap to a huge count.
    if (endCode >= startCode) spanned += endCode - startCode + 1;
  }
  // The minimum matters because overlapping segments can span far more characters than may be
  // stored.
  fMappings.reserve(std::min({spanned, fCap, fWork}));
  // Every segment is read, the last one too, so that a mapping of U+FFFF is kept.
  for (size_t i = 0; i < segCount && Step(); ++i) {
    const uint32_t endCode = r.U16(endCodes + 2 * i), startCode = r.U16(startCodes + 2 * i);
    const uint16_t delta = r.U16(deltas + 2 * i), rangeOffset = r.U16(rangeOffsets + 2 * i);
    if (rangeOffset == 0) {
      // The counter has 32 bits, so a segment ending at 65535 still ends the loop. The glyph is
      // the sum modulo 65536: character 65 with delta 65475 gives 65540, which is glyph 4.
      for (uint32_t c = startCode; c <= endCode && !fCapWarned; ++c) ProduceGlyph16(c, static_cast<uint16_t>(c + delta));
    } else {
      // The range offset counts from the segment's own entry in the range offset array, hence the
      // 2 * i. With 2 segments, segment 0 with offset 4 and segment 1 with offset 2 both reach 32,
      // the start of the glyph array.
      const size_t glyphs = rangeOffsets + 2 * i + rangeOffset;
      for (uint32_t c = startCode; c <= endCode && !fCapWarned; ++c) {
        const uint16_t v = r.U16(glyphs + 2 * (c - startCode));
        // Glyph 0 from the array stays 0, since the delta applies to real glyphs only.
        ProduceGlyph16(c, v != 0 && delta != 0 ? static_cast<uint16_t>(v + delta) : v);
      }
    }
  }
}

void TCmapEncodingSubTable::ReadFormat6(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  const uint16_t length = r.U16(2);
  fLanguage = r.U16(4);
  if (length == 0) return;
  const uint32_t firstCode = r.U16(6), entryCount = r.U16(8);
  for (uint32_t k = 0; k < entryCount && !fCapWarned; ++k) Produce(firstCode + k, r.U16(10 + 2 * k));
}

void TCmapEncodingSubTable::ReadFormat12Or13(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  fLanguage = r.U32(8);
  // The group count is cut to the 12-byte groups that fit behind the 16-byte header: a window of
  // 40 bytes holds 2, whatever the field says. The inner minimum keeps the subtraction from
  // wrapping in a window shorter than the header.
  const uint64_t numGroups = std::min<uint64_t>(r.U32(12), (aSub.size() - std::min<size_t>(aSub.size(), 16)) / 12);
  for (uint64_t g = 0; g < numGroups && Step(); ++g) {
    const size_t at = 16 + 12 * static_cast<size_t>(g);
    const uint32_t start = r.U32(at), end = r.U32(at + 4), glyph = r.U32(at + 8);
    if (start > 0x10FFFF || end > 0x10FFFF || end < start) {
      TWarningCollector::AddFmt("[cmap encoding format %d] invalid character range %d-%d.", {fFormat, start, end});
      continue;
    }
    for (uint32_t c = start; c <= end && !fCapWarned; ++c) {
      // Format 12 counts the glyph up along the group, format 13 gives the whole group one glyph.
      // The sum has 64 bits so that a large start glyph cannot wrap back into the valid range; a
      // result above 65535 goes to Produce, which counts it as invalid.
      const uint64_t g = fFormat == 12 ? uint64_t{glyph} + (c - start) : uint64_t{glyph};
      if (g <= 0xFFFF) ProduceGlyph16(c, static_cast<uint16_t>(g));
      else Produce(c, g);
    }
  }
}

void TCmapEncodingSubTable::ReadFormat14(std::span<const uint8_t> aSub) {
  const TPaddedReader r(aSub);
  fSequences.clear();
  const uint64_t records = std::min<uint64_t>(r.U32(6), (aSub.size() - std::min<size_t>(aSub.size(), 10)) / 11);
  // Asking costs a unit of work, so records and ranges that yield nothing use up the budget too.
  auto full = [&] { return fSequences.size() >= fCap || !Step(); };
  for (uint64_t i = 0; i < records && !full(); ++i) {
    const size_t at = 10 + 11 * static_cast<size_t>(i);
    const int32_t selector = static_cast<int32_t>(r.U24(at));
    const uint32_t defaultOffset = r.U32(at + 3), nonDefaultOffset = r.U32(at + 7);
    if (defaultOffset != 0 && r.Has(defaultOffset, 4)) {
      const uint64_t ranges = std::min<uint64_t>(r.U32(defaultOffset), (aSub.size() - defaultOffset - 4) / 4);
      for (uint64_t k = 0; k < ranges && !full(); ++k) {
        const size_t range = defaultOffset + 4 + 4 * static_cast<size_t>(k);
        const int32_t start = static_cast<int32_t>(r.U24(range));
        const int32_t additional = r.U8(range + 3);
        // A default range names no glyph, so the negated character is stored in the glyph's place:
        // U+4E00 becomes -19968. The range includes its end, so an additional count of 0 still
        // gives one character.
        for (int32_t c = start; c <= start + additional && !full(); ++c) AddSequence(c, selector, -c);
      }
    }
    if (nonDefaultOffset != 0 && r.Has(nonDefaultOffset, 4)) {
      const uint64_t count = std::min<uint64_t>(r.U32(nonDefaultOffset), (aSub.size() - nonDefaultOffset - 4) / 5);
      for (uint64_t k = 0; k < count && !full(); ++k) {
        const size_t m = nonDefaultOffset + 4 + 5 * static_cast<size_t>(k);
        AddSequence(static_cast<int32_t>(r.U24(m)), selector, r.U16(m + 3));
      }
    }
  }
}

// ---- lookups and editing ----

int32_t TCmapEncodingSubTable::GetGlyphIndex(int32_t aCharacter) const {
  for (const auto& m : fMappings)
    if (m.Character == aCharacter) return m.GlyphIndex;
  return -1;
}

bool TCmapEncodingSubTable::HasCharacter(int32_t aCharacter) const {
  return std::any_of(fMappings.begin(), fMappings.end(), [aCharacter](const auto& m) { return m.Character == aCharacter; });
}

bool TCmapEncodingSubTable::GlyphHasMappings(int32_t aGlyphIndex) const {
  return std::any_of(fMappings.begin(), fMappings.end(), [&](const auto& m) { return m.GlyphIndex == aGlyphIndex; });
}

// First means first in list order, which is the lowest character only after SortTheMappings.
int32_t TCmapEncodingSubTable::GlyphsFirstMapping(int32_t aGlyphIndex) const {
  for (const auto& m : fMappings)
    if (m.GlyphIndex == aGlyphIndex) return m.Character;
  return -1;
}

bool TCmapEncodingSubTable::HasCharacterInUnicodeRange(int32_t aRangeStart, int32_t aRangeEnd) const {
  return std::any_of(fMappings.begin(), fMappings.end(), [&](const auto& m) {
    return m.GlyphIndex != 0 && m.Character >= aRangeStart && m.Character <= aRangeEnd;
  });
}

// The sort is stable, so pairs with the same character keep their order and GetGlyphIndex gives
// the same answer before and after.
void TCmapEncodingSubTable::SortTheMappings() {
  std::stable_sort(fMappings.begin(), fMappings.end(),
                   [](const auto& a, const auto& b) { return a.Character < b.Character; });
}

void TCmapEncodingSubTable::DeleteCharacterValue(uint16_t aGlyphIndex, int32_t aCharacter) {
  std::erase_if(fMappings, [&](const auto& m) { return m.GlyphIndex == aGlyphIndex && m.Character == aCharacter; });
}

// Follows the removal of a glyph from the font: after deleting glyph 5, glyph 6 becomes 5. The
// pairs of the deleted glyph must go first, or those moved down to its index would be erased with
// them.
void TCmapEncodingSubTable::DeleteGlyphMappings(int32_t aGlyphIndex) {
  ClearGlyphMappings(aGlyphIndex);
  for (auto& m : fMappings)
    if (m.GlyphIndex > aGlyphIndex) --m.GlyphIndex;
}

void TCmapEncodingSubTable::ClearGlyphMappings(int32_t aGlyphIndex) {
  std::erase_if(fMappings, [&](const auto& m) { return m.GlyphIndex == aGlyphIndex; });
}

// Makes room for a new glyph, which starts without mappings: inserting at 5 turns 5 into 6 and
// leaves 4 alone.
void TCmapEncodingSubTable::InsertGlyphMappings(int32_t aGlyphIndex) {
  for (auto& m : fMappings)
    if (m.GlyphIndex >= aGlyphIndex) ++m.GlyphIndex;
}

void TCmapEncodingSubTable::Swap(int32_t aIndex1, int32_t aIndex2) {
  for (auto& m : fMappings) {
    if (m.GlyphIndex == aIndex1)
      m.GlyphIndex = static_cast<uint16_t>(aIndex2);
    else if (m.GlyphIndex == aIndex2)
      m.GlyphIndex = static_cast<uint16_t>(aIndex1);
  }
}

bool TCmapEncodingSubTable::RemoveInvalidMappings(int32_t aNumberOfGlyphs) {
  const size_t before = fMappings.size();
  std::erase_if(fMappings, [&](const auto& m) {
    if (m.GlyphIndex <= aNumberOfGlyphs) return false;
    TWarningCollector::AddFmt(
        "[fixed] TCmapEncodingSubTable with FSubTableFormat %d has illegal mapping from glyph index %d to character %d.",
        {fFormat, m.GlyphIndex, m.Character});
    return true;
  });
  return fMappings.size() != before;
}

void TCmapEncodingSubTable::RemoveAbove64K() {
  std::erase_if(fMappings, [](const auto& m) { return m.Character > 0xFFFF; });
}

// Replaces Mac codes by Unicode values and drops pairs without a positive value or with glyph 0.
// The list is not sorted again, and Mac Roman order is not Unicode order: 0x87 is U+00E1 but 0x88
// is U+00E0.
void TCmapEncodingSubTable::ConvertFromMacToMicrosoftUnicodeBMPOnly() {
  std::erase_if(fMappings, [](auto& m) {
    m.Character = MacRomanToUnicode(m.Character);
    return m.Character <= 0 || m.GlyphIndex == 0;
  });
}

// The arguments carry values in as well as out: a first or last character of 0 or less counts as
// not yet set, others are only widened, so results can be gathered over several subtables.
// Starting from 0, the pairs 65 to 3, 32 to 1 and 97 to 7 give first 32 with glyph 1 and last 97
// with glyph 7. Without a pair for a nonzero glyph they stay as they were.
void TCmapEncodingSubTable::GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                                                 int32_t& aLastCharIndexIndex) const {
  for (const auto& m : fMappings) {
    if (m.GlyphIndex == 0) continue;
    if (aFirstIndex <= 0 || m.Character < aFirstIndex) {
      aFirstIndex = m.Character;
      aFirstCharIndexIndex = m.GlyphIndex;
    }
    if (aLastIndex <= 0 || m.Character > aLastIndex) {
      aLastIndex = m.Character;
      aLastCharIndexIndex = m.GlyphIndex;
    }
  }
}

// Copies by writing the source out and reading it back, with no glyph limit.
void TCmapEncodingSubTable::Assign(TCmapEncodingSubTable& aSource) {
  const std::vector<uint8_t> bytes = aSource.SaveToBytes();
  // Loading empties the sequences only for format 14, so old ones would otherwise survive the copy
  // of another format.
  fSequences.clear();
  LoadFromBytes(bytes, 0, 0);
}

}  // namespace vm::fe
