#pragma once
// One glyph of a font container: its index, name, code points, metrics and its main outline (the
// outline at the default master).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/outlinebase.h"
#include "fontengine/container/outlinemetrics.h"

namespace vm::fe {

class TFontContainer;

// How a glyph is used.
enum TGlyphContainerFlag : uint8_t { gfOTLFGPOS, gfOTLFGSUB, gfIsCompositeGlyphMember, gfIsColorGlyphMember, gfUsedBy, gfMatch, gfUVS };
using TGlyphContainerFlags = TFlagSet<TGlyphContainerFlag>;

class TGlyphContainer {
 public:
  TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex);

  TFontContainer* FontContainer() const { return fFontContainer; }
  int32_t Index() const { return fIndex; }
  void SetIndex(int32_t aIndex) { fIndex = aIndex; }
  std::u16string Name;
  // Cut at the first NUL, line feed or carriage return; a different name marks the glyph changed.
  void SetName(std::u16string_view aName);
  // The code points mapped to this glyph; the container's character list keeps them in step.
  std::vector<int32_t> Codepoints;
  TGlyphContainerFlags Flags;
  // How many references the layout model holds to this glyph (see TGlyphContainerList).
  int32_t ReferenceCounter = 0;
  // The lowest mapped code point; -1 unmapped.
  int32_t FirstCodePoint() const;
  int32_t MapCount() const { return static_cast<int32_t>(Codepoints.size()); }
  bool IsMapped() const { return !Codepoints.empty(); }
  // The lowest code point that is neither a C0 control nor in the BMP private use area; else the
  // last private use one; else the first of NUL, tab, line feed and carriage return, else the last
  // control; -1 unmapped. Sorts the code points.
  int32_t PreferredCodePoint();
  bool IsUsed() const;
  bool IsAccessible() const { return IsMapped() || Flags.Contains(gfUVS) || Flags.Contains(gfOTLFGSUB); }
  // The metrics of the main outline.
  TOutlineMetrics Metrics;
  // Applies the pending horizontal difference: the outline moves by its own, and every component
  // back by its glyph's, so that what it places stays where it was.
  void ProcessHorDiff();
  // The main outline becomes the missing-glyph box (see TOutlineBase) with both side bearings
  // aBearings.
  void AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness, int32_t aBearings);
  TGlyphContainerStates States;
  bool Has(TGlyphContainerState aState) const { return States.Contains(aState); }
  void MarkForDeletion() { States.Include(gsDeletePending); }
  // Clears the transient states of one update (all but gsLoading).
  void ResetStates();

  TOutlineBase& MainOutline() { return fOutline; }
  const TOutlineBase& MainOutline() const { return fOutline; }
  // True for the glyph itself and for a glyph that reaches it through components.
  bool UsesGlyph(int32_t aGlyphIndex) const { return aGlyphIndex == fIndex || fOutline.UsesGlyph(aGlyphIndex); }

 private:
  TFontContainer* fFontContainer;
  int32_t fIndex;
  TOutlineBase fOutline;
};

}  // namespace vm::fe
