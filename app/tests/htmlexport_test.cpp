// The HTML catalogue's pieces without the service: letter sections, the alphabet and page bars of
// the layout's examples, preview names, type icons, the escaping of outside text, templates in
// their encodings, and the PNG writer read back by hand and through PIL (pnginfo.py).
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <regex>

#include "app/export/htmlgenerator.h"
#include "app/export/pngwriter.h"
#include "app/typara/placeholders.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// The page bar as "Prev 1 ... [12] 13 ..." (links by their text, the current page in brackets),
// each link checked against the page it names.
std::string Bar(int aSection, int aFonts, int aPerPage, int aPage) {
  std::string bar = PageBar(aSection, aFonts, aPerPage, aPage);
  // The three captures are the section key, the page number and the link's text. A link in another
  // form doesn't match, stays in the result as markup and fails the comparison.
  const std::regex link("<a href=\"\\./fonts-([a-z]+)-([0-9]+)\\.html\">([^<]*)</a>");
  std::string out;
  for (std::sregex_iterator it(bar.begin(), bar.end(), link), end; it != end; ++it) {
    const std::string text = (*it)[3];
    EXPECT_EQ((*it)[1].str(), SectionKey(aSection));
    const int target = std::stoi((*it)[2]);
    // A numbered link must lead to the page it shows. Prev and Next have no number in their text,
    // so their targets are checked against the current page.
    if (text == "Prev") EXPECT_EQ(target, aPage - 1);
    else if (text == "Next") EXPECT_EQ(target, aPage + 1);
    else EXPECT_EQ(std::to_string(target), text);
  }
  // The iterator above refers to bar, so bar may only be changed after the loop.
  bar = std::regex_replace(bar, link, "$3");
  bar = std::regex_replace(bar, std::regex("<span class=\"hot\">([0-9]+)</span>"), "[$1]");
  for (const char c : bar) out += c;
  return out;
}

TEST(HtmlCatalogue, SectionsAndBars) {
  // Sections 1 to 26 are the letters in either case, and 0 is for names starting with a digit.
  // Everything else goes to 27: an empty name, a dash, and also an accented letter, which is not
  // sorted under its base letter.
  const std::pair<std::string, int> sections[] = {{"Arial", 1}, {"zapf", 26}, {"7 Segment", 0}, {"", 27},
                                                  {"\xC3\xA9lan", 27}, {"-dash", 27}, {"Z", 26}};
  for (const auto& [family, section] : sections) EXPECT_EQ(LetterSection(family), section) << family;
  EXPECT_EQ(SectionPageName(0, 2), "fonts-no-2.html");
  EXPECT_EQ(SectionPageName(27, 1), "fonts-un-1.html");
  EXPECT_EQ(SectionTitle(2), "Fonts starting with letter B");

  std::vector<int> counts(kSectionCount, 0);
  // -1 marks no section as current. With no fonts at all the letters and # remain as plain text,
  // while the ? of section 27 appears only once that section has fonts.
  std::string empty = AlphabetBar(counts, -1);
  EXPECT_EQ(empty, "# A B C D E F G H I J K L M N O P Q R S T U V W X Y Z");
  counts[2] = 120;
  counts[27] = 1;
  const std::string bar = AlphabetBar(counts, 27);
  EXPECT_NE(bar.find("A <a href=\"./fonts-b-1.html\" title=\"120 fonts\">B</a> C"), std::string::npos) << bar;
  EXPECT_EQ(bar.substr(bar.size() - 28), "Z <span class=\"hot\">?</span>");

  // 120 fonts at 50 a page make three pages, the last with 20. Prev is left out on the first page
  // and Next on the last.
  EXPECT_EQ(Bar(2, 120, 50, 2), "Prev 1 [2] 3  Next");
  EXPECT_EQ(Bar(2, 120, 50, 1), "[1] 2 3  Next");
  EXPECT_EQ(Bar(2, 120, 50, 3), "Prev 1 2 [3] ");
  std::string all11, all30;
  for (int i = 1; i <= 40; ++i) {
    all11 += (i == 11 ? "[11]" : std::to_string(i)) + " ";
    all30 += (i == 30 ? "[30]" : std::to_string(i)) + " ";
  }
  EXPECT_EQ(Bar(5, 400, 10, 11), "Prev " + all11 + "... 40 Next");
  // Around page 12 the bar shows nine pages on either side, 3 to 21, and adds the first and the
  // last page outside that range.
  EXPECT_EQ(Bar(5, 400, 10, 12), "Prev 1... 3 4 5 6 7 8 9 10 11 [12] 13 14 15 16 17 18 19 20 21 ... 40 Next");
  EXPECT_EQ(Bar(5, 400, 10, 30), "Prev 1... " + all30 + " Next");
  // A page size far above the number of fonts gives a single page with neither Prev nor Next.
  EXPECT_EQ(Bar(5, 400, 999999999, 1), "[1] ");
}

TEST(HtmlCatalogue, PreviewNamesIconsAndColours) {
  // The object remembers the names it has given out, so one instance must serve a whole catalogue,
  // or two fonts could get the same picture file.
  TPreviewNames names;
  EXPECT_EQ(names.Next("Arial"), "arial.png");
  EXPECT_EQ(names.Next("Arial"), "arial1.png");
  EXPECT_EQ(names.Next("Arial"), "arial2.png");
  // No character of this name can be used, so a fixed name takes its place.
  EXPECT_EQ(names.Next("!?*"), "font.png");
  // Spaces become underscores, while the hyphen and the accented letter are dropped. The last
  // underscore is the space before that letter. The next name is cut to 32 characters, which also
  // removes its final b.
  EXPECT_EQ(names.Next("DejaVu Sans Bold-Oblique \xC3\xA9"), "dejavu_sans_boldoblique_.png");
  EXPECT_EQ(names.Next(std::string(40, 'a') + "b"), std::string(32, 'a') + ".png");
  const std::tuple<int, bool, std::string> icons[] = {{1, false, "ft-tt"}, {2, true, "ft-ot-ttf-var"}, {3, false, "ft-ot-cff"},
                                                      {7, false, "ft-ttc"}, {5, false, "ft-ps"}, {0, true, "ft-unknown-var"}};
  for (const auto& [type, variable, name] : icons) EXPECT_EQ(TypeIconName(type, variable), name);
  // The lowest byte is red, so 0xFF is pure red and not blue.
  EXPECT_EQ(ColorFromValue(0x000000FF), QColor(255, 0, 0));
  // As 32 bits this is 0xFF000005. Read as a plain colour it would be nearly black, so negative
  // values must be resolved separately.
  EXPECT_EQ(ColorFromValue(-16777211), QColor(255, 255, 255)) << "the system window colour";
}

TEST(HtmlCatalogue, OutsideTextIsEscaped) {
  // Non-ASCII characters become decimal references by code point, so the four bytes of the last
  // character in the first row give one reference, 128512. The apostrophe stays as it is, so
  // escaped text fits only attributes in double quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"a & b", "a &amp; b"}, {"\xC3\xA9", "&#233;"}, {"x\r\ny", "x&#13;&#10;y"}, {"\xF0\x9F\x98\x80", "&#128512;"},
      {"<\"'>", "&lt;&quot;'&gt;"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeHtmlText(in), out) << in;
  EXPECT_EQ(MakeHtmlLink("x", "javascript:alert(1)", "t"), "x");
  EXPECT_EQ(MakeHtmlLink("x", "example.com", "t"), "<a href=\"http://example.com\" title=\"t\">x</a>");
}

TEST(HtmlCatalogue, TemplatesAreReadInTheirEncodingWithCrLf) {
  const fs::path dir = vt::TestRoot();
  // Without a byte order mark, and with bytes that are not valid UTF-8, the text is read as
  // Windows-1252, where 0x80 is the euro sign. The temporary stream closes at the end of the
  // statement, so the file is complete before it is read.
  std::ofstream(dir / "ansi.htf", std::ios::binary) << "caf\xE9\n\x80uro\nlast";
  EXPECT_EQ(ReadTemplate(dir / "ansi.htf"), "caf\xC3\xA9\r\n\xE2\x82\xACuro\r\nlast\r\n");
  // The literal is split because a hex escape takes every hex digit that follows, and "ca" would
  // become part of \xBF.
  std::ofstream(dir / "utf8.htf", std::ios::binary) << "\xEF\xBB\xBF" "caf\xC3\xA9\r\n";
  EXPECT_EQ(ReadTemplate(dir / "utf8.htf"), "caf\xC3\xA9\r\n");
  // The length is given because the text holds zero bytes, where a plain C string would end: two
  // bytes of mark and three characters of two bytes make 8.
  std::ofstream(dir / "utf16.htf", std::ios::binary) << std::string("\xFF\xFEh\0\xE9\0\n\0", 8);
  EXPECT_EQ(ReadTemplate(dir / "utf16.htf"), "h\xC3\xA9\r\n");
  EXPECT_THROW(ReadTemplate(dir / "missing.htf"), Exception);
  WritePage(dir / "page.html", "a\r\nb");
  std::ifstream in(dir / "page.html", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\xEF\xBB\xBF" "a\r\nb\r\n");
}

TEST(HtmlCatalogue, PngFilesReadBack) {
  // A row of 37 pixels takes 111 bytes as RGB but 148 in the image, so a writer that copies whole
  // scan lines would fail here. The single odd pixel, with three different channel values, shows
  // swapped channels or axes.
  QImage image(37, 5, QImage::Format_RGB32);
  image.fill(QColor(10, 20, 30));
  image.setPixelColor(3, 2, QColor(200, 100, 50));
  const fs::path plain = vt::TestRoot() / "plain.png", keyed = vt::TestRoot() / "keyed.png";
  WritePng(image, std::nullopt, plain);
  WritePng(image, QColor(10, 20, 30), keyed);
  const std::string info = vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(vt::SourcePath("app/tests/fixtures/pnginfo.py").string()) +
                                          " " + vt::ShellQuote(plain.string()) + " " + vt::ShellQuote(keyed.string()));
  // Both files are 8 bits per channel with colour type 2, RGB without alpha. Only the second has a
  // transparent colour, stored as one key colour.
  EXPECT_EQ(info, "37 5 8 2 - RGB -\n37 5 8 2 10,20,30 RGB (10, 20, 30)\n");
  QImage back(QString::fromStdString(keyed.string()));
  EXPECT_EQ(back.pixelColor(3, 2), QColor(200, 100, 50));
  // One pixel above the limit gives an empty string and no exception, so callers have to check the
  // result.
  EXPECT_EQ(EncodePng(QImage(kMaxPngSide + 1, 1, QImage::Format_RGB32), std::nullopt), "");
}

}  // namespace
}  // namespace vm::app
