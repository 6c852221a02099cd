// The real Typara as a user meets it, driven through its control socket (typaradriver.h): the
// program started as scripts/run.sh starts it, on the real service, its main window's menus and
// the dialogs they open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/tests/typaradriver.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

// Start, the main window, Help > About (its texts read, closed with its button), File > Exit: the
// program ends with exit code 0.
TEST(TyparaProgram, StartsShowsAboutAndExits) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();

  // The menus as paths; the About command is there and enabled.
  const std::optional<TActionInfo> about = typara.Action("Help/About...");
  ASSERT_TRUE(about) << typara.Describe();
  EXPECT_EQ(about->Name, "acAbout");
  EXPECT_TRUE(about->Enabled);
  const std::optional<TActionInfo> exit = typara.Action("acExit");
  ASSERT_TRUE(exit);
  EXPECT_NE(std::find(exit->Paths.begin(), exit->Paths.end(), "File/Exit"), exit->Paths.end())
      << ::testing::PrintToString(exit->Paths);

  // The first start greets with the welcome dialog; it goes first.
  const std::optional<TWindowInfo> welcome = typara.WaitForWindow("WelcomeForm");
  ASSERT_TRUE(welcome) << typara.Describe();
  // The settings name none of the maker's pages: the welcome text offers the local help and no
  // link to a page, and the Help menu has no command for the web site or the online support.
  EXPECT_TRUE(welcome->HasText("Open the help")) << welcome->AllText();
  for (const char* gone : {"example.com", "online manual", "user forum", "support team"})
    EXPECT_FALSE(welcome->HasText(gone)) << gone << "\n" << welcome->AllText();
  for (const char* page : {"acWebSite", "acOnlineSupport"}) {
    const std::optional<TActionInfo> action = typara.Action(page);
    ASSERT_TRUE(action) << page;
    EXPECT_FALSE(action->Visible) << page;
  }
  ASSERT_EQ(typara.CloseWindow(std::to_string(welcome->Id)), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(welcome->Id)) << typara.Describe();

  ASSERT_EQ(typara.Trigger("Help/About"), "");
  const std::optional<TWindowInfo> dialog = typara.WaitForWindow("AboutDialog");
  ASSERT_TRUE(dialog) << typara.Describe();
  EXPECT_TRUE(dialog->Modal);
  EXPECT_TRUE(dialog->HasText("Typara")) << dialog->AllText();
  EXPECT_TRUE(dialog->HasText("Version")) << dialog->AllText();
  ASSERT_NE(dialog->Button("Close"), nullptr);
  // A grab of the dialog is a PNG of its size.
  const std::filesystem::path png = vm::testing::TestRoot() / "about.png";
  EXPECT_EQ(typara.Grab(png, "AboutDialog"), "");
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  // The modal dialog does not hold up the control socket: the main window answers meanwhile.
  EXPECT_TRUE(typara.Action("File/Exit").has_value());
  ASSERT_EQ(typara.PressButton("Close", "AboutDialog"), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(dialog->Id)) << typara.Describe();
  // Its closing was reported with its texts.
  const auto closed = std::find_if(typara.Events().begin(), typara.Events().end(), [&](const QJsonObject& e) {
    return e["event"].toString() == "closed" && e["window"].toObject()["id"].toInt() == dialog->Id;
  });
  ASSERT_NE(closed, typara.Events().end());
  EXPECT_TRUE(TWindowInfo::FromJson((*closed)["window"].toObject()).HasText("Typara"));

  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
}

// Widgets by name: the quick search takes typed text; the views panel's tree lists its views and
// selects the one clicked.
TEST(TyparaProgram, WidgetsTakeValuesAndViewsSelectRows) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  // The first start greets with the welcome dialog.
  ASSERT_TRUE(typara.WaitForWindow("WelcomeForm")) << typara.Describe();
  ASSERT_EQ(typara.CloseWindow("WelcomeForm"), "");

  ASSERT_EQ(typara.SetValue("beSearch", "Sans"), "");
  ASSERT_TRUE(typara.WaitUntil([&] {
    const auto search = typara.State("beSearch");
    return search && search->Text() == "Sans";
  })) << typara.Describe();

  // The views panel's tree (another panel has a tree of the same name: the panel names it).
  const std::string views = "ViewsPanel/vstTree";
  std::optional<TWidgetState> tree;
  ASSERT_TRUE(typara.WaitUntil([&] {
    tree = typara.State(views);
    return tree && tree->Rows().size() >= 2;
  })) << typara.Describe();
  const std::vector<TRowInfo> rows = tree->Rows();
  const std::string second = rows[1].Texts.at(0);
  ASSERT_EQ(typara.SelectRows(views, {second}), "");
  ASSERT_TRUE(typara.WaitUntil([&] {
    const auto now = typara.State(views);
    if (!now) return false;
    for (const TRowInfo& r : now->Rows())
      if (r.Texts.at(0) == second) return r.Selected;
    return false;
  })) << typara.Describe();
  EXPECT_NE(typara.SetValue("no such widget", 1), "");
  EXPECT_NE(typara.Trigger("File/No Such Command"), "");
}

}  // namespace
}  // namespace vm::apptest
