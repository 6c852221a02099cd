#pragma once
// The vocabulary in which the desktop programs describe a font: font types and file extensions,
// PANOSE digits, classification groups, kerning modes and date texts, and the small record that
// identifies one font.
#include <array>
#include <cstdint>
#include <string>

namespace vm::app {

enum class TFontType : uint8_t {
  ftUnknown = 0,
  ftTrueType_Obsolete = 1,
  ftOpenTypeTT = 2,
  ftOpenTypeCFF = 3,
  ftTrueTypeCollection_Obsolete = 4,
  ftPostScript = 5,
  ftOpenTypeCollectionTT = 6,
  ftOpenTypeCollectionCFF = 7,
};

class TBasicFontInfo {
 public:
  TBasicFontInfo(uint32_t aFontId, uint32_t aCollectionId, std::string aFullFontName, std::string aFamilyName,
                 TFontType aFontType, bool aIsItalic, int32_t aWeight, bool aLoaded)
      : fFontId(aFontId),
        fCollectionId(aCollectionId),
        fFullFontName(std::move(aFullFontName)),
        fFamilyName(std::move(aFamilyName)),
        fFontType(aFontType),
        fIsItalic(aIsItalic),
        fWeight(aWeight),
        fLoaded(aLoaded) {}
  uint32_t fFontId;
  uint32_t fCollectionId;
  std::string fFullFontName;
  std::string fFamilyName;
  TFontType fFontType;
  bool fIsItalic;
  int32_t fWeight;
  bool fLoaded;
};

using TPanose = std::array<uint8_t, 10>;

std::string FontFileExtension(int aFontType);
std::string FontTypeName(int aFontType);
// "--" when aCheck is set and aSeconds <= 315532800 (1980-01-01); otherwise local time as
// "dd-mm-yyyy hh:mm:ss".
std::string UnixTimeText(uint32_t aSeconds, bool aCheck);
// "2-B-6-4-2-2-2-2-2-4".
std::string PanoseHex(const TPanose& aPanose);
// The names of the ten digits joined by ", ".
std::string PanoseDescription(const TPanose& aPanose);
// The name of one digit (aIndex 0 is the family kind).
std::string PanoseDigitName(const TPanose& aPanose, int aIndex);
std::string ClassificationName(int32_t aClassification);
std::string KerningModeText(std::string_view aCode);

}  // namespace vm::app
