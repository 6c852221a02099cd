#pragma once
// TTrueTypeFontInformation: the information of an SFNT font with TrueType outlines (glyf, loca).
// Registered in TFontFormatInformationFactory under "TTrueTypeFont".
#include "service/fontinformation/sfnt.h"

namespace vm {

class TTrueTypeFontInformation : public TSFNTFontInformation {
 public:
  // The SFNT extraction; then head and loca (the loca glyph count stands in for a missing maxp
  // count), the font type (ftOpenTypeTT or ftTrueType_Obsolete), a non-empty glyf table required,
  // and a maxp of version 0.5 (the CFF profile) refused. A font of bitmap glyphs only (no glyf,
  // no loca, but CBLC/CBDT, EBLC/EBDT or sbix) skips the glyf and loca checks.
  void ExtractFromFont(TFontFormat& aFont) override;
  // Name id 3 must be present, the full font name is name id 4; then the SFNT names, whose
  // PostScript-name fallback so sees the full name.
  void ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding, const TPreferredLanguages& aLanguages) override;

 private:
  void ReadHeadAndLoca();
};

}  // namespace vm
