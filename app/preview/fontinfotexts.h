#pragma once
// The rows of the font information panel and what each shows of a font summary: sections and
// property rows in their order, the value texts of every field, the PANOSE captions that follow
// the family kind, and the comparison of up to five fonts' texts row by row.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm {
class TFontSummary;
struct TPanose;
}  // namespace vm

namespace vm::app {

enum class TNodeType : uint8_t { ntUnknown, ntSection, ntProperty };

// How a row takes part in the comparison; ntLargerThan marks a row whose texts differ (painting
// treats it and ntLesserThan alike).
enum class TCompareState : uint8_t { ntIgnore, ntCompare, ntEqual, ntLargerThan, ntLesserThan };

enum class TSummaryField : uint8_t {
  sfNone, sfFullFontName, sfFamily, sfStyle, sfType, sfInstalled, sfLoaded, sfVersion, sfRegular, sfItalic,
  sfWeight, sfWidth, sfMonospaced, sfSymbol, sfKerning, sfEmbedding, sfGlyphs, sfCharacters, sfUnitsPerEm,
  sfCapHeight, sfxHeight, sfTypoAscender, sfTypoDescender, sfTypoLineGap, sfContentsLayoutVersion,
  sfExtCopyright, sfExtTrademark, sfExtDescription, sfExtManufacturer, sfExtDesigner, sfExtLicense,
  sfExtURLVendor, sfExtURLDesigner, sfExtURLLicense, sfSampleText, sfPanose1, sfPanose2, sfPanose3, sfPanose4,
  sfPanose5, sfPanose6, sfPanose7, sfPanose8, sfPanose9, sfPanose10, sfClassification, sfFeatures, sfCreated,
  sfModified, sfFileSize, sfResources, sfFoundry, sfGroups, sfNote, sfRating, sfTags,
};

// One row of the table: a section (field sfNone) or a property of the section before it.
struct TInformationRow {
  TNodeType NodeType;
  TSummaryField Field;
  const char* Caption;  // English; also the key of translations and of the collapsed sections
  bool Compared;        // the row starts as ntCompare (else ntIgnore)
};

// Every row in the panel's order.
const std::vector<TInformationRow>& InformationRows();

// The fields shown word-wrapped (copyright to licence, the sample text and the note).
bool IsMultiLineField(TSummaryField aField);

// What a comparison column shows in the row of aField; "" without a summary and for sfNone.
// Tag names are TagString as it stands (resolve the ids first).
std::string SummaryFieldText(const TFontSummary* aSummary, TSummaryField aField);
// The one-line entries of the list fields (features, resources, groups), sorted.
std::vector<std::string> SummaryFieldLines(const TFontSummary* aSummary, TSummaryField aField);

// Value texts of single fields.
std::string InfoWeightText(int64_t aWeight);      // "Bold (650)", "Normal", "Invalid value (0)"
std::string InfoWidthText(int64_t aWidth);        // "Medium", "-- Unknown", "Invalid value (10)"
std::string InfoItalicText(char16_t aItalic, int32_t aItalicAngle);
std::string InfoFileSizeText(int64_t aBytes);     // "1.23 MB (1,289,748 bytes) "

// The nine captions of PANOSE digits 2 to 10 for a family kind (nine times "Undefined" for a kind
// without its own).
std::array<std::string, 9> PanoseCaptions(uint8_t aFamilyKind);

// The state of a compared row from the texts of the visible columns (column 1 first): one column
// gives ntCompare, all equal ntEqual, any difference ntLargerThan.
TCompareState CompareTexts(const std::vector<std::string>& aTexts);

}  // namespace vm::app
