#pragma once
// The script segment as the lookups see it while they shape: the run over its glyphs, the trace of
// the feature being applied, and the time budget. The shaping engine's TScriptSegment implements
// it (fontengine/shaping/scriptsegment.h).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vm::fe {

class TAbstractFeatureSetLookupSub;
class TGlyphClass;
class TScriptSegment;

enum TRunMode : uint8_t { rmForward, rmReverse };

// A set of glyph ids, one bit each: the glyphs at which a lookup can begin to apply. A negative id
// (a glyph without an index) is always held: the set cannot tell.
class TGlyphIdSet {
 public:
  void Add(int32_t aId) {
    if (aId < 0) {
      fUnnumbered = true;
      return;
    }
    const size_t word = static_cast<size_t>(aId) >> 6;
    if (word >= fBits.size()) fBits.resize(word + 1);
    fBits[word] |= uint64_t{1} << (aId & 63);
  }
  bool Holds(int32_t aId) const {
    if (aId < 0) return true;
    const size_t word = static_cast<size_t>(aId) >> 6;
    return word < fBits.size() && (fBits[word] >> (aId & 63) & 1) != 0;
  }
  // The first of the ids from aFrom on (aStep 1) or back (aStep -1) that the set holds; the end
  // (aEnd, or -1 going back) when none.
  int32_t FindFirst(const int32_t* aIds, int32_t aFrom, int32_t aEnd, int32_t aStep) const {
    const uint64_t* bits = fBits.data();
    const size_t words = fBits.size();
    const int32_t stop = aStep > 0 ? aEnd : -1;
    for (int32_t at = aFrom; at != stop; at += aStep) {
      const int32_t id = aIds[at];
      if (id < 0) return at;
      const size_t word = static_cast<size_t>(id) >> 6;
      if (word < words && (bits[word] >> (id & 63) & 1) != 0) return at;
    }
    return stop;
  }
  // Some id is held by both (a glyph without an index counts as any).
  bool Intersects(const TGlyphIdSet& aOther) const {
    if (fUnnumbered || aOther.fUnnumbered) return true;
    const size_t n = std::min(fBits.size(), aOther.fBits.size());
    for (size_t i = 0; i < n; ++i)
      if (fBits[i] & aOther.fBits[i]) return true;
    return false;
  }
  void Clear() {
    fBits.clear();
    fUnnumbered = false;
  }
  // A glyph without an index was added: the set holds every negative id.
  bool Unnumbered() const { return fUnnumbered; }
  // aVisit(id) for every id of 0 or more held, in ascending order.
  template <class F>
  void ForEach(F aVisit) const {
    for (size_t w = 0; w < fBits.size(); ++w)
      for (uint64_t bits = fBits[w]; bits != 0; bits &= bits - 1)
        aVisit(static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
  }
  // Adds every id of aOther.
  void AddAll(const TGlyphIdSet& aOther) {
    if (aOther.fBits.size() > fBits.size()) fBits.resize(aOther.fBits.size());
    for (size_t i = 0; i < aOther.fBits.size(); ++i) fBits[i] |= aOther.fBits[i];
    fUnnumbered = fUnnumbered || aOther.fUnnumbered;
  }

 private:
  std::vector<uint64_t> fBits;
  bool fUnnumbered = false;
};

class IScriptSegment {
 public:
  virtual ~IScriptSegment() = default;
  // The shaping engine's segment behind the interface; nullptr for any other (the lookups ask at
  // every glyph, where a dynamic cast would cost).
  virtual TScriptSegment* AsScriptSegment() { return nullptr; }
  // The shaping run's time-out has passed (a time-out of 0 or less never passes).
  virtual bool OutOfTime() const = 0;
  // The tag of the feature being applied (the trace's last stored feature); 0 when none.
  virtual uint32_t CurrentFeatureTag() const = 0;
  virtual void StoreLookupSub(const TAbstractFeatureSetLookupSub* aSubTable) = 0;
  virtual void SetRunMode(TRunMode aMode) = 0;
  // The run index to the first glyph, or to the last in reverse mode.
  virtual void ResetRunIndex() = 0;
  virtual int32_t RunIndex() const = 0;
  // The run index lies within the segment's current glyphs.
  virtual bool Running() const = 0;
  // Running(), once the run index has moved on past the glyphs that aFirst (the ids at which the
  // lookup can apply; nullptr: any glyph) does not hold, where the segment may pass them over
  // (it keeps no trace of the glyphs tried). This one passes over none.
  virtual bool RunToCandidate(const TGlyphIdSet* /*aFirst*/) { return Running(); }
  // The id of the glyph at aIndex, where the segment lets a lookup pass over the subtables that
  // cannot begin at it (it keeps no trace of the subtables tried); -1 otherwise (all are tried).
  virtual int32_t SubTableGlyphId(int32_t /*aIndex*/) { return -1; }
  // The ids of every glyph the segment may hold, where a lookup that can begin at none of them may
  // pass over the whole segment at once (it keeps no trace of the glyphs tried); nullptr otherwise.
  virtual const TGlyphIdSet* PassableGlyphs() { return nullptr; }
  virtual void NextRunIndex() = 0;
  // Whether the glyph at aIndex takes part in the feature aTag.
  virtual bool DoProcess(uint32_t aTag, int32_t aIndex) const = 0;
  virtual void AlignCursive() = 0;
  // The lookup flags and filter class pass over the glyph at aIndex (a segment that knows no glyph
  // kinds passes over none).
  virtual bool IgnoresGlyph(int32_t /*aIndex*/, uint16_t /*aFlags*/, const TGlyphClass* /*aFilterClass*/) const {
    return false;
  }
};

}  // namespace vm::fe
