#pragma once
// The reader of a TrueType-outline SFNT file (sfnt version 1.0).
#include "service/fontformats/sfntfont/reader.h"

namespace vm {

class TTrueTypeFontReader : public TSFNTFontReader {
  VM_CLASS(TTrueTypeFontReader, Exception)

  using TSFNTFontReader::TSFNTFontReader;

  // At least 50 bytes from the position and the first four are 00 01 00 00 or "true"; the
  // position stays.
  static bool CanLoadFromStream(TPointerStream& aStream);
};

}  // namespace vm
