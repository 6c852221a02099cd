#pragma once
// The OpenType font format with PostScript outlines: an SFNT file whose sfnt version is "OTTO"
// (or the old "TOOT"), registered under ".otf", and its reader. The three outline tables that the
// SFNT readers recognise ('CFF ', 'CFF2', 'glyf') are loaded by their size and checked once the
// font's tables are all read: service/sfntfont/tables/cff.h and glyf.h.
#include "service/fontformats/sfntfont.h"
#include "service/fontformats/sfntfont/reader.h"
#include "service/sfntfont/tables/cff.h"
#include "service/sfntfont/tables/glyf.h"

namespace vm {

class TOpenTypeFontReader : public TSFNTFontReader {
  VM_CLASS(TOpenTypeFontReader, Exception)

  using TSFNTFontReader::TSFNTFontReader;

  // At least 50 bytes from the position and the first four are "OTTO" or "TOOT"; the position
  // stays.
  static bool CanLoadFromStream(TPointerStream& aStream);

 protected:
  // The warning of this reader names it: "TOpenTypeFontReader.DoTableChecksumFailed - ...".
  void DoTableChecksumFailed(TSFNTTable& aTable, uint32_t aExpected) override;
};

class TOpenTypeFont : public TSFNTFont {
  VM_CLASS(TOpenTypeFont, Exception)

  static constexpr int kDetectionOrder = TFontFormats::kOrderOpenType;

  // aIndex is ignored.
  void DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) override;
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TOpenTypeFont>(); }
  static bool CanLoadFromStream(TPointerStream& aStream) { return TOpenTypeFontReader::CanLoadFromStream(aStream); }
};

}  // namespace vm
