// The font list's preview grid offscreen: cells that fill the width, a resize that keeps the
// focused and selected fonts without reporting a change, type-ahead, the state-icon hit test and
// its clicks, Ctrl+wheel sizes, and the font cache requests of the fonts near the visible rows in
// the grid and in the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <set>

#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/gridcontroller.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "app/tests/viewrows.h"

namespace vm::app {
namespace {

using testing::ViewValues;
using moduletest::TMainLoop;

// aCount fonts "Font 000" ... in name order; every third is loaded, every fifth unavailable.
std::vector<ViewValues> Fonts(size_t aCount) {
  std::vector<ViewValues> fonts;
  for (size_t i = 0; i < aCount; ++i) {
    ViewValues v;
    v.fontId = static_cast<int64_t>(i + 1);
    v.familyId = static_cast<int64_t>(100 + i / 4);
    char name[16];
    std::snprintf(name, sizeof name, "Font %03zu", i);
    v.fullName = name;
    v.family = name;
    v.style = "Regular";
    fonts.push_back(v);
  }
  return fonts;
}

void Mouse(QWidget* aViewport, QEvent::Type aType, const QPoint& aPos, Qt::KeyboardModifiers aModifiers = {}) {
  const Qt::MouseButtons held = aType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(aType, aPos, aViewport->mapToGlobal(aPos), Qt::LeftButton, held, aModifiers);
  QApplication::sendEvent(aViewport, &event);
}

void Click(QWidget* aViewport, const QPoint& aPos, Qt::KeyboardModifiers aModifiers = {}) {
  Mouse(aViewport, QEvent::MouseButtonPress, aPos, aModifiers);
  Mouse(aViewport, QEvent::MouseButtonRelease, aPos, aModifiers);
}

class FontGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::testing::TestApplication();
    grid = std::make_unique<TCellGrid>();
    controller = std::make_unique<TFontGridController>();
    controller->SetView(grid.get());
    controller->SetFontSize(14);  // cells of 168 x 58 at 96 dpi
    controller->OnSelectionChanged = [this] { ++reports; };
    grid->resize(Width(3) + 5, 300);
    grid->show();
  }
  void TearDown() override {
    controller.reset();
    grid.reset();
  }
  // The grid width that leaves aColumns cells of 168 pixels.
  int Width(int aColumns) const { return grid->verticalScrollBar()->sizeHint().width() + 2 + 168 * aColumns; }
  void Load(size_t aCount, bool aNew = true) {
    // The previous rows live on through the call, as the tree keeps them for the grid.
    auto previousData = std::move(data);
    auto previousInfo = std::move(info);
    fonts = Fonts(aCount);
    data = testing::MakeViewSet(fonts);
    info = testing::MakeInfoSet(fonts, [](size_t i, TFontInfoRow& r) {
      r.Loaded = i % 3 == 0;
      r.Available = i % 5 != 4;
    });
    controller->SetViewData(data.get(), info.get(), aNew);
  }
  std::set<int32_t> Selected() {
    TCardinalList ids;
    controller->GetSelectedFontIds(&ids, 0, false);
    std::set<int32_t> out;
    for (size_t i = 0; i < ids.Count(); ++i) out.insert(static_cast<int32_t>(ids[i]));
    return out;
  }
  QPoint CellCentre(int aIndex) { return grid->CellRect(controller->CellOf(aIndex)).center(); }

  std::unique_ptr<TCellGrid> grid;
  std::unique_ptr<TFontGridController> controller;
  std::vector<ViewValues> fonts;
  std::unique_ptr<TVirtualResultSet> data;
  std::unique_ptr<TFontInfoSet> info;
  int reports = 0;
};

TEST_F(FontGrid, CellsFillTheWidthAndOnlyItemsCanBeSelected) {
  struct Case {
    int width;  // in cells of 168 pixels, plus extra pixels
    int extra;
    size_t items;
    int columns, rows, columnWidth;
  };
  const std::vector<Case> cases = {
      {0, 100, 10, 1, 10, 100},  // narrower than one cell: one column
      {3, 5, 7, 3, 3, 169},      // the columns stretch over the spare pixels
      {3, 0, 9, 3, 3, 168},
      {3, 0, 0, 3, 1, 168},      // empty: one empty row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 1000 + c.extra);
    grid->resize(Width(c.width) + c.extra, 300);
    Load(c.items);
    EXPECT_EQ(grid->ColumnCount(), c.columns);
    EXPECT_EQ(grid->RowCount(), c.rows);
    EXPECT_EQ(grid->ColumnWidth(), c.columnWidth);
    EXPECT_EQ(grid->RowHeight(), 3 * 14 + 16);
  }
  // Nothing but items: a click on the empty cell after the last font selects nothing.
  grid->resize(Width(3), 300);
  Load(4);
  Click(grid->viewport(), CellCentre(5));
  EXPECT_TRUE(Selected().empty());
  controller->SelectAll();
  EXPECT_EQ(Selected(), (std::set<int32_t>{1, 2, 3, 4}));
  controller->InvertSelection();
  EXPECT_TRUE(Selected().empty());
}

TEST_F(FontGrid, ResizingKeepsFocusAndSelectionWithoutReporting) {
  Load(30);
  Click(grid->viewport(), CellCentre(4));
  Click(grid->viewport(), CellCentre(7), Qt::ControlModifier);
  ASSERT_EQ(Selected(), (std::set<int32_t>{5, 8}));
  ASSERT_EQ(controller->GetFocusedFont(), 8);
  const int before = reports;
  for (const int columns : {1, 5, 2}) {
    grid->resize(Width(columns), 300);
    EXPECT_EQ(grid->ColumnCount(), columns);
    EXPECT_EQ(Selected(), (std::set<int32_t>{5, 8}));
    EXPECT_EQ(controller->GetFocusedFont(), 8);
  }
  EXPECT_EQ(reports, before);
  // An updated view keeps its selected fonts; a new one starts with none.
  Load(30, false);
  EXPECT_EQ(Selected(), (std::set<int32_t>{5, 8}));
  Load(30, true);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(FontGrid, TypingFindsTheNextFontByNameAndStartsAgainAfterAPause) {
  std::vector<ViewValues> named;
  for (const char* name : {"Arial", "Arimo", "Bitter", "arvo", "Cabin"}) {
    ViewValues v;
    v.fontId = static_cast<int64_t>(named.size() + 1);
    v.fullName = name;
    named.push_back(v);
  }
  data = testing::MakeViewSet(named);
  info = testing::MakeInfoSet(named);
  controller->SetViewData(data.get(), info.get(), true);  // sorted: Arial, Arimo, arvo, Bitter, Cabin
  const auto type = [&](const QString& aText) {
    for (const QChar c : aText) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(grid.get(), &key);
    }
  };
  type("ar");
  EXPECT_EQ(controller->GetFocusedFont(), 2);  // "a" finds Arial, "ar" the next after it: Arimo
  type("v");
  EXPECT_EQ(controller->GetFocusedFont(), 4);  // arvo, any letter case
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !controller->LookupTimer()->isActive(); }));
  type("a");
  EXPECT_EQ(controller->GetFocusedFont(), 1);  // a new search, after arvo, wrapping around
  type("x");
  EXPECT_EQ(controller->GetFocusedFont(), 1);  // no "ax", no "x": unchanged
  EXPECT_EQ(Selected(), (std::set<int32_t>{1}));
}

TEST_F(FontGrid, StateIconHitsAndClicksToggle) {
  struct Case {
    QPoint pos;
    bool hit;
  };
  // Icon 16, gap 3, top 4: the corner of 19 x 20 pixels.
  const std::vector<Case> cases = {{{0, 0}, true},  {{18, 19}, true},  {{19, 5}, false},
                                   {{5, 20}, false}, {{-1, 5}, false}, {{10, 40}, false}};
  for (const Case& c : cases) EXPECT_EQ(GridStateIconHit(c.pos, 16, 3, 4), c.hit) << c.pos.x() << "," << c.pos.y();

  Load(6);
  std::vector<std::pair<int32_t, bool>> toggles;
  controller->OnFontStateToggle = [&](int32_t aId, bool aToggle) { toggles.emplace_back(aId, aToggle); };
  const auto icon = [&](int aIndex) { return grid->CellRect(controller->CellOf(aIndex)).topLeft() + QPoint(8, 8); };
  Click(grid->viewport(), icon(0));  // font 1 is loaded: uninstall
  Click(grid->viewport(), icon(1));  // font 2 is not: install
  Click(grid->viewport(), CellCentre(2));  // elsewhere: only selects
  EXPECT_EQ(toggles, (std::vector<std::pair<int32_t, bool>>{{1, false}, {2, true}}));
  EXPECT_EQ(Selected(), (std::set<int32_t>{3}));
}

TEST_F(FontGrid, CtrlWheelSizesTheCells) {
  Load(10);
  int zooms = 0;
  controller->OnZoomChange = [&] { ++zooms; };
  struct Case {
    int size, delta;
    Qt::KeyboardModifiers modifiers;
    int newSize;
  };
  const std::vector<Case> cases = {{14, 120, Qt::ControlModifier, 16}, {14, -120, Qt::ControlModifier, 12},
                                   {6, -120, Qt::ControlModifier, 5},   {5, -120, Qt::ControlModifier, 5},
                                   {255, 120, Qt::ControlModifier, 256}, {14, 120, Qt::NoModifier, 14}};
  for (const Case& c : cases) {
    controller->SetFontSize(c.size);
    zooms = 0;
    QWheelEvent wheel(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    EXPECT_EQ(controller->FontSize(), c.newSize) << c.size << " " << c.delta;
    EXPECT_EQ(zooms, c.modifiers == Qt::NoModifier ? 0 : 1);
    EXPECT_EQ(grid->RowHeight(), 3 * c.newSize + 16);
  }
  // Without previews the wheel scrolls.
  controller->SetPreviewVisible(false);
  controller->SetFontSize(14);
  QWheelEvent wheel(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid->viewport(), &wheel);
  EXPECT_EQ(controller->FontSize(), 14);
}

// The fonts asked of the font cache: available, not loaded, known, and near the visible rows (the
// grid: twice its height below the top row; the tree: three heights).
TEST_F(FontGrid, FontsNearTheVisibleRowsAreAskedOfTheFontCache) {
  grid->resize(Width(2), 200);  // 2 columns, rows of 58: rows 0..6 reach past 400 pixels
  Load(60);
  std::set<uint32_t> asked;
  controller->OnCacheFont = [&](uint32_t aId, const std::string&, TFontType) { asked.insert(aId); };
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !asked.empty(); }));
  std::set<uint32_t> expected;
  for (int i = 0; i < 2 * 7; ++i) {
    if (i % 3 != 0 && i % 5 != 4) expected.insert(static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(asked, expected);

  TVirtualFontTreeView tree;
  tree.resize(600, 200);
  tree.show();
  std::vector<ViewValues> rows = Fonts(200);
  tree.SetHideUnavailable(false);
  tree.SetViewData(testing::MakeViewSet(rows), testing::MakeInfoSet(rows, [](size_t i, TFontInfoRow& r) {
                     r.Loaded = i % 3 == 0;
                     r.Available = i % 5 != 4;
                     if (i == 1) r.CollectionId = -1;
                   }));
  std::set<uint32_t> treeAsked;
  tree.OnCacheFont = [&](uint32_t aId, const std::string&, TFontType) { treeAsked.insert(aId); };
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !treeAsked.empty(); }));
  const int rowsShown = 3 * tree.viewport()->height() / tree.RowHeight(TNodeKind::nkFont) + 1;
  std::set<uint32_t> treeExpected;
  for (int i = 0; i < rowsShown && i < 200; ++i) {
    if (i % 3 != 0 && i % 5 != 4 && i != 1) treeExpected.insert(static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(treeAsked, treeExpected);
}

}  // namespace
}  // namespace vm::app
