/*
 * Turns the raw bytes of a cmap subtable into ranges of mapped codes and answers from those ranges
 * how many characters each Unicode block holds and what sits in a grid cell. Rebuild must run
 * first: it stores the bytes, DecodeRanges fills fRanges, and AddRange shares the ranges out over
 * fAvailableBlocks, whose display counts drive the grid methods. A grid cell goes from row to
 * block, from block to a position, and from the position through the ranges to a code and glyph.
 * Type 1 fonts bypass all of this and use the fixed run table.
 */
#include "app/typara/charactermappings.h"

#include <algorithm>
#include <stdexcept>

#include "common/debug/logging.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "platform/codepage.h"

namespace vm::app {

namespace {

// The Type 1 character set in cell order, as runs of consecutive code points.
struct TType1Run {
  // Both ends are inclusive, so a run holds Last - First + 1 cells.
  uint16_t First, Last;
};
// The order of the runs defines the cell indexes, so inserting or moving a run shifts each cell
// after it. The sizes add up to 245 and must stay in step with kType1CharacterCount.
constexpr TType1Run kType1Runs[] = {
    {0x0020, 0x007E}, {0x00A1, 0x00AC}, {0x00AE, 0x00FF}, {0x0131, 0x0131}, {0x0141, 0x0142}, {0x0152, 0x0153},
    {0x0160, 0x0161}, {0x0178, 0x0178}, {0x017D, 0x017E}, {0x0192, 0x0192}, {0x02C6, 0x02C7}, {0x02D8, 0x02DD},
    {0x03C0, 0x03C0}, {0x2013, 0x2014}, {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026},
    {0x2030, 0x2030}, {0x2039, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2113, 0x2113}, {0x2122, 0x2122},
    {0x2126, 0x2126}, {0x212E, 0x212E}, {0x2202, 0x2202}, {0x2206, 0x2206}, {0x220F, 0x220F}, {0x2211, 0x2212},
    {0x221A, 0x221A}, {0x221E, 0x221E}, {0x222B, 0x222B}, {0x2248, 0x2248}, {0x2260, 0x2260}, {0x2264, 0x2265},
    {0x25CA, 0x25CA}, {0xFB01, 0xFB02}};

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Big-endian reads bounded by aLimit.
bool U16(const std::string& aData, uint32_t aLimit, uint64_t aAt, uint16_t& aValue) {
  // The offset is 64 bits wide so that adding the size can't wrap for offsets computed from file
  // values. On failure aValue keeps what it had. Callers must pass a limit no larger than the
  // data, which holds for fLimit because it starts at the data size and is only ever lowered.
  if (aAt + 2 > aLimit) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(aData.data()) + aAt;
  aValue = static_cast<uint16_t>((p[0] << 8) | p[1]);
  return true;
}
bool U32(const std::string& aData, uint32_t aLimit, uint64_t aAt, uint32_t& aValue) {
  if (aAt + 4 > aLimit) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(aData.data()) + aAt;
  aValue = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  return true;
}

}  // namespace

TFontCharacterMappings::TFontCharacterMappings() = default;

TFontCharacterMappings::~TFontCharacterMappings() { Clear(); }

// The platform, encoding and Type 1 flag keep their values here; a successful Rebuild overwrites
// them. fExtendedBlocks also survives, because it is a table shared by successive fonts and not
// data of one font. fAvailableByBlock holds raw pointers to objects owned by fAvailableBlocks, so
// the two have to be emptied together.
void TFontCharacterMappings::Clear() {
  fCMAPData.clear();
  fLimit = 0;
  fFormat = 0;
  fRanges.clear();
  fSegments.clear();
  fBefore.clear();
  fAvailableByBlock.clear();
  fAvailableBlocks.clear();
  fNumGlyphs = 0;
}

void TFontCharacterMappings::Rebuild(int32_t aFontId, const std::string& aFullFontName, uint32_t aPlatformId,
                                     int32_t aEncodingId, std::string aCMAPData, uint32_t aNumberOfGlyphs,
                                     TFontType aFontType) {
  const bool type1 = aFontType == TFontType::ftPostScript;
  if (!type1 && aCMAPData.empty()) {
    Clear();
    TLogCollector::LogFatal("Unexpected summary for font (ffn: %s) with fontid %d - %d, as we need CMAPData!!!",
                            {aFullFontName, aFontId, static_cast<int32_t>(aFontType)});
    return;
  }
  // Clearing before the assignments matters, since Clear would otherwise wipe the new bytes and
  // glyph count.
  Clear();
  fCMAPData = std::move(aCMAPData);
  fPlatformId = aPlatformId;
  fEncodingId = aEncodingId;
  fNumGlyphs = aNumberOfGlyphs;
  fIsType1 = type1;
  BuildUnicodeBlocksFromStream();
}

bool TFontCharacterMappings::IsCodePageSubtable() const {
  return fPlatformId == 3 && fEncodingId >= 3 && fEncodingId <= 5;
}

// Meaningful only after IsCodePageSubtable has returned true; the default branch then stands for
// encoding 5 alone.
uint32_t TFontCharacterMappings::CodePage() const {
  switch (fEncodingId) {
    case 3: return platform::CP_GBK;
    case 4: return platform::CP_BIG5;
    default: return platform::CP_UHC;
  }
}

void TFontCharacterMappings::BuildUnicodeBlocksFromStream() {
  fAvailableByBlock.clear();
  fAvailableBlocks.clear();
  const fe::TUnicodeBlocks& programBlocks = fe::UnicodeBlocks();
  // Built on first use and then kept, because available blocks and the keys of fAvailableByBlock
  // point at its entries.
  if (!fExtendedBlocks) {
    fExtendedBlocks = std::make_unique<fe::TUnicodeBlocks>();
    fExtendedBlocks->Extend(programBlocks);
  }
  // A Type 1 font gets one block holding the whole set and no ranges at all. Lookups test fIsType1
  // before they touch the ranges.
  if (fIsType1) {
    const fe::TUnicodeBlock& set = programBlocks.PostScriptWestern2UnicodeBlock();
    auto block = std::make_unique<fe::TAvailableUnicodeBlock>(&set, set.StartCode);
    block->SetDisplayCount(set.Size);
    fAvailableBlocks.push_back(std::move(block));
    return;
  }
  if (fCMAPData.empty()) {
    TLogCollector::LogError("TFontCharacterMappings.BuildUnicodeBlocksFromStream while not Assigned(fPointerStream)!!!");
    throw std::logic_error("Boo boo!");
  }
  DecodeRanges();
  fOrdered = true;
  // fBefore becomes a running total with one more entry than fRanges. Ranges 0x20-0x7E (95 codes)
  // and 0xA0-0xFF (96 codes) give 0, 95, 191, and the last entry is the number of mapped codes.
  fBefore.assign(1, 0);
  for (size_t i = 0; i < fRanges.size(); ++i) {
    // One range that starts at or below the end of its predecessor is enough to rule out binary
    // search for the whole font. Format 12 groups are kept in table order, so this can happen
    // there.
    if (i > 0 && fRanges[i].First <= fRanges[i - 1].Last) fOrdered = false;
    fBefore.push_back(fBefore.back() + (int64_t(fRanges[i].Last) - fRanges[i].First + 1));
  }
  // These codes are not Unicode values, so sharing them out with AddRange would count them under
  // unrelated blocks. One block takes the full count instead.
  if (IsCodePageSubtable()) {
    int64_t count = 0;
    for (const TRange& r : fRanges) count += int64_t(r.Last) - r.First + 1;
    const fe::TUnicodeBlock& set = fEncodingId == 3   ? programBlocks.PRCBlock()
                                   : fEncodingId == 4 ? programBlocks.Big5Block()
                                                      : programBlocks.WansungBlock();
    auto block = std::make_unique<fe::TAvailableUnicodeBlock>(&set, fRanges.empty() ? set.StartCode
                                                                                     : static_cast<int32_t>(fRanges[0].First));
    block->SetDisplayCount(static_cast<int32_t>(count));
    fAvailableBlocks.push_back(std::move(block));
    return;
  }
  for (const TRange& r : fRanges) AddRange(r.First, r.Last);
}

void TFontCharacterMappings::DecodeRanges() {
  fRanges.clear();
  fSegments.clear();
  const std::string& d = fCMAPData;
  // Until a length field is read the limit is the data size, capped to what 32 bits can hold. Each
  // format then lowers it with min, so a length field larger than the data can't widen the reads.
  fLimit = static_cast<uint32_t>(std::min<size_t>(d.size(), UINT32_MAX));
  // With fewer than two bytes fFormat stays 0 from Clear and no range exists, so lookups find
  // nothing.
  if (!U16(d, fLimit, 0, fFormat)) return;
  switch (fFormat) {
    case 0: {
      uint16_t length = 0;
      // 262 is the 6 header bytes plus one glyph byte for each of the 256 codes. The single range
      // covers all the codes, including those whose glyph byte is 0.
      if (!U16(d, fLimit, 2, length) || length < 262 || fLimit < 262) return;
      fLimit = std::min<uint32_t>(fLimit, length);
      fRanges.push_back({0, 255, 0, 0});
      return;
    }
    case 2: {
      uint16_t length = 0;
      if (!U16(d, fLimit, 2, length) || length < 512) return;
      fLimit = std::min<uint32_t>(fLimit, length);
      bool singleByteDone = false;
      for (uint32_t high = 0; high < 256; ++high) {
        uint16_t key = 0;
        if (!U16(d, fLimit, 6 + 2 * high, key)) return;
        // Key 0 refers to the first sub-header, which serves single-byte codes. Many high bytes
        // can share that key, so only the first of them is expanded; otherwise the same sub-header
        // would be repeated under each one.
        if (key == 0) {
          if (singleByteDone) continue;
          singleByteDone = true;
        }
        // The sub-headers begin after the 6 header bytes and the 256 two-byte keys, at 518. A key
        // is already a byte offset, so key 8 leads to offset 526.
        const uint32_t sub = 518 + key;
        uint16_t firstCode = 0, count = 0;
        if (!U16(d, fLimit, sub, firstCode) || !U16(d, fLimit, sub + 2, count)) return;
        // Without this test a count of 0 would make last equal first - 1, which for first 0 wraps
        // to 0xFFFF and claims every code.
        if (count == 0) continue;
        // High byte 0x81 with first code 0x40 and count 0xBF gives 0x8140 to 0x81FE.
        const uint16_t first = static_cast<uint16_t>(high * 256 + firstCode);
        const uint16_t last = static_cast<uint16_t>(first + count - 1);
        if (last < first) continue;  // wrapped past 0xFFFF: no code of it can be looked up
        // Runs of the codes mapped to a glyph other than 0.
        const TRange range{first, last, first, sub};
        int64_t runStart = -1;
        // The counter is 32 bits wide so that the loop still ends when last is 0xFFFF.
        for (uint32_t c = first; c <= last; ++c) {
          const int32_t glyph = Format2GlyphIn(range, c);
          // A negative glyph means its bytes lie beyond the limit. The run collected so far is
          // saved, then decoding stops for the whole subtable.
          if (glyph < 0) {
            if (runStart >= 0) fRanges.push_back({static_cast<uint32_t>(runStart), c - 1, first, sub});
            return;
          }
          if (glyph != 0 && runStart < 0) runStart = c;
          if (glyph == 0 && runStart >= 0) {
            // The run keeps the sub-header's own first code and not its own start, because
            // Format2GlyphIn counts glyph entries from there.
            fRanges.push_back({static_cast<uint32_t>(runStart), c - 1, first, sub});
            runStart = -1;
          }
        }
        if (runStart >= 0) fRanges.push_back({static_cast<uint32_t>(runStart), last, first, sub});
      }
      return;
    }
    case 4: {
      uint16_t length = 0;
      if (!U16(d, fLimit, 2, length)) return;
      fLimit = std::min<uint32_t>(fLimit, length);
      // Each code once: a code that its segment maps to a glyph other than 0 is marked; the marks
      // are read back as ascending runs.
      std::vector<uint64_t> mapped(65536 / 64);
      // Marking bits first, and building runs afterwards, merges adjacent segments and drops codes
      // mapped to glyph 0, so format 4 ranges come out ascending and apart.
      ForEachFormat4Segment([&](const TFormat4Segment& aSegment) {
        for (uint32_t c = aSegment.Start; c <= aSegment.End; ++c) {
          const int32_t glyph = Format4GlyphIn(aSegment, c);
          if (glyph < 0) return false;
          if (glyph != 0) mapped[c >> 6] |= uint64_t(1) << (c & 63);
        }
        fSegments.push_back(aSegment);
        return true;
      });
      // runStart is -1 while no run is open. Codes 0x20 to 0x7E marked alone open a run at 0x20,
      // and the clear bit at 0x7F closes it as 0x20-0x7E.
      int64_t runStart = -1;
      for (uint32_t c = 0; c < 65536; ++c) {
        const uint64_t word = mapped[c >> 6];
        // A word that is all clear or all set can only change the run at its first bit, so 64
        // codes are settled together. Mixed words fall through to the test of single bits.
        if ((c & 63) == 0 && (word == 0 || word == ~uint64_t(0))) {
          // A whole word at once.
          if (word == 0 && runStart >= 0) {
            fRanges.push_back({static_cast<uint32_t>(runStart), c - 1, 0, 0});
            runStart = -1;
          } else if (word != 0 && runStart < 0) {
            runStart = c;
          }
          // The loop's own increment supplies the 64th step.
          c += 63;
          continue;
        }
        const bool set = (word >> (c & 63)) & 1;
        if (set && runStart < 0) {
          runStart = c;
        } else if (!set && runStart >= 0) {
          fRanges.push_back({static_cast<uint32_t>(runStart), c - 1, 0, 0});
          runStart = -1;
        }
      }
      // A run that reaches the last code has no clear bit after it to close it.
      if (runStart >= 0) fRanges.push_back({static_cast<uint32_t>(runStart), 0xFFFF, 0, 0});
      return;
    }
    case 12:
    case 13: {
      uint32_t length = 0, groups = 0;
      if (!U32(d, fLimit, 4, length) || !U32(d, fLimit, 12, groups)) return;
      fLimit = std::min<uint32_t>(fLimit, length);
      // A hostile count costs nothing: the walk ends where the bytes end.
      for (uint64_t g = 0; g < groups; ++g) {
        uint32_t start = 0, end = 0, glyph = 0;
        const uint64_t at = 16 + 12 * g;
        if (!U32(d, fLimit, at, start) || !U32(d, fLimit, at + 4, end) || !U32(d, fLimit, at + 8, glyph)) return;
        // A rejected group is skipped and the walk goes on, unlike a failed read, which ends it.
        // The range check also keeps the codes within int32_t for AddRange and the block lookups.
        if (start > kMaxCodePoint || end > kMaxCodePoint || end < start) continue;
        fRanges.push_back({start, end, glyph, 0});
      }
      return;
    }
    default:
      return;
  }
}

// Cuts the range at block borders and adds each piece to the count of its block, creating the
// available block when its first code turns up. If a block ends at 0x7F, the range 0x41-0x100
// gives it 63 codes and the loop resumes at 0x80. Blocks are therefore listed in the order in
// which the ranges reach them, and the grid shows them in that order.
void TFontCharacterMappings::AddRange(uint32_t aFirst, uint32_t aLast) {
  int64_t first = aFirst;
  const int64_t last = aLast;
  while (first <= last) {
    const auto code = static_cast<int32_t>(first);
    fe::TAvailableUnicodeBlock* target = nullptr;
    const fe::TUnicodeBlock* block = fExtendedBlocks->GetUnicodeBlock(code);
    if (block != nullptr) {
      // The slot is a reference into the map, so assigning it below also records the new block for
      // later ranges.
      auto& slot = fAvailableByBlock[block];
      if (slot == nullptr) {
        fAvailableBlocks.push_back(std::make_unique<fe::TAvailableUnicodeBlock>(block, code));
        slot = fAvailableBlocks.back().get();
      }
      target = slot;
    } else {
      // No block of the table holds the code: a block of its own, owned by the available block.
      for (auto it = fAvailableBlocks.rbegin(); it != fAvailableBlocks.rend() && !target; ++it) {
        if ((*it)->Block()->Contains(code)) target = it->get();
      }
      if (target == nullptr) {
        auto unknown = std::make_unique<fe::TUnicodeBlock>();
        unknown->StartCode = unknown->EndCode = code;
        unknown->Size = 1;
        unknown->BlockName = u"Unknown";
        fAvailableBlocks.push_back(std::make_unique<fe::TAvailableUnicodeBlock>(unknown.release(), code));
        // The flag is set only for this block, which was allocated here; the others belong to the
        // block tables and must not be freed with the available block.
        fAvailableBlocks.back()->SetFreeBlock(true);
        target = fAvailableBlocks.back().get();
      }
    }
    const int64_t end = target->Block()->EndCode;
    if (end >= last) {
      target->SetDisplayCount(target->DisplayCount() + static_cast<int32_t>(last - first + 1));
      return;
    }
    target->SetDisplayCount(target->DisplayCount() + static_cast<int32_t>(end - first + 1));
    first = end + 1;
  }
}

template <class F>
void TFontCharacterMappings::ForEachFormat4Segment(F&& aVisit) const {
  const std::string& d = fCMAPData;
  uint16_t segX2 = 0;
  // The field is twice the segment count, so a value below 4 means fewer than two segments, and
  // nothing is left once the final one is excluded.
  if (!U16(d, fLimit, 6, segX2) || segX2 < 4) return;
  int64_t covered = -1;  // the highest code of the segments so far
  for (uint32_t i = 0; i + 1 < segX2 / 2u; ++i) {
    uint16_t end = 0, start = 0, delta = 0, rangeOffset = 0;
    const uint32_t rangeOffsetAt = 16 + 3 * segX2 + 2 * i;
    // Four parallel arrays of segX2 bytes each hold the ends, starts, deltas and range offsets.
    // The ends begin at 14, and two padding bytes separate them from the starts, hence the 16 in
    // the later offsets.
    if (!U16(d, fLimit, 14 + 2 * i, end) || !U16(d, fLimit, 16 + segX2 + 2 * i, start) ||
        !U16(d, fLimit, 16 + 2 * segX2 + 2 * i, delta) || !U16(d, fLimit, rangeOffsetAt, rangeOffset)) {
      return;
    }
    if (end <= covered) continue;
    // After a segment 0x20-0x7E, one declared as 0x70-0x90 is visited as 0x7F-0x90. The declared
    // start 0x70 is kept beside it because the glyph array is indexed from there.
    const TFormat4Segment segment{static_cast<uint16_t>(std::max<int64_t>(start, covered + 1)), end, start, delta,
                                  rangeOffset, rangeOffsetAt};
    // This moves up even when the segment is dropped on the next line: codes up to its end are
    // settled, and a later segment can't claim them.
    covered = end;
    if (segment.Start > segment.End) continue;
    if (!aVisit(segment)) return;
  }
}

int32_t TFontCharacterMappings::Format4GlyphIn(const TFormat4Segment& aSegment, uint32_t aCode) const {
  // The sum is taken modulo 65536, which lets a delta act as a negative number: code 0x41 with
  // delta 0xFFE3 gives 0x10024, cut to glyph 0x24.
  if (aSegment.RangeOffset == 0) return static_cast<int32_t>((aCode + aSegment.Delta) & 0xFFFF);
  uint16_t glyph = 0;
  // The range offset counts from the position of its own field in the subtable, not from the start
  // of the data. The subtraction can't go below zero, as a cut start is never less than the
  // declared one.
  if (!U16(fCMAPData, fLimit,
           uint64_t(aSegment.RangeOffsetAt) + aSegment.RangeOffset + 2 * (aCode - aSegment.DeclaredStart), glyph)) {
    return -1;
  }
  // A stored 0 means no glyph, so the delta must not be added to it.
  return glyph == 0 ? 0 : static_cast<int32_t>((glyph + aSegment.Delta) & 0xFFFF);
}

int32_t TFontCharacterMappings::Format4Glyph(uint32_t aCode) const {
  // The kept segments ascend without overlap (see ForEachFormat4Segment).
  auto it = std::lower_bound(fSegments.begin(), fSegments.end(), aCode,
                             [](const TFormat4Segment& s, uint32_t c) { return s.End < c; });
  if (it == fSegments.end() || aCode < it->Start) return 0;
  // An unreadable glyph is reported as 0 here, the same answer as for a code outside the kept
  // segments.
  return std::max(Format4GlyphIn(*it, aCode), 0);
}

int32_t TFontCharacterMappings::Format2GlyphIn(const TRange& aRange, uint32_t aCode) const {
  // aRange.Extra is the sub-header (first code, entry count, delta, range offset), aRange.Glyph
  // the code of its first entry; the codes of aRange may start after it.
  const std::string& d = fCMAPData;
  uint16_t firstCode = 0, delta = 0, rangeOffset = 0;
  if (!U16(d, fLimit, aRange.Extra, firstCode) || !U16(d, fLimit, aRange.Extra + 4, delta) ||
      !U16(d, fLimit, aRange.Extra + 6, rangeOffset)) {
    return -1;
  }
  // Entries count from the sub-header's first code, so a run that begins later still reads its own
  // glyphs.
  const uint32_t entry = aCode - aRange.Glyph;
  if (firstCode + entry > 255) return 0;  // the low byte would pass 255
  uint16_t glyph = 0;
  // The range offset sits 6 bytes into the sub-header and counts from its own position, which
  // explains the added 6.
  if (!U16(d, fLimit, uint64_t(aRange.Extra) + 6 + rangeOffset + 2 * entry, glyph)) return -1;
  return glyph == 0 ? 0 : static_cast<int32_t>((glyph + delta) & 0xFFFF);
}

int32_t TFontCharacterMappings::GlyphOf(size_t aRange, uint32_t aCode) const {
  const TRange& r = fRanges[aRange];
  const std::string& d = fCMAPData;
  // Formats 2 and 12 use the range itself, while formats 0 and 4 need only the code. aRange must
  // be a valid index in either case.
  switch (fFormat) {
    case 0: {
      if (aCode > 255) return -1;
      uint8_t glyph = 0;
      if (6 + aCode >= fLimit) return -1;
      glyph = static_cast<uint8_t>(d[6 + aCode]);
      return glyph;
    }
    case 2:
      return Format2GlyphIn(r, aCode);
    case 4:
      return Format4Glyph(aCode);
    case 12:
      // Glyphs run in step with codes: a group starting at 0x41 with glyph 36 gives 38 for 0x43.
      return static_cast<int32_t>(r.Glyph + (aCode - r.First));
    default:
      return -1;
  }
}

TGlyphIndexAndCharMapping TFontCharacterMappings::GetGlyphIndexFromGridUnicodeBlock(int64_t aStartCharacterValue,
                                                                                     int64_t aOffset) const {
  // Glyph index -2 says that the subtable can't be looked up at all, and -1 that no character sits
  // at this position. GetGridCell depends on the difference.
  TGlyphIndexAndCharMapping result{-2, -1};
  if (fIsType1) return {-1, Type1Character(aOffset)};
  if (fCMAPData.empty()) return result;
  if (fFormat != 0 && fFormat != 2 && fFormat != 4 && fFormat != 12) return result;
  result = {-1, -1};
  int64_t a = aStartCharacterValue, b = aOffset;
  if (b < 0) return result;
  if (fOrdered) {
    // The walk below, by the characters' indexes: the index of a, plus b.
    const size_t k = RangeAtOrAfter(a);
    if (k < fRanges.size()) {
      // With ranges 0x20-0x7E and 0xA0-0xFF, start 0x80 and offset 3, k is 1 and the target is 95
      // + 0 + 3 = 98. The maximum stops a start in the gap before the range from lowering the
      // index.
      const int64_t target = fBefore[k] + std::max<int64_t>(0, a - fRanges[k].First) + b;
      if (target < fBefore.back()) {
        // Finds the last range whose running total is not above the target. For 98 in 0, 95, 191
        // that is range 1, so the code is 0xA0 + 3 = 0xA3.
        const size_t j = static_cast<size_t>(std::upper_bound(fBefore.begin(), fBefore.end(), target) - fBefore.begin()) - 1;
        const auto code = static_cast<uint32_t>(fRanges[j].First + (target - fBefore[j]));
        result = {GlyphOf(j, code), code};
      }
    }
  } else {
    for (size_t i = 0; i < fRanges.size(); ++i) {
    const TRange& r = fRanges[i];
    if (a < r.First) a = r.First;
    if (a > r.Last) continue;
    if (a + b <= r.Last) {
      const auto code = static_cast<uint32_t>(a + b);
      result = {GlyphOf(i, code), code};
      break;
    }
    // The codes used up in this range are taken off the offset. From 0x20 with offset 100, the
    // range 0x20-0x7E uses 95, and the remaining 5 lead to 0xA5 in 0xA0-0xFF.
    b -= r.Last - a + 1;
    a = int64_t(r.Last) + 1;
    }
  }
  // Conversion comes last because GlyphOf needs the code as the subtable stores it.
  if (result.CharMapping >= 0 && IsCodePageSubtable()) {
    result.CharMapping = CodePageCharToUnicode(static_cast<int32_t>(result.CharMapping), CodePage());
  }
  return result;
}

TCharacterMappingInfo TFontCharacterMappings::GetGlyphIndexFromStream(int64_t aValue) const {
  TCharacterMappingInfo info;
  if (fIsType1) {
    // Only the index is filled in for Type 1; glyph and neighbours stay -1.
    info.UnicodeMappingIndex = Type1CharacterIndex(aValue);
    return info;
  }
  if (fCMAPData.empty() || (fFormat != 4 && fFormat != 12)) return info;
  if (fOrdered) {
    // With ranges 0x20-0x7E and 0xA0-0xFF, the value 0x85 finds no glyph but gets 0x7E and 0xA0 as
    // neighbours, while 0xA0 gets index 95 with neighbours 0x7E and 0xA1. A value below all ranges
    // reports just the first character as next, and one above all ranges just the last as
    // previous.
    const size_t k = RangeAtOrAfter(aValue);
    if (k > 0) info.PreviousCharacterValue = fRanges[k - 1].Last;
    if (k == fRanges.size()) return info;
    const TRange& r = fRanges[k];
    if (aValue < r.First) {
      info.NextCharacterValue = r.First;
      return info;
    }
    const auto code = static_cast<uint32_t>(aValue);
    info.GlyphIndex = GlyphOf(k, code);
    info.UnicodeMappingIndex = static_cast<int32_t>(fBefore[k] + (aValue - r.First));
    if (aValue != r.First) info.PreviousCharacterValue = aValue - 1;
    info.NextCharacterValue = aValue != r.Last ? aValue + 1 : k + 1 < fRanges.size() ? int64_t(fRanges[k + 1].First) : -1;
    return info;
  }
  int64_t count = 0;
  for (size_t i = 0; i < fRanges.size(); ++i) {
    const TRange& r = fRanges[i];
    if (r.Last < aValue) {
      count += int64_t(r.Last) - r.First + 1;
      info.PreviousCharacterValue = r.Last;
    } else if (r.First > aValue) {
      if (info.NextCharacterValue < 0) info.NextCharacterValue = r.First;
    } else if (info.UnicodeMappingIndex < 0) {
      const auto code = static_cast<uint32_t>(aValue);
      info.GlyphIndex = GlyphOf(i, code);
      info.UnicodeMappingIndex = static_cast<int32_t>(count + (aValue - r.First));
      if (aValue != r.First) info.PreviousCharacterValue = aValue - 1;
      if (aValue != r.Last) info.NextCharacterValue = aValue + 1;
    }
  }
  return info;
}

// Valid only while fOrdered is true, since the binary search needs ascending ends. The range found
// may start after aValue, so callers compare with First themselves.
size_t TFontCharacterMappings::RangeAtOrAfter(int64_t aValue) const {
  return static_cast<size_t>(std::lower_bound(fRanges.begin(), fRanges.end(), aValue,
                                              [](const TRange& r, int64_t v) { return int64_t(r.Last) < v; }) -
                             fRanges.begin());
}

int32_t TFontCharacterMappings::NumberOfCharacters() const {
  int64_t sum = 0;
  for (const auto& b : fAvailableBlocks) sum += b->DisplayCount();
  return static_cast<int32_t>(sum);
}

uint64_t TFontCharacterMappings::GetGridSize(int32_t aColumns) const {
  uint64_t rows = 0;
  if (aColumns > 0) {
    for (const auto& b : fAvailableBlocks) {
      // Rounds up: 33 characters in 16 columns take 32 / 16 + 1 = 3 rows. The test keeps an empty
      // block from getting a row, since -1 / 16 is 0 and would yield 1.
      if (b->DisplayCount() > 0) rows += static_cast<uint64_t>((b->DisplayCount() - 1) / aColumns + 1);
    }
  }
  return (static_cast<uint64_t>(static_cast<uint32_t>(NumberOfCharacters())) << 32) | (rows & 0xFFFFFFFFu);
}

bool TFontCharacterMappings::IsBlockStartRow(int32_t aColumns, int32_t aRow) const {
  if (aRow == 0) return true;
  if (aColumns <= 0) return false;
  int64_t rows = 0;
  for (const auto& b : fAvailableBlocks) {
    // Comparing before adding the block's rows tests its first row. Blocks of 95 and 96 characters
    // in 16 columns take 6 rows each, so rows 0 and 6 answer true and row 12, past the end, false.
    if (rows == aRow) return true;
    if (b->DisplayCount() > 0) rows += (b->DisplayCount() - 1) / aColumns + 1;
  }
  return false;
}

TGridBlockRow TFontCharacterMappings::GetBlockAtRow(int32_t aColumns, int32_t aRow) const {
  TGridBlockRow found;
  if (aColumns <= 0) return found;
  int64_t rows = 0;
  for (size_t i = 0; i < fAvailableBlocks.size(); ++i) {
    const fe::TAvailableUnicodeBlock& b = *fAvailableBlocks[i];
    if (rows > aRow) break;
    // Overwritten by each block that starts at or before the row, so an empty block gives way to
    // the next one, which starts on the same row. A row past the grid yields the last block with a
    // large inner row, and a negative row yields no block.
    found = {&b, static_cast<int32_t>(i), static_cast<int32_t>(aRow - rows)};
    if (b.DisplayCount() > 0) rows += (b.DisplayCount() - 1) / aColumns + 1;
  }
  return found;
}

TGlyphIndexAndCharMapping TFontCharacterMappings::GetGridCell(int32_t aColumns, int32_t aColumn, int32_t aRow) const {
  const int64_t cell = int64_t(aColumn) + int64_t(aColumns) * aRow;
  // The only block starts at row 0, so the cell number is already the index into the set.
  if (fIsType1) return {-1, Type1Character(cell)};
  TGlyphIndexAndCharMapping result{-2, -1};
  const TGridBlockRow at = GetBlockAtRow(aColumns, aRow);
  if (at.Block != nullptr) {
    const int64_t position = int64_t(aColumn) + int64_t(aColumns) * at.Row;
    // A block's last row can be partly filled, and rows past the grid also arrive here; such cells
    // are blank and must not run on into the next block's characters.
    if (position >= 0 && position < at.Block->DisplayCount()) {
      result = GetGlyphIndexFromGridUnicodeBlock(at.Block->Block()->StartCode, position);
    } else {
      result = {-1, -1};
    }
  }
  // When lookups aren't possible, as with format 13, the cell's number in the whole grid stands in
  // for a character, and glyph index -2 tells the caller so.
  if (result.GlyphIndex == -2) result.CharMapping = fAvailableBlocks.empty() ? -1 : cell;
  return result;
}

std::string TFontCharacterMappings::GetRowCaption(int32_t aColumns, int32_t aRow) const {
  if (fAvailableBlocks.empty()) return "Font not available";
  const TGridBlockRow at = GetBlockAtRow(aColumns, aRow);
  // Happens for a column count that isn't positive or a negative row.
  if (at.Block == nullptr) return {};
  return SafeFormat("%s (%d of %d)", {Utf16ToUtf8(at.Block->Block()->BlockName), at.Block->DisplayCount(),
                                      at.Block->MaxSizeAndCharacterDisplayCount()});
}

// Subtracts run sizes until the index falls inside a run: index 95 uses up the first run of 95
// cells and becomes 0 in the second, giving U+00A1.
int32_t TFontCharacterMappings::Type1Character(int64_t aIndex) {
  if (aIndex < 0) return -1;
  for (const TType1Run& r : kType1Runs) {
    const int64_t size = r.Last - r.First + 1;
    if (aIndex < size) return static_cast<int32_t>(r.First + aIndex);
    aIndex -= size;
  }
  return -1;
}

// The inverse of Type1Character: U+00AE lies in the third run, after 95 + 12 cells, so its index
// is 107.
int32_t TFontCharacterMappings::Type1CharacterIndex(int64_t aValue) {
  int32_t index = 0;
  for (const TType1Run& r : kType1Runs) {
    if (aValue >= r.First && aValue <= r.Last) return index + static_cast<int32_t>(aValue - r.First);
    index += r.Last - r.First + 1;
  }
  return -1;
}

}  // namespace vm::app
