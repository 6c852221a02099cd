/*
 * Turns the numbers and short codes that describe a font into display text and file extensions,
 * through name tables, switches and format strings. The PANOSE description works in layers: it
 * asks for the ten digits in turn, each digit is looked up in a name list, and for digits 1 to 9
 * that list depends on the family kind in digit 0. The lists are shared constants handed out by
 * reference, and calls leave no other state behind, so the functions can run in any order.
 */
#include "app/fonttypes/fonttypes.h"

#include <ctime>
#include <string_view>
#include <vector>

#include "common/utils/strings.h"

namespace vm::app {

namespace {

using Names = std::vector<std::string>;

// Joins prefix by prefix, so a digit value counts through the suffixes first: with 2 prefixes and
// 5 suffixes, entries 0 to 4 carry the first prefix and 5 to 9 the second.
Names Cross(const Names& aPrefixes, const Names& aSuffixes) {
  Names out;
  for (const auto& p : aPrefixes) {
    for (const auto& s : aSuffixes) out.push_back(p + s);
  }
  return out;
}

// Indexed by digit value minus 2, because 0 and 1 mean the same for each digit and have no entry:
// 2 is Latin Text, 5 is Latin Symbol. The position of a name is its meaning, so the order must not
// change.
const Names kFamilyKind = {"Latin Text", "Latin Hand Written", "Latin Decorative", "Latin Symbol (Pictorial)"};
const Names kTextSerif = {"Cove",        "Obtuse Cove", "Square Cove",        "Obtuse Square Cove", "Square",
                          "Thin",        "Oval",        "Exaggerated",        "Triangle",           "Normal Sans",
                          "Obtuse Sans", "Perpendicular Sans", "Flared",      "Rounded"};
const Names kTextWeight = {"Very Light", "Light", "Thin", "Book", "Medium", "Demi", "Bold", "Heavy", "Black", "Extra Black"};
const Names kContrast = {"None", "Very Low", "Low", "Medium Low", "Medium", "Medium High", "High", "Very High"};

// The name lists of digits 2 to 10 (index 0 to 8) per family kind 2 to 5.
const std::vector<Names>& DigitLists(int aKind) {
  // These statics are built once, on the first call, and live until the program ends, so the
  // returned reference stays valid. Each kind needs nine lists, because the caller indexes them
  // without a check.
  static const std::vector<Names> text = {
      kTextSerif,
      kTextWeight,
      {"Old Style", "Modern", "Even Width", "Extended", "Condensed", "Very Extended", "Very Condensed", "Monospaced"},
      kContrast,
      {"No Variation", "Gradual/ Diagonal", "Gradual/ Transitional", "Gradual/ Vertical", "Gradual/ Horizontal",
       "Rapid/ Vertical", "Rapid/ Horizontal", "Instant/ Vertical", "Instant/ Horizontal"},
      Cross({"Straight Arms/ ", "Non-Straight/ "}, {"Horizontal", "Wedge", "Vertical", "Single Serif", "Double Serif"}),
      Cross({"Normal/ ", "Oblique/ "}, {"Contact", "Weighted", "Boxed", "Flattened", "Rounded", "Off Center", "Square"}),
      Cross({"Standard/ ", "High/ ", "Constant/ ", "Low/ "}, {"Trimmed", "Pointed", "Serifed"}),
      Cross({"Constant/ ", "Ducking/ "}, {"Small", "Standard", "Large"}),
  };
  static const std::vector<Names> hand = {
      {"Flat Nib", "Pressure Point", "Engraved", "Ball (Round Cap)", "Brush", "Rough", "Felt Pen/ Brush Tip",
       "Wild Brush - Drips a lot"},
      {"Very Light", "Light", "Thin", "Book", "Medium", "Demi", "Bold", "Heavy", "Black", "Extra Black (Nord)"},
      {"Proportional Spaced", "Monospaced"},
      {"Very Condensed", "Condensed", "Normal", "Expanded", "Very Expanded"},
      kContrast,
      Cross({"Roman ", "Cursive ", "Blackletter "}, {"Disconnected", "Trailing", "Connected"}),
      Cross({"Upright/ ", "Oblique/ ", "Exaggerated/ "}, {"No Wrapping", "Some Wrapping", "More Wrapping", "Extreme Wrapping"}),
      Cross({"None/ ", "Sharp/ ", "Tapered/ ", "Round/ "}, {"No loops", "Closed loops", "Open loops"}),
      {"Very Low", "Low", "Medium", "High", "Very High"},
  };
  static const std::vector<Names> decorative = [] {
    // A copy, so that Script becomes value 16 for decorative fonts alone; for a text font 16 lies
    // past the 14 entries and reads "Invalid".
    Names serif = kTextSerif;
    serif.push_back("Script");
    return std::vector<Names>{
        {"Derivative", "Non-standard Topology", "Non-standard Elements", "Non-standard Aspect", "Initials", "Cartoon",
         "Picture Stems", "Ornamented", "Text and Background", "Collage", "Montage"},
        kTextWeight,
        {"Super Condensed", "Very Condensed", "Condensed", "Normal", "Extended", "Very Extended", "Super Extended",
         "Monospaced"},
        {"None", "Very Low", "Low", "Medium Low", "Medium", "Medium High", "High", "Very High", "Horizontal Low",
         "Horizontal Medium", "Horizontal High", "Broken"},
        serif,
        {"None - Standard Solid Fill", "White/ No Fill", "Patterned Fill", "Complex Fill", "Shaped Fill",
         "Drawn/ Distressed"},
        {"None", "Inline", "Outline", "Engraved (Multiple Lines)", "Shadow", "Relief", "Backdrop"},
        {"Standard", "Square", "Multiple Segment", "Deco (E,M,S) Waco midlines", "Uneven Weighting", "Diverse Arms",
         "Diverse Forms", "Lombardic Forms", "Upper Case in Lower Case", "Implied Topology", "Horseshoe E and A",
         "Cursive", "Blackletter", "Swash Variance"},
        {"Extended Collection", "Literals", "No Lower Case", "Small Caps"},
    };
  }();
  static const std::vector<Names> symbol = [] {
    const Names aspect = {"No Width", "Exceptionally Wide", "Super Wide", "Very Wide", "Wide", "Normal", "Narrow", "Very Narrow"};
    // The empty lists hold the place of digits without names, so that the later lists keep their
    // index; a value of 2 or more there reads "Invalid".
    return std::vector<Names>{{"Montages", "Pictures", "Shapes", "Scientific", "Music", "Expert", "Patterns", "Borders",
                               "Icons", "Logos", "Industry specific"},
                              {},
                              {"Proportional Spaced", "Monospaced"},
                              {},
                              aspect, aspect, aspect, aspect, aspect};
  }();
  // Nine empty lists rather than an empty vector, so that kinds 0 and 1 can still be indexed by
  // digit.
  static const std::vector<Names> none(9);
  switch (aKind) {
    case 2: return text;
    case 3: return hand;
    case 4: return decorative;
    case 5: return symbol;
    default: return none;
  }
}

}  // namespace

// The numbers are those of TFontType. Types 1 and 2 and unknown numbers take the default.
std::string FontFileExtension(int aFontType) {
  switch (aFontType) {
    case 3: return ".otf";
    case 4:
    case 6: return ".ttc";
    case 5: return ".pfm";
    case 7: return ".otc";
    default: return ".ttf";
  }
}

std::string FontTypeName(int aFontType) {
  switch (aFontType) {
    case 1: return "TrueType";
    case 2: return "OpenType TT";
    case 3: return "OpenType CFF";
    case 4: return "OpenType Collection";
    case 5: return "Type 1";
    case 6: return "OpenType Collection TT";
    case 7: return "OpenType Collection CFF";
    default: return "Unknown";
  }
}

std::string UnixTimeText(uint32_t aSeconds, bool aCheck) {
  // Without aCheck even 0 is formatted, as a date around 1 January 1970 depending on the time
  // zone.
  if (aCheck && aSeconds <= 315532800u) return "--";
  const std::time_t t = static_cast<std::time_t>(aSeconds);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared buffer, so calls from several
  // threads don't overwrite each other's result.
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M:%S", &local);
  return buffer;
}

std::string PanoseHex(const TPanose& p) {
  return Format("%x-%x-%x-%x-%x-%x-%x-%x-%x-%x", {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]});
}

// aIndex must be 0 to 9. With digits starting 2, 11, 6, index 1 takes entry 9 of the text serif
// list, "Normal Sans", and index 2 takes entry 4 of the weights, "Medium".
std::string PanoseDigitName(const TPanose& aPanose, int aIndex) {
  const int value = aPanose[static_cast<size_t>(aIndex)];
  if (value == 0) return "Any";
  if (value == 1) return "No fit";
  const int kind = aPanose[0];
  // Tested after the two common values, so a 0 or 1 keeps its name even under an unknown family
  // kind.
  if (kind > 5) return "Invalid";
  const Names& list = aIndex == 0 ? kFamilyKind : DigitLists(kind)[static_cast<size_t>(aIndex - 1)];
  const size_t at = static_cast<size_t>(value - 2);
  return at < list.size() ? list[at] : "Invalid";
}

std::string PanoseDescription(const TPanose& aPanose) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) text += ", ";
    text += PanoseDigitName(aPanose, i);
  }
  return text;
}

std::string ClassificationName(int32_t aClassification) {
  switch (aClassification) {
    case 1: return "Serif";
    case 2: return "Sans";
    case 3: return "Decorative";
    case 4: return "Script";
    case 5: return "Symbolic";
    case -1: return "-";
    default: return "Undefined";
  }
}

// The match is exact and case-sensitive; an empty or longer code gives the dash.
std::string KerningModeText(std::string_view aCode) {
  if (aCode == "H") return "Both";
  if (aCode == "L") return "kern";
  if (aCode == "Y") return "OTLF";
  if (aCode == "N") return "None";
  return "-";
}

}  // namespace vm::app
