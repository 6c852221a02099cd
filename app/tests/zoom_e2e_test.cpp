// The zoom panel with the real settings of a running service: the size that follows the panel,
// the size box and Ctrl + wheel, the captions of mapped and unmapped glyphs, the colours that follow
// the style, and the character's ink beside hb-view's rendering of the same character and size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWheelEvent>
#include <cmath>

#include "app/controls/paintbox.h"
#include "app/preview/zoom.h"
#include "fontengine/qtdraw/tests/ink.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TZoomFrame;
using moduletest::TMainLoop;
namespace vt = vm::testing;

using vt::Ink;
using vt::InkIoU;

// Each test builds its own frame over the fixture's client modules, while Settings() reaches the
// settings that the frame reads and writes. A choice can therefore be checked twice, on the frame
// and as the stored value.
class ZoomE2ETest : public SettingsE2ETest {
 protected:
  std::unique_ptr<TZoomFrame> Open() {
    auto frame = std::make_unique<TZoomFrame>(&fClient.Modules);
    // The paint box begins below the frame's other controls, so its top offset is added to the
    // height wanted for the box itself. SizeBox does the same and then waits for the exact size.
    frame->resize(640, 452 + frame->pbCharacterPreview->y());
    frame->show();
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    return frame;
  }
  // The paint box at exactly aWidth by aHeight.
  void SizeBox(TZoomFrame& aFrame, int aWidth, int aHeight) {
    aFrame.resize(aWidth, aHeight + aFrame.pbCharacterPreview->y());
    // The layout passes the new size on through the event loop, so the box is polled until it
    // matches. A failed ASSERT leaves only this helper: the failure is recorded and the calling
    // test goes on.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aFrame.pbCharacterPreview->size() == QSize(aWidth, aHeight); }))
        << aFrame.pbCharacterPreview->width() << "x" << aFrame.pbCharacterPreview->height();
  }
};

TEST_F(ZoomE2ETest, TheSizeFollowsThePanelTheBoxAndTheWheel) {
  auto frame = Open();
  SizeBox(*frame, 640, 452);
  // The zoom factor is a size divided by the panel's diagonal. For 640 by 452 the diagonal is
  // about 783.5, so size 200 gives 200 / 783.5 = 0.255.
  const double diagonal = std::sqrt(640.0 * 640 + 452.0 * 452);
  EXPECT_NEAR(frame->Diagonal(), diagonal, 1e-9);
  frame->cmbPreviewSize->setEditText("200");
  frame->cmbPreviewSizeSelect();
  EXPECT_NEAR(frame->ZoomFactor(), 200 / diagonal, 1e-9);
  EXPECT_NEAR(frame->ZoomFactor(), 0.255, 0.001);
  // The factor is stored, not the size in points, which is why the size can follow the panel
  // later.
  EXPECT_NEAR(Settings().ReadFloat("zoompanel", "zoomsize4", 0), 200 / diagonal, 1e-9);
  // Both sides double, so the diagonal doubles too and the unchanged factor turns size 200 into
  // 400.
  SizeBox(*frame, 1280, 904);
  EXPECT_NEAR(frame->ZoomSize(), 400, 1e-6);
  EXPECT_EQ(frame->cmbPreviewSize->currentText(), "400");

  frame->cmbPreviewSize->setEditText("7");  // below 8: nothing changes
  frame->cmbPreviewSizeSelect();
  EXPECT_NEAR(frame->ZoomSize(), 400, 1e-6);
  QLineEdit* edit = frame->cmbPreviewSize->lineEdit();
  // insert() goes through the line edit's validator, which setText() bypasses. The text "1x2" is
  // refused whole, not cut down to "12", so the box stays empty.
  edit->setText("");
  edit->insert("1x2");  // only digits reach the box
  EXPECT_EQ(edit->text(), "");
  edit->insert("12");
  EXPECT_EQ(edit->text(), "12");

  const double before = frame->ZoomFactor();
  // An angle delta of 120 is one notch of an ordinary wheel. Three notches at 1.25 each give 1.25
  // * 1.25 * 1.25 = 1.953125, the ratio expected below.
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame->pbCharacterPreview, &wheel);
  }
  EXPECT_NEAR(frame->ZoomFactor(), before * 1.953125, 1e-9);
  QWheelEvent plain(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(frame->pbCharacterPreview, &plain);  // without Ctrl: taken, nothing changes
  EXPECT_NEAR(frame->ZoomFactor(), before * 1.953125, 1e-9);
  frame->ResetFontSize();
  EXPECT_TRUE(frame->FitsToList()) << "reset: the largest listed size that fits";
  // The default passed here is 1, so a key that is absent would fail the check: the reset has to
  // leave a stored 0.
  EXPECT_EQ(Settings().ReadFloat("zoompanel", "zoomsize4", 1), 0) << "no size chosen";
  EXPECT_EQ(frame->cmbPreviewSize->findText(frame->cmbPreviewSize->currentText()) >= 0, true)
      << frame->cmbPreviewSize->currentText().toStdString();
}

// A panel without a chosen size opens at the largest size of its list at which the character's
// whole box fits, and a size chosen larger than that is drawn as large as fits: no ink reaches the
// panel's edges, for capitals, descenders, accents and a tall Arabic sign alike.
TEST_F(ZoomE2ETest, TheCharacterOpensAtAListedSizeAndItsWholeBoxFits) {
  auto frame = Open();
  TFontSummary summary;
  auto info = std::make_unique<TFontInformation>();
  info->fWeight = 400;
  summary.SetFontInfoEx(std::move(info));
  frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  frame->SetZoomFGColor(Qt::black);
  frame->SetZoomBGColor(Qt::white);
  // The panel's edge rows and columns: no ink there.
  const auto inkAtEdges = [](const QImage& aImage) {
    // Only pixels darker than half grey in a border two pixels wide are counted, so faint
    // antialiasing near the edge does not pass for ink.
    const QImage grey = aImage.convertToFormat(QImage::Format_Grayscale8);
    int found = 0;
    for (int y = 0; y < grey.height(); ++y)
      for (int x = 0; x < grey.width(); ++x)
        if ((x < 2 || y < 2 || x >= grey.width() - 2 || y >= grey.height() - 2) && grey.pixel(x, y) != 0xffffffff &&
            qGray(grey.pixel(x, y)) < 128)
          ++found;
    return found;
  };
  // The first panel is wide and low, so its height limits the character; the second is narrow and
  // tall, so its width can be the limit.
  for (const QSize panel : {QSize(1400, 370), QSize(300, 420), QSize(640, 452)}) {
    SizeBox(*frame, panel.width(), panel.height());
    for (const char32_t c : {U'F', U'A', U'g', U'\u00c5', U'\u0606'}) {
      frame->SetGlyphIndexAndCharMapping({0, static_cast<int64_t>(c)});
      const std::string what = "U+" + QString::number(static_cast<uint>(c), 16).toStdString() + " in " +
                               std::to_string(panel.width()) + "x" + std::to_string(panel.height());
      // Each pass has to start without a chosen size. The pass itself chooses 1024 further down
      // and ends with ResetFontSize to restore this state for the next character.
      ASSERT_TRUE(frame->FitsToList());
      const int size = frame->cmbPreviewSize->currentText().toInt();
      EXPECT_GE(frame->cmbPreviewSize->findText(QString::number(size)), 0) << what << ": " << size << " is not listed";
      EXPECT_LE(size, frame->FittingSize()) << what;
      // Without captions, every dark pixel is the character's.
      Settings().BeginUpdate();
      for (const char* key : {"showcharcodepoint", "showasciichar", "showcharname"}) Settings().WriteBool("zoompanel", key, false);
      Settings().EndUpdate();
      // The three writes reach the frame through the event loop. A grab taken before the captions
      // have gone would count their text as the character's ink.
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->CodePointCaption().empty() && frame->NameCaption().empty(); }));
      frame->SetGlyphIndexAndCharMapping({0, static_cast<int64_t>(c)});
      QImage shown = frame->pbCharacterPreview->grab().toImage();
      EXPECT_GT(vt::InkSize(Ink(shown)).size(), 0u) << what;
      EXPECT_EQ(inkAtEdges(shown), 0) << what << " at " << frame->cmbPreviewSize->currentText().toStdString();
      // A size chosen far larger is drawn at the largest that fits.
      frame->cmbPreviewSize->setEditText("1024");
      frame->cmbPreviewSizeSelect();
      // Choosing a size ends the fit to the list, yet ZoomSize stays capped at FittingSize. The
      // 1e-9 leaves room for rounding in the calculation.
      EXPECT_FALSE(frame->FitsToList());
      EXPECT_LE(frame->ZoomSize(), frame->FittingSize() + 1e-9) << what;
      shown = frame->pbCharacterPreview->grab().toImage();
      EXPECT_EQ(inkAtEdges(shown), 0) << what << " chosen 1024";
      frame->ResetFontSize();
      Settings().BeginUpdate();
      for (const char* key : {"showcharcodepoint", "showasciichar", "showcharname"}) Settings().WriteBool("zoompanel", key, true);
      Settings().EndUpdate();
      // Waiting for the name to come back makes the next pass see its own change: with the
      // captions still empty from this pass, its wait for empty captions would end at once.
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return !frame->NameCaption().empty(); }));
    }
  }
}

TEST_F(ZoomE2ETest, CaptionsOfMappedAndUnmappedGlyphsAndTheFontStatus) {
  auto frame = Open();
  TFontSummary summary;
  auto info = std::make_unique<TFontInformation>();
  info->fFullFontName = "DejaVu Sans";
  info->fWeight = 400;
  summary.SetFontInfoEx(std::move(info));
  frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  // The pair is a glyph index and a character. With a character present the captions describe the
  // character, and index 36 appears in none of them.
  frame->SetGlyphIndexAndCharMapping({36, 0xE9});
  EXPECT_EQ(frame->CodePointCaption(), "0xE9");
  EXPECT_EQ(frame->Latin1Caption(), "é");
  EXPECT_EQ(frame->NameCaption(), "Latin small letter e with acute");
  frame->SetGlyphIndexAndCharMapping({1234, -1});  // a glyph without a character
  // With -1 for the character, the caption falls back to the glyph index, padded to four hex
  // digits: 1234 is 0x04D2.
  EXPECT_EQ(frame->CodePointCaption(), "0x04D2");
  EXPECT_EQ(frame->Latin1Caption(), "");
  EXPECT_EQ(frame->NameCaption(), "");

  Settings().BeginUpdate();
  Settings().WriteBool("appearance", "valuesinhex", false);
  Settings().WriteBool("zoompanel", "showcharname", false);
  Settings().EndUpdate();
  // The glyph is set again on every poll, so that the captions are rebuilt with whatever settings
  // have arrived by then. In decimal, 0xE9 reads 233.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    frame->SetGlyphIndexAndCharMapping({36, 0xE9});
    return frame->CodePointCaption() == "233" && frame->NameCaption().empty();
  }));

  // A font the service does not know shows its status, not a character.
  frame->SetGlyphIndexAndCharMapping({36, 'g'});
  SizeBox(*frame, 400, 300);
  // A null summary, index -1 and the unknown status describe a font without data. The 'g' set just
  // before must not be drawn, and the zoom font falls back to the frame's own family.
  frame->SelectedFontReady(nullptr, -1, TFontUsageStatus::fsUnknownFont, "");
  EXPECT_EQ(frame->ZoomFont().family(), frame->font().family());
  QImage shown = frame->pbCharacterPreview->grab().toImage();
  EXPECT_LT(Ink(shown).size(), 40u);  // one line of caption text at the top, no large glyph
}

TEST_F(ZoomE2ETest, DefaultColoursFollowTheStyleAndAChosenColourStays) {
  auto frame = Open();
  const QColor defaultBackground = frame->ZoomBGColor();
  frame->SetZoomFGColor(QColor(200, 10, 10));
  // The colour is stored as 0xRRGGBB: 200 is C8 and 10 is 0A. Only the foreground is chosen here,
  // so the background remains at its default for the checks below.
  EXPECT_EQ(Settings().ReadInteger("zoompanel", "fgcolor", 0), 0xC80A0A);
  QPalette dark = frame->palette();
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  frame->setPalette(dark);
  frame->StyleChanged();
  EXPECT_EQ(frame->ZoomBGColor(), QColor(30, 30, 30));   // was at its default: follows
  EXPECT_EQ(frame->ZoomFGColor(), QColor(200, 10, 10));  // chosen: stays
  // Guards the background check above: had the default already been this dark grey, that check
  // would pass without the colour following anything.
  EXPECT_NE(defaultBackground, QColor(30, 30, 30));
}

TEST_F(ZoomE2ETest, TheCharacterHasTheInkHbViewDrawsAtItsSize) {
  if (!vt::HaveHbView()) GTEST_SKIP() << "hb-view is not installed";
  auto frame = Open();
  SizeBox(*frame, 640, 452);
  frame->cmbPreviewSize->setEditText("150");  // points at 96 dpi: 200 pixels
  frame->cmbPreviewSizeSelect();
  TFontSummary summary;
  auto info = std::make_unique<TFontInformation>();
  info->fWeight = 400;
  summary.SetFontInfoEx(std::move(info));
  frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  // hb-view draws no captions, so they are switched off here; otherwise their text would count as
  // ink in only one of the two images.
  Settings().BeginUpdate();
  Settings().WriteBool("zoompanel", "showcharcodepoint", false);
  Settings().WriteBool("zoompanel", "showasciichar", false);
  Settings().WriteBool("zoompanel", "showcharname", false);
  Settings().EndUpdate();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->CodePointCaption().empty() && frame->NameCaption().empty(); }));
  frame->SetZoomFGColor(Qt::black);
  frame->SetZoomBGColor(Qt::white);
  const struct {
    char32_t c;
  } cases[] = {{U'g'}, {U'&'}, {U'\u00e9'}};
  for (const auto& c : cases) {
    // The character decides what is drawn here, although the glyph index is 0 for all three cases.
    frame->SetGlyphIndexAndCharMapping({0, static_cast<int64_t>(c.c)});
    const QImage ours = frame->pbCharacterPreview->grab().toImage();
    const std::string text = QString::fromUcs4(&c.c, 1).toStdString();
    std::string error;
    // The last number is the pixel size: 150 points * 96 / 72 = 200. It has to change together
    // with the size typed into the box above.
    const QImage theirs = vt::HbView("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", text, 200, error);
    ASSERT_TRUE(error.empty()) << error;
    const auto a = Ink(ours), b = Ink(theirs);
    // InkIoU is the ink common to both images divided by the ink in either. With 1000 inked pixels
    // in the union, at least 950 must coincide, which leaves a little room for different
    // antialiasing.
    EXPECT_GE(InkIoU(a, b), 0.95) << text << ": " << vt::InkSize(a) << " against " << vt::InkSize(b);
  }
}

TEST_F(ZoomE2ETest, ScreenshotOfACharacter) {
  auto frame = Open();
  SizeBox(*frame, 320, 240);
  TFontSummary summary;
  auto info = std::make_unique<TFontInformation>();
  info->fWeight = 400;
  summary.SetFontInfoEx(std::move(info));
  frame->SelectedFontReady(&summary, 1, TFontUsageStatus::fsAvailable, "DejaVu Sans");
  frame->SetGlyphIndexAndCharMapping({36, 0x263A});
  // Problems come back as a list of texts, so an empty list is the success case and the message
  // prints whatever was found.
  const std::vector<std::string> problems = vt::TakeScreenshots(frame.get(), "ZoomFrame");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::typara
