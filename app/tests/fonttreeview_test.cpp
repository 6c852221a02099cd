// The font list offscreen: the rows a view result gives under each grouping, a refresh that
// removes one font keeping the rest of the selection, the expansions and the scroll offset, the
// hit tables of the state icon and the rating stars, clicks that toggle and rate, Ctrl+wheel
// sizes, the stars and type icons painted from the application's icon lists, the expanders of
// families and categories, End, the row the preview panels follow, and the column state stored as
// the layouts carry it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/baseforms/resources.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/fonttreeview/headerpopup.h"
#include "app/tests/memorysettings.h"
#include "app/tests/qtapp.h"
#include "app/tests/viewrows.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/taglist.h"

namespace vm::app {
namespace {

using testing::ViewValues;

// 40 families of 5 fonts each; font ids 1-200, weights 400 + style index * 100.
std::vector<ViewValues> Library(size_t aFamilies = 40) {
  std::vector<ViewValues> fonts;
  for (size_t f = 0; f < aFamilies; ++f) {
    for (size_t s = 0; s < 5; ++s) {
      ViewValues v;
      // Ids are consecutive, so font n sits at index n - 1 and family f owns ids 5f + 1 to 5f + 5.
      // Font 17, for example, is index 16: family 3, style 1.
      v.fontId = static_cast<int64_t>(fonts.size() + 1);
      v.familyId = static_cast<int64_t>(100 + f);
      // The letter repeats after 26 families; the number behind it keeps the names distinct, as in
      // "Family A0" and "Family A26".
      v.family = "Family " + std::string(1, static_cast<char>('A' + f % 26)) + std::to_string(f);
      v.style = "Style" + std::to_string(s);
      // Weights run from 100 to 500, one per style, so grouping by weight gives five categories
      // with one font of each family in each.
      v.weight = static_cast<int64_t>(100 + s * 100);
      // The last style has another type, so every family is split over two type categories: 4
      // fonts in one, 1 in the other. For 40 families that is 160 and 40 fonts.
      v.fontType = s == 4 ? 5 : 2;
      fonts.push_back(v);
    }
  }
  return fonts;
}

// One mouse event on the tree's rows.
void Mouse(QWidget* aViewport, QEvent::Type aType, const QPoint& aPos) {
  // Mirrors what Qt delivers: a move names no causing button but still reports the left one held,
  // while a release names the button and reports none held. A drag is recognised by the held
  // buttons.
  const Qt::MouseButton button = aType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = aType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(aType, aPos, aViewport->mapToGlobal(aPos), button, held, Qt::NoModifier);
  // Delivery is synchronous, so a test can check the effect on the very next line.
  QApplication::sendEvent(aViewport, &event);
}

// Gives each test a fresh, shown tree and helpers to fill it and read its selection. The tree
// keeps its state between calls within one test, so groupings or sizes set by one table case are
// still there for the next.
class FontTreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need an existing application object, so this comes before the tree is made.
    vm::testing::TestApplication();
    tree = std::make_unique<TVirtualFontTreeView>();
    tree->resize(900, 400);
    tree->show();
  }
  void Load(const std::vector<ViewValues>& aFonts, bool aUpdate = false) {
    auto data = testing::MakeViewSet(aFonts);
    auto info = testing::MakeInfoSet(aFonts, [&](size_t i, TFontInfoRow& r) {
      // Ratings cycle with the id through 20, 40, 60, 80, 100 and 0: font 5 has 100, font 6 has 0.
      // Every third font counts as loaded.
      r.Rating = static_cast<int32_t>(aFonts[i].fontId % 6) * 20;
      r.Loaded = aFonts[i].fontId % 3 == 0;
    });
    // An update is meant to carry selection, expansion and scroll offset over from the old rows;
    // the other call presents a new result. Either way ownership of both sets passes to the tree.
    if (aUpdate) tree->UpdateViewData(std::move(data), std::move(info));
    else tree->SetViewData(std::move(data), std::move(info));
  }
  std::vector<int32_t> SelectedFontIds() {
    TCardinalList ids;
    tree->GetSelectedFontIds(&ids, 0, false);
    std::vector<int32_t> out;
    for (size_t i = 0; i < ids.Count(); ++i) out.push_back(static_cast<int32_t>(ids[i]));
    // Sorted so that the comparison does not depend on row order or on the order in which rows
    // were selected.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<TVirtualFontTreeView> tree;
};

TEST_F(FontTreeView, GroupingsGiveTheirRows) {
  Load(Library());
  struct Case {
    uint8_t category;
    bool family;
    int rootRows;
    QString firstCaption;
  };
  // With 40 families of 5 fonts: 200 rows flat, 40 by family, 2 by type and 5 by weight. An empty
  // caption means the first row's text is not checked.
  const std::vector<Case> cases = {{255, false, 200, ""},
                                   {255, true, 40, ""},
                                   {0, false, 2, "OpenType TT (160 fonts)"},
                                   {0, true, 2, "OpenType TT (40 families / 160 fonts)"},
                                   {3, false, 5, "Thin (40 fonts)"},
                                   {0, true, 2, "OpenType TT (40 / 160)"}};  // the words switched off
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.category) * 10 + c.family);
    // Compares addresses, which works because c refers into the vector itself. Only the last case
    // turns the words off; it repeats the grouping of an earlier one so that just the caption
    // differs.
    tree->SetFullSubCountCat(&c != &cases.back());
    tree->SetCategory(c.category);
    // Grouping changes act on the data already loaded. The font count must stay 200 whatever
    // number of root rows results.
    tree->SetFamilyGrouping(c.family);
    EXPECT_EQ(tree->Model().rowCount(), c.rootRows);
    EXPECT_EQ(tree->FontCount(), 200u);
    if (!c.firstCaption.isEmpty()) EXPECT_EQ(tree->Model().index(0, 0).data().toString(), c.firstCaption);
  }
  // The grouping of the last case is still on here, so this also covers an empty result under
  // categories and families.
  tree->SetViewData(testing::MakeViewSet({}), testing::MakeInfoSet({}));
  EXPECT_EQ(tree->Model().rowCount(), 0);
  EXPECT_EQ(tree->FontCount(), 0u);
}

TEST_F(FontTreeView, AnswerOfAnotherShapeKeepsTheList) {
  Load(Library(2));
  auto other = std::make_unique<TVirtualResultSet>();
  // With only this one column the result lacks what the list reads. It must be dropped whole,
  // leaving the ten fonts of the earlier load in place.
  other->AddColumn("font_id", 0);
  tree->SetViewData(std::move(other), nullptr);
  EXPECT_EQ(tree->FontCount(), 10u);
}

TEST_F(FontTreeView, RefreshWithoutOneFontKeepsSelectionExpansionAndOffset) {
  tree->SetCategory(0);
  tree->SetFamilyGrouping(true);
  std::vector<ViewValues> fonts = Library();
  Load(fonts);
  tree->ExpandCategories();
  tree->ExpandFamilies();
  TCardinalList wanted;
  // The picks cover both types: 150 is the fifth style of its family and so stands in the second
  // category. Fonts 17 and 18 are neighbours in one family, so removing 17 would expose a
  // selection kept by row position instead of by id.
  for (const uint32_t id : {3u, 17u, 18u, 150u, 199u}) wanted.Add(id);
  tree->SelectFontIds(wanted);
  tree->FocusFont(150);
  // Lets pending layout work finish, so the scroll bar has its final range before half of it is
  // taken.
  QApplication::processEvents();
  tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
  const int offset = tree->verticalScrollBar()->value();
  // At offset 0 the later comparison would pass even if the refresh jumped to the top.
  ASSERT_GT(offset, 0);

  // Index 16 is font 17. Its family keeps four fonts, three of them of the first type, so no
  // family row disappears and the number of expanded rows can stay the same.
  fonts.erase(fonts.begin() + 16);  // font 17
  Load(fonts, true);
  EXPECT_EQ(SelectedFontIds(), (std::vector<int32_t>{3, 18, 150, 199}));
  EXPECT_EQ(tree->verticalScrollBar()->value(), offset);
  int expanded = 0;
  for (int c = 0; c < tree->Model().rowCount(); ++c) {
    const QModelIndex category = tree->Model().index(c, 0);
    expanded += tree->isExpanded(category);
    for (int f = 0; f < tree->Model().rowCount(category); ++f) expanded += tree->isExpanded(tree->Model().index(f, 0, category));
  }
  EXPECT_EQ(expanded, 2 + 40 + 40);  // type 1 families are their own rows under the second category
  // The focus is checked by font id, since the row of font 150 may have moved up with the removal.
  ASSERT_NE(tree->FocusedNode(), nullptr);
  EXPECT_EQ(tree->FocusedNode()->Node.Info->FontId, 150);

  // Another grouping keeps the selected fonts and the focus and starts at the top.
  tree->SetCategory(3);
  EXPECT_EQ(SelectedFontIds(), (std::vector<int32_t>{3, 18, 150, 199}));
  EXPECT_EQ(tree->FocusedNode()->Node.Info->FontId, 150);
}

TEST_F(FontTreeView, StateIconAndRatingHitTables) {
  // Offsets are pixels from the cell's left edge. The table pins both ends of the hit area for a
  // cell of 40: centred, 8 and 32 hit while 7 and 33 miss; at the left 21 already misses; at the
  // right 16 is the first hit.
  struct StateCase {
    int offset, width;
    Qt::Alignment alignment;
    bool hit;
  };
  for (const StateCase& c : std::vector<StateCase>{{7, 40, Qt::AlignHCenter, false}, {8, 40, Qt::AlignHCenter, true},
                                                   {32, 40, Qt::AlignHCenter, true}, {33, 40, Qt::AlignHCenter, false},
                                                   {0, 40, Qt::AlignLeft, true}, {21, 40, Qt::AlignLeft, false},
                                                   {15, 40, Qt::AlignRight, false}, {16, 40, Qt::AlignRight, true}}) {
    EXPECT_EQ(StateIconHit(c.offset, c.width, c.alignment, 4), c.hit) << c.offset << " " << c.alignment;
  }
  // Each star is worth 20. Offsets left of the first star give 0 and those past the last stay at
  // 100. A boundary pixel still belongs to the star on its left: left-aligned, 16 gives 20 and 17
  // gives 40; centred, the same change falls between 23 and 24.
  struct RatingCase {
    int offset, width;
    Qt::Alignment alignment;
    int32_t rating;
  };
  // Stars of 16 pixels in a cell of 93 centred: they start at 6.5.
  for (const RatingCase& c : std::vector<RatingCase>{{0, 93, Qt::AlignHCenter, 0}, {6, 93, Qt::AlignHCenter, 0},
                                                     {8, 93, Qt::AlignHCenter, 20}, {22, 93, Qt::AlignHCenter, 20},
                                                     {23, 93, Qt::AlignHCenter, 20}, {24, 93, Qt::AlignHCenter, 40}, {86, 93, Qt::AlignHCenter, 100},
                                                     {200, 93, Qt::AlignHCenter, 100}, {1, 93, Qt::AlignLeft, 20},
                                                     {16, 93, Qt::AlignLeft, 20}, {17, 93, Qt::AlignLeft, 40}}) {
    EXPECT_EQ(RatingAtOffset(c.offset, c.width, c.alignment, 16, 4), c.rating) << c.offset << " " << c.alignment;
  }
}

TEST_F(FontTreeView, ClicksToggleStateAndDragsRate) {
  Load(Library(2));
  tree->SetSortColumn(ctPreview, Qt::AscendingOrder);
  std::vector<std::pair<int32_t, bool>> toggles;
  std::vector<std::pair<int32_t, int32_t>> ratings;
  // The handler only records the request and leaves the loaded flag alone, which is why the old
  // flag can still be read for the comparison below.
  tree->OnFontStateToggle = [&](int32_t aId, bool aToggle) { toggles.emplace_back(aId, aToggle); };
  tree->OnFontRateChange = [&](int32_t aId, int32_t aRating, bool&) { ratings.emplace_back(aId, aRating); };
  const QModelIndex first = tree->Model().index(0, ctState);
  // A reference into the model's own node, usable only as long as nothing rebuilds the rows.
  // Recording handlers make sure nothing does.
  const TNodeInfo& node = TFontTreeModel::Node(first)->Node;
  tree->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QRect state = tree->visualRect(first);
  Mouse(tree->viewport(), QEvent::MouseButtonPress, state.center());
  Mouse(tree->viewport(), QEvent::MouseButtonRelease, state.center());
  ASSERT_EQ(toggles.size(), 1u);
  // The second value is the state asked for, the opposite of the current one.
  EXPECT_EQ(toggles[0], std::make_pair(node.Info->FontId, !node.Info->Loaded));
  // The row was selected before the click; using the icon must not clear or change that selection.
  EXPECT_TRUE(tree->selectionModel()->isSelected(first));

  const QRect rating = tree->visualRect(tree->Model().index(0, ctRating));
  // The stars take 80 pixels around the centre, so they begin 40 left of it; 38 lands two pixels
  // inside the first star.
  const QPoint press(rating.left() + rating.width() / 2 - 38, rating.center().y());  // the first star
  Mouse(tree->viewport(), QEvent::MouseButtonPress, press);
  // The drag ends in another column. The tree has to keep following it there and hold the rating
  // at the last star.
  const QRect right = tree->visualRect(tree->Model().index(0, ctNote));
  Mouse(tree->viewport(), QEvent::MouseMove, right.center());
  Mouse(tree->viewport(), QEvent::MouseButtonRelease, right.center());
  // One drag reports one rating, on release; the first star under the press and the move in
  // between are not reported separately.
  ASSERT_EQ(ratings.size(), 1u);
  EXPECT_EQ(ratings[0], std::make_pair(node.Info->FontId, 100));
  // The handler did not write the rating, so the tree itself has put it into the row's info.
  EXPECT_EQ(node.Info->Rating, 100);
}

TEST_F(FontTreeView, CtrlWheelSizes) {
  struct Case {
    int size;
    double factor;
    int delta;
    Qt::KeyboardModifiers modifiers;
    int newSize;
    double newFactor;
  };
  // Size 5 is the lower stop and 255 still steps to 256. From 14 one notch goes to 16. With Shift
  // the factor makes up for the step, 14 / 16 = 0.875, so size times factor stays 14. At size 10
  // and factor 4.5 the step down is refused and both values stay; without Ctrl neither changes.
  const std::vector<Case> cases = {{6, 1, -120, Qt::ControlModifier, 5, 1},
                                   {5, 1, -120, Qt::ControlModifier, 5, 1},
                                   {255, 1, 120, Qt::ControlModifier, 256, 1},
                                   {14, 1, 120, Qt::ControlModifier, 16, 1},
                                   {14, 1, 120, Qt::ControlModifier | Qt::ShiftModifier, 16, 14.0 / 16},
                                   {10, 4.5, -120, Qt::ControlModifier | Qt::ShiftModifier, 10, 4.5},
                                   {14, 1, 120, Qt::NoModifier, 14, 1}};
  for (const Case& c : cases) {
    // Both values are set again for each case, because the tree still holds the result of the
    // previous one.
    tree->SetSizeFactor(c.factor);
    tree->SetPreviewSize(c.size);
    // An angle delta of 120 is one notch of an ordinary wheel; the sign gives the direction.
    QWheelEvent wheel(QPointF(10, 10), tree->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree->viewport(), &wheel);
    EXPECT_EQ(tree->PreviewSize(), c.newSize) << c.size << " " << c.delta;
    EXPECT_DOUBLE_EQ(tree->SizeFactor(), c.newFactor) << c.size << " " << c.delta;
  }
}

}  // namespace
}  // namespace vm::app

namespace vm::app {
namespace {

TEST_F(FontTreeView, ControllerSummariesOfTheSelection) {
  const std::vector<ViewValues> fonts = Library(1);
  // Fonts 1 and 2 agree on rating 60 and font 3 differs with 80. Tag 1 is on all of them, tag 2 on
  // font 1 alone, and only font 2 has a comment. The selections below are built on these
  // differences.
  tree->SetViewData(testing::MakeViewSet(fonts), testing::MakeInfoSet(fonts, [](size_t i, TFontInfoRow& r) {
    r.Rating = i == 2 ? 80 : 60;
    r.TagString = i == 0 ? "1,2" : "1";
    r.Comment = i == 1 ? "second" : "";
  }));
  TFontTreeViewController controller;
  controller.SetView(tree.get());
  int32_t rating = 0;
  // Nothing is selected: the call returns false and still writes -1 over the 0 set before it.
  EXPECT_FALSE(controller.SelectedRating(rating));
  EXPECT_EQ(rating, -1);
  EXPECT_EQ(controller.GetNoteStatus(), "");
  TCardinalList ids;
  for (const uint32_t id : {1u, 2u}) ids.Add(id);
  tree->SelectFontIds(ids);
  EXPECT_TRUE(controller.SelectedRating(rating));
  EXPECT_EQ(rating, 60);
  // Font 1 has no comment, so the only one in the selection is shown.
  EXPECT_EQ(controller.GetNoteStatus(), "second");
  typara::TTagList tags;
  for (const int32_t id : {1, 2, 3}) {
    auto entry = std::make_unique<typara::TTagListEntry>();
    entry->TagId = id;
    // The unique pointer gives the entry up here; from now on the list holds it.
    tags.Add(entry.release());
  }
  // Sets the state of each entry from the two selected fonts: tag 1 is on both and becomes
  // included, tag 2 is on one only and becomes excluded, tag 3 is on neither and stays normal.
  controller.GetTagStatus(tags);
  EXPECT_EQ(tags.GetItemByTagId(1)->State, typara::tsIncluded);
  EXPECT_EQ(tags.GetItemByTagId(2)->State, typara::tsExcluded);
  EXPECT_EQ(tags.GetItemByTagId(3)->State, typara::tsNormal);
  // The list still holds 1 and 2, so now three fonts with ratings 60, 60 and 80 are selected.
  ids.Add(3);
  tree->SelectFontIds(ids);
  // Mixed ratings also give -1, but with a true result. Callers need the return value to tell a
  // mixed selection from an empty one.
  EXPECT_TRUE(controller.SelectedRating(rating));
  EXPECT_EQ(rating, -1);
}

}  // namespace
}  // namespace vm::app

namespace vm::app {
namespace {

TEST(FontTreeTheme, ShadingAndDefaults) {
  struct Case {
    QColor color;
    int amount;
    QColor shaded;
  };
  // Light colours get darker, dark ones (grey level not above the amount) lighter; parts stay in range.
  const std::vector<Case> cases = {{QColor(255, 255, 255), 15, QColor(240, 240, 240)},
                                   {QColor(0, 0, 0), 15, QColor(15, 15, 15)},
                                   {QColor(20, 20, 20), 24, QColor(44, 44, 44)},
                                   {QColor(250, 5, 5), 15, QColor(235, 0, 0)},
                                   {QColor(255, 255, 216), 24, QColor(231, 231, 192)}};
  // Each part is moved by the amount and held within 0 to 255: shading (250, 5, 5) by 15 gives 235
  // for red, while green and blue stop at 0 instead of going to -10.
  for (const Case& c : cases) EXPECT_EQ(ShadeColor(c.color, c.amount), c.shaded) << c.color.name().toStdString();
  TFontTreeViewTheme theme;
  InitFontTreeViewTheme(theme);
  EXPECT_EQ(theme.FontRow[1][0][1], QColor(245, 245, 253));
  // Exactly 15 less in each part than the row colour two lines up.
  EXPECT_EQ(theme.FontRow[1][1][1], QColor(230, 230, 238));
  EXPECT_EQ(theme.FontRow[1][0][0], QColor(255, 255, 255));
  // Equals (255, 255, 216) darkened by 24 to (231, 231, 192) and then by 15 to (216, 216, 177).
  EXPECT_EQ(theme.FamilyRow[1][1][1], QColor(216, 216, 177));
  EXPECT_EQ(theme.FamilyRow[0][0][0], QColor(0, 0, 0));
  EXPECT_EQ(theme.CategoryRow[1][1][1], QColor(0, 0, 0));
  EXPECT_EQ(theme.CategoryRowFontColor[0], QColor(51, 153, 255));
  EXPECT_EQ(theme.FamilyRowFontColor[1], QColor(255, 255, 255));
  EXPECT_EQ(theme.MissingInRedFontColor, QColor(255, 0, 0));
}

TEST_F(FontTreeView, HeaderPopupShowsAndHidesColumnsButNeverTheLast) {
  QWidget notATree;
  // A header popup works on a tree's header, so the constructor must reject any other widget at
  // once.
  EXPECT_THROW(TTreeViewHeaderPopup{&notATree}, std::invalid_argument);
  TTreeViewHeaderPopup& popup = *tree->HeaderPopup();
  int stored = 0;
  popup.OnColumnsChanged = [&] { ++stored; };
  // Rebuilds before every lookup, so that the ticks reflect the current columns. Action positions
  // equal logical column numbers, whatever order the header shows.
  const auto item = [&](int aColumn) {
    popup.Rebuild();
    return popup.actions().at(aColumn);
  };
  // The menu is filled only by Rebuild, not by the constructor.
  EXPECT_EQ(popup.actions().size(), 0);
  popup.Rebuild();
  ASSERT_EQ(popup.actions().size(), ctColumnCount + 2);  // the columns, a separator, "Restore Columns"
  EXPECT_EQ(popup.actions().back()->text().toStdString(), "Restore Columns");
  EXPECT_TRUE(item(ctFontFamilyName)->isChecked());
  EXPECT_FALSE(item(ctFullFontName)->isChecked());
  item(ctFullFontName)->trigger();
  EXPECT_FALSE(tree->isColumnHidden(ctFullFontName));
  // Hiding every column leaves the last one visible, ticked again in the next popup.
  int last = 0;
  // Ends up with the highest logical number among the visible columns, since each visible one
  // overwrites the last.
  for (int c = 0; c < ctColumnCount; ++c) last = tree->isColumnHidden(c) ? last : c;
  // Hiding goes upwards by logical number, so the column noted above is the only one left when its
  // turn comes, and that request has to be refused.
  for (int c = 0; c < ctColumnCount; ++c) {
    if (!tree->isColumnHidden(c)) item(c)->trigger();
  }
  int visible = 0;
  for (int c = 0; c < ctColumnCount; ++c) visible += tree->isColumnHidden(c) ? 0 : 1;
  EXPECT_EQ(visible, 1);
  EXPECT_FALSE(tree->isColumnHidden(last));
  EXPECT_TRUE(item(last)->isChecked());
  // The callback that lets a layout be stored has to run as columns change; the exact number of
  // calls is left open.
  EXPECT_GT(stored, 1);
  // Restore: the table's columns again.
  popup.Rebuild();
  popup.actions().back()->trigger();
  // Restoring undoes both kinds of change made above: a column hidden by hand is back, and one
  // that was shown by hand is hidden again.
  EXPECT_FALSE(tree->isColumnHidden(ctPreview));
  EXPECT_TRUE(tree->isColumnHidden(ctFullFontName));
}

}  // namespace
}  // namespace vm::app

namespace vm::app {
namespace {

// The list painted with the application's icon lists, as the font views panel gives them.
class FontTreePainting : public FontTreeView {
 protected:
  // The icon lists are loaded once for all tests of this suite. The application has to exist
  // first, because pixmaps need it.
  static void SetUpTestSuite() {
    vm::testing::TestApplication();
    fResources = new TResourceModule;
  }
  static void TearDownTestSuite() {
    // Runs after the last test, when each test's tree is already gone, so no tree is left with
    // icon lists that have been freed.
    delete fResources;
    fResources = nullptr;
  }
  void SetUp() override {
    // The base creates the tree that the setters below are called on, so it has to run first.
    FontTreeView::SetUp();
    const TImageList& menu = fResources->ilIcons16();
    // Five setters of one signature take the same list of 16-pixel icons; the font types alone use
    // the 24-pixel list.
    for (auto set : {&TVirtualFontTreeView::SetImages, &TVirtualFontTreeView::SetStateImages,
                     &TVirtualFontTreeView::SetRatingImages, &TVirtualFontTreeView::SetTreeExpanderImages,
                     &TVirtualFontTreeView::SetStateImagesSmall})
      (tree.get()->*set)(&menu);
    tree->SetFontTypeImages(&fResources->ilIcons24());
  }
  // The rows' picture as the screen shows it (the style's first paint fades its hover effects in:
  // the second one is what stays).
  QImage Shown() {
    QApplication::processEvents();
    tree->viewport()->grab();
    QApplication::processEvents();
    // Both this picture and the expected ones are brought to one pixel format, because QImage
    // treats images of different formats as unequal.
    return tree->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  static QImage Icon(const TImageList& aList, int aIndex) {
    return aList.Pixmap(aIndex).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  static TResourceModule* fResources;
};
TResourceModule* FontTreePainting::fResources = nullptr;

// The picture of icon aIndex painted over aBackground, as the list composes it.
QImage Over(const QImage& aIcon, const QColor& aBackground) {
  QImage image(aIcon.size(), QImage::Format_ARGB32_Premultiplied);
  // The fill comes first: the icon's transparent and half-transparent pixels then blend with the
  // row colour just as they do in the list.
  image.fill(aBackground);
  QPainter painter(&image);
  painter.drawImage(0, 0, aIcon);
  // Painting has to be finished before the image is handed out.
  painter.end();
  return image;
}

TEST_F(FontTreePainting, RatingCellsShowFullHalfAndEmptyStars) {
  // F a full star, H a half star, E an empty one (only on selected rows), - nothing.
  struct Case {
    int32_t rating;
    const char* plain;
    const char* selected;
  };
  // Each star covers 20 points: up to 10 of them show a half star, more show a full one. A rating
  // of 50 fills two stars and leaves 10, so the third is half; 55 leaves 15, so the third is full.
  // Empty stars fill the remaining places only when the row is selected.
  const std::vector<Case> cases = {
      {0, "-----", "EEEEE"},   {1, "H----", "HEEEE"},   {10, "H----", "HEEEE"},  {11, "F----", "FEEEE"},
      {20, "F----", "FEEEE"},  {21, "FH---", "FHEEE"},  {30, "FH---", "FHEEE"},  {31, "FF---", "FFEEE"},
      {50, "FFH--", "FFHEE"},  {55, "FFF--", "FFFEE"},  {70, "FFFH-", "FFFHE"},  {79, "FFFF-", "FFFFE"},
      {81, "FFFFH", "FFFFH"},  {90, "FFFFH", "FFFFH"},  {91, "FFFFF", "FFFFF"},  {100, "FFFFF", "FFFFF"}};
  const TImageList& stars = fResources->ilIcons16();
  // Only what lies inside the viewport is grabbed, so the tree is made wide enough to hold the
  // rating column as well.
  tree->resize(1600, 200);
  // Stripes and grid lines would tint or cut the slots, which are compared pixel by pixel with
  // icons on a plain background.
  tree->SetRowStriping(false);
  tree->SetHorzGridLines(false);
  tree->SetVertGridLines(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    std::vector<ViewValues> fonts(1);
    tree->SetViewData(testing::MakeViewSet(fonts), testing::MakeInfoSet(fonts, [&](size_t, TFontInfoRow& r) { r.Rating = c.rating; }));
    for (const bool selected : {false, true}) {
      const QModelIndex cell = tree->Model().index(0, ctRating);
      if (selected) tree->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      else tree->selectionModel()->clearSelection();
      const QImage shown = Shown();
      const QRect rect = tree->visualRect(cell);
      // The tree is not given the focus here, so a selected row is expected in the inactive
      // highlight colour; the plain row uses the ordinary base colour.
      const QColor background = tree->palette().color(selected ? QPalette::Inactive : QPalette::Active,
                                                      selected ? QPalette::Highlight : QPalette::Base);
      // Centred: the five stars take 80 of the cell's pixels.
      const int left = rect.left() + rect.width() / 2 - 40, top = rect.top() + rect.height() / 2 - 8;
      std::string seen;
      for (int star = 0; star < 5; ++star) {
        const QImage slot = shown.copy(left + 16 * star, top, 16, 16);
        // Stays in the string if the slot matches no expected picture, so that a failure shows
        // which star went wrong.
        char what = '?';
        for (const auto& [letter, image] : {std::pair{'F', iiFavourites}, {'H', iiRatingHalf}, {'E', iiRatingNone}})
          if (slot == Over(Icon(stars, image), background)) what = letter;
        // An empty slot is compared with the bare background, which tells "nothing painted" apart
        // from an empty star.
        QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
        blank.fill(background);
        if (slot == blank) what = '-';
        seen += what;
      }
      EXPECT_EQ(seen, selected ? c.selected : c.plain) << (selected ? "selected" : "plain");
    }
  }
}

TEST_F(FontTreePainting, RatingColumnHoldsFiveStarsAndTypeCellsShowTheirIcon) {
  // Five stars of 16 pixels need 80, plus a text margin on either side; a narrower column would
  // cut the outer stars.
  EXPECT_GE(tree->header()->sectionSize(ctRating), 5 * 16 + 2 * TVirtualFontTreeView::kTextMargin);
  // An OpenType TT font in the narrow Type column: its icon alone, centred.
  std::vector<ViewValues> fonts(2);
  // The second row needs an id of its own beside the default one.
  fonts[1].fontId = 2;
  fonts[1].fontType = 5;
  Load(fonts);
  tree->SetRowStriping(false);
  tree->selectionModel()->clearSelection();
  const QImage shown = Shown();
  const QColor base = tree->palette().color(QPalette::Base);
  const TImageList& types = fResources->ilIcons24();
  for (int row = 0; row < 2; ++row) {
    const QRect rect = tree->visualRect(tree->Model().index(row, ctFontType));
    // The icon stands alone only in a narrow column, so the test makes sure the default width is
    // below that limit before it relies on it.
    ASSERT_LT(rect.width(), 2 * 24 + TVirtualFontTreeView::kTextMargin);
    const int image = FontTypeImageIndex(fonts[static_cast<size_t>(row)].fontType, false);
    const QRect icon(rect.left() + (rect.width() - 24) / 2, rect.top() + (rect.height() - 24) / 2, 24, 24);
    const QRect inside = icon.intersected(rect.adjusted(0, 0, -1, -1));  // less the grid lines
    // The cell can be narrower than the icon. The visible part is therefore moved into the icon's
    // own coordinates, and the same piece is cut from both pictures.
    EXPECT_EQ(shown.copy(inside), Over(Icon(types, image), base).copy(inside.translated(-icon.topLeft()))) << row;
  }
  EXPECT_EQ(FontTypeImageIndex(2, false), 44);
  EXPECT_EQ(FontTypeImageIndex(3, true), 47);
  EXPECT_EQ(FontTypeImageIndex(6, true), 49);
  // Type 0 has no icon, which is reported as -1 rather than as some index.
  EXPECT_EQ(FontTypeImageIndex(0, false), -1);
  // Forced, a wide Type column shows the icon before the name.
  tree->header()->resizeSection(ctFontType, 140);
  tree->SetForceShowTypeIcon(true);
  const QRect rect = tree->visualRect(tree->Model().index(0, ctFontType));
  const QImage forced = Shown();
  const QRect icon(rect.left() + TVirtualFontTreeView::kTextMargin, rect.top() + (rect.height() - 24) / 2, 24, 24);
  // The icon no longer reaches the cell's right edge, so only the bottom grid line has to be left
  // out.
  EXPECT_EQ(forced.copy(icon.intersected(rect.adjusted(0, 0, 0, -1))),
            Over(Icon(types, 44), base).copy(icon.intersected(rect.adjusted(0, 0, 0, -1)).translated(-icon.topLeft())));
}

TEST_F(FontTreePainting, ExpanderClicksOpenAndCloseFamiliesAndCategories) {
  Load(Library(3));
  tree->SetFamilyGrouping(true);
  const QModelIndex family = tree->Model().index(0, ctPreview);
  ASSERT_EQ(TFontTreeModel::Node(family)->Node.Kind, TNodeKind::nkFamily);
  // A tree view keeps the expansion on the row's first column, so the index from the preview
  // column has to be mapped to column 0 before asking.
  ASSERT_FALSE(tree->isExpanded(family.siblingAtColumn(0)));
  const QRect cell = tree->visualRect(family);
  const auto click = [&](const QPoint& aAt) {
    Mouse(tree->viewport(), QEvent::MouseButtonPress, aAt);
    Mouse(tree->viewport(), QEvent::MouseButtonRelease, aAt);
  };
  // Eight pixels in is within the expander drawn at the start of the preview cell.
  click(QPoint(cell.left() + 8, cell.center().y()));
  EXPECT_TRUE(tree->isExpanded(family.siblingAtColumn(0)));
  // Beyond the expander a click only selects.
  click(QPoint(cell.left() + 40, cell.center().y()));
  EXPECT_TRUE(tree->isExpanded(family.siblingAtColumn(0)));
  // Press and release are sent apart here to show that the row closes on the press already. The
  // release afterwards ends the click, so the next one starts clean.
  Mouse(tree->viewport(), QEvent::MouseButtonPress, QPoint(cell.left() + 8, cell.center().y()));
  EXPECT_FALSE(tree->isExpanded(family.siblingAtColumn(0)));
  Mouse(tree->viewport(), QEvent::MouseButtonRelease, QPoint(cell.left() + 8, cell.center().y()));

  // Under categories the leftmost column's family expander moves one expander to the right, and a
  // category (open when it comes) closes and opens from the start of its row.
  tree->SetCategory(0);
  // Moves the preview column to the far left, where the family expanders have to share the room
  // with those of the categories.
  tree->header()->moveSection(tree->header()->visualIndex(ctPreview), 0);
  const QModelIndex category = tree->Model().index(0, 0);
  ASSERT_TRUE(tree->isExpanded(category));
  const QRect row = tree->visualRect(category);
  // The category's expander sits at the first visible column on screen, which need not be logical
  // column 0, so its position is taken from the header.
  const int start = tree->header()->sectionViewportPosition(tree->FirstVisibleColumn());
  // The first click closes the category and the second one opens it again, which also leaves it
  // open for the steps below.
  for (const bool expanded : {false, true}) {
    click(QPoint(start + 4, row.center().y()));
    ASSERT_EQ(tree->isExpanded(category), expanded);
  }
  // Beyond its expander a click on the category leaves it open.
  click(QPoint(start + 60, row.center().y()));
  ASSERT_TRUE(tree->isExpanded(category));
  const QModelIndex inner = tree->Model().index(0, ctPreview, category);
  // Reopening the category moved its families, so the layout has to settle before their rectangles
  // are read.
  QApplication::processEvents();
  const QRect innerCell = tree->visualRect(inner);
  // The offset of 8 that worked without categories must leave this family closed; its expander is
  // hit 16 pixels further on, at 24.
  click(QPoint(innerCell.left() + 8, innerCell.center().y()));
  EXPECT_FALSE(tree->isExpanded(inner.siblingAtColumn(0)));
  click(QPoint(innerCell.left() + 24, innerCell.center().y()));
  EXPECT_TRUE(tree->isExpanded(inner.siblingAtColumn(0)));
}

TEST_F(FontTreeView, EndSelectsTheLastFontAndBringsItIntoView) {
  Load(Library());
  // The key events below are sent straight to the tree, as if it held the keyboard focus.
  tree->setFocus();
  tree->SelectFirstFont();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(tree.get(), &end);
  const QModelIndex last = tree->Model().index(tree->Model().rowCount() - 1, 0);
  EXPECT_EQ(tree->currentIndex().row(), last.row());
  EXPECT_TRUE(tree->selectionModel()->isSelected(last));
  // Selecting is not enough: the whole last row has to lie inside the viewport after scrolling.
  EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(last)));
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(tree.get(), &home);
  // Home has to bring the list fully back to the top, not merely far enough to show some of the
  // first rows.
  EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
}

TEST_F(FontTreeView, PanelsHearOfTheFocusedSelectedRowOrTheFirstSelectedOne) {
  int notices = 0;
  QObject::connect(tree.get(), &TVirtualFontTreeView::SelectionNotify, [&] { ++notices; });
  Load(Library(3));
  tree->SetFamilyGrouping(true);
  // With families grouped the first row is a family, so this selects and focuses that row rather
  // than a single font.
  tree->SelectFirstFont();
  // A family focused and selected: the family row, whose representative the panels show.
  const TFontNode* node = tree->SelectionNotifyNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Node.Kind, TNodeKind::nkFamily);
  EXPECT_EQ(node->Node.Info, tree->FocusedNode()->Node.Info);
  // The focus on a row that is not selected: the first selected row counts.
  TCardinalList ids;
  ids.Add(12);
  tree->SetFamilyGrouping(false);
  tree->SelectFontIds(ids);
  // Moves the focus to font 3 without touching the selection, which stays on font 12.
  tree->FocusFont(3);
  ASSERT_NE(tree->SelectionNotifyNode(), nullptr);
  EXPECT_EQ(tree->SelectionNotifyNode()->Node.Info->FontId, 12);
  // An answer without fonts lets the selection go, and says so.
  notices = 0;
  tree->SetViewData(testing::MakeViewSet({}), testing::MakeInfoSet({}));
  // At least one notice is required, not exactly one, since clearing the rows and the selection
  // may each send one.
  EXPECT_GE(notices, 1);
  EXPECT_EQ(tree->SelectionNotifyNode(), nullptr);
}

TEST_F(FontTreeView, ColumnStateRoundTripsThroughTheSettings) {
  vm::testing::TMemorySettings settings;
  QHeaderView& header = *tree->header();
  // Makes the saved order differ from the logical one: the rating column, number 21, takes the
  // second place and pushes the others one to the right.
  header.moveSection(header.visualIndex(ctRating), 1);
  header.resizeSection(ctFontFamilyName, 234);
  tree->setColumnHidden(ctStyle, true);
  tree->setColumnHidden(ctFullFontName, false);
  // Read before hiding, because Qt reports a size of 0 for a hidden section.
  const int hiddenWidth = header.sectionSize(ctKerning);
  tree->setColumnHidden(ctKerning, true);
  ASSERT_TRUE(typara::TLayoutManager::SaveColumns(settings, tree.get(), "fontlist", typara::cfAllColumnFlags));
  const std::string order = settings.ReadString("fontlist", "columns.order", "");
  // The order lists logical numbers by position on screen, each followed by a comma: column 0, the
  // moved 21, then 1.
  EXPECT_EQ(order.substr(0, 7), "0,21,1,");
  EXPECT_EQ(order.back(), ',');
  // Visibility takes one character per column, without separators.
  EXPECT_EQ(settings.ReadString("fontlist", "columns.visible", "").size(), static_cast<size_t>(ctColumnCount));
  EXPECT_EQ(settings.ReadInteger("fontlist", "version", 0), 1);
  // A hidden column keeps the width it comes back with.
  const std::vector<int32_t> widths = typara::TLayoutManager::ColumnValues(settings.ReadString("fontlist", "columns.width", ""), 0);
  // Widths are stored by position on screen, so the column's visual index picks the entry.
  EXPECT_EQ(widths.at(static_cast<size_t>(header.visualIndex(ctKerning))), hiddenWidth);

  TVirtualFontTreeView other;
  ASSERT_TRUE(typara::TLayoutManager::LoadColumns(settings, &other, "fontlist", typara::cfAllColumnFlags));
  for (int c = 0; c < ctColumnCount; ++c) {
    EXPECT_EQ(other.header()->visualIndex(c), header.visualIndex(c)) << c;
    EXPECT_EQ(other.isColumnHidden(c), tree->isColumnHidden(c)) << c;
  }
  EXPECT_EQ(other.header()->sectionSize(ctFontFamilyName), 234);
  // Shown again first, because the width of a hidden section would read as 0.
  other.setColumnHidden(ctKerning, false);
  EXPECT_EQ(other.header()->sectionSize(ctKerning), hiddenWidth);

  // Widths measured at twice the density come back halved; lists that do not fit the columns,
  // and an order that names a column twice, change nothing of their part.
  settings.WriteInteger("fontlist", "ppi", other.logicalDpiX() * 2);
  TVirtualFontTreeView halved;
  typara::TLayoutManager::LoadColumns(settings, &halved, "fontlist", typara::cfAllColumnFlags);
  // The stored 234 belongs to twice this density, so it is scaled down to 234 / 2 = 117.
  EXPECT_EQ(halved.header()->sectionSize(ctFontFamilyName), 117);
  // Without the order the widths go by position: the fourth position's width is the style's.
  TVirtualFontTreeView byPosition;
  // Only the width flag is passed, so the order in the settings is not applied and the columns
  // keep their default places. The family name was saved at the fourth position, after 0, 21 and
  // 1; in this tree that position belongs to the style, which therefore gets 117.
  typara::TLayoutManager::LoadColumns(settings, &byPosition, "fontlist", typara::cfWidth);
  EXPECT_EQ(byPosition.header()->sectionSize(ctStyle), 117);
  EXPECT_EQ(byPosition.header()->visualIndex(ctRating), ctRating);
  // One complete entry is far fewer than the columns, so the whole list is ignored rather than
  // applied to the first column. The two visibility characters are treated alike.
  settings.WriteString("fontlist", "columns.width", "100,200");
  settings.WriteString("fontlist", "columns.visible", "YN");
  std::string twice;
  // The result begins "0,0,2,": it has the right number of entries, but column 0 comes twice and
  // column 1 is absent. Counting alone would let it through.
  for (int c = 0; c < ctColumnCount; ++c) twice += (c == 1 ? "0" : std::to_string(c)) + ",";
  settings.WriteString("fontlist", "columns.order", twice);
  TVirtualFontTreeView untouched;
  // The stored lists are not applied, so the width of a fresh tree is what has to remain after
  // loading.
  const int before = untouched.header()->sectionSize(ctState);
  typara::TLayoutManager::LoadColumns(settings, &untouched, "fontlist", typara::cfAllColumnFlags);
  EXPECT_EQ(untouched.header()->sectionSize(ctState), before);
  EXPECT_FALSE(untouched.isColumnHidden(ctPreview));
  EXPECT_EQ(untouched.header()->visualIndex(ctPreview), ctPreview);
  // Anything but a tree list is left alone.
  QWidget plain;
  EXPECT_FALSE(typara::TLayoutManager::SaveColumns(settings, &plain, "other", typara::cfAllColumnFlags));
  // The refusal must come before anything is written, so not even an empty section appears.
  EXPECT_FALSE(settings.SectionExists("other"));

  struct Values {
    std::string text;
    std::vector<int32_t> items;
  };
  // An entry counts only once its comma follows, so "100,200" yields just 100. Text that is no
  // number, an empty entry or a value beyond 32 bits gives the fallback 7, which keeps later
  // entries in their places. Negative numbers are taken as they are.
  for (const Values& v : std::vector<Values>{{"100,200", {100}},
                                            {"100,200,", {100, 200}},
                                            {"", {}},
                                            {"x,,12,", {7, 7, 12}},
                                            {"99999999999,-3,", {7, -3}}})
    EXPECT_EQ(typara::TLayoutManager::ColumnValues(v.text, 7), v.items) << v.text;
}

}  // namespace
}  // namespace vm::app
