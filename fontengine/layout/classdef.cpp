#include "fontengine/layout/classdef.h"

#include <algorithm>

#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

int64_t WriteAtPosition(TStream& aStream, const void* aBuffer, int64_t aCount, int64_t aPosition) {
  const int64_t back = aStream.Position();
  aStream.Seek(aPosition, TSeekOrigin::soBeginning);
  aStream.Write(aBuffer, aCount);
  aStream.Seek(back, TSeekOrigin::soBeginning);
  return back;
}

// ---- range lists ----

void TAbstractGlyphRangeList::Assign(const std::vector<uint16_t>& aGlyphs) {
  if (aGlyphs.empty()) return;
  TGlyphRangeEntry run{aGlyphs[0], aGlyphs[0], 0};
  for (size_t i = 1; i < aGlyphs.size(); ++i) {
    if (static_cast<int32_t>(aGlyphs[i]) != static_cast<int32_t>(aGlyphs[i - 1]) + 1) {
      run.EndGlyph = aGlyphs[i - 1];
      InitRangeData(run);
      fItems.push_back(run);
      run.StartGlyph = aGlyphs[i];
    }
  }
  run.EndGlyph = aGlyphs.back();
  InitRangeData(run);
  fItems.push_back(run);
}

void TAbstractGlyphRangeList::SortByRange() {
  std::sort(fItems.begin(), fItems.end(),
            [](const TGlyphRangeEntry& a, const TGlyphRangeEntry& b) { return a.StartGlyph < b.StartGlyph; });
}

void TCoverageRangeList::SortByRange() {
  TAbstractGlyphRangeList::SortByRange();
  int32_t index = 0;
  for (auto& run : fItems) {
    run.Data = index;
    index += run.EndGlyph - run.StartGlyph + 1;
  }
}

void TGlyphClassEntryList::AddGlyphList(const std::vector<uint16_t>& aGlyphs, int32_t aClassId) {
  for (uint16_t g : aGlyphs) fItems.push_back({g, aClassId});
}

int32_t TGlyphClassEntryList::GlyphClass(int32_t aGlyphId) const {
  for (const auto& e : fItems)
    if (e.GlyphId == aGlyphId) return e.ClassId;
  return 0;
}

void TGlyphClassEntryList::SortByGlyphId() {
  std::sort(fItems.begin(), fItems.end(),
            [](const TGlyphClassEntry& a, const TGlyphClassEntry& b) { return a.GlyphId < b.GlyphId; });
}

// ---- ClassDef ----

int32_t TOTClassDef::ClassOf(uint16_t aGlyphId) const {
  for (size_t c = 0; c < fClasses.size(); ++c)
    if (std::find(fClasses[c].begin(), fClasses[c].end(), aGlyphId) != fClasses[c].end())
      return static_cast<int32_t>(c);
  return -1;
}

const std::vector<uint16_t>& TOTClassDef::GetClass(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= ClassCount()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  return fClasses[static_cast<size_t>(aIndex)];
}

void TOTClassDef::ForceClass(int32_t aClassId) {
  if (aClassId < 0) throw EListError(Format("List index out of bounds (%d)", {aClassId}));
  if (aClassId >= ClassCount()) fClasses.resize(static_cast<size_t>(aClassId) + 1);
}

void TOTClassDef::AddSingle(int32_t aClassId, uint16_t aGlyphId) {
  ForceClass(aClassId);
  fClasses[static_cast<size_t>(aClassId)].push_back(aGlyphId);
}

void TOTClassDef::AddRange(int32_t aClassId, uint16_t aStart, uint16_t aEnd) {
  ForceClass(aClassId);
  if (aEnd < aStart) return;
  auto& c = fClasses[static_cast<size_t>(aClassId)];
  for (uint32_t g = aStart; g <= aEnd; ++g) c.push_back(static_cast<uint16_t>(g));
}

void TOTClassDef::MoveToClass(uint16_t aGlyphId, int32_t aOldClass, int32_t aNewClass) {
  if (aOldClass == aNewClass) return;
  auto& old = fClasses.at(static_cast<size_t>(aOldClass));
  auto it = std::find(old.begin(), old.end(), aGlyphId);
  if (it == old.end()) throw EListError("List index out of bounds (-1)");
  old.erase(it);
  AddSingle(aNewClass, aGlyphId);
}

void TOTClassDef::LoadFromStream(TStream& aStream) {
  Clear();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format == 1) {
    const uint16_t start = ReadUInt16BE(aStream);
    const uint16_t count = ReadUInt16BE(aStream);
    // Values past the end of the bytes read as 0 and list their glyphs in class 0, which needs no
    // entry: only the values the stream holds are read.
    const int64_t held = std::min<int64_t>(count, RemainingBytes(aStream) / 2);
    for (int64_t i = 0; i < held; ++i) {
      const uint16_t value = ReadUInt16BE(aStream);
      AddSingle(value, static_cast<uint16_t>(start + i));
    }
    for (int64_t i = held; i < count; ++i) AddSingle(0, static_cast<uint16_t>(start + i));
  } else if (format == 2) {
    // Only the records the stream holds are read, and overlapping ranges cannot make the table
    // list more than kMaxClassDefGlyphs glyphs (a well-formed table lists each glyph once).
    const int64_t count = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / 6);
    int64_t listed = 0;
    for (int64_t i = 0; i < count; ++i) {
      const uint16_t first = ReadUInt16BE(aStream), last = ReadUInt16BE(aStream), cls = ReadUInt16BE(aStream);
      const int64_t n = last >= first ? last - first + 1 : 0;
      if (listed + n > kMaxClassDefGlyphs) {
        TWarningCollector::Add("ClassDef ranges list more glyphs than a font can hold: the rest are skipped");
        break;
      }
      listed += n;
      AddRange(cls, first, last);
    }
  } else {
    TWarningCollector::AddFmt("Unsupported classtable version %u", {format});
  }
}

namespace {

// Format 1 of the entries, sorted by glyph id; empty when there are none.
std::vector<uint8_t> EncodeFormat1(const std::vector<std::vector<uint16_t>>& aClasses) {
  std::vector<std::pair<uint16_t, uint16_t>> entries;  // (glyph, class)
  for (size_t c = 1; c < aClasses.size(); ++c)
    for (uint16_t g : aClasses[c]) entries.emplace_back(g, static_cast<uint16_t>(c));
  if (entries.empty()) return {};
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const uint16_t lo = entries.front().first, hi = entries.back().first;
  TMemoryStream s;
  WriteUInt16BE(s, 1);
  WriteUInt16BE(s, lo);
  WriteUInt16BE(s, static_cast<uint16_t>(hi - lo + 1));
  size_t k = 0;
  for (uint32_t g = lo; g <= hi; ++g) {
    uint16_t cls = 0;
    if (k < entries.size() && entries[k].first == g) cls = entries[k].second;
    while (k < entries.size() && entries[k].first == g) ++k;
    WriteUInt16BE(s, cls);
  }
  return s.Bytes();
}

// Format 2 of the runs; empty when two runs overlap (a glyph in two classes or twice in one).
std::vector<uint8_t> EncodeFormat2(std::vector<std::vector<uint16_t>>& aClasses) {
  TClassRangeList runs;
  for (size_t c = 0; c < aClasses.size(); ++c) {
    std::sort(aClasses[c].begin(), aClasses[c].end());
    if (c == 0 || aClasses[c].empty()) continue;
    runs.fClassId = static_cast<int32_t>(c);
    runs.Assign(aClasses[c]);
  }
  runs.SortByRange();
  const auto& items = runs.Items();
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].StartGlyph <= items[i - 1].EndGlyph) return {};
  TMemoryStream s;
  WriteUInt16BE(s, 2);
  WriteUInt16BE(s, static_cast<uint16_t>(items.size()));
  for (const auto& r : items) {
    WriteUInt16BE(s, static_cast<uint16_t>(r.StartGlyph));
    WriteUInt16BE(s, static_cast<uint16_t>(r.EndGlyph));
    WriteUInt16BE(s, static_cast<uint16_t>(r.Data));
  }
  return s.Bytes();
}

}  // namespace

void TOTClassDef::SaveToStream(TStream& aStream) {
  const std::vector<uint8_t> f1 = EncodeFormat1(fClasses);
  const std::vector<uint8_t> f2 = EncodeFormat2(fClasses);
  const bool has1 = !f1.empty();
  // With no glyph outside class 0 format 2 (no ranges) is always possible.
  const bool has2 = !f2.empty();
  const std::vector<uint8_t>& out = (has1 && (!has2 || f1.size() < f2.size())) ? f1 : f2;
  aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace vm::fe
