#pragma once
// The font placeholders of printed sample texts and of the HTML catalogue's templates: "{FONT_NAME}",
// "{FONT_VERSION}" and the others stand for facts of one font's summary. Plain mode gives the
// values as they are (printing); HTML mode escapes every value, and the vendor and designer become
// links when the font names a URL (the HTML catalogue).
//
// Expansion is one pass over the text: a value that is put in (a font name, a copyright, a sample
// text: all outside data) is never searched for placeholders again, so a font cannot smuggle a
// placeholder, or markup, into the result.
#include <functional>
#include <string>
#include <string_view>

namespace vm {
class TFontSummary;
class TFontInformation;
}  // namespace vm

namespace vm::app {

class ITagNameSource;

// aValueOf receives a brace expression's inner text ("font_name" for "{font_name}") and fills in its
// value, or answers false to leave the expression as it stands. One pass over aTemplate: a value is
// never searched again.
using TPlaceholderValue = std::function<bool(std::string_view aName, std::string& aValue)>;
std::string ExpandBracedPlaceholders(std::string_view aTemplate, const TPlaceholderValue& aValueOf);

// aText with every font placeholder (any letter case) replaced by aSummary's value; other brace
// expressions stay. A summary without font information gives the values of an empty one. The tag
// names are computed once per summary through aTags (when given) and kept in it.
std::string ExpandSummaryPlaceholders(std::string_view aText, TFontSummary& aSummary, bool aHtml,
                                      ITagNameSource* aTags = nullptr);

// Every occurrence of aPlaceholder in aText (ASCII letter case ignored) replaced by aValue, which
// is escaped in HTML mode; what is put in is not searched again.
std::string ReplacePlaceholder(std::string_view aText, std::string_view aPlaceholder, std::string_view aValue,
                               bool aHtml);

// "&quot;", "&amp;", "&lt;", "&gt;" for the four characters of HTML, "&#N;" with the decimal code
// point for every character below U+0020 or above U+007E (one reference per code point, also
// outside the basic plane; bytes that are not UTF-8 give U+FFFD), every other character as it is.
std::string EscapeHtmlText(std::string_view aText);

// An anchor "<a href="URL" title="TITLE">TEXT</a>" with all three parts escaped and trimmed. An
// empty link text shows the URL; a URL without a scheme and not starting with ".", "/" or "\" gets
// "http://". Only http, https and mailto are linked (and relative addresses): any other scheme, or
// an empty URL, gives the escaped link text alone.
std::string MakeHtmlLink(std::string_view aLinkText, std::string_view aUrl, std::string_view aTitle);

// The texts that the information page shows beside the placeholders.
// "TrueType" ... "Unknown" by font type, with " (VAR)" for a variable font.
std::string SummaryFontTypeText(const TFontInformation& aInfo);
// The weight class's name, with the number in parentheses unless it is a round weight; outside
// 1 to 1000 a blank and the number in parentheses.
std::string SummaryWeightText(int32_t aWeight);

}  // namespace vm::app
