// The font views panel against the real service, its library and a private session bus, after
// the service has indexed Debian's DejaVu, Liberation and URW folders: captions of each kind of
// view with the loading note and the count, the answer of a superseded request dropped, the same
// view not asked twice, a refresh that keeps the selection, the switch between the details tree
// and the preview grid carrying the selected and focused fonts, the grid's Ctrl+wheel sizes and the
// tree's Ctrl+Shift+wheel size factor written to the settings, and the forced type icon read from
// them. The fonts shown are checked against sqlite3 on the service's database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "app/fonttreeview/headerpopup.h"
#include "app/frames/fontviews.h"
#include "app/tests/moduleservice.h"
#include "app/typara/fontcache.h"
#include "app/typara/layoutmanager.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "app/typara/settings.h"
#include "app/typara/tagmanager.h"
#include "fontengine/qtdraw/tests/ink.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TFontViewFrame;
using app::TViewMode;

std::string FamilyDefinition(const std::string& aLike) {
  return "[fields]\r\nfamilyop=like\r\nfamily=" + aLike;
}

// The font ids the shown presentation lists, one a line, ascending.
std::string ShownIds(TFontViewFrame& aFrame) {
  app::TBasicFontList fonts;
  aFrame.Controller().GetSortedFontList(&fonts, true, true, false, 0);
  std::set<int32_t> ids;
  for (const app::TBasicFontInfo& font : fonts) ids.insert(static_cast<int32_t>(font.fFontId));
  std::string text;
  for (const int32_t id : ids) text += std::to_string(id) + "\n";
  return text;
}

std::set<int32_t> SelectedIds(app::IFontStatusController& aController) {
  TCardinalList ids;
  aController.GetSelectedFontIds(&ids, 0, true);
  std::set<int32_t> out;
  for (size_t i = 0; i < ids.Count(); ++i) out.insert(static_cast<int32_t>(ids[i]));
  return out;
}

std::string FamilyIds(const std::string& aLike) {
  return Sql("SELECT T2.font_id FROM fonts_data T2, families T3 WHERE T2.family_id = T3.id AND T3.name LIKE '%" +
             aLike + "%' ORDER BY 1;");
}

// The panel on aModules, shown in details with the DejaVu fonts once their answer is in (none
// when it does not come).
std::unique_ptr<TFontViewFrame> ShowDejaVu(TTyparaClientModules& aModules) {
  auto frame = std::make_unique<TFontViewFrame>(&aModules);
  frame->resize(900, 600);
  frame->show();
  frame->SetViewMode(TViewMode::vmDetails);
  frame->SetCompileView("DejaVu", FamilyDefinition("DejaVu"), "");
  if (!TMainLoop::RunUntil([&] { return frame->Answered(); })) return nullptr;
  return frame;
}

size_t Lines(const std::string& aText) { return static_cast<size_t>(std::count(aText.begin(), aText.end(), '\n')); }

TEST_F(ModulesE2ETest, FontViewsCaptionsStaleAnswersAndRefresh) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TFontViewFrame frame(&fClient.Modules);
  frame.resize(900, 600);
  frame.show();
  EXPECT_EQ(frame.Caption().toStdString(), "(No view selected)");

  // A compiled view: its display name and title.
  frame.SetCompileView("Liberation", FamilyDefinition("Liberation"), "By Family Name");
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation > By Family Name (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  const std::string liberation = FamilyIds("Liberation");
  ASSERT_FALSE(liberation.empty());
  EXPECT_EQ(ShownIds(frame), liberation);
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation > By Family Name (" + std::to_string(Lines(liberation)) + ")");

  // A refresh compiles it again and keeps the selection: the answer is no new view.
  app::TVirtualFontTreeView& tree = *frame.Treeview();
  TCardinalList wanted;
  const std::vector<std::string> ids = [&] {
    std::vector<std::string> out;
    std::string line;
    for (const char c : liberation) {
      if (c != '\n') line += c;
      else out.push_back(std::exchange(line, ""));
    }
    return out;
  }();
  wanted.Add(static_cast<uint32_t>(std::stoi(ids[1])));
  wanted.Add(static_cast<uint32_t>(std::stoi(ids[3])));
  tree.SelectFontIds(wanted);
  const std::set<int32_t> selected = SelectedIds(frame.Controller());
  ASSERT_EQ(selected.size(), 2u);
  const int32_t requests = frame.Requests();
  frame.Refresh();
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation > By Family Name (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  EXPECT_EQ(SelectedIds(frame.Controller()), selected);
  EXPECT_EQ(ShownIds(frame), liberation);
  EXPECT_EQ(frame.Requests(), requests);

  // Two requests for different views in a row: the first answer comes after the second request
  // and is dropped; the second, a group (a kept-in-sync library's folder), shows.
  const std::string group = Sql("SELECT id FROM groups WHERE name = 'dejavu';");
  ASSERT_FALSE(group.empty()) << Sql("SELECT id, name FROM groups;");
  TGroupViewData data;
  data.GroupId = std::stoi(group);
  data.Recursive = true;
  const int32_t dropped = frame.DroppedAnswers();
  frame.SetCompileView("Liberation Serif", FamilyDefinition("Liberation Serif"), "");
  frame.SetGroupView("dejavu", data);
  EXPECT_EQ(frame.Caption().toStdString(), "Group > dejavu (loading...)");
  // The service may answer the two in either order; the compiled view's answer never shows.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered() && frame.DroppedAnswers() == dropped + 1; }));
  const std::string members = Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + group + " ORDER BY 1;");
  EXPECT_EQ(ShownIds(frame), members);
  EXPECT_EQ(frame.Caption().toStdString(), "Group > dejavu (" + std::to_string(Lines(members)) + ")");
  const int32_t sent = frame.Requests();
  frame.SetGroupView("DejaVu fonts", data);  // the same group under another name: nothing sent
  EXPECT_EQ(frame.Requests(), sent);

  // A named view: translated display name in "View > %s"; asking for it again sends nothing.
  frame.SetNamedView("Active Fonts", "%active%");
  EXPECT_EQ(frame.Caption().toStdString(), "View > Active Fonts (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  EXPECT_EQ(frame.Caption().toStdString(), "View > Active Fonts (" + std::to_string(tree.FontCount()) + ")");
  EXPECT_EQ(std::to_string(tree.FontCount()) + "\n",
            Sql("SELECT COUNT(*) FROM fonts WHERE loaded = 'Y' AND available = 'Y';"));
  frame.SetNamedView("Active Fonts", "%active%");
  EXPECT_EQ(frame.Requests(), sent + 1);

  // In a dock, the caption is the dock's title with "&" shown as itself.
  QDockWidget dock;
  TFontViewFrame docked(nullptr, &dock);
  dock.setWidget(&docked);
  docked.SetCompileView("Sans & Serif", "", "");
  EXPECT_EQ(dock.windowTitle().toStdString(), "Sans && Serif (loading...)");
}

TEST_F(ModulesE2ETest, FontViewsSwitchBetweenTreeAndGridKeepingTheSelection) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  const std::unique_ptr<TFontViewFrame> shown = ShowDejaVu(fClient.Modules);
  ASSERT_TRUE(shown);
  TFontViewFrame& frame = *shown;
  TAbstractSettings& settings = *fClient.Modules.fSettings->Wrapper();
  const std::string dejavu = FamilyIds("DejaVu");
  ASSERT_EQ(ShownIds(frame), dejavu);
  // A new view selects its first font in the tree.
  EXPECT_EQ(SelectedIds(frame.Controller()).size(), 1u);

  TCardinalList wanted;
  std::set<int32_t> expected;
  for (size_t i = 0, n = 0; i < dejavu.size() && n < 4; ++n) {
    const size_t end = dejavu.find('\n', i);
    const int32_t id = std::stoi(dejavu.substr(i, end - i));
    if (n % 2 == 0) {
      wanted.Add(static_cast<uint32_t>(id));
      expected.insert(id);
    }
    i = end + 1;
  }
  frame.Treeview()->SelectFontIds(wanted);
  frame.Treeview()->FocusFont(static_cast<int32_t>(wanted[1]));
  ASSERT_EQ(SelectedIds(frame.Controller()), expected);

  frame.acToggleView->trigger();
  EXPECT_EQ(frame.ViewMode(), TViewMode::vmGrid);
  EXPECT_TRUE(frame.Grid()->isVisible());
  EXPECT_FALSE(frame.Treeview()->isVisible());
  EXPECT_EQ(&frame.Controller(), static_cast<app::IFontStatusController*>(&frame.GridController()));
  EXPECT_EQ(SelectedIds(frame.Controller()), expected);
  EXPECT_EQ(frame.Controller().GetFocusedFont(), static_cast<int32_t>(wanted[1]));
  EXPECT_EQ(ShownIds(frame), dejavu);
  EXPECT_EQ(settings.ReadInteger("fontlist", "viewmode", 0), 2);

  // Ctrl+wheel over the grid: both presentations take the size, and the settings keep it.
  const int size = frame.GridController().FontSize();
  QWidget* viewport = frame.Grid()->viewport();
  QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(frame.GridController().FontSize(), size + 2);
  EXPECT_EQ(frame.Treeview()->PreviewSize(), size + 2);
  EXPECT_EQ(settings.ReadInteger("fontlist", "preview.size", 0), size + 2);

  // Back to the tree with a selection changed in the grid.
  frame.GridController().SelectAll();
  frame.SetViewMode(TViewMode::vmDetails);
  EXPECT_TRUE(frame.Treeview()->isVisible());
  EXPECT_EQ(SelectedIds(frame.Controller()).size(), Lines(dejavu));
  EXPECT_EQ(settings.ReadInteger("fontlist", "viewmode", 0), 1);

  // A rating stored by the service reaches the row in place, in both presentations.
  const int32_t rated = static_cast<int32_t>(wanted[0]);
  const auto ratingOf = [&](int32_t aFontId) {
    app::TFontInfoSet& infos = *frame.Treeview()->InfoSet();
    for (size_t i = 0; i < infos.Count(); ++i)
      if (infos.Item(i).FontId == aFontId) return infos.Item(i).Rating;
    return -1;
  };
  ASSERT_NE(ratingOf(rated), 80);
  fClient.Modules.fTagManager->RateFont(rated, 80);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return ratingOf(rated) == 80; }));
  EXPECT_EQ(Sql("SELECT rating FROM fonts_userdata WHERE font_id = " + std::to_string(rated) + ";"), "80\n");
  int32_t rating = -1;
  TCardinalList one;
  one.Add(static_cast<uint32_t>(rated));
  frame.Treeview()->SelectFontIds(one);
  frame.SetViewMode(TViewMode::vmGrid);
  EXPECT_TRUE(frame.Controller().SelectedRating(rating));
  EXPECT_EQ(rating, 80);

  // A column hidden through the header's popup, another one widened by dragging its divider and a
  // third dragged to the front stay so in the next panel; the settings hold them as the layouts
  // carry them (one letter, order item and width item per display position).
  frame.SetViewMode(TViewMode::vmDetails);
  QApplication::processEvents();
  app::TVirtualFontTreeView& tree = *frame.Treeview();
  app::TTreeViewHeaderPopup& popup = *tree.HeaderPopup();
  popup.Rebuild();
  ASSERT_FALSE(tree.isColumnHidden(app::ctStyle));
  popup.actions().at(app::ctStyle)->trigger();
  EXPECT_EQ(settings.ReadString("fontlist", "columns.visible", "").substr(0, 6), "YYNYNY");  // Full Font Name hidden by default
  QHeaderView& header = *tree.header();
  QWidget* headerViewport = header.viewport();
  const auto mouse = [&](QEvent::Type aType, int aX) {
    const QPoint at(aX, header.height() / 2);
    QMouseEvent event(aType, at, headerViewport->mapToGlobal(at), aType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      aType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(headerViewport, &event);
  };
  const int divider = header.sectionViewportPosition(app::ctFontFamilyName) + header.sectionSize(app::ctFontFamilyName) - 1;
  const int widened = header.sectionSize(app::ctFontFamilyName) + 60;
  mouse(QEvent::MouseButtonPress, divider);
  mouse(QEvent::MouseMove, divider + 30);
  mouse(QEvent::MouseMove, divider + 60);
  mouse(QEvent::MouseButtonRelease, divider + 60);
  ASSERT_EQ(header.sectionSize(app::ctFontFamilyName), widened);
  const std::vector<int32_t> widths = typara::TLayoutManager::ColumnValues(settings.ReadString("fontlist", "columns.width", ""), 0);
  ASSERT_EQ(widths.size(), static_cast<size_t>(app::ctColumnCount));
  EXPECT_EQ(widths[header.visualIndex(app::ctFontFamilyName)], widened);
  header.moveSection(header.visualIndex(app::ctVersion), 0);  // as a drag of its caption does
  EXPECT_EQ(settings.ReadString("fontlist", "columns.order", "").substr(0, 5), "19,0,");
  EXPECT_EQ(settings.ReadInteger("fontlist", "ppi", 0), tree.logicalDpiX());
  TFontViewFrame next(&fClient.Modules);
  EXPECT_TRUE(next.Treeview()->isColumnHidden(app::ctStyle));
  EXPECT_EQ(next.Treeview()->header()->sectionSize(app::ctFontFamilyName), widened);
  EXPECT_FALSE(next.Treeview()->isColumnHidden(app::ctFontFamilyName));
  EXPECT_EQ(next.Treeview()->header()->logicalIndex(0), app::ctVersion);
}

bool Reddish(QRgb aPixel) { return qRed(aPixel) > 160 && qGreen(aPixel) < 110 && qBlue(aPixel) < 110; }

// A grid cell's sample of DejaVu Sans Bold, drawn from the font cache's private copy, against
// hb-view of the same text at the same pixel size; and red samples exactly when hb-shape gives
// glyph 0 for a character of the text.
TEST_F(ModulesE2ETest, FontViewsGridPreviewMatchesHarfBuzzAndMissingGlyphsTurnRed) {
  const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  const std::string row = Sql(
      "SELECT f.id || '|' || f.collection_id FROM fonts f JOIN resources r ON r.id = f.resource_id "
      "WHERE r.file_name || r.file_extension = 'DejaVuSans-Bold.ttf';");
  ASSERT_NE(row.find('|'), std::string::npos) << row;
  const int32_t fontId = std::stoi(row.substr(0, row.find('|')));
  const uint32_t collectionId = static_cast<uint32_t>(std::stoul(row.substr(row.find('|') + 1)));
  TFontViewFrame frame(&fClient.Modules);
  frame.resize(1000, 700);
  frame.show();
  frame.SetViewMode(TViewMode::vmGrid);
  frame.SetCompileView("Bold", FamilyDefinition("DejaVu Sans"), "");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  app::TFontGridController& grid = frame.GridController();
  grid.SetFontSize(54);  // 72 pixels at 96 dpi
  ASSERT_EQ(frame.Grid()->logicalDpiY(), 96);
  int index = -1;
  for (int i = 0; grid.Item(i); ++i)
    if (grid.Item(i)->Info->FontId == fontId) index = i;
  ASSERT_GE(index, 0);
  // The cache timer asks the font cache for the fonts in sight; the grid repaints when it is ready.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return fClient.Modules.fFontCache->QueryCache(collectionId).Status == TFontCacheQueryStatus::cqrCached;
  })) << glinttest::ServiceLog();
  frame.Grid()->ClearSelection();
  frame.Grid()->ScrollTo(grid.CellOf(index));
  const auto sample = [&](const std::string& aText) {
    grid.SetPreviewCustomText(aText);
    QApplication::processEvents();
    // The sample area below the caption line (whose text reaches into the area's top), without
    // the cell's border.
    const QRect cell = frame.Grid()->CellRect(grid.CellOf(index));
    return frame.Grid()->viewport()->grab(cell.adjusted(4, 32, -4, -2)).toImage();
  };
  const QImage drawn = sample("Hamburgefonstiv");
  const std::string png = (vm::testing::TestRoot() / "hb.png").string();
  ASSERT_EQ(std::system(("hb-view --font-size=72 --margin=0 -O png -o " + vm::testing::ShellQuote(png) + " " +
                         vm::testing::ShellQuote(file) + " Hamburgefonstiv")
                            .c_str()),
            0);
  const QImage reference(QString::fromStdString(png));
  ASSERT_FALSE(reference.isNull());
  // The two renderers place the text's origin on different fractions of a pixel: the best overlap
  // with the reference moved by up to a pixel each way.
  const vm::testing::TInk mine = vm::testing::Ink(drawn), theirs = vm::testing::Ink(reference);
  ASSERT_FALSE(mine.empty());
  const double iou = vm::testing::BestInkIoU(mine, theirs, 1);
  RecordProperty("ink_iou", std::to_string(iou));
  EXPECT_GE(iou, 0.95) << "box " << vm::testing::InkSize(mine) << " against " << vm::testing::InkSize(theirs);

  // Missing glyphs in red: the sample turns red exactly when hb-shape finds glyph 0 in it.
  frame.GridController().SetMissingInRed(true);
  for (const std::string text : {"Hamburg", "Ham\u4e2d\u6587", "\u00c5ngstr\u00f6m", "A\u0f00B"}) {
    SCOPED_TRACE(text);
    const std::string shaped = vm::testing::RunCommand("hb-shape --no-glyph-names " + vm::testing::ShellQuote(file) +
                                                          " " + vm::testing::ShellQuote(text));
    const bool missing = shaped.find("[0=") != std::string::npos || shaped.find("|0=") != std::string::npos;
    const QImage image = sample(text);
    int red = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        red += Reddish(image.pixel(x, y));
        dark += qGray(image.pixel(x, y)) < 128;
      }
    }
    EXPECT_EQ(red > 0, missing) << shaped;
    if (missing) EXPECT_GT(red, dark / 2);
  }
}

// Ctrl+Shift+wheel over the tree changes the previews' size factor, which the list keeps in
// "preview.factor"; "display.forcetypeicon" (written as the options write it) reaches the tree with
// the settings change that follows.
TEST_F(ModulesE2ETest, FontViewsKeepTheSizeFactorAndFollowTheForcedTypeIcon) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  const std::unique_ptr<TFontViewFrame> shown = ShowDejaVu(fClient.Modules);
  ASSERT_TRUE(shown);
  TAbstractSettings& settings = *fClient.Modules.fSettings->Wrapper();
  app::TVirtualFontTreeView& tree = *shown->Treeview();
  ASSERT_TRUE(tree.PreviewVisible());

  const int size = tree.PreviewSize();
  const double factor = tree.SizeFactor();
  QWheelEvent wheel(QPointF(10, 10), tree.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier | Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(tree.viewport(), &wheel);
  EXPECT_EQ(tree.PreviewSize(), size + 2);
  EXPECT_DOUBLE_EQ(tree.SizeFactor(), factor * size / (size + 2));
  EXPECT_DOUBLE_EQ(settings.ReadFloat("fontlist", "preview.factor", 0), tree.SizeFactor());

  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced);
    settings.WriteBool("fontlist", "display.forcetypeicon", forced);
    fClient.Modules.fSettings->SaveChanges();
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return tree.ForceShowTypeIcon() == forced; }));
  }
}

}  // namespace
}  // namespace vm::typara
