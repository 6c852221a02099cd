#pragma once
// The script segment as the lookups see it while they shape: the run over its glyphs, the trace of
// the feature being applied, and the time budget. The shaping engine's TScriptSegment implements
// it (fontengine/shaping/scriptsegment.h).
#include <cstdint>

namespace vm::fe {

class TAbstractFeatureSetLookupSub;
class TGlyphClass;
class TScriptSegment;

enum TRunMode : uint8_t { rmForward, rmReverse };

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
