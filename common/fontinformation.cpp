/*
 * Collects the named instances of a variable font and rewrites a font's record into one of them.
 * ApplyVariation edits the names in place and appends to the family, so it must run once per
 * record: a second call would build on the already changed names.
 */
#include "common/fontinformation.h"

#include <algorithm>

namespace vm {

void TFontFoundry::SetTag(std::string_view aTag) {
  for (size_t k = 0; k < 4; ++k) bytes[k] = k < aTag.size() ? static_cast<uint8_t>(aTag[k]) : ' ';
}

void TFontVariations::AddVariation(std::string aNameGen, std::string aNamePart, std::string aNameInst,
                                   int32_t aWeight, int32_t aWidth, char16_t aItalic,
                                   std::optional<int32_t> aItalicAngle) {
  if (aNameGen.empty()) aNameGen = "Regular";
  if (aNamePart.empty()) aNamePart = "Regular";
  // Runs after the defaults are set, so two instances without a subfamily name both count as
  // "Regular" and only the first is kept.
  if (std::any_of(fItems.begin(), fItems.end(), [&](const auto& v) { return v->fNameGen == aNameGen; })) return;
  auto v = std::make_unique<TFontVariation>();
  v->fNameGen = std::move(aNameGen);
  v->fNamePart = std::move(aNamePart);
  v->fNameInst = std::move(aNameInst);
  v->fWeight = aWeight;
  v->fWidth = aWidth;
  v->fItalic = aItalic;
  v->fItalicAngle = aItalicAngle;
  fItems.push_back(std::move(v));
}

void TFontInformation::ApplyVariation(const TFontVariation& aVariation) {
  // Must come before fFamily grows. With family "Foo" and both name parts "Bold", this gives "Foo
  // Bold"; one line later it would give "Foo Bold Bold".
  fFullFontName = (fFamilyPref.empty() ? fFamily : fFamilyPref) + " " + aVariation.fNameGen;
  if (!aVariation.fNamePart.empty()) fFamily += " " + aVariation.fNamePart;
  fSubFamily = aVariation.fNameGen;
  if (!fSubFamilyPref.empty()) fSubFamilyPref = aVariation.fNameInst;
  fWeight = aVariation.fWeight;
  fWidth = aVariation.fWidth;
  fItalic = aVariation.fItalic;
  if (aVariation.fItalicAngle) fItalicAngle = *aVariation.fItalicAngle;
  fVariation = kFlagYes;
}

}  // namespace vm
