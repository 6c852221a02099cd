#pragma once
// Everything the service extracts from one font: names, style flags, metrics, version and dates,
// embedding rights, vendor, PANOSE classification, layout features, named instances of a variable
// font and the extended naming strings. The font-file readers fill it through descendants; the
// font summary carries it to clients. A plain record: the fields are public.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lists/cardinallist.h"

namespace vm {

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

// Flag characters: "Y" yes, "N" no, "-" not determined.
constexpr char16_t kFlagYes = u'Y';
constexpr char16_t kFlagNo = u'N';
constexpr char16_t kFlagUnknown = u'-';

// The vendor tag: four characters, or one 32-bit value over the same bytes (first letter lowest).
struct TFontFoundry {
  uint8_t bytes[4] = {' ', ' ', ' ', ' '};

  std::string Tag() const { return std::string(reinterpret_cast<const char*>(bytes), 4); }
  void SetTag(std::string_view aTag);  // padded with blanks, cut to four
  uint32_t Signature() const {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  }
  void SetSignature(uint32_t aValue) {
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(aValue >> (8 * k));
  }
};

// The PANOSE classification as stored in the font, one byte each in this order.
struct TPanose {
  uint8_t FamilyType = 0, SerifStyle = 0, Weight = 0, Proportion = 0, Contrast = 0,
          StrokeVariation = 0, ArmStyle = 0, Letterform = 0, Midline = 0, XHeight = 0;
};
static_assert(sizeof(TPanose) == 10);

class TFontVariation {
 public:
  std::string fNameGen;   // the instance's subfamily name
  std::string fNamePart;  // the part added to the family name
  std::string fNameInst;  // the instance name
  int32_t fWeight = 0;
  int32_t fWidth = 0;
  char16_t fItalic = kFlagUnknown;
  // The instance's slant in thousandths of a degree, a forward slant positive (as the font's
  // italic angle): set when the font has a slant axis, else the font's own angle stays.
  std::optional<int32_t> fItalicAngle;
};

class TFontVariations {
 public:
  // An empty aNameGen or aNamePart becomes "Regular"; a variation whose subfamily name is listed
  // already (case-sensitively) is not added again.
  void AddVariation(std::string aNameGen, std::string aNamePart, std::string aNameInst, int32_t aWeight,
                    int32_t aWidth, char16_t aItalic, std::optional<int32_t> aItalicAngle = std::nullopt);
  size_t Count() const { return fItems.size(); }
  const TFontVariation& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  void Clear() { fItems.clear(); }

 private:
  std::vector<std::unique_ptr<TFontVariation>> fItems;
};

class TFontExtendedNaming {
 public:
  std::string Copyright, Trademark, Description, License, Manufacturer, Designer, URLVendor, URLDesigner,
      URLLicense;

  void Assign(const TFontExtendedNaming& aSource) { *this = aSource; }
};

class TFontInformation {
 public:
  TFontInformation() = default;
  virtual ~TFontInformation() = default;
  TFontInformation(const TFontInformation&) = delete;
  TFontInformation& operator=(const TFontInformation&) = delete;

  // Turns this information into that of the named instance aVariation.
  void ApplyVariation(const TFontVariation& aVariation);
  // fFamilyPref + " " + fSubFamilyPref, both as they are.
  std::string FullFontNameGenerated() const { return fFamilyPref + " " + fSubFamilyPref; }

  TFontExtendedNaming& ExtendedNaming() { return fExtendedNaming; }
  const TFontExtendedNaming& ExtendedNaming() const { return fExtendedNaming; }
  TFontVariations& Variations() { return fVariations; }
  TCardinalList& Features() { return fFeatures; }
  const TCardinalList& Features() const { return fFeatures; }

  TFontType fFontType = TFontType::ftUnknown;
  uint32_t fCharCount = 0;
  std::string fCMAPData;  // bytes as the readers store them
  uint64_t fCreated = 0;
  int32_t fEmbedding = -1;
  int32_t fEncodingId = -1;
  std::string fFamily;
  std::string fFamilyPref;
  TFontFoundry fFoundry;
  std::string fFoundryStr;
  std::string fFullFontName;
  std::string fPostScriptName;
  uint32_t fGlyphCount = 0;
  char16_t fItalic = kFlagUnknown;
  int32_t fItalicAngle = 0;
  char16_t fKerning = 0;      // set by the readers
  char16_t fHasFeatures = 0;  // set by the readers
  uint32_t fModified = 0;
  char16_t fMonospaced = kFlagUnknown;
  TPanose fPanose;
  int32_t fClassification = 0;
  int32_t fColor = 0;
  std::string fSampleText;
  int32_t fPlatformId = -1;
  char16_t fRegular = kFlagUnknown;
  std::string fSubFamily;
  std::string fSubFamilyPref;
  char16_t fSymbol = kFlagUnknown;
  uint16_t fUnitsPerEM = 0;
  uint32_t fVersion = 0;
  int32_t fOS2Version = 0;
  int32_t fTypoAscender = 0, fTypoDescender = 0, fTypoLineGap = 0;
  int32_t fCapHeight = 0, fxheight = 0;
  int32_t fWeight = -1;
  int32_t fWidth = -1;
  char16_t fVariation = kFlagNo;

 private:
  TFontExtendedNaming fExtendedNaming;
  TFontVariations fVariations;
  TCardinalList fFeatures;
};

}  // namespace vm
