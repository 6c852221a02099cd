// The help screenshot series offscreen, on Typara's main window against the real service: the
// series floats each panel and opens each dialog (through the window's commands where it has
// one), hands every named window to the screenshot tests' grab routine, and each named picture
// exists in both palettes, not empty; likewise the comparison and the web site's series.
#include <QApplication>
#include <QDockWidget>
#include <filesystem>
#include <map>
#include <memory>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/frames/fontviews.h"
#include "app/gui/mainform.h"
#include "app/gui/screenshotmacro.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/selectedfont.h"
#include "common/Ncl/System.h"

namespace vm::app {
namespace {

using namespace typara::servicetest;
using vm::moduletest::TMainLoop;
namespace vt = vm::testing;

class ScreenshotMacroE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({"/usr/share/fonts/truetype/dejavu"}));
    fPalette = QApplication::palette();
    fResources = std::make_unique<TResourceModule>();
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{Settings().Wrapper(), &fClient.Modules, ""});
    fWindow = std::make_unique<TMainFormTypara>(*fShared, *fResources, TMainFormServices{&fClient.Modules, {}});
    fWindow->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow->FontViewFrame->Answered(); }));
    // The screenshot font selected, as the series asks.
    const int32_t sans = FontIdOf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_GT(sans, 0);
    fClient.Modules.fSelectedFontHandler->SetFontId(sans);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return !SelectedName().empty(); }));
    // The library's statistics in the status bar once the service has counted (a text that
    // changed between two pictures would not have its room yet).
    const std::string fonts = Sql("SELECT COUNT(*) FROM fonts WHERE available = 'Y';");
    const std::string statistics = fonts.substr(0, fonts.find('\n')) + " fonts, 0 active";
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow->lblStatistics->text().toStdString() == statistics; }))
        << fWindow->lblStatistics->text().toStdString() << " / " << statistics;
  }
  void TearDown() override {
    fWindow.reset();
    fShared.reset();
    fResources.reset();
    QApplication::setPalette(fPalette);
    SettingsE2ETest::TearDown();
  }
  // The macro with the screenshot tests' grab routine as its hook, into the test's own folder.
  TTyparaScreenShotMacro Macro() {
    const std::filesystem::path out = vm::testing::TestRoot() / "shots";
    std::filesystem::create_directories(out);
    TTyparaScreenShotMacro macro(out.string(), fWindow.get(), Settings().Wrapper());
    macro.SelectedFontName = [this] { return SelectedName(); };
    macro.ShotMethod = [this](QWidget* aWindow, const std::string& aName) {
      fShots.push_back(aName);
      fTitles[aName] = fWindow->windowTitle().toStdString();
      // At 980 pixels the main window's groups panel is narrower than its toolbar, and at twice
      // the scale Qt's own overflow button of that toolbar stands one pixel below it; everything
      // else must fit.
      std::vector<std::string> problems;
      for (const std::string& problem : vt::TakeScreenshots(aWindow, aName))
        if (problem.find("qt_toolbar_ext_button") == std::string::npos) problems.push_back(problem);
      EXPECT_TRUE(problems.empty()) << aName << ": " << ::testing::PrintToString(problems);
    };
    return macro;
  }
  // Each named picture in both palettes at the process's scale, not empty.
  void ExpectPictures(const std::vector<std::string>& aNames) {
    const std::string scale = std::to_string(qRound(fWindow->devicePixelRatioF()));
    for (const std::string& name : aNames) {
      for (const char* palette : {"", "-dark"}) {
        const std::filesystem::path file = vt::ScreenshotDir() / (name + palette + "@" + scale + "x.png");
        EXPECT_TRUE(std::filesystem::is_regular_file(file) && std::filesystem::file_size(file) > 0) << file;
      }
    }
  }
  std::string SelectedName() {
    const TFontSummary* summary = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    return summary && summary->FontInfo() ? summary->FontInfo()->fFullFontName : std::string();
  }

  QPalette fPalette;
  std::unique_ptr<TResourceModule> fResources;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TMainFormTypara> fWindow;
  std::vector<std::string> fShots;
  std::map<std::string, std::string> fTitles;  // the main window's caption at each shot
};

TEST_F(ScreenshotMacroE2ETest, ScreenshotTheHelpSeriesShootsEveryNamedWindow) {
  TRecordedMessages answers(vm::mrOk);
  Macro().Run(1);

  EXPECT_EQ(fShots, TTyparaScreenShotMacro::HelpSeriesNames());
  ExpectPictures(TTyparaScreenShotMacro::HelpSeriesNames());
  EXPECT_EQ(fTitles["Typara_001_Mainform"], TSystemUtils::AppName() + " - DejaVu Sans");
  ASSERT_FALSE(answers.Messages.empty());
  EXPECT_EQ(answers.Messages.back(), "Finished!");
  // Every panel went back to hiding, every dialog was closed.
  for (QDockWidget* panel : fWindow->Panels()) EXPECT_TRUE(panel->isHidden()) << panel->objectName().toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ScreenshotMacroE2ETest, ScreenshotTheComparisonAndWebSiteSeries) {
  TRecordedMessages answers(vm::mrOk);
  Macro().Run(2);
  EXPECT_EQ(fShots, std::vector<std::string>{"Typara_010_FontComparison"});
  fShots.clear();
  Macro().Run(3);
  const std::vector<std::string> web = {"typara-1", "typara-2", "typara-5", "typara-5-1"};
  EXPECT_EQ(fShots, web);
  ExpectPictures({"Typara_010_FontComparison", "typara-1", "typara-2", "typara-5", "typara-5-1"});
  int major = 0, minor = 0, build = 0;
  TSystemUtils::AppVersion(major, minor, build);
  EXPECT_EQ(fTitles["typara-5"], TSystemUtils::AppName() + " " + std::to_string(major) + " - Screenshot");
  EXPECT_TRUE(fWindow->FontViewFrame->Answered()) << "the editor's results are shown";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vm::app
