#include "fontengine/layout/featureparams.h"

#include <algorithm>

namespace vm::fe {

void TFeatureParamOpticalSize::Clear() {
  fDesignSize = fSubfamilyValue = fRangeStartAfter = fRangeEndAt = 0;
  fNames.clear();
}

bool TFeatureParamOpticalSize::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  if (fSubfamilyValue != 0 && aNameID == fUISubfamilyNameID) return AddNaming(aLanguageID, aNameID, aText);
  return false;
}

bool TFeatureParamOpticalSize::AddNaming(int32_t aLanguageID, int32_t, const std::u16string& aText) {
  if (std::any_of(fNames.begin(), fNames.end(), [&](const TFeatureParamName& n) { return n.LanguageID == aLanguageID; }))
    return false;
  fNames.push_back({aLanguageID, 0, aText});
  return true;
}

void TFeatureParamOpticalSize::LoadFromFontStream(TStream& aStream) {
  // Fields past the end of the bytes read as 0.
  auto next = [&]() -> uint16_t { return RemainingBytes(aStream) >= 2 ? ReadUInt16BE(aStream) : 0; };
  fDesignSize = next();
  fSubfamilyValue = next();
  fUISubfamilyNameID = next();
  fRangeStartAfter = next();
  fRangeEndAt = next();
}

void TFeatureParamOpticalSize::SaveToFontStream(TStream& aStream) const {
  for (uint16_t v : {fDesignSize, fSubfamilyValue, fUISubfamilyNameID, fRangeStartAfter, fRangeEndAt})
    WriteUInt16BE(aStream, v);
}

bool TFeatureParamStylisticSets::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  bool kept = false;
  for (int32_t n = 1; n <= 20; ++n)
    if (fIds[static_cast<size_t>(n - 1)] == aNameID) kept = AddNaming(aLanguageID, n, aText);
  return kept;
}

bool TFeatureParamStylisticSets::AddNaming(int32_t aLanguageID, int32_t aSet, const std::u16string& aText) {
  if (std::any_of(fNames.begin(), fNames.end(),
                  [&](const TFeatureParamName& n) { return n.LanguageID == aLanguageID && n.NameID == aSet; }))
    return false;
  fNames.push_back({aLanguageID, aSet, aText});
  return true;
}

bool TFeatureParamStylisticSets::IncludesStylisticSet(int32_t aSet) const {
  return std::any_of(fNames.begin(), fNames.end(), [&](const TFeatureParamName& n) { return n.NameID == aSet; });
}

TFeatureParamNames TFeatureParamStylisticSets::GetNamesByStylisticSet(int32_t aSet) const {
  TFeatureParamNames names;
  std::copy_if(fNames.begin(), fNames.end(), std::back_inserter(names),
               [&](const TFeatureParamName& n) { return n.NameID == aSet; });
  return names;
}

void TCharacterVariant::SaveToFontStream(TStream& aStream) const {
  for (uint16_t v : {uint16_t{0}, fFeatUiLabelNameId, fFeatUiTooltipNameId, fSampleTextNameId, fNumberOfNamedParameters,
                     fFirstParamUiLabelNamedId, static_cast<uint16_t>(fCharacters.size())})
    WriteUInt16BE(aStream, v);
  for (int32_t c : fCharacters) {
    const uint8_t b[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    aStream.Write(b, 3);
  }
}

void TFeatureParamCharacterVariants::Clear() {
  for (TCharacterVariant& v : fItems) v.Clear();
}

bool TFeatureParamCharacterVariants::IncludesCharacterVariant(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < 99 && !fItems[static_cast<size_t>(aIndex)].IsEmpty();
}

void TFeatureParamCharacterVariants::LoadFeatureParamsFromStream(int32_t aIndex, TStream& aStream) {
  if (aIndex < 0 || aIndex >= 99) return;
  TCharacterVariant& v = fItems[static_cast<size_t>(aIndex)];
  auto next = [&]() -> uint16_t { return RemainingBytes(aStream) >= 2 ? ReadUInt16BE(aStream) : 0; };
  next();  // format
  v.fFeatUiLabelNameId = next();
  v.fFeatUiTooltipNameId = next();
  v.fSampleTextNameId = next();
  v.fNumberOfNamedParameters = next();
  v.fFirstParamUiLabelNamedId = next();
  const int64_t count = next();
  // Characters past the end read as 0, without reserving for them.
  const int64_t held = std::min<int64_t>(count, RemainingBytes(aStream) / 3);
  for (int64_t i = 0; i < held; ++i) {
    uint8_t b[3];
    aStream.Read(b, 3);
    v.fCharacters.push_back((b[0] << 16) | (b[1] << 8) | b[2]);
  }
  if (count > held) v.fCharacters.resize(static_cast<size_t>(count), 0);
  v.fIsAvailable = true;
}

bool TFeatureParamCharacterVariants::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  bool kept = false;
  for (TCharacterVariant& v : fItems) {
    auto keep = [&](int32_t aKind) {
      v.fNames.push_back({aLanguageID, aKind, aText});
      kept = true;
    };
    if (aNameID == v.fFeatUiLabelNameId) keep(1);
    if (aNameID == v.fFeatUiTooltipNameId) keep(2);
    if (aNameID == v.fSampleTextNameId) keep(3);
    if (v.fNumberOfNamedParameters > 0 && aNameID >= v.fFirstParamUiLabelNamedId &&
        aNameID < v.fFirstParamUiLabelNamedId + v.fNumberOfNamedParameters)
      keep(100 + (aNameID - v.fFirstParamUiLabelNamedId));
  }
  return kept;
}

void TFeatureParams::Clear() {
  fOTLFFeatureParamCharacterVariants.Clear();
  fOTLFFeatureParamOpticalSize.Clear();
  fOTLFFeatureParamStylisticSets.Clear();
}

bool TFeatureParams::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  if (aNameID == 0) return false;
  const bool a = fOTLFFeatureParamCharacterVariants.ProcessNaming(aLanguageID, aNameID, aText);
  const bool b = fOTLFFeatureParamOpticalSize.ProcessNaming(aLanguageID, aNameID, aText);
  const bool c = fOTLFFeatureParamStylisticSets.ProcessNaming(aLanguageID, aNameID, aText);
  return a || b || c;
}

}  // namespace vm::fe
