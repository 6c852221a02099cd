#include "fontengine/shaping/featuresetreader.h"

#include <algorithm>
#include <span>

#include "common/utils/strings.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/shaping/otlreading.h"

namespace vm::fe {

namespace {

// A tag as its four bytes in file order, first character in the lowest byte.
uint32_t ReadTagValue(TOpenTypeFeatureFontStream& aStream) {
  const uint16_t hi = ReadUInt16BE(aStream), lo = ReadUInt16BE(aStream);
  return static_cast<uint32_t>(hi >> 8) | static_cast<uint32_t>(hi & 0xFF) << 8 | static_cast<uint32_t>(lo >> 8) << 16 |
         static_cast<uint32_t>(lo & 0xFF) << 24;
}

struct TTagRecord {
  uint32_t Tag;
  uint16_t Offset;
};

std::vector<TTagRecord> ReadTagRecords(TOpenTypeFeatureFontStream& aStream) {
  const int64_t n = BoundedWordCount(aStream, 3);
  std::vector<TTagRecord> out(static_cast<size_t>(n));
  for (TTagRecord& r : out) {
    r.Tag = ReadTagValue(aStream);
    r.Offset = ReadUInt16BE(aStream);
  }
  return out;
}

uint32_t ReadUInt32Bounded(TOpenTypeFeatureFontStream& aStream) { return RemainingBytes(aStream) >= 4 ? ReadUInt32BE(aStream) : 0; }

// The value of the tag's third and fourth characters as decimal digits; -1 when they are not.
int32_t TagNumber(uint32_t aTag) {
  const char c = static_cast<char>((aTag >> 16) & 0xFF), d = static_cast<char>((aTag >> 24) & 0xFF);
  if (c < '0' || c > '9' || d < '0' || d > '9') return -1;
  return (c - '0') * 10 + (d - '0');
}

bool TagStartsWith(uint32_t aTag, const char* aPrefix) {
  return static_cast<char>(aTag & 0xFF) == aPrefix[0] && static_cast<char>((aTag >> 8) & 0xFF) == aPrefix[1];
}

}  // namespace

// What the lookups of a table read on first use share: the table's bytes, and the table's lookup
// list that context rules name lookups by.
struct TFirstUseTable {
  std::shared_ptr<TOpenTypeFeatureFontStream> Stream;
  TOpenTypeFeatureSet* FeatureSet = nullptr;
  TLookupList Lookups;
};

namespace {

// Where a subtable not read yet can begin, told from its bytes: the glyphs of a Coverage table, or
// the glyphs of the ClassDef classes whose class sets are there (a class-based context subtable,
// whose rules are read by their first classes, not by the coverage). Offsets are from the table's
// first byte; a table cut short, a format not known or an offset of 0 cannot tell.
struct TFirstGlyphProbe {
  enum TKind : uint8_t { pkAny, pkNone, pkCoverage, pkClasses };
  TKind Kind = pkAny;
  uint16_t Format = 0;   // of the Coverage or ClassDef table
  bool Sorted = false;   // its glyphs or ranges ascend without overlapping: searched by halves
  int64_t Table = 0;     // the Coverage or ClassDef table
  uint32_t Count = 0;    // its glyphs or ranges (format 1 ClassDef: its values, from StartGlyph)
  int64_t Sets = 0;      // pkClasses: the class set offsets, SetCount of them
  uint16_t SetCount = 0;
};

class TTableBytes {
 public:
  explicit TTableBytes(std::span<const uint8_t> aBytes) : fData(aBytes.data()), fSize(static_cast<int64_t>(aBytes.size())) {}
  bool Has(int64_t aAt, int64_t aBytes) const { return aAt >= 0 && aBytes >= 0 && aAt <= fSize - aBytes; }
  // (Has(aAt, 2) first.)
  uint16_t Word(int64_t aAt) const { return static_cast<uint16_t>(fData[aAt] << 8 | fData[aAt + 1]); }

 private:
  const uint8_t* fData;
  int64_t fSize;
};

// The Coverage (aClassDef false) or ClassDef table at aAt into aProbe; false when it cannot tell.
bool ProbeGlyphTable(const TTableBytes& aBytes, int64_t aAt, bool aClassDef, TFirstGlyphProbe& aProbe) {
  if (!aBytes.Has(aAt, 6)) return false;
  aProbe.Table = aAt;
  aProbe.Format = aBytes.Word(aAt);
  if (aClassDef && aProbe.Format == 1) {
    aProbe.Count = aBytes.Word(aAt + 4);
    aProbe.Sorted = true;
    return aBytes.Has(aAt + 6, 2 * int64_t{aProbe.Count});
  }
  if (aProbe.Format != 1 && aProbe.Format != 2) return false;
  aProbe.Count = aBytes.Word(aAt + 2);
  const int64_t size = aProbe.Format == 1 ? 2 : 6, first = aAt + 4;
  if (!aBytes.Has(first, size * aProbe.Count)) return false;
  aProbe.Sorted = true;
  for (uint32_t i = 0; i < aProbe.Count && aProbe.Sorted; ++i) {
    const int64_t at = first + size * i;
    if (aProbe.Format == 2 && aBytes.Word(at) > aBytes.Word(at + 2)) aProbe.Sorted = false;
    // Format 1 glyphs ascend; format 2 ranges start past the end of the one before.
    if (i > 0 && aBytes.Word(at) <= aBytes.Word(at - size + (aProbe.Format == 1 ? 0 : 2))) aProbe.Sorted = false;
  }
  return true;
}

// Whether the table of aProbe gives glyph aId a class value (the Coverage: holds it) that aTakes.
template <class F>
bool ProbeHolds(const TTableBytes& aBytes, const TFirstGlyphProbe& aProbe, uint16_t aId, F aTakes) {
  const int64_t first = aProbe.Table + 4;
  if (aProbe.Kind == TFirstGlyphProbe::pkClasses && aProbe.Format == 1) {
    const uint16_t start = aBytes.Word(aProbe.Table + 2);
    const uint32_t at = static_cast<uint32_t>(aId) - start;  // (past the values when aId < start)
    return aId >= start && at < aProbe.Count ? aTakes(aBytes.Word(aProbe.Table + 6 + 2 * int64_t{at})) : false;
  }
  if (aProbe.Format == 1) {
    auto at = [&](uint32_t i) { return aBytes.Word(first + 2 * int64_t{i}); };
    if (!aProbe.Sorted) {
      for (uint32_t i = 0; i < aProbe.Count; ++i)
        if (at(i) == aId) return true;
      return false;
    }
    uint32_t lo = 0, hi = aProbe.Count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (at(mid) < aId) lo = mid + 1;
      else hi = mid;
    }
    return lo < aProbe.Count && at(lo) == aId;
  }
  // Ranges of start, end and a class value (the Coverage: its first index).
  const bool classes = aProbe.Kind == TFirstGlyphProbe::pkClasses;
  auto inRange = [&](uint32_t i) {
    const int64_t at = first + 6 * int64_t{i};
    return aBytes.Word(at) <= aId && aId <= aBytes.Word(at + 2) && (!classes || aTakes(aBytes.Word(at + 4)));
  };
  if (!aProbe.Sorted) {
    for (uint32_t i = 0; i < aProbe.Count; ++i)
      if (inRange(i)) return true;
    return false;
  }
  uint32_t lo = 0, hi = aProbe.Count;  // the first range that ends at or past aId
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (aBytes.Word(first + 6 * int64_t{mid} + 2) < aId) lo = mid + 1;
    else hi = mid;
  }
  return lo < aProbe.Count && inRange(lo);
}

// The probe of the subtable at aAt of a lookup of type aType in GSUB (aGPOS false) or GPOS.
TFirstGlyphProbe ProbeSubTable(const TTableBytes& aBytes, int64_t aAt, bool aGPOS, uint16_t aType) {
  TFirstGlyphProbe probe;
  if (!aBytes.Has(aAt, 4)) return probe;
  const uint16_t format = aBytes.Word(aAt);
  const bool context = aType == (aGPOS ? 7 : 5), chained = aType == (aGPOS ? 8 : 6);
  // Where the subtable names its Coverage (or, class-based context, its input ClassDef and class
  // sets): offsets within the subtable.
  int64_t coverage = -1, classDef = -1, sets = -1;
  if (context || chained) {
    if (format == 1) {
      coverage = 2;
    } else if (format == 2) {
      classDef = context ? 4 : 6;
      sets = context ? 6 : 10;
    } else if (format == 3) {
      // The first input glyph's Coverage; no input glyph: no rule matches.
      const int64_t inputCount = context ? 2 : 4 + 2 * int64_t{aBytes.Has(aAt + 2, 2) ? aBytes.Word(aAt + 2) : 0};
      if (!aBytes.Has(aAt + inputCount, 4)) return probe;
      if (aBytes.Word(aAt + inputCount) == 0) {
        probe.Kind = TFirstGlyphProbe::pkNone;
        return probe;
      }
      coverage = context ? 6 : inputCount + 2;
    }
  } else {
    // The other kinds begin at their (first) Coverage's glyphs; reverse chaining is tried as read.
    const bool knownFormat = aGPOS ? (aType >= 1 && aType <= 6 && (format == 1 || (format == 2 && aType <= 2)))
                                   : (aType >= 1 && aType <= 4 && (format == 1 || (format == 2 && aType == 1)));
    if (knownFormat) coverage = 2;
  }
  if (coverage >= 0) {
    if (!aBytes.Has(aAt + coverage, 2) || aBytes.Word(aAt + coverage) == 0) return probe;
    TFirstGlyphProbe table;
    if (!ProbeGlyphTable(aBytes, aAt + aBytes.Word(aAt + coverage), false, table)) return probe;
    table.Kind = TFirstGlyphProbe::pkCoverage;
    return table;
  }
  if (classDef < 0 || !aBytes.Has(aAt + sets, 2) || !aBytes.Has(aAt + classDef, 2) || aBytes.Word(aAt + classDef) == 0) return probe;
  const uint16_t setCount = aBytes.Word(aAt + sets);
  if (!aBytes.Has(aAt + sets + 2, 2 * int64_t{setCount})) return probe;
  // Rules of class 0 begin at the glyphs the ClassDef leaves out.
  if (setCount > 0 && aBytes.Word(aAt + sets + 2) != 0) return probe;
  TFirstGlyphProbe table;
  if (!ProbeGlyphTable(aBytes, aAt + aBytes.Word(aAt + classDef), true, table)) return probe;
  table.Kind = TFirstGlyphProbe::pkClasses;
  table.Sets = aAt + sets + 2;
  table.SetCount = setCount;
  return table;
}

// The stream positions of a lookup's subtables, kept from the load until the lookup is read.
using TSubTablePositions = std::vector<int64_t, TBulkAllocator<int64_t>>;

// The subtables of one lookup at their stream positions (for an extension lookup, the subtables
// its extension subtables point at).
class TFirstUseSubTables final : public TPendingLookupSubTables {
 public:
  // aType: the lookup type of the subtables in the table (GPOS when aGPOS), which the lookup's
  // kind may not tell (a context lookup is read as a chained one).
  TFirstUseSubTables(std::shared_ptr<TFirstUseTable> aTable, TSubTablePositions aPositions, bool aGPOS, uint16_t aType)
      : fTable(std::move(aTable)), fPositions(std::move(aPositions)), fGPOS(aGPOS), fType(aType) {}
  // Made by the thousand with a font's lookups, while the font loads: cut from the load's slabs
  // (bulkallocation.h), as its glyphs are.
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }

  bool MayBeginAt(const TAbstractFeatureSetLookup& /*aLookup*/, const TGlyphIdSet& aGlyphs) override {
    // An id past the font's glyphs is read as glyph 0, and a glyph without an id may be any.
    if (aGlyphs.Unnumbered() || aGlyphs.Holds(0)) return true;
    const TTableBytes bytes(fTable->Stream->View());
    if (fProbes.empty()) {
      fProbes.reserve(fPositions.size());
      for (int64_t position : fPositions) fProbes.push_back(ProbeSubTable(bytes, position, fGPOS, fType));
    }
    // The first question searches the tables; a lookup asked again (the runs of more lines) keeps
    // the ids they hold, where they are not too many.
    if (fFirstKept) return fFirst.Intersects(aGlyphs);
    if (++fQuestions >= 2 && !fFirstTooLarge) {
      fFirstTooLarge = !KeepFirst(bytes);
      if (fFirstKept) return fFirst.Intersects(aGlyphs);
    }
    for (const TFirstGlyphProbe& probe : fProbes) {
      if (probe.Kind == TFirstGlyphProbe::pkAny) return true;
      if (probe.Kind == TFirstGlyphProbe::pkNone) continue;
      auto takes = [&](uint16_t aClass) { return aClass < probe.SetCount && bytes.Word(probe.Sets + 2 * int64_t{aClass}) != 0; };
      bool holds = false;
      aGlyphs.ForEach([&](int32_t aId) { holds = holds || (aId <= 0xFFFF && ProbeHolds(bytes, probe, static_cast<uint16_t>(aId), takes)); });
      if (holds) return true;
    }
    return false;
  }

  void Read(TAbstractFeatureSetLookup& aLookup) override {
    TOpenTypeFeatureFontStream& stream = *fTable->Stream;
    TOpenTypeFeatureSet& set = *fTable->FeatureSet;
    {
      const TFastGlyphIds fast(set.GlyphClasses());
      for (int64_t position : fPositions) {
        stream.SetPosition(position);
        TAbstractFeatureSetLookupSub* sub = aLookup.AddSubTable();
        try {
          sub->LoadFromFontStream(stream);
          sub->SortItems();
        } catch (const std::exception& e) {
          aLookup.SubTables().Remove(sub);
          TWarningCollector::Add(e.what());
        }
      }
    }
    aLookup.SubTables().ForEach([&](TAbstractFeatureSetLookupSub& aSub) {
      if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub))
        context->ResolveLookupReferences(&fTable->Lookups);
      else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub))
        reverse->ResolveLookupReferences(&fTable->Lookups);
    });
    set.MoveRevToActualLookups();
  }

 private:
  std::shared_ptr<TFirstUseTable> fTable;
  TSubTablePositions fPositions;
  // The ids of every probe's table into fFirst; false when a probe cannot tell or the ids
  // listed (ranges that overlap count again) pass kFirstKeptAtMost.
  bool KeepFirst(const TTableBytes& aBytes) {
    static constexpr int64_t kFirstKeptAtMost = int64_t{1} << 18;
    TGlyphIdSet first;
    int64_t listed = 0;
    for (const TFirstGlyphProbe& probe : fProbes) {
      if (probe.Kind == TFirstGlyphProbe::pkAny) return false;
      if (probe.Kind == TFirstGlyphProbe::pkNone) continue;
      const bool classes = probe.Kind == TFirstGlyphProbe::pkClasses;
      auto takes = [&](uint16_t aClass) {
        return !classes || (aClass < probe.SetCount && aBytes.Word(probe.Sets + 2 * int64_t{aClass}) != 0);
      };
      const int64_t at = probe.Table + 4;
      if (classes && probe.Format == 1) {
        const uint16_t start = aBytes.Word(probe.Table + 2);
        for (uint32_t i = 0; i < probe.Count && start + i <= 0xFFFF; ++i)
          if (takes(aBytes.Word(probe.Table + 6 + 2 * int64_t{i}))) first.Add(static_cast<int32_t>(start + i));
        listed += probe.Count;
      } else if (probe.Format == 1) {
        for (uint32_t i = 0; i < probe.Count; ++i) first.Add(aBytes.Word(at + 2 * int64_t{i}));
        listed += probe.Count;
      } else {
        for (uint32_t i = 0; i < probe.Count; ++i) {
          const int64_t range = at + 6 * int64_t{i};
          const uint16_t from = aBytes.Word(range), to = aBytes.Word(range + 2);
          if (from > to || !takes(aBytes.Word(range + 4))) continue;
          if ((listed += to - from + 1) > kFirstKeptAtMost) return false;
          for (int32_t id = from; id <= to; ++id) first.Add(id);
        }
      }
      if (listed > kFirstKeptAtMost) return false;
    }
    fFirst = std::move(first);
    fFirstKept = true;
    return true;
  }

  bool fGPOS;
  uint16_t fType;
  std::vector<TFirstGlyphProbe> fProbes;  // made at the first question
  uint32_t fQuestions = 0;
  bool fFirstKept = false, fFirstTooLarge = false;
  TGlyphIdSet fFirst;
};

}  // namespace

void TOpenTypeFeatureSetReader::SetReadOnFirstUse(std::shared_ptr<TOpenTypeFeatureFontStream> aTable) {
  if (!aTable) {
    fFirstUse.reset();
    return;
  }
  fFirstUse = std::make_shared<TFirstUseTable>();
  fFirstUse->Stream = std::move(aTable);
  fFirstUse->FeatureSet = &fFeatureSet;
}

size_t TReaderLookupList::SlotOf(int64_t aOffset) const {
  const size_t mask = fFirstByOffset.size() - 1;
  size_t i = static_cast<size_t>((static_cast<uint64_t>(aOffset) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (fFirstByOffset[i].Entry != kNoEntry && fFirstByOffset[i].Offset != aOffset) i = (i + 1) & mask;
  return i;
}

void TReaderLookupList::AddLookup(int64_t aOffset, TAbstractFeatureSetLookup* aLookup) {
  if (2 * (fPositions + 1) > fFirstByOffset.size()) {
    std::vector<TSlot> old(std::max<size_t>(64, 4 * fFirstByOffset.size()));
    old.swap(fFirstByOffset);
    for (const TSlot& slot : old)
      if (slot.Entry != kNoEntry) fFirstByOffset[SlotOf(slot.Offset)] = slot;
  }
  TSlot& slot = fFirstByOffset[SlotOf(aOffset)];
  if (slot.Entry == kNoEntry) {
    slot = {aOffset, static_cast<uint32_t>(fItems.size())};
    ++fPositions;
  }
  fItems.push_back({aOffset, aLookup});
}

const TReaderLookup* TReaderLookupList::FindByOffset(int64_t aOffset) const {
  if (fFirstByOffset.empty()) return nullptr;
  const TSlot& slot = fFirstByOffset[SlotOf(aOffset)];
  return slot.Entry == kNoEntry ? nullptr : &fItems[slot.Entry];
}

std::unique_ptr<TOpenTypeFeatureSetReader> CreateFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable) {
  if (aTable == ltGPOS) return std::make_unique<TGPOSOpenTypeFeatureSetReader>(aFeatureSet);
  return std::make_unique<TGSUBOpenTypeFeatureSetReader>(aFeatureSet);
}

uint32_t TOpenTypeFeatureSetReader::MakeIndexTag(int32_t aIndex) {
  std::string s = std::to_string(aIndex);
  if (s.size() < 4) s = std::string(4 - s.size(), '_') + s;
  s.resize(4);
  uint32_t tag = 0;
  for (int i = 0; i < 4; ++i) tag |= static_cast<uint32_t>(static_cast<uint8_t>(s[static_cast<size_t>(i)])) << (8 * i);
  return tag;
}

void TOpenTypeFeatureSetReader::DoWarning(const std::string& aMsg) {
  TWarningCollector::Add(aMsg);
  if (!fOnWarning) return;
  bool go = true;
  fOnWarning(aMsg, go);
  if (!go) RaiseError(aMsg);
}

void TOpenTypeFeatureSetReader::LoadFromStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  fLookupOffset = fFeatureSet.Lookups().Count();
  fFeatureOffset = fFeatureSet.Features().Count();
  fScriptLangCheck = !fFeatureSet.Scripts().IsEmpty();
  if (RemainingBytes(aStream) < 10) return;
  const uint16_t major = ReadUInt16BE(aStream), minor = ReadUInt16BE(aStream);
  const uint16_t scriptList = ReadUInt16BE(aStream), featureList = ReadUInt16BE(aStream), lookupList = ReadUInt16BE(aStream);
  if (major > 1) return;  // a later version is not read
  const uint32_t variations = major == 1 && minor == 1 ? ReadUInt32Bounded(aStream) : 0;
  try {
    if (lookupList >= 10 && SeekTo(aStream, start, lookupList)) ReadLookupList(aStream);
    if (featureList >= 10 && SeekTo(aStream, start, featureList)) ReadFeatureList(aStream);
    if (scriptList >= 10 && SeekTo(aStream, start, scriptList)) ReadScriptList(aStream);
    if (variations != 0 && SeekTo(aStream, start, variations)) ReadFeatureVariations(aStream);
  } catch (const EOTLFTableReaderException& e) {
    DoWarning(e.what());  // what was read so far stays
  }
}

void TOpenTypeFeatureSetReader::ReadLookupList(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const std::vector<uint16_t> offsets = ReadOffsets(aStream);
  {
    const TFastGlyphIds fast(fFeatureSet.GlyphClasses());
    for (uint16_t offset : offsets) {
      SeekTo(aStream, start, offset);
      ReadLookup(aStream);
    }
  }
  // Context rules name lookups by their index in this table.
  TLookupList lookups;
  lookups.reserve(static_cast<size_t>(fLookupList.Count()));
  for (const TReaderLookup& r : fLookupList) lookups.push_back(r.fLookup);
  if (fFirstUse) fFirstUse->Lookups = lookups;
  fFeatureSet.ResolveReferences(&lookups);
  fFeatureSet.MoveRevToActualLookups();
}

void TOpenTypeFeatureSetReader::ReadLookup(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  // Two records that point at one Lookup table give two separate lookups: the table is read again
  // (the font applies it twice). Reading again is bounded: once the lookups read again hold more
  // subtables and items than every table read once plus kRereadAllowance, a later record shares
  // the lookup read for its table, so a small table listed many times cannot multiply the work.
  const TReaderLookup* first = fLookupList.FindByOffset(start);
  // Read on first use, a lookup listed again costs nothing until it is used; what its reads take
  // is bounded by the table's cap.
  if (first && fFirstUse && !fOnWarning && fFeatureSet.IsReadOnly()) first = nullptr;
  if (first) {
    TAbstractFeatureSetLookup* earlier = first->fLookup;
    const int64_t cost = earlier ? 1 + earlier->SubTables().Count() + std::max(0, earlier->ItemCount()) : 1;
    if (fRereadCost + cost > fReadCost + kRereadAllowance) {
      if (!fRereadWarned) DoWarning("Lookup tables listed again exceed the reading budget: their records share one lookup");
      fRereadWarned = true;
      fLookupList.AddLookup(start, earlier);
      return;
    }
    fRereadCost += cost;
    LogDebug("Lookup has already been processed! We just do it again...");
  }
  ReadLookupTable(aStream, start);
  TAbstractFeatureSetLookup* read = fLookupList[fLookupList.Count() - 1].fLookup;
  if (!first && read && !read->SubTablesPending()) fReadCost += 1 + read->SubTables().Count() + std::max(0, read->ItemCount());
}

void TOpenTypeFeatureSetReader::ReadLookupTable(TOpenTypeFeatureFontStream& aStream, int64_t start) {
  const uint16_t type = ReadUInt16BE(aStream);
  uint16_t flags = ReadUInt16BE(aStream);
  const std::vector<uint16_t>& subtables = ReadWordList(aStream);
  TGlyphClass* filter = nullptr;
  if (flags & lfUseMarkFilteringSet) {
    const uint16_t set = ReadUInt16BE(aStream);
    if (set < fFeatureSet.FilterClasses().Count())
      filter = fFeatureSet.FilterClasses().Items(set);
    else
      flags = static_cast<uint16_t>(flags & ~lfUseMarkFilteringSet);
  }
  TGlyphClass* attach = nullptr;
  if (const int32_t a = flags >> 8; a != 0 && a < fFeatureSet.AttachClasses().Count()) attach = fFeatureSet.AttachClasses().Items(a);

  std::unique_ptr<TAbstractFeatureSetLookup> lookup = LookupClassOfType(type)(&fFeatureSet);
  lookup->SetFlags(flags);
  lookup->SetFilterClass(filter);
  if (!lookup->FilterClass()) lookup->SetFilterClass(attach);
  lookup->NormalizeMarks();
  if (fFirstUse && !fOnWarning && fFeatureSet.IsReadOnly() && DeferLookupTable(aStream, start, lookup, subtables)) {
    fLookupList.AddLookup(start, lookup ? fFeatureSet.AddLookup(std::move(lookup)) : nullptr);
    return;
  }
  // A lookup of an unknown type stays, without subtables, as the placeholder of its index.
  try {
    if (!lookup->IsUnknown())
      for (uint16_t offset : subtables) {
        if (!SeekTo(aStream, start, offset)) continue;
        TAbstractFeatureSetLookupSub* sub = lookup->AddSubTable();
        try {
          sub->LoadFromFontStream(aStream);
          sub->SortItems();
        } catch (const std::exception& e) {
          lookup->SubTables().Remove(sub);
          LogDebug(std::string("Failed to load subtable! \"") + e.what() + "\"");
          DoWarning(e.what());
        }
      }
    if (auto* ext = dynamic_cast<TAbstractExtensionLookup*>(lookup.get())) {
      if (ext->Malformed()) throw EOTLFTableReaderException("Malformed extension lookup");
      std::unique_ptr<TAbstractFeatureSetLookup> real = ext->TakeReal();
      if (!real) {
        fLookupList.AddLookup(start, nullptr);
        return;
      }
      LogDebug(Format("Extension lookup: its subtables took %d bytes", {ext->InfoOrgStreamSize()}));
      // The real lookup (of the unknown kind too) takes the extension's flags and filter class.
      real->SetFlags(ext->Flags());
      real->SetFilterClass(ext->FilterClass());
      real->SetFlags(ext->Flags());
      lookup = std::move(real);
    }
  } catch (const EOTLFTableReaderException& e) {
    fLookupList.AddLookup(start, nullptr);
    DoWarning(e.what());
    return;
  }
  fLookupList.AddLookup(start, fFeatureSet.AddLookup(std::move(lookup)));
}

bool TOpenTypeFeatureSetReader::DeferLookupTable(TOpenTypeFeatureFontStream& aStream, int64_t aStart,
                                                 std::unique_ptr<TAbstractFeatureSetLookup>& aLookup,
                                                 const std::vector<uint16_t>& aSubTables) {
  if (aLookup->IsUnknown()) return true;
  const std::span<const uint8_t> bytes = aStream.View();
  uint16_t type = aStart >= 0 && aStart + 2 <= aStream.Size()
                      ? static_cast<uint16_t>(bytes[static_cast<size_t>(aStart)] << 8 | bytes[static_cast<size_t>(aStart) + 1])
                      : 0;
  // The subtables the whole read would read: those whose offsets stay inside the table.
  TSubTablePositions positions;
  positions.reserve(aSubTables.size());
  for (uint16_t offset : aSubTables)
    if (const int64_t p = aStart + offset; p <= aStream.Size()) positions.push_back(p);
  // (Only an extension lookup is of the extension kind.)
  if (auto* ext = aLookup->GetLookupKind() == kLookupKindExtension ? static_cast<TAbstractExtensionLookup*>(aLookup.get()) : nullptr) {
    // The real lookup's type and subtables, from each extension subtable's type and offset; any
    // other case (an extension naming an extension or two types, a subtable cut short or pointing
    // outside the table) is read at once, with the warnings of the whole read.
    const uint16_t extensionType = ext->Table() == ltGSUB ? 7 : 9;
    uint16_t realType = 0;
    TSubTablePositions real;
    real.reserve(positions.size());
    for (int64_t p : positions) {
      if (aStream.Size() - p < 8) return false;
      aStream.SetPosition(p + 2);
      const uint16_t type = ReadUInt16BE(aStream);
      const uint32_t offset = ReadUInt32BE(aStream);
      if (type == extensionType || (!real.empty() && type != realType) || p + offset > aStream.Size()) return false;
      realType = type;
      real.push_back(p + offset);
    }
    if (real.empty()) {
      aLookup.reset();  // no real lookup: an empty entry keeps the index
      return true;
    }
    std::unique_ptr<TAbstractFeatureSetLookup> inner = ext->GetExtensionLookupClass(realType)(&fFeatureSet);
    inner->SetFlags(ext->Flags());
    inner->SetFilterClass(ext->FilterClass());
    inner->SetFlags(ext->Flags());
    aLookup = std::move(inner);
    if (aLookup->IsUnknown()) return true;
    positions = std::move(real);
    type = realType;
  }
  if (!positions.empty())
    aLookup->SetPendingSubTables(std::make_unique<TFirstUseSubTables>(fFirstUse, std::move(positions), aLookup->IsGPOS(), type));
  return true;
}

void TOpenTypeFeatureSetReader::ReadFeatureList(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const std::vector<TTagRecord> records = ReadTagRecords(aStream);
  for (size_t i = 0; i < records.size(); ++i) {
    uint32_t tag = records[i].Tag;
    if (TagToTrimmedStr(tag).empty()) tag = MakeIndexTag(static_cast<int32_t>(i));
    TOpenTypeFeature* feature = fFeatureSet.AddFeature({tag});
    fTableFeatures.push_back(feature);
    if (SeekTo(aStream, start, records[i].Offset)) ReadFeature(aStream, *feature);
  }
}

void TOpenTypeFeatureSetReader::ReadFeature(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeature& aFeature) {
  const int64_t start = aStream.Position();
  const uint16_t paramsOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t>& indices = ReadWordList(aStream);
  const uint32_t tag = aFeature.Tag().Tag;
  if (paramsOffset != 0 && SeekTo(aStream, start, paramsOffset)) {
    TFeatureParams& params = fFeatureSet.FeatureParams();
    const int32_t n = TagNumber(tag);
    if (TagStartsWith(tag, "cv") && n >= 1 && n <= 99) {
      if (!params.fOTLFFeatureParamCharacterVariants.fItems[static_cast<size_t>(n - 1)].fIsAvailable)
        params.fOTLFFeatureParamCharacterVariants.LoadFeatureParamsFromStream(n - 1, aStream);
    } else if (tag == TOpenTypeFeatureTagRec::FromString("size").Tag) {
      params.fOTLFFeatureParamOpticalSize.LoadFromFontStream(aStream);
    } else if (TagStartsWith(tag, "ss") && n >= 1 && n <= 20) {
      ReadUInt16BE(aStream);  // the parameters' version
      int32_t& id = params.fOTLFFeatureParamStylisticSets.fIds[static_cast<size_t>(n - 1)];
      if (id < 0) id = ReadUInt16BE(aStream);
    }
  }
  for (uint16_t index : indices) {
    if (index >= fLookupList.Count()) {
      DoWarning("Feature is referencing a lookuptable that is out of bounds");
      continue;
    }
    if (TAbstractFeatureSetLookup* l = fLookupList[index].fLookup) aFeature.Lookups().Add(l);
  }
}

const std::vector<uint16_t>& TOpenTypeFeatureSetReader::ReadWordList(TOpenTypeFeatureFontStream& aStream) {
  fWordList.clear();
  aStream.ForEachWordBE(ReadUInt16BE(aStream), [&](uint16_t aWord) { fWordList.push_back(aWord); });
  return fWordList;
}

TOpenTypeFeature* TOpenTypeFeatureSetReader::TableFeature(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < static_cast<int32_t>(fTableFeatures.size()) ? fTableFeatures[static_cast<size_t>(aIndex)]
                                                                              : nullptr;
}

void TOpenTypeFeatureSetReader::ReadScriptList(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const std::vector<TTagRecord> records = ReadTagRecords(aStream);
  const uint32_t blanks = TOpenTypeFeatureTagRec::FromString("    ").Tag;
  TOpenTypeFeatureScriptList& scripts = fFeatureSet.Scripts();
  for (size_t i = 0; i < records.size(); ++i) {
    uint32_t tag = records[i].Tag;
    if (tag == blanks || tag == 0) tag = TOpenTypeFeatureTagRec::FromString("DFLT").Tag;
    if (ScriptTagToDisplayString(tag).empty()) tag = MakeIndexTag(static_cast<int32_t>(i));
    auto script = std::make_unique<TOpenTypeFeatureScript>(&fFeatureSet, TOpenTypeScriptTag{tag});
    if (SeekTo(aStream, start, records[i].Offset)) ReadScript(aStream, *script);
    TOpenTypeFeatureScript* existing = scripts.FindByTag(TOpenTypeScriptTag{tag});
    if (!existing) {
      scripts.Add(std::move(script));
      scripts.SortByName();
      continue;
    }
    // The same script again (in this table or the other one): merged into the first.
    TOpenTypeFeatureScript& E = *existing;
    TOpenTypeFeatureScript& N = *script;
    TOpenTypeFeatureLanguage* nDefault = N.DefaultLanguage();
    auto append = [](TOpenTypeFeatureLanguage& aTo, const TOpenTypeFeatureLanguage& aFrom) {
      for (TOpenTypeFeature* f : aFrom.Features()) aTo.Features().Add(f);
      for (const TLookupType t : {ltGSUB, ltGPOS})
        if (aFrom.ReadFromTables() & (1u << t)) aTo.MarkReadFrom(t);
    };
    const bool eHad = !E.Languages().IsEmpty(), nHas = !N.Languages().IsEmpty();
    if (!eHad && nHas) {
      for (TOpenTypeFeatureLanguage* L : N.Languages()) {
        TOpenTypeFeatureLanguage& to = *E.ForceLanguage(L->Tag());
        append(to, *L);
        if (E.DefaultLanguage()) append(to, *E.DefaultLanguage());
      }
    } else if (eHad == nHas) {
      for (TOpenTypeFeatureLanguage* L : N.Languages()) append(*E.ForceLanguage(L->Tag()), *L);
    } else if (nDefault) {
      for (TOpenTypeFeatureLanguage* L : E.Languages()) append(*L, *nDefault);
    }
    if (nDefault) append(*E.ForceLanguage({}), *nDefault);
  }
}

void TOpenTypeFeatureSetReader::ReadScript(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureScript& aScript) {
  const int64_t start = aStream.Position();
  const uint16_t defaultOffset = ReadUInt16BE(aStream);
  const std::vector<TTagRecord> records = ReadTagRecords(aStream);
  auto language = [&](TOpenTypeLanguageTag aTag) {
    return fScriptLangCheck ? aScript.ForceLanguage(aTag) : aScript.AddLanguage(aTag);
  };
  for (size_t i = 0; i < records.size(); ++i) {
    TOpenTypeLanguageTag tag{records[i].Tag}, upper;
    if (FixLanguageTagCase(tag, upper)) tag = upper;
    if (TagToText(tag).empty()) tag = {MakeIndexTag(static_cast<int32_t>(i))};
    TOpenTypeFeatureLanguage* l = language(tag);
    if (SeekTo(aStream, start, records[i].Offset)) ReadLangSys(aStream, *l);
  }
  if (defaultOffset != 0 && SeekTo(aStream, start, defaultOffset)) ReadLangSys(aStream, *language({}));
}

void TOpenTypeFeatureSetReader::ReadLangSys(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureLanguage& aLanguage) {
  aLanguage.MarkReadFrom(fTable);
  ReadUInt16BE(aStream);  // lookupOrderOffset
  const uint16_t required = ReadUInt16BE(aStream);
  const std::vector<uint16_t>& indices = ReadWordList(aStream);
  // The model has no required feature of its own: it comes first.
  if (required != 0xFFFF)
    if (TOpenTypeFeature* f = TableFeature(required)) aLanguage.Features().Add(f);
  for (uint16_t index : indices)
    if (TOpenTypeFeature* f = TableFeature(index)) aLanguage.Features().Add(f);
}

void TOpenTypeFeatureSetReader::ReadFeatureVariations(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  ReadUInt16BE(aStream);
  ReadUInt16BE(aStream);
  const int64_t count = std::min<int64_t>(ReadUInt32Bounded(aStream), RemainingBytes(aStream) / 8);
  std::vector<std::pair<uint32_t, uint32_t>> records(static_cast<size_t>(count));
  for (auto& r : records) {
    r.first = ReadUInt32BE(aStream);
    r.second = ReadUInt32BE(aStream);
  }
  for (const auto& [conditions, substitutions] : records) {
    TOpenTypeFeatureVariation& v = *fFeatureSet.Variations().AddVariation();
    // A null condition set holds everywhere: the variation gets no condition.
    if (conditions != 0 && SeekTo(aStream, start, conditions)) ReadConditionSet(aStream, v);
    if (substitutions != 0 && SeekTo(aStream, start, substitutions)) ReadFeatureTableSubstitution(aStream, v);
  }
}

void TOpenTypeFeatureSetReader::ReadConditionSet(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureVariation& aVariation) {
  const int64_t start = aStream.Position();
  const int64_t count = BoundedWordCount(aStream, 2);
  std::vector<uint32_t> offsets(static_cast<size_t>(count));
  for (auto& o : offsets) o = ReadUInt32BE(aStream);
  TVariationAxes& axes = fFeatureSet.FontContainer().Axes();
  for (uint32_t o : offsets) {
    if (!SeekTo(aStream, start, o) || RemainingBytes(aStream) < 8) continue;
    if (ReadUInt16BE(aStream) != 1) continue;
    const uint16_t axis = ReadUInt16BE(aStream);
    const double lo = ReadF2Dot14BE(aStream), hi = ReadF2Dot14BE(aStream);
    if (axis >= axes.Count()) continue;
    aVariation.AddCondition(&axes[axis], lo, hi);
  }
}

void TOpenTypeFeatureSetReader::ReadFeatureTableSubstitution(TOpenTypeFeatureFontStream& aStream,
                                                             TOpenTypeFeatureVariation& aVariation) {
  const int64_t start = aStream.Position();
  ReadUInt32Bounded(aStream);  // version
  const int64_t count = BoundedWordCount(aStream, 3);
  std::vector<std::pair<uint16_t, uint32_t>> records(static_cast<size_t>(count));
  for (auto& r : records) {
    r.first = ReadUInt16BE(aStream);
    r.second = ReadUInt32BE(aStream);
  }
  for (const auto& [index, offset] : records) {
    // A feature index outside this table's feature list skips its record.
    TOpenTypeFeature* from = TableFeature(index);
    if (!from) continue;
    TOpenTypeFeature* to = fFeatureSet.AddVarFeature(from->Tag());
    if (SeekTo(aStream, start, offset)) ReadFeature(aStream, *to);
    aVariation.Substitutions().AddSubstitution(from, to);
  }
}

void ReadLayoutTable(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, const std::vector<uint8_t>& aBytes) {
  TOpenTypeFeatureFontStream stream(aBytes);
  CreateFeatureSetReader(aFeatureSet, aTable)->LoadFromStream(stream);
}

}  // namespace vm::fe
