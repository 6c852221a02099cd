// The font placeholders of printed texts and HTML templates over a font summary: the value of each
// placeholder by case, HTML escaping by code point, links by scheme, and a hostile font's names
// through an HTML template read back by Python's html.parser.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/typara/celltexts.h"
#include "app/typara/placeholders.h"
#include "common/fontinformation.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// A summary of a plain regular font; aChange adjusts it.
std::unique_ptr<TFontSummary> MakeSummary(const std::function<void(TFontSummary&, TFontInformation&)>& aChange = {}) {
  // Each case gets a fresh summary, so a change made for one can't leak into the next.
  auto summary = std::make_unique<TFontSummary>();
  auto info = std::make_unique<TFontInformation>();
  info->fFamilyPref = "Sample Sans";
  info->fSubFamilyPref = "Regular";
  info->fFullFontName = "Sample Sans";
  info->fFontType = TFontType::ftOpenTypeTT;
  // Thousandths: 1500 is expected to print as "1.500", and 2000 as "2.000".
  info->fVersion = 1500;
  info->fGlyphCount = 300;
  info->fCharCount = 250;
  info->fFoundryStr = "Sample Foundry";
  info->fEmbedding = 0;
  info->fWeight = 400;
  info->fWidth = 5;
  info->fOS2Version = 4;
  info->fTypoAscender = 760;
  info->fTypoDescender = -240;
  info->fTypoLineGap = 200;
  info->fCapHeight = 700;
  info->fxheight = 500;
  // 1536 bytes are one and a half times 1024, which gives "1.50 KB" and shows both decimals.
  summary->FontStatus().FileSize = 1536;
  summary->SetFontInfoEx(std::move(info));
  // Runs last, after the summary has taken over the information, so the change overrides the
  // defaults above in the object that will be expanded. An empty function is skipped, since
  // calling one would throw.
  if (aChange) aChange(*summary, *summary->FontInfo());
  return summary;
}

std::string Expand(std::string_view aText, const std::function<void(TFontSummary&, TFontInformation&)>& aChange = {},
                   bool aHtml = false) {
  // The summary is held in a local so that it lives through the expansion; the result is a string
  // of its own.
  auto summary = MakeSummary(aChange);
  return ExpandSummaryPlaceholders(aText, *summary, aHtml);
}

TEST(FontPlaceholders, ValueOfEachPlaceholderByCase) {
  using Change = std::function<void(TFontSummary&, TFontInformation&)>;
  struct Case {
    const char* text;
    Change change;
    std::string expected;
  };
  const std::string copy100(100, 'c');
  // 96 + 1 + 4 = 101 characters, one over the limit of 100, with the blank placed exactly where
  // the cut falls.
  const std::string copy101 = std::string(96, 'c') + " xxxx";
  const std::vector<Case> cases = {
      {"{font_name}|{Full_Font_Name}|{FONT_FAMILY}|{FONT_STYLE}", {}, "Sample Sans Regular|Sample Sans|Sample Sans|Regular"},
      {"{FONT_VERSION}", {}, "1.500"},
      {"{FONT_VERSION}", [](TFontSummary&, TFontInformation& i) { i.fVersion = static_cast<uint32_t>(-1); }, "--"},
      {"{FONT_VERSION}", [](TFontSummary&, TFontInformation& i) { i.fVersion = 2000; }, "2.000"},
      {"{FONT_TYPE}", {}, "OpenType TT"},
      {"{FONT_TYPE}",
       [](TFontSummary&, TFontInformation& i) {
         i.fFontType = TFontType::ftOpenTypeCFF;
         // The variation flag adds " (VAR)" to whichever type name was chosen.
         i.fVariation = kFlagYes;
       },
       "OpenType CFF (VAR)"},
      {"{FONT_TYPE}", [](TFontSummary&, TFontInformation& i) { i.fFontType = static_cast<TFontType>(9); }, "Unknown"},
      {"{FONT_GLYPHS} {FONT_CHARS} {FONT_FOUNDRY}", {}, "300 250 Sample Foundry"},
      {"{FONT_WEIGHT}", {}, "Normal"},
      {"{FONT_WEIGHT}", [](TFontSummary&, TFontInformation& i) { i.fWeight = 450; }, "Medium (450)"},
      {"{FONT_WEIGHT}", [](TFontSummary&, TFontInformation& i) { i.fWeight = 0; }, " (0)"},
      {"{FONT_WEIGHT}", [](TFontSummary&, TFontInformation& i) { i.fWeight = 950; }, "Extra-black"},
      {"{FONT_WEIGHT}", [](TFontSummary&, TFontInformation& i) { i.fWeight = 1001; }, " (1001)"},
      {"{FONT_EMBEDDING}", {}, "Installable"},
      {"{FONT_EMBEDDING}", [](TFontSummary&, TFontInformation& i) { i.fEmbedding = 0x104; },
       "Print and preview, No subsetting"},
      {"{FONT_EMBEDDING}", [](TFontSummary&, TFontInformation& i) { i.fEmbedding = 0xC; }, "Editable"},
      {"{FONT_EMBEDDING}", [](TFontSummary&, TFontInformation& i) { i.fEmbedding = 0x202; },
       "Restricted license, Bitmap only"},
      {"{FONT_EMBEDDING}", [](TFontSummary&, TFontInformation& i) { i.fEmbedding = -1; }, "--"},
      {"{FONT_WIDTH}", {}, "Medium"},
      {"{FONT_WIDTH}", [](TFontSummary&, TFontInformation& i) { i.fWidth = 10; }, "--"},
      {"{FONT_OS2_VERSION} {FONT_TYPO_ASCENDER} {FONT_TYPO_DESCENDER} {FONT_TYPO_LINEGAP} {FONT_CAP_HEIGHT} "
       "{FONT_X_HEIGHT}",
       {}, "4 760 -240 200 700 500"},
      {"{FONT_FILE_SIZE_BYTES} {FONT_FILE_SIZE}", {}, "1536 1.50 KB"},
      {"{FONT_GROUPS}|{FONT_GROUPS_FULL}", {}, "<None>|<None>"},
      {"{FONT_GROUPS}|{FONT_GROUPS_FULL}",
       [](TFontSummary& s, TFontInformation&) {
         // The short name and the full path differ here, so the two group placeholders can be told
         // apart; the second group has the same text for both.
         s.Groups().Add(1, "Serif", "Work\\Serif");
         s.Groups().Add(2, "Logos", "Logos");
       },
       "Serif - Logos|Work\\Serif - Logos"},
      {"{FONT_COPYRIGHT_100}", [&](TFontSummary&, TFontInformation& i) { i.ExtendedNaming().Copyright = copy100; },
       copy100},
      // 101 characters: the first 97 less the trailing blank, then "...".
      {"{FONT_COPYRIGHT_100}", [&](TFontSummary&, TFontInformation& i) { i.ExtendedNaming().Copyright = copy101; },
       (std::string(96, 'c') + "...")},
      {"{FONT_COPYRIGHT}", [&](TFontSummary&, TFontInformation& i) { i.ExtendedNaming().Copyright = copy101; },
       copy101},
      {"{FONT_TRADEMARK_150}|{FONT_TRADEMARK}",
       [](TFontSummary&, TFontInformation& i) { i.ExtendedNaming().Trademark = "TM"; }, "TM|TM"},
      {"{FONT_VENDOR}|{FONT_DESIGNER}",
       [](TFontSummary&, TFontInformation& i) {
         i.ExtendedNaming().Manufacturer = "Type & Co";
         i.ExtendedNaming().URLVendor = "example.com";
         // 50 characters come out as 39 and "...", so this placeholder shortens even without a
         // length in its name.
         i.ExtendedNaming().Designer = std::string(50, 'd');
       },
       (std::string("Type & Co|") + std::string(39, 'd') + "...")},
      {"{SAMPLE_TEXT} {FONT_PANOSE}",
       [](TFontSummary&, TFontInformation& i) {
         // The sample text holds a placeholder itself, which must come out literally: inserted
         // values are not expanded again.
         i.fSampleText = "Try {FONT_NAME}";
         i.fPanose.FamilyType = 2;
         // 11 is printed as the hexadecimal digit B; the eight members left unset print as 0.
         i.fPanose.SerifStyle = 11;
       },
       "Try {FONT_NAME} 2-B-0-0-0-0-0-0-0-0"},
      {"{UNKNOWN} {FONT_NAME", {}, "{UNKNOWN} {FONT_NAME"},
  };
  for (const Case& c : cases) {
    // Several cases share the same text, so a failure is told apart by its expected value as well
    // as by this trace.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Expand(c.text, c.change), c.expected);
  }
}

TEST(FontPlaceholders, SummaryWithoutInformationGivesEmptyValues) {
  TFontSummary summary;
  // The name joins family and style with a blank, and with both empty that blank is all that
  // remains between the brackets.
  EXPECT_EQ(ExpandSummaryPlaceholders("[{FONT_NAME}] {FONT_EMBEDDING} {FONT_GROUPS}", summary, false), "[ ] -- <None>");
}

// Tag names come from the tag manager once and stay in the summary.
TEST(FontPlaceholders, TagNamesAreAskedForOnce) {
  struct Tags : ITagNameSource {
    int calls = 0;
    bool IdsToStrings(std::string& aTags, TCardinalList& aTagIds) override {
      ++calls;
      // The ids must be read before the next line overwrites the same string with the names.
      aTagIds.FromCommaSeparated(aTags);
      // Any input but the original ids gives "?", so passing the stored names back in as ids would
      // show up in the result.
      aTags = aTags == "3,9" ? "Display, Serif" : "?";
      return false;
    }
  } tags;
  auto summary = MakeSummary([](TFontSummary& s, TFontInformation&) { s.TagString = "3,9"; });
  EXPECT_EQ(ExpandSummaryPlaceholders("{FONT_TAGS}", *summary, false, &tags), "Display, Serif");
  // The other letter case and HTML mode must reuse the names stored by the call before; nothing in
  // them needs escaping, so the text is the same.
  EXPECT_EQ(ExpandSummaryPlaceholders("{font_tags}", *summary, true, &tags), "Display, Serif");
  EXPECT_EQ(tags.calls, 1);
}

TEST(FontPlaceholders, HtmlEscapingByCodePoint) {
  struct Case {
    std::string text, expected;
  };
  // The bytes C3 A9 decode to U+00E9, which is 233, and the four-byte sequence to U+1F600, which
  // is 128512. A lone C3 becomes one U+FFFD (65533) and the blank after it survives; ED A0 80
  // would encode a surrogate, which UTF-8 forbids, so each of its three bytes is replaced. The
  // single quote stays as it is, so escaped values belong in double-quoted attributes.
  const std::vector<Case> cases = {
      {"a & b", "a &amp; b"},
      {"<i class=\"x\">'", "&lt;i class=&quot;x&quot;&gt;'"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"one\r\ntwo", "one&#13;&#10;two"},
      {"\xF0\x9F\x98\x80", "&#128512;"},
      {"~\x7F", "~&#127;"},
      {"bad \xC3 byte \xED\xA0\x80", "bad &#65533; byte &#65533;&#65533;&#65533;"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeHtmlText(c.text), c.expected) << c.text;
}

TEST(FontPlaceholders, LinksBySchemeAndForm) {
  struct Case {
    const char* text;
    const char* url;
    const char* title;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {" Type & Co ", " example.com/a?b=1&c=2 ", "Type & Co",
       "<a href=\"http://example.com/a?b=1&amp;c=2\" title=\"Type &amp; Co\">Type &amp; Co</a>"},
      {"", "https://example.org", "", "<a href=\"https://example.org\" title=\"\">https://example.org</a>"},
      {"Mail", "mailto:type@example.org", "t", "<a href=\"mailto:type@example.org\" title=\"t\">Mail</a>"},
      {"Local", "./fonts/a.html", "", "<a href=\"./fonts/a.html\" title=\"\">Local</a>"},
      {"Abs", "/x", "", "<a href=\"/x\" title=\"\">Abs</a>"},
      {"No URL", "", "", "No URL"},
      {"<b>Evil</b>", "javascript:alert(1)", "", "&lt;b&gt;Evil&lt;/b&gt;"},
      {"Evil", "JavaScript:alert(1)", "", "Evil"},
      {"Evil", "data:text/html,<script>", "", "Evil"},
      {"Evil", "java\tscript:alert(1)", "", "Evil"},
      {"Quote", "http://example.com/\"onmouseover=\"x", "",
       "<a href=\"http://example.com/&quot;onmouseover=&quot;x\" title=\"\">Quote</a>"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeHtmlLink(c.text, c.url, c.title), c.expected) << c.url;
}

TEST(FontPlaceholders, HtmlModeEscapesValuesAndLinksVendors) {
  const auto hostile = [](TFontSummary&, TFontInformation& i) {
    i.fFamilyPref = "<script>alert(1)</script>";
    i.fSubFamilyPref = "{FONT_COPYRIGHT}";
    // The leading quote and bracket would end the title attribute in the page below, which uses
    // this value both inside an attribute and as text.
    i.ExtendedNaming().Copyright = "\"><img src=x onerror=alert(1)>";
    i.ExtendedNaming().Manufacturer = "Type & Co";
    i.ExtendedNaming().URLVendor = "example.com";
    i.ExtendedNaming().Designer = "<b>Designer</b>";
    i.ExtendedNaming().URLDesigner = "javascript:alert(document.cookie)";
  };
  EXPECT_EQ(Expand("{FONT_VENDOR}", hostile, true),
            "<a href=\"http://example.com\" title=\"Type &amp; Co\">Type &amp; Co</a>");
  EXPECT_EQ(Expand("{FONT_VENDOR}", hostile, false), "Type & Co");
  // Without a vendor address there is no link, but the name is still escaped.
  EXPECT_EQ(Expand("{FONT_VENDOR}",
                   [](TFontSummary&, TFontInformation& i) { i.ExtendedNaming().Manufacturer = "A & B"; }, true),
            "A &amp; B");
  // A value that holds a placeholder stays literal.
  EXPECT_EQ(Expand("{FONT_STYLE}", hostile, false), "{FONT_COPYRIGHT}");

  // The page read back by Python's HTML parser: only the template's own elements, and the one link
  // points to the vendor's http address.
  const std::string page = Expand(
      "<html><body><p title=\"{FONT_COPYRIGHT}\">{FONT_NAME}</p><p>{FONT_VENDOR} {FONT_DESIGNER}</p>"
      "<p>{FONT_COPYRIGHT}</p></body></html>",
      hostile, true);
  // Prints one line per start tag: its name, a blank, and just those of href, onerror and src that
  // it has. The title is therefore left out of the expected output.
  const std::string script =
      "import sys\nfrom html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "  def handle_starttag(self, tag, attrs):\n"
      "    print(tag, ' '.join(k + '=' + (v or '') for k, v in attrs if k in ('href', 'onerror', 'src')))\n"
      "P().feed(sys.stdin.read())\n";
  // Starts as a failure, so the check below can't pass on a status that was never set.
  int status = -1;
  // The page goes through printf as an argument to '%s', so percent signs and backslashes in it
  // are not interpreted. Python's error output joins the result and is shown if the status is not
  // 0.
  const std::string out = vt::RunCommand("printf '%s' " + vt::ShellQuote(page) + " | /usr/bin/python3 -c " +
                                             vt::ShellQuote(script) + " 2>&1",
                                         &status);
  ASSERT_EQ(status, 0) << out;
  // Tags appear in document order, so an element made from a font value would add a line. The
  // designer adds none: its address is refused and its markup is escaped.
  EXPECT_EQ(out, "html \nbody \np \np \na href=http://example.com\np \n") << page;
}

TEST(FontPlaceholders, ReplacePlaceholderIgnoresCaseAndDoesNotRescan) {
  // The value matches the placeholder itself, so scanning it again would never end.
  EXPECT_EQ(ReplacePlaceholder("{Title} and {TITLE}", "{title}", "{TITLE}", false), "{TITLE} and {TITLE}");
  // Escaping applies to the inserted value alone; the angle brackets of the surrounding text stay.
  EXPECT_EQ(ReplacePlaceholder("<{x}>", "{X}", "a&b", true), "<a&amp;b>");
  // An empty placeholder would match at every position, so the text is returned unchanged.
  EXPECT_EQ(ReplacePlaceholder("abc", "", "x", false), "abc");
}

}  // namespace
}  // namespace vm::app
