/*
 * Turns a font information record into tab-separated lines, and such text back into a map for
 * comparing dumps. Every value goes through one writer that escapes it, so a line break or tab
 * inside a name cannot split a line or look like the separator. The parser depends on that: it
 * cuts at newlines and at the first tab. It leaves values in their escaped form, so two parsed
 * dumps compare directly, but a parsed value is not the original text.
 */
#include "service/fontinformation/dump.h"

namespace vm {
namespace {

std::string Escape(std::string_view aText) {
  std::string r;
  r.reserve(aText.size());
  for (char c : aText) {
    switch (c) {
      // The backslash is doubled so that a literal backslash followed by n stays distinct from an
      // escaped line break.
      case '\\': r += "\\\\"; break;
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      default: r += c;
    }
  }
  return r;
}

// Keeps a flag printable whatever it holds: 'Y' gives "Y", 0 gives "#0" and 0x263A gives "#9786".
std::string Flag(char16_t aFlag) {
  if (aFlag == 0) return "#0";  // not set by any reader
  if (aFlag < 0x80) return std::string(1, static_cast<char>(aFlag));
  return "#" + std::to_string(static_cast<uint32_t>(aFlag));
}

class Writer {
 public:
  void Line(std::string_view aName, std::string_view aValue) {
    fText.append(aName);
    fText += '\t';
    fText += Escape(aValue);
    fText += '\n';
  }
  template <class T>
  void Number(std::string_view aName, T aValue) {
    // std::to_string promotes small integer types, so an 8-bit 5 is written as "5" and not as a
    // control character.
    Line(aName, std::to_string(aValue));
  }
  std::string fText;
};

}  // namespace

// Takes the lowest byte first: 0x6E72656B gives 6B, 65, 72, 6E, which is "kern". Table tags in the
// SFNT reader have the opposite order, with the first character in the high byte, so the two forms
// must not be mixed.
std::string FeatureTagToString(uint32_t aTag) {
  std::string s(4, ' ');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((aTag >> (8 * k)) & 0xFF);
  return s;
}

std::string FontInformationToText(const TFontFormatInformation& aInfo) {
  Writer w;
  w.Number("fonttype", static_cast<int>(aInfo.fFontType));
  w.Line("family", aInfo.fFamily);
  w.Line("subfamily", aInfo.fSubFamily);
  w.Line("familypref", aInfo.fFamilyPref);
  w.Line("subfamilypref", aInfo.fSubFamilyPref);
  w.Number("containsfamilypref", aInfo.fContainsFamilyPref ? 1 : 0);
  w.Number("containssubfamilypref", aInfo.fContainsSubFamilyPref ? 1 : 0);
  w.Line("fullname", aInfo.fFullFontName);
  w.Line("postscriptname", aInfo.fPostScriptName);
  w.Line("sampletext", aInfo.fSampleText);
  w.Line("joinedcopyright", aInfo.fJoinedCopyright);
  w.Number("version", aInfo.fVersion);
  w.Number("created", aInfo.fCreated);
  w.Number("modified", aInfo.fModified);
  w.Number("unitsperem", aInfo.fUnitsPerEM);
  w.Number("glyphcount", aInfo.fGlyphCount);
  w.Number("weight", aInfo.fWeight);
  w.Number("width", aInfo.fWidth);
  w.Line("italic", Flag(aInfo.fItalic));
  w.Line("regular", Flag(aInfo.fRegular));
  w.Line("symbol", Flag(aInfo.fSymbol));
  w.Line("monospaced", Flag(aInfo.fMonospaced));
  w.Line("hasfeatures", Flag(aInfo.fHasFeatures));
  w.Line("kerning", Flag(aInfo.fKerning));
  w.Line("variation", Flag(aInfo.fVariation));
  w.Number("embedding", aInfo.fEmbedding);
  w.Line("foundry", aInfo.fFoundry.Tag());
  w.Line("foundryname", aInfo.fFoundryStr);
  const TPanose& p = aInfo.fPanose;
  // The ten digits share one line, so a difference in any of them shows up as a changed "panose"
  // value.
  w.Line("panose", std::to_string(p.FamilyType) + "," + std::to_string(p.SerifStyle) + "," + std::to_string(p.Weight) +
                       "," + std::to_string(p.Proportion) + "," + std::to_string(p.Contrast) + "," +
                       std::to_string(p.StrokeVariation) + "," + std::to_string(p.ArmStyle) + "," +
                       std::to_string(p.Letterform) + "," + std::to_string(p.Midline) + "," +
                       std::to_string(p.XHeight));
  w.Number("classification", aInfo.fClassification);
  w.Number("color", aInfo.fColor);
  w.Number("os2version", aInfo.fOS2Version);
  w.Number("typoascender", aInfo.fTypoAscender);
  w.Number("typodescender", aInfo.fTypoDescender);
  w.Number("typolinegap", aInfo.fTypoLineGap);
  w.Number("capheight", aInfo.fCapHeight);
  w.Number("xheight", aInfo.fxheight);
  w.Number("italicangle", aInfo.fItalicAngle);
  w.Number("platformid", aInfo.fPlatformId);
  w.Number("encodingid", aInfo.fEncodingId);
  w.Number("charcount", aInfo.fCharCount);
  // Only the size of the data is written, so two records whose data differ at equal size give the
  // same line.
  w.Number("cmapdatasize", aInfo.fCMAPData.size());
  // One line per tag in stored order; a font without features has no "feature" line.
  for (uint32_t tag : aInfo.Features()) w.Line("feature", FeatureTagToString(tag));
  // The cast serves only to call the accessor; the variations are just read here.
  auto& info = const_cast<TFontFormatInformation&>(aInfo);  // Variations() has no const form
  const TFontVariations& variations = info.Variations();
  for (size_t k = 0; k < variations.Count(); ++k) {
    const TFontVariation& v = variations[k];
    // The six parts are joined first and escaped as a single value.
    w.Line("variation-instance", v.fNameGen + "|" + v.fNamePart + "|" + v.fNameInst + "|" + std::to_string(v.fWeight) +
                                     "|" + std::to_string(v.fWidth) + "|" + Flag(v.fItalic));
  }
  const TFontExtendedNaming& x = aInfo.ExtendedNaming();
  const std::pair<const char*, const std::string*> extended[] = {
      {"x-copyright", &x.Copyright},     {"x-trademark", &x.Trademark},   {"x-description", &x.Description},
      {"x-license", &x.License},         {"x-manufacturer", &x.Manufacturer}, {"x-designer", &x.Designer},
      {"x-urlvendor", &x.URLVendor},     {"x-urldesigner", &x.URLDesigner}, {"x-urllicense", &x.URLLicense}};
  // All nine lines are written or none, so when one string is set the empty ones appear too, with
  // an empty value.
  bool anyExtended = false;
  for (const auto& e : extended) anyExtended = anyExtended || !e.second->empty();
  if (anyExtended) {
    for (const auto& e : extended) w.Line(e.first, *e.second);
  }
  return w.fText;
}

std::map<std::string, std::vector<std::string>> ParseFontInformationText(const std::string& aText) {
  std::map<std::string, std::vector<std::string>> r;
  size_t at = 0;
  while (at < aText.size()) {
    size_t end = aText.find('\n', at);
    // A last line without a newline is still taken; at then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = aText.size();
    const std::string line = aText.substr(at, end - at);
    at = end + 1;
    // Only the first tab separates. Lines without one, such as blank lines, are skipped.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Repeated names collect in order: "feature" lines for kern and liga give one key with both
    // values.
    r[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return r;
}

}  // namespace vm
