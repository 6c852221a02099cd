#include "service/fontformats/formatinformation.h"

namespace vm {

void TFontFormatInformation::ExtractFromFont(TFontFormat& /*aFont*/) {}

void TFontFormatInformation::Normalize() {
  if (fWeight < 1 || fWeight > 1000) fWeight = -1;
  if (fRegular == kFlagUnknown) fRegular = kFlagYes;
  if (fItalic == kFlagUnknown) fItalic = kFlagNo;
  if (fSymbol == kFlagUnknown) fSymbol = kFlagNo;
  if (fMonospaced == kFlagUnknown) fMonospaced = kFlagNo;
}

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
