/*
 * Turns font list rows into cell texts, sort orders and filled-in templates. FieldAt is the gate
 * to a row's fields: ViewNumber, ViewText and ViewChars build on it and answer with a fallback for
 * a missing, null or wrongly typed value. FontCellText formats one column from the row or from the
 * TFontInfoRow beside it, and FontName and ExpandFontPlaceholders reuse it. CompareFontRows
 * compares the same sources, mostly as raw values, and breaks ties by a fixed list of columns. Tag
 * names are fetched on first use and stored in the info row, so reading or sorting can change it.
 */
#include "app/fonttreeview/celltexts.h"

#include <QDateTime>
#include <QLocale>
#include <QRawFont>
#include <array>

#include "app/Ncl/languagehandlers.h"
#include "app/fonttypes/fonttypes.h"
#include "app/utils/textformat.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "service/db.h"

namespace vm::app {

namespace {

// 1 January 1980 in Unix seconds: 3652 days of 86400 seconds. CompareDates treats this value and
// anything below it as no date.
constexpr int64_t k1980 = 315532800;

// The field at aColumn when the row has one and it is not null.
const TDBField* FieldAt(const TDBRow& aRow, int32_t aColumn) {
  // A negative or too large column is answered like a null field, so callers need one null check.
  if (aColumn < 0 || aColumn >= aRow.FieldCount()) return nullptr;
  const TDBField* field = aRow.Fields()[static_cast<size_t>(aColumn)].get();
  return field && !field->IsNull() ? field : nullptr;
}

// A number of the row; aUnknown for a missing value or one of another type.
int64_t ViewNumber(const TDBRow& aRow, int32_t aColumn, int64_t aUnknown) {
  const TDBField* field = FieldAt(aRow, aColumn);
  if (!field) return aUnknown;
  switch (field->DataType()) {
    case ddtInteger:
    case ddtInt64:
    case ddtBoolean: return field->AsInt64();
    default: return aUnknown;
  }
}

// A text of the row; "" for a missing value or one that is not text.
std::string ViewText(const TDBRow& aRow, int32_t aColumn) {
  const TDBField* field = FieldAt(aRow, aColumn);
  return field && field->DataType() == ddtString ? field->AsWideString() : std::string();
}

std::string YesNoText(const std::string& aValue) {
  // The test is exact: a lower case "y" or an empty text reads as "-".
  if (aValue == "Y") return "Yes";
  if (aValue == "N") return "No";
  return "-";
}

// Only -1, the fallback the callers pass for a missing number, becomes "--"; a count of 0 is shown
// as "0".
std::string CountText(int64_t aValue) { return aValue == -1 ? "--" : std::to_string(aValue); }

std::string DateText(const TDBRow& aRow, int32_t aColumn) {
  // A missing date is passed on as 0.
  return UnixTimeText(static_cast<uint32_t>(ViewNumber(aRow, aColumn, 0)), true);
}

// A text of the row as it is stored (UTF-16LE), for comparisons that need no copy; empty for a
// missing value or one that is not text.
struct TViewChars {
  // Points into the row's field and owns nothing, so the row must outlive it.
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  // One UTF-16 unit takes two bytes; anything shorter holds no character.
  bool Empty() const { return bytes < 2; }
  // Little endian puts the low byte first, so "Y" is stored as the bytes 0x59 and 0. The length
  // test comes first and keeps the reads inside the text.
  bool Is(char aAscii) const { return bytes / 2 == 1 && data[0] == static_cast<uint8_t>(aAscii) && data[1] == 0; }
  // "Y", "N", or "-" for any other text: what CompareYesNo tells apart.
  std::string_view Flag() const { return Is('Y') ? "Y" : (Is('N') ? "N" : "-"); }
};
TViewChars ViewChars(const TDBRow& aRow, int32_t aColumn) {
  const TDBField* field = FieldAt(aRow, aColumn);
  if (!field || field->DataType() != ddtString) return {};
  return {field->Data(), field->Size()};
}

bool Italic(const TDBRow& aRow) { return ViewChars(aRow, kViewItalic).Is('Y'); }

std::string TagText(TFontInfoRow& aInfo, ITagNameSource* aTags) {
  // Without a tag source HasTags stays false, so a later call with one can still fetch the names.
  if (!aInfo.HasTags && aTags) {
    aInfo.TagsDirty = aTags->IdsToStrings(aInfo.TagString, aInfo.fTagIds);
    aInfo.HasTags = true;
  }
  return aInfo.TagString;
}

int CompareTexts(std::string_view a, std::string_view b) { return CompareTextAscii(a, b); }

// The order CompareTexts gives the two texts' UTF-8 forms, read in place (a list sort compares
// each row many times: no copies).
int CompareViewTexts(const TDBRow& d1, const TDBRow& d2, int32_t aColumn) {
  const TViewChars a = ViewChars(d1, aColumn), b = ViewChars(d2, aColumn);
  return CompareUtf16LEBytesAscii(a.data, a.bytes, b.data, b.bytes);
}
int CompareViewYesNo(const TDBRow& d1, const TDBRow& d2, int32_t aColumn) {
  // Flag folds each text to "Y", "N" or "-", so all other values compare as equal.
  return CompareYesNo(ViewChars(d1, aColumn).Flag(), ViewChars(d2, aColumn).Flag());
}
// The empty text after every other text.
int CompareViewTextsEmptyLast(const TDBRow& d1, const TDBRow& d2, int32_t aColumn) {
  const bool e1 = ViewChars(d1, aColumn).Empty(), e2 = ViewChars(d2, aColumn).Empty();
  if (e1 != e2) return e1 ? 1 : -1;
  return CompareViewTexts(d1, d2, aColumn);
}

// The empty text after every other text.
int CompareTextsEmptyLast(std::string_view a, std::string_view b) {
  if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
  return CompareTexts(a, b);
}

int CompareByColumn(const TFontListNode& n1, const TFontListNode& n2, int32_t aColumn, ITagNameSource* aTags) {
  // Data and Info of both nodes are dereferenced without a test and must not be null.
  const TDBRow& d1 = *n1.Data;
  const TDBRow& d2 = *n2.Data;
  const TFontInfoRow& i1 = *n1.Info;
  const TFontInfoRow& i2 = *n2.Info;
  switch (aColumn) {
    case fcState: {
      // Loaded fonts come first, then installed ones, then those with a font id; a later test
      // counts only when the earlier ones tie.
      if (i1.Loaded != i2.Loaded) return i1.Loaded ? -1 : 1;
      if (i1.Installed != i2.Installed) return i1.Installed ? -1 : 1;
      const bool id1 = ViewNumber(d1, kViewFontId, -1) >= 0, id2 = ViewNumber(d2, kViewFontId, -1) >= 0;
      return id1 == id2 ? 0 : (id1 ? -1 : 1);
    }
    case fcFullFontName: return CompareViewTexts(d1, d2, kViewFullFontName);
    case fcStyle: return CompareViewTexts(d1, d2, kViewStyle);
    case fcFontType: {
      const int64_t t1 = ViewNumber(d1, kViewFontType, 0), t2 = ViewNumber(d2, kViewFontType, 0);
      // Type 0, also the fallback for a missing type, goes last: 0, 3, 1 sorts as 1, 3, 0.
      if ((t1 == 0) != (t2 == 0)) return t1 == 0 ? 1 : -1;
      return CompareValues(t1, t2);
    }
    // These four columns are mapped by their distance from fcRegular, so the fc and kView
    // constants must keep them in the same order without gaps. FontCellText relies on the same
    // rule.
    case fcRegular:
    case fcItalic:
    case fcSymbol:
    case fcMonospaced: return CompareViewYesNo(d1, d2, kViewRegular + (aColumn - fcRegular));
    case fcFeatures: return CompareViewYesNo(d1, d2, kViewFeatures);
    case fcEmbedding:
      // Compares the texts shown, not the bits, so the order is alphabetical with "--" at the end.
      return CompareTextsPlaceholderLast(EmbeddingText(ViewNumber(d1, kViewEmbedding, -1)),
                                         EmbeddingText(ViewNumber(d2, kViewEmbedding, -1)), "--");
    // A missing count is -1 and so sorts before a count of 0.
    case fcGlyphs: return CompareValues(ViewNumber(d1, kViewGlyphs, -1), ViewNumber(d2, kViewGlyphs, -1));
    case fcCharacters: return CompareValues(ViewNumber(d1, kViewChars, -1), ViewNumber(d2, kViewChars, -1));
    case fcFileSize:
      return CompareValues(ViewNumber(d1, kViewOriginalSize, 0), ViewNumber(d2, kViewOriginalSize, 0));
    case fcKerning: return CompareViewTexts(d1, d2, kViewKerning);
    case fcClassification:
      return CompareValuesUnknownLast(ViewNumber(d1, kViewClassification, -1),
                                      ViewNumber(d2, kViewClassification, -1));
    case fcWeight: return CompareValuesUnknownLast(ViewNumber(d1, kViewWeight, 0), ViewNumber(d2, kViewWeight, 0));
    case fcWidth: return CompareValuesUnknownLast(ViewNumber(d1, kViewWidth, 0), ViewNumber(d2, kViewWidth, 0));
    case fcSampleText: return CompareViewTextsEmptyLast(d1, d2, kViewSampleText);
    case fcComment: return CompareTextsEmptyLast(i1.Comment, i2.Comment);
    case fcVersion:
      // Version 0 is a real value here, so only negative ones go last, unlike weight and width,
      // where 0 is unknown too.
      return CompareValuesNegativeLast(ViewNumber(d1, kViewVersion, -1), ViewNumber(d2, kViewVersion, -1));
    case fcFoundry: return CompareTextsPlaceholderLast(i1.Foundry, i2.Foundry, "--");
    case fcRating: return CompareValues(i1.Rating, i2.Rating);
    // The first sort by tags may fetch the names; the later comparisons of the same row use the
    // stored text.
    case fcTags: return CompareTexts(TagText(*n1.Info, aTags), TagText(*n2.Info, aTags));
    case fcGrouped: return i1.Grouped == i2.Grouped ? 0 : (i1.Grouped ? -1 : 1);
    case fcCreated: return CompareDates(ViewNumber(d1, kViewCreated, 0), ViewNumber(d2, kViewCreated, 0));
    case fcModified: return CompareDates(ViewNumber(d1, kViewModified, 0), ViewNumber(d2, kViewModified, 0));
    case fcAdded: return CompareDates(ViewNumber(d1, kViewInserted, 0), ViewNumber(d2, kViewInserted, 0));
    default: return 0;  // preview and family: the family comes first among the ties anyway
  }
}

}  // namespace

// Compares instead of subtracting, since a difference of two 64-bit values can overflow and would
// not fit an int.
int CompareValues(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareYesNo(std::string_view a, std::string_view b) {
  // Yes ranks 0, No ranks 1 and everything else 2, so the small ranks can be subtracted without
  // overflow.
  const auto rank = [](std::string_view v) { return v == "Y" ? 0 : (v == "N" ? 1 : 2); };
  return rank(a) - rank(b);
}

int CompareTextsPlaceholderLast(std::string_view a, std::string_view b, std::string_view aPlaceholder) {
  const bool pa = a == aPlaceholder, pb = b == aPlaceholder;
  // Decides only when exactly one side is the placeholder; two placeholders compare as equal
  // texts.
  if (pa != pb) return pa ? 1 : -1;
  return CompareTexts(a, b);
}

int CompareValuesUnknownLast(int64_t a, int64_t b) {
  // Zero and below mean unknown: 5, 0, 3 sorts as 3, 5, 0. Two unknown values still compare by
  // number, so -1 comes before 0.
  if ((a <= 0) != (b <= 0)) return a <= 0 ? 1 : -1;
  return CompareValues(a, b);
}

int CompareValuesNegativeLast(int64_t a, int64_t b) {
  // Zero counts as known: 0, -1, 2 sorts as 0, 2, -1.
  if ((a < 0) != (b < 0)) return a < 0 ? 1 : -1;
  return CompareValues(a, b);
}

int CompareDates(int64_t a, int64_t b) {
  // Dates up to k1980 follow all later ones, so a missing date, read as 0, lands at the end in
  // ascending order.
  if ((a <= k1980) != (b <= k1980)) return a <= k1980 ? 1 : -1;
  return CompareValues(a, b);
}

std::string EmbeddingText(int64_t aFsType) {
  if (aFsType < 0) return "--";
  // Bits 1 to 3 hold the permission, and the most permissive one set wins. 0x10C has 0x8 and 0x4
  // set as well as 0x100, and reads "Editable, No subsetting".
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
  static constexpr std::array<Range, 12> kRanges = {{{149, "Thin"}, {249, "Extra-light"}, {324, "Light"},
                                                     {374, "Semi-light"}, {449, "Normal"}, {549, "Medium"},
                                                     {649, "Semi-bold"}, {749, "Bold"}, {849, "Extra-bold"},
                                                     {924, "Black"}, {974, "Extra-black"}, {1000, "Super-bold"}}};
  // Outside 1..1000 no class name applies: the cell reads as an unknown value.
  if (aWeightClass < 1 || aWeightClass > 1000) return "--";
  const char* name = "";
  for (const Range& r : kRanges) {
    // The ranges ascend, so the first whose last value is not below the weight is the right one:
    // 449 is still "Normal", 450 is "Medium". The check above keeps the weight at 1000 or less, so
    // a range is always found.
    if (aWeightClass <= r.last) {
      name = r.name;
      break;
    }
  }
  // Each of the twelve names has one value shown without its number, such as 400 for "Normal" or
  // 350 for "Semi-light". Others show it: 380 reads "Normal (380)".
  const bool bare = aWeightClass % 100 == 0 || aWeightClass == 350 || aWeightClass == 950;
  return bare ? std::string(name) : Format("%s (%d)", {name, aWeightClass});
}

std::string WidthText(int64_t aWidthClass) {
  static constexpr std::array<const char*, 9> kNames = {"Ultra-condensed", "Extra-condensed", "Condensed",
                                                         "Semi-condensed",  "Medium",          "Semi-expanded",
                                                         "Expanded",        "Extra-expanded",  "Ultra-expanded"};
  // Classes count from 1 and the array from 0, so class 5 reads "Medium"; the range test guards
  // the index.
  return aWidthClass >= 1 && aWidthClass <= 9 ? kNames[static_cast<size_t>(aWidthClass - 1)] : "--";
}

std::string VersionText(int64_t aVersionTimes1000) {
  // The value is a version times 1000, shown with three decimals: 1005 reads "1.005" and 2500
  // reads "2.500".
  return aVersionTimes1000 < 0 ? "--" : Format("%.3f", {static_cast<double>(aVersionTimes1000) / 1000});
}

std::string FontCellText(const TDBRow& aData, TFontInfoRow& aInfo, int32_t aColumn, ITagNameSource* aTags) {
  switch (aColumn) {
    case fcFullFontName: return ViewText(aData, kViewFullFontName);
    case fcFamily: return ViewText(aData, kViewFamily);
    case fcStyle: return ViewText(aData, kViewStyle);
    case fcFontType: {
      std::string text = FontTypeName(static_cast<int>(ViewNumber(aData, kViewFontType, 0)));
      // The suffix marks rows whose variation column is "Y"; a missing value adds nothing.
      if (ViewText(aData, kViewVariation) == "Y") text += " (VAR)";
      return text;
    }
    case fcRegular:
    case fcItalic:
    case fcSymbol:
    case fcMonospaced: return YesNoText(ViewText(aData, kViewRegular + (aColumn - fcRegular)));
    case fcEmbedding: return EmbeddingText(ViewNumber(aData, kViewEmbedding, -1));
    case fcGlyphs: return CountText(ViewNumber(aData, kViewGlyphs, -1));
    case fcCharacters: return CountText(ViewNumber(aData, kViewChars, -1));
    case fcKerning: return KerningModeText(ViewText(aData, kViewKerning));
    case fcFeatures: return YesNoText(ViewText(aData, kViewFeatures));
    case fcClassification: return ClassificationName(static_cast<int32_t>(ViewNumber(aData, kViewClassification, -1)));
    case fcSampleText: return ViewText(aData, kViewSampleText);
    case fcWeight: return WeightText(ViewNumber(aData, kViewWeight, 0));
    case fcWidth: return WidthText(ViewNumber(aData, kViewWidth, 0));
    case fcVersion: return VersionText(ViewNumber(aData, kViewVersion, -1));
    case fcFoundry: return aInfo.Foundry;
    case fcComment: return aInfo.Comment;
    // May fill the tag names in aInfo, which is why the row's info is not const.
    case fcTags: return TagText(aInfo, aTags);
    case fcGrouped: return aInfo.Grouped ? "Yes" : "No";
    case fcCreated: return DateText(aData, kViewCreated);
    case fcModified: return DateText(aData, kViewModified);
    case fcAdded: return DateText(aData, kViewInserted);
    case fcFileSize: return Format("%.0n", {static_cast<double>(ViewNumber(aData, kViewOriginalSize, 0))});
    // Columns without a text of their own, such as fcState, give an empty cell.
    default: return {};
  }
}

int CompareFontRows(const TFontListNode& aNode1, const TFontListNode& aNode2, int32_t aColumn,
                    ITagNameSource* aTags) {
  int result = CompareByColumn(aNode1, aNode2, aColumn, aTags);
  // The fixed order below serves only rows that tie in the chosen column.
  if (result != 0) return result;
  const TDBRow& d1 = *aNode1.Data;
  const TDBRow& d2 = *aNode2.Data;
  result = CompareViewTexts(d1, d2, kViewFamily);
  if (result == 0) result = CompareValues(ViewNumber(d1, kViewWidth, 0), ViewNumber(d2, kViewWidth, 0));
  if (result == 0) result = CompareValues(ViewNumber(d1, kViewWeight, 0), ViewNumber(d2, kViewWeight, 0));
  // False is 0 and true is 1, so the upright face comes before the italic one of equal family,
  // width and weight.
  if (result == 0) result = static_cast<int>(Italic(d1)) - static_cast<int>(Italic(d2));
  if (result == 0) result = CompareValues(ViewNumber(d1, kViewVersion, -1), ViewNumber(d2, kViewVersion, -1));
  if (result != 0) return result;
  result = CompareDates(ViewNumber(d1, kViewCreated, 0), ViewNumber(d2, kViewCreated, 0));
  if (result == 0) result = CompareDates(ViewNumber(d1, kViewModified, 0), ViewNumber(d2, kViewModified, 0));
  // The last tie breakers, where a missing value counts as 0 for all three. Rows equal in these as
  // well return 0, and their order is left to the sort.
  for (const int32_t column : {kViewOriginalSize, kViewGlyphs, kViewChars}) {
    if (result == 0) result = CompareValues(ViewNumber(d1, column, 0), ViewNumber(d2, column, 0));
  }
  return result;
}

int FontStateImage(bool aHasFontId, bool aInstalled, bool aLoaded) {
  // A font without an id gets this image whatever the other two flags say.
  if (!aHasFontId) return 104;
  if (aInstalled) return aLoaded ? 102 : 105;
  return aLoaded ? 103 : 101;
}

std::string FontName(const TDBRow& aData, TFontInfoRow& aInfo) {
  // The blank is added even when family or style is empty.
  return FontCellText(aData, aInfo, fcFamily) + " " + FontCellText(aData, aInfo, fcStyle);
}

std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo,
                                   std::time_t aNow) {
  const QLocale locale;
  // One moment serves all date and time placeholders of a call, so they cannot disagree within one
  // text.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(aNow));
  const auto cell = [&](int32_t aColumn) { return FontCellText(aData, aInfo, aColumn); };
  const auto replacement = [&](std::string_view aName, std::string& aOut) {
    // Names match whatever the case of their ASCII letters, so {font_name} works like {FONT_NAME}.
    const std::string name = UpperCaseAscii(aName);
    if (name == "FONT_NAME") aOut = FontName(aData, aInfo);
    else if (name == "FULL_FONT_NAME") aOut = cell(fcFullFontName);
    else if (name == "FONT_FAMILY") aOut = cell(fcFamily);
    else if (name == "FONT_STYLE") aOut = cell(fcStyle);
    else if (name == "FONT_VERSION") aOut = cell(fcVersion);
    else if (name == "FONT_TYPE") aOut = cell(fcFontType);
    else if (name == "FONT_GLYPHS") aOut = cell(fcGlyphs);
    else if (name == "FONT_CHARS") aOut = cell(fcCharacters);
    else if (name == "FONT_FOUNDRY") aOut = cell(fcFoundry);
    else if (name == "FONT_EMBEDDING") aOut = cell(fcEmbedding);
    else if (name == "FONT_WEIGHT") aOut = cell(fcWeight);
    else if (name == "FONT_WIDTH") aOut = cell(fcWidth);
    else if (name == "DATE_TIME") aOut = FromQ(locale.toString(now, QLocale::ShortFormat));
    else if (name == "DATE") aOut = FromQ(locale.toString(now.date(), QLocale::ShortFormat));
    else if (name == "TIME") aOut = FromQ(locale.toString(now.time(), QLocale::ShortFormat));
    else if (name == "FONT_FILE_SIZE_BYTES") aOut = std::to_string(ViewNumber(aData, kViewOriginalSize, 0));
    else if (name == "FONT_FILE_SIZE")
      aOut = FormatByteSizeFmt("%.*f %sB", static_cast<uint64_t>(std::max<int64_t>(0, ViewNumber(aData, kViewOriginalSize, 0))), 2, 2);
    else if (name == "SAMPLE_TEXT") aOut = cell(fcSampleText);
    else return false;
    // Reached when a name matched, even if its value is empty; the placeholder then vanishes from
    // the text. An unknown name returns false above and stays in the text.
    return true;
  };
  // One pass over the template: a replacement is never searched again.
  std::string out;
  out.reserve(aTemplate.size());
  size_t at = 0;
  while (at < aTemplate.size()) {
    const size_t open = aTemplate.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(aTemplate.substr(at, open - at));
    // The name runs to the next closing brace, even past another opening one.
    const size_t close = aTemplate.find('}', open + 1);
    std::string text;
    if (close != std::string_view::npos && replacement(aTemplate.substr(open + 1, close - open - 1), text)) {
      out += text;
      at = close + 1;
    } else {
      // Only the brace is copied and the scan resumes right behind it, so a placeholder further on
      // is still found. In "{x {FONT_STYLE}" the first try reads "x {FONT_STYLE" and fails, then
      // "x " is copied and {FONT_STYLE} is replaced.
      out += '{';
      at = open + 1;
    }
  }
  // Copies the rest after the last brace handled, or the whole template when it has none.
  if (at < aTemplate.size()) out.append(aTemplate.substr(at));
  return out;
}

std::string ExpandFontPlaceholders(std::string_view aTemplate, const TDBRow& aData, TFontInfoRow& aInfo) {
  // Passes the current time; the overload above takes the time as a parameter, so its result can
  // be repeated.
  return ExpandFontPlaceholders(aTemplate, aData, aInfo, std::time(nullptr));
}

bool HasMissingGlyphs(const QFont& aFont, const QString& aText) {
  if (aText.isEmpty()) return false;
  // The raw font stands for one physical font, so characters Qt would draw from a fallback font
  // count as missing here.
  const QRawFont raw = QRawFont::fromFont(aFont);
  // A font that cannot be examined is answered with false, like an empty text, so true means a
  // missing glyph was really seen.
  if (!raw.isValid()) return false;
  const QList<quint32> glyphs = raw.glyphIndexesForString(aText);
  if (glyphs.isEmpty()) return false;
  for (const quint32 glyph : glyphs) {
    // Index 0 is the glyph a font shows for characters it lacks; 0xFFFF is treated the same way.
    // One such glyph is enough.
    if (glyph == 0 || glyph == 0xFFFF) return true;
  }
  return false;
}

}  // namespace vm::app
