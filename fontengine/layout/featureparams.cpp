/*
 * Keeps the parameters of the size, stylistic set and character variant features together with the
 * texts they refer to by name id. When a font is read, the ids must be in place before
 * ProcessNaming runs, since it matches each name against them and stores the text under a set or
 * kind number instead of the id. When a font is written, AddToName takes new ids from the name
 * table, stores the texts under them and replaces the parameter bytes of the features with the
 * matching tag. TFeatureParams hands each call on to the three kinds.
 */
#include "fontengine/layout/featureparams.h"

#include "common/utils/strings.h"
#include "fontengine/layout/features.h"

#include <algorithm>

namespace vm::fe {

// fUISubfamilyNameID keeps its value here, but ProcessNaming ignores it while fSubfamilyValue is
// 0.
void TFeatureParamOpticalSize::Clear() {
  fDesignSize = fSubfamilyValue = fRangeStartAfter = fRangeEndAt = 0;
  fNames.clear();
}

bool TFeatureParamOpticalSize::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  if (fSubfamilyValue != 0 && aNameID == fUISubfamilyNameID) return AddNaming(aLanguageID, aNameID, aText);
  return false;
}

// The first text of a language wins; a later one is refused with false. NameID is stored as 0
// because all the texts share one id, which AddToName assigns.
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

// The order must match LoadFromFontStream: the five words are told apart by position alone.
void TFeatureParamOpticalSize::SaveToFontStream(TStream& aStream) const {
  for (uint16_t v : {fDesignSize, fSubfamilyValue, fUISubfamilyNameID, fRangeStartAfter, fRangeEndAt})
    WriteUInt16BE(aStream, v);
}

bool TFeatureParamStylisticSets::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aText) {
  bool kept = false;
  // Slot n - 1 holds the name id of set n. The scan goes on after a match, so an id shared by two
  // sets stores its text for both.
  for (int32_t n = 1; n <= 20; ++n)
    if (fIds[static_cast<size_t>(n - 1)] == aNameID) kept = AddNaming(aLanguageID, n, aText);
  return kept;
}

// NameID holds the set number here, not a name table id, and each pair of language and set keeps
// its first text.
bool TFeatureParamStylisticSets::AddNaming(int32_t aLanguageID, int32_t aSet, const std::u16string& aText) {
  if (std::any_of(fNames.begin(), fNames.end(),
                  [&](const TFeatureParamName& n) { return n.LanguageID == aLanguageID && n.NameID == aSet; }))
    return false;
  fNames.push_back({aLanguageID, aSet, aText});
  return true;
}

// A set counts as included once it has a text in some language; an id alone in fIds is not enough.
bool TFeatureParamStylisticSets::IncludesStylisticSet(int32_t aSet) const {
  return std::any_of(fNames.begin(), fNames.end(), [&](const TFeatureParamName& n) { return n.NameID == aSet; });
}

TFeatureParamNames TFeatureParamStylisticSets::GetNamesByStylisticSet(int32_t aSet) const {
  TFeatureParamNames names;
  std::copy_if(fNames.begin(), fNames.end(), std::back_inserter(names),
               [&](const TFeatureParamName& n) { return n.NameID == aSet; });
  return names;
}

// Writes seven words, the first being the format that loading skips, then three bytes for each
// character, high byte first: 0x1F600 becomes 01 F6 00.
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

// aIndex counts from 0, so index 0 is the variant that AddToName writes to cv01. An index outside
// 0..98 is ignored and leaves the stream where it was.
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
  // With a count of 5 and 7 bytes left, held is 2, and an empty list ends up with two characters
  // read and three zeros.
  if (count > held) v.fCharacters.resize(static_cast<size_t>(count), 0);
  // Set even when the stream ran out and the fields read as 0.
  v.fIsAvailable = true;
}

// Sorts a text into kinds: 1 label, 2 tooltip, 3 sample text, 100 + k for named parameter k. The
// tests are not exclusive, so one name can be kept several times, within a variant or across
// variants.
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
    // With a first id of 300 and three parameters, ids 300..302 match, and name 301 is kept as
    // kind 101.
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
  // Fields that were missing from the stream read as 0, so name id 0 would match them.
  if (aNameID == 0) return false;
  // The three results are stored before they are combined: calling inside the || would skip the
  // later kinds once one had kept the text.
  const bool a = fOTLFFeatureParamCharacterVariants.ProcessNaming(aLanguageID, aNameID, aText);
  const bool b = fOTLFFeatureParamOpticalSize.ProcessNaming(aLanguageID, aNameID, aText);
  const bool c = fOTLFFeatureParamStylisticSets.ProcessNaming(aLanguageID, aNameID, aText);
  return a || b || c;
}

}  // namespace vm::fe

namespace vm::fe {

namespace {

// The features of aFeatures with the tag.
std::vector<TOpenTypeFeature*> FeaturesTagged(TOpenTypeFeatureList& aFeatures, const std::string& aTag) {
  const uint32_t tag = TOpenTypeFeatureTagRec::FromString(aTag).Tag;
  std::vector<TOpenTypeFeature*> out;
  for (TOpenTypeFeature* f : aFeatures)
    if (f->Tag().Tag == tag) out.push_back(f);
  return out;
}

// Every feature's parameter bytes replaced by what aWrite writes.
template <class F>
void SetParams(const std::vector<TOpenTypeFeature*>& aFeatures, F aWrite) {
  // Several features can carry the same tag, and each gets the same bytes. Clearing first keeps
  // old bytes from remaining behind a shorter block.
  for (TOpenTypeFeature* f : aFeatures) {
    f->FeatureParams().Clear();
    aWrite(f->FeatureParams());
  }
}

// The id is passed separately because aName.NameID holds a set or kind number.
void SetName(IFeatureParamNameTable& aTable, const TFeatureParamName& aName, int32_t aNameID) {
  aTable.SetNameString(3, 1, static_cast<uint16_t>(aName.LanguageID), static_cast<uint16_t>(aNameID), aName.Text);
}

uint16_t NextId(IFeatureParamNameTable& aTable) { return static_cast<uint16_t>(aTable.GetNextAvailableFontSpecificNameId()); }

}  // namespace

// fUISubfamilyNameID is not copied; AddToName sets it before it writes the parameters.
void TFeatureParamOpticalSize::Assign(const TFeatureParamOpticalSize& aSource) {
  fDesignSize = aSource.fDesignSize;
  fSubfamilyValue = aSource.fSubfamilyValue;
  fRangeStartAfter = aSource.fRangeStartAfter;
  fRangeEndAt = aSource.fRangeEndAt;
  fNames = aSource.fNames;
}

void TFeatureParamOpticalSize::AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures) {
  // A design size of 0 means there is nothing to write, and parameters already in the features
  // stay as they are.
  if (fDesignSize == 0) return;
  const std::vector<TOpenTypeFeature*> features = FeaturesTagged(aFeatures, "size");
  if (features.empty()) return;
  if (fSubfamilyValue != 0) {
    // One id serves all languages; SetName tells the texts apart by their language id.
    fUISubfamilyNameID = NextId(aNameTable);
    for (const TFeatureParamName& n : fNames) SetName(aNameTable, n, fUISubfamilyNameID);
  } else {
    // Without a subfamily only the design size is written with a value, and the members themselves
    // are zeroed too.
    fUISubfamilyNameID = fRangeStartAfter = fRangeEndAt = 0;
  }
  SetParams(features, [&](TStream& s) { SaveToFontStream(s); });
}

// The sets named in aNames are ignored in favour of aSet. AddNaming still applies, so a language
// the set already has keeps its text.
void TFeatureParamStylisticSets::AddSet(int32_t aSet, const TFeatureParamNames& aNames) {
  for (const TFeatureParamName& n : aNames) AddNaming(n.LanguageID, aSet, n.Text);
}

void TFeatureParamStylisticSets::AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures) {
  for (int32_t n = 1; n <= 20; ++n) {
    const std::vector<TOpenTypeFeature*> features = FeaturesTagged(aFeatures, Format("ss%.2d", {n}));
    if (features.empty()) continue;
    const uint16_t id = NextId(aNameTable);
    bool set = false;
    for (const TFeatureParamName& name : fNames)
      if (name.NameID == n) {
        SetName(aNameTable, name, id);
        set = true;
      }
    // A set without texts leaves its features' parameters untouched, so they never refer to an id
    // that was given no text here.
    if (!set) continue;
    SetParams(features, [&](TStream& s) {
      WriteUInt16BE(s, 0);
      WriteUInt16BE(s, id);
    });
  }
}

void TFeatureParamCharacterVariants::AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures) {
  for (size_t i = 0; i < fItems.size(); ++i) {
    TCharacterVariant& v = fItems[i];
    v.Init();
    const std::vector<TOpenTypeFeature*> features = FeaturesTagged(aFeatures, Format("cv%.2d", {static_cast<int32_t>(i + 1)}));
    if (features.empty()) continue;
    const uint16_t other = NextId(aNameTable);
    // Sorting by kind puts the named parameters last, so the label, tooltip and sample ids are
    // taken before the first parameter id. Texts of one kind keep their order.
    std::stable_sort(v.fNames.begin(), v.fNames.end(),
                     [](const TFeatureParamName& a, const TFeatureParamName& b) { return a.NameID < b.NameID; });
    // Each id is taken the first time a text of its kind needs one.
    auto take = [&](uint16_t& aId) {
      if (aId == 0) aId = NextId(aNameTable);
      return aId;
    };
    for (const TFeatureParamName& name : v.fNames) {
      int32_t id = other;
      if (name.NameID == 1) id = take(v.fFeatUiLabelNameId);
      else if (name.NameID == 2) id = take(v.fFeatUiTooltipNameId);
      else if (name.NameID == 3) id = take(v.fSampleTextNameId);
      else if (name.NameID >= 100) {
        const int32_t k = name.NameID - 100;
        // Parameter ids run on from the first one: if 300 is taken, kind 102 has k = 2, gets id
        // 302 and raises the parameter count to at least 3.
        id = take(v.fFirstParamUiLabelNamedId) + k;
        v.fNumberOfNamedParameters = static_cast<uint16_t>(std::max<int32_t>(v.fNumberOfNamedParameters, k + 1));
      }
      SetName(aNameTable, name, id);
    }
    if (v.fNames.empty()) continue;
    SetParams(features, [&](TStream& s) { v.SaveToFontStream(s); });
  }
}

// The kinds draw ids from the same name table, so this order decides which of them gets the lower
// ids.
void TFeatureParams::AddToName(IFeatureParamNameTable& aNameTable, TOpenTypeFeatureList& aFeatures) {
  fOTLFFeatureParamCharacterVariants.AddToName(aNameTable, aFeatures);
  if (fOTLFFeatureParamOpticalSize.IncludesContent()) fOTLFFeatureParamOpticalSize.AddToName(aNameTable, aFeatures);
  fOTLFFeatureParamStylisticSets.AddToName(aNameTable, aFeatures);
}

}  // namespace vm::fe
