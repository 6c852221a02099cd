#pragma once
// The TrueType font format: an SFNT file of sfnt version 1.0, registered under ".ttf".
#include "service/fontformats/sfntfont.h"

namespace vm {

class TTrueTypeFont : public TSFNTFont {
  VM_CLASS(TTrueTypeFont, Exception)

  static constexpr int kDetectionOrder = TFontFormats::kOrderTrueType;

  // aIndex is ignored.
  void DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) override;
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TTrueTypeFont>(); }
  static bool CanLoadFromStream(TPointerStream& aStream);
};

}  // namespace vm
