#pragma once
// TInvalidFont: stands in for a file that is not a usable font, so that the file can still be
// recorded with its findings. Not registered: detection never picks it; callers create it.
#include "service/fontformats/fontformats.h"

namespace vm {

class TInvalidFont : public TFontFormat {
  VM_CLASS(TInvalidFont, Exception)

  // Never detected.
  static constexpr int kDetectionOrder = 1000;
  static bool CanLoadFromStream(TPointerStream&) { return false; }
  static bool IsKnownFileExtension(std::string_view) { return false; }
  // Reads nothing.
  void DoLoadFromStream(TPointerStream&, uint32_t, TFontFormatLoadFlags) override {}
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TInvalidFont>(); }
};

// The finding recorded for contents that no format recognises: "Unknown magic byte signature "
// followed by the first four bytes of aData as eight upper-case hexadecimal digits (missing
// bytes, in a file shorter than four, count as zero) between quotation marks.
std::string UnknownMagicByteSignature(const uint8_t* aData, uint32_t aSize);

}  // namespace vm
