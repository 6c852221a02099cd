#pragma once
// TRasterFont: recognises the old Windows raster font files (.fon, an executable with an "MZ"
// header) only so that they can be turned away. Registered under "|", a key no extension equals.
#include "service/fontformats/fontformats.h"

namespace vm {

class TRasterFont : public TFontFormat {
  VM_CLASS(TRasterFont, Exception)

  static constexpr int kDetectionOrder = TFontFormats::kOrderRaster;
  // The first two bytes from the position are "MZ"; the position stays.
  static bool CanLoadFromStream(TPointerStream& aStream);
  // ".fon", exact.
  static bool IsKnownFileExtension(std::string_view aFileExt) { return aFileExt == ".fon"; }
  // Reads nothing.
  void DoLoadFromStream(TPointerStream&, uint32_t, TFontFormatLoadFlags) override {}
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TRasterFont>(); }
};

}  // namespace vm
