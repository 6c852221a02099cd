#pragma once
// The texts of the font list's columns for one font of a view result, the order of two fonts by
// any column, the font placeholders of printed headers, footers and export templates, the state
// image of a font, and the check for characters a font lacks.
//
// A font is one row of a font view (26 values read by index, kViewColumn* below) and its
// TFontInfoRow. Rows of fonts that are active but unknown to the service carry font id -1, the
// numbers -1 or 0 and the texts "-". Rows that are short or hold a value of another type read
// as unknown values; nothing is read past a row's end.
#include <QFont>
#include <QString>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/typara/nodedata.h"
#include "common/lists/cardinallist.h"

namespace vm {
class TDBRow;
class TFontInformation;
}

namespace vm::app {

// Columns of a font view result, in the service's order.
enum TViewColumn : int32_t {
  kViewFontId = 0, kViewFontType, kViewFullFontName, kViewFamilyId, kViewFamily, kViewStyle, kViewRegular,
  kViewItalic, kViewSymbol, kViewMonospaced, kViewEmbedding, kViewGlyphs, kViewChars, kViewWidth, kViewWeight,
  kViewVersion, kViewCreated, kViewInserted, kViewModified, kViewOriginalSize, kViewVariation, kViewKerning,
  kViewFeatures, kViewClassification, kViewColor, kViewSampleText,
  kViewColumnCount
};

// Columns of the font list.
enum TFontTreeViewColumns : int32_t {
  ctState = 0, ctPreview, ctFullFontName, ctFontFamilyName, ctStyle, ctFontType, ctRegular, ctItalic, ctSymbol,
  ctMonospaced, ctEmbedding, ctGlyphs, ctCharacters, ctKerning, ctFeatures, ctClassification, ctSampleText,
  ctWeight, ctWidth, ctVersion, ctFoundry, ctRating, ctNote, ctTags, ctGrouped, ctCreated, ctModified,
  ctAdded, ctFilesize,
  ctColumnCount
};

// What the tag column asks of the tag list: aTags holds a font's tag ids as comma-separated
// decimal text and is replaced by their names; aTagIds receives the ids. True when an id was
// unknown.
class ITagNameSource {
 public:
  virtual ~ITagNameSource() = default;
  virtual bool IdsToStrings(std::string& aTags, TCardinalList& aTagIds) = 0;
};

// One font of the list: its view row and its information row (the tag column fills the latter's
// tag names on first use).
struct TFontListNode {
  const TDBRow* Data;
  TFontInfoRow* Info;
};

// A number of a view row (a real rounded to the nearest integer); aUnknown for a missing value or
// one of another type.
int64_t ViewNumber(const TDBRow& aRow, int32_t aColumn, int64_t aUnknown);
// A text of a view row; "" for a missing value or one that is not text.
std::string ViewText(const TDBRow& aRow, int32_t aColumn);

// The cell text of a font-list column; empty for state, preview, rating and unknown columns.
// Without a tag source the tag column shows the ids as they are.
std::string FontCellText(const TDBRow& aData, TFontInfoRow& aInfo, int32_t aColumn, ITagNameSource* aTags = nullptr);
// Negative when the first font comes first in ascending order by aColumn, ties broken by family,
// width, weight, upright before italic, version, then dates, size and counts.
int CompareFontRows(const TFontListNode& aNode1, const TFontListNode& aNode2, int32_t aColumn,
                    ITagNameSource* aTags = nullptr);
// Sorts ascending in CompareFontRows's order, reading each font's values once (a list's sort
// compares each font many times).
void SortFontRows(std::vector<TFontListNode>& aNodes, int32_t aColumn, ITagNameSource* aTags = nullptr);

// What CompareFontRows compares, read out of a font: its column's rank, number and text, then the
// values that break ties; the texts with their ASCII letters folded to lower case. Compared by
// CompareFontSortKeys.
struct TFontSortKey {
  int64_t Rank = 0, Number = 0;
  std::string Text;
  std::string Family;
  int64_t Width = 0, Weight = 0;
  bool Italic = false;
  int64_t Version = 0, Created = 0, Modified = 0, Size = 0, Glyphs = 0, Chars = 0;
};
TFontSortKey FontSortKey(const TFontListNode& aNode, int32_t aColumn, ITagNameSource* aTags = nullptr);
int CompareFontSortKeys(const TFontSortKey& a, const TFontSortKey& b);

// Building blocks, also used by the font tree's own comparisons (results only by sign):
// "Y" before "N" before anything else.
int CompareYesNo(std::string_view a, std::string_view b);
// Case-insensitive (ASCII letters folded), aPlaceholder after every other text.
int CompareTextsPlaceholderLast(std::string_view a, std::string_view b, std::string_view aPlaceholder);
// By value, values of 0 or less after all positive values.
int CompareValuesUnknownLast(int64_t a, int64_t b);
// By value, negative values after all others.
int CompareValuesNegativeLast(int64_t a, int64_t b);
// By time, times up to 1980-01-01 00:00:00 (315532800) after all later times.
int CompareDates(int64_t a, int64_t b);
int CompareValues(int64_t a, int64_t b);

// The texts of font values.
std::string EmbeddingText(int64_t aFsType);
// 1..1000: the class name, bare for the usual values, else "Name (410)"; other values "--".
std::string WeightText(int64_t aWeightClass);
// A flag's text: "Y" "Yes", "N" "No", anything else "-".
std::string YesNoText(const std::string& aValue);
std::string WidthText(int64_t aWidthClass);
std::string VersionText(int64_t aVersionTimes1000);

// 104 without a font id, else 102 installed and loaded, 105 installed only, 103 loaded only, 101.
int FontStateImage(bool aHasFontId, bool aInstalled, bool aLoaded);
// The family's cell text, a blank, the style's cell text.
std::string FontName(const TDBRow& aData, TFontInfoRow& aInfo);
// The name of a font as the list shows it, from the font's information: its full name, unless that
// is in the PostScript form ("C059-Bold"), which gives way to its family and style ("C059 Bold", the
// preferred ones when the font names them).
std::string ListFontName(const TFontInformation& aInfo);
// aTemplate with every font placeholder replaced (any letter case), in one pass: what a
// replacement brings in (a font name, a sample text) stays as it is. aNow is the local time of
// the date and time placeholders.
std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo,
                                   std::time_t aNow);
std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo);

// True as soon as the font has no glyph (index 0) for a character of aText; false for an empty
// text or a font the system cannot give.
bool HasMissingGlyphs(const QFont& aFont, const QString& aText);

// A column caption of the font lists as the translation system gives it ("ViewColumns.<aText>").
std::string TranslateViewColumnText(const std::string& aText);

}  // namespace vm::app
