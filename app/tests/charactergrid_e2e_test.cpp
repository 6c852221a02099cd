// The character grid panel against the real service with an indexed library: DejaVu Sans's blocks
// and their "(n of m)" counts beside fontTools' reading of the same character map against Debian's
// Blocks.txt and UnicodeData.txt, the cell sizes, the name search beside UnicodeData's names, one
// cell's ink and the zoom panel's character beside hb-view, fonts without a usable character map,
// the copies, and screenshots of the panel, its grid and the zoom dock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <sstream>

#include "app/controls/paintbox.h"
#include "app/forms/gotocodepoint.h"
#include "app/preview/charactergrid.h"
#include "app/preview/characterlistview.h"
#include "app/preview/fontinfo.h"
#include "app/preview/zoom.h"
#include "fontengine/qtdraw/tests/ink.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/process.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TCharacterGridFrame;
using app::TCharacterListView;
using app::TCharacterViewMode;
using moduletest::TMainLoop;
namespace vt = vm::testing;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kUcd = "/usr/share/unicode";

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A Python program over fontTools with the font's subtable of the summary's platform and encoding
// as "cmap" (the code points of glyphs other than .notdef), Blocks.txt as "blocks" (start, end,
// name) and UnicodeData's names as "names".
std::string RunOracle(const std::string& aBody, int32_t aPlatform, int32_t aEncoding, const std::string& aArgs = "") {
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "t = TTFont(sys.argv[1]); order = t.getGlyphOrder()\n"
      "sub = t['cmap'].getcmap(int(sys.argv[2]), int(sys.argv[3]))\n"
      "cmap = sorted(c for c, g in sub.cmap.items() if g != order[0] and c != 0xFFFF)\n"
      "blocks = []\n"
      "for line in open(sys.argv[4] + '/Blocks.txt', encoding='utf-8'):\n"
      "  line = line.split('#')[0].strip()\n"
      "  if not line: continue\n"
      "  r, n = line.split(';'); a, b = r.split('..'); blocks.append((int(a, 16), int(b, 16), n.strip()))\n"
      "names = {}; cats = {}\n"
      "for line in open(sys.argv[4] + '/UnicodeData.txt', encoding='utf-8'):\n"
      "  f = line.split(';'); names[int(f[0], 16)] = f[1]; cats[int(f[0], 16)] = f[2]\n" +
      aBody;
  int status = -1;
  const std::string out = vt::RunCommand("/usr/bin/python3 -c " + vt::ShellQuote(script) + " " + kDejaVu + " " +
                                             std::to_string(aPlatform) + " " + std::to_string(aEncoding) + " " + kUcd + aArgs +
                                             " 2>&1",
                                         &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

class CharacterGridE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(std::string(kUcd) + "/Blocks.txt")) GTEST_SKIP() << "unicode-data is not installed";
    IndexFontFolders({"/usr/share/fonts/truetype/dejavu"});
    if (HasFatalFailure()) return;
    const int32_t id = FontIdOf(kDejaVu);
    ASSERT_GT(id, 0);
    // The summary as the service makes it, through the summary generator.
    app::TComparisonItem item(fClient.Modules.fSummaryGenerator);
    item.SetFontId(id);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return item.Summary() != nullptr; }));
    fSummary.Assign(*item.Summary());
    ASSERT_NE(fSummary.FontInfo(), nullptr);
    ASSERT_FALSE(fSummary.FontInfo()->fCMAPData.empty());
  }
  std::unique_ptr<TCharacterGridFrame> Open(bool aShow = true) {
    auto frame = std::make_unique<TCharacterGridFrame>(&fClient.Modules, nullptr);
    frame->resize(420, 480);
    if (aShow) frame->show();
    frame->SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
    return frame;
  }
  // Glyphs black on white, the selection too, so that only the glyph is ink.
  static void InkPalette(QWidget& aWidget) {
    QPalette p = aWidget.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(group, QPalette::Base, Qt::white);
      p.setColor(group, QPalette::Text, Qt::black);
      p.setColor(group, QPalette::Highlight, Qt::white);
      p.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    aWidget.setPalette(p);
  }
  void Set(const char* aName, bool aValue) {
    Settings().WriteBool("charactergrid", aName, aValue);
  }
  int32_t Platform() const { return fSummary.FontInfo()->fPlatformId; }
  int32_t Encoding() const { return fSummary.FontInfo()->fEncodingId; }

  TFontSummary fSummary;
};

TEST_F(CharacterGridE2ETest, BlockCountsAreFontToolsCharactersAgainstBlocksTxt) {
  auto frame = Open();
  // Blocks the font has characters in, in file order, with "Reserved" fillers over gaps; m is
  // the larger of the block's named characters (control characters left out) and n.
  const std::string expected = RunOracle(
      "spans = []; nxt = 0\n"
      "for a, b, n in blocks:\n"
      "  if a > nxt: spans.append((nxt, a - 1, 'Reserved', a - nxt))\n"
      "  spans.append((a, b, n, sum(1 for c in names if a <= c <= b and cats[c] != 'Cc'))); nxt = b + 1\n"
      "for a, b, n, size in spans:\n"
      "  k = sum(1 for c in cmap if a <= c <= b)\n"
      "  if k: print('%s (%d of %d)' % (n, k, max(size, k)))\n",
      Platform(), Encoding());
  std::vector<std::string> shown, groups;
  for (int i = 0; i < frame->cmbUnicodeBlocks->count(); ++i) shown.push_back(frame->cmbUnicodeBlocks->itemText(i).toStdString());
  for (const auto& g : frame->CharacterListView()->Model().Groups()) groups.push_back(g.Caption);
  ASSERT_GT(shown.size(), 20u);
  EXPECT_EQ(shown, Lines(expected));
  EXPECT_EQ(groups, shown);
  EXPECT_EQ(frame->Caption(), "Characters (" + std::to_string(fSummary.FontInfo()->fCharCount) + ")");

  // Blocks step by step; the box follows.
  TCharacterListView& list = *frame->CharacterListView();
  list.SetActiveGroupIndex(0);
  EXPECT_FALSE(frame->acPreviousBlock->isEnabled());
  frame->acNextBlockExecute();
  EXPECT_EQ(list.ActiveGroupIndex(), 1);
  EXPECT_EQ(frame->cmbUnicodeBlocks->currentIndex(), 1);
  EXPECT_TRUE(frame->acPreviousBlock->isEnabled());
  frame->cmbUnicodeBlocks->setCurrentIndex(frame->cmbUnicodeBlocks->count() - 1);
  EXPECT_EQ(list.ActiveGroupIndex(), frame->cmbUnicodeBlocks->count() - 1);
  EXPECT_FALSE(frame->acNextBlock->isEnabled());

  // Glyph mode: one group of every glyph; the choice is kept.
  frame->acGlyphToggle->trigger();
  EXPECT_EQ(list.ViewMode(), TCharacterViewMode::vmGlyphs);
  ASSERT_EQ(frame->cmbUnicodeBlocks->count(), 1);
  EXPECT_EQ(frame->cmbUnicodeBlocks->itemText(0).toStdString(),
            std::to_string(fSummary.FontInfo()->fGlyphCount) + " glyphs");
  EXPECT_TRUE(Settings().ReadBool("charactergrid", "glyphtoggle", false));
  frame->acGlyphToggle->trigger();
  EXPECT_EQ(list.ViewMode(), TCharacterViewMode::vmCharacters);
}

TEST_F(CharacterGridE2ETest, CellSizesFollowTheGlyphSizeTheFactorAndTheWheel) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  ASSERT_EQ(list.logicalDpiX(), 96);
  const struct {
    int size;
    double factor;
    QSize cell;
    bool captions;
    double storedFactor;
  } cases[] = {
      {20, 1.0, {48, 58}, true, 1.0},   // 47.5 to 48, 52.5 to 52, + 6 for the captions
      {12, 1.0, {32, 36}, false, 1.0},  // 32.5 to 32, 35.5 to 36
      {20, 10, {198, 228}, true, 5.0},  // factor capped at 5
      {20, 0.1, {18, 18}, false, 0.2},  // and at 0.2
      {200, 1.0, {250, 288}, true, 1.0},  // size capped at 128
  };
  for (const auto& c : cases) {
    list.InitCellSize(c.size, c.factor);
    EXPECT_EQ(list.CellSize(), c.cell) << c.size << " " << c.factor;
    EXPECT_EQ(list.ShowCharMappingCaptionInCell(), c.captions) << c.size;
    EXPECT_EQ(list.SizeFactor(), c.storedFactor);
    EXPECT_EQ(list.Model().CellRect(0, 1).size(), c.cell);
  }
  EXPECT_EQ(Settings().ReadInteger("charactergrid", "charsize", 0), 128);

  const auto wheel = [&](int aDelta, Qt::KeyboardModifiers aModifiers) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, aDelta), Qt::NoButton, aModifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &e);
  };
  wheel(120, Qt::ControlModifier);  // at 128: stays
  EXPECT_EQ(list.GlyphCharacterSize(), 128);
  list.InitCellSize(20, 1.0);
  wheel(120, Qt::ControlModifier | Qt::ShiftModifier);  // the cell keeps its size
  EXPECT_EQ(list.GlyphCharacterSize(), 21);
  EXPECT_DOUBLE_EQ(list.SizeFactor(), 20.0 / 21);
  EXPECT_EQ(list.CellSize(), QSize(48, 58));
  wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(list.GlyphCharacterSize(), 20);
  EXPECT_EQ(frame->cmbPreviewSize->currentText(), "20");
  frame->cmbPreviewSize->setEditText("36");
  frame->cmbPreviewSizeSelect();
  EXPECT_EQ(list.GlyphCharacterSize(), 36);
  frame->cmbPreviewSize->setEditText("");
  frame->cmbPreviewSizeSelect();  // empty: unchanged
  EXPECT_EQ(list.GlyphCharacterSize(), 36);
  frame->ResetFontSize();
  EXPECT_EQ(list.GlyphCharacterSize(), 20);
  EXPECT_EQ(list.SizeFactor(), 1.0);
}

TEST_F(CharacterGridE2ETest, NameSearchFindsUnicodeDataNamesOfTheFontsCharacters) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  const char* const searches[] = {"snowman", "arrow", "HEBREW", "greek small letter"};
  // For each search: the first and the last character of the font whose name holds it, and the
  // first after the first.
  std::string body = "for s in sys.argv[5:]:\n"
                     "  hits = [c for c in cmap if s.upper() in names.get(c, '')]\n"
                     "  print(hits[0] if hits else -1); print(hits[-1] if hits else -1); print(hits[1] if len(hits) > 1 else -1)\n";
  std::string args;
  for (const char* s : searches) args += " " + vt::ShellQuote(s);
  // The searches travel as extra arguments of the oracle.
  std::istringstream expected(RunOracle(body, Platform(), Encoding(), args));
  for (const char* s : searches) {
    SCOPED_TRACE(s);
    std::string first, last, second;
    std::getline(expected, first), std::getline(expected, last), std::getline(expected, second);
    const std::u16string text = QString(s).toStdU16String();
    EXPECT_EQ(list.FindByName(text, false, false), std::stoll(first));
    EXPECT_EQ(list.FindByName(text, true, false), std::stoll(last));
    list.SetSelectedCharacterCodePoint(std::stoll(first));
    EXPECT_EQ(list.FindByName(text, false, true), std::stoll(second));
  }

  // Through the search bar: Next from the last match wraps round after asking.
  frame->acGoToCodepoint->setChecked(true);
  frame->SetSearchBy(2);
  EXPECT_TRUE(frame->acSearchNext->isVisible());
  EXPECT_FALSE(frame->acSearchFind->isVisible());
  frame->edSearch->setEditText("arrow");
  list.SetSelectedCharacterCodePoint(list.FindByName(u"arrow", true, false));
  const int64_t last = list.SelectedCharacterCodePoint();
  {
    vt::TRecordedMessages messages(mrYes);
    frame->acSearchNextExecute();
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], "\"arrow\" not found. Continue search from first character?");
  }
  EXPECT_EQ(list.SelectedCharacterCodePoint(), list.FindByName(u"arrow", false, false));
  EXPECT_NE(list.SelectedCharacterCodePoint(), last);
  {
    vt::TRecordedMessages messages(mrYes);
    frame->edSearch->setEditText("cjk unified");
    frame->acSearchNextExecute();
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], "\"cjk unified\" not found.");
  }
}

TEST_F(CharacterGridE2ETest, FindByCodePointOrCharacterTakesTheNearestMappedCharacter) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  frame->acGoToCodepoint->setChecked(true);
  const struct {
    int by;
    const char* text;
    int64_t selected;  // -1: a message instead
    const char* message;
  } cases[] = {
      {0, "65", 'A', ""},
      {0, "$263A", 0x263A, ""},
      {0, "0x41", 'A', ""},
      {0, "-1", -1, "\"-1\" is not a valid codepoint."},
      {0, "U+263A", 0x263A, ""},
      {0, "263a", 0x263A, ""},  // hexadecimal digits with a letter among them
      {0, "abz", -1, "\"abz\" is not a valid codepoint."},
      {1, "Ab", 'A', ""},
      {1, "\xe4\xb8\x80", -1, "Character \"\xe4\xb8\x80\" not found."},  // U+4E00: not in the font
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    list.SetSelectedCharacterCodePoint('z');
    frame->SetSearchBy(c.by);
    frame->edSearch->setEditText(QString::fromUtf8(c.text));
    vt::TRecordedMessages messages(mrOk);
    frame->acSearchFindExecute();
    if (c.selected >= 0) {
      EXPECT_TRUE(messages.Messages.empty());
      EXPECT_EQ(list.SelectedCharacterCodePoint(), c.selected);
    } else {
      ASSERT_EQ(messages.Messages.size(), 1u);
      EXPECT_EQ(messages.Messages[0], c.message);
      EXPECT_EQ(list.SelectedCharacterCodePoint(), 'z');
    }
  }
  // A code point the font lacks: the next mapped one above it (fontTools' answer).
  const std::string next = RunOracle("print(min(c for c in cmap if c > 0x0380))\n", Platform(), Encoding());
  list.SetSelectedCharacterCodePoint(0x0380);
  EXPECT_EQ(list.SelectedCharacterCodePoint(), std::stoll(next));
  EXPECT_EQ(Settings().ReadInteger("charactergrid", "fallback", 0), std::stoll(next));
  // The next font takes the remembered character.
  frame->SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  EXPECT_EQ(list.SelectedCharacterCodePoint(), std::stoll(next));
}

TEST_F(CharacterGridE2ETest, TheGoToDialogSelectsTheCodePointAndRefusesOnesOutsideUnicode) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  frame->acGlyphToggle->trigger();  // from glyph mode too
  ASSERT_EQ(list.ViewMode(), TCharacterViewMode::vmGlyphs);
  // 0x110000 is refused (OK leaves the dialog open); then a character typed as itself.
  std::vector<bool> stayedOpen;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<app::TGoToCodepointForm*>(aModal);
    ASSERT_NE(dialog, nullptr);
    dialog->edCodepoint->setText("0x110000");
    dialog->btnOk->click();
    stayedOpen.push_back(dialog->isVisible());
    dialog->edCodepoint->setText("\u263a");
    dialog->btnOk->click();
  });
  frame->GoToCodepointDialog();
  EXPECT_EQ(stayedOpen, std::vector<bool>{true});
  EXPECT_EQ(list.ViewMode(), TCharacterViewMode::vmCharacters);
  EXPECT_EQ(list.SelectedCharacterCodePoint(), 0x263A);
  vt::ClickInNextModal("Cancel");
  frame->GoToCodepointDialog();
  EXPECT_EQ(list.SelectedCharacterCodePoint(), 0x263A);
}

TEST_F(CharacterGridE2ETest, FontsWithoutAUsableCharacterMapShowAnEmptyGrid) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  const std::string header("\x00\x04\x00\x20", 4);  // format 4, length 32, then nothing that adds up
  const struct {
    const char* name;
    std::string cmap;
  } cases[] = {
      {"none", std::string()},
      {"truncated format 4", header},
      {"unknown format", std::string("\x00\x63\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
      {"garbage", std::string(7, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFontSummary summary;
    summary.Assign(fSummary);
    summary.FontInfo()->fCMAPData = c.cmap;
    frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
    ASSERT_EQ(list.Model().Count(), 1);
    EXPECT_EQ(list.Model()[0].Caption, "No characters defined.");
    EXPECT_EQ(list.Model()[0].Count, 0);
    EXPECT_FALSE(list.HasSelection());
    EXPECT_FALSE(frame->cmbUnicodeBlocks->isEnabled());
    EXPECT_FALSE(frame->acCopyToClipboard->isEnabled());
    frame->repaint();  // drawing an empty grid is fine
  }

  // Fonts that are not shown: their status, the notification bar, and "Show anyway".
  frame->SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsFailed, "DejaVu Sans");
  EXPECT_EQ(list.Model()[0].Caption, "Font not available.");
  EXPECT_FALSE(frame->pnlNotificationBar->isHidden());
  EXPECT_TRUE(frame->btnShowAnyway->isHidden());
  frame->SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsTooComplex, "DejaVu Sans");
  EXPECT_EQ(list.Model()[0].Caption, "Font too complex.");
  EXPECT_EQ(list.Model()[0].Count, 0);
  EXPECT_FALSE(frame->btnShowAnyway->isHidden());
  frame->btnShowAnyway->click();
  EXPECT_TRUE(frame->pnlNotificationBar->isHidden());
  EXPECT_GT(list.Model().Count(), 20);
  EXPECT_TRUE(list.HasSelection());
  frame->SelectedFontReady(nullptr, -1, TFontUsageStatus::fsNoFontSelected, "");
  EXPECT_EQ(list.Model()[0].Caption, "No font selected.");
  EXPECT_EQ(frame->Caption(), "Characters");
}

TEST_F(CharacterGridE2ETest, CopiesAsTextWithRtfAndAsACappedImage) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  list.SetSelectedCharacterCodePoint(0x263A);
  frame->CopySelectedCharacter();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text().toStdString(), "\u263A");
  EXPECT_TRUE(data->data("text/rtf").contains("DejaVu Sans"));
  EXPECT_TRUE(data->data("text/rtf").contains("\\u9786"));

  const struct {
    int w, h;
    QSize size;
  } cases[] = {{0, 500, {400, 300}}, {400, 300, {400, 300}}, {20000, 20000, {10000, 10000}}, {12000, 100, {10000, 100}}, {5000, 100, {5000, 100}}};
  for (const auto& c : cases) {
    frame->CopyCharImageDimensionWidth = c.w;
    frame->CopyCharImageDimensionHeight = c.h;
    EXPECT_EQ(frame->CopyImageSize(), c.size) << c.w << "x" << c.h;
  }
  frame->CopyCharImageDimensionWidth = 400;
  frame->CopyCharImageDimensionHeight = 300;
  list.SetSelectedCharacterCodePoint('H');
  frame->CopyCharacterAsImage();
  const QImage image = QApplication::clipboard()->image();
  ASSERT_EQ(image.size(), QSize(400, 300));
  // 138 points at 96 dpi: an em of 184 pixels, so the H is as tall as fontTools' outline scaled to it.
  const vt::TInk ink = vt::Ink(image);
  const std::string capHeight = RunOracle(
      "g = t['glyf'][t.getBestCmap()[72]]; g.recalcBounds(t['glyf'])\n"
      "print(round((g.yMax - g.yMin) * 184 / t['head'].unitsPerEm))\n",
      Platform(), Encoding());
  EXPECT_NEAR(static_cast<double>(ink.size()), std::stod(capHeight), 2);

  // Glyph mode: asks to switch, copies nothing.
  QApplication::clipboard()->clear();
  frame->acGlyphToggle->trigger();
  {
    vt::TRecordedMessages messages(mrNo);
    frame->CopySelectedCharacter();
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("switch from glyph to character mode"), std::string::npos);
  }
  EXPECT_EQ(list.ViewMode(), TCharacterViewMode::vmGlyphs);
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  // Offscreen there is no desktop to type into: the user is told so, and the character waits on the
  // clipboard with its RTF.
  frame->acGlyphToggle->trigger();
  QApplication::clipboard()->clear();
  {
    vt::TRecordedMessages told(mrOk);
    frame->acAddToBackgroundApplicationExecute();
    ASSERT_EQ(told.Messages.size(), 1u);
    EXPECT_NE(told.Messages[0].find("cannot add the character to another application"), std::string::npos)
        << told.Messages[0];
    EXPECT_NE(told.Messages[0].find("offscreen"), std::string::npos) << told.Messages[0];
  }
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "H");
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->data("text/rtf").contains("DejaVu Sans"));
  std::string added;
  frame->OnAddToSample = [&](const std::string& aText) { added = aText; };
  frame->acAddToSampleExecute();
  EXPECT_EQ(added, "H");
}

TEST_F(CharacterGridE2ETest, ACellHasTheInkHbViewDrawsOfItsCharacter) {
  if (!vt::HaveHbView()) GTEST_SKIP() << "hb-view is not installed";
  Set("showcharcodepoint", false);
  Set("showasciichar", false);
  Settings().WriteInteger("charactergrid", "charsize", 72);  // 96 pixels at 96 dpi
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return list.GlyphCharacterSize() == 72; }));
  InkPalette(list);
  for (const char32_t c : {U'g', U'&', U'\u00e9', U'\u263a'}) {
    list.SetSelectedCharacterCodePoint(c);
    ASSERT_EQ(list.SelectedCharacterCodePoint(), static_cast<int64_t>(c));
    const QRect cell = list.SelectedCellRect().adjusted(1, 1, -1, -1);  // inside the grid lines
    const QImage ours = list.viewport()->grab(cell).toImage();
    const std::string text = QString::fromUcs4(&c, 1).toStdString();
    std::string error;
    const QImage theirs = vt::HbView(kDejaVu, text, 96, error);
    ASSERT_TRUE(error.empty()) << error;
    const vt::TInk a = vt::Ink(ours), b = vt::Ink(theirs);
    EXPECT_GE(vt::InkIoU(a, b), 0.9) << text << ": " << vt::InkSize(a) << " against " << vt::InkSize(b);
  }
}

TEST_F(CharacterGridE2ETest, TheZoomPanelShowsTheGridsCharacterAsHbViewDrawsIt) {
  if (!vt::HaveHbView()) GTEST_SKIP() << "hb-view is not installed";
  auto frame = Open();
  app::TZoomFrame zoom(&fClient.Modules);
  zoom.resize(640, 480);
  zoom.show();
  zoom.resize(640, 452 + zoom.pbCharacterPreview->y());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return zoom.pbCharacterPreview->size() == QSize(640, 452); }));
  zoom.SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  zoom.cmbPreviewSize->setEditText("150");  // 200 pixels
  zoom.cmbPreviewSizeSelect();
  zoom.SetZoomFGColor(Qt::black);
  zoom.SetZoomBGColor(Qt::white);
  Settings().BeginUpdate();
  for (const char* key : {"showcharcodepoint", "showasciichar", "showcharname"}) Settings().WriteBool("zoompanel", key, false);
  Settings().EndUpdate();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return zoom.NameCaption().empty() && zoom.CodePointCaption().empty(); }));
  frame->SetZoomFrame(&zoom);
  for (const char32_t c : {U'g', U'\u0416'}) {
    frame->CharacterListView()->SetSelectedCharacterCodePoint(c);
    EXPECT_EQ(zoom.GlyphIndexAndCharMapping().CharMapping, static_cast<int64_t>(c));
    EXPECT_GT(zoom.GlyphIndexAndCharMapping().GlyphIndex, 0);
    const std::string text = QString::fromUcs4(&c, 1).toStdString();
    std::string error;
    const QImage theirs = vt::HbView(kDejaVu, text, 200, error);
    ASSERT_TRUE(error.empty()) << error;
    const vt::TInk a = vt::Ink(zoom.pbCharacterPreview->grab().toImage()), b = vt::Ink(theirs);
    EXPECT_GE(vt::InkIoU(a, b), 0.95) << text << ": " << vt::InkSize(a) << " against " << vt::InkSize(b);
  }
  frame->SetZoomFrame(nullptr);
}

TEST_F(CharacterGridE2ETest, APressShowsTheZoomPopupUntilRelease) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  list.SetSelectedCharacterCodePoint('Q');
  const QPoint at = list.SelectedCellRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &press);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->ZoomPopupShown(); }));
  EXPECT_EQ(list.SelectedCharacterCodePoint(), 'Q');
  EXPECT_GT(vt::Ink(frame->ZoomPopupImage()).size(), 100u);
  QMouseEvent release(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &release);
  EXPECT_FALSE(frame->ZoomPopupShown());
  Settings().BeginUpdate();
  Settings().WriteInteger("charactergrid", "zoompopupmode", 1);  // never
  Settings().EndUpdate();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->ZoomPopupMode() == 1; }));
  QApplication::sendEvent(list.viewport(), &press);
  QApplication::processEvents();
  EXPECT_FALSE(frame->ZoomPopupShown());
}

// In a narrow panel the block chooser takes a line of its own, the panel's width, and shows the
// whole name and count of the block; the panel then asks for no more width than it has, so the
// grid's columns are never cut at its edge. A wide panel has the chooser beside the buttons again.
TEST_F(CharacterGridE2ETest, ANarrowPanelShowsTheWholeBlockNameAndWholeColumns) {
  auto frame = Open();
  TCharacterListView& list = *frame->CharacterListView();
  list.SetSelectedCharacterCodePoint('A');
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->cmbUnicodeBlocks->currentText().startsWith("Basic Latin ("); }));
  struct Case {
    int width;
    bool ownLine;
  };
  for (const Case& c : {Case{260, true}, {520, false}, {200, true}, {300, true}, {640, false}}) {
    // As a dock does while the user drags its edge: again until the panel has taken the width.
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      frame->resize(c.width, 480);
      return frame->width() == c.width && list.width() <= c.width;
    }))
        << c.width << ": the panel is " << frame->width() << ", its grid " << list.width();
    QApplication::processEvents();
    EXPECT_EQ(frame->BlocksOnOwnLine(), c.ownLine) << c.width;
    EXPECT_LE(frame->minimumSizeHint().width(), c.width) << c.width;
    QComboBox& blocks = *frame->cmbUnicodeBlocks;
    QStyleOptionComboBox option;
    option.initFrom(&blocks);
    const QRect field = blocks.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &blocks);
    EXPECT_GE(field.width(), blocks.fontMetrics().horizontalAdvance(blocks.currentText()))
        << c.width << ": \"" << blocks.currentText().toStdString() << "\" in " << field.width();
    EXPECT_LE(blocks.geometry().right(), blocks.parentWidget()->width()) << c.width;
    // Whole columns: the last cell of a row ends inside the grid.
    EXPECT_LE(list.Model().Columns() * list.CellSize().width(), list.viewport()->width()) << c.width;
  }
}

TEST_F(CharacterGridE2ETest, ScreenshotOfTheCharacterGrid) {
  auto frame = Open(false);
  frame->resize(360, 420);
  frame->CharacterListView()->SetSelectedCharacterCodePoint(0xE9);
  frame->acGoToCodepoint->setChecked(true);
  vt::ExpectScreenshots(frame.get(), "CharacterGridFrame");
  // A narrow panel: the block chooser on a line of its own.
  frame->acGoToCodepoint->setChecked(false);
  frame->resize(260, 420);
  vt::ExpectScreenshots(frame.get(), "CharacterGridFrame-narrow");
}

TEST_F(CharacterGridE2ETest, ScreenshotOfTheCharacterListView) {
  TCharacterListView list;
  list.resize(300, 260);
  list.SetSummary(&fSummary, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  list.SetActiveGroupIndex(2);
  vt::ExpectScreenshots(&list, "CharacterListView");
}

TEST_F(CharacterGridE2ETest, ScreenshotOfTheZoomDock) {
  auto frame = Open(false);
  QDockWidget dock("Zoom");
  auto* zoom = new app::TZoomFrame(&fClient.Modules, &dock);
  dock.setWidget(zoom);
  dock.resize(300, 260);
  zoom->SelectedFontReady(&fSummary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  frame->SetZoomFrame(zoom);
  frame->CharacterListView()->SetSelectedCharacterCodePoint(0x263A);
  frame->SetZoomFrame(nullptr);
  vt::ExpectScreenshots(&dock, "ZoomDock");
}

}  // namespace
}  // namespace vm::typara
