// The font list's selection queries over a small library with an unknown active font, the font
// that represents a family, and incremental search typed as key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <stdexcept>

#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/tests/qtapp.h"
#include "app/tests/viewrows.h"

namespace vm::app {
namespace {

using testing::ViewValues;

// Fields without a parameter keep the defaults of ViewValues, so a test that cares about width or
// version sets them afterwards. The full name is built once, here: changing style later leaves it
// as it was.
ViewValues Font(int64_t aId, int64_t aFamilyId, const std::string& aFamily, const std::string& aStyle,
                int64_t aWeight, const std::string& aItalic = "N") {
  ViewValues v;
  v.fontId = aId;
  v.familyId = aFamilyId;
  v.family = aFamily;
  v.style = aStyle;
  v.fullName = aFamily + " " + aStyle;
  v.weight = aWeight;
  v.italic = aItalic;
  return v;
}

// The cast to a signed type lets results be compared with plain literals, including the id -1 of
// an unknown font.
std::vector<int32_t> Ids(const TCardinalList& aList) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < aList.Count(); ++i) out.push_back(static_cast<int32_t>(aList[i]));
  return out;
}

std::vector<int32_t> Ids(const TBasicFontList& aList) {
  std::vector<int32_t> out;
  for (const TBasicFontInfo& font : aList) out.push_back(static_cast<int32_t>(font.fFontId));
  return out;
}

class FontTreeQueries : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is constructed, so TestApplication
  // comes first.
  void SetUp() override {
    vm::testing::TestApplication();
    tree = std::make_unique<TVirtualFontTreeView>();
    tree->resize(900, 400);
    tree->show();
    controller.SetView(tree.get());
  }
  // aInfo(index, row) adjusts the info rows, whose collection ids are ten times the font ids.
  template <class F>
  void Load(const std::vector<ViewValues>& aFonts, F&& aInfo) {
    // Both sets are built from the same fonts. aInfo runs after the collection id is filled in, so
    // a test can override it: font 5 gets collection 50, while the first test puts -1 on its
    // unknown font.
    tree->SetViewData(testing::MakeViewSet(aFonts), testing::MakeInfoSet(aFonts, [&](size_t i, TFontInfoRow& r) {
      r.CollectionId = r.FontId * 10;
      aInfo(i, r);
    }));
  }
  // Walks the whole tree depth first and returns null when nothing matches. Kind is compared as
  // well as key because family and font keys are separate numberings. The lambda sits in a
  // std::function so that it can call itself.
  TFontNode* FindNode(TNodeKind aKind, int64_t aKey) {
    TFontNode* found = nullptr;
    std::function<void(TFontNode&)> walk = [&](TFontNode& aParent) {
      for (auto& child : aParent.Children) {
        if (child->Node.Kind == aKind && child->Key == aKey) found = child.get();
        walk(*child);
      }
    };
    walk(tree->Model().Root());
    return found;
  }
  // Adds the node's row to the selection without clearing it, so successive calls accumulate.
  void Select(TFontNode* aNode) {
    tree->selectionModel()->select(tree->Model().IndexOf(aNode),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Declared before the controller, so it is destroyed after it and the view pointer given to the
  // controller outlives its holder.
  std::unique_ptr<TVirtualFontTreeView> tree;
  TFontTreeViewController controller;
};

// Family Alpha holds an active font unknown to the service (id -1, no collection) between two
// known ones; selected: the collapsed family Alpha and the font Beta Bold.
TEST_F(FontTreeQueries, SelectionQueriesTakeTheirFonts) {
  const std::vector<ViewValues> fonts = {Font(1, 10, "Alpha", "Bold Italic", 700, "Y"),
                                         Font(-1, 10, "Alpha", "Light", 300), Font(2, 10, "Alpha", "Regular", 400),
                                         Font(4, 20, "Beta", "Regular", 400), Font(5, 20, "Beta", "Bold", 700)};
  Load(fonts, [](size_t, TFontInfoRow& r) {
    // Font -1 stands for the active but unknown font: it has no collection, yet it counts as
    // loaded.
    if (r.FontId < 0) r.CollectionId = -1, r.Loaded = true;
  });
  tree->SetFamilyGrouping(true);
  // Ascending weight fixes the tree order the expectations rely on: Alpha gives -1 (300), 2 (400),
  // 1 (700), and Beta gives 4 (400), 5 (700).
  tree->SetSortColumn(ctWeight, Qt::AscendingOrder);
  Select(FindNode(TNodeKind::nkFamily, 10));
  Select(FindNode(TNodeKind::nkFont, 5));

  // A limit of 0 means no limit. With aFamilies false the selected family contributes nothing,
  // leaving only font 5; with it true the family's known fonts come first, in tree order, and -1
  // is left out.
  const auto fontIds = [&](int32_t aLimit, bool aFamilies) {
    TCardinalList list;
    controller.GetSelectedFontIds(&list, aLimit, aFamilies);
    return Ids(list);
  };
  // There is no family flag here: the family Alpha always contributes, giving 20 and 10 before
  // Beta Bold's 50.
  const auto collectionIds = [&](int32_t aLimit) {
    TCardinalList list;
    tree->GetSelectedCollectionids(&list, aLimit);
    return Ids(list);
  };
  const auto sorted = [&](bool aAll, bool aUnknown, bool aSort, int32_t aColumn) {
    // The list starts with a stale entry. Id 99 appears in no expected result, so the query has to
    // replace the contents rather than append to them.
    TBasicFontList list = {TBasicFontInfo(99, 99, "stale", "stale", TFontType::ftUnknown, false, 0, false)};
    controller.GetSortedFontList(&list, aAll, aUnknown, aSort, aColumn);
    return Ids(list);
  };
  TBasicFontList selected;
  controller.GetSelectedFontList(&selected);
  struct Case {
    const char* query;
    std::vector<int32_t> got, expected;
  };
  // Equal sort keys keep tree order: by weight, 2 and 4 tie at 400 and 1 and 5 at 700, giving 2,
  // 4, 1, 5. By full name, "Alpha Bold Italic" precedes "Alpha Light", so 1 comes before -1.
  const std::vector<Case> cases = {
      {"font ids", fontIds(0, false), {5}},
      {"font ids with families", fontIds(0, true), {2, 1, 5}},
      {"font ids up to 2", fontIds(2, true), {2, 1}},
      {"collection ids", collectionIds(0), {20, 10, 50}},
      {"collection ids up to 1", collectionIds(1), {20}},
      {"selected font list", Ids(selected), {-1, 2, 1, 5}},
      {"all in tree order", sorted(true, true, false, ctWeight), {-1, 2, 1, 4, 5}},
      {"all known by weight", sorted(true, false, true, ctWeight), {2, 4, 1, 5}},
      {"selection by full name", sorted(false, true, true, ctFullFontName), {1, -1, 2, 5}},
      {"selection known by full name", sorted(false, false, true, ctFullFontName), {1, 2, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.query;

  // The count covers -1, 2, 1 and 5; the valid count leaves out -1.
  int32_t count = 0, valid = 0;
  controller.GetSelectedFontCount(count, valid);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(valid, 3);
  // Index 2 is font 1 because the selected list runs -1, 2, 1, 5.
  const TBasicFontInfo& boldItalic = selected[2];
  EXPECT_EQ(boldItalic.fCollectionId, 10u);
  EXPECT_EQ(boldItalic.fFullFontName, "Alpha Bold Italic");
  EXPECT_EQ(boldItalic.fFamilyName, "Alpha");
  EXPECT_EQ(boldItalic.fFontType, TFontType::ftOpenTypeTT);
  EXPECT_TRUE(boldItalic.fIsItalic);
  EXPECT_EQ(boldItalic.fWeight, 700);
  EXPECT_TRUE(selected[0].fLoaded);

  // Each string is the name expected in the exception's message, which for GetSortedFontList is
  // GetBasicFontList.
  const std::vector<std::pair<std::function<void()>, std::string>> nullLists = {
      {[&] { tree->GetSelectedFontIds(nullptr, 0, false); }, "GetSelectedFontIds"},
      {[&] { tree->GetSelectedCollectionids(nullptr, 0); }, "GetSelectedCollectionids"},
      {[&] { tree->GetSelectedFontList(nullptr); }, "GetSelectedFontList"},
      {[&] { tree->GetSortedFontList(nullptr, true, true, false, 0); }, "GetBasicFontList"}};
  for (const auto& [call, name] : nullLists) {
    // Caught by hand instead of with EXPECT_THROW because the message text is checked too.
    try {
      call();
      ADD_FAILURE() << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "TVirtualFontTreeView." + name + " received null list");
    }
  }
}

// Each family of two fonts differs first in the criterion named; the font listed second is the
// better one, so the choice does not follow the list's order.
TEST_F(FontTreeQueries, FamilyRepresentedByItsMostRegularFont) {
  struct Case {
    const char* criterion;
    ViewValues worse, better;
    bool betterActive = false;
  };
  std::vector<Case> cases(6);
  // Both fonts start out equal apart from their ids (family 3 has 31 and 32), so only the fields
  // changed below can decide.
  const auto pair = [](Case& c, int64_t aFamily) {
    c.worse = Font(aFamily * 10 + 1, aFamily, "Family" + std::to_string(aFamily), "Book", 400);
    c.better = Font(aFamily * 10 + 2, aFamily, "Family" + std::to_string(aFamily), "Book", 400);
  };
  for (size_t i = 0; i < cases.size(); ++i) pair(cases[i], static_cast<int64_t>(i + 1));
  cases[0].criterion = "upright";
  cases[0].worse.italic = "Y";
  // A weight of 900 is far from 400, so this font wins only if being upright outranks weight.
  cases[0].better.weight = 900;
  cases[1].criterion = "width nearest normal";
  // Width 3 is two steps from the normal 5, width 6 only one.
  cases[1].worse.width = 3;
  cases[1].better.width = 6;
  cases[1].better.version = 1000;
  cases[2].criterion = "weight nearest 400";
  // 250 lies 150 away from 400, 500 only 100.
  cases[2].worse.weight = 250;
  cases[2].better.weight = 500;
  cases[3].criterion = "higher version";
  // 300 and 500 are both 100 away from 400, so weight ties and the version decides.
  cases[3].worse.weight = 300;
  cases[3].better.weight = 500;
  cases[3].better.version = 3000;
  cases[4].criterion = "style Regular";
  cases[4].better.style = "Regular";
  cases[5].criterion = "active";
  cases[5].betterActive = true;
  std::vector<ViewValues> fonts;
  for (const Case& c : cases) {
    fonts.push_back(c.worse);
    fonts.push_back(c.better);
  }
  // Fonts were pushed in pairs, so an odd index is the better font of case i / 2. Only index 11,
  // in the last case, ends up loaded.
  Load(fonts, [&](size_t i, TFontInfoRow& r) { r.Loaded = i % 2 == 1 && cases[i / 2].betterActive; });
  tree->SetFamilyGrouping(true);
  // Both directions are tried because the representative must not depend on how the list is
  // sorted.
  for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    tree->SetSortColumn(ctFullFontName, order);
    for (size_t i = 0; i < cases.size(); ++i) {
      const TFontNode* family = FindNode(TNodeKind::nkFamily, static_cast<int64_t>(i + 1));
      ASSERT_TRUE(family);
      EXPECT_EQ(family->Node.Info->FontId, cases[i].better.fontId) << cases[i].criterion << " " << order;
      EXPECT_EQ(family->Node.Data, FindNode(TNodeKind::nkFont, cases[i].better.fontId)->Node.Data);
    }
  }
}

// Expects only the letters A to Z and spaces, since the key code is an offset from Key_A: "b"
// gives Key_B. The event text keeps the typed case. sendEvent delivers at once and does not take
// ownership, so the events can live on the stack.
void Type(QWidget* aWidget, const QString& aText) {
  for (const QChar c : aText) {
    const int key = c == ' ' ? Qt::Key_Space : Qt::Key_A + (c.toUpper().unicode() - 'A');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(aWidget, &release);
  }
}

// Steps run in order on one collapsed family list; a step that restarts begins a new search.
TEST_F(FontTreeQueries, TypingFindsTheNextFontByFamilyAndStyle) {
  const std::vector<ViewValues> fonts = {Font(1, 10, "Alpha", "Regular", 400), Font(2, 20, "Beta", "Bold", 700),
                                         Font(3, 20, "Beta", "Italic", 400, "Y"),
                                         Font(4, 30, "Gamma", "Regular", 400)};
  Load(fonts, [](size_t, TFontInfoRow&) {});
  tree->SetFamilyGrouping(true);
  tree->SetSortColumn(ctFullFontName, Qt::AscendingOrder);
  tree->CollapseFamilies();
  tree->setFocus();
  struct Step {
    bool restart;
    QString typed;
    int32_t focused;
  };
  // Text typed without a restart joins the earlier text: "beta" then " i" searches for "beta i"
  // and reaches Beta Italic. The following "b" starts after font 3, passes Gamma and wraps to font
  // 2. Each step depends on the focus left by the one before, so their order matters.
  const std::vector<Step> steps = {
      {true, "beta", 2},     // a collapsed family opens to its first match
      {false, " i", 3},      // the growing text moves on to the next match
      {true, "b", 2},        // a new search starts after the focused font and wraps round
      {false, "ETA X", 2},   // a text nothing matches leaves the focus
      {true, "gamma", 4},    // the family row "Gamma" never matches, its font does
      {true, "GAMMA REG", 4},
      {true, "z", 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed.toStdString());
    // An empty search string resets the accumulated text but leaves the focus where it is.
    if (s.restart) tree->keyboardSearch(QString());
    Type(tree.get(), s.typed);
    const TFontNode* focused = tree->FocusedNode();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->Node.Kind, TNodeKind::nkFont);
    EXPECT_EQ(focused->Key, s.focused);
    EXPECT_TRUE(tree->isExpanded(tree->Model().IndexOf(focused->Parent)));
    // The match must be the whole selection, with nothing left over from earlier steps. The cast
    // only matches the element type of the returned vector.
    EXPECT_EQ(tree->SelectedNodes(), std::vector<TFontNode*>{const_cast<TFontNode*>(focused)});
  }
}

}  // namespace
}  // namespace vm::app
