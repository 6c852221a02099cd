#include "fontengine/layout/classdef.h"

#include <algorithm>
#include <numeric>

#include "fontengine/core/bigendian.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/layout/featuresetobject.h"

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
  auto byStart = [](const TGlyphRangeEntry& a, const TGlyphRangeEntry& b) { return a.StartGlyph < b.StartGlyph; };
  if (!std::is_sorted(fItems.begin(), fItems.end(), byStart)) std::sort(fItems.begin(), fItems.end(), byStart);
}

void TCoverageRangeList::SortByRange() {
  TAbstractGlyphRangeList::SortByRange();
  UpdateCoverageIndexes();
}

void TCoverageRangeList::UpdateCoverageIndexes() {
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

const TOTClassDef::TClassMap& TOTClassDef::Classes() const {
  if (!fRecords.empty()) {
    // While records wait only the empty class 0 is stored: the lists are the records in order,
    // each list given its room at once when the class values are few enough to count by value.
    if (fClassCount <= 4096) {
      std::vector<uint32_t> sizes(static_cast<size_t>(fClassCount), 0);
      for (const TGlyphRangeEntry& r : fRecords) sizes[static_cast<size_t>(r.Data)] += static_cast<uint32_t>(r.EndGlyph - r.StartGlyph + 1);
      for (size_t c = 0; c < sizes.size(); ++c)
        if (sizes[c]) fClasses[static_cast<int32_t>(c)].reserve(sizes[c]);
    }
    for (const TGlyphRangeEntry& r : fRecords) {
      std::vector<uint16_t>& c = fClasses[r.Data];
      const size_t first = c.size();
      c.resize(first + static_cast<size_t>(r.EndGlyph - r.StartGlyph + 1));
      std::iota(c.begin() + static_cast<std::ptrdiff_t>(first), c.end(), static_cast<uint16_t>(r.StartGlyph));
    }
    std::vector<TGlyphRangeEntry>().swap(fRecords);
  }
  return fClasses;
}

TOTClassDef::TClassMap& TOTClassDef::EditClasses() {
  Classes();
  fLookup.clear(), fLookupBuilt = false;
  return fClasses;
}

void TOTClassDef::BuildLookup() const {
  fLookup.clear();
  fLookupBuilt = true;
  const auto apart = [](const std::vector<TGlyphRangeEntry>& aRuns) {
    for (size_t i = 1; i < aRuns.size(); ++i)
      if (aRuns[i].StartGlyph <= aRuns[i - 1].EndGlyph) return false;
    return true;
  };
  if (!fRecords.empty() && apart(fRecords)) {
    fLookup = fRecords;
    return;
  }
  // Overlapping or unsorted runs, or lists that were changed: the lowest class of every glyph.
  int32_t hi = -1;
  for (const TGlyphRangeEntry& r : fRecords) hi = std::max(hi, r.EndGlyph);
  for (const auto& [id, glyphs] : fClasses)
    for (uint16_t g : glyphs) hi = std::max<int32_t>(hi, g);
  if (hi < 0) return;
  std::vector<int32_t> lowest(static_cast<size_t>(hi) + 1, -1);
  const auto list = [&](int32_t aGlyph, int32_t aClass) {
    int32_t& l = lowest[static_cast<size_t>(aGlyph)];
    if (l < 0 || aClass < l) l = aClass;
  };
  for (const TGlyphRangeEntry& r : fRecords)
    for (int32_t g = r.StartGlyph; g <= r.EndGlyph; ++g) list(g, r.Data);
  for (const auto& [id, glyphs] : fClasses)
    for (uint16_t g : glyphs) list(g, id);
  for (int32_t g = 0; g <= hi; ++g) {
    const int32_t c = lowest[static_cast<size_t>(g)];
    if (c < 0) continue;
    if (!fLookup.empty() && fLookup.back().EndGlyph == g - 1 && fLookup.back().Data == c)
      fLookup.back().EndGlyph = g;
    else
      fLookup.push_back({g, g, c});
  }
}

int32_t TOTClassDef::ClassOf(uint16_t aGlyphId) const {
  if (!fLookupBuilt) BuildLookup();
  const int32_t g = aGlyphId;
  auto it = std::upper_bound(fLookup.begin(), fLookup.end(), g, [](int32_t aGlyph, const TGlyphRangeEntry& aRun) { return aGlyph < aRun.StartGlyph; });
  if (it == fLookup.begin()) return -1;
  --it;
  return g <= it->EndGlyph ? it->Data : -1;
}

int32_t TOTClassDef::ClassOf(uint16_t aGlyphId, size_t& aRun) const {
  if (!fLookupBuilt) BuildLookup();
  const int32_t g = aGlyphId;
  if (aRun >= fLookup.size() || fLookup[aRun].StartGlyph > g) {
    auto it = std::upper_bound(fLookup.begin(), fLookup.end(), g, [](int32_t aGlyph, const TGlyphRangeEntry& aEntry) { return aGlyph < aEntry.StartGlyph; });
    if (it == fLookup.begin()) {
      aRun = 0;
      return -1;
    }
    aRun = static_cast<size_t>(it - fLookup.begin()) - 1;
  } else {
    while (aRun + 1 < fLookup.size() && fLookup[aRun + 1].StartGlyph <= g) ++aRun;
  }
  return g <= fLookup[aRun].EndGlyph ? fLookup[aRun].Data : -1;
}

const std::vector<uint16_t>& TOTClassDef::GetClass(int32_t aIndex) const {
  static const std::vector<uint16_t> kEmpty;
  if (aIndex < 0 || aIndex >= ClassCount()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  const TClassMap& classes = Classes();
  const auto it = classes.find(aIndex);
  return it == classes.end() ? kEmpty : it->second;
}

void TOTClassDef::ForceClass(int32_t aClassId) {
  if (aClassId < 0) throw EListError(Format("List index out of bounds (%d)", {aClassId}));
  fClassCount = std::max(fClassCount, aClassId + 1);
}

std::vector<uint16_t>& TOTClassDef::Stored(int32_t aClassId) {
  ForceClass(aClassId);
  return EditClasses()[aClassId];
}

void TOTClassDef::AddSingle(int32_t aClassId, uint16_t aGlyphId) { Stored(aClassId).push_back(aGlyphId); }

void TOTClassDef::AddRange(int32_t aClassId, uint16_t aStart, uint16_t aEnd) {
  ForceClass(aClassId);
  if (aEnd < aStart) return;
  auto& c = Stored(aClassId);
  const size_t first = c.size();
  c.resize(first + (aEnd - aStart + 1u));
  std::iota(c.begin() + static_cast<std::ptrdiff_t>(first), c.end(), aStart);
}

void TOTClassDef::MoveToClass(uint16_t aGlyphId, int32_t aOldClass, int32_t aNewClass) {
  if (aOldClass == aNewClass) return;
  const std::vector<uint16_t>& held = GetClass(aOldClass);
  auto it = std::find(held.begin(), held.end(), aGlyphId);
  if (it == held.end()) throw EListError("List index out of bounds (-1)");
  auto& old = EditClasses()[aOldClass];
  old.erase(old.begin() + (it - held.begin()));
  AddSingle(aNewClass, aGlyphId);
}

bool TOTClassDef::ReadRangesInPlace(TStream& aStream, int64_t aCount) {
  auto* memory = dynamic_cast<TMemoryStream*>(&aStream);
  if (!memory) return false;
  const int64_t at = memory->Position();
  const uint8_t* bytes = memory->Memory() + at;
  auto word = [&](int64_t aIndex) { return static_cast<uint16_t>(bytes[2 * aIndex] << 8 | bytes[2 * aIndex + 1]); };
  // The records read (a record past the glyphs a font can hold is read, then ends the reading),
  // and what reading them one by one charges a layout table's stream: each record's bytes and two
  // bytes for each glyph of the records taken.
  int64_t read = 0, listed = 0;
  bool over = false;
  for (; read < aCount && !over; ++read) {
    const uint16_t start = word(3 * read), end = word(3 * read + 1);
    const int64_t n = end >= start ? end - start + 1 : 0;
    if (listed + n > kMaxClassDefGlyphs) over = true;
    else listed += n;
  }
  const int64_t charge = 6 * read + 2 * listed;
  auto* table = dynamic_cast<TOpenTypeFeatureFontStream*>(memory);
  if (table && !table->CanCharge(charge)) return false;  // one by one, the read limit stops the reading where it does
  if (table) table->Charge(charge);
  memory->SetPosition(at + 6 * read);
  for (int64_t i = 0; i < read - (over ? 1 : 0); ++i) {
    const uint16_t start = word(3 * i), end = word(3 * i + 1), classValue = word(3 * i + 2);
    ForceClass(classValue);
    if (end >= start) fRecords.push_back({start, end, classValue});
  }
  if (over) TWarningCollector::Add("ClassDef ranges list more glyphs than a font can hold: the rest are skipped");
  return true;
}

void TOTClassDef::LoadFromStream(TStream& aStream) {
  Clear();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format == 1) {
    const uint16_t startGlyphID = ReadUInt16BE(aStream);
    const uint16_t count = ReadUInt16BE(aStream);
    // Values past the end of the bytes read as 0 and list their glyphs in class 0, which needs no
    // entry: only the values the stream holds are read.
    const int64_t held = std::min<int64_t>(count, RemainingBytes(aStream) / 2);
    TOpenTypeFeatureFontStream::ChargeIf(aStream, 2 * (count - held));  // the glyphs past the bytes
    std::vector<uint8_t> block(static_cast<size_t>(held) * 2);
    aStream.Read(block.data(), static_cast<int64_t>(block.size()));
    // Neighbouring glyphs mostly share a class: a run goes on while the value stays (glyph ids
    // past 65535 start again at 0, and a new run with them).
    int32_t highest = 0;
    for (int64_t i = 0; i < count; ++i) {
      const int32_t classValue = i < held ? (block[static_cast<size_t>(2 * i)] << 8) | block[static_cast<size_t>(2 * i + 1)] : 0;
      const int32_t glyph = static_cast<uint16_t>(startGlyphID + i);
      if (!fRecords.empty() && fRecords.back().Data == classValue && fRecords.back().EndGlyph == glyph - 1)
        fRecords.back().EndGlyph = glyph;
      else
        fRecords.push_back({glyph, glyph, classValue});
      highest = std::max(highest, classValue);
    }
    ForceClass(highest);
  } else if (format == 2) {
    // Only the records the stream holds are read, and overlapping ranges cannot make the table
    // list more than kMaxClassDefGlyphs glyphs (a well-formed table lists each glyph once).
    const int64_t count = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / 6);
    fRecords.reserve(static_cast<size_t>(count));
    if (ReadRangesInPlace(aStream, count)) return;
    int64_t listed = 0;
    for (int64_t i = 0; i < count; ++i) {
      // A ClassRangeRecord.
      const uint16_t startGlyphID = ReadUInt16BE(aStream), endGlyphID = ReadUInt16BE(aStream);
      const uint16_t classValue = ReadUInt16BE(aStream);
      const int64_t n = endGlyphID >= startGlyphID ? endGlyphID - startGlyphID + 1 : 0;
      if (listed + n > kMaxClassDefGlyphs) {
        TWarningCollector::Add("ClassDef ranges list more glyphs than a font can hold: the rest are skipped");
        break;
      }
      listed += n;
      TOpenTypeFeatureFontStream::ChargeIf(aStream, 2 * n);
      ForceClass(classValue);
      if (n > 0) fRecords.push_back({startGlyphID, endGlyphID, classValue});
    }
  } else {
    TWarningCollector::AddFmt("Unsupported classtable version %u", {format});
  }
}

namespace {

// Format 1: every glyph from the lowest to the highest listed one with the first class (from 1 up)
// that lists it; empty when no class from 1 up holds a glyph. Linear in the glyphs and their span.
std::vector<uint8_t> EncodeFormat1(const TOTClassDef::TClassMap& aClasses) {
  int32_t lo = 65536, hi = -1;
  for (const auto& [id, glyphs] : aClasses)
    if (id > 0)
      for (uint16_t g : glyphs) {
        lo = std::min<int32_t>(lo, g);
        hi = std::max<int32_t>(hi, g);
      }
  if (hi < 0) return {};
  std::vector<uint16_t> values(static_cast<size_t>(hi - lo + 1), 0);
  std::vector<uint8_t> given(values.size(), 0);
  for (const auto& [id, glyphs] : aClasses)
    if (id > 0)
      for (uint16_t g : glyphs)
        if (!given[static_cast<size_t>(g - lo)]) {
          given[static_cast<size_t>(g - lo)] = 1;
          values[static_cast<size_t>(g - lo)] = static_cast<uint16_t>(id);
        }
  std::vector<uint8_t> bytes;
  bytes.reserve(6 + 2 * values.size());
  TBigEndianWriter out(bytes);
  out.WriteUInt16(1);
  out.WriteUInt16(static_cast<uint16_t>(lo));
  out.WriteUInt16(static_cast<uint16_t>(values.size()));
  for (uint16_t v : values) out.WriteUInt16(v);
  return bytes;
}

// Sorts glyph ids ascending: by counting when the list is dense in its span (a table of overlapping
// ranges can list every glyph id more than once), else by comparison.
void SortGlyphIds(std::vector<uint16_t>& aGlyphs) {
  if (std::is_sorted(aGlyphs.begin(), aGlyphs.end())) return;
  const auto [lo, hi] = std::minmax_element(aGlyphs.begin(), aGlyphs.end());
  const size_t span = static_cast<size_t>(*hi - *lo) + 1;
  if (span > 16 * aGlyphs.size()) {
    std::sort(aGlyphs.begin(), aGlyphs.end());
    return;
  }
  const uint16_t first = *lo;
  std::vector<uint32_t> counts(span, 0);
  for (uint16_t g : aGlyphs) ++counts[static_cast<size_t>(g - first)];
  auto out = aGlyphs.begin();
  for (size_t i = 0; i < span; ++i) out = std::fill_n(out, counts[i], static_cast<uint16_t>(first + i));
}

// Format 2 of the runs of the sorted classes; empty when two runs overlap (a glyph in two classes
// or twice in one).
std::vector<uint8_t> EncodeFormat2(const TOTClassDef::TClassMap& aClasses) {
  TClassRangeList runs;
  for (const auto& [id, glyphs] : aClasses) {
    if (id == 0 || glyphs.empty()) continue;
    runs.fClassId = id;
    runs.Assign(glyphs);
  }
  runs.SortByRange();
  const auto& items = runs.Items();
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].StartGlyph <= items[i - 1].EndGlyph) return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(4 + 6 * items.size());
  TBigEndianWriter out(bytes);
  out.WriteUInt16(2);
  out.WriteUInt16(static_cast<uint16_t>(items.size()));
  for (const auto& r : items) {
    out.WriteUInt16(static_cast<uint16_t>(r.StartGlyph));
    out.WriteUInt16(static_cast<uint16_t>(r.EndGlyph));
    out.WriteUInt16(static_cast<uint16_t>(r.Data));
  }
  return bytes;
}

}  // namespace

void TOTClassDef::SortClasses() {
  for (auto& [id, glyphs] : EditClasses()) SortGlyphIds(glyphs);
}

void TOTClassDef::SaveToStream(TStream& aStream) {
  const std::vector<uint8_t> f1 = EncodeFormat1(Classes());
  SortClasses();
  const std::vector<uint8_t> f2 = EncodeFormat2(Classes());
  const bool has1 = !f1.empty();
  // With no glyph outside class 0 format 2 (no ranges) is always possible.
  const bool has2 = !f2.empty();
  const std::vector<uint8_t>& out = (has1 && (!has2 || f1.size() < f2.size())) ? f1 : f2;
  aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace vm::fe
