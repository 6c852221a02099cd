/*
 * Fills the common font information from a PostScript pair, taking names and style from the
 * metrics part and version, pitch and counts from the outline part. The unit procedure at the end
 * makes the class available to the information factory and removes it again on finalization.
 */
#include "service/fontinformation/postscript.h"

#include "common/utils/initializer.h"
#include "service/postscriptfont/postscriptfont.h"

namespace vm {

namespace {

char16_t Flag(bool aValue) { return aValue ? kFlagYes : kFlagNo; }

}  // namespace

void TPostScriptFontInformation::ExtractFromFont(TFontFormat& aFont) {
  // The cast gives null for any other format, and the method then leaves before changing a field.
  auto* font = dynamic_cast<TPostScriptFont*>(&aFont);
  if (!font) return;
  const TPostScriptFontMetricsSection& metrics = font->Metrics();
  const TPostScriptFontPFBInfo& outline = font->ResourcePFBInfo();

  fFontType = TFontType::ftPostScript;
  if (metrics.PostScriptName() != outline.FontName) {
    font->Integrity().AddIssue("PFB PFM Mismatch!", TIssueType::itError);
  }
  fFamily = metrics.WindowsName();
  fSubFamily = metrics.SubFamily();
  // The pair supplies one set of names, so the preferred names repeat the ordinary ones.
  fFamilyPref = fFamily;
  fSubFamilyPref = fSubFamily;
  fVersion = static_cast<uint32_t>(outline.FontVersion);

  const std::string& pfmCopyright = metrics.Copyright();
  // Avoids repeating a notice: "ABC" in the metrics and "ABC, all rights reserved" in the outlines
  // gives just the latter. Unrelated texts are joined, metrics first, with " - " between them.
  if (pfmCopyright.empty() || pfmCopyright == outline.Copyright ||
      outline.Copyright.find(pfmCopyright) != std::string::npos) {
    fJoinedCopyright = outline.Copyright;
  } else {
    fJoinedCopyright = pfmCopyright + " - " + outline.Copyright;
  }
  // Here the outline file's notice wins and the metrics notice is only the fallback; the two are
  // not joined.
  ExtendedNaming().Copyright = outline.Copyright.empty() ? pfmCopyright : outline.Copyright;

  fFullFontName = metrics.PostScriptName();
  fPostScriptName = metrics.PostScriptName();
  fWeight = metrics.Weight();
  fRegular = Flag(metrics.IsRegular());
  fItalic = Flag(metrics.IsItalic());
  fMonospaced = Flag(outline.IsFixedPitch);
  fSymbol = Flag(metrics.IsSymbol());
  fGlyphCount = static_cast<uint32_t>(outline.GlyphCount);
  fUnitsPerEM = static_cast<uint16_t>(outline.UnitsPerEm);
  // Filled only when the load flags ask for it, with the glyph count serving as the character
  // count.
  if (font->LoadFlags().Contains(TFontFormatLoadFlag::lfCharacterCount)) {
    fCharCount = static_cast<uint32_t>(outline.GlyphCount);
  }
}

}  // namespace vm

namespace {

void PostScriptInformationUnitProc(vm::TInitializerEvent aEvent) {
  using vm::TFontFormatInformationFactory;
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister:
      TFontFormatInformationFactory::RegisterClass(
          "TPostScriptFont", &vm::CreateFontFormatInformation<vm::TPostScriptFontInformation>);
      vm::TUnitInitializer::Register(&PostScriptInformationUnitProc, 30);
      break;
    case vm::TInitializerEvent::ieInitialize:
      break;
    case vm::TInitializerEvent::ieFinalize:
      // Removal goes by the creator function, so it must be the same instantiation that was
      // registered.
      TFontFormatInformationFactory::UnRegisterClassOf(
          &vm::CreateFontFormatInformation<vm::TPostScriptFontInformation>);
      break;
  }
}

}  // namespace

VM_INITIALIZER_UNIT(fontinformation_postscript, PostScriptInformationUnitProc)
