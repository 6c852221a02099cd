#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {

TGlyphContainer::TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex)
    : fFontContainer(aFontContainer), fIndex(aIndex), fOutline(this) {}

}  // namespace vm::fe
