// The real Typara as a user meets it on the screen (typaradriver.h): the notification bar on a
// small, doubly scaled main window, the help and the browser, and printed listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainWindow = "vm::app::TMainFormTypara";
constexpr const char* kFontList = "FontViewFrame/fTreeView";
constexpr const char* kProxyWarning = "There is an issue with Ferrywick";

// At 200% on a 1600x1000 screen (800x500 logical pixels) with the window at its saved size, the
// proxy warning (no proxy runs) stays readable: its message is at least twenty characters wide and
// at most a few lines high, and the font list beside it keeps room for several rows.
TEST(TyparaDisplay, TheNotificationBarStaysReadableOnASmallScaledWindow) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Display = "xvfb";
  options.Environment = {"QT_SCALE_FACTOR=2"};
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_TRUE(typara.WaitForNotification(kProxyWarning)) << typara.Describe();
  for (const int width : {780, 640, 520}) {
    ASSERT_EQ(typara.Place(kMainWindow, 0, 0, width, 470), "");
    std::optional<TWidgetState> message, bar, list;
    const bool fits = typara.WaitUntil(
        [&] {
          message = typara.State("fNotificationBar/lblMessage");
          bar = typara.State("fNotificationBar");
          list = typara.State(kFontList);
          if (!message || !bar || !list) return false;
          const QRect text = message->Geometry();
          return text.width() >= 140 && text.height() <= 4 * 20 && list->Geometry().height() >= 60;
        },
        std::chrono::milliseconds(10000));
    EXPECT_TRUE(fits) << width << ": message " << (message ? message->Geometry().width() : -1) << "x"
                      << (message ? message->Geometry().height() : -1)
                      << " bar " << (bar ? bar->Geometry().width() : -1) << "x" << (bar ? bar->Geometry().height() : -1)
                      << " list height " << (list ? list->Geometry().height() : -1);
    // Its whole text stays at hand.
    ASSERT_TRUE(bar);
    ASSERT_TRUE(message);
    EXPECT_NE(message->Text().find("Ferrywick"), std::string::npos) << message->Text();
  }
  const fs::path png = vm::testing::TestRoot() / "scaled-main.png";
  EXPECT_EQ(typara.Grab(png, kMainWindow), "");
}

}  // namespace
}  // namespace vm::apptest
