// The documentation screenshot macros offscreen, without the service: a selected font other than
// the screenshot font or a missing output folder touches nothing, and the output folder's place.
// The help series itself runs on the real main window (screenshotmacro_e2e_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStyleFactory>
#include <filesystem>
#include <memory>

#include "app/gui/screenshotmacro.h"
#include "app/tests/memorysettings.h"
#include "app/tests/messagerecorder.h"
#include "app/tests/qtapp.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// Each test gets a new fixture, so the window and fShots start empty. The folder under the test
// root may remain from an earlier run, which create_directories accepts.
class ScreenshotMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vt::TestApplication();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    fWindowOwner = std::make_unique<QMainWindow>();
    fWindowOwner->setCentralWidget(new QLabel("fonts"));
    fOut = vt::TestRoot() / "shots";
    fs::create_directories(fOut);
  }
  // Replaces the font lookup and the capture step, so a run reads no real font setting and leaves
  // a trace in fShots. ShotMethod captures the fixture itself, so the returned macro must not
  // outlive the test.
  TTyparaScreenShotMacro Macro(const std::string& aFont, const fs::path& aOut) {
    TTyparaScreenShotMacro macro(aOut.string(), &Window(), &fSettings);
    macro.SelectedFontName = [aFont] { return aFont; };
    macro.ShotMethod = [this](QWidget* aWindow, const std::string& aName) {
      fShots.push_back(aName);
      aWindow->grab();
    };
    return macro;
  }

  std::unique_ptr<QMainWindow> fWindowOwner;
  QMainWindow& Window() { return *fWindowOwner; }
  vt::TMemorySettings fSettings;
  fs::path fOut;
  std::vector<std::string> fShots;
};

TEST_F(ScreenshotMacroTest, OtherFontsAndMissingFoldersTouchNothing) {
  {
    vt::TRecordedMessages answers(vm::mrOk);
    Macro("Some Other Font", fOut).Run(1);
    EXPECT_TRUE(fShots.empty());
    // Index 1 is the second message, so one question comes before the font is refused.
    EXPECT_EQ(answers.Messages.at(1), "Please make sure DejaVu Sans is your selected font!");
    EXPECT_EQ(Window().windowTitle(), "");
  }
  {
    vt::TRecordedMessages answers(vm::mrOk);
    // The font is the accepted one here, which leaves the folder as the reason for the stop.
    TTyparaScreenShotMacro missing = Macro(TTyparaScreenShotMacro::kScreenshotFont, fOut / "missing");
    EXPECT_THROW(missing.Run(1), EScreenshotMacroException);
    EXPECT_EQ(answers.Messages.size(), 1u) << "stopped right after the first question";
    EXPECT_TRUE(fShots.empty());
  }
  const TScreenshotMacro relative("help/screenshots/");
  // parent_path() on a path ending in a slash drops only the slash, so "/opt/x/bin/" becomes
  // "/opt/x" after the two calls, while "/opt/x/bin" becomes "/opt".
  EXPECT_EQ(relative.OutputPath(),
            (fs::path(TSystemUtils::AppPath()).parent_path().parent_path() / "help/screenshots/").string());
}

}  // namespace
}  // namespace vm::app
