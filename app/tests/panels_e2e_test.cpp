// The real Typara's panels as a user meets them, driven through its control socket
// (typaradriver.h) on the real service: the Information panel after install and uninstall, and its
// rating stars, a new group's count, a deleted tag gone from the font list's Tags column, the font
// list's columns from a loaded layout, the font a family row hands the panels, the indexing popup's
// totals, the zoom panel's size and glyph, the commands that need a selection, Hide Font Preview,
// the groups panel's export (also of a font whose name is longer than a file name may be), and a
// character typed into the application behind the main window (on an X server).
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/tests/mixedfolder.h"
#include "app/tests/screenshot.h"
#include "app/tests/typaradriver.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
const char* const kFontList = "FontViewFrame/fTreeView";
const char* const kGroups = "GroupsFrame1/vstTree";
const char* const kInformation = "FontInfoFrame/vdtInformation";

// A folder of the two fonts, under the test's root.
fs::path TwoFonts() {
  const fs::path folder = vt::TestRoot() / "lib";
  fs::create_directories(folder);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) fs::copy_file(kDejaVu / f, folder / f);
  return folder;
}

class PanelsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kDejaVu)) GTEST_SKIP() << "the DejaVu fonts are not installed";
  }

  // Starts the program (on aDisplay: offscreen when empty) and closes the first start's welcome.
  void Start(const std::string& aDisplay = {}) {
    TTyparaDriverOptions options = TyparaDriverOptions();
    if (!aDisplay.empty()) options.Display = aDisplay;
    fTypara = std::make_unique<TTyparaDriver>(options);
    ASSERT_EQ(fTypara->Start(), "") << fTypara->Describe();
    ASSERT_TRUE(fTypara->WaitForMainWindow()) << fTypara->Describe();
    ASSERT_TRUE(fTypara->WaitForWindow("WelcomeForm")) << fTypara->Describe();
    ASSERT_EQ(fTypara->CloseWindow("WelcomeForm"), "");
  }

  // Library > Add Font Folder with aFolder, then the folder shown in the font list with aFonts rows.
  void AddFolder(const fs::path& aFolder, size_t aFonts) {
    TTyparaDriver& t = *fTypara;
    ASSERT_EQ(t.AddFontFolder(aFolder), "") << t.Describe();
    // The folder's row counts its fonts once the service has indexed them.
    const std::string name = aFolder.filename().string();
    ASSERT_TRUE(t.WaitUntil([&] { return Spoken(kGroups, name) == name + " (" + std::to_string(aFonts) + ")"; }))
        << Spoken(kGroups, name) << "\n" << t.Describe();
    ShowGroup(name, aFonts);
  }

  // What a screen reader says of the row of aView whose first text is aText.
  std::string Spoken(const std::string& aView, const std::string& aText) {
    if (const auto view = fTypara->State(aView))
      for (const TRowInfo& r : view->Rows())
        if (!r.Texts.empty() && r.Texts[0] == aText && !r.Spoken.empty()) return r.Spoken[0];
    return {};
  }

  void ShowGroup(const std::string& aName, size_t aFonts) {
    TTyparaDriver& t = *fTypara;
    ASSERT_EQ(t.SelectRows(kGroups, {aName}), "");
    ASSERT_TRUE(t.WaitUntil([&] { return t.Rows(kFontList).size() == aFonts; }))
        << t.Rows(kFontList).size() << " rows\n" << t.Describe();
  }

  // Groups > Export... of the selected group into the folder aTarget (made first), typed into the
  // picker as a user does; waits until aFiles files are written below it.
  void ExportGroup(const fs::path& aTarget, size_t aFiles) {
    TTyparaDriver& t = *fTypara;
    fs::create_directories(aTarget);
    ASSERT_EQ(t.Trigger("Groups/Export..."), "");
    ASSERT_TRUE(t.WaitForWindow("SelectFolderDialog")) << t.Describe();
    ASSERT_EQ(t.SetValue("fileNameEdit", QString::fromStdString(aTarget.string()), "SelectFolderDialog"), "");
    ASSERT_EQ(t.PressButton("Choose", "SelectFolderDialog"), "");
    ASSERT_TRUE(t.WaitUntil([&] { return ExportedNames(aTarget).size() == aFiles; }))
        << ::testing::PrintToString(ExportedNames(aTarget)) << t.Describe();
  }

  // The names of the files below aFolder, sorted.
  static std::vector<std::string> ExportedNames(const fs::path& aFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(aFolder, ec))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  bool HasRow(const std::string& aView, const std::string& aText) {
    for (const auto& row : fTypara->Rows(aView))
      if (std::find(row.begin(), row.end(), aText) != row.end()) return true;
    return false;
  }

  // The text of the Information panel's row aCaption in its first comparison column.
  std::string Information(const std::string& aCaption) {
    for (const auto& row : fTypara->Rows(kInformation))
      if (row.size() > 1 && row[0] == aCaption) return row[1];
    return {};
  }

  bool Enabled(const std::string& aAction) {
    const auto action = fTypara->Action(aAction);
    return action && action->Enabled;
  }

  std::unique_ptr<TTyparaDriver> fTypara;
};

// Install, Load and Uninstall need a font of the library selected, whatever its state; Uninstall
// of a font that is not active changes nothing and reports nothing. The Information panel says Yes
// for the font just installed and No once it is uninstalled, also after the service's later news
// of the font's files.
TEST_F(PanelsE2ETest, TheInformationPanelFollowsInstallAndUninstall) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  // Nothing selected: the commands are there but disabled, in the menu and on the toolbar alike.
  for (const char* a : {"acInstall", "acLoad", "acUninstall"}) EXPECT_FALSE(Enabled(a)) << a;
  EXPECT_NE(t.Trigger("acInstall"), "") << "refused while disabled";
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.Trigger("acViewInformationToggle"), "");
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Serif"}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acInstall") && Information("Installed") == "No"; })) << t.Describe();
  EXPECT_TRUE(Enabled("acLoad"));
  EXPECT_TRUE(Enabled("acUninstall")) << "a font of the library is selected, though not installed";

  // The service runs the operations in turn: once the font is installed, the uninstall before has
  // run, leaving nothing to see but the main window.
  ASSERT_EQ(t.Trigger("acUninstall"), "");
  ASSERT_EQ(t.Trigger("acInstall"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Information("Installed") == "Yes"; })) << t.Describe();
  for (const TWindowInfo& w : t.Windows()) EXPECT_EQ(w.Name, "MainFormTypara") << w.Title << "\n" << t.Describe();
  // The statistics follow the next cycle report, after every news of the operation.
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto statistics = t.State("lblStatistics");
    return statistics && statistics->Text().find("1 active") != std::string::npos;
  })) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acUninstall"); })) << t.Describe();
  EXPECT_EQ(Information("Installed"), "Yes");
  EXPECT_EQ(Information("Loaded"), "Yes");

  ASSERT_EQ(t.Trigger("acUninstall"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto statistics = t.State("lblStatistics");
    return statistics && statistics->Text().find("0 active") != std::string::npos;
  })) << t.Describe();
  EXPECT_EQ(Information("Installed"), "No");
  EXPECT_TRUE(Enabled("acUninstall")) << "the font is still selected";
}

// With family grouping, a family row selected hands the preview panels its representative: of
// DejaVu Sans Condensed and DejaVu Sans Bold (listed in that order, by width), the font of normal
// width, which the Information panel then describes; a font row hands its own font.
TEST_F(PanelsE2ETest, AFamilyRowHandsThePanelsItsRepresentative) {
  const fs::path folder = vt::TestRoot() / "family";
  fs::create_directories(folder);
  for (const char* f : {"DejaVuSansCondensed.ttf", "DejaVuSans-Bold.ttf"}) fs::copy_file(kDejaVu / f, folder / f);
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.Trigger("acViewInformationToggle"), "");
  ASSERT_EQ(t.Trigger("acFamilyToggleGrouping"), "");
  std::vector<TRowInfo> rows;
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto view = t.State(kFontList);
    rows = view ? view->Rows() : std::vector<TRowInfo>{};
    return rows.size() == 3 && rows[0].Depth == 0 && rows[1].Depth == 1;
  })) << t.Describe();
  ASSERT_FALSE(rows[1].Texts.empty());
  ASSERT_NE(std::find(rows[1].Texts.begin(), rows[1].Texts.end(), "Condensed"), rows[1].Texts.end())
      << ::testing::PrintToString(rows[1].Texts);
  ASSERT_EQ(t.SelectRowNumbers(kFontList, {0}), "");
  EXPECT_TRUE(t.WaitUntil([&] { return Information("Full Font Name") == "DejaVu Sans Bold"; }))
      << Information("Full Font Name") << "\n" << t.Describe();
  ASSERT_EQ(t.SelectRowNumbers(kFontList, {1}), "");
  EXPECT_TRUE(t.WaitUntil([&] { return Information("Full Font Name") == "DejaVu Sans Condensed"; }))
      << Information("Full Font Name") << "\n" << t.Describe();
}

// A saved layout keeps the font list's columns: a column widened, the layout saved under a name,
// the column narrowed again, and loading the layout in the Layout Manager gives the list the
// widened column back.
TEST_F(PanelsE2ETest, ALoadedLayoutGivesTheFontListTheColumnsItWasSavedWith) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  const auto width = [&](size_t aColumn) {
    const auto view = t.State(kFontList);
    const std::vector<int> widths = view ? view->ColumnWidths() : std::vector<int>{};
    return aColumn < widths.size() ? widths[aColumn] : -1;
  };
  ASSERT_GT(width(1), 0);
  ASSERT_NE(width(1), 263);
  ASSERT_EQ(t.ResizeColumn(kFontList, 1, 263), "");
  ASSERT_TRUE(t.WaitUntil([&] { return width(1) == 263; })) << width(1);

  ASSERT_EQ(t.Trigger("acViewSaveDockLayout"), "");
  const std::optional<TWindowInfo> save = t.WaitForWindow("SaveDockLayout");
  ASSERT_TRUE(save) << t.Describe();
  ASSERT_EQ(t.SetValue("cmbLayoutName", "Wide", "SaveDockLayout"), "");
  ASSERT_EQ(t.PressButton("btnOK", "SaveDockLayout"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(save->Id)) << t.Describe();

  ASSERT_EQ(t.ResizeColumn(kFontList, 1, 91), "");
  ASSERT_TRUE(t.WaitUntil([&] { return width(1) == 91; })) << width(1);

  ASSERT_EQ(t.Trigger("acViewManageLayouts"), "");
  const std::optional<TWindowInfo> manager = t.WaitForWindow("LayoutManagerForm");
  ASSERT_TRUE(manager) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] { return t.SelectRows("lbLayouts", {"Wide"}, false, "LayoutManagerForm").empty(); }))
      << t.Describe();
  ASSERT_EQ(t.PressButton("btnLoad", "LayoutManagerForm"), "");
  EXPECT_TRUE(t.WaitUntil([&] { return width(1) == 263; })) << width(1) << "\n" << t.Describe();
  ASSERT_EQ(t.PressButton("btnClose", "LayoutManagerForm"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(manager->Id)) << t.Describe();
}

// The Information panel draws the selected font's rating as five stars, left in its cell: no
// rating, an average one and the best one each give a row of five star-sized pictures, and the
// three differ.
TEST_F(PanelsE2ETest, TheInformationPanelShowsTheRatingAsStars) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.Trigger("acViewInformationToggle"), "");
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Serif"}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Information("Full Font Name") == "DejaVu Serif"; })) << t.Describe();
  // The rating row brought into view, as a user scrolls to it with the keys.
  const auto ratingCell = [&]() -> std::optional<QRect> {
    const auto view = t.State(kInformation);
    if (view)
      for (const TRowInfo& r : view->Rows())
        if (r.Texts.size() > 1 && r.Texts[0] == "Rating" && r.Shown && r.Cells.size() > 1) return r.Cells[1];
    return std::nullopt;
  };
  ASSERT_EQ(t.Key("End", kInformation), "");
  for (int i = 0; i < 60 && !ratingCell(); ++i) ASSERT_EQ(t.Key("Up", kInformation), "");
  ASSERT_TRUE(ratingCell()) << t.Describe();

  // What the cell shows: its picture, and the box around what differs from its background.
  const fs::path png = vt::TestRoot() / "information.png";
  const auto picture = [&](QImage& aCell, QRect& aInk) {
    const std::optional<QRect> cell = ratingCell();
    QImage image;
    if (!cell || t.Grab(png, "", kInformation) != "" || !image.load(QString::fromStdString(png.string()))) return false;
    // Inside the cell's grid lines and focus frame.
    aCell = image.copy(cell->adjusted(2, 2, -2, -2)).convertToFormat(QImage::Format_RGB32);
    // Ink: far from the background beside it (a selected row's shading changes only a little).
    aInk = QRect();
    for (int y = 0; y < aCell.height(); ++y) {
      const QRgb background = aCell.pixel(aCell.width() - 2, y);
      for (int x = 0; x < aCell.width(); ++x) {
        const QRgb p = aCell.pixel(x, y);
        if (std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                      std::abs(qBlue(p) - qBlue(background))}) > 64)
          aInk |= QRect(x, y, 1, 1);
      }
    }
    return aCell.width() > 8 && aCell.height() > 4;
  };
  std::vector<QImage> cells;
  for (const auto& [action, rating] : {std::pair<const char*, const char*>{"acRatingNone", "0"},
                                       {"acRateAverage", "60"}, {"acRateVeryGood", "100"}}) {
    SCOPED_TRACE(action);
    ASSERT_EQ(t.Trigger(action), "");
    ASSERT_TRUE(t.WaitUntil([&] { return Information("Rating") == rating; })) << Information("Rating") << t.Describe();
    QImage cell;
    QRect ink;
    // Drawn once the panel has had the new rating.
    ASSERT_TRUE(t.WaitUntil([&] { return picture(cell, ink) && !ink.isEmpty() && (cells.empty() || cell != cells.back()); }))
        << t.Describe();
    EXPECT_LE(ink.left(), 4) << "left in the cell";
    EXPECT_GE(ink.width(), 4 * ink.height()) << "five stars side by side, not a number: " << ink.width() << "x" << ink.height();
    cells.push_back(cell);
  }
  EXPECT_NE(cells[0], cells[2]);
}

// A tag given to a font in the Tags panel shows in the font list's Tags column; deleted in the Tag
// Manager, it goes from the column of the font, which stays selected.
TEST_F(PanelsE2ETest, ATagDeletedInTheTagManagerGoesFromTheFontListsTagsColumn) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  const auto tagsOf = [&](const std::string& aFont) -> std::optional<std::string> {
    const auto view = t.State(kFontList);
    if (!view) return std::nullopt;
    const std::vector<std::string> columns = view->Columns();
    const auto at = std::find(columns.begin(), columns.end(), "Tags");
    if (at == columns.end()) return std::nullopt;
    for (const TRowInfo& r : view->Rows())
      if (std::find(r.Texts.begin(), r.Texts.end(), aFont) != r.Texts.end() && r.Selected)
        return r.Texts.at(static_cast<size_t>(at - columns.begin()));
    return std::nullopt;
  };
  ASSERT_EQ(t.Trigger("acViewFontTagsToggle"), "");
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Serif"}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return tagsOf("DejaVu Serif") == std::string(); })) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto edit = t.State("CategorizationFrame1/mmoTagsSet");
    return edit && edit->Enabled();
  })) << t.Describe();
  ASSERT_EQ(t.SetValue("CategorizationFrame1/mmoTagsSet", "Serifs"), "");
  ASSERT_EQ(t.Key("Return", "CategorizationFrame1/mmoTagsSet"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return tagsOf("DejaVu Serif") == std::string("Serifs"); }))
      << tagsOf("DejaVu Serif").value_or("<no row>") << "\n" << t.Describe();

  ASSERT_EQ(t.Trigger("Tools/Tag Manager"), "");
  const std::optional<TWindowInfo> manager = t.WaitForWindow("TagManagerForm");
  ASSERT_TRUE(manager) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] { return t.SelectRows("vstTree", {"Serifs"}, false, "TagManagerForm").empty(); }))
      << t.Describe();
  ASSERT_EQ(t.Key("Del", "vstTree", "TagManagerForm"), "");
  const std::optional<TWindowInfo> question = t.WaitForDialog("Are you sure you want to remove all selected tags?");
  ASSERT_TRUE(question) << t.Describe();
  ASSERT_EQ(t.PressButton("Yes", std::to_string(question->Id)), "");
  ASSERT_EQ(t.PressButton("btnClose", "TagManagerForm"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(manager->Id)) << t.Describe();
  EXPECT_TRUE(t.WaitUntil([&] { return tagsOf("DejaVu Serif") == std::string(); }))
      << tagsOf("DejaVu Serif").value_or("<no row>") << "\n" << t.Describe();
}

// A font copied and pasted into a new group: the groups panel counts it at once.
TEST_F(PanelsE2ETest, ANewGroupCountsItsFontsAtOnce) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Serif"}), "");
  // Copy as soon as the menu offers it for the selected rows.
  std::string copied = "not tried";
  ASSERT_TRUE(t.WaitUntil([&] { return (copied = t.Trigger("Edit/Copy")).empty(); })) << copied << "\n" << t.Describe();

  ASSERT_EQ(t.Trigger("Groups/New Root Group"), "");
  ASSERT_TRUE(t.WaitForWindow("NewGroupForm")) << t.Describe();
  ASSERT_EQ(t.SetValue("edGroupName", "My Headings", "NewGroupForm"), "");
  ASSERT_EQ(t.PressButton("btnOK", "NewGroupForm"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return HasRow(kGroups, "My Headings"); })) << t.Describe();
  ASSERT_NO_FATAL_FAILURE(ShowGroup("My Headings", 0));
  // Pasted into the font list that shows the group.
  ASSERT_EQ(t.Key("Escape", kFontList), "");
  ASSERT_EQ(t.Trigger("Edit/Paste"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Spoken(kGroups, "My Headings") == "My Headings (1)"; }))
      << Spoken(kGroups, "My Headings") << "\n" << t.Describe();
}

// A folder added through Library > Add Font Folder is indexed with the popup in the window's
// corner counting: once the cycle is done every font file is counted once, as new, known or
// invalid, and the three add up to the files processed (some files once went uncounted). The
// popup tells of a cycle it has seen begin or one that ran since its last look, so a first folder
// has been indexed before.
TEST_F(PanelsE2ETest, TheIndexingPopupCountsEveryFileOfTheFolder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  const fs::path first = vt::TestRoot() / "first";
  fs::create_directories(first);
  fs::copy_file(kDejaVu / "DejaVuSansMono.ttf", first / "DejaVuSansMono.ttf");
  ASSERT_NO_FATAL_FAILURE(AddFolder(first, 1));
  // A cycle report after the first folder's cycle: the popup has looked once before the next.
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto statistics = t.State("lblStatistics");
    return statistics && statistics->Text().find("1 font,") == 0;
  })) << t.Describe();
  const TMixedFolder mixed = MakeMixedFolder(vt::TestRoot() / "mixed");
  ASSERT_EQ(t.AddFontFolder(mixed.Folder), "");
  const QRegularExpression subject("^Processed (\\d+) out of (\\d+) resources$");
  const QRegularExpression message(
      "^(\\d+) new resources \\((\\d+) fonts\\)\n(\\d+) known resources\n(\\d+) invalid resources");
  std::string shown;
  int done = -1, total = -1, fresh = -1, known = -1, invalid = -1;
  const auto finished = [&] {
    const std::optional<TWidgetState> s = t.State("PopupPanel/lblSubject");
    const std::optional<TWidgetState> m = t.State("PopupPanel/lblMessage");
    if (!s || !m) return false;
    shown = s->Text() + "\n" + m->Text();
    const auto sm = subject.match(QString::fromStdString(s->Text()));
    const auto mm = message.match(QString::fromStdString(m->Text()));
    if (!sm.hasMatch() || !mm.hasMatch()) return false;
    done = sm.captured(1).toInt(), total = sm.captured(2).toInt();
    fresh = mm.captured(1).toInt(), known = mm.captured(3).toInt(), invalid = mm.captured(4).toInt();
    return done == mixed.FontFiles;
  };
  ASSERT_TRUE(t.WaitUntil(finished)) << shown << "\n" << t.Describe();
  EXPECT_EQ(total, mixed.FontFiles) << shown;
  EXPECT_EQ(fresh, mixed.Fonts) << shown;
  EXPECT_EQ(known, mixed.Known) << shown;
  EXPECT_EQ(invalid, mixed.Invalid) << shown;
  EXPECT_EQ(fresh + known + invalid, done) << shown;
}

// The zoom panel opens at a size of its list, and its character is whole: no ink at the panel's
// edges, for a capital, a descender and a tall Arabic sign.
TEST_F(PanelsE2ETest, TheZoomOpensAtAListedSizeWithTheWholeGlyph) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Sans"}), "");
  ASSERT_EQ(t.Trigger("acViewZoomToggle"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acGoToCodepoint"); })) << t.Describe();
  ASSERT_EQ(t.Trigger("acGoToCodepoint"), "");
  const std::vector<std::string> listed = {"6", "12", "20", "40", "60", "100", "200", "300", "400", "500", "700", "1024"};
  for (const char* code : {"0x46", "0x67", "0x606"}) {
    ASSERT_EQ(t.SetValue("CharacterGridFrame/edSearch", code), "");
    ASSERT_EQ(t.Trigger("acSearchFind"), "");
    const fs::path png = vt::TestRoot() / (std::string("zoom-") + code + ".png");
    QImage image;
    ASSERT_TRUE(t.WaitUntil([&] {
      if (t.Grab(png, "", "ZoomFrame/pbCharacterPreview") != "") return false;
      image.load(QString::fromStdString(png.string()));
      return !image.isNull() && image.width() > 100;
    })) << t.Describe();
    const auto size = t.State("ZoomFrame/cmbPreviewSize");
    ASSERT_TRUE(size);
    EXPECT_NE(std::find(listed.begin(), listed.end(), size->Current()), listed.end()) << code << ": " << size->Current();
    // The background is the panel's corner; ink is what differs from it much.
    const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
    int edge = 0, ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (std::abs(qGray(p) - qGray(background)) < 100) continue;
        ++ink;
        if (x < 2 || x >= image.width() - 2 || y < 2 || y >= image.height() - 2) ++edge;
      }
    EXPECT_GT(ink, 200) << code;
    EXPECT_EQ(edge, 0) << code << " at size " << size->Current();
  }
}

// View > Hide Font Preview draws the font list without its previews (shorter rows in the list's
// own face) and, once more, with them again; the menu item is ticked while they are hidden.
TEST_F(PanelsE2ETest, HideFontPreviewHidesThePreviews) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  int shot = 0;
  const auto list = [&] {
    const fs::path png = vt::TestRoot() / ("list-" + std::to_string(shot++) + ".png");
    QImage image;
    if (t.Grab(png, "", kFontList) == "") image.load(QString::fromStdString(png.string()));
    return image.convertToFormat(QImage::Format_RGB32);
  };
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acHideFontPreview"); })) << t.Describe();
  EXPECT_FALSE(t.Action("acHideFontPreview")->Checked);
  // The previews are drawn once the font cache has loaded the fonts: the same picture twice.
  QImage shown = list();
  ASSERT_TRUE(t.WaitUntil([&] {
    const QImage again = list();
    const bool same = !again.isNull() && again == shown;
    shown = again;
    return same;
  })) << t.Describe();
  ASSERT_EQ(t.Trigger("View/Hide Font Preview"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Action("acHideFontPreview")->Checked; })) << t.Describe();
  QImage hidden;
  ASSERT_TRUE(t.WaitUntil([&] {
    hidden = list();
    return !hidden.isNull() && hidden != shown;
  })) << t.Describe();
  ASSERT_EQ(t.Trigger("View/Hide Font Preview"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    if (t.Action("acHideFontPreview")->Checked) return false;
    const QImage again = list();
    return !again.isNull() && again != hidden;
  })) << t.Describe();
}

// A Type 1 font (a .pfb outline beside its .afm metrics) previews as the other fonts do: the
// Characters and Sample panels show it, and the Information panel reads its units per em. The main
// window with it selected and both panels in view is shot as MainWindowType1@Nx.png
// (scripts/screenshots.sh).
TEST_F(PanelsE2ETest, ScreenshotOfAType1FontInTheCharactersSampleAndInformationPanels) {
  const fs::path t1 = testfixture::kUrwType1Folder / "NimbusSans-Regular.t1";
  const fs::path afm = testfixture::kUrwType1Folder / "NimbusSans-Regular.afm";
  if (!fs::exists(t1) || !fs::exists(afm)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const fs::path folder = vt::TestRoot() / "type1";
  fs::create_directories(folder);
  vt::WriteWholeFile(folder / "NimbusSans-Regular.pfb", testfixture::PfbFromT1(vt::ReadWholeFileBytes(t1)));
  fs::copy_file(afm, folder / "NimbusSans-Regular.afm");
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 1));
  for (const char* panel : {"acViewCharsToggle", "acViewSampleToggle", "acViewInformationToggle"})
    if (!t.Action(panel)->Checked) ASSERT_EQ(t.Trigger(panel), "") << panel;
  std::string name;  // the row's first text: its name
  const std::vector<std::vector<std::string>> rows = t.Rows(kFontList);
  ASSERT_FALSE(rows.empty());
  for (const std::string& text : rows[0])
    if (name.empty() && !text.empty()) name = text;
  ASSERT_EQ(t.SelectRows(kFontList, {name}), "") << name;
  const auto shown = [&](const char* aLabel) {
    const auto label = t.State(aLabel);
    return label && label->Json["visible"].toBool() ? label->Text() : std::string();
  };
  // The sample panel's note ("No font selected." until now) goes once the font is drawable; the
  // characters panel has nothing to say either.
  ASSERT_TRUE(t.WaitUntil([&] { return shown("SampleFrame/lblSampleInfo").empty(); }))
      << shown("SampleFrame/lblSampleInfo") << "\n" << t.Describe();
  EXPECT_EQ(shown("CharacterGridFrame/lblNotification"), "");
  EXPECT_EQ(Information("Units per Em"), "1000");
  // The shot shows the Sample panel drawing the font too: brought in front of the panel it shares
  // its place with, as its menu item does when it opens it, and in its plain mode (the OpenType
  // layout mode takes single TrueType and OpenType fonts only).
  const auto sampleShown = [&] {
    const auto memo = t.State("SampleFrame/mmoSample");
    return memo && memo->Json["visible"].toBool() && shown("SampleFrame/lblSampleInfo").empty();
  };
  // (A panel behind another one's tab counts as visible: it is closed and opened again.)
  ASSERT_EQ(t.Trigger("acViewSampleToggle"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return !t.Action("acViewSampleToggle")->Checked; }));
  ASSERT_EQ(t.Trigger("acViewSampleToggle"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Action("acViewSampleToggle")->Checked; }));
  ASSERT_EQ(t.SetValue("SampleFrame/btnOpenTypeToggle", false), "");
  ASSERT_TRUE(t.WaitUntil(sampleShown)) << shown("SampleFrame/lblSampleInfo") << "\n" << t.Describe();
  EXPECT_TRUE(t.Action("acViewCharsToggle")->Checked);
  const auto grid = t.State("CharacterGridFrame");
  EXPECT_TRUE(grid && grid->Json["visible"].toBool());
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  const fs::path shot = vt::ScreenshotDir() / (std::string("MainWindowType1@") + (scale ? scale : "1") + "x.png");
  fs::create_directories(shot.parent_path());
  EXPECT_EQ(t.Grab(shot, "MainFormTypara"), "");
}

// Groups > Export... writes the group's font files into the chosen folder.
TEST_F(PanelsE2ETest, TheGroupsExportWritesTheGroupsFiles) {
  const fs::path folder = TwoFonts();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  const fs::path target = vt::TestRoot() / "exported";
  ASSERT_NO_FATAL_FAILURE(ExportGroup(target, 2));
  for (const auto& e : fs::recursive_directory_iterator(target)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(e.path().parent_path().filename(), "lib") << e.path() << ": in the group's folder";
  }
}

// Groups > Export of a folder holding a font whose names are 5000 letters long: the export ends,
// the font written under the longest name the folder takes, beside the other font of the group.
TEST_F(PanelsE2ETest, TheGroupsExportEndsOnAFontWhoseNameIsLongerThanAFileNameMayBe) {
  const fs::path folder = TwoFonts();
  ASSERT_EQ(vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(vt::SourcePath("app/tests/fixtures/longnamefont.py").string()) +
                           " " + vt::ShellQuote((kDejaVu / "DejaVuSans.ttf").string()) + " " +
                           vt::ShellQuote((folder / "Long.ttf").string()) + " 5000 2>&1"),
            "");
  fs::remove(folder / "DejaVuSerif.ttf");
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  const fs::path target = vt::TestRoot() / "exported";
  ASSERT_NO_FATAL_FAILURE(ExportGroup(target, 2));
  EXPECT_EQ(ExportedNames(target), (std::vector<std::string>{"DejaVu Sans Book.ttf", std::string(251, 'L') + ".ttf"}));
  // The export has ended: its progress window goes, and the window takes the next command.
  ASSERT_TRUE(t.WaitUntil([&] {
    for (const TWindowInfo& w : t.Windows())
      if (w.HasText("Exporting font files")) return false;
    return true;
  })) << t.Describe();
  ASSERT_EQ(t.Trigger("Help/About"), "");
  ASSERT_TRUE(t.WaitForWindow("AboutDialog")) << t.Describe();
  ASSERT_EQ(t.CloseWindow("AboutDialog"), "");
}

// On an X server: Characters > Add to Background Application types the selected character into
// the window behind Typara's.
TEST_F(PanelsE2ETest, AddToBackgroundApplicationTypesIntoTheWindowBehind) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const fs::path folder = TwoFonts();
  vt::TestProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                       vt::TestProcess::Options{false, true});
  std::string number;
  ASSERT_TRUE(xvfb.Started() && xvfb.ReadLine(number, 60000) && !number.empty());
  const std::string display = ":" + number;
  // The program ends before its X server does, also when the test stops early.
  struct TEndFirst {
    std::unique_ptr<TTyparaDriver>& Typara;
    ~TEndFirst() { Typara.reset(); }
  } endFirst{fTypara};
  // The other program's window first: Typara's comes above it.
  vt::TestProcess catcher({"/usr/bin/env", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                           (vt::TestProgramDir() / "app_textcatcher").string()},
                          vt::TestProcess::Options{false, true});
  std::string line;
  ASSERT_TRUE(catcher.Started() && catcher.ReadLine(line, 60000));
  ASSERT_EQ(line, "ready");
  ASSERT_NO_FATAL_FAILURE(Start(display));
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(AddFolder(folder, 2));
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Sans"}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acGoToCodepoint"); })) << t.Describe();
  ASSERT_EQ(t.Trigger("acGoToCodepoint"), "");
  ASSERT_EQ(t.SetValue("CharacterGridFrame/edSearch", "0xE9"), "");  // é, not on the keyboard
  ASSERT_EQ(t.Trigger("acSearchFind"), "");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Action("acAddToBackgroundApplication")->Enabled; })) << t.Describe();
  // Pasted (the default) and typed as a key of its own.
  ASSERT_EQ(t.Trigger("acAddToBackgroundApplication"), "");
  // The font is not active: the warning about other applications comes first.
  ASSERT_TRUE(t.WaitForDialog("install or load this font")) << t.Describe();
  ASSERT_EQ(t.PressButton("Yes"), "");
  ASSERT_TRUE(catcher.ReadLine(line, 60000)) << t.Describe();
  EXPECT_EQ(line, "\u00e9");
}

}  // namespace
}  // namespace vm::apptest
