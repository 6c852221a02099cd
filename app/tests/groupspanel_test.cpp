// The groups panel's tree from group lists built here: nesting by the nested-set bounds under the
// invisible top row, library roots and their sub folders with their icons, the optional flags
// column, rows that break the nesting, and a rebuild that keeps expansion and selection. Also the
// drag rules for groups and for fonts dropped from the font list, and the group operation's id.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/frames/groupspanel.h"
#include "app/frames/panelcommon.h"
#include "app/tests/qtapp.h"
#include "app/typara/fontoperator.h"
#include "common/utils/messagedialog.h"
#include "common/utils/readerwriter.h"
#include "service/db/virtualset.h"

namespace vm::app {
namespace {

// The test tables fill this by position, so the order of the fields is part of their meaning: {5,
// 2, 5, "Work", 3, 2, 4} is id 5 with bounds 2 to 5, icon 3, count 2 and rcount 4. A new field
// belongs at the end, with a default, or the rows below change meaning.
struct Row {
  int64_t id, left, right;
  std::string name;
  int64_t icon = 0, count = 0, rcount = 0;
  int64_t library = -1;  // -1: null
  std::string path, provider;
  int64_t flags = -1;  // -1: null
};

// Rows go through the transfer format and back, so the tree reader gets a deserialized set instead
// of a hand-made one. The values are written by position: the order of the calls in the loop must
// match the column names, and a row without the flags column must write one value less.
std::unique_ptr<TVirtualResultSet> GroupSet(const std::vector<Row>& aRows, bool aFlagsColumn = true) {
  std::vector<std::string> names = {"id",    "tree_l", "tree_r",    "name", "comment",  "icon",
                                    "count", "rcount", "libraryid", "path", "provider"};
  if (aFlagsColumn) names.push_back("flags");
  std::string bytes;
  TTransferSetWriter writer(bytes, names);
  // Path and provider turn into null when empty, while name and comment stay empty text. The
  // writer takes UTF-16LE, hence the conversion first.
  const auto text = [&](const std::string& aText, bool aNullWhenEmpty) {
    if (aText.empty() && aNullWhenEmpty) return writer.Value(TDBValue{});
    std::string utf16;
    AppendUtf8AsUtf16LE(aText, utf16);
    writer.Text(utf16);
  };
  // Every negative value becomes null here, so this can't carry a real negative number. The id
  // column bypasses it and is written directly, which lets a test use a row with id -1.
  const auto number = [&](int64_t aValue) { aValue < 0 ? writer.Value(TDBValue{}) : writer.Integer(aValue); };
  for (const Row& r : aRows) {
    writer.Integer(r.id);
    writer.Integer(r.left);
    writer.Integer(r.right);
    text(r.name, false);
    text("about " + r.name, false);
    writer.Integer(r.icon);
    writer.Integer(r.count);
    writer.Integer(r.rcount);
    number(r.library);
    text(r.path, true);
    text(r.provider, true);
    if (aFlagsColumn) number(r.flags);
    writer.EndRow();
  }
  writer.Finish();
  auto set = std::make_unique<TVirtualResultSet>();
  // An ASSERT can't stand in a function that returns a value, so a set that fails to load marks
  // the test as failed and is still returned.
  EXPECT_TRUE(set->DeSerialize(bytes));
  return set;
}

// "name(parent name) type icon" per entry, in order.
std::string Describe(const std::vector<TGroupTreeEntry>& aEntries) {
  // Parent is an index into the same vector, negative for an entry at the top level. Printing the
  // parent's name shows a wrong link in the expected text, even when two entries merely swap
  // parents.
  std::string out;
  for (const TGroupTreeEntry& e : aEntries) {
    out += e.Item.Name + "(" + (e.Parent < 0 ? "" : aEntries[static_cast<size_t>(e.Parent)].Item.Name) + ") " +
           std::to_string(static_cast<int>(e.Item.ItemType)) + " " + std::to_string(GroupImageIndex(e.Item)) + "\n";
  }
  return out;
}

// The service's shape: top row 0, a virtual group with a child, a local library with auto-install
// and a sub folder, a network library.
const std::vector<Row> kLibrary = {
    {0, 1, 18, "top"},
    {5, 2, 5, "Work", 3, 2, 4},
    {6, 3, 4, "Drafts", 29, 2, 2},
    {7, 6, 11, "fonts", 0, 1, 3, 1, "/srv/fonts", "F", 0x83},
    {8, 7, 10, "sub", 0, 1, 2, -1, "/srv/fonts/sub"},
    {9, 8, 9, "deeper", 0, 1, 1, -1, "/srv/fonts/sub/deeper"},
    {10, 12, 15, "share", 0, 0, 2, 2, "//host/share", "U", 0},
    {11, 13, 14, "inner", 0, 2, 2, -1, "//host/share/inner"},
    {12, 16, 17, "Loose", 30, 0, 0},
};

TEST(GroupTree, NestedSetRowsGiveTheTreeTypesAndIcons) {
  auto set = GroupSet(kLibrary);
  std::vector<std::string> problems;
  const std::vector<TGroupTreeEntry> entries = ReadGroupTree(*set, &problems);
  EXPECT_TRUE(problems.empty());
  // A virtual group's icon is its number plus 124 (3 gives 127, 29 gives 153), and 30 gives -1, no
  // picture. Provider "F" makes a root of type 1 whose sub folders are type 3; "U" gives 2 and 4.
  // The sub folders have null flags of their own, yet show 121 like their root, so the icon comes
  // down from it.
  EXPECT_EQ(Describe(entries),
            "Work() 0 127\n"
            "Drafts(Work) 0 153\n"
            "fonts() 1 121\n"
            "sub(fonts) 3 121\n"
            "deeper(sub) 3 121\n"
            "share() 2 122\n"
            "inner(share) 4 122\n"
            "Loose() 0 -1\n");
  // Only the root's row holds the library id. Two levels further down, "deeper" has null in its
  // row and still gets 1.
  EXPECT_EQ(entries[2].Item.LibPathId, 1u);
  EXPECT_EQ(entries[4].Item.LibPathId, 1u);
  EXPECT_EQ(entries[4].Item.GroupPath, "/srv/fonts/sub/deeper");
  EXPECT_EQ(entries[2].Item.Flags, 0x83);
  EXPECT_EQ(entries[0].Item.RCount, 4);
  EXPECT_EQ(entries[0].Item.Comment, "about Work");

  // Provider other than "F" with the auto-install bit: 123; eleven columns or a null twelfth: flags 0.
  auto network = GroupSet({{0, 1, 6, "top"}, {3, 2, 5, "n", 0, 0, 0, 4, "//h/n", "U", 0x80}, {4, 3, 4, "c", 0, 0, 0, -1, "//h/n/c"}});
  EXPECT_EQ(Describe(ReadGroupTree(*network)), "n() 2 123\nc(n) 4 123\n");
  auto eleven = GroupSet({{0, 1, 4, "top"}, {3, 2, 3, "f", 0, 0, 0, 4, "/f", "F"}}, false);
  const auto plain = ReadGroupTree(*eleven);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].Item.Flags, 0);
  EXPECT_EQ(GroupImageIndex(plain[0].Item), 120);
  auto nullFlags = GroupSet({{0, 1, 4, "top"}, {3, 2, 3, "f", 0, 0, 0, 4, "/f", "F", -1}});
  EXPECT_EQ(ReadGroupTree(*nullFlags)[0].Item.Flags, 0);
}

// A broken row counts as one problem however many rows go with it. In the out of order case
// "early" starts at 2 after "late" started at 10, so it is dropped, and "inside" at 3 to 4 goes
// too, with one problem reported. Bounds must lie strictly inside the parent's: "b" ending at 10
// like "a" is refused. Gaps in the numbering, a hidden row and a list without a top row are no
// problems.
TEST(GroupTree, RowsThatBreakTheNestingAreLeftOutWithTheirSubtree) {
  const struct {
    const char* what;
    std::vector<Row> rows;
    const char* tree;
    size_t problems;
  } cases[] = {
      {"gaps in the numbering", {{0, 1, 40, "top"}, {1, 3, 9, "a"}, {2, 5, 6, "b"}, {3, 20, 30, "c"}},
       "a() 0 124\nb(a) 0 124\nc() 0 124\n", 0},
      {"no top row", {{1, 1, 4, "a"}, {2, 2, 3, "b"}, {3, 5, 6, "c"}}, "a() 0 124\nb(a) 0 124\nc() 0 124\n", 0},
      {"a row out of order", {{0, 1, 20, "top"}, {1, 10, 13, "late"}, {2, 11, 12, "child"}, {3, 2, 5, "early"}, {4, 3, 4, "inside"}},
       "late() 0 124\nchild(late) 0 124\n", 1},
      {"reversed bounds skip nothing else", {{0, 1, 20, "top"}, {1, 2, 2, "bad"}, {2, 3, 4, "good"}}, "good() 0 124\n", 1},
      {"a row ending with its parent", {{0, 1, 20, "top"}, {1, 2, 10, "a"}, {2, 3, 10, "b"}, {3, 11, 12, "c"}},
       "a() 0 124\nc() 0 124\n", 1},
      {"a hidden row bounds its children", {{0, 1, 20, "top"}, {-1, 2, 7, "hidden"}, {2, 3, 4, "x"}, {3, 8, 9, "y"}},
       "x() 0 124\ny() 0 124\n", 0},
  };
  for (const auto& c : cases) {
    auto set = GroupSet(c.rows);
    std::vector<std::string> problems;
    EXPECT_EQ(Describe(ReadGroupTree(*set, &problems)), c.tree) << c.what;
    EXPECT_EQ(problems.size(), c.problems) << c.what;
  }
}

TEST(GroupTree, DragRules) {
  using T = TGroupItemType;
  using P = TGroupDropPos;
  // topLevel and isParent describe the target: whether it stands at the top level, and whether it
  // is the dragged node's present parent. inSubtree says that the target lies below the dragged
  // node, where a drop would make a cycle. Dropping onto the present parent is refused, but above
  // or below it is accepted, since that takes the group out one level.
  const struct {
    const char* what;
    T dragged, target;
    bool topLevel;
    P pos;
    bool inSubtree, isParent, accepted;
  } cases[] = {
      {"group onto a group", T::itNormal, T::itNormal, false, P::gdpOnto, false, false, true},
      {"group onto its own child", T::itNormal, T::itNormal, false, P::gdpOnto, true, false, false},
      {"group below its own grandchild", T::itNormal, T::itNormal, false, P::gdpBelow, true, false, false},
      {"group onto its parent", T::itNormal, T::itNormal, true, P::gdpOnto, false, true, false},
      {"group above its parent", T::itNormal, T::itNormal, true, P::gdpAbove, false, true, true},
      {"group below its parent", T::itNormal, T::itNormal, true, P::gdpBelow, false, true, true},
      {"library root onto a group", T::itLibPath, T::itNormal, true, P::gdpOnto, false, false, false},
      {"library root above a top-level group", T::itLibPath, T::itNormal, true, P::gdpAbove, false, false, true},
      {"library root below a nested group", T::itLibPathNW, T::itNormal, false, P::gdpBelow, false, false, false},
      {"group above a library root", T::itNormal, T::itLibPath, true, P::gdpAbove, false, false, true},
      {"group onto a library root", T::itNormal, T::itLibPath, true, P::gdpOnto, false, false, false},
      {"group below a sub folder", T::itNormal, T::itLibSubPath, false, P::gdpBelow, false, false, false},
      {"sub folder anywhere", T::itLibSubPath, T::itNormal, true, P::gdpAbove, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AcceptGroupMove(c.dragged, c.target, c.topLevel, c.pos, c.inSubtree, c.isParent), c.accepted) << c.what;

  // Fonts from the font list: the copy and move matrix by source and target kinds.
  typara::TGroupViewData virtualGroup, local, network;
  // The source kind is read from two flags: neither set is a virtual group, KeepInSync alone a
  // local folder, and both a network folder.
  local.KeepInSync = true;
  network.KeepInSync = network.Networked = true;
  TGroupItem group, folder, share;
  folder.ItemType = TGroupItemType::itLibSubPath;
  share.ItemType = TGroupItemType::itLibPathNW;
  // The result is a set of bits: 1 allows only copying, 3 copying and moving. Source and target
  // are classified separately, so each expectation below checks both mappings as well as the
  // matrix.
  const auto allowed = [](const typara::TGroupViewData& aShown, const TGroupItem& aTarget) {
    return typara::GetAllowedDropOperations(FontDropSourceKind(aShown), FontDropTargetKind(aTarget));
  };
  EXPECT_EQ(allowed(virtualGroup, group), 3);
  EXPECT_EQ(allowed(local, group), 1) << "fonts of a local folder are only copied into a virtual group";
  EXPECT_EQ(allowed(network, group), 1);
  // Fonts shown in a virtual group can't be moved into a folder, just as a folder's fonts can't be
  // moved into a virtual group. Moving is offered between places of the same sort.
  EXPECT_EQ(allowed(virtualGroup, folder), 1);
  EXPECT_EQ(allowed(local, folder), 3);
  EXPECT_EQ(allowed(network, share), 3);

  TGroupItem twelve;
  twelve.GroupID = 12;
  twelve.Count = 3;
  twelve.RCount = 9;
  int32_t id = 0;
  uint32_t count = 0;
  // A recursive operation is marked by the negated id and takes the recursive count, so 12 with
  // RCount 9 gives -12 and 9. Without recursion the id stays positive and the count is Count, 3.
  GroupOperationTarget(twelve, true, id, count);
  EXPECT_EQ(id, -12);
  EXPECT_EQ(count, 9u);
  GroupOperationTarget(twelve, false, id, count);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(count, 3u);
}

TEST(GroupsPanel, ARebuildKeepsExpansionSelectionAndCounts) {
  // Qt needs the application object before the first widget is constructed, so this call must stay
  // ahead of the frame.
  vm::testing::TestApplication();
  TGroupsFrame frame(nullptr, nullptr, nullptr);
  frame.resize(260, 400);
  frame.show();
  auto set = GroupSet(kLibrary);
  frame.ProcessRequest(*set);
  ASSERT_EQ(frame.vstTree->topLevelItemCount(), 4);
  QTreeWidgetItem* work = frame.FindNode(5);
  ASSERT_TRUE(work);
  EXPECT_FALSE(work->isExpanded());
  work->setExpanded(true);
  // Node 8 is expanded while its parent 7 stays collapsed. After the rebuild both states are
  // checked, which shows that expansion is kept per node and that restoring a child does not open
  // its parent.
  frame.FindNode(8)->setExpanded(true);
  frame.vstTree->setCurrentItem(frame.FindNode(6));
  EXPECT_EQ(frame.GetCurrentGroupId(), 6u);
  // Show Recursive on (the default): the counts are RCount.
  EXPECT_TRUE(frame.acShowRecursive->isChecked());
  // Work has Count 2 and RCount 4, so the text tells which of the two is shown.
  EXPECT_EQ(work->data(0, kCountRole).toString(), "4");

  // A new answer with one more group: what was expanded and selected is again.
  std::vector<Row> more = kLibrary;
  // The top row's right bound must grow with the list: the new group takes 18 to 19, which would
  // not fit inside a top row ending at 18.
  more.front().right = 20;
  more.push_back({13, 18, 19, "Added"});
  auto again = GroupSet(more);
  frame.ProcessRequest(*again);
  EXPECT_EQ(frame.vstTree->topLevelItemCount(), 5);
  // Nodes are looked up by id again from here on, because the pointer in work was taken from the
  // tree before the rebuild.
  EXPECT_TRUE(frame.FindNode(5)->isExpanded());
  EXPECT_TRUE(frame.FindNode(8)->isExpanded());
  EXPECT_FALSE(frame.FindNode(7)->isExpanded());
  EXPECT_EQ(frame.GetCurrentGroupId(), 6u);
  EXPECT_EQ(frame.vstTree->currentItem(), frame.FindNode(6));
  // Every row built here has a comment, so this shows that a folder's path goes before its
  // comment. Drafts has no path and falls back to the comment.
  EXPECT_EQ(frame.FindNode(9)->toolTip(0).toStdString(), "/srv/fonts/sub/deeper");
  EXPECT_EQ(frame.FindNode(6)->toolTip(0).toStdString(), "about Drafts");

  // Enabling: a sub folder can be refreshed, not edited or given sub groups; moving a first child up is not offered.
  frame.vstTree->setCurrentItem(frame.FindNode(8));
  frame.UpdateActions();
  EXPECT_TRUE(frame.acRefresh->isEnabled());
  EXPECT_FALSE(frame.acEditGroup->isEnabled());
  EXPECT_FALSE(frame.acAddSubGroup->isEnabled());
  EXPECT_FALSE(frame.acRemoveFolder->isEnabled());
  EXPECT_FALSE(frame.acMoveUp->isEnabled()) << "a sub folder does not move";
  frame.vstTree->setCurrentItem(frame.FindNode(5));
  frame.UpdateActions();
  EXPECT_FALSE(frame.acMoveUp->isEnabled());
  EXPECT_TRUE(frame.acMoveDown->isEnabled());
  EXPECT_TRUE(frame.acEditGroup->isEnabled());
  // Added is the last top-level node, the mirror of Work, the first: moving up is offered and
  // moving down is not.
  frame.vstTree->setCurrentItem(frame.FindNode(13));
  frame.UpdateActions();
  EXPECT_TRUE(frame.acMoveUp->isEnabled());
  EXPECT_FALSE(frame.acMoveDown->isEnabled());

  // Deleting (answered Yes, no service): the last child's node goes, the node above it is selected.
  const TMessageDialogHook old = SetMessageDialogHook([](std::string_view, TMsgDlgType, TMsgDlgButtons, int32_t) { return mrYes; });
  // Drafts is the only child of Work, so no sibling is left to select and the selection goes up to
  // the parent.
  frame.vstTree->setCurrentItem(frame.FindNode(6));
  frame.DeleteSelectedGroup();
  EXPECT_EQ(frame.FindNode(6), nullptr);
  EXPECT_EQ(frame.GetCurrentGroupId(), 5u);
  // This node has siblings on both sides, Work before it and share after it. The following one is
  // selected.
  frame.vstTree->setCurrentItem(frame.FindNode(7));
  frame.DeleteSelectedGroup();
  EXPECT_EQ(frame.GetCurrentGroupId(), 10u) << "the next sibling";
  SetMessageDialogHook(old);
}

}  // namespace
}  // namespace vm::app

namespace vm::app {
namespace {

TEST(GroupsPanel, SubFoldersInNaturalOrderGroupsInTheServicesOrder) {
  vm::testing::TestApplication();
  TGroupsFrame frame(nullptr, nullptr, nullptr);
  auto set = GroupSet({{0, 1, 20, "top"},
                       {1, 2, 11, "lib", 0, 0, 0, 1, "/l", "F"},
                       {2, 3, 4, "Vol10", 0, 0, 0, -1, "/l/Vol10"},
                       {3, 5, 6, "vol2", 0, 0, 0, -1, "/l/vol2"},
                       {4, 7, 8, "Vol2", 0, 0, 0, -1, "/l/Vol2"},
                       {5, 9, 10, "Vol1", 0, 0, 0, -1, "/l/Vol1"},
                       {6, 12, 13, "Zeta 10"},
                       {7, 14, 15, "Zeta 2"}});
  frame.ProcessRequest(*set);
  QTreeWidgetItem* lib = frame.FindNode(1);
  ASSERT_TRUE(lib);
  std::string order;
  for (int i = 0; i < lib->childCount(); ++i) order += lib->child(i)->text(0).toStdString() + ",";
  // Digits compare as numbers, so 2 comes before 10, where plain text order would put Vol10
  // second. Names that differ only in case get a fixed order, capital first, although the rows
  // bring vol2 before Vol2.
  EXPECT_EQ(order, "Vol1,Vol2,vol2,Vol10,");
  // By the folders' rule Zeta 2 would come first. Groups keep the order of their bounds, which the
  // user can change by moving them. Index 1 is the first group after the library root.
  EXPECT_EQ(frame.vstTree->topLevelItem(1)->text(0), "Zeta 10");
}

}  // namespace
}  // namespace vm::app
