#pragma once
// The OpenType font format with PostScript outlines: an SFNT file whose sfnt version is "OTTO"
// (or the old "TOOT"), registered under ".otf"; its reader; and the three outline tables that the
// SFNT readers recognise ('CFF ', 'CFF2', 'glyf'), of which only presence, bounds, size and
// checksum matter: the outline data itself is not parsed.
#include "service/fontformats/sfntfont.h"
#include "service/fontformats/sfntfont/reader.h"

namespace vm {

class TSFNTCFFTable : public TSFNTTable {
  VM_CLASS(TSFNTCFFTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("CFF ");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
};

class TSFNTCFF2Table : public TSFNTTable {
  VM_CLASS(TSFNTCFF2Table, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("CFF2");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
};

class TSFNTGlyfTable : public TSFNTTable {
  VM_CLASS(TSFNTGlyfTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("glyf");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
};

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
