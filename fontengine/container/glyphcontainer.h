#pragma once
// One glyph of a font container: its index, name, code points, metrics and its main outline (the
// outline at the default master).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/outlinebase.h"

namespace vm::fe {

class TFontContainer;

class TGlyphContainer {
 public:
  TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex);

  TFontContainer* FontContainer() const { return fFontContainer; }
  int32_t Index() const { return fIndex; }
  void SetIndex(int32_t aIndex) { fIndex = aIndex; }
  std::u16string Name;
  std::vector<int64_t> Codepoints;
  int32_t AdvanceWidth = 0;
  int32_t LeftSideBearing = 0;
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
