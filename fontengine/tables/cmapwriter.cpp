// The writers of the character mapping subtables: each rebuilds its format's layout from the
// sorted flat pairs. Length fields count from the format field to the end of the subtable.
#include <algorithm>
#include <array>

#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tables/cmapsubtable.h"

namespace vm::fe {

namespace {
using TPairs = std::vector<TCharacterToGlyphIndexMapping>;

// Writes format, a placeholder length of aLengthSize bytes (after aReserved bytes of 0) and
// patches it when done.
class TSubtableOut {
 public:
  // Formats 12 and 13 have two reserved bytes and a 4-byte length, format 14 only the 4-byte
  // length, the others a 2-byte one. fBytes begins with the format field, so a position in it is
  // also an offset within the subtable.
  TSubtableOut(uint16_t aFormat, size_t aReserved, size_t aLengthSize) : w(fBytes), fLengthSize(aLengthSize) {
    w.WriteUInt16(aFormat);
    for (size_t i = 0; i < aReserved; ++i) w.WriteUInt8(0);
    fLengthAt = fBytes.size();
    w.WriteUnsigned(0, aLengthSize);
  }
  std::vector<uint8_t> Finish() {
    if (fLengthSize == 2) {
      w.PutUInt16At(fLengthAt, static_cast<uint16_t>(std::min<size_t>(fBytes.size(), 0xFFFF)));
    } else {
      w.PutUInt32At(fLengthAt, static_cast<uint32_t>(fBytes.size()));
    }
    return std::move(fBytes);
  }
  std::vector<uint8_t> fBytes;
  TBigEndianWriter w;

 private:
  size_t fLengthSize, fLengthAt = 0;
};
}  // namespace

std::vector<uint8_t> TCmapEncodingSubTable::SaveToBytes() {
  // The writers of formats 4, 12 and 13 find runs by comparing neighbouring pairs and depend on
  // this order. Format 14 takes nothing from the pairs and sorts its sequences itself.
  SortTheMappings();
  switch (fFormat) {
    case 0: return WriteFormat0();
    case 2: return WriteFormat2();
    case 4: return WriteFormat4();
    case 6: return WriteFormat6();
    case 12:
    case 13: return WriteFormat12Or13();
    case 14: return WriteFormat14();
    default:
      RaiseFontExceptionFmt("Unsupported cmap encoding format: Format %d Version %d", {fFormat, fLanguage});
  }
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat0() const {
  TSubtableOut out(0, 0, 2);
  out.w.WriteUInt16(static_cast<uint16_t>(fLanguage));
  std::array<uint8_t, 256> glyphs{};
  for (const auto& m : fMappings)
    if (m.Character >= 0 && m.Character <= 255 && m.GlyphIndex <= 255) glyphs[static_cast<size_t>(m.Character)] = static_cast<uint8_t>(m.GlyphIndex);
  out.w.WriteBytes(glyphs);
  return out.Finish();
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat2() const {
  // One group per high byte. A shared group reads its glyphs from the run of group lender, from
  // slot windowStart on; a lent group has another group reading from its run. firstCode 256 and
  // lastCode -1 mean empty, so the first min and max accept whatever low byte comes.
  struct TGroup {
    bool used = false, shared = false, lent = false;
    int32_t firstCode = 256, lastCode = -1, entryCount = 0, lender = -1, windowStart = 0;
    int16_t idDelta = 0;
    int32_t ordinal = -1, runOffset = 0;
    std::array<uint16_t, 256> glyph{};
  };
  std::array<TGroup, 256> g;
  for (const auto& m : fMappings) {
    if (m.Character < 0 || m.Character > 0xFFFF) continue;
    // 0x8140 goes to group 0x81, slot 0x40. Slots between firstCode and lastCode that get no pair
    // stay 0 and still belong to the run.
    TGroup& group = g[static_cast<size_t>(m.Character >> 8)];
    const int32_t low = m.Character & 0xFF;
    group.used = true;
    group.glyph[static_cast<size_t>(low)] = m.GlyphIndex;
    group.firstCode = std::min(group.firstCode, low);
    group.lastCode = std::max(group.lastCode, low);
  }
  for (TGroup& group : g) {
    if (group.used)
      group.entryCount = group.lastCode - group.firstCode + 1;
    else
      group.firstCode = 0;
  }
  // Groups whose runs equal a window of an earlier group's run up to a constant glyph difference
  // share that run. The window's first slot must hold a glyph: a 0 there would read as no mapping.
  for (int32_t count = 1; count <= 255; ++count)
    for (int32_t j = 255; j >= 0; --j) {
      TGroup& gj = g[static_cast<size_t>(j)];
      // A group that has lent its run must keep it, and further down a group that borrows is
      // refused as lender. Sharing is thus one level deep, and a borrower's offset follows
      // directly from its lender's.
      if (!gj.used || gj.entryCount != count || gj.lent) continue;
      for (int32_t k = 0; k < j && !gj.shared; ++k) {
        TGroup& gk = g[static_cast<size_t>(k)];
        if (!gk.used || gk.shared || gk.entryCount < count) continue;
        for (int32_t o = 0; o == 0 || o <= gk.entryCount - gj.entryCount - 2; ++o) {
          const uint16_t first = gk.glyph[static_cast<size_t>(gk.firstCode + o)];
          if (first == 0) continue;
          // A lender window 10, 11, 0, 13 serves a run 20, 21, 0, 23 with delta 10. The difference
          // wraps at 16 bits, as does the addition in a lookup.
          const auto delta = static_cast<int16_t>(gj.glyph[static_cast<size_t>(gj.firstCode)] - first);
          bool match = true;
          for (int32_t t = 1; t < gj.entryCount && match; ++t) {
            const uint16_t theirs = gk.glyph[static_cast<size_t>(gk.firstCode + o + t)];
            const uint16_t mine = gj.glyph[static_cast<size_t>(gj.firstCode + t)];
            // A stored 0 means no glyph and gets no delta in a lookup, so a hole in the lender can
            // only stand for a hole here.
            match = theirs != 0 ? mine == static_cast<uint16_t>(theirs + delta) : mine == 0;
          }
          if (!match) continue;
          gj.shared = true;
          gj.lender = k;
          gj.windowStart = gk.firstCode + o;
          gj.idDelta = delta;
          gk.lent = true;
          break;
        }
      }
    }
  // Header 0 is counted even when no code has high byte 0, because the high bytes without pairs
  // refer to it through key 0.
  int32_t headers = 0;
  for (size_t h = 0; h < 256; ++h)
    if (h == 0 || g[h].used) g[h].ordinal = headers++;
  int32_t run = 0;
  for (size_t h = 0; h < 256; ++h)
    if (g[h].ordinal >= 0 && !g[h].shared) {
      g[h].runOffset = run;
      run += 2 * g[h].entryCount;
    }
  // Two bytes per slot skipped: a lender's run at 100 with firstCode 0x40 and windowStart 0x43
  // gives 100 + 2 * 3 = 106. The lenders' offsets must be set first.
  for (TGroup& group : g)
    if (group.shared) group.runOffset = g[static_cast<size_t>(group.lender)].runOffset + 2 * (group.windowStart - g[static_cast<size_t>(group.lender)].firstCode);

  TSubtableOut out(2, 0, 2);
  out.w.WriteUInt16(static_cast<uint16_t>(fLanguage));
  for (const TGroup& group : g) out.w.WriteUInt16(static_cast<uint16_t>(group.ordinal > 0 ? 8 * group.ordinal : 0));
  for (const TGroup& group : g) {
    if (group.ordinal < 0) continue;
    out.w.WriteUInt16(static_cast<uint16_t>(group.firstCode));
    out.w.WriteUInt16(static_cast<uint16_t>(group.entryCount));
    out.w.WriteInt16(group.idDelta);
    // The stored offset counts from this field, which lies 8 * ordinal + 6 bytes after the first
    // header, while the runs begin at 8 * headers. With 3 headers, ordinal 1 and runOffset 20, the
    // run is at 44, the field at 14 and the value 30.
    out.w.WriteUInt16(static_cast<uint16_t>(group.runOffset + 8 * headers - 8 * group.ordinal - 6));
  }
  for (const TGroup& group : g)
    if (group.ordinal >= 0 && !group.shared)
      for (int32_t c = group.firstCode; c <= group.lastCode; ++c) out.w.WriteUInt16(group.glyph[static_cast<size_t>(c)]);
  return out.Finish();
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat4() const {
  // Codes above 0xFFFF cannot be held; they are left out.
  TPairs pairs;
  for (const auto& m : fMappings)
    if (m.Character >= 0 && m.Character <= 0xFFFF) pairs.push_back(m);
  struct TSegment {
    uint16_t start, end;
    bool array;
    size_t first;  // index of the segment's first pair
  };
  std::vector<TSegment> segments;
  const size_t n = pairs.size();
  auto nextCode = [&](size_t i) { return i + 1 < n && pairs[i + 1].Character == pairs[i].Character + 1; };
  auto nextGlyph = [&](size_t i) { return static_cast<uint16_t>(pairs[i].GlyphIndex + 1) == pairs[i + 1].GlyphIndex; };
  for (size_t s = 0; s < n;) {
    size_t e = s;
    while (nextCode(e) && nextGlyph(e)) ++e;
    if (e > s && pairs[e].Character == 0xFFFF) --e;
    bool array = false;
    // A delta run of at most three pairs with another code right behind it becomes a glyph array
    // over the consecutive codes that follow, which avoids 8 bytes for each further segment.
    if (e - s < 3 && nextCode(e)) {
      array = true;
      while (nextCode(e)) ++e;
      // The array stops before the first nine pairs whose glyphs rise by one, leaving them to a
      // delta segment. With s = 0 and such a stretch at pairs 3 to 11, e becomes 2 and the next
      // segment starts at pair 3.
      if (e - s >= 9)
        for (size_t g = s + 1; g + 8 <= e; ++g) {
          size_t t = g;
          while (t < g + 8 && nextGlyph(t)) ++t;
          if (t == g + 8) {
            e = g - 1;
            break;
          }
        }
    }
    TSegment seg{static_cast<uint16_t>(pairs[s].Character), static_cast<uint16_t>(pairs[e].Character), array, s};
    if (seg.end == 0xFFFF && seg.start != 0xFFFF) seg.end = 0xFFFE;
    segments.push_back(seg);
    s = e + 1;
  }
  // The format requires a last segment ending at 0xFFFF. Its first is n, past the last pair, which
  // marks it in the delta pass; the delta 1 written there turns 0xFFFF into glyph 0.
  segments.push_back({0xFFFF, 0xFFFF, false, n});
  // Keep the subtable within 65,535 bytes: the end segment takes the place of the last one that fits.
  size_t total = 16, count = 0;
  for (const TSegment& seg : segments) {
    // Four 16-bit fields, plus one glyph word per code of an array: 5 codes take 8 + 10 = 18
    // bytes.
    const size_t size = 8 + (seg.array ? 2 * (static_cast<size_t>(seg.end) - seg.start + 1) : 0);
    if (total + size > 0xFFFF) break;
    total += size;
    ++count;
  }
  if (count < segments.size()) {
    segments.resize(std::max<size_t>(count, 1));
    // No segment is smaller than these 8 bytes, so the replacement cannot push the total past the
    // limit.
    segments.back() = {0xFFFF, 0xFFFF, false, n};
  }
  const auto segCount = static_cast<uint16_t>(segments.size());
  TSubtableOut out(4, 0, 2);
  TBigEndianWriter& w = out.w;
  w.WriteUInt16(static_cast<uint16_t>(fLanguage));
  w.WriteUInt16(static_cast<uint16_t>(2 * segCount));
  const TBinarySearchHeader h = InitBinarySearchHeader(segCount, 2);
  for (uint16_t v : {h.searchRange, h.entrySelector, h.rangeShift}) w.WriteUInt16(v);
  for (const TSegment& seg : segments) w.WriteUInt16(seg.end);
  w.WriteUInt16(0);
  for (const TSegment& seg : segments) w.WriteUInt16(seg.start);
  for (const TSegment& seg : segments) {
    const bool end = seg.first == n;
    // Deltas work modulo 65536: start 65 and glyph 5 give 65476, and 65 + 65476 wraps to 5. Arrays
    // hold final glyphs and need delta 0.
    w.WriteUInt16(end ? 1 : seg.array ? 0 : static_cast<uint16_t>(pairs[seg.first].GlyphIndex - seg.start));
  }
  size_t words = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const TSegment& seg = segments[i];
    // The offset counts from this entry: segCount - i words to the end of the offsets, then the
    // glyph words of earlier arrays. With 3 segments, i = 1 and 4 such words it is 2 * (2 + 4) =
    // 12.
    w.WriteUInt16(seg.array ? static_cast<uint16_t>(2 * (segCount - i + words)) : 0);
    if (seg.array) words += static_cast<size_t>(seg.end) - seg.start + 1;
  }
  for (const TSegment& seg : segments)
    if (seg.array)
      for (size_t k = 0; k <= static_cast<size_t>(seg.end) - seg.start; ++k) w.WriteUInt16(pairs[seg.first + k].GlyphIndex);
  return out.Finish();
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat6() const {
  TSubtableOut out(6, 0, 2);
  out.w.WriteUInt16(static_cast<uint16_t>(fLanguage));
  int32_t first = -1, last = -1;
  // Codes above 255 are not looked at. Codes 32 and 35 give first 32 and count 4, with glyph 0
  // written for 33 and 34.
  for (int32_t c = 0; c <= 255; ++c)
    if (GetGlyphIndex(c) >= 0) {
      if (first < 0) first = c;
      last = c;
    }
  if (first < 0) {
    for (uint16_t v : {0, 1, 0}) out.w.WriteUInt16(v);
  } else {
    out.w.WriteUInt16(static_cast<uint16_t>(first));
    out.w.WriteUInt16(static_cast<uint16_t>(last - first + 1));
    for (int32_t c = first; c <= last; ++c) out.w.WriteUInt16(static_cast<uint16_t>(std::max(GetGlyphIndex(c), 0)));
  }
  return out.Finish();
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat12Or13() const {
  TSubtableOut out(fFormat, 2, 4);
  out.w.WriteUInt32(fLanguage);
  const size_t countAt = out.fBytes.size();
  out.w.WriteUInt32(0);
  uint32_t groups = 0;
  for (size_t s = 0; s < fMappings.size();) {
    size_t e = s;
    if (fMappings[s].Character < 0) {
      ++s;
      continue;
    }
    // Codes 65, 66, 67 with glyphs 3, 4, 5 make one group in format 12 but three in format 13,
    // where a whole group has the same glyph.
    while (e + 1 < fMappings.size() && fMappings[e + 1].Character == fMappings[e].Character + 1 &&
           (fFormat == 13 ? fMappings[e + 1].GlyphIndex == fMappings[e].GlyphIndex
                          : fMappings[e + 1].GlyphIndex == fMappings[e].GlyphIndex + 1))
      ++e;
    out.w.WriteUInt32(static_cast<uint32_t>(fMappings[s].Character));
    out.w.WriteUInt32(static_cast<uint32_t>(fMappings[e].Character));
    out.w.WriteUInt32(fMappings[s].GlyphIndex);
    ++groups;
    s = e + 1;
  }
  out.w.PutUInt32At(countAt, groups);
  return out.Finish();
}

std::vector<uint8_t> TCmapEncodingSubTable::WriteFormat14() {
  // Equal selectors must be adjacent for the grouping below, and bases ascending for the ranges.
  // This reorders fSequences itself.
  std::stable_sort(fSequences.begin(), fSequences.end(), [](const auto& a, const auto& b) {
    return a.Selector != b.Selector ? a.Selector < b.Selector : a.Base < b.Base;
  });
  struct TSelector {
    int32_t selector;
    std::vector<int32_t> defaults;
    std::vector<std::pair<int32_t, int32_t>> others;
  };
  std::vector<TSelector> selectors;
  for (const auto& v : fSequences) {
    if (selectors.empty() || selectors.back().selector != v.Selector) selectors.push_back({v.Selector, {}, {}});
    if (v.GlyphIndex < 0)
      selectors.back().defaults.push_back(v.Base);
    else
      selectors.back().others.emplace_back(v.Base, v.GlyphIndex);
  }
  TSubtableOut out(14, 0, 4);
  TBigEndianWriter& w = out.w;
  w.WriteUInt32(static_cast<uint32_t>(selectors.size()));
  const size_t records = out.fBytes.size();
  // Each record takes 11 bytes: the selector and two offsets, which stay 0 when the selector has
  // no sequences of that kind. With two selectors the records fill bytes 10 to 31 and the first
  // list starts at 32.
  for (size_t i = 0; i < selectors.size(); ++i) {
    w.WriteUInt24(static_cast<uint32_t>(selectors[i].selector));
    w.WriteUInt32(0);
    w.WriteUInt32(0);
  }
  for (size_t i = 0; i < selectors.size(); ++i) {
    const TSelector& sel = selectors[i];
    if (!sel.defaults.empty()) {
      w.PutUInt32At(records + 11 * i + 3, static_cast<uint32_t>(out.fBytes.size()));
      const size_t countAt = out.fBytes.size();
      w.WriteUInt32(0);
      uint32_t ranges = 0;
      for (size_t k = 0; k < sel.defaults.size();) {
        // The length byte counts the bases after the first, so a range holds at most 256: 300
        // consecutive bases from 0x4E00 become 0x4E00 with 255 and 0x4F00 with 43.
        size_t e = k;
        while (e + 1 < sel.defaults.size() && e - k < 255 && sel.defaults[e + 1] == sel.defaults[e] + 1) ++e;
        w.WriteUInt24(static_cast<uint32_t>(sel.defaults[k]));
        w.WriteUInt8(static_cast<uint8_t>(e - k));
        ++ranges;
        k = e + 1;
      }
      w.PutUInt32At(countAt, ranges);
    }
    if (!sel.others.empty()) {
      w.PutUInt32At(records + 11 * i + 7, static_cast<uint32_t>(out.fBytes.size()));
      w.WriteUInt32(static_cast<uint32_t>(sel.others.size()));
      for (const auto& [base, glyph] : sel.others) {
        w.WriteUInt24(static_cast<uint32_t>(base));
        w.WriteUInt16(static_cast<uint16_t>(glyph));
      }
    }
  }
  return out.Finish();
}

}  // namespace vm::fe
