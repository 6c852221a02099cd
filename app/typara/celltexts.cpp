/*
 * Turns a row of the font view into cell texts, sort keys and placeholder replacements. ViewNumber
 * and ViewText read the fields and replace absent, null or wrongly typed ones with a fallback,
 * which the text functions then show as a dash, an empty text or a default. For sorting,
 * FontSortKey gathers the chosen column and a fixed series of tie-breakers once per row, and
 * CompareFontSortKeys works on these keys alone. Tag names are fetched on first use and cached in
 * the row's TFontInfoRow, so reading a cell or building a key can change that record.
 */
#include "app/typara/celltexts.h"

#include <QDateTime>
#include <QLocale>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/fonttypes/fonttypes.h"
#include "app/typara/placeholders.h"
#include "app/utils/textformat.h"
#include "common/fontinformation.h"
#include "common/utils/strings.h"
#include "service/db.h"

namespace vm::app {

namespace {

// The start of 1980 in Unix seconds: 3652 days of 86400 seconds. Sorting treats a date at or
// before this moment as unknown.
constexpr int64_t k1980 = 315532800;

// The field at aColumn when the row has one and it is not null.
const TDBField* FieldAt(const TDBRow& aRow, int32_t aColumn) {
  if (aColumn < 0 || aColumn >= aRow.FieldCount()) return nullptr;
  const TDBField* field = aRow.Fields()[static_cast<size_t>(aColumn)].get();
  return field && !field->IsNull() ? field : nullptr;
}

}  // namespace

// aUnknown is returned for a column outside the row, a null field, a type that holds no number and
// a real that does not fit. Callers pass a value that cannot be mistaken for data: -1 where 0 is a
// real count, for instance.
int64_t ViewNumber(const TDBRow& aRow, int32_t aColumn, int64_t aUnknown) {
  const TDBField* field = FieldAt(aRow, aColumn);
  if (!field) return aUnknown;
  switch (field->DataType()) {
    case ddtInteger:
    case ddtInt64:
    case ddtBoolean: return field->AsInt64();
    // A number the database keeps as a real (the version times 1000): its nearest integer.
    case ddtFloat: {
      const double value = field->AsFloat();
      // The bound lies just below the int64 limit of about 9.22e18, because llround gives no
      // defined result for a value out of range. NaN and infinities are caught first. Within
      // range, 2499.6 becomes 2500.
      if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return aUnknown;
      return static_cast<int64_t>(std::llround(value));
    }
    default: return aUnknown;
  }
}

std::string ViewText(const TDBRow& aRow, int32_t aColumn) {
  const TDBField* field = FieldAt(aRow, aColumn);
  // A number is not converted to text here: a field of another type reads as empty, just like a
  // null one.
  return field && field->DataType() == ddtString ? field->AsWideString() : std::string();
}

// The dash covers every other value, including the empty text that ViewText returns for a null
// field.
std::string YesNoText(const std::string& aValue) {
  if (aValue == "Y") return "Yes";
  if (aValue == "N") return "No";
  return "-";
}

namespace {

// Only -1 means unknown, so callers must pass exactly that as the fallback to ViewNumber. A count
// of 0 is shown as "0".
std::string CountText(int64_t aValue) { return aValue == -1 ? "--" : std::to_string(aValue); }

std::string DateText(const TDBRow& aRow, int32_t aColumn) {
  return UnixTimeText(static_cast<uint32_t>(ViewNumber(aRow, aColumn, 0)), true);
}

bool Italic(const TDBRow& aRow) { return ViewText(aRow, kViewItalic) == "Y"; }

std::string TagText(TFontInfoRow& aInfo, ITagNameSource* aTags) {
  // Without a source the cached string is returned as it is and HasTags stays false, so a later
  // call with a source can still fill it. Once filled, the text is reused until HasTags is
  // cleared, so a change to fTagIds must clear it.
  if (!aInfo.HasTags && aTags) {
    aInfo.TagsDirty = aTags->IdsToStrings(aInfo.TagString, aInfo.fTagIds);
    aInfo.HasTags = true;
  }
  return aInfo.TagString;
}

int CompareTexts(std::string_view a, std::string_view b) { return CompareTextAscii(a, b); }

// What a column orders by: a rank first (unknown values after known ones, "Y" before "N"), then a
// number, then a text (ASCII letters folded).
void ColumnKey(const TFontListNode& aNode, int32_t aColumn, ITagNameSource* aTags, TFontSortKey& aKey) {
  const TDBRow& d = *aNode.Data;
  TFontInfoRow& info = *aNode.Info;
  const auto yesNo = [](const std::string& aValue) { return aValue == "Y" ? 0 : (aValue == "N" ? 1 : 2); };
  const auto textLast = [&](std::string aText, bool aLast) {
    aKey.Rank = aLast ? 1 : 0;
    aKey.Text = std::move(aText);
  };
  const auto numberLast = [&](int64_t aValue, bool aLast) {
    aKey.Rank = aLast ? 1 : 0;
    aKey.Number = aValue;
  };
  switch (aColumn) {
    case ctState:
      // The weights 4, 2 and 1 give eight distinct ranks from 0 to 7: loaded counts before
      // installed, and installed before having an id. A loaded font that is not installed but has
      // an id ranks 2, ahead of an installed one that is not loaded, at 4.
      aKey.Rank = (info.Loaded ? 0 : 4) + (info.Installed ? 0 : 2) + (ViewNumber(d, kViewFontId, -1) >= 0 ? 0 : 1);
      return;
    case ctFullFontName: return textLast(ViewText(d, kViewFullFontName), false);
    case ctStyle: return textLast(ViewText(d, kViewStyle), false);
    // The order follows the stored value, not the text that KerningModeText makes of it for the
    // cell.
    case ctKerning: return textLast(ViewText(d, kViewKerning), false);
    case ctTags: return textLast(TagText(info, aTags), false);
    case ctFontType: {
      const int64_t type = ViewNumber(d, kViewFontType, 0);
      return numberLast(type, type == 0);
    }
    case ctRegular:
    case ctItalic:
    case ctSymbol:
    // The column's distance from ctRegular selects the field, so these four ct constants and their
    // kView counterparts must keep the same order and spacing. FontCellText relies on this too.
    case ctMonospaced: aKey.Rank = yesNo(ViewText(d, kViewRegular + (aColumn - ctRegular))); return;
    case ctFeatures: aKey.Rank = yesNo(ViewText(d, kViewFeatures)); return;
    case ctEmbedding: {
      std::string text = EmbeddingText(ViewNumber(d, kViewEmbedding, -1));
      // Tested before the call below moves the text away; in a single call the test could see a
      // string already emptied.
      const bool placeholder = text == "--";
      return textLast(std::move(text), placeholder);
    }
    // Counts carry no separate rank: an unknown one enters as -1 and so sorts ahead of 0 and of
    // every known count.
    case ctGlyphs: return numberLast(ViewNumber(d, kViewGlyphs, -1), false);
    case ctCharacters: return numberLast(ViewNumber(d, kViewChars, -1), false);
    case ctFilesize: return numberLast(ViewNumber(d, kViewOriginalSize, 0), false);
    case ctRating: return numberLast(info.Rating, false);
    case ctClassification: {
      const int64_t value = ViewNumber(d, kViewClassification, -1);
      return numberLast(value, value <= 0);
    }
    case ctWeight:
    case ctWidth: {
      const int64_t value = ViewNumber(d, aColumn == ctWeight ? kViewWeight : kViewWidth, 0);
      return numberLast(value, value <= 0);
    }
    case ctSampleText: {
      std::string text = ViewText(d, kViewSampleText);
      const bool empty = text.empty();
      return textLast(std::move(text), empty);
    }
    case ctNote: return textLast(info.Comment, info.Comment.empty());
    case ctVersion: {
      const int64_t value = ViewNumber(d, kViewVersion, -1);
      return numberLast(value, value < 0);
    }
    case ctFoundry: return textLast(info.Foundry, info.Foundry == "--");
    case ctGrouped: aKey.Rank = info.Grouped ? 0 : 1; return;
    case ctCreated:
    case ctModified:
    case ctAdded: {
      const int32_t view = aColumn == ctCreated ? kViewCreated : (aColumn == ctModified ? kViewModified : kViewInserted);
      const int64_t value = ViewNumber(d, view, 0);
      return numberLast(value, value <= k1980);
    }
    default: return;  // preview and family: the family comes first among the ties anyway
  }
}

}  // namespace

int CompareValues(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The result is a difference of ranks and can be -2 or 2, so callers may rely on its sign only.
int CompareYesNo(std::string_view a, std::string_view b) {
  const auto rank = [](std::string_view v) { return v == "Y" ? 0 : (v == "N" ? 1 : 2); };
  return rank(a) - rank(b);
}

// The placeholder comes last only in ascending order: a caller that negates the result for a
// descending list brings it to the front. The same holds for the other comparisons that put
// unknown values last.
int CompareTextsPlaceholderLast(std::string_view a, std::string_view b, std::string_view aPlaceholder) {
  const bool pa = a == aPlaceholder, pb = b == aPlaceholder;
  if (pa != pb) return pa ? 1 : -1;
  return CompareTexts(a, b);
}

// Zero counts as unknown here: 5 against 0 gives -1. Two unknown values are still ordered by
// number, so 0 against -1 gives 1.
int CompareValuesUnknownLast(int64_t a, int64_t b) {
  if ((a <= 0) != (b <= 0)) return a <= 0 ? 1 : -1;
  return CompareValues(a, b);
}

// Unlike the function above, zero is a real value here: 0 against -1 gives -1, which puts the zero
// first.
int CompareValuesNegativeLast(int64_t a, int64_t b) {
  if ((a < 0) != (b < 0)) return a < 0 ? 1 : -1;
  return CompareValues(a, b);
}

int CompareDates(int64_t a, int64_t b) {
  if ((a <= k1980) != (b <= k1980)) return a <= k1980 ? 1 : -1;
  return CompareValues(a, b);
}

std::string EmbeddingText(int64_t aFsType) {
  if (aFsType < 0) return "--";
  // Bits 0x2, 0x4 and 0x8 are the OpenType embedding permissions. When several are set the most
  // permissive one names the cell, so 0xC reads "Editable". The two flags below are appended
  // independently: 0x108 gives "Editable, No subsetting".
  std::string text = (aFsType & 0xE) == 0 ? "Installable"
                     : (aFsType & 0x8)    ? "Editable"
                     : (aFsType & 0x4)    ? "Print and preview"
                                          : "Restricted license";
  if (aFsType & 0x100) text += ", No subsetting";
  if (aFsType & 0x200) text += ", Bitmap only";
  return text;
}

std::string WeightText(int64_t aWeightClass) {
  struct Range {
    int64_t last;
    const char* name;
  };
  // Each entry holds the last value of its range, and the loop takes the first entry that reaches
  // the weight. The entries must therefore stay ascending, and the final 1000 must match the upper
  // limit checked below, or a weight could end up without a name.
  static constexpr std::array<Range, 12> kRanges = {{{149, "Thin"}, {249, "Extra-light"}, {324, "Light"},
                                                     {374, "Semi-light"}, {449, "Normal"}, {549, "Medium"},
                                                     {649, "Semi-bold"}, {749, "Bold"}, {849, "Extra-bold"},
                                                     {924, "Black"}, {974, "Extra-black"}, {1000, "Super-bold"}}};
  // Outside 1..1000 no class name applies: the cell reads as an unknown value.
  if (aWeightClass < 1 || aWeightClass > 1000) return "--";
  const char* name = "";
  for (const Range& r : kRanges) {
    if (aWeightClass <= r.last) {
      name = r.name;
      break;
    }
  }
  // Round hundreds, 350 and 950 show the name alone; other weights add their number. So 400 reads
  // "Normal" and 430 reads "Normal (430)".
  const bool bare = aWeightClass % 100 == 0 || aWeightClass == 350 || aWeightClass == 950;
  return bare ? std::string(name) : Format("%s (%d)", {name, aWeightClass});
}

std::string WidthText(int64_t aWidthClass) {
  static constexpr std::array<const char*, 9> kNames = {"Ultra-condensed", "Extra-condensed", "Condensed",
                                                         "Semi-condensed",  "Medium",          "Semi-expanded",
                                                         "Expanded",        "Extra-expanded",  "Ultra-expanded"};
  // Classes start at 1 and the array at 0. The range is tested before indexing, so 0, the fallback
  // for a missing field, gives "--".
  return aWidthClass >= 1 && aWidthClass <= 9 ? kNames[static_cast<size_t>(aWidthClass - 1)] : "--";
}

std::string VersionText(int64_t aVersionTimes1000) {
  // The stored integer is the version times 1000, so 2370 reads "2.370" and 0 reads "0.000"; only
  // a negative value is unknown.
  return aVersionTimes1000 < 0 ? "--" : Format("%.3f", {static_cast<double>(aVersionTimes1000) / 1000});
}

// aInfo is not const because the tags column may fill its cache. aTags matters to that column
// alone and may be null. A column without a case, such as the preview, gives an empty text.
std::string FontCellText(const TDBRow& aData, TFontInfoRow& aInfo, int32_t aColumn, ITagNameSource* aTags) {
  switch (aColumn) {
    case ctFullFontName: return ViewText(aData, kViewFullFontName);
    case ctFontFamilyName: return ViewText(aData, kViewFamily);
    case ctStyle: return ViewText(aData, kViewStyle);
    case ctFontType: {
      std::string text = FontTypeName(static_cast<int>(ViewNumber(aData, kViewFontType, 0)));
      if (ViewText(aData, kViewVariation) == "Y") text += " (VAR)";
      return text;
    }
    case ctRegular:
    case ctItalic:
    case ctSymbol:
    case ctMonospaced: return YesNoText(ViewText(aData, kViewRegular + (aColumn - ctRegular)));
    case ctEmbedding: return EmbeddingText(ViewNumber(aData, kViewEmbedding, -1));
    case ctGlyphs: return CountText(ViewNumber(aData, kViewGlyphs, -1));
    case ctCharacters: return CountText(ViewNumber(aData, kViewChars, -1));
    case ctKerning: return KerningModeText(ViewText(aData, kViewKerning));
    case ctFeatures: return YesNoText(ViewText(aData, kViewFeatures));
    case ctClassification: return ClassificationName(static_cast<int32_t>(ViewNumber(aData, kViewClassification, -1)));
    case ctSampleText: return ViewText(aData, kViewSampleText);
    case ctWeight: return WeightText(ViewNumber(aData, kViewWeight, 0));
    case ctWidth: return WidthText(ViewNumber(aData, kViewWidth, 0));
    case ctVersion: return VersionText(ViewNumber(aData, kViewVersion, -1));
    case ctFoundry: return aInfo.Foundry;
    case ctNote: return aInfo.Comment;
    case ctTags: return TagText(aInfo, aTags);
    case ctGrouped: return aInfo.Grouped ? "Yes" : "No";
    case ctCreated: return DateText(aData, kViewCreated);
    case ctModified: return DateText(aData, kViewModified);
    case ctAdded: return DateText(aData, kViewInserted);
    case ctFilesize: return Format("%.0n", {static_cast<double>(ViewNumber(aData, kViewOriginalSize, 0))});
    default: return {};
  }
}

TFontSortKey FontSortKey(const TFontListNode& aNode, int32_t aColumn, ITagNameSource* aTags) {
  TFontSortKey key;
  ColumnKey(aNode, aColumn, aTags, key);
  const TDBRow& d = *aNode.Data;
  // Folded once here, the texts compare byte by byte as CompareTexts compares them.
  key.Text = LowerCaseAscii(key.Text);
  // From here on the fields are tie-breakers, filled the same way whichever column is sorted. They
  // keep a family together, with its fonts ordered by width, weight and slant.
  key.Family = LowerCaseAscii(ViewText(d, kViewFamily));
  key.Width = ViewNumber(d, kViewWidth, 0);
  key.Weight = ViewNumber(d, kViewWeight, 0);
  key.Italic = Italic(d);
  key.Version = ViewNumber(d, kViewVersion, -1);
  key.Created = ViewNumber(d, kViewCreated, 0);
  key.Modified = ViewNumber(d, kViewModified, 0);
  key.Size = ViewNumber(d, kViewOriginalSize, 0);
  key.Glyphs = ViewNumber(d, kViewGlyphs, 0);
  key.Chars = ViewNumber(d, kViewChars, 0);
  return key;
}

// Rank, number and text come from the chosen column and decide first; the rest only break ties.
// With equal column values and family, a regular font at width 5 and weight 400 precedes the bold
// one at 700. Zero is returned only when every field ties.
int CompareFontSortKeys(const TFontSortKey& a, const TFontSortKey& b) {
  int result = CompareValues(a.Rank, b.Rank);
  if (result == 0) result = CompareValues(a.Number, b.Number);
  if (result == 0) result = a.Text.compare(b.Text);
  if (result == 0) result = a.Family.compare(b.Family);
  if (result == 0) result = CompareValues(a.Width, b.Width);
  if (result == 0) result = CompareValues(a.Weight, b.Weight);
  if (result == 0) result = static_cast<int>(a.Italic) - static_cast<int>(b.Italic);
  if (result == 0) result = CompareValues(a.Version, b.Version);
  if (result == 0) result = CompareDates(a.Created, b.Created);
  if (result == 0) result = CompareDates(a.Modified, b.Modified);
  if (result == 0) result = CompareValues(a.Size, b.Size);
  if (result == 0) result = CompareValues(a.Glyphs, b.Glyphs);
  if (result == 0) result = CompareValues(a.Chars, b.Chars);
  return result;
}

int CompareFontRows(const TFontListNode& aNode1, const TFontListNode& aNode2, int32_t aColumn,
                    ITagNameSource* aTags) {
  // Both keys are built anew on each call, which suits a single comparison. SortFontRows builds
  // one key per row for a whole list.
  return CompareFontSortKeys(FontSortKey(aNode1, aColumn, aTags), FontSortKey(aNode2, aColumn, aTags));
}

void SortFontRows(std::vector<TFontListNode>& aNodes, int32_t aColumn, ITagNameSource* aTags) {
  std::vector<TFontSortKey> keys;
  keys.reserve(aNodes.size());
  for (const TFontListNode& node : aNodes) keys.push_back(FontSortKey(node, aColumn, aTags));
  std::vector<uint32_t> order(aNodes.size());
  // Indices are sorted in place of the nodes, so keys[i] keeps belonging to aNodes[i] throughout.
  // An order of 2, 0, 1 means that the third node comes first.
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::sort is not stable: rows whose keys tie in every field may come out in either order.
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return CompareFontSortKeys(keys[a], keys[b]) < 0; });
  std::vector<TFontListNode> sorted;
  sorted.reserve(aNodes.size());
  for (const uint32_t i : order) sorted.push_back(aNodes[i]);
  aNodes = std::move(sorted);
}

int FontStateImage(bool aHasFontId, bool aInstalled, bool aLoaded) {
  // The id is tested first: without one, the installed and loaded flags make no difference.
  if (!aHasFontId) return 104;
  if (aInstalled) return aLoaded ? 102 : 105;
  return aLoaded ? 103 : 101;
}

std::string FontName(const TDBRow& aData, TFontInfoRow& aInfo) {
  return FontCellText(aData, aInfo, ctFontFamilyName) + " " + FontCellText(aData, aInfo, ctStyle);
}

std::string ListFontName(const TFontInformation& aInfo) {
  // The preferred family and style each replace the plain name on their own, so a font may combine
  // a preferred family with a plain style.
  const std::string& family = aInfo.fFamilyPref.empty() ? aInfo.fFamily : aInfo.fFamilyPref;
  const std::string& style = aInfo.fSubFamilyPref.empty() ? aInfo.fSubFamily : aInfo.fSubFamilyPref;
  // Only a full name in the PostScript form (no blank, a hyphen: "C059-Bold") gives way to family
  // and style.
  const std::string& full = aInfo.fFullFontName;
  // "C059-Bold" with family "C059" and style "Bold" becomes "C059 Bold". A full name with a blank
  // is kept even if it has a hyphen, and so is any full name when no family is known to replace
  // it.
  if (family.empty() || full.find(' ') != std::string::npos || full.find('-') == std::string::npos) return full;
  return style.empty() ? family : family + " " + style;
}

std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo,
                                   std::time_t aNow) {
  const QLocale locale;
  // One moment serves the whole template, so DATE, TIME and DATE_TIME in the same text agree with
  // each other.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(aNow));
  // No tag source is passed, which is enough because none of the names below asks for the tags
  // column.
  const auto cell = [&](int32_t aColumn) { return FontCellText(aData, aInfo, aColumn); };
  const auto replacement = [&](std::string_view aName, std::string& aOut) {
    // Names match in either case. For an unknown name the lambda returns false and leaves aOut
    // alone, and ExpandBracedPlaceholders decides what becomes of it.
    const std::string name = UpperCaseAscii(aName);
    if (name == "FONT_NAME") aOut = FontName(aData, aInfo);
    else if (name == "FULL_FONT_NAME") aOut = cell(ctFullFontName);
    else if (name == "FONT_FAMILY") aOut = cell(ctFontFamilyName);
    else if (name == "FONT_STYLE") aOut = cell(ctStyle);
    else if (name == "FONT_VERSION") aOut = cell(ctVersion);
    else if (name == "FONT_TYPE") aOut = cell(ctFontType);
    else if (name == "FONT_GLYPHS") aOut = cell(ctGlyphs);
    else if (name == "FONT_CHARS") aOut = cell(ctCharacters);
    else if (name == "FONT_FOUNDRY") aOut = cell(ctFoundry);
    else if (name == "FONT_EMBEDDING") aOut = cell(ctEmbedding);
    else if (name == "FONT_WEIGHT") aOut = cell(ctWeight);
    else if (name == "FONT_WIDTH") aOut = cell(ctWidth);
    else if (name == "DATE_TIME") aOut = FromQ(locale.toString(now, QLocale::ShortFormat));
    else if (name == "DATE") aOut = FromQ(locale.toString(now.date(), QLocale::ShortFormat));
    else if (name == "TIME") aOut = FromQ(locale.toString(now.time(), QLocale::ShortFormat));
    else if (name == "FONT_FILE_SIZE_BYTES") aOut = std::to_string(ViewNumber(aData, kViewOriginalSize, 0));
    else if (name == "FONT_FILE_SIZE")
      aOut = FormatByteSizeFmt("%.*f %sB", static_cast<uint64_t>(std::max<int64_t>(0, ViewNumber(aData, kViewOriginalSize, 0))), 2, 2);
    else if (name == "SAMPLE_TEXT") aOut = cell(ctSampleText);
    else return false;
    return true;
  };
  return ExpandBracedPlaceholders(aTemplate, replacement);
}

std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo) {
  return ExpandFontPlaceholders(aTemplate, aData, aInfo, std::time(nullptr));
}

bool HasMissingGlyphs(const QFont& aFont, const QString& aText) {
  if (aText.isEmpty()) return false;
  // A raw font maps characters with its own glyphs only, whereas normal text drawing may borrow
  // them from a fallback font. Characters that would still appear on screen can thus count as
  // missing here. An invalid raw font gives no basis for an answer and reports false.
  const QRawFont raw = QRawFont::fromFont(aFont);
  if (!raw.isValid()) return false;
  const QList<quint32> glyphs = raw.glyphIndexesForString(aText);
  if (glyphs.isEmpty()) return false;
  for (const quint32 glyph : glyphs) {
    // Glyph 0 is the one a font shows for characters it lacks; 0xFFFF is treated the same way. One
    // such glyph is enough.
    if (glyph == 0 || glyph == 0xFFFF) return true;
  }
  return false;
}

std::string TranslateViewColumnText(const std::string& aText) {
  // The untranslated text is part of the snippet's key, so rewording a column title also changes
  // the key its translation is looked up by.
  return TranslateSnippet(TSnippetRec{"ViewColumns." + aText, aText});
}

}  // namespace vm::app
