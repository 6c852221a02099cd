// The clipboard's RTF documents, checked against their exact form and read back by unrtf, and the
// go-to-code-point dialog's parse and OK rule, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <filesystem>
#include <string>

#include "app/forms/gotocodepoint.h"
#include "app/tests/qtapp.h"
#include "app/utils/codepoints.h"
#include "app/utils/rtf.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

std::string Utf8(std::u16string_view aText) { return QString::fromUtf16(aText.data(), aText.size()).toStdString(); }

std::u16string Utf16(const std::string& aText) { return QString::fromStdString(aText).toStdU16String(); }

// The text unrtf reads from the document (its banner comments dropped).
std::string UnrtfText(const std::string& aRtf) {
  const std::filesystem::path file = vt::TestRoot() / "copy.rtf";
  vt::WriteWholeFile(file, aRtf);
  const std::string out = vt::RunCommand("unrtf --text --nopict " + vt::ShellQuote(file.string()) + " 2>/dev/null");
  std::string text;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    if (!line.starts_with("###") && !line.starts_with("-----")) text += line + "\n";
    pos = end + 1;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

TEST(Rtf, CharactersAreEncodedAsSevenBitText) {
  const struct {
    char16_t c;
    const char* rtf;
  } cases[] = {
      {u'a', "a"},        {u'{', "\\{"},         {u'}', "\\}"},         {u'\\', "\\\\"},
      {u'\t', "\\'09"},   {u'\x7f', "\\'7f"},    {u'\xe9', "\\'e9"},    {u'\xff', "\\'ff"},
      {0x100, "\\u256\\'3f"}, {0x20AC, "\\u8364\\'3f"}, {0x8000, "\\u-32768\\'3f"}, {0xFFFD, "\\u-3\\'3f"},
      {0xD83D, "\\u-10179\\'3f"},  // a surrogate half, written on its own
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(RtfEncodeChar(c.c)), c.rtf) << static_cast<int>(c.c);
}

TEST(Rtf, DocumentsHaveTheirFontTableStyleAndBreaks) {
  const struct {
    std::u16string text;
    std::u16string font;
    TRtfFontStyles style;
    int size;
    bool symbol, breakAfterLast;
    const char* rtf;
  } cases[] = {
      {u"Ab\r\n\xe9", u"Liberation Sans", rfsBold, 12, false, false,
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Liberation Sans;}}\r\n"
       "\\pard\\b\\f0\\fs24 Ab\\par\r\n\\b\\f0\\fs24 \\'e9}"},
      {u"", u"Sans", 0, 12, false, false, "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl}\r\n\\pard}"},
      {u"", u"Sans", 0, 12, true, false,
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset2 Sans;}}\r\n\\pard}"},
      // An empty line gives its break only; CR, LF and CR LF all break; no empty last line.
      {u"a\n\nb\rc\r\n", u"Sans", rfsBold | rfsItalic, 10, false, false,
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Sans;}}\r\n"
       "\\pard\\b\\i\\f0\\fs20 a\\par\r\n\\par\r\n\\b\\i\\f0\\fs20 b\\par\r\n\\b\\i\\f0\\fs20 c}"},
      {u"x\ny", u"Symbols", 0, 9, true, true,
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset2 Symbols;}}\r\n"
       "\\pard\\f0\\fs18 x\\par\r\n\\f0\\fs18 y\\par\r\n}"},
      // A font name cannot end its entry or add control words; non-ASCII names keep their letters.
      {u"z", u"Evil}{\\b;\\par Caf\xe9 \x4e2d", 0, 12, false, false,
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Evil\\}\\{\\\\b\\'3b\\\\par Caf\\'e9 "
       "\\u20013\\'3f;}}\r\n\\pard\\f0\\fs24 z}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildRtf(c.text, c.font, c.style, c.size, c.symbol, c.breakAfterLast), c.rtf) << Utf8(c.text);
  }
}

TEST(Rtf, AWordProcessorReadsTheTextBack) {
  if (vt::RunCommand("command -v unrtf").empty()) GTEST_SKIP() << "unrtf is not installed";
  const struct {
    std::string text;
    std::string font;
  } cases[] = {
      {"The quick brown fox", "DejaVu Sans"},
      {"{braces} and \\backslashes\\", "Name {with} \\braces\\; and more"},
      {"two\nlines", "Sans"},
  };
  for (const auto& c : cases) {
    const std::string rtf = BuildRtf(Utf16(c.text), Utf16(c.font), rfsItalic, 14, false, false);
    EXPECT_EQ(UnrtfText(rtf), c.text) << rtf;
    // One entry in the font table whatever the name holds.
    const std::string html = vt::RunCommand("unrtf --html " + vt::ShellQuote((vt::TestRoot() / "copy.rtf").string()) + " 2>/dev/null");
    EXPECT_NE(html.find("font table contains 1 fonts total"), std::string::npos) << html;
  }
}

TEST(Rtf, CopyPutsTheTextAndOnlyWhenAskedTheDocument) {
  vt::TestApplication();
  QClipboard* clipboard = QGuiApplication::clipboard();
  CopyTextToClipboard(u"Grüße {x}", true, u"DejaVu Sans", rfsBold, false, 12);
  const QMimeData* data = clipboard->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text().toStdString(), "Grüße {x}");
  EXPECT_EQ(data->data(kRtfMimeType).toStdString(), BuildRtf(u"Grüße {x}", u"DejaVu Sans", rfsBold, 12, false, false));
  CopyTextToClipboard(u"plain", false, u"DejaVu Sans", 0, false, 12);
  data = clipboard->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text().toStdString(), "plain");
  EXPECT_FALSE(data->hasFormat(kRtfMimeType));  // the former document went with the rest
}

TEST(GoToCodepoint, TextsGiveTheCodePointTypedOrTheCharacter) {
  const struct {
    std::u16string text;
    int32_t codepoint;
  } cases[] = {
      {u"65", 65},          {u"$41", 65},        {u"0x41", 65},      {u" 0X41 ", 65},   {u"A", 65},
      {u" ", 32},           {u"", -1},           {u"0", 0},          {u"1114111", 0x10FFFF},
      {u"0x110000", -1},    {u"U+110000", -1},   {u"99999999999", -1},
      // The forms users type: "U+" in any case, bare hexadecimal with a letter, a digit alone.
      {u"U+6F22", 0x6F22},  {u" u+6f22 ", 0x6F22}, {u"6F22", 0x6F22}, {u"6f22", 0x6F22}, {u"AB", 0xAB},
      {u"6", 6},            {u"\x6F22", 0x6F22},  // the character itself
      {u"\U0001F600", 0x1F600}, {u"U+1F600", 0x1F600},
      // Neither a number nor one character.
      {u"-5", -1},          {u"U+", -1},         {u"U+6G22", -1},    {u"6F 22", -1},    {u"0x", -1},
      {u"\U0001F600x", -1}, {u"\xe9t\xe9", -1}, {u"\xd83d", -1},  {u"$FFFFFFFF", -1}, {u"hello", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CodepointFromText(c.text), c.codepoint) << Utf8(c.text);
}

TEST(GoToCodepoint, OkClosesOnlyOnACodePoint) {
  vt::TestApplication();
  TGoToCodepointForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Go to Codepoint (or nearby)");
  EXPECT_TRUE(form.lblProblem->isHidden());
  // A text that is neither a code point nor one character keeps the dialog open and says so.
  for (const char* text : {"", "0x110000", "U+6G22", "Hello"}) {
    form.edCodepoint->setText(text);
    form.btnOk->click();
    EXPECT_EQ(form.ModalResult(), 0) << text;
    EXPECT_FALSE(form.lblProblem->isHidden()) << text;
    EXPECT_EQ(form.lblProblem->text().toStdString(),
              "\"" + std::string(text) + "\" is neither a code point (such as U+6F22, 6F22, 0x6F22 or 28450) nor one character.");
  }
  form.edCodepoint->setText("U+1F600");
  form.btnOk->click();
  EXPECT_EQ(form.ModalResult(), mrOk);
  EXPECT_EQ(form.Codepoint(), 0x1F600);
}

}  // namespace
}  // namespace vm::app
