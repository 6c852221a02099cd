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
#include <string_view>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TOpenTypeFeatureList;

// What placing the names into a name table needs of it (TNameList has both; the adapter below
// passes one through).
class IFeatureParamNameTable {
 public:
  virtual ~IFeatureParamNameTable() = default;
  // The next name id free for font-specific names.
  virtual int32_t GetNextAvailableFontSpecificNameId() const = 0;
  virtual void SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                             std::u16string_view aText) = 0;
};

template <class TNameTable>
class TFeatureParamNameTableOf final : public IFeatureParamNameTable {
 public:
  explicit TFeatureParamNameTableOf(TNameTable& aTable) : fTable(aTable) {}
  int32_t GetNextAvailableFontSpecificNameId() const override { return fTable.GetNextAvailableFontSpecificNameId(); }
  void SetNameString(uint16_t aPlatformID, uint16_t aEncodingID, uint16_t aLanguageID, uint16_t aNameID,
                     std::u16string_view aText) override {
    fTable.SetNameString(aPlatformID, aEncodingID, aLanguageID, aNameID, aText);
  }

 private:
  TNameTable& fTable;
};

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

  uint16_t DesignSize() const { return fDesignSize; }
  void SetDesignSize(uint16_t aValue) { fDesignSize = aValue; }
  uint16_t SubfamilyValue() const { return fSubfamilyValue; }
  void SetSubfamilyValue(uint16_t aValue) { fSubfamilyValue = aValue; }
  uint16_t UISubfamilyNameID() const { return fUISubfamilyNameID; }
  void SetUISubfamilyNameID(uint16_t aValue) { fUISubfamilyNameID = aValue; }
  uint16_t RangeStartAfter() const { return fRangeStartAfter; }
  void SetRangeStartAfter(uint16_t aValue) { fRangeStartAfter = aValue; }
  uint16_t RangeEndAt() const { return fRangeEndAt; }
  void SetRangeEndAt(uint16_t aValue) { fRangeEndAt = aValue; }
  const TFeatureParamNames& Names() const { return fNames; }

  void Clear();
  // The four numbers and the names (not the subfamily name id).
  void Assign(const TFeatureParamOpticalSize& aSource);
  bool IncludesContent() const { return fDesignSize != 0; }
  // With features tagged "size": the subfamily names under a fresh name id (both the design size
  // and the subfamily value given; else the id and the range are cleared), then every such
  // feature's parameter bytes.
  void AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures);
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

  const std::array<int32_t, 20>& Ids() const { return fIds; }
  const TFeatureParamNames& Names() const { return fNames; }
  void Clear() { fNames.clear(); }
  // The names (the name ids stay).
  void Assign(const TFeatureParamStylisticSets& aSource) { fNames = aSource.fNames; }
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
  bool AddNaming(int32_t aLanguageID, int32_t aSet, const std::u16string& aText);
  // Every name of aNames under set aSet.
  void AddSet(int32_t aSet, const TFeatureParamNames& aNames);
  // Per set with a feature "ssNN": its names under a fresh name id, and the features' parameter
  // bytes (version 0, that id) when one was set.
  void AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures);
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

  uint16_t FeatUiLabelNameId() const { return fFeatUiLabelNameId; }
  void SetFeatUiLabelNameId(uint16_t aValue) { fFeatUiLabelNameId = aValue; }
  uint16_t FeatUiTooltipNameId() const { return fFeatUiTooltipNameId; }
  void SetFeatUiTooltipNameId(uint16_t aValue) { fFeatUiTooltipNameId = aValue; }
  uint16_t SampleTextNameId() const { return fSampleTextNameId; }
  void SetSampleTextNameId(uint16_t aValue) { fSampleTextNameId = aValue; }
  uint16_t NumberOfNamedParameters() const { return fNumberOfNamedParameters; }
  void SetNumberOfNamedParameters(uint16_t aValue) { fNumberOfNamedParameters = aValue; }
  uint16_t FirstParamUiLabelNamedId() const { return fFirstParamUiLabelNamedId; }
  void SetFirstParamUiLabelNamedId(uint16_t aValue) { fFirstParamUiLabelNamedId = aValue; }
  // Parameters for this variant were read from the font.
  bool IsAvailable() const { return fIsAvailable; }
  void SetIsAvailable(bool aValue) { fIsAvailable = aValue; }
  const TFeatureParamNames& Names() const { return fNames; }
  const std::vector<int32_t>& Characters() const { return fCharacters; }

  bool IsEmpty() const { return fNames.empty() && fCharacters.empty(); }
  void Clear() {
    fNames.clear();
    fCharacters.clear();
  }
  // The five name ids to 0 (the availability stays).
  void Init() {
    fFeatUiLabelNameId = fNumberOfNamedParameters = fFirstParamUiLabelNamedId = fFeatUiTooltipNameId = fSampleTextNameId = 0;
  }
  // The names and the characters (not the numbers).
  void Assign(const TCharacterVariant& aSource) {
    fNames = aSource.fNames;
    fCharacters = aSource.fCharacters;
  }
  void SaveToFontStream(TStream& aStream) const;
};

// The 99 character variants; entry i belongs to "cv" + (i + 1).
using TCharacterVariants = std::array<TCharacterVariant, 99>;

class TFeatureParamCharacterVariants {
 public:
  TCharacterVariants fItems;

  const TCharacterVariants& Items() const { return fItems; }
  TCharacterVariants& Items() { return fItems; }

  void Clear();
  void Assign(const TFeatureParamCharacterVariants& aSource) {
    for (size_t i = 0; i < fItems.size(); ++i) fItems[i].Assign(aSource.fItems[i]);
  }
  bool IncludesCharacterVariant(int32_t aIndex) const;
  // Per variant with a feature "cvNN": its names, by kind, under fresh name ids (label, tooltip,
  // sample text, the named parameters one after another), and, when it has names, the features'
  // parameter bytes.
  void AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures);
  // Reads variant aIndex's table; counts never make it reserve more than the stream holds.
  void LoadFeatureParamsFromStream(int32_t aIndex, TStream& aStream);
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
};

class TFeatureParams {
 public:
  TFeatureParamCharacterVariants fOTLFFeatureParamCharacterVariants;
  TFeatureParamOpticalSize fOTLFFeatureParamOpticalSize;
  TFeatureParamStylisticSets fOTLFFeatureParamStylisticSets;

  TFeatureParamCharacterVariants& OTLFFeatureParamCharacterVariants() { return fOTLFFeatureParamCharacterVariants; }
  TFeatureParamOpticalSize& OTLFFeatureParamOpticalSize() { return fOTLFFeatureParamOpticalSize; }
  TFeatureParamStylisticSets& OTLFFeatureParamStylisticSets() { return fOTLFFeatureParamStylisticSets; }

  void Clear();
  void Assign(const TFeatureParams& aSource) {
    fOTLFFeatureParamCharacterVariants.Assign(aSource.fOTLFFeatureParamCharacterVariants);
    fOTLFFeatureParamOpticalSize.Assign(aSource.fOTLFFeatureParamOpticalSize);
    fOTLFFeatureParamStylisticSets.Assign(aSource.fOTLFFeatureParamStylisticSets);
  }
  // Places the names of the three parts into the name table under fresh name ids and gives the
  // features ("size", "ssNN", "cvNN") their parameter bytes (the optical size only when it has
  // content).
  void AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures);
  // Offers a name-table text to the three parts; false for name id 0.
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText);
};

}  // namespace vm::fe
