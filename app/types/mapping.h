#pragma once
// The Unicode mapping record of one code point and the predicates the glyph checks ask.
#include <cstdint>
#include <string>

namespace vm::app {

enum class TGeneralCategory : uint8_t {
  gcUppercaseLetter, gcLowercaseLetter, gcTitlecaseLetter, gcModifierLetter, gcOtherLetter, gcNonspacingMark,
  gcSpacingMark, gcEnclosingMark, gcDecimalNumber, gcLetterNumber, gcOtherNumber, gcConnectorPunctuation,
  gcDashPunctuation, gcOpenPunctuation, gcClosePunctuation, gcInitialPunctuation, gcFinalPunctuation,
  gcOtherPunctuation, gcMathSymbol, gcCurrencySymbol, gcModifierSymbol, gcOtherSymbol, gcSpaceSeparator,
  gcLineSeparator, gcParagraphSeparator, gcControl, gcFormat, gcSurrogate, gcPrivateUse, gcUnassigned
};

enum class TBidiClass : uint8_t {
  bcUnknown, bcLeftToRight, bcRightToLeft, bcArabicLetter, bcEuropeanNumber, bcEuropeanSeparator,
  bcEuropeanTerminator, bcArabicNumber, bcCommonSeparator, bcNonspacingMark, bcBoundaryNeutral,
  bcParagraphSeparator, bcSegmentSeparator, bcWhiteSpace, bcOtherNeutral, bcLeftToRightEmbedding,
  bcLeftToRightOverride, bcRightToLeftEmbedding, bcRightToLeftOverride, bcPopDirectionalFormat,
  bcLeftToRightIsolate, bcRightToLeftIsolate, bcFirstStrongIsolate, bcPopDirectionalIsolate
};

enum class TDecompositionType : uint8_t {
  dtNone, dtCanonical, dtFont, dtNoBreak, dtInitial, dtMedial, dtFinal, dtIsolated, dtCircle, dtSuperscript,
  dtSubscript, dtVertical, dtWide, dtNarrow, dtSmall, dtSquare, dtFraction, dtCompatibility
};

// The category of a two-letter Unicode abbreviation ("Lu"); gcUnassigned for anything else.
TGeneralCategory GeneralCategoryFromAbbreviation(std::string_view aText);
// The class of a bidirectional abbreviation ("AL"); bcUnknown for anything else.
TBidiClass BidiClassFromAbbreviation(std::string_view aText);

struct TUnicodeMapping {
  uint32_t UnicodeValue = 0;
  std::string UnicodeName;
  uint32_t CanonicalCombiningClass = 0;
  TGeneralCategory GeneralCategory = TGeneralCategory::gcUnassigned;
  TBidiClass BidiClass = TBidiClass::bcUnknown;
  TDecompositionType DecompositionType = TDecompositionType::dtNone;
  uint32_t DecompositionMapping1 = 0, DecompositionMapping2 = 0, DecompositionMapping3 = 0, DecompositionMapping4 = 0;
  uint32_t UppercaseMapping = 0, LowercaseMapping = 0;

  bool IsControl() const { return GeneralCategory == TGeneralCategory::gcControl; }
  bool IsLowerCase() const { return GeneralCategory == TGeneralCategory::gcLowercaseLetter; }
  bool RequiresZeroAW() const { return GeneralCategory == TGeneralCategory::gcNonspacingMark; }
  bool RequiresPositiveAW() const;
};

struct TGlyphIndexAndCharMapping {
  int32_t GlyphIndex = -1;
  int64_t CharMapping = 0;
};

}  // namespace vm::app
