#pragma once
// TOpenTypeFontInformation: the information of an SFNT font with PostScript outlines (CFF or
// CFF2). Its full font name is the PostScript name (name id 6). Registered in
// TFontFormatInformationFactory under "TOpenTypeFont".
#include "service/fontinformation/sfnt.h"

namespace vm {

class TOpenTypeFontInformation : public TSFNTFontInformation {
 public:
  // The SFNT extraction; then the font type ftOpenTypeCFF, a 'CFF ' or 'CFF2' table required, and
  // a maxp of version 1.0 (the TrueType profile) refused.
  void ExtractFromFont(TFontFormat& aFont) override;
  // The SFNT names, the full font name from name id 6, then the SFNT names once more so that every
  // name sees the full name.
  void ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding, const TPreferredLanguages& aLanguages) override;
};

}  // namespace vm
