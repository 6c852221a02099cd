#pragma once
// TPostScriptFontInformation: the font information of a PostScript Type 1 pair
// (service/postscriptfont/postscriptfont.h), registered in the information factory under
// "TPostScriptFont". The metrics file gives the names, style and weight; the outline file the
// version, copyright, pitch and glyph count; the two must name the same PostScript font.
#include "service/fontformats/formatinformation.h"

namespace vm {

class TPostScriptFontInformation : public TFontFormatInformation {
 public:
  // Reads a TPostScriptFont (any other format leaves the information untouched). A pair whose
  // metrics and outline files name different PostScript fonts is the error "PFB PFM Mismatch!".
  void ExtractFromFont(TFontFormat& aFont) override;
};

}  // namespace vm
