// Every window of the client foundation rendered offscreen in the light and a dark palette, at the
// process's scale (the suite runs once more with QT_SCALE_FACTOR=2), each checked for texts that
// do not fit; and the checker itself against windows that are too small.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <memory>

#include "app/forms/ignoredfontsform.h"
#include "app/forms/integrityframe.h"
#include "app/forms/invalidresview.h"
#include "app/forms/pluginform.h"
#include "app/forms/registryfixerform.h"
#include "app/forms/renametag.h"
#include "app/forms/saveview.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/tests/shellfake.h"
#include "app/utils/richtextdialog.h"
#include "app/utils/textformat.h"
#include "app/utils/warningdialog.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

QApplication& App() {
  QApplication& app = vt::TestApplication();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  return app;
}

void ExpectShot(QWidget* aWindow, const std::string& aName) {
  const std::vector<std::string> problems = vt::TakeScreenshots(aWindow, aName);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  const int scale = qRound(aWindow->devicePixelRatioF());
  EXPECT_TRUE(std::filesystem::exists(vt::ScreenshotDir() / (aName + "@" + std::to_string(scale) + "x.png")));
  EXPECT_TRUE(std::filesystem::exists(vt::ScreenshotDir() / (aName + "-dark@" + std::to_string(scale) + "x.png")));
}

TEST(Screenshots, CheckerFindsTextsThatDoNotFitAndChildrenOutside) {
  App();
  QWidget window;
  window.resize(200, 120);
  auto* label = new QLabel("A label far too long for its box", &window);
  label->setGeometry(4, 4, 40, 20);
  auto* button = new QPushButton("&Overwrite everything", &window);
  button->setGeometry(4, 30, 50, 24);
  auto* box = new QGroupBox("A group box title that is long", &window);
  box->setGeometry(4, 60, 60, 40);
  auto* outside = new QLabel("x", &window);
  outside->setGeometry(190, 110, 30, 20);
  window.show();
  const std::vector<std::string> problems = vt::TextFitProblems(&window);
  const auto mentions = [&](const std::string& aText) {
    return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(aText) != std::string::npos; });
  };
  EXPECT_TRUE(mentions("far too long")) << ::testing::PrintToString(problems);
  EXPECT_TRUE(mentions("Overwrite everything"));
  EXPECT_TRUE(mentions("group box title"));
  EXPECT_TRUE(mentions("outside its parent"));
  label->adjustSize();
  button->adjustSize();
  box->hide();
  outside->move(150, 80);
  EXPECT_EQ(vt::TextFitProblems(&window), std::vector<std::string>{});
}

struct Views : IViewListSource {
  void RequestViewList(uint8_t, const void*, TViewNamesReady aReady) override { ready = std::move(aReady); }
  void AbortRequests(const void*) override { ready = nullptr; }
  TViewNamesReady ready;
};

TEST(Screenshots, Forms) {
  App();
  std::unique_ptr<TRenameTagForm> rename(TVMBaseForm::CreateForm<TRenameTagForm>());
  rename->Initialize("Headlines", "Tag");
  ExpectShot(rename.get(), "RenameTagForm");
  Views views;
  std::unique_ptr<TSaveViewForm> save(TVMBaseForm::CreateForm<TSaveViewForm>(views));
  ExpectShot(save.get(), "SaveViewForm-loading");
  views.ready({"Classic Serifs", "Headlines", "Monospaced for code", "Scripts and hands"});
  ExpectShot(save.get(), "SaveViewForm");
}

// The plug-in, registry issue and ignored font dialogs with modules that are not connected: their
// demonstration rows, and the plug-in list as the service would send it.
TEST(Screenshots, ServiceListDialogs) {
  App();
  moduletest::TFakeShell shell;
  typara::TTyparaRegistryFixer fixer;
  typara::TTyparaFontOperator fontOperator;
  std::unique_ptr<TRegistryFixerForm> issues(
      TVMBaseForm::CreateForm<TRegistryFixerForm>(fixer, fontOperator, shell.Services(), nullptr));
  issues->PrepareScreenshot();
  issues->vstView->topLevelItem(1)->setSelected(true);
  ExpectShot(issues.get(), "RegistryFixerForm");

  typara::TTyparaIgnoredFonts ignored;
  std::unique_ptr<TIgnoredFontsForm> fonts(
      TVMBaseForm::CreateForm<TIgnoredFontsForm>(ignored, shell.Services(), nullptr));
  fonts->PrepareScreenShot();
  ExpectShot(fonts.get(), "IgnoredFontsForm");

  typara::TTyparaPluginManager plugins;
  std::unique_ptr<TPluginForm> form(TVMBaseForm::CreateForm<TPluginForm>(plugins, shell.Services(), nullptr));
  auto entry = [](int32_t aId, const char* aName, bool aInstalled, bool aAvailable, uint64_t aInstalledVersion,
                  int32_t aStatus) {
    typara::TPluginManagerEntry e;
    e.ID = aId;
    e.Name = aName;
    e.Installed = aInstalled;
    e.ProdAvail = aAvailable;
    e.VerInstalled = aInstalledVersion;
    e.VerDownload = 1 + (uint64_t{2} << 32);
    e.CanUpdate = aInstalled && aAvailable && aInstalledVersion < e.VerDownload;
    e.StatusCode = aStatus;
    e.StatusDate = 1700000000;
    return e;
  };
  form->ShowList({entry(1, "Font Handler for Inkharbor Layout 3", false, false, 0, 0),
                  entry(2, "Font Handler for Inkharbor Layout 4", true, true, 1 + (uint64_t{1} << 32), 0),
                  entry(3, "Font Handler for Inkharbor Layout 5", false, true, 0, 3)});
  form->PrepareScreenShot();
  ExpectShot(form.get(), "PluginForm");
  // Every cell fits its text as the form opens (a tree cuts a text short without telling the
  // checker), and the Info text is its tooltip for when the user narrows the column.
  for (int row = 0; row < form->lvPlugins->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = form->lvPlugins->topLevelItem(row);
    for (int column = 0; column < 4; ++column) {
      const int room = form->lvPlugins->visualItemRect(item).width() > 0 ? form->lvPlugins->columnWidth(column) : 0;
      EXPECT_GE(room, form->lvPlugins->fontMetrics().horizontalAdvance(item->text(column)) + 6)
          << item->text(column).toStdString();
    }
    EXPECT_EQ(item->toolTip(3), item->text(3));
  }
}

TEST(Screenshots, InvalidFontResourcesAndIntegrity) {
  App();
  std::unique_ptr<TInvalidFontResourcesForm> form(new TInvalidFontResourcesForm({}));
  ExpectShot(form.get(), "InvalidFontResourcesForm-loading");
  form->PrepareScreenshot();
  ExpectShot(form.get(), "InvalidFontResourcesForm");
  TFontIntegrityFrame frame;
  frame.resize(420, 140);
  frame.SetIntegrity(
      "[O] The tables are complete\n[I] The font has no kerning table\n[W] The naming table has no English family "
      "name\n[E] Table length is out of range: glyf\n[?] A finding of unknown severity");
  ExpectShot(&frame, "FontIntegrityFrame");
}

TEST(Screenshots, MessageAndWarningDialogs) {
  App();
  vt::WhenModalAppears([](QWidget* aModal) {
    ExpectShot(aModal, "MessageDialog");
    aModal->close();
  });
  ShowMessageDlg("The selected view already exists. Do you want to overwrite it?", TMsgDlgType::mtConfirmation,
                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0);
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* dialog = static_cast<TWarningDialog*>(aModal);
    ExpectShot(dialog, "WarningDialog");
    dialog->cbDontShowAgain->setChecked(true);
    ExpectShot(dialog, "WarningDialog-ticked");
    dialog->btnYes->click();
  });
  ShowWarningDialog(nullptr, "Deactivate Fonts",
                    "Deactivating these 12 fonts removes them from every program that uses them. Programs that are "
                    "running may need to be restarted before they notice the change. Do you want to go on?",
                    TMsgDlgType::mtInformation, -1, true);
}

class SampleRichTextDialog : public TRichTextDialog {
 public:
  SampleRichTextDialog() {
    setWindowTitle("Welcome");
    QPixmap header(560, 120);
    QPainter painter(&header);
    QLinearGradient gradient(0, 0, 560, 120);
    gradient.setColorAt(0, QColor(40, 70, 140));
    gradient.setColorAt(1, QColor(120, 160, 220));
    painter.fillRect(header.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont("sans-serif", 20, QFont::Bold));
    painter.drawText(header.rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter, "Velmora");
    painter.end();
    SetHeaderPicture(header);
  }
  void GetContent(std::string& aText) override {
    aText =
        "[h1]Welcome to Typara[/h1][br]"
        "Typara shows every font of your libraries, activates the ones you need and keeps your tags, "
        "ratings and notes.[br][br]"
        "[h2]First steps[/h2]"
        "[li]Add a folder of fonts as a library."
        "[li]Pick fonts in the list and activate them."
        "[li]Save the filter you use most as a view.[br]"
        "[hr]"
        "Read the [a=https://example.com/tutorial]tutorial[/a] or [j=options]open the options[/j].";
  }
};

TEST(Screenshots, RichTextDialog) {
  App();
  std::unique_ptr<SampleRichTextDialog> dialog(TVMBaseForm::CreateForm<SampleRichTextDialog>());
  ExpectShot(dialog.get(), "RichTextDialog");
}

}  // namespace
}  // namespace vm::app
