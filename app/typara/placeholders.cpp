/*
 * Fills the placeholders of summary templates with a font's data, as plain text or as HTML.
 * ExpandSummaryPlaceholders supplies a function from name to value, and ExpandBracedPlaceholders
 * scans the template and calls it for each braced name. In HTML a value is escaped exactly once:
 * by that function, or by MakeHtmlLink when the value is a vendor or designer link. The template's
 * own text is copied unescaped. Expansion can change the summary, because the tags placeholder
 * resolves the tag names on first use.
 */
#include "app/typara/placeholders.h"

#include <array>
#include <cstring>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/celltexts.h"
#include "app/utils/textformat.h"
#include "common/fontinformation.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

// One code point of UTF-8 at aText[aAt], moving aAt past it; a malformed sequence gives U+FFFD
// and moves one byte.
char32_t NextCodePoint(std::string_view aText, size_t& aAt) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(aText[i]); };
  const unsigned char lead = byte(aAt);
  if (lead < 0x80) {
    ++aAt;
    return lead;
  }
  const int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // Also catches a sequence cut off by the end of the text, so the loop below never reads past it.
  if (length == 0 || aAt + static_cast<size_t>(length) > aText.size()) {
    ++aAt;
    return 0xFFFD;
  }
  // The shift leaves the lead's payload bits: mask 0x1F for length 2, 0x0F for 3, 0x07 for 4. For
  // E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(aAt + static_cast<size_t>(k));
    if ((next & 0xC0) != 0x80) {
      // Only the lead is skipped, since the byte that broke the sequence may start a character of
      // its own: E2 41 42 gives U+FFFD, then "A" and "B".
      ++aAt;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  const char32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++aAt;
    return 0xFFFD;
  }
  aAt += static_cast<size_t>(length);
  return code;
}

// The result is plain text, including "<None>" for a font without groups; the caller escapes it
// for HTML.
std::string Joined(const TFontSummaryGroups& aGroups, bool aPaths) {
  if (aGroups.Count() == 0) return "<None>";
  std::string out;
  for (size_t i = 0; i < aGroups.Count(); ++i) {
    if (i > 0) out += " - ";
    out += aPaths ? aGroups[i].Path : aGroups[i].Name;
  }
  return out;
}

// Resolves the tag ids once per summary: SetHasTags(true) makes later calls return the stored
// TagString. Without a tag source nothing is marked, so a later call that has one can still
// resolve them.
const std::string& TagNames(TFontSummary& aSummary, ITagNameSource* aTags) {
  if (!aSummary.HasTags() && aTags) {
    aSummary.SetTagsDirty(aTags->IdsToStrings(aSummary.TagString, aSummary.TagIds()));
    aSummary.SetHasTags(true);
  }
  return aSummary.TagString;
}

// The vendor or designer: the name cut to 42 characters; in HTML a link to aUrl when there is one.
// Answers whether aValue is markup already.
bool NameWithLink(const std::string& aName, const std::string& aUrl, bool aHtml, std::string& aValue) {
  aValue = ShortenText(aName, 42);
  if (!aHtml || TrimAscii(aUrl).empty()) return false;
  // The link shows the cut name and carries the full one as its title. MakeHtmlLink may refuse the
  // address and return bare text, but that is escaped too, so the answer stays true.
  aValue = MakeHtmlLink(aValue, aUrl, aName);
  return true;
}

bool AllowedScheme(std::string_view aUrl) {
  const size_t colon = aUrl.find(':');
  if (colon == std::string_view::npos) return true;
  // A "/", "?" or "#" before the first colon: a relative address whose path holds a colon.
  if (aUrl.find_first_of("/?#\\") < colon) return true;
  // The scheme is compared without regard to case against a fixed list; whatever is not listed is
  // refused, including an empty scheme as in ":x".
  const std::string scheme = UpperCaseAscii(aUrl.substr(0, colon));
  return scheme == "HTTP" || scheme == "HTTPS" || scheme == "MAILTO";
}

}  // namespace

// Inserted values are not scanned again, so braces inside a font's name or comment stay literal
// text.
std::string ExpandBracedPlaceholders(std::string_view aTemplate, const TPlaceholderValue& aValueOf) {
  std::string out;
  out.reserve(aTemplate.size());
  size_t at = 0;
  while (at < aTemplate.size()) {
    const size_t open = aTemplate.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(aTemplate.substr(at, open - at));
    const size_t close = aTemplate.find('}', open + 1);
    std::string value;
    if (close != std::string_view::npos && aValueOf(aTemplate.substr(open + 1, close - open - 1), value)) {
      out += value;
      at = close + 1;
    } else {
      // Just the brace is copied and the scan resumes right behind it, so a real placeholder after
      // a stray brace is still found: in "{x{FONT_NAME}" the name "x{FONT_NAME" is unknown, then
      // "FONT_NAME" matches. An unknown placeholder thus comes out unchanged.
      out += '{';
      at = open + 1;
    }
  }
  if (at < aTemplate.size()) out.append(aTemplate.substr(at));
  return out;
}

std::string ReplacePlaceholder(std::string_view aText, std::string_view aPlaceholder, std::string_view aValue,
                               bool aHtml) {
  // An empty placeholder would match at every position without moving at, and the loop would not
  // end.
  if (aPlaceholder.empty()) return std::string(aText);
  const std::string value = aHtml ? EscapeHtmlText(aValue) : std::string(aValue);
  // The search runs on upper-case copies, which makes it case-insensitive, but the positions are
  // applied to aText; the conversion must therefore keep the length.
  const std::string upper = UpperCaseAscii(aText), wanted = UpperCaseAscii(aPlaceholder);
  std::string out;
  size_t at = 0;
  for (size_t hit = upper.find(wanted); hit != std::string::npos; hit = upper.find(wanted, at)) {
    out.append(aText.substr(at, hit - at));
    out += value;
    at = hit + wanted.size();
  }
  out.append(aText.substr(at));
  return out;
}

std::string SummaryFontTypeText(const TFontInformation& aInfo) {
  std::string text = FontTypeName(static_cast<int>(aInfo.fFontType));
  if (aInfo.fVariation == kFlagYes) text += " (VAR)";
  return text;
}

std::string SummaryWeightText(int32_t aWeight) {
  // Weights outside 1 to 1000 have no name to look up and show just the number: 0 gives " (0)",
  // with the leading space.
  if (aWeight < 1 || aWeight > 1000) return " (" + std::to_string(aWeight) + ")";
  return WeightText(aWeight);
}

std::string ExpandSummaryPlaceholders(std::string_view aText, TFontSummary& aSummary, bool aHtml,
                                      ITagNameSource* aTags) {
  // Stands in when the summary has no font information, so the placeholders still expand, with
  // default values.
  static const TFontInformation kNone;
  const TFontInformation& info = aSummary.FontInfo() ? *aSummary.FontInfo() : kNone;
  const TFontExtendedNaming& naming = info.ExtendedNaming();
  // Answering false leaves the placeholder in the output as written. A new name whose value is
  // already HTML must set markup, or it is escaped a second time.
  const auto valueOf = [&](std::string_view aName, std::string& aValue) {
    const std::string name = UpperCaseAscii(aName);
    bool markup = false;
    if (name == "FONT_NAME") aValue = info.FullFontNameGenerated();
    else if (name == "FULL_FONT_NAME") aValue = info.fFullFontName;
    else if (name == "FONT_FAMILY") aValue = info.fFamilyPref;
    else if (name == "FONT_STYLE") aValue = info.fSubFamilyPref;
    else if (name == "FONT_VERSION") aValue = VersionText(static_cast<int32_t>(info.fVersion));
    else if (name == "FONT_TYPE") aValue = SummaryFontTypeText(info);
    else if (name == "FONT_GLYPHS") aValue = std::to_string(info.fGlyphCount);
    else if (name == "FONT_CHARS") aValue = std::to_string(info.fCharCount);
    else if (name == "FONT_FOUNDRY") aValue = info.fFoundryStr;
    else if (name == "FONT_EMBEDDING") aValue = EmbeddingText(info.fEmbedding);
    else if (name == "FONT_CLASSIFICATION") aValue = ClassificationName(info.fClassification);
    else if (name == "SAMPLE_TEXT") aValue = info.fSampleText;
    else if (name == "FONT_PANOSE" || name == "FONT_PANOSE_TEXT") {
      TPanose digits;
      // Copies digits.size() bytes, so fPanose must be at least as large as TPanose.
      std::memcpy(digits.data(), &info.fPanose, digits.size());
      aValue = name == "FONT_PANOSE" ? PanoseHex(digits) : PanoseDescription(digits);
    } else if (name == "FONT_WEIGHT") aValue = SummaryWeightText(info.fWeight);
    else if (name == "FONT_WIDTH") aValue = WidthText(info.fWidth);
    else if (name == "FONT_OS2_VERSION") aValue = std::to_string(info.fOS2Version);
    else if (name == "FONT_TYPO_ASCENDER") aValue = std::to_string(info.fTypoAscender);
    else if (name == "FONT_TYPO_DESCENDER") aValue = std::to_string(info.fTypoDescender);
    else if (name == "FONT_TYPO_LINEGAP") aValue = std::to_string(info.fTypoLineGap);
    else if (name == "FONT_CAP_HEIGHT") aValue = std::to_string(info.fCapHeight);
    else if (name == "FONT_X_HEIGHT") aValue = std::to_string(info.fxheight);
    else if (name == "FONT_FILE_SIZE_BYTES") aValue = std::to_string(aSummary.FontStatus().FileSize);
    else if (name == "FONT_FILE_SIZE") {
      const int32_t size = aSummary.FontStatus().FileSize;
      // A negative size counts as 0 here, as the unsigned cast would make it enormous;
      // FONT_FILE_SIZE_BYTES prints the same number unaltered.
      aValue = FormatByteSizeFmt("%.*f %sB", static_cast<uint64_t>(size < 0 ? 0 : size), 2, 2);
    } else if (name == "FONT_GROUPS_FULL") aValue = Joined(aSummary.Groups(), true);
    else if (name == "FONT_GROUPS") aValue = Joined(aSummary.Groups(), false);
    else if (name == "FONT_TAGS") aValue = TagNames(aSummary, aTags);
    else if (name == "FONT_COPYRIGHT_100") aValue = ShortenText(naming.Copyright, 100);
    else if (name == "FONT_COPYRIGHT_150") aValue = ShortenText(naming.Copyright, 150);
    else if (name == "FONT_COPYRIGHT") aValue = naming.Copyright;
    else if (name == "FONT_TRADEMARK_100") aValue = ShortenText(naming.Trademark, 100);
    else if (name == "FONT_TRADEMARK_150") aValue = ShortenText(naming.Trademark, 150);
    else if (name == "FONT_TRADEMARK") aValue = naming.Trademark;
    else if (name == "FONT_VENDOR") markup = NameWithLink(naming.Manufacturer, naming.URLVendor, aHtml, aValue);
    else if (name == "FONT_DESIGNER") markup = NameWithLink(naming.Designer, naming.URLDesigner, aHtml, aValue);
    else return false;
    // Links are skipped because escaping them again would show their tags as text.
    if (aHtml && !markup) aValue = EscapeHtmlText(aValue);
    return true;
  };
  return ExpandBracedPlaceholders(aText, valueOf);
}

std::string EscapeHtmlText(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  size_t at = 0;
  while (at < aText.size()) {
    const char32_t code = NextCodePoint(aText, at);
    switch (code) {
      case U'"': out += "&quot;"; break;
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      default:
        // Control characters and everything beyond ASCII become decimal references, so the output
        // is pure ASCII whatever the page's encoding: C3 A9 gives "&#233;", a line feed "&#10;".
        // The apostrophe passes unchanged, so an attribute holding this text needs double quotes,
        // as in MakeHtmlLink.
        if (code < 0x20 || code > 0x7E) out += "&#" + std::to_string(static_cast<uint32_t>(code)) + ";";
        else out += static_cast<char>(code);
    }
  }
  return out;
}

std::string MakeHtmlLink(std::string_view aLinkText, std::string_view aUrl, std::string_view aTitle) {
  std::string text = TrimAscii(aLinkText), url = TrimAscii(aUrl);
  const std::string title = TrimAscii(aTitle);
  if (url.empty()) return EscapeHtmlText(text);
  // Done before the prefix is added, so a link without text shows the address as it was given.
  if (text.empty()) text = url;
  // An address with no colon that does not start with ".", "/" or "\" is taken for a bare host
  // name; the others keep their relative form.
  if (url.find(':') == std::string::npos && url.find_first_of("./\\") != 0) url = "http://" + url;
  // Checked on the final address, after the prefix. A refused scheme loses the link but keeps the
  // escaped text.
  if (!AllowedScheme(url)) return EscapeHtmlText(text);
  return "<a href=\"" + EscapeHtmlText(url) + "\" title=\"" + EscapeHtmlText(title) + "\">" + EscapeHtmlText(text) +
         "</a>";
}

}  // namespace vm::app
