/*
 * Collects the parts of a layout table that are reached by offset while that table is still being
 * written, and lays them out behind it afterwards. Recorded parts go into one shared entry list
 * and the writer gets a placeholder back; a composite is also compared with earlier ones at that
 * moment. ProcessAll then places composites, next flat parts, and writes the offsets last, because
 * an offset needs both the final position of its field and the place of its target. StreamSize
 * takes the same path on a scratch stream to learn the size beforehand.
 */
#include "fontengine/otlwriter/tableoptimizer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/contextrules.h"

namespace vm::fe {

namespace {


constexpr uint16_t kPlaceholder16 = 0xFFFF;
constexpr uint32_t kPlaceholder32 = 0xFFFFFFFFu;

uint32_t Placeholder(TOffsetFormat aFormat) { return aFormat == ofuint16 ? kPlaceholder16 : kPlaceholder32; }

}  // namespace

// Compares recursively: bytes, child count, then each child's field position, width and content.
// The class name counts for composites but not for flat entries, so two flat children with equal
// bytes match whatever they are called.
bool TTableOptimizerBase::Matches(const TTableOptimizerBase& aEntry) const {
  if (fComposite != aEntry.fComposite || fBytes != aEntry.fBytes || fChildren.size() != aEntry.fChildren.size()) return false;
  if (fComposite && fClassName != aEntry.fClassName) return false;
  for (size_t i = 0; i < fChildren.size(); ++i) {
    const TChild &a = fChildren[i], &b = aEntry.fChildren[i];
    if (a.Position != b.Position || a.Format != b.Format) return false;
    // An entry that shares another's place is compared through that other one, so two children
    // that resolve to the same entry match by pointer without a deeper walk.
    const TTableOptimizerBase* x = a.Entry->fUse ? a.Entry->fUse : a.Entry;
    const TTableOptimizerBase* y = b.Entry->fUse ? b.Entry->fUse : b.Entry;
    if (x != y && !x->Matches(*y)) return false;
  }
  return true;
}

void TTableOptimizer::SetCompressDefault(bool aCompress) { TAppSettings::Instance().FontExportCompressOTLF = aCompress; }
bool TTableOptimizer::CompressDefault() { return TAppSettings::Instance().FontExportCompressOTLF; }

void TTableOptimizer::ClearFull() { fEntries.clear(); }

// Recorded positions make sense in one stream only. Without a destination any stream passes; once
// the constructor or ProcessAll has set one, a different stream raises.
void TTableOptimizer::CheckStream(TStream& aStream) const {
  if (fStreamDest && fStreamDest != &aStream) throw Exception("TTableOptimizer.CheckStream Mismatch!");
}

TTableOptimizerBase* TTableOptimizer::Record(TTableOptimizerBase* aEntry, int64_t aPosition, TOffsetFormat aFormat) {
  aEntry->fPosition = aPosition;
  aEntry->fOffsetFormat = aFormat;
  // The base is captured at recording time, so SetSubOffset must be called before the parts of a
  // subtable are stored; a later change does not reach entries already recorded.
  aEntry->fSubOffset = fSubOffset;
  return aEntry;
}

// Entries are held by unique_ptr, so the raw pointers in fChildren and fUse stay valid while the
// vector grows, until ClearFull. The new entry has position -1 and gets no offset written until
// Record or its placed parent gives it one.
TTableOptimizerBase* TTableOptimizer::NewFlat(std::vector<uint8_t> aBytes, const char* aClassName) {
  fEntries.push_back(std::make_unique<TTableOptimizerBase>(aClassName));
  fEntries.back()->fBytes = std::move(aBytes);
  return fEntries.back().get();
}

// Writes nothing to the stream: the caller must put the answered placeholder at aPosition, in the
// width of aFormat, so that the field exists when StoreOffset overwrites it.
uint32_t TTableOptimizer::OptStore(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, std::vector<uint8_t> aBytes,
                                   const char* aClassName) {
  CheckStream(aStream);
  Record(NewFlat(std::move(aBytes), aClassName), aPosition, aFormat);
  return Placeholder(aFormat);
}

void TTableOptimizer::OptStoreInstant(TStream& aStream, std::vector<uint8_t> aBytes, const char* aClassName) {
  // The position is read before the placeholder is written, so the entry points at the two bytes
  // this call adds.
  WriteUInt16BE(aStream, static_cast<uint16_t>(OptStore(aStream, aStream.Position(), ofuint16, std::move(aBytes), aClassName)));
}

uint32_t TTableOptimizer::OptStoreCoverage(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                                           const TOpenTypeCoverageTable& aCoverage) {
  TMemoryStream b;
  // The table is serialised now, so changes made to the coverage after this call do not reach the
  // stored part.
  aCoverage.SaveToStream(b);
  return OptStore(aStream, aPosition, aFormat, b.Bytes(), "TTableOptimizerCoverage");
}

void TTableOptimizer::OptStoreInstantCoverage(TStream& aStream, const TOpenTypeCoverageTable& aCoverage) {
  WriteUInt16BE(aStream, static_cast<uint16_t>(OptStoreCoverage(aStream, aStream.Position(), ofuint16, aCoverage)));
}

uint32_t TTableOptimizer::OptStoreClassDefinition(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                                                  TOTClassDef& aClassDef) {
  TMemoryStream b;
  aClassDef.SaveToStream(b);
  return OptStore(aStream, aPosition, aFormat, b.Bytes(), "TTableOptimizerClassDefinition");
}

void TTableOptimizer::OptStoreInstantClassDefinition(TStream& aStream, TOTClassDef& aClassDef) {
  WriteUInt16BE(aStream, static_cast<uint16_t>(OptStoreClassDefinition(aStream, aStream.Position(), ofuint16, aClassDef)));
}

namespace {

// A rule set composite: per rule a flat child of its parts (each value by aValue, the input's first
// left out) and its records.
TTableOptimizerBase* RuleSetEntry(TTableOptimizer& aOpt, const std::vector<TContextRule*>& aRules,
                                  const std::function<uint16_t(size_t, const TGlyphClass*)>& aValue,
                                  const TTableOptimizer::TRuleRecordsWriter& aRecords) {
  // Lays out a count followed by one 16-bit offset per rule. For two rules the set has 6 bytes,
  // with the count at 0 and the child fields at 2 and 4.
  TTableOptimizerBase* set = aOpt.NewComposite("TTableOptimizerRuleSet", false);
  TMemoryStream b;
  WriteUInt16BE(b, static_cast<uint16_t>(aRules.size()));
  for (TContextRule* r : aRules) {
    TMemoryStream rule;
    const TGlyphClassReferenceList* parts[] = {&r->BackTrack(), &r->Input(), &r->LookAhead()};
    for (size_t k = 0; k < 3; ++k) {
      WriteUInt16BE(rule, static_cast<uint16_t>(parts[k]->Count()));
      // The count covers the whole part although the first input item is left out: an input of
      // three items writes 3 and then two values.
      for (int32_t i = k == 1 ? 1 : 0; i < parts[k]->Count(); ++i) WriteUInt16BE(rule, aValue(k, parts[k]->Items(i)));
    }
    aRecords(rule, *r);
    // The child is added before its field is written, while b.Position() is still the field's own
    // offset inside the set.
    aOpt.AddChild(set, b.Position(), ofuint16, aOpt.NewFlat(rule.Bytes(), "TTableOptimizerRule"));
    // Zero holds the field's place; a constant here keeps the bytes of equal rule sets equal,
    // which Matches depends on.
    WriteUInt16BE(b, 0);
  }
  set->Bytes() = b.Bytes();
  return set;
}

}  // namespace

uint32_t TTableOptimizer::OptStoreChainedSequenceRuleSet(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                                                         const std::vector<TContextRule*>& aRules, const TRuleRecordsWriter& aRecords) {
  auto glyph = [](size_t, const TGlyphClass* aClass) { return static_cast<uint16_t>(aClass->PrimaryGlyph()->GlyphIndex()); };
  return StoreComposite(aStream, aPosition, aFormat, RuleSetEntry(*this, aRules, glyph, aRecords));
}

void TTableOptimizer::OptStoreInstantFormat2ClassSet(TStream& aStream, TChainedContextFormat2Helper& aHelper,
                                                     const std::vector<TContextRule*>& aRules, const TRuleRecordsWriter& aRecords) {
  // The order must be that of the parts array in RuleSetEntry, since aPart indexes this list.
  const TGlyphClassReferenceList* lists[] = {&aHelper.BackTrack(), &aHelper.Input(), &aHelper.Lookahead()};
  auto value = [&](size_t aPart, const TGlyphClass* aClass) {
    // A negative class value is written as class 0.
    return static_cast<uint16_t>(std::max(0, TAbstractContextBaseLookupSub::Format2ClassValue(*lists[aPart], aClass)));
  };
  WriteUInt16BE(aStream, static_cast<uint16_t>(StoreComposite(aStream, aStream.Position(), ofuint16, RuleSetEntry(*this, aRules, value, aRecords))));
}

TTableOptimizerBase* TTableOptimizer::NewComposite(const char* aClassName, bool aComplex) {
  TTableOptimizerBase* e = NewFlat({}, aClassName);
  e->fComposite = true;
  e->fComplex = aComplex;
  return e;
}

// The child gets its width here, but its absolute position only when the composite is placed.
// Children must be added before StoreComposite, which compares and possibly buries them.
void TTableOptimizer::AddChild(TTableOptimizerBase* aComposite, int64_t aPosition, TOffsetFormat aFormat,
                               TTableOptimizerBase* aChild) {
  aChild->fOffsetFormat = aFormat;
  aComposite->fChildren.push_back({aPosition, aFormat, aChild});
}

// Takes an entry and its whole subtree out of the run: it is neither placed nor given an offset.
void TTableOptimizer::Bury(TTableOptimizerBase* aEntry) {
  aEntry->fDead = true;
  aEntry->fRegularCandidate = false;
  for (const auto& c : aEntry->fChildren) Bury(c.Entry);
}

uint32_t TTableOptimizer::StoreComposite(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                                         TTableOptimizerBase* aComposite) {
  CheckStream(aStream);
  // Recorded even if an equal composite is found below, because this one's own offset field still
  // has to be written, with the other's place as target.
  Record(aComposite, aPosition, aFormat);
  // The first earlier composite of equal content takes this one's place.
  for (const auto& e : fEntries) {
    // The list is in creation order, so stopping at the composite itself limits the search to
    // earlier ones.
    if (e.get() == aComposite) break;
    // Entries that already use another's place are skipped, so the search settles on the entry
    // that is really placed; StoreOffset follows just one fUse step.
    if (!e->fComposite || e->fDead || e->fUse || !e->Matches(*aComposite)) continue;
    for (const auto& c : aComposite->fChildren) Bury(c.Entry);
    aComposite->fUse = e.get();
    aComposite->fRegularCandidate = false;
    break;
  }
  return Placeholder(aFormat);
}

// Appends the composite's bytes and turns its children's relative fields into absolute ones. With
// the composite at 200 and a child field at 4, the child's position becomes 204 and its offset
// counts from 200.
void TTableOptimizer::PlaceComposite(TStream& aDest, TTableOptimizerBase& aEntry) {
  aEntry.fOffset = aDest.Size();
  aDest.Seek(0, TSeekOrigin::soEnd);
  if (!aEntry.fBytes.empty()) aDest.Write(aEntry.fBytes.data(), static_cast<int64_t>(aEntry.fBytes.size()));
  for (const auto& c : aEntry.fChildren) {
    c.Entry->fPosition = aEntry.fOffset + c.Position;
    c.Entry->fSubOffset = aEntry.fOffset;
  }
  aEntry.fRegularCandidate = false;
}

void TTableOptimizer::PlaceFlatPlain(TStream& aDest) {
  for (const auto& e : fEntries) {
    if (e->fComposite || !e->fRegularCandidate) continue;
    // An empty part writes nothing and gets the current end as its place. Equal flat parts are not
    // merged in this mode.
    e->fOffset = aDest.Size();
    aDest.Seek(0, TSeekOrigin::soEnd);
    if (!e->fBytes.empty()) aDest.Write(e->fBytes.data(), static_cast<int64_t>(e->fBytes.size()));
    e->fRegularCandidate = false;
  }
}

// Each round appends the candidate whose start overlaps the end of the last placed part the most,
// and drops candidates already contained there. After 00 01 00 02 00 03, the part 00 02 00 03 00
// 04 overlaps by four bytes, so two are written and its offset is size - 4.
void TTableOptimizer::PlaceFlatCompressed(TMemoryStream& aDest) {
  std::vector<TTableOptimizerBase*> candidates;
  for (const auto& e : fEntries)
    if (!e->fComposite && e->fRegularCandidate) candidates.push_back(e.get());
  // A window of 0 in the first round keeps the search away from bytes that the writer or the
  // composites put before; the longest candidate then goes first.
  int64_t w0 = 0;
  while (!candidates.empty()) {
    const std::vector<uint8_t>& bytes = aDest.Bytes();
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t window = std::min(w0, size);
    TTableOptimizerBase* best = nullptr;
    int64_t bestOverlap = -1;
    std::vector<TTableOptimizerBase*> left;
    left.reserve(candidates.size());
    for (TTableOptimizerBase* c : candidates) {
      const int64_t n = static_cast<int64_t>(c->fBytes.size());
      int64_t overlap = 0;
      bool inside = false;
      // Widths are tried from the largest down, so the first match is the longest overlap. A
      // candidate no longer than the matched width lies wholly inside and needs no bytes of its
      // own.
      for (int64_t w = window; w >= 1; --w) {
        const int64_t k = std::min(w, n);
        if (k > 0 && std::memcmp(c->fBytes.data(), bytes.data() + (size - w), static_cast<size_t>(k)) != 0) continue;
        if (n > w) {
          overlap = w;
        } else {
          inside = true;
          c->fOffset = size - w;
          c->fRegularCandidate = false;
        }
        break;
      }
      if (inside) continue;
      left.push_back(c);
      // Because bestOverlap starts at -1, the first remaining candidate sets best before the tie
      // test reads it. On equal overlap the longer part wins, and on equal length the earlier one
      // stays.
      if (overlap > bestOverlap || (overlap == bestOverlap && n > static_cast<int64_t>(best->fBytes.size()))) {
        best = c;
        bestOverlap = overlap;
      }
    }
    candidates.swap(left);
    if (!best) break;
    best->fOffset = size - bestOverlap;
    aDest.Seek(0, TSeekOrigin::soEnd);
    const int64_t rest = static_cast<int64_t>(best->fBytes.size()) - bestOverlap;
    if (rest > 0) aDest.Write(best->fBytes.data() + bestOverlap, rest);
    best->fRegularCandidate = false;
    // The window is the whole part, including its overlapped bytes, since these are contiguous at
    // the end of the stream.
    w0 = static_cast<int64_t>(best->fBytes.size());
    candidates.erase(std::find(candidates.begin(), candidates.end(), best));
  }
}

void TTableOptimizer::StoreOffset(TStream& aDest, const TTableOptimizerBase& aEntry) const {
  const int64_t target = aEntry.fUse ? aEntry.fUse->fOffset : aEntry.fOffset;
  const int64_t base = aEntry.fSubOffset >= 0 ? aEntry.fSubOffset : fOffset;
  const int64_t value = target - base;
  const bool wide = aEntry.fOffsetFormat == ofuint32;
  // The check comes before narrowing. A part at 70000 with base 2000 gives 68000, which fits 32
  // bits but raises for a 16-bit field; a target before its base raises in both widths.
  if (value < 0 || value > (wide ? int64_t{0xFFFFFFFF} : int64_t{0xFFFF})) {
    std::string msg = Format(wide ? "%s Offset out of ofuint32 bounds (%d)!" : "%s Offset out of ofuint16 bounds (%d)!",
                             {aEntry.ClassName(), value});
    if (!CompressDefault())
      msg += " Do consider enabling Optimize storage of OpenType layout features from the Options dialog, and then try again.";
    throw TableOptimizerOffsetException(msg);
  }
  // Dummy mode skips only the write, so StreamSize raises the same range errors as a real run.
  if (fDummyMode) return;
  aDest.Seek(aEntry.fPosition, TSeekOrigin::soBeginning);
  if (wide)
    WriteUInt32BE(aDest, static_cast<uint32_t>(value));
  else
    WriteUInt16BE(aDest, static_cast<uint16_t>(value));
}

void TTableOptimizer::ProcessAll(TStream& aStreamDest) {
  if (fEntries.empty()) return;
  fStreamDest = &aStreamDest;
  // Complex composites are placed before the others, and all composites before the flat parts. The
  // candidate flag is cleared on placing, so no entry is placed twice.
  for (const bool complexPass : {true, false})
    for (const auto& e : fEntries)
      if (e->fComposite && e->fRegularCandidate && e->fComplex == complexPass) PlaceComposite(aStreamDest, *e);
  // Overlap packing has to read back what was placed, which needs a memory stream; other
  // destinations get the plain layout even when compression is on.
  auto* memory = dynamic_cast<TMemoryStream*>(&aStreamDest);
  if (CompressDefault() && memory)
    PlaceFlatCompressed(*memory);
  else
    PlaceFlatPlain(aStreamDest);
  // Runs after all placing, because an entry may refer to one that is placed later. Sharing
  // composites are not dead, so their fields are written too.
  for (const auto& e : fEntries)
    if (!e->fDead && e->fPosition >= 0) StoreOffset(aStreamDest, *e);
  aStreamDest.Seek(0, TSeekOrigin::soEnd);
}

int64_t TTableOptimizer::StreamSize(int64_t aDestSize) {
  if (fEntries.empty()) return 0;
  struct TState {
    int64_t Position, SubOffset, Offset;
    bool Candidate;
  };
  std::vector<TState> saved;
  saved.reserve(fEntries.size());
  // These four fields are what a placing run changes in an entry. The list itself does not change
  // during the run, so indexes match when they are put back.
  for (const auto& e : fEntries) saved.push_back({e->fPosition, e->fSubOffset, e->fOffset, e->fRegularCandidate});
  // ProcessAll makes the scratch stream the destination; without restoring the old one,
  // CheckStream would refuse the real stream afterwards.
  TStream* dest = fStreamDest;
  const bool dummy = fDummyMode;
  TMemoryStream scratch;
  // The scratch stream starts at the destination's length, so places and range checks come out as
  // they would there.
  scratch.SetSize(aDestSize);
  fDummyMode = true;
  try {
    ProcessAll(scratch);
  } catch (...) {
    fDummyMode = dummy;
    fStreamDest = dest;
    throw;
  }
  fDummyMode = dummy;
  fStreamDest = dest;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    TTableOptimizerBase& e = *fEntries[i];
    e.fPosition = saved[i].Position;
    e.fSubOffset = saved[i].SubOffset;
    e.fOffset = saved[i].Offset;
    e.fRegularCandidate = saved[i].Candidate;
  }
  return scratch.Size() - aDestSize;
}

uint32_t TTableOptimizer::OptStoreFeatVarConditionSet(TStream& aStream, int64_t aPosition, const std::vector<TFeatVarCondition>& aConditions) {
  TTableOptimizerBase* set = NewComposite("TTableOptimizerConditionSet", false);
  TMemoryStream c;
  WriteUInt16BE(c, static_cast<uint16_t>(aConditions.size()));
  for (const TFeatVarCondition& condition : aConditions) {
    TMemoryStream one;
    WriteUInt16BE(one, 1);
    WriteUInt16BE(one, condition.AxisIndex);
    WriteF2Dot14BE(one, condition.Min);
    WriteF2Dot14BE(one, condition.Max);
    // The Offset32 fields follow the 16-bit count, so two conditions have theirs at 2 and 6.
    AddChild(set, c.Position(), ofuint32, NewFlat(one.Bytes(), "TTableOptimizerCondition"));
    WriteUInt32BE(c, 0);
  }
  set->Bytes() = c.Bytes();
  return StoreComposite(aStream, aPosition, ofuint32, set);
}

uint32_t TTableOptimizer::OptStoreFeatVarFeatureSubst(TStream& aStream, int64_t aPosition,
                                                      const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& aSubstitutions) {
  // Marked complex, so ProcessAll places it in the first pass, ahead of rule sets and condition
  // sets.
  TTableOptimizerBase* substs = NewComposite("TTableOptimizerFeatureSubsts", true);
  TMemoryStream c;
  WriteUInt16BE(c, 1);
  WriteUInt16BE(c, 0);
  WriteUInt16BE(c, static_cast<uint16_t>(aSubstitutions.size()));
  for (const auto& [feature, table] : aSubstitutions) {
    WriteUInt16BE(c, feature);
    // Records are 6 bytes after a 6-byte header: the first offset field is at 8, the second at 14.
    AddChild(substs, c.Position(), ofuint32, NewFlat(table, "TTableOptimizerFeatSubst"));
    WriteUInt32BE(c, 0);
  }
  substs->Bytes() = c.Bytes();
  return StoreComposite(aStream, aPosition, ofuint32, substs);
}

}  // namespace vm::fe
