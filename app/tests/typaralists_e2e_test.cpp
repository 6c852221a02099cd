// The font list and the panels around it in the real Typara (its own main, through
// typaradriver.h), with a folder of Debian's fonts added as a user adds it: the Version column
// shows what the Information panel shows; End brings the last font into view; clearing the quick
// search gives the list back the view it showed; a search without match leaves the panels with
// no font; only the view or the group the list shows is highlighted; the notification bar covers
// neither the list's caption nor its toolbar, and the Rating column holds its stars.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/tests/qtapp.h"
#include "app/tests/typaradriver.h"
#include "app/typara/safemode.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFontList = "FontViewFrame/fTreeView";
constexpr const char* kViews = "ViewsPanel/vstTree";
constexpr const char* kGroups = "GroupsFrame1/vstTree";
constexpr const char* kInformation = "FontInfoFrame/vdtInformation";
constexpr const char* kFolder = "listfonts";

// The column of a caption among a view's visible columns (-1: not shown).
int ColumnOf(const TWidgetState& aState, const std::string& aCaption) {
  const std::vector<std::string> columns = aState.Columns();
  const auto it = std::find(columns.begin(), columns.end(), aCaption);
  return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

bool AnySelected(const std::vector<TRowInfo>& aRows) {
  return std::any_of(aRows.begin(), aRows.end(), [](const TRowInfo& r) { return r.Selected; });
}

class TyparaFontList : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartTypara()); }

  // The program as a user starts it; it greets with the welcome window, which goes first.
  void StartTypara() {
    fDriver = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
    ASSERT_EQ(fDriver->Start(), "") << fDriver->Describe();
    ASSERT_TRUE(fDriver->WaitForMainWindow()) << fDriver->Describe();
    ASSERT_TRUE(fDriver->DismissWelcome()) << fDriver->Describe();
  }

  // What the panels show, for failure messages.
  std::string Dump() {
    std::string out = "groups:";
    for (const TRowInfo& r : RowsOf(kGroups)) out += " [" + (r.Texts.empty() ? "" : r.Texts[0]) + (r.Selected ? " *" : "") + "]";
    out += "\nviews:";
    for (const TRowInfo& r : RowsOf(kViews)) out += " [" + (r.Texts.empty() ? "" : r.Texts[0]) + (r.Selected ? " *" : "") + "]";
    const std::optional<TWidgetState> caption = fDriver->State("FontViewFrame/lblCaption");
    out += "\ncaption: " + (caption ? caption->Text() : "?");
    const std::optional<TWidgetState> dock = fDriver->State("dpFontViews");
    out += "\ndock: " + (dock ? dock->Json["title"].toString().toStdString() : "?");
    return out;
  }

  std::vector<TRowInfo> RowsOf(const std::string& aView) {
    const std::optional<TWidgetState> state = fDriver->State(aView);
    return state ? state->Rows() : std::vector<TRowInfo>{};
  }

  // The font list's cell of aCaption in each row.
  std::vector<std::string> ListColumn(const std::string& aCaption) {
    std::vector<std::string> cells;
    const std::optional<TWidgetState> state = fDriver->State(kFontList);
    if (!state) return cells;
    const int column = ColumnOf(*state, aCaption);
    for (const TRowInfo& r : state->Rows())
      cells.push_back(column >= 0 && column < static_cast<int>(r.Texts.size()) ? r.Texts[static_cast<size_t>(column)] : "");
    return cells;
  }

  // The value the Information panel shows for aProperty ("" when it shows none).
  std::string Information(const std::string& aProperty) {
    for (const TRowInfo& r : RowsOf(kInformation))
      if (r.Texts.size() >= 2 && r.Texts[0] == aProperty) return r.Texts[1];
    return {};
  }

  // Debian's DejaVu and Liberation fonts in one folder, added through Library > Add Font Folder;
  // the folder's group then shown in the list.
  void AddFontFolder() {
    const fs::path folder = vm::testing::TestRoot() / kFolder;
    fs::create_directories(folder);
    for (const char* source : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"})
      for (const fs::directory_entry& f : fs::directory_iterator(source))
        if (f.path().extension() == ".ttf") fs::copy_file(f.path(), folder / f.path().filename());
    fFontCount = static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    ASSERT_EQ(fDriver->Trigger("Library/Add Font Folder"), "");
    ASSERT_TRUE(fDriver->WaitForWindow("LibraryEntryForm")) << fDriver->Describe();
    ASSERT_EQ(fDriver->SetValue("edPath", QString::fromStdString(folder.string()), "LibraryEntryForm"), "");
    ASSERT_EQ(fDriver->PressButton("btnOK", "LibraryEntryForm"), "");
    // Indexed: the status bar counts every font of the folder.
    const std::string counted = std::to_string(fFontCount) + " fonts";
    ASSERT_TRUE(fDriver->WaitUntil([&] {
      const std::optional<TWidgetState> statistics = fDriver->State("lblStatistics");
      return statistics && statistics->Text().rfind(counted, 0) == 0;
    })) << fDriver->Describe();
    ASSERT_NO_FATAL_FAILURE(ShowFolder());
  }

  // A click on the folder's group; the list then shows every font of it.
  void ShowFolder() {
    ASSERT_TRUE(fDriver->WaitUntil([&] {
      for (const TRowInfo& r : RowsOf(kGroups))
        if (!r.Texts.empty() && r.Texts[0].find(kFolder) != std::string::npos) return true;
      return false;
    })) << fDriver->Describe();
    std::string row;
    for (const TRowInfo& r : RowsOf(kGroups))
      if (!r.Texts.empty() && r.Texts[0].find(kFolder) != std::string::npos) row = r.Texts[0];
    ASSERT_EQ(fDriver->SelectRows(kGroups, {row}), "");
    ASSERT_TRUE(fDriver->WaitUntil([&] { return RowsOf(kFontList).size() == fFontCount; }))
        << RowsOf(kFontList).size() << " of " << fFontCount << "\n" << Dump();
  }

  // A click on the list's row whose family and style are those.
  void SelectFont(const std::string& aFamily, const std::string& aStyle) {
    const std::vector<std::string> families = ListColumn("Family"), styles = ListColumn("Style");
    int row = -1;
    for (size_t i = 0; i < families.size() && i < styles.size(); ++i)
      if (families[i] == aFamily && styles[i] == aStyle) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << aFamily << " " << aStyle;
    ASSERT_EQ(fDriver->SelectRowNumbers(kFontList, {row}), "");
  }

  std::unique_ptr<TTyparaDriver> fDriver;
  size_t fFontCount = 0;
};

// The program started in safe mode (the user's switch set before it starts).
class TyparaSafeMode : public TyparaFontList {
 protected:
  void SetUp() override {}
};

// Every font's Version cell holds a version, and the selected font's is the one the Information
// panel shows.
TEST_F(TyparaFontList, VersionColumnShowsTheVersionTheInformationPanelShows) {
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  const std::vector<std::string> versions = ListColumn("Version");
  ASSERT_EQ(versions.size(), fFontCount);
  for (const std::string& v : versions) EXPECT_NE(v, "--");
  ASSERT_NO_FATAL_FAILURE(SelectFont("DejaVu Sans", "Book"));
  const std::vector<std::string> families = ListColumn("Family"), styles = ListColumn("Style");
  std::string listed;
  for (size_t i = 0; i < families.size(); ++i)
    if (families[i] == "DejaVu Sans" && styles[i] == "Book") listed = ListColumn("Version")[i];
  ASSERT_FALSE(listed.empty());
  EXPECT_TRUE(fDriver->WaitUntil([&] { return Information("Version") == listed; }))
      << "list " << listed << ", information " << Information("Version");
}

// End moves to the last font and scrolls it into view; Home goes back to the first.
TEST_F(TyparaFontList, EndBringsTheLastFontIntoView) {
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  ASSERT_EQ(fDriver->SelectRowNumbers(kFontList, {0}), "");
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<TRowInfo> rows = RowsOf(kFontList);
    return !rows.empty() && rows.front().Current;
  }));
  const std::vector<TRowInfo> before = RowsOf(kFontList);
  ASSERT_FALSE(before.back().Shown) << "the list holds too few fonts to scroll";
  ASSERT_EQ(fDriver->Key("End", kFontList), "");
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<TRowInfo> rows = RowsOf(kFontList);
    return !rows.empty() && rows.back().Current && rows.back().Selected && rows.back().Shown && !rows.front().Shown;
  })) << fDriver->Describe();
  ASSERT_EQ(fDriver->Key("Home", kFontList), "");
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<TRowInfo> rows = RowsOf(kFontList);
    return !rows.empty() && rows.front().Current && rows.front().Shown && !rows.back().Shown;
  }));
}

// A search narrows the list; emptying the search box gives the folder's fonts back (not an empty
// "Quick Search" list); a search without match leaves the Information panel with no font.
TEST_F(TyparaFontList, ClearingTheQuickSearchGivesTheViewBackAndNoMatchShowsNoFont) {
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  const std::optional<TWidgetState> caption = fDriver->State("FontViewFrame/lblCaption");
  ASSERT_TRUE(caption);
  const std::string shown = caption->Text();
  ASSERT_EQ(fDriver->SetValue("beSearch", "DejaVu Serif"), "");
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<std::string> families = ListColumn("Family");
    return !families.empty() && families.size() < fFontCount &&
           std::all_of(families.begin(), families.end(), [](const std::string& f) { return f.rfind("DejaVu Serif", 0) == 0; });
  })) << fDriver->Describe();
  ASSERT_EQ(fDriver->SetValue("beSearch", ""), "");
  EXPECT_TRUE(fDriver->WaitUntil([&] { return RowsOf(kFontList).size() == fFontCount; }))
      << RowsOf(kFontList).size() << " of " << fFontCount;
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    const std::optional<TWidgetState> now = fDriver->State("FontViewFrame/lblCaption");
    return now && now->Text() == shown;
  })) << shown;

  ASSERT_NO_FATAL_FAILURE(SelectFont("Liberation Mono", "Bold"));
  ASSERT_TRUE(fDriver->WaitUntil([&] { return Information("Family") == "Liberation Mono"; })) << Information("Family");
  ASSERT_EQ(fDriver->SetValue("beSearch", "qqzzxx"), "");
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    const std::optional<TWidgetState> now = fDriver->State("FontViewFrame/lblCaption");
    return RowsOf(kFontList).empty() && now && now->Text() != shown;
  })) << fDriver->Describe();
  EXPECT_TRUE(fDriver->WaitUntil([&] { return Information("Family").empty(); })) << Information("Family");
}

// The Information panel of a variable font's named instances: an instance on the slant axis has
// the slant as its italic angle (Inter's upright instances none, its slanted ones 10 degrees
// forward).
TEST_F(TyparaFontList, TheInformationPanelShowsAnInstancesSlantAsItsItalicAngle) {
  const fs::path source = "/usr/share/fonts/truetype/inter-vf";
  if (!fs::exists(source / "Inter.var.ttf"))
    GTEST_SKIP() << "Debian's fonts-inter-variable is not installed";
  const fs::path folder = vm::testing::TestRoot() / "slanted";
  fs::create_directories(folder);
  fs::copy_file(source / "Inter.var.ttf", folder / "Inter.var.ttf");
  ASSERT_EQ(fDriver->AddFontFolder(folder), "");
  std::string group;
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    for (const TRowInfo& r : RowsOf(kGroups))
      if (!r.Texts.empty() && r.Texts[0].find("slanted") != std::string::npos) group = r.Texts[0];
    return !group.empty();
  })) << Dump();
  ASSERT_EQ(fDriver->SelectRows(kGroups, {group}), "");
  // Inter's 18 instances: 9 weights, upright and slanted.
  ASSERT_TRUE(fDriver->WaitUntil([&] { return RowsOf(kFontList).size() == 18; }))
      << ::testing::PrintToString(ListColumn("Style")) << Dump();
  if (!fDriver->Action("acViewInformationToggle")->Checked)
    ASSERT_EQ(fDriver->Trigger("acViewInformationToggle"), "");

  struct TCase {
    const char* Family;
    const char* Style;
    const char* Italic;  // the Information panel's text
  };
  const TCase cases[] = {
      {"Inter", "Thin", "No"},
      {"Inter", "Thin Italic", "Yes (10.00 degrees)"},
      {"Inter", "Bold Italic", "Yes (10.00 degrees)"},
      {"Inter", "Black", "No"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Family) + " " + c.Style);
    ASSERT_NO_FATAL_FAILURE(SelectFont(c.Family, c.Style));
    EXPECT_TRUE(fDriver->WaitUntil([&] {
      return Information("Full Font Name").find(c.Style) != std::string::npos && Information("Italic") == c.Italic;
    })) << Information("Full Font Name") << ": " << Information("Italic");
  }
}

// A group shown: the Views panel highlights nothing; a view shown: the Groups panel highlights
// nothing, and the view is the one highlighted.
TEST_F(TyparaFontList, OnlyTheViewOrGroupShownIsHighlighted) {
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  EXPECT_TRUE(fDriver->WaitUntil([&] { return AnySelected(RowsOf(kGroups)) && !AnySelected(RowsOf(kViews)); }))
      << fDriver->Describe();
  std::vector<TRowInfo> views;
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    views = RowsOf(kViews);
    return std::any_of(views.begin(), views.end(), [](const TRowInfo& r) { return r.Depth == 1; });
  }));
  const auto view = std::find_if(views.begin(), views.end(), [](const TRowInfo& r) { return r.Depth == 1; });
  const std::string name = view->Texts.at(0);
  ASSERT_EQ(fDriver->SelectRows(kViews, {name}), "");
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<TRowInfo> now = RowsOf(kViews);
    const auto it = std::find_if(now.begin(), now.end(), [&](const TRowInfo& r) { return r.Texts.at(0) == name; });
    return it != now.end() && it->Selected && !AnySelected(RowsOf(kGroups));
  })) << fDriver->Describe();
  // And back: the group shown, the view no longer highlighted.
  ASSERT_NO_FATAL_FAILURE(ShowFolder());
  EXPECT_TRUE(fDriver->WaitUntil([&] { return AnySelected(RowsOf(kGroups)) && !AnySelected(RowsOf(kViews)); }))
      << fDriver->Describe();
}

// A font rated through Rate > Average shows the stars of that rating in the Rating column: the
// cell, grabbed from the program, is what the list's star drawing paints for three stars of five
// on the cell's background (an unselected row: no empty stars).
TEST_F(TyparaFontList, TheRatingColumnShowsTheStarsOfTheFontsRating) {
  vm::testing::TestApplication();
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  ASSERT_NO_FATAL_FAILURE(SelectFont("DejaVu Sans", "Book"));
  ASSERT_EQ(fDriver->Trigger("acRateAverage"), "") << fDriver->Describe();
  // Another row selected, so that the rated one is drawn unselected; the window made wide enough
  // for the list to show the Rating column.
  ASSERT_NO_FATAL_FAILURE(SelectFont("DejaVu Sans", "Bold"));
  ASSERT_EQ(fDriver->Place("vm::app::TMainFormTypara", 0, 0, 2400, 900), "");

  const vm::app::TResourceModule resources;
  const vm::app::TImageList& stars = resources.GetScaledIcons(100, true);
  const fs::path png = vm::testing::TestRoot() / "list.png";
  QImage cell, expected;
  // Where the five stars lie in the cell, and the drawing of aRating on the cell's own background
  // (its first column of pixels, left of the stars; the last one is the grid line).
  const auto StarsArea = [&] {
    return QRect(cell.width() / 2 - (5 * stars.Width()) / 2, cell.height() / 2 - stars.Height() / 2, 5 * stars.Width(),
                 stars.Height());
  };
  const auto Drawn = [&](uint32_t aRating) {
    QImage image(cell.size(), QImage::Format_ARGB32);
    image.fill(cell.pixelColor(0, cell.height() / 2));
    QPainter painter(&image);
    vm::app::DrawRating(painter, &stars, QRect(QPoint(0, 0), cell.size()),
                         vm::app::TRatingAlignment::raCenter, aRating, false);
    painter.end();
    return image;
  };
  const auto starsShown = [&] {
    const std::optional<TWidgetState> list = fDriver->State(kFontList);
    if (!list) return false;
    const int rating = ColumnOf(*list, "Rating"), family = ColumnOf(*list, "Family"), style = ColumnOf(*list, "Style");
    if (rating < 0 || family < 0 || style < 0) return false;
    QRect place;
    for (const TRowInfo& r : list->Rows())
      if (r.Texts.at(static_cast<size_t>(family)) == "DejaVu Sans" && r.Texts.at(static_cast<size_t>(style)) == "Book" &&
          r.Shown && !r.Selected)
        place = r.Cells.at(static_cast<size_t>(rating));
    if (place.isEmpty() || fDriver->Grab(png, "", kFontList) != "") return false;
    QImage view;
    if (!view.load(QString::fromStdString(png.string())) || !view.rect().contains(place)) return false;
    cell = view.copy(place).convertToFormat(QImage::Format_ARGB32);
    expected = Drawn(60);
    return cell.copy(StarsArea()) == expected.copy(StarsArea());
  };
  EXPECT_TRUE(fDriver->WaitUntil(starsShown))
      << glinttest::ServiceSql("SELECT d.fullfontname, u.rating FROM fonts_userdata u JOIN fonts_data d ON d.font_id = u.font_id;")
      << ::testing::PrintToString(ListColumn("Rating")) << ::testing::PrintToString(ListColumn("Style"));
  // Not the drawing of another rating.
  for (const uint32_t other : {0u, 40u, 80u}) EXPECT_NE(cell.copy(StarsArea()), Drawn(other).copy(StarsArea())) << other;
}

// A notification on the bar (safe mode's, shown at once) sits above the font list: it covers
// neither the list's caption nor its toolbar nor its header, and the Rating column holds its five
// stars.
TEST_F(TyparaSafeMode, NotificationBarCoversNeitherTheCaptionNorTheToolbar) {
  ASSERT_TRUE(typara::WriteSafeMode(true));
  ASSERT_NO_FATAL_FAILURE(StartTypara());
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    const std::optional<TWidgetState> bar = fDriver->State("fNotificationBar");
    return bar && bar->Json["visible"].toBool();
  })) << fDriver->Describe();
  const std::optional<TWidgetState> bar = fDriver->State("fNotificationBar");
  const std::optional<TWidgetState> caption = fDriver->State("FontViewFrame/lblCaption");
  const std::optional<TWidgetState> toolbar = fDriver->State("FontViewFrame/tbFontView");
  const std::optional<TWidgetState> list = fDriver->State(kFontList);
  ASSERT_TRUE(bar && caption && toolbar && list);
  ASSERT_FALSE(bar->Geometry().isEmpty());
  EXPECT_FALSE(bar->Geometry().intersects(caption->Geometry())) << "caption";
  EXPECT_FALSE(bar->Geometry().intersects(toolbar->Geometry())) << "toolbar";
  EXPECT_FALSE(bar->Geometry().intersects(list->Geometry())) << "list";
  EXPECT_LE(bar->Geometry().bottom(), caption->Geometry().top());
  const int rating = ColumnOf(*list, "Rating");
  ASSERT_GE(rating, 0);
  EXPECT_GE(list->ColumnWidths().at(static_cast<size_t>(rating)), 5 * 16);
}


// A click on a font's row selects it and asks nothing; only a click on its state icon asks to
// install the font, and No leaves it as it was.
TEST_F(TyparaFontList, AClickOnARowSelectsItAndOnlyItsStateIconAsksToInstall) {
  ASSERT_NO_FATAL_FAILURE(AddFontFolder());
  const size_t before = fDriver->Events().size();
  ASSERT_NO_FATAL_FAILURE(SelectFont("DejaVu Sans", "Book"));
  ASSERT_TRUE(fDriver->WaitUntil([&] { return AnySelected(RowsOf(kFontList)); })) << Dump();
  const auto asked = [&](size_t aSince) {
    const std::vector<QJsonObject>& events = fDriver->Events();
    for (size_t i = aSince; i < events.size(); ++i)
      if (events[i]["event"].toString() == "shown" &&
          events[i]["window"].toObject()["title"].toString() == "Confirm install font")
        return true;
    for (const TWindowInfo& w : fDriver->Windows())
      if (w.Title == "Confirm install font") return true;
    return false;
  };
  EXPECT_FALSE(fDriver->WaitUntil([&] { return asked(before); }, std::chrono::milliseconds(1500))) << fDriver->Describe();

  ASSERT_EQ(fDriver->ClickCell(kFontList, "DejaVu Sans", "State"), "");
  const std::optional<TWindowInfo> question = fDriver->WaitForDialog("Are you sure you want to install this font?");
  ASSERT_TRUE(question) << fDriver->Describe();
  EXPECT_EQ(question->Title, "Confirm install font");
  ASSERT_EQ(fDriver->PressButton("No", std::to_string(question->Id)), "");
  ASSERT_TRUE(fDriver->WaitForWindowClosed(question->Id));
  EXPECT_EQ(glinttest::ServiceSql("SELECT COUNT(*) FROM fonts WHERE installed = 'Y';"), "0\n");
}

}  // namespace
}  // namespace vm::apptest
