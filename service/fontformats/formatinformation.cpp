/*
 * Gives extracted font information its final form and copies it between objects. Normalize works
 * in place on what a descendant's ExtractFromFont stored: it cleans and shortens the names, then
 * replaces unknown or out-of-range values with defaults, after which a default flag can't be told
 * from one read from the font. Assign copies field by field into an existing object and takes the
 * values as they are, normalized or not.
 */
#include "service/fontformats/formatinformation.h"

#include "common/utils/strings.h"

namespace vm {

void TFontFormatInformation::ExtractFromFont(TFontFormat& /*aFont*/) {}

namespace {

// A name as it is stored and shown: every control character (C0, DEL, C1) becomes a blank, and
// of a long name the first kMaxNameLength characters are kept. Names reach lists, logs and file
// names; a font file holds what its maker, or an attacker, put there.
void BoundName(std::string& aName) {
  std::string r;
  r.reserve(aName.size());
  for (size_t i = 0; i < aName.size(); ++i) {
    const auto c = static_cast<unsigned char>(aName[i]);
    const bool c1 = c == 0xC2 && i + 1 < aName.size() && static_cast<unsigned char>(aName[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(aName[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      r.push_back(' ');
      // The second byte goes with the first, so the pair leaves one blank and no stray
      // continuation byte.
      if (c1) ++i;
    } else {
      r.push_back(static_cast<char>(c));
    }
  }
  aName.assign(FirstCharacters(r, TFontFormatInformation::kMaxNameLength));
}

}  // namespace

void TFontFormatInformation::Normalize() {
  for (std::string* name : {&fFullFontName, &fPostScriptName, &fFamily, &fFamilyPref, &fSubFamily, &fSubFamilyPref})
    BoundName(*name);
  // 1 and 1000 stay; 0 and 1001 become -1.
  if (fWeight < 1 || fWeight > 1000) fWeight = -1;
  if (fRegular == kFlagUnknown) fRegular = kFlagYes;
  if (fItalic == kFlagUnknown) fItalic = kFlagNo;
  if (fSymbol == kFlagUnknown) fSymbol = kFlagNo;
  if (fMonospaced == kFlagUnknown) fMonospaced = kFlagNo;
}

// The list is written by hand: a field added to the class is copied only once it has a line here,
// and fields that a descendant adds are left out.
void TFontFormatInformation::Assign(const TFontFormatInformation& aSource) {
  if (&aSource == this) return;
  fFontType = aSource.fFontType;
  fCharCount = aSource.fCharCount;
  fCMAPData = aSource.fCMAPData;
  fCreated = aSource.fCreated;
  fEmbedding = aSource.fEmbedding;
  fEncodingId = aSource.fEncodingId;
  fFamily = aSource.fFamily;
  fFamilyPref = aSource.fFamilyPref;
  fFoundry = aSource.fFoundry;
  fFoundryStr = aSource.fFoundryStr;
  fFullFontName = aSource.fFullFontName;
  fPostScriptName = aSource.fPostScriptName;
  fGlyphCount = aSource.fGlyphCount;
  fItalic = aSource.fItalic;
  fItalicAngle = aSource.fItalicAngle;
  fKerning = aSource.fKerning;
  fHasFeatures = aSource.fHasFeatures;
  fModified = aSource.fModified;
  fMonospaced = aSource.fMonospaced;
  fPanose = aSource.fPanose;
  fClassification = aSource.fClassification;
  fColor = aSource.fColor;
  fSampleText = aSource.fSampleText;
  fPlatformId = aSource.fPlatformId;
  fRegular = aSource.fRegular;
  fSubFamily = aSource.fSubFamily;
  fSubFamilyPref = aSource.fSubFamilyPref;
  fSymbol = aSource.fSymbol;
  fUnitsPerEM = aSource.fUnitsPerEM;
  fVersion = aSource.fVersion;
  fOS2Version = aSource.fOS2Version;
  fTypoAscender = aSource.fTypoAscender;
  fTypoDescender = aSource.fTypoDescender;
  fTypoLineGap = aSource.fTypoLineGap;
  fCapHeight = aSource.fCapHeight;
  fxheight = aSource.fxheight;
  fWeight = aSource.fWeight;
  fWidth = aSource.fWidth;
  ExtendedNaming().Assign(aSource.ExtendedNaming());
  Features().Assign(aSource.Features());
  fJoinedCopyright = aSource.fJoinedCopyright;
  fContainsFamilyPref = aSource.fContainsFamilyPref;
  fContainsSubFamilyPref = aSource.fContainsSubFamilyPref;
}

}  // namespace vm
