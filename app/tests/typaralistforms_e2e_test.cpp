// The list windows of the Tools menu as a user meets them in the real program (its own main,
// through typaradriver.h): Invalid Font Resources, Registry Fixer and Ignored Fonts open from their
// commands, their Help opens their own page, and they come back with the columns (and, where they
// keep it, the size and position) the user left them with; Invalid Font Resources keeps its sort
// direction, also one an earlier version stored. Invalid Font Resources lists a Type 1
// outline that came without its metrics file, with the reason. The Delete Fonts dialog's Help opens
// the help.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

std::string Sql(const std::string& aSql) { return glinttest::ServiceSql(aSql); }

class TyparaListForms : public ::testing::Test {
 protected:
  void SetUp() override {
    fDriver = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
    fDriver->StubProgram("xdg-open");
    ASSERT_EQ(fDriver->Start(), "") << fDriver->Describe();
    ASSERT_TRUE(fDriver->WaitForMainWindow()) << fDriver->Describe();
    ASSERT_TRUE(fDriver->DismissWelcome()) << fDriver->Describe();
  }

  // Opens a window by its command; waits until its list has loaded (the marquee gone).
  std::optional<TWindowInfo> Open(const std::string& aAction, const std::string& aWindow) {
    EXPECT_EQ(fDriver->Trigger(aAction), "");
    std::optional<TWindowInfo> window = fDriver->WaitForWindow(aWindow);
    EXPECT_TRUE(window) << fDriver->Describe();
    if (!window) return window;
    EXPECT_TRUE(fDriver->WaitUntil([&] {
      const std::optional<TWidgetState> marquee = fDriver->State("pbLoading", aWindow);
      return marquee && !marquee->Json["visible"].toBool();
    })) << fDriver->Describe();
    // Under a window manager, a user moves the window once it is on the screen: framed by the
    // window manager and given the focus.
    if (!fDriver->XDisplay().empty()) {
      EXPECT_TRUE(fDriver->WaitUntil([&] {
        const std::optional<TWindowInfo> w = fDriver->Window(aWindow);
        return w && w->Active && !fDriver->XProperty("_NET_FRAME_EXTENTS", w->Native).empty();
      })) << fDriver->Describe();
    }
    return fDriver->Window(aWindow);
  }

  void Close(const TWindowInfo& aWindow) {
    ASSERT_EQ(fDriver->PressButton("btnClose", aWindow.Name), "");
    ASSERT_TRUE(fDriver->WaitForWindowClosed(aWindow.Id)) << fDriver->Describe();
  }

  std::vector<int> Widths(const std::string& aWindow) {
    const std::optional<TWidgetState> view = fDriver->State("vstView", aWindow);
    return view ? view->ColumnWidths() : std::vector<int>{};
  }

  std::unique_ptr<TTyparaDriver> fDriver;
};

TEST_F(TyparaListForms, HelpOpensTheirPageAndTheyKeepTheirColumnsAndPlace) {
  struct Case {
    const char* Action;
    const char* Window;
    const char* HelpPage;
    bool KeepsPlace;  // Ignored Fonts reads its place but does not store it
  } cases[] = {
      {"acFontErrors", "InvalidFontResourcesForm", "invalidfonts.html", true},
      {"acRegistryFixer", "RegistryFixerForm", "registryfixer.html", true},
      {"acIgnoredFonts", "IgnoredFontsForm", "ignoredfonts.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Window);
    std::optional<TWindowInfo> window = Open(c.Action, c.Window);
    ASSERT_TRUE(window);
    ASSERT_EQ(fDriver->PressButton("btnHelp", c.Window), "");
    EXPECT_TRUE(fDriver->WaitForStubCall("xdg-open", std::string("share/velmora/help/") + c.HelpPage))
        << ::testing::PrintToString(fDriver->StubCalls("xdg-open"));

    // The user moves and sizes the window and widens the second column.
    const int x = window->X + 17, y = window->Y + 11, width = window->Width + 24, height = window->Height + 30;
    ASSERT_EQ(fDriver->Place(c.Window, x, y, width, height), "");
    ASSERT_EQ(fDriver->ResizeColumn("vstView", 1, 233, c.Window), "");
    ASSERT_TRUE(fDriver->WaitUntil([&] {
      const std::optional<TWindowInfo> w = fDriver->Window(c.Window);
      const std::vector<int> widths = Widths(c.Window);
      // The window manager has placed it where asked, as after a user's move, before it closes.
      return w && w->X == x && w->Y == y && w->Width == width && w->Height == height && widths.size() > 1 && widths[1] == 233;
    })) << fDriver->Describe();
    const TWindowInfo before = *window;
    Close(*fDriver->Window(c.Window));

    window = Open(c.Action, c.Window);
    ASSERT_TRUE(window);
    const std::vector<int> widths = Widths(c.Window);
    ASSERT_GT(widths.size(), 1u);
    EXPECT_EQ(widths[1], 233);
    if (c.KeepsPlace) {
      // The window manager places a window it maps in steps; the place is the one it settles on.
      const std::vector<int> expected{x, y, width, height};
      std::vector<int> placed;
      EXPECT_TRUE(fDriver->WaitUntil([&] {
        const std::optional<TWindowInfo> w = fDriver->Window(c.Window);
        if (w) placed = {w->X, w->Y, w->Width, w->Height};
        return placed == expected;
      })) << ::testing::PrintToString(placed) << " != " << ::testing::PrintToString(expected);
    } else {
      EXPECT_EQ(std::vector<int>({window->Width, window->Height}), std::vector<int>({before.Width, before.Height}));
    }
    Close(*window);
  }
}

// Ignored Fonts, open, follows the library's changes that the service announces: a folder read
// again by the service (as its synchronization interval does) with a new font in it is a change
// of the library, and the window then lists the font the service now ignores.
TEST_F(TyparaListForms, IgnoredFontsFollowTheLibrarysChanges) {
  const fs::path folder = vm::testing::TestRoot() / "synced";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf");
  ASSERT_EQ(fDriver->AddFontFolder(folder), "") << fDriver->Describe();
  ASSERT_TRUE(fDriver->WaitUntil([] { return Sql("SELECT COUNT(*) FROM fonts;") == "1\n"; })) << glinttest::ServiceLog();

  const std::optional<TWindowInfo> window = Open("acIgnoredFonts", "IgnoredFontsForm");
  ASSERT_TRUE(window);
  EXPECT_EQ(fDriver->Rows("vstView", "IgnoredFontsForm").size(), 0u);
  ASSERT_EQ(Sql("INSERT INTO fonts_ignored (id, collection_id, description, fonttype_id, signature1, signature2, "
                "original_size, inserted) VALUES (1, 11, 'Gamma Sans', 2, 0, 0, 0, 1000000000);"),
            "");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", folder / "DejaVuSerif.ttf");
  ASSERT_EQ(Sql("UPDATE library SET forcerefresh = 'Y';"), "");
  std::vector<std::vector<std::string>> rows;
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    rows = fDriver->Rows("vstView", "IgnoredFontsForm");
    return rows.size() == 1 && !rows[0].empty() && rows[0][0] == "Gamma Sans";
  })) << ::testing::PrintToString(rows) << Sql("SELECT COUNT(*) FROM fonts;") << fDriver->Describe();
  Close(*window);
}

// A folder with a Type 1 outline alone (as the X11 folder ships them, no metrics file beside it)
// and a TrueType font, added through Library > Add Font Folder: the outline is an invalid
// resource, and the window says what is missing.
TEST_F(TyparaListForms, InvalidFontResourcesSaysWhatAType1OutlineLacks) {
  const fs::path folder = vm::testing::TestRoot() / "myfonts";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/X11/Type1/C059-Roman.pfb", folder / "C059-Roman.pfb");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf");
  ASSERT_EQ(fDriver->AddFontFolder(folder), "") << fDriver->Describe();
  ASSERT_TRUE(fDriver->WaitUntil([] { return Sql("SELECT COUNT(*) FROM resources_error;") == "1\n"; }))
      << Sql("SELECT * FROM resources_error;") << glinttest::ServiceLog();

  const std::optional<TWindowInfo> window = Open("acFontErrors", "InvalidFontResourcesForm");
  ASSERT_TRUE(window);
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    rows = fDriver->Rows("vstView", "InvalidFontResourcesForm");
    return rows.size() == 1;
  })) << ::testing::PrintToString(rows) << fDriver->Describe();
  ASSERT_GE(rows[0].size(), 4u);
  EXPECT_NE(rows[0][0].find("C059-Roman"), std::string::npos) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0][2], "Integrity error");
  EXPECT_EQ(rows[0][3], "The metrics file (.afm or .pfm) of this outline file is missing");
  Close(*window);
}

// Invalid Font Resources keeps its sort direction as "invalidfonts"/"sortasc", 0 ascending and 1
// descending, and still reads a Boolean an earlier version stored (-1, ascending): stored before
// the start, the two outlines without metrics files are listed in that order, and the window
// writes the direction back as the number.
struct TStoredDirection {
  const char* Stored;
  bool Descending;
  const char* Written;
};
void PrintTo(const TStoredDirection& aCase, std::ostream* aOut) { *aOut << "stored " << aCase.Stored; }

class TyparaInvalidResourcesOrder : public ::testing::TestWithParam<TStoredDirection> {};

TEST_P(TyparaInvalidResourcesOrder, FollowsTheStoredDirectionAndStoresItAsANumber) {
  const TStoredDirection& c = GetParam();
  TTyparaDriverOptions options = TyparaDriverOptions();
  TTyparaDriver* driver = nullptr;
  options.BeforeProgram = [&] {
    ASSERT_EQ(driver->StopService(), "");
    ASSERT_EQ(glinttest::PutServiceSetting("invalidfonts", "sortasc", c.Stored), "");
    ASSERT_EQ(driver->StartService(), "");
  };
  TTyparaDriver typara(options);
  driver = &typara;
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  const fs::path folder = vm::testing::TestRoot() / "outlines";
  fs::create_directories(folder);
  for (const char* f : {"C059-Roman.pfb", "NimbusMonoPS-Regular.pfb"})
    fs::copy_file(fs::path("/usr/share/fonts/X11/Type1") / f, folder / f);
  ASSERT_EQ(typara.AddFontFolder(folder), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([] { return Sql("SELECT COUNT(*) FROM resources_error;") == "2\n"; }))
      << Sql("SELECT * FROM resources_error;") << glinttest::ServiceLog();

  ASSERT_EQ(typara.Trigger("acFontErrors"), "");
  const std::optional<TWindowInfo> window = typara.WaitForWindow("InvalidFontResourcesForm");
  ASSERT_TRUE(window) << typara.Describe();
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(typara.WaitUntil([&] {
    rows = typara.Rows("vstView", "InvalidFontResourcesForm");
    return rows.size() == 2 && !rows[0].empty() && !rows[1].empty();
  })) << ::testing::PrintToString(rows) << typara.Describe();
  const std::string first = c.Descending ? "NimbusMonoPS-Regular" : "C059-Roman";
  EXPECT_NE(rows[0][0].find(first), std::string::npos) << ::testing::PrintToString(rows);
  ASSERT_EQ(typara.PressButton("btnClose", "InvalidFontResourcesForm"), "");
  ASSERT_TRUE(typara.WaitForWindowClosed(window->Id)) << typara.Describe();
  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  ASSERT_EQ(typara.StopService(), "");
  EXPECT_EQ(glinttest::ServiceSetting("invalidfonts", "sortasc"), c.Written);
}

INSTANTIATE_TEST_SUITE_P(Directions, TyparaInvalidResourcesOrder,
                         ::testing::Values(TStoredDirection{"1", true, "1"}, TStoredDirection{"0", false, "0"},
                                           TStoredDirection{"-1", false, "0"}),
                         [](const ::testing::TestParamInfo<TStoredDirection>& aInfo) {
                           return std::string(aInfo.param.Descending ? "Descending" : "Ascending") +
                                  (aInfo.param.Stored[0] == '-' ? "FromABoolean" : "");
                         });

// The Delete Fonts dialog that Edit > Delete opens for a font of the list: its Help opens the
// help's contents (where the help's topics on deleting fonts are listed), and Cancel deletes nothing.
TEST_F(TyparaListForms, TheDeleteFontsDialogsHelpOpensTheHelp) {
  const fs::path folder = vm::testing::TestRoot() / "deletable";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf");
  ASSERT_EQ(fDriver->AddFontFolder(folder), "") << fDriver->Describe();
  ASSERT_TRUE(fDriver->WaitUntil([&] { return fDriver->SelectRows("GroupsFrame1/vstTree", {"deletable"}).empty(); }));
  const char* const list = "FontViewFrame/fTreeView";
  ASSERT_TRUE(fDriver->WaitUntil([&] { return fDriver->Rows(list).size() == 1; })) << fDriver->Describe();
  ASSERT_EQ(fDriver->SelectRowNumbers(list, {0}), "");
  ASSERT_EQ(fDriver->Trigger("acDelete"), "");
  const std::optional<TWindowInfo> dialog = fDriver->WaitForWindow("RemoveFontsForm");
  ASSERT_TRUE(dialog) << fDriver->Describe();
  EXPECT_EQ(dialog->Title, "Delete Fonts");
  EXPECT_TRUE(fDriver->StubCalls("xdg-open").empty());
  ASSERT_EQ(fDriver->PressButton("btnHelp", "RemoveFontsForm"), "");
  EXPECT_TRUE(fDriver->WaitForStubCall("xdg-open", "share/velmora/help/index.html"))
      << ::testing::PrintToString(fDriver->StubCalls("xdg-open"));
  // The dialog stays for the answer.
  EXPECT_TRUE(fDriver->Window("RemoveFontsForm"));
  ASSERT_EQ(fDriver->PressButton("Cancel", "RemoveFontsForm"), "");
  ASSERT_TRUE(fDriver->WaitForWindowClosed(dialog->Id)) << fDriver->Describe();
  EXPECT_TRUE(fs::exists(folder / "DejaVuSans.ttf"));
}

}  // namespace
}  // namespace vm::apptest
