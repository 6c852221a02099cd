/*
 * Turns a font summary into the text of the information panel. InformationRows fixes which
 * sections and fields appear and in what order, and SummaryFieldText gives the text of one field,
 * passing numbers and flags through the small formatters and list fields through
 * SummaryFieldLines. CompareTexts then reduces the texts of several fonts to one state, so two
 * fonts count as equal when they read the same. Apart from the row table, which is built once on
 * first use, nothing here keeps state between calls.
 */
#include "app/preview/fontinfotexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/celltexts.h"
#include "app/utils/textformat.h"
#include "common/otspec/features.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

using F = TSummaryField;

// A code unit outside ASCII becomes '?' before the narrowing cast, which would otherwise cut it
// down to an unrelated byte.
std::string Flag(char16_t aFlag) { return YesNoText(std::string(1, static_cast<char>(aFlag < 128 ? aFlag : '?'))); }

// 1234567 as "1,234,567".
std::string Grouped(int64_t aValue) {
  std::string digits = std::to_string(aValue < 0 ? -aValue : aValue);
  // Works from the right so that an insertion never shifts a position still to be visited: 1234567
  // has seven digits, so commas go in at 4 and then at 1. Stopping at i > 0 keeps "123" free of a
  // leading comma.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return aValue < 0 ? "-" + digits : digits;
}

// Copies the summary's PANOSE record bytewise into the array type that PanoseDigitName takes. This
// relies on the record holding its digits as consecutive bytes from the start, in digit order, and
// being at least as large as the array.
TPanose Digits(const vm::TPanose& aPanose) {
  TPanose digits;
  std::memcpy(digits.data(), &aPanose, digits.size());
  return digits;
}

}  // namespace

// The table is filled by the lambda on the first call and lives until the program ends, so
// references and pointers to its rows stay valid. A property row belongs to the nearest section
// above it, which makes the order of the calls below significant. The panel keeps its compare
// states per row of this table.
const std::vector<TInformationRow>& InformationRows() {
  static const std::vector<TInformationRow> rows = [] {
    std::vector<TInformationRow> r;
    const auto section = [&](const char* aCaption) { r.push_back({TNodeType::ntSection, F::sfNone, aCaption, false}); };
    // Rows count as compared unless the call says otherwise; the resource, categorization and
    // naming rows below opt out.
    const auto row = [&](F aField, const char* aCaption, bool aCompared = true) {
      r.push_back({TNodeType::ntProperty, aField, aCaption, aCompared});
    };
    section("General");
    row(F::sfFullFontName, "Full Font Name");
    row(F::sfFamily, "Family");
    row(F::sfStyle, "Style");
    row(F::sfType, "Type");
    row(F::sfFoundry, "Foundry");
    row(F::sfClassification, "Classification");
    section("Properties");
    row(F::sfInstalled, "Installed");
    row(F::sfLoaded, "Loaded");
    row(F::sfVersion, "Version");
    row(F::sfCreated, "Created");
    row(F::sfModified, "Modified");
    row(F::sfFileSize, "File Size");
    section("Metrics");
    row(F::sfRegular, "Regular");
    row(F::sfItalic, "Italic");
    row(F::sfWeight, "Weight");
    row(F::sfWidth, "Width");
    row(F::sfMonospaced, "Monospaced");
    row(F::sfSymbol, "Symbol");
    row(F::sfKerning, "Kerning");
    row(F::sfEmbedding, "Embedding");
    row(F::sfGlyphs, "Glyphs");
    row(F::sfCharacters, "Characters");
    row(F::sfContentsLayoutVersion, "Contents and Layout");
    row(F::sfUnitsPerEm, "Units per Em");
    row(F::sfCapHeight, "Cap Height");
    row(F::sfxHeight, "x-height");
    row(F::sfTypoAscender, "Typo Ascender");
    row(F::sfTypoDescender, "Typo Descender");
    row(F::sfTypoLineGap, "Typo Line Gap");
    section("PANOSE");
    row(F::sfPanose1, "Family kind");
    static constexpr const char* kPanose[] = {"Serif Style", "Weight",    "Proportion", "Contrast", "Stroke Variation",
                                              "Arm Style",   "Letterform", "Midline",   "X-height"};
    // Needs sfPanose2 to sfPanose10 to be consecutive enumerators: i = 0 pairs "Serif Style" with
    // sfPanose2, i = 8 pairs "X-height" with sfPanose10. These captions are the ones
    // PanoseCaptions gives for family kind 2.
    for (int i = 0; i < 9; ++i) row(static_cast<F>(static_cast<int>(F::sfPanose2) + i), kPanose[i]);
    section("OpenType Features");
    row(F::sfFeatures, "Features");
    section("Resources");
    row(F::sfResources, "Files", false);
    section("Categorization");
    row(F::sfRating, "Rating", false);
    row(F::sfNote, "Note", false);
    row(F::sfTags, "Tags", false);
    row(F::sfGroups, "Groups", false);
    section("Naming");
    row(F::sfExtCopyright, "Copyright", false);
    row(F::sfExtTrademark, "Trademark", false);
    row(F::sfExtDescription, "Description", false);
    row(F::sfExtManufacturer, "Manufacturer", false);
    row(F::sfExtDesigner, "Designer", false);
    row(F::sfExtLicense, "License", false);
    row(F::sfExtURLVendor, "Vendor URL", false);
    row(F::sfExtURLDesigner, "Designer URL", false);
    row(F::sfExtURLLicense, "License URL", false);
    row(F::sfSampleText, "Sample Text", false);
    return r;
  }();
  return rows;
}

// The first test is a range over enumerator values, so a field inserted between sfExtCopyright and
// sfExtLicense becomes multi-line as well.
bool IsMultiLineField(TSummaryField aField) {
  return (aField >= F::sfExtCopyright && aField <= F::sfExtLicense) || aField == F::sfSampleText || aField == F::sfNote;
}

// Only 1 to 1000 reaches WeightText; 0, for example, reads "Invalid value (0)".
std::string InfoWeightText(int64_t aWeight) {
  if (aWeight < 1 || aWeight > 1000) return Format("Invalid value (%d)", {aWeight});
  return WeightText(aWeight);
}

std::string InfoWidthText(int64_t aWidth) {
  // Must come before the range check, which would report -1 as invalid.
  if (aWidth == -1) return "-- Unknown";
  if (aWidth < 1 || aWidth > 9) return Format("Invalid value (%d)", {aWidth});
  return WidthText(aWidth);
}

// The angle is held in thousandths of a degree: -12000 adds " (-12.00 degrees)". It is shown for a
// font flagged italic even when it is zero, and for an unflagged font as soon as it is not. The
// buffer has room for the longest 32-bit value.
std::string InfoItalicText(char16_t aItalic, int32_t aItalicAngle) {
  std::string text = Flag(aItalic);
  if (aItalic == u'Y' || aItalicAngle != 0) {
    char angle[48];
    std::snprintf(angle, sizeof angle, " (%.2f degrees)", aItalicAngle / 1000.0);
    text += angle;
  }
  return text;
}

std::string InfoFileSizeText(int64_t aBytes) {
  // A negative size is clamped first, since the cast to unsigned would turn it into a huge number.
  const uint64_t bytes = aBytes < 0 ? 0 : static_cast<uint64_t>(aBytes);
  return FormatByteSizeFmt("%.*f %sB", bytes, 2, 2) + " (" + Grouped(aBytes) + " bytes) ";
}

// The first PANOSE digit decides what the other nine mean. Entry i captions digit i + 2, so for
// kind 3 entry 0, "Tool kind", belongs to the second digit. Kinds outside 2 to 5, including 0 and
// 1, get "Undefined" nine times.
std::array<std::string, 9> PanoseCaptions(uint8_t aFamilyKind) {
  switch (aFamilyKind) {
    case 2: return {"Serif Style", "Weight", "Proportion", "Contrast", "Stroke Variation", "Arm Style", "Letterform",
                    "Midline", "X-height"};
    case 3: return {"Tool kind", "Weight", "Spacing", "Aspect Ratio", "Contrast", "Topology", "Form", "Finials",
                    "X-Ascent"};
    case 4: return {"Class", "Weight", "Aspect", "Contrast", "Serif Variant", "Treatment", "Lining", "Topology",
                    "Range of Characters"};
    case 5: return {"Kind", "Weight", "Spacing", "Aspect ratio & contrast", "Aspect ratio of char 94",
                    "Aspect ratio of char 119", "Aspect ratio of char 157", "Aspect ratio of char 163",
                    "Aspect ratio of char 211"};
    default: {
      std::array<std::string, 9> undefined;
      undefined.fill("Undefined");
      return undefined;
    }
  }
}

// Gives the entries of the three list fields, one per line; a null summary or another field gives
// an empty vector.
std::vector<std::string> SummaryFieldLines(const TFontSummary* aSummary, TSummaryField aField) {
  std::vector<std::string> lines;
  if (aSummary == nullptr) return lines;
  switch (aField) {
    case F::sfFeatures:
      if (const TFontInformation* info = aSummary->FontInfo()) {
        for (uint32_t tag : info->Features()) lines.push_back(FeatureDisplayName(tag));
      }
      break;
    case F::sfResources:
      for (size_t i = 0; i < aSummary->Resources().Count(); ++i) {
        std::string path = aSummary->Resources()[i].Path;
        // A path entry may hold several files separated by '|': "a|b" becomes "a + b". The loop
        // ends because the replacement contains no '|' itself.
        for (size_t p; (p = path.find('|')) != std::string::npos;) path.replace(p, 1, " + ");
        lines.push_back(std::move(path));
      }
      break;
    case F::sfGroups:
      for (size_t i = 0; i < aSummary->Groups().Count(); ++i) lines.push_back(aSummary->Groups()[i].Name);
      break;
    default: return lines;
  }
  // Sorting makes the result independent of the order in the summary, so two fonts with the same
  // features listed differently still give equal texts.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Works in two stages. Fields answered from the status, tags, resources and groups come first,
// because they need no font information; the others follow the null check and are empty without
// it. A new field has to go into the stage that matches its source.
std::string SummaryFieldText(const TFontSummary* aSummary, TSummaryField aField) {
  if (aSummary == nullptr || aField == F::sfNone) return {};
  const TFontStatus& status = aSummary->FontStatus();
  const auto joined = [&](const std::vector<std::string>& aLines) {
    std::string text;
    for (const std::string& line : aLines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
  };
  switch (aField) {
    case F::sfInstalled: return status.Installed ? "Yes" : "No";
    case F::sfLoaded: return status.Loaded ? "Yes" : "No";
    case F::sfFileSize: return InfoFileSizeText(status.FileSize);
    case F::sfRating: return std::to_string(status.Rating);
    case F::sfNote: return status.Comment;
    case F::sfTags: return aSummary->TagString;
    case F::sfResources: return aSummary->Resources().Count() == 0 ? "(none)" : joined(SummaryFieldLines(aSummary, aField));
    case F::sfGroups: {
      if (aSummary->Groups().Count() == 0) return "(none)";
      std::string text;
      // Unlike SummaryFieldLines, this keeps the groups in the summary's own order.
      for (size_t i = 0; i < aSummary->Groups().Count(); ++i) text += (i ? "\r\n" : "") + aSummary->Groups()[i].Name;
      return text;
    }
    default: break;
  }
  const TFontInformation* info = aSummary->FontInfo();
  if (info == nullptr) return {};
  const TFontExtendedNaming& naming = info->ExtendedNaming();
  switch (aField) {
    case F::sfFullFontName: return info->fFullFontName;
    case F::sfFamily: return info->fFamilyPref;
    case F::sfStyle: return info->fSubFamilyPref;
    case F::sfType: return FontTypeName(static_cast<int>(info->fFontType)) + (info->fVariation == u'Y' ? " (VAR)" : "");
    case F::sfFoundry: return info->fFoundryStr;
    case F::sfClassification: return ClassificationName(info->fClassification);
    case F::sfVersion: return VersionText(static_cast<int32_t>(info->fVersion));
    case F::sfCreated: return UnixTimeText(static_cast<uint32_t>(info->fCreated), false);
    case F::sfModified: return UnixTimeText(info->fModified, false);
    case F::sfRegular: return Flag(info->fRegular);
    case F::sfItalic: return InfoItalicText(info->fItalic, info->fItalicAngle);
    case F::sfWeight: return InfoWeightText(info->fWeight);
    case F::sfWidth: return InfoWidthText(info->fWidth);
    case F::sfMonospaced: return Flag(info->fMonospaced);
    case F::sfSymbol: return Flag(info->fSymbol);
    // A non-ASCII kerning code is passed on as a string of one NUL character, not as an empty
    // string.
    case F::sfKerning: return KerningModeText(std::string(1, static_cast<char>(info->fKerning < 128 ? info->fKerning : 0)));
    case F::sfEmbedding: return EmbeddingText(info->fEmbedding);
    case F::sfGlyphs: return std::to_string(info->fGlyphCount);
    case F::sfCharacters: return std::to_string(info->fCharCount);
    case F::sfContentsLayoutVersion: return std::to_string(info->fOS2Version);
    case F::sfUnitsPerEm: return std::to_string(info->fUnitsPerEM);
    case F::sfCapHeight: return std::to_string(info->fCapHeight);
    case F::sfxHeight: return std::to_string(info->fxheight);
    case F::sfTypoAscender: return std::to_string(info->fTypoAscender);
    case F::sfTypoDescender: return std::to_string(info->fTypoDescender);
    case F::sfTypoLineGap: return std::to_string(info->fTypoLineGap);
    case F::sfFeatures: return joined(SummaryFieldLines(aSummary, aField));
    case F::sfExtCopyright: return naming.Copyright;
    case F::sfExtTrademark: return naming.Trademark;
    case F::sfExtDescription: return naming.Description;
    case F::sfExtManufacturer: return naming.Manufacturer;
    case F::sfExtDesigner: return naming.Designer;
    case F::sfExtLicense: return naming.License;
    case F::sfExtURLVendor: return naming.URLVendor;
    case F::sfExtURLDesigner: return naming.URLDesigner;
    case F::sfExtURLLicense: return naming.URLLicense;
    case F::sfSampleText: return info->fSampleText;
    default: break;
  }
  // The ten PANOSE fields share this branch through their distance from sfPanose1, so sfPanose4
  // asks for digit index 3. Their enumerators must stay consecutive and in digit order.
  if (aField >= F::sfPanose1 && aField <= F::sfPanose10) {
    return PanoseDigitName(Digits(info->fPanose), static_cast<int>(aField) - static_cast<int>(F::sfPanose1));
  }
  return {};
}

// With fewer than two texts there is nothing to compare, hence the neutral ntCompare. Otherwise
// checking each text against the first is enough, as equality carries over: "Yes", "Yes", "No"
// stops at the third. ntLargerThan here only means that the texts differ, not that one is greater.
TCompareState CompareTexts(const std::vector<std::string>& aTexts) {
  if (aTexts.size() <= 1) return TCompareState::ntCompare;
  for (size_t i = 1; i < aTexts.size(); ++i) {
    if (aTexts[i] != aTexts[0]) return TCompareState::ntLargerThan;
  }
  return TCompareState::ntEqual;
}

}  // namespace vm::app
