#include "app/types/mapping.h"

#include <string_view>

namespace vm::app {

bool TUnicodeMapping::RequiresPositiveAW() const {
  using G = TGeneralCategory;
  switch (GeneralCategory) {
    case G::gcUppercaseLetter: case G::gcLowercaseLetter: case G::gcTitlecaseLetter: case G::gcOtherLetter:
    case G::gcSpacingMark: case G::gcDecimalNumber: case G::gcLetterNumber: case G::gcOtherNumber:
    case G::gcConnectorPunctuation: case G::gcDashPunctuation: case G::gcOpenPunctuation:
    case G::gcClosePunctuation: case G::gcInitialPunctuation: case G::gcFinalPunctuation: case G::gcMathSymbol:
    case G::gcCurrencySymbol: case G::gcOtherSymbol: case G::gcSpaceSeparator:
      return true;
    default:
      return false;
  }
}

TGeneralCategory GeneralCategoryFromAbbreviation(std::string_view aText) {
  static constexpr std::string_view kNames[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                                "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                                "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == aText) return static_cast<TGeneralCategory>(i);
  }
  return TGeneralCategory::gcUnassigned;
}

TBidiClass BidiClassFromAbbreviation(std::string_view aText) {
  static constexpr std::string_view kNames[] = {"L",   "R",   "AL",  "EN",  "ES",  "ET",  "AN",  "CS",
                                                "NSM", "BN",  "B",   "S",   "WS",  "ON",  "LRE", "LRO",
                                                "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == aText) return static_cast<TBidiClass>(i + 1);
  }
  return TBidiClass::bcUnknown;
}

}  // namespace vm::app
