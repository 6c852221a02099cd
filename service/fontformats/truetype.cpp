/*
 * Hands both detection and loading to the reader, which lives for one call; the tables it creates
 * stay with the font.
 */
#include "service/fontformats/truetype.h"

#include "service/fontformats/truetype/reader.h"

namespace vm {

void TTrueTypeFont::DoLoadFromStream(TPointerStream& aStream, uint32_t /*aIndex*/, TFontFormatLoadFlags /*aFlags*/) {
  TTrueTypeFontReader reader(*this);
  reader.LoadFromStream(aStream);
}

bool TTrueTypeFont::CanLoadFromStream(TPointerStream& aStream) { return TTrueTypeFontReader::CanLoadFromStream(aStream); }

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_truetype, ".ttf", vm::TTrueTypeFont)
