#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {

TGlyphContainer::TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex)
    : fFontContainer(aFontContainer), fIndex(aIndex), fOutline(this) {
  // An outline change makes the glyph changed for the current update (loading aside).
  fOutline.OnChange = [this] {
    if (!Has(gsLoading)) States.Include(gsOutlineChanged);
  };
}

void TGlyphContainer::ResetStates() {
  const bool loading = Has(gsLoading);
  States.Clear();
  if (loading) States.Include(gsLoading);
}

}  // namespace vm::fe
