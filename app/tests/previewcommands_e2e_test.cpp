// The main window's shared commands on its preview panels, against the real service with an
// indexed library: Reset Font Sizes brings the font list, the sample panel (memo and OpenType
// preview), the character grid and the zoom panel back to their default sizes; Cut, Copy, Paste,
// Delete and Select All act on the focused memo and follow its selection and the clipboard, Copy
// putting RTF beside the text; the character grid's cell is copied by the shared Copy; and the
// question before copying comes exactly for a font that is neither installed nor loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "app/baseforms/resources.h"
#include "app/controls/colorbutton.h"
#include "app/datamodule/shared.h"
#include "app/dialogs/sizedialog.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/frames/fontviews.h"
#include "app/gui/mainform.h"
#include "app/preview/charactergrid.h"
#include "app/preview/characterlistview.h"
#include "app/preview/opentypepreview.h"
#include "app/preview/samplepanel.h"
#include "app/preview/zoom.h"
#include "app/tests/moduleservice.h"
#include "app/utils/warningdialog.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/shaping/glyphrun.h"

namespace vm::app {
namespace {

using namespace typara::servicetest;
using app::TLoadedFontStatus;
using typara::TFontUsageStatus;
using vm::moduletest::TMainLoop;

const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kInactiveWarning = "characteriscopiedfromunactivefont";

class PreviewCommandsE2ETest : public ModulesE2ETest {
 protected:
  void SetUp() override {
    ModulesE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Settings().SettingsLoaded(); }));
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({kDejaVuFolder}));
    fPalette = QApplication::palette();
    fResources = std::make_unique<TResourceModule>();
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{Settings().Wrapper(), &fClient.Modules, ""});
    QApplication::clipboard()->clear();
  }
  void TearDown() override {
    fWindow.reset();
    fShared.reset();
    fResources.reset();
    QApplication::setPalette(fPalette);
    ModulesE2ETest::TearDown();
  }
  typara::TTyparaSettings& Settings() { return *fClient.Modules.fSettings; }

  // The main window shown, its sample panel in the given mode.
  void Open(bool aOpenType) {
    Settings().WriteBool("samplepanel", "otlfmode", aOpenType);
    fWindow = std::make_unique<TMainFormTypara>(*fShared, *fResources, TMainFormServices{&fClient.Modules, {}});
    fWindow->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow->isVisible(); }));
    fWindow->dpZoom->show();
    fWindow->SampleFrame->btnOpenTypeToggle->setChecked(aOpenType);
  }

  // Selects the font of aPath and waits until the sample panel (and, in OpenType mode, its
  // loader) and the character grid have it.
  void Select(const std::string& aPath) {
    const int32_t id = FontIdOf(aPath);
    ASSERT_GT(id, 0) << aPath;
    TSampleFrame& sample = *fWindow->SampleFrame;
    // Nothing selected first, so that the same font is asked for again.
    fClient.Modules.fSelectedFontHandler->SetFontId(-2);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fClient.Modules.fSelectedFontHandler->SelectedSummary() == nullptr; }));
    const bool openType = sample.btnOpenTypeToggle->isChecked();
    fClient.Modules.fSelectedFontHandler->SetFontId(id);
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
      return s && s->FontId() == id &&
             fClient.Modules.fSelectedFontHandler->SelectedCollectionId() == static_cast<int32_t>(s->FontStatus().CollectionId) &&
             (openType ? sample.LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded : !sample.FullNameLoad().empty()) &&
             fWindow->CharacterGridFrame->CharacterListView()->Model().Count() > 0;
    })) << aPath << " status " << static_cast<int>(sample.LoadedFontStatus());
  }

  // The memo focused with aText in it, the edit commands' state brought up to date.
  QTextEdit& Memo(const QString& aText) {
    QTextEdit& memo = *fWindow->SampleFrame->mmoSample;
    memo.setPlainText(aText);
    fWindow->activateWindow();
    memo.setFocus();
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return QApplication::focusWidget() == &memo; }));
    fShared->RefreshControlActions();
    return memo;
  }
  static void SelectText(QTextEdit& aMemo, int aFrom, int aTo) {
    QTextCursor cursor = aMemo.textCursor();
    cursor.setPosition(aFrom);
    cursor.setPosition(aTo, QTextCursor::KeepAnchor);
    aMemo.setTextCursor(cursor);
  }
  // Which of Cut, Copy, Paste, Delete and Select All are enabled, as "CcPDA" with "-" for off.
  std::string EditState() const {
    std::string s;
    for (auto [action, letter] : {std::pair{fShared->acCut, 'C'}, {fShared->acCopy, 'c'}, {fShared->acPaste, 'P'},
                                  {fShared->acDelete, 'D'}, {fShared->acSelectAll, 'A'}})
      s += action->isEnabled() ? letter : '-';
    return s;
  }
  // Runs aCopy; a question that comes is answered aAnswer (its "don't show again" ticked with
  // aDontAskAgain). Gives whether it came.
  static bool CopyAnswering(const std::function<void()>& aCopy, int32_t aAnswer, bool aDontAskAgain = false) {
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
      auto* dialog = qobject_cast<TWarningDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      watcher.stop();
      asked = dialog->windowTitle() == "Confirm copy text to clipboard";
      if (aDontAskAgain) dialog->cbDontShowAgain->setChecked(true);
      (aAnswer == mrYes ? dialog->btnYes : dialog->btnNo)->click();
    });
    watcher.start();
    aCopy();  // a question runs its own loop, where the watcher answers it
    return asked;
  }

  std::unique_ptr<TResourceModule> fResources;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TMainFormTypara> fWindow;
  QPalette fPalette;
};

TEST_F(PreviewCommandsE2ETest, ResetFontSizesBringsEveryPanelBackToItsDefaultSize) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_NO_FATAL_FAILURE(Select(kDejaVu));
  TSampleFrame& sample = *fWindow->SampleFrame;
  TZoomFrame& zoom = *fWindow->ZoomFrame;
  TCharacterListView& cells = *fWindow->CharacterGridFrame->CharacterListView();
  TVirtualFontTreeView& list = *fWindow->FontViewFrame->Treeview();
  const QSize defaultCell = cells.CellSize();

  // Every panel away from its default.
  sample.SetSampleTextSize(40);
  zoom.cmbPreviewSize->setEditText("200");  // a size chosen
  zoom.cmbPreviewSizeSelect();
  cells.InitCellSize(48, 2.0);
  list.SetPreviewSize(30);
  list.SetSizeFactor(1.5);
  ASSERT_NE(cells.CellSize(), defaultCell);
  ASSERT_FALSE(zoom.FitsToList());

  ASSERT_TRUE(fShared->acResetFontSizes->isEnabled());
  fShared->acResetFontSizes->trigger();

  // The sample panel at 14 points, its OpenType preview shaped at that size.
  EXPECT_EQ(sample.SampleTextSize(), 14);
  EXPECT_EQ(sample.cmbPreviewSize->currentText().toStdString(), "14");
  EXPECT_EQ(sample.PreviewOptions().SizePoints, 14);
  fe::TGlyphRun run(PreviewLayout(*sample.FontContainer())->Font);
  TPreviewGeometry geometry;
  ShapeAndLayOut(run, *sample.FontContainer(), sample.PreviewOptions(), geometry);
  const double unitsPerEm = sample.FontContainer()->GlobalMetrics().UnitsPerEm;
  EXPECT_NEAR(geometry.Scale, 14.0 * sample.PreviewOptions().Ppi / 72.0 / unitsPerEm, 1e-9);
  // The zoom panel back at the largest size of its list that fits, no size chosen; the grid's
  // cells at size 20 and factor 1, the font list at 14 points and factor 1.
  EXPECT_TRUE(zoom.FitsToList()) << "no size chosen (the listed sizes that fit: the zoom panel's own test)";
  EXPECT_EQ(cells.GlyphCharacterSize(), 20);
  EXPECT_EQ(cells.SizeFactor(), 1.0);
  EXPECT_EQ(cells.CellSize(), defaultCell);
  EXPECT_EQ(list.PreviewSize(), 14);
  EXPECT_EQ(list.SizeFactor(), 1.0);

  // The memo follows in memo mode.
  sample.SetOpenTypeMode(false);
  sample.SetSampleTextSize(30);
  fShared->acResetFontSizes->trigger();
  EXPECT_EQ(sample.MemoFont().pixelSize(), FontPixelHeight(14, ScreenPPI()));

  // Without a main window the command has nothing to reach.
  fWindow.reset();
  EXPECT_FALSE(fShared->acResetFontSizes->isEnabled());
}

TEST_F(PreviewCommandsE2ETest, AThemeGivesTheSamplePanelItsColoursWhereThePanelKeepsTheDefaults) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  TSampleFrame& sample = *fWindow->SampleFrame;
  const QColor chosen(0x12, 0x34, 0x56);
  sample.btnColorForeground->SetColorActive(chosen);  // the background keeps its default
  for (QAction* theme : {fShared->acThemeDarkPolar, fShared->acThemeLight}) {
    SCOPED_TRACE(theme->objectName().toStdString());
    theme->trigger();
    const QPalette palette = QApplication::palette();
    // The style's colours reach the panel with its palette change.
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return sample.SampleBGColor() == palette.color(QPalette::Base); }))
        << sample.SampleBGColor().name().toStdString() << " " << sample.palette().color(QPalette::Base).name().toStdString();
    EXPECT_EQ(sample.btnColorForeground->ColorDefault(), palette.color(QPalette::Text));
    EXPECT_EQ(sample.SampleFGColor(), chosen);
    // The memo shows them.
    const QImage memo = sample.mmoSample->viewport()->grab().toImage();
    EXPECT_EQ(memo.pixelColor(memo.width() - 3, memo.height() - 3), palette.color(QPalette::Base));
  }
}

TEST_F(PreviewCommandsE2ETest, TheEditCommandsActOnTheMemoAndFollowItsSelectionAndTheClipboard) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_NO_FATAL_FAILURE(Select(kDejaVu));
  Settings().WriteBool("warnings", kInactiveWarning, false);  // no question here
  QApplication::clipboard()->setText("pasted");
  QTextEdit& memo = Memo("Hello world");

  // No selection: Paste (the clipboard holds text) and Select All only.
  EXPECT_EQ(EditState(), "--P-A");
  QApplication::clipboard()->clear();
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return EditState() == "----A"; })) << EditState();
  // A selection turns Cut, Copy and Delete on as it is made.
  SelectText(memo, 6, 11);
  EXPECT_EQ(EditState(), "Cc-DA");

  // Copy: the text with RTF in the font's family beside it.
  fShared->acCopy->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text().toStdString(), "world");
  ASSERT_TRUE(data->hasFormat("text/rtf"));
  const std::string rtf = data->data("text/rtf").toStdString();
  EXPECT_NE(rtf.find("DejaVu Sans"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("world"), std::string::npos) << rtf;
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return EditState() == "CcPDA"; })) << EditState();

  // Cut, Paste, Select All and Delete as a text box does them.
  fShared->acCut->trigger();
  EXPECT_EQ(memo.toPlainText().toStdString(), "Hello ");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "world");
  EXPECT_EQ(EditState(), "--P-A");
  memo.moveCursor(QTextCursor::Start);
  fShared->acPaste->trigger();
  EXPECT_EQ(memo.toPlainText().toStdString(), "worldHello ");
  fShared->acSelectAll->trigger();
  EXPECT_EQ(memo.textCursor().selectedText().toStdString(), "worldHello ");
  EXPECT_EQ(EditState(), "CcPDA");
  fShared->acDelete->trigger();
  EXPECT_TRUE(memo.toPlainText().isEmpty());
  EXPECT_EQ(EditState(), "--P-A");

  // Ctrl+C in the memo is the same Copy, with its RTF.
  memo.setPlainText("Keyed");
  memo.selectAll();
  QApplication::clipboard()->clear();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(&memo, &press);
  ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Keyed");
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat("text/rtf"));

  // The sample's size box is a text box of its own: the commands follow its selection.
  QLineEdit* size = fWindow->SampleFrame->cmbPreviewSize->lineEdit();
  size->setFocus();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return QApplication::focusWidget() == fWindow->SampleFrame->cmbPreviewSize; }));
  size->selectAll();
  fShared->RefreshControlActions();
  EXPECT_EQ(EditState(), "CcPDA");
  fShared->acCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), size->text());

  // A read-only text box offers Copy only.
  memo.setFocus();
  memo.setPlainText("Read only");
  memo.selectAll();
  memo.setReadOnly(true);
  fShared->RefreshControlActions();
  EXPECT_EQ(EditState(), "-c---");
}

TEST_F(PreviewCommandsE2ETest, TheSharedCopyTakesTheGridsSelectedCharacter) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_NO_FATAL_FAILURE(Select(kDejaVu));
  Settings().WriteBool("warnings", kInactiveWarning, false);
  TCharacterListView& cells = *fWindow->CharacterGridFrame->CharacterListView();
  fWindow->activateWindow();
  cells.setFocus();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return QApplication::focusWidget() == &cells; }));
  // Copy is the grid's one command, and it follows the selection as it is made.
  cells.SetSelectedCharacterCodePoint(0x0416);  // Ж
  ASSERT_TRUE(cells.HasSelection());
  EXPECT_EQ(EditState(), "-c---");
  fShared->acCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "\u0416");
}

// Whether copying asks first, by the font's state in the library: only a font that is neither
// installed nor loaded asks, in the memo and in the grid alike; No copies nothing, Yes copies and
// keeps the dialog's "don't show again" in the warning setting.
TEST_F(PreviewCommandsE2ETest, CopyingAsksFirstOnlyForAFontThatIsNeitherInstalledNorLoaded) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const int32_t id = FontIdOf(kDejaVu);
  ASSERT_GT(id, 0);
  struct TCase {
    const char* Installed;
    const char* Loaded;
    bool Asks;
  };
  for (const TCase& c : {TCase{"N", "N", true}, TCase{"Y", "N", false}, TCase{"N", "Y", false}, TCase{"Y", "Y", false}}) {
    SCOPED_TRACE(std::string("installed ") + c.Installed + ", loaded " + c.Loaded);
    ASSERT_EQ(Sql("UPDATE fonts SET installed = '" + std::string(c.Installed) + "', loaded = '" + c.Loaded +
                  "' WHERE id = " + std::to_string(id) + ";"),
              "");
    Settings().WriteBool("warnings", kInactiveWarning, true);
    ASSERT_NO_FATAL_FAILURE(Select(kDejaVu));
    const TFontSummary* summary = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    ASSERT_EQ(summary->FontStatus().Installed, c.Installed[0] == 'Y');
    ASSERT_EQ(summary->FontStatus().Loaded, c.Loaded[0] == 'Y');
    EXPECT_EQ(fWindow->SampleFrame->CurrentFontActive(), !c.Asks);

    // The memo: No leaves the clipboard as it was.
    QTextEdit& memo = Memo("Copied");
    memo.selectAll();
    QApplication::clipboard()->setText("before");
    EXPECT_EQ(CopyAnswering([&] { fShared->acCopy->trigger(); }, mrNo), c.Asks);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.Asks ? "before" : "Copied");
    // The grid: Yes copies.
    TCharacterGridFrame& grid = *fWindow->CharacterGridFrame;
    grid.CharacterListView()->SetSelectedCharacterCodePoint('G');
    EXPECT_EQ(CopyAnswering([&] { grid.CopySelectedCharacter(); }, mrYes), c.Asks);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "G");
    EXPECT_TRUE(Settings().ReadBool("warnings", kInactiveWarning, false));
  }
  // "Don't show again" with Yes silences the question for the next copy.
  ASSERT_EQ(Sql("UPDATE fonts SET installed = 'N', loaded = 'N' WHERE id = " + std::to_string(id) + ";"), "");
  ASSERT_NO_FATAL_FAILURE(Select(kDejaVu));
  QTextEdit& memo = Memo("Once");
  memo.selectAll();
  EXPECT_TRUE(CopyAnswering([&] { fShared->acCopy->trigger(); }, mrYes, true));
  EXPECT_FALSE(Settings().ReadBool("warnings", kInactiveWarning, true));
  QApplication::clipboard()->clear();
  Memo("Once").selectAll();
  EXPECT_FALSE(CopyAnswering([&] { fShared->acCopy->trigger(); }, mrNo));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Once");
}

}  // namespace
}  // namespace vm::app
