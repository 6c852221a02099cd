#pragma once
// Feature parameters of the optical-size feature "size", the stylistic sets "ss01".."ss20" and the
// character variants "cv01".."cv99", with the names of the font's name table they point at.
//
// FeatureParams tables, big-endian:
//   size: designSize u16, subfamilyIdentifier u16, subfamilyNameID u16, rangeStart u16, rangeEnd u16
//   ssNN: version u16, uiNameID u16
//   cvNN: format u16, featUiLabelNameId u16, featUiTooltipTextNameId u16, sampleTextNameId u16,
//         numNamedParameters u16, firstParamUiLabelNameId u16, charCount u16, character u24[charCount]
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

// One text of a name table: a language, a name id (or the kind the owner gives it) and the text.
struct TFeatureParamName {
  int32_t LanguageID = 0;
  int32_t NameID = 0;
  std::u16string Text;
  bool operator==(const TFeatureParamName&) const = default;
};
using TFeatureParamNames = std::vector<TFeatureParamName>;

class TFeatureParamOpticalSize {
 public:
  uint16_t fDesignSize = 0;  // decipoints; 0: no parameters
  uint16_t fSubfamilyValue = 0;
  uint16_t fUISubfamilyNameID = 0;
  uint16_t fRangeStartAfter = 0;
  uint16_t fRangeEndAt = 0;
  TFeatureParamNames fNames;  // one per language, name id 0

  void Clear();
  bool IncludesContent() const { return fDesignSize != 0; }
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
  bool AddNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
  // The five fields at the stream's position (bytes past the end read as 0).
  void LoadFromFontStream(TStream& aStream);
  void SaveToFontStream(TStream& aStream) const;
};

class TFeatureParamStylisticSets {
 public:
  TFeatureParamStylisticSets() { fIds.fill(-1); }
  std::array<int32_t, 20> fIds;  // the UINameID of ss01..ss20; -1 while unknown
  TFeatureParamNames fNames;     // NameID holds the set number 1..20

  void Clear() { fNames.clear(); }
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
  bool AddNaming(int32_t aLanguageID, int32_t aSet, const std::u16string& aText);
  bool IncludesStylisticSet(int32_t aSet) const;
  TFeatureParamNames GetNamesByStylisticSet(int32_t aSet) const;
};

class TCharacterVariant {
 public:
  TFeatureParamNames fNames;  // NameID: 1 label, 2 tooltip, 3 sample text, 100 + k parameter k
  std::vector<int32_t> fCharacters;
  uint16_t fFeatUiLabelNameId = 0;
  bool fIsAvailable = false;
  uint16_t fNumberOfNamedParameters = 0;
  uint16_t fFirstParamUiLabelNamedId = 0;
  uint16_t fFeatUiTooltipNameId = 0;
  uint16_t fSampleTextNameId = 0;

  bool IsEmpty() const { return fNames.empty() && fCharacters.empty(); }
  void Clear() {
    fNames.clear();
    fCharacters.clear();
  }
  void SaveToFontStream(TStream& aStream) const;
};

class TFeatureParamCharacterVariants {
 public:
  std::array<TCharacterVariant, 99> fItems;  // entry i: "cv" + (i + 1)

  void Clear();
  bool IncludesCharacterVariant(int32_t aIndex) const;
  // Reads variant aIndex's table; counts never make it reserve more than the stream holds.
  void LoadFeatureParamsFromStream(int32_t aIndex, TStream& aStream);
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
};

class TFeatureParams {
 public:
  TFeatureParamCharacterVariants fOTLFFeatureParamCharacterVariants;
  TFeatureParamOpticalSize fOTLFFeatureParamOpticalSize;
  TFeatureParamStylisticSets fOTLFFeatureParamStylisticSets;

  void Clear();
  // Offers a name-table text to the three parts; false for name id 0.
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
};

}  // namespace vm::fe
