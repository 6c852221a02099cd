// The real Typara (its own main, through typaradriver.h) on an X server with a window manager, as a
// user's desktop runs it: the window manager places, frames and maximises the windows, and does so
// after the program asked, not at once.
#include <gtest/gtest.h>

#include <QRect>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainWindow = "MainFormTypara";

TTyparaDriverOptions OnXWithAWindowManager() {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Display = "xvfb";
  return options;
}

QRect DockGeometry(TTyparaDriver& aTypara, const std::string& aDock) {
  const std::optional<TWidgetState> state = aTypara.State(aDock);
  return state ? state->Geometry() : QRect();
}

std::string Describe(const QRect& aRect) {
  return std::to_string(aRect.x()) + "," + std::to_string(aRect.y()) + " " + std::to_string(aRect.width()) + "x" +
         std::to_string(aRect.height());
}

// The docks the user left come back with their sizes after File > Exit and a new start, whether the
// window was maximised or sized by the user: the window manager sizes the window only after the
// program has shown it, and the docks then keep the share of the window they had (the Views dock
// once shrank to a few rows).
class TyparaWithAWindowManager : public ::testing::TestWithParam<bool> {};

TEST_P(TyparaWithAWindowManager, TheDocksKeepTheirSizesAcrossARestart) {
  if (!fs::exists("/usr/bin/openbox")) GTEST_SKIP() << "no window manager installed (scripts/setup.sh installs openbox)";
  const struct {
    bool Maximized;
  } c{GetParam()};
  const std::vector<std::string> docks = {"dpViews", "dpGroups", "dpCharacters"};
  {
    std::vector<QRect> before;
    {
      TTyparaDriver typara(OnXWithAWindowManager());
      ASSERT_EQ(typara.Start(), "") << typara.Describe();
      ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
      ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
      if (c.Maximized) {
        ASSERT_EQ(typara.Maximize(kMainWindow), "");
        ASSERT_TRUE(typara.WaitUntil([&] {
          const std::optional<TWindowInfo> w = typara.Window(kMainWindow);
          return w && w->Maximized && w->Height > 900;
        })) << typara.Describe();
      } else {
        ASSERT_EQ(typara.Place(kMainWindow, 40, 30, 1300, 900), "");
        ASSERT_TRUE(typara.WaitUntil([&] {
          const std::optional<TWindowInfo> w = typara.Window(kMainWindow);
          return w && w->Width == 1300 && w->Height == 900;
        })) << typara.Describe();
      }
      // The docks follow the window's new size.
      ASSERT_TRUE(typara.WaitUntil([&] { return DockGeometry(typara, "dpGroups").bottom() > 700; }))
          << Describe(DockGeometry(typara, "dpGroups"));
      for (const std::string& d : docks) before.push_back(DockGeometry(typara, d));
      ASSERT_GT(before[0].height(), 150) << Describe(before[0]);
      ASSERT_EQ(typara.Trigger("File/Exit"), "");
      ASSERT_EQ(typara.WaitForExit(), 0) << typara.Describe();
    }

    TTyparaDriver typara(OnXWithAWindowManager());
    ASSERT_EQ(typara.Start(), "") << typara.Describe();
    ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
    ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
    std::vector<QRect> after;
    const bool same = typara.WaitUntil([&] {
      const std::optional<TWindowInfo> w = typara.Window(kMainWindow);
      if (!w || w->Maximized != c.Maximized) return false;
      after.clear();
      for (const std::string& d : docks) after.push_back(DockGeometry(typara, d));
      return after == before;
    });
    std::string shown;
    for (size_t i = 0; i < docks.size(); ++i)
      shown += docks[i] + ": " + Describe(before[i]) + " -> " + (i < after.size() ? Describe(after[i]) : "?") + "\n";
    EXPECT_TRUE(same) << shown << typara.Describe();
    ASSERT_EQ(typara.Trigger("File/Exit"), "");
    EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Window, TyparaWithAWindowManager, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) {
                           return aInfo.param ? "Maximised" : "SizedByTheUser";
                         });

// What the window manager shows as a window's title: its _NET_WM_NAME as the display holds it.
std::string TitleOnTheDisplay(const TTyparaDriver& aTypara, uint64_t aWindow) {
  const std::string value = aTypara.XProperty("_NET_WM_NAME", aWindow);
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' ? value.substr(1, value.size() - 2)
                                                                          : "[" + value + "]";
}

// Each window's title bar shows the window's own title, as the program gives it: the main window's
// "Typara <version>", a dialog's caption, and a message box the application title. The toolkit
// once appended " \u2014 Velmora Typara" to every one of them.
TEST(TyparaTitles, EachWindowShowsItsOwnTitle) {
  if (!fs::exists("/usr/bin/xprop")) GTEST_SKIP() << "xprop is not installed (package x11-utils)";
  TTyparaDriver typara(OnXWithAWindowManager());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  ASSERT_FALSE(typara.XDisplay().empty());

  const std::optional<TWindowInfo> main = typara.Window(kMainWindow);
  ASSERT_TRUE(main && main->Native != 0) << typara.Describe();
  EXPECT_EQ(main->Title.rfind("Typara ", 0), 0u) << main->Title;
  EXPECT_EQ(TitleOnTheDisplay(typara, main->Native), main->Title);

  ASSERT_EQ(typara.Trigger("Tools/Options"), "");
  const std::optional<TWindowInfo> options = typara.WaitForWindow("OptionsForm");
  ASSERT_TRUE(options && options->Native != 0) << typara.Describe();
  EXPECT_EQ(TitleOnTheDisplay(typara, options->Native), "Options");
  ASSERT_EQ(typara.PressButton("btnCancel", "OptionsForm"), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(options->Id)) << typara.Describe();

  // A question: Delete Group on a new group.
  ASSERT_EQ(typara.Trigger("Groups/New Root Group"), "");
  ASSERT_TRUE(typara.WaitForWindow("NewGroupForm")) << typara.Describe();
  ASSERT_EQ(typara.SetValue("edGroupName", QString("Headings"), "NewGroupForm"), "");
  ASSERT_EQ(typara.PressButton("btnOK", "NewGroupForm"), "");
  const char* tree = "GroupsFrame1/vstTree";
  ASSERT_TRUE(typara.WaitUntil([&] {
    const std::optional<TWidgetState> groups = typara.State(tree);
    if (groups)
      for (const TRowInfo& r : groups->Rows())
        if (!r.Texts.empty() && r.Texts[0] == "Headings") return true;
    return false;
  })) << typara.Describe();
  ASSERT_EQ(typara.SelectRows(tree, {"Headings"}), "");
  ASSERT_EQ(typara.Trigger("Groups/Delete Group"), "");
  const std::optional<TWindowInfo> question = typara.WaitForDialog("Are you sure you want to delete the virtual group");
  ASSERT_TRUE(question && question->Native != 0) << typara.Describe();
  EXPECT_EQ(TitleOnTheDisplay(typara, question->Native), "Velmora Typara");
  ASSERT_EQ(typara.PressButton("No", std::to_string(question->Id)), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(question->Id));

  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

}  // namespace
}  // namespace vm::apptest
