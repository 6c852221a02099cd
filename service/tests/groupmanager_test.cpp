// The group tree: a table of group operations over a small tree (add, modify, delete, the three
// kinds of move, memberships), each step checked for the tree's shape, the nested-set invariants
// and what was broadcast; refused moves leave the tree as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/threading/mrewsync.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/groupmanager.h"
#include "service/kerndale/main.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/nestedset.h"

namespace vm {
namespace {

// Runs a real TGroupManager on a test database and listens to its broadcasts through a
// TChangeNotifier. Both callbacks write to fLast, so a test reads there what the latest operation
// announced; an earlier broadcast of the same operation is overwritten.
class GroupManagerTest : public dbtest::MainDatabaseTest {
 public:
  GroupManagerTest() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    // An ASSERT that fails in the base SetUp leaves that function alone, so without this line the
    // set-up would go on with a broken database.
    if (HasFatalFailure()) return;
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fNotifier = std::make_unique<TChangeNotifier>(fInstance);
    fNotifier->AddGroupChangeNotifier(TGroupChangedEvent::Of<&GroupManagerTest::GroupChanged>(this));
    fNotifier->AddUserDataChangeNotifier(TUserDataChangedEvent::Of<&GroupManagerTest::UserDataChanged>(this));
    fGroups = std::make_unique<TGroupManager>(fInstance, fSync.get());
    fGroups->SetChangeNotifier(fNotifier.get());
  }
  void TearDown() override {
    // Destroyed in this order because the group manager holds plain pointers to the notifier and
    // the lock.
    fGroups.reset();
    fNotifier.reset();
    fSync.reset();
    MainDatabaseTest::TearDown();
  }

  void GroupChanged(uint32_t aSource, uint32_t aDest) {
    // Written as "source,dest" and as signed numbers, so that 4294967295 would read as -1.
    fLast = std::to_string(static_cast<int32_t>(aSource)) + "," + std::to_string(static_cast<int32_t>(aDest));
  }
  void UserDataChanged(const TChangeNotificationList& aChanges) {
    fLast = "grouped";
    for (size_t i = 0; i < aChanges.Count(); ++i) {
      // Lists the fonts that were put into a group. A change of another field, or one that takes a
      // font out, adds nothing and leaves the bare word "grouped".
      if (aChanges[i].Field() == TChangeNotificationField::nfGrouped && aChanges[i].Grouped())
        fLast += " " + std::to_string(aChanges[i].FontId());
    }
  }

  // Remembers the new id under the name, so that later steps can refer to groups by name. A second
  // group of the same name would replace the first in the map.
  int32_t Add(int32_t aParent, const std::string& aName) {
    TGroupItem item;
    item.GroupID = static_cast<uint32_t>(aParent);
    item.Name = aName;
    const int32_t id = fGroups->AddGroup(aParent, item);
    fIds[aName] = id;
    return id;
  }
  int32_t Id(const std::string& aName) { return fIds.at(aName); }
  std::string Members(const std::string& aGroup) {
    // The inner query sorts, so the result does not depend on the order of insertion. A group
    // without fonts has nothing to join and reads "<null>", not an empty text.
    return Text("SELECT group_concat(font_id, ' ') FROM (SELECT font_id FROM groups_fonts WHERE group_id = " +
                std::to_string(Id(aGroup)) + " ORDER BY font_id)");
  }

  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TChangeNotifier> fNotifier;
  std::unique_ptr<TGroupManager> fGroups;
  std::map<std::string, int32_t> fIds;
  std::string fLast;
};

// One row of the operation table. Rows share one tree and each starts from the shape the row
// before it left, so a row cannot be moved or removed without reworking those after it.
struct Step {
  const char* What;
  std::function<void(GroupManagerTest&)> Do;
  const char* Shape;      // the tree after the step
  const char* Broadcast;  // the last broadcast of the step ("" when none)
};

TEST_F(GroupManagerTest, TableOfOperationsKeepsTheNestedSet) {
  auto& t = *this;
  // Shapes put children in brackets behind their parent, siblings side by side, and leave out the
  // root. Broadcasts read "0,parent" for an added group, "moved,target" for a move and "0,id" for
  // a change. For a move above or below, the target is the sibling that was named, not the new
  // parent: A above B1 gives "1,4".
  const std::vector<Step> steps = {
      {"add A", [](auto& t) { t.Add(0, "A"); }, "A", "0,0"},
      {"add A1 under A", [](auto& t) { t.Add(t.Id("A"), "A1"); }, "A(A1)", "0,1"},
      {"add B", [](auto& t) { t.Add(0, "B"); }, "A(A1) B", "0,0"},
      {"add B1 under B", [](auto& t) { t.Add(t.Id("B"), "B1"); }, "A(A1) B(B1)", "0,3"},
      {"move A as the last child of B (the worked example)",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("A"), t.Id("B"), TGroupMoveOp::gmoChild); }, "B(B1 A(A1))", "1,3"},
      {"move A above its sibling B1: the parent stays",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("A"), t.Id("B1"), TGroupMoveOp::gmoAbove); }, "B(A(A1) B1)", "1,4"},
      {"move A1 below B, in another branch: B's parent becomes its parent",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("A1"), t.Id("B"), TGroupMoveOp::gmoBelow); }, "B(A B1) A1", "2,3"},
      {"move B below A1 (to the right, past a sibling)",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("B"), t.Id("A1"), TGroupMoveOp::gmoBelow); }, "A1 B(A B1)", "3,2"},
      {"move B above A1 (to the left)",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("B"), t.Id("A1"), TGroupMoveOp::gmoAbove); }, "B(A B1) A1", "3,2"},
      {"move B1 as a child of A1 (across branches)",
       [](auto& t) { t.fGroups->MoveGroup(t.Id("B1"), t.Id("A1"), TGroupMoveOp::gmoChild); }, "B(A) A1(B1)", "4,2"},
      {"add C under B: placed last", [](auto& t) { t.Add(t.Id("B"), "C"); }, "B(A C) A1(B1)", "0,3"},
      {"modify C", [](auto& t) {
         TGroupItem item;
         item.GroupID = static_cast<uint32_t>(t.Id("C"));
         item.Name = "Cee";
         item.Comment = "note";
         item.IconIndex = 3;
         t.fGroups->ModGroup(item);
         // The map goes by name, so the new name is entered too; the old key stays and leads to
         // the same group.
         t.fIds["Cee"] = t.Id("C");
       }, "B(A Cee) A1(B1)", "0,5"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    // Cleared before each step, so that a step without a broadcast shows as "" and not as the text
    // of the previous one.
    fLast.clear();
    step.Do(t);
    EXPECT_EQ(nestedset::Shape(*fConn), step.Shape);
    EXPECT_EQ(nestedset::Violations(*fConn), "");
    // Ids in the expected broadcasts are 1 to 5 in order of creation.
    EXPECT_EQ(fLast, step.Broadcast);
  }
  EXPECT_EQ(Text("SELECT comment, icon FROM groups WHERE name = 'Cee'"), "note|3");
  // The worked example as bounds: with the root at [0, 9], A [1, 4] with A1 [2, 3] and B [5, 8]
  // with B1 [6, 7], A as last child of B gives B [1, 8], B1 [2, 3], A [4, 7], A1 [5, 6].
}

TEST_F(GroupManagerTest, WorkedExampleBounds) {
  const int32_t a = Add(0, "A");
  const int32_t a1 = Add(a, "A1");
  const int32_t b = Add(0, "B");
  const int32_t b1 = Add(b, "B1");
  auto bounds = [&](int32_t id) {
    return Text("SELECT tree_l, tree_r FROM groups WHERE id = " + std::to_string(id));
  };
  // Each group uses two numbers, so the root and four groups fill 0 to 9 without a gap.
  EXPECT_EQ(bounds(0), "0|9");
  EXPECT_EQ(bounds(a), "1|4");
  EXPECT_EQ(bounds(b1), "6|7");
  // A with its subtree is 4 numbers wide. B1 moves 4 to the left, from [6, 7] to [2, 3]; B starts
  // 4 lower and keeps its end at 8, as it now encloses A. A and A1 move right by 3, to [4, 7] and
  // [5, 6].
  fGroups->MoveGroup(a, b, TGroupMoveOp::gmoChild);
  EXPECT_EQ(bounds(b), "1|8");
  EXPECT_EQ(bounds(b1), "2|3");
  EXPECT_EQ(bounds(a), "4|7");
  EXPECT_EQ(bounds(a1), "5|6");
  // The parent is stored beside the bounds, so a move has to update both.
  EXPECT_EQ(Text("SELECT parent_id FROM groups WHERE id = " + std::to_string(a)), std::to_string(b));
  // A leaf [5, 6] that gets a child becomes [5, 8] with the child at [6, 7]; later bounds grow by 2.
  const int32_t c = Add(a1, "C");
  EXPECT_EQ(bounds(a1), "5|8");
  EXPECT_EQ(bounds(c), "6|7");
  EXPECT_EQ(bounds(0), "0|11");
  EXPECT_EQ(nestedset::Violations(*fConn), "");
}

TEST_F(GroupManagerTest, RefusedMovesLeaveTheTreeAsItWas) {
  const int32_t a = Add(0, "A");
  const int32_t a1 = Add(a, "A1");
  const int32_t a11 = Add(a1, "A11");
  Add(0, "B");
  // Puts id, bounds and parent of the groups into one text, such as "1:1-6/0" for A, so that a
  // single comparison shows a change in either of the two ways the tree is stored.
  const std::string before = Text("SELECT group_concat(id || ':' || tree_l || '-' || tree_r || '/' || parent_id, ' ') "
                                  "FROM (SELECT * FROM groups ORDER BY id)");
  // In all four cases A would end up inside its own subtree. Beside A11 counts as well, since the
  // new parent would then be A1, a child of A.
  const std::pair<int32_t, TGroupMoveOp> refused[] = {
      {a, TGroupMoveOp::gmoChild},     // onto itself
      {a1, TGroupMoveOp::gmoChild},    // into its child
      {a11, TGroupMoveOp::gmoBelow},   // beside its grandchild
      {a11, TGroupMoveOp::gmoAbove},
  };
  for (const auto& [dest, op] : refused) {
    fLast.clear();
    EXPECT_THROW(fGroups->MoveGroup(a, dest, op), EGroupManagerException) << dest;
    EXPECT_EQ(fLast, "");
  }
  // A place beside the root would need a parent that the root does not have.
  EXPECT_THROW(fGroups->MoveGroup(a, 0, TGroupMoveOp::gmoAbove), EGroupManagerException);  // beside the root
  EXPECT_THROW(fGroups->MoveGroup(0, a, TGroupMoveOp::gmoChild), EGroupManagerException);   // the root itself
  EXPECT_THROW(fGroups->MoveGroup(a, 999, TGroupMoveOp::gmoChild), EGroupManagerException);  // unknown
  TGroupItem item;
  item.Name = "orphan";
  EXPECT_THROW(fGroups->AddGroup(999, item), EGroupManagerException);
  EXPECT_EQ(Text("SELECT group_concat(id || ':' || tree_l || '-' || tree_r || '/' || parent_id, ' ') "
                 "FROM (SELECT * FROM groups ORDER BY id)"),
            before);
  // The lock and the transaction were released: the next operation works.
  fGroups->MoveGroup(a1, 0, TGroupMoveOp::gmoChild);
  EXPECT_EQ(nestedset::Shape(*fConn), "A B A1(A11)");
  EXPECT_EQ(nestedset::Violations(*fConn), "");
}

// Names and comments have a size limit, counted in characters: texts at the limit are stored, longer
// ones (an 8 MiB name among them) are refused with the limit named, and nothing is written.
TEST_F(GroupManagerTest, NamesAndCommentsAreBounded) {
  const int32_t a = Add(0, "A");
  std::string accented;
  // Two bytes per character: the name has 255 characters in 510 bytes, so a limit counted in bytes
  // would refuse it.
  for (size_t i = 0; i < TGroupManager::kMaxNameLength; ++i) accented += "\xC3\xA9";  // 255 x "e" with acute
  struct Case {
    std::string Name, Comment;
    const char* Refusal;  // nullptr: stored
  } cases[] = {
      {std::string(TGroupManager::kMaxNameLength, 'n'), std::string(TGroupManager::kMaxCommentLength, 'c'), nullptr},
      {accented, "", nullptr},
      {accented + "x", "", "A group name holds at most 255 characters; this one has 256"},
      {std::string(8 << 20, 'n'), "", "A group name holds at most 255 characters"},
      {"ok", std::string(TGroupManager::kMaxCommentLength + 1, 'c'), "A group comment holds at most 4096 characters"},
  };
  for (const Case& c : cases) {
    TGroupItem item;
    item.Name = c.Name;
    item.Comment = c.Comment;
    // Runs each text through both ways of writing it: first as a new group under A, then as a
    // change of A itself.
    for (const bool modify : {false, true}) {
      // Taken anew each time, because the accepted texts before it have changed the rows.
      const std::string before = Text("SELECT group_concat(id || ':' || length(name) || ':' || length(comment), ' ') FROM groups");
      item.GroupID = static_cast<uint32_t>(a);
      fLast.clear();
      try {
        if (modify)
          fGroups->ModGroup(item);
        else
          fGroups->AddGroup(a, item);
        // Reached when nothing was thrown, which is right for the cases without an expected
        // refusal.
        EXPECT_EQ(c.Refusal, nullptr) << c.Name.size() << " " << modify;
      } catch (const EGroupManagerException& e) {
        // ASSERT, because the next line passes the pointer to find(), which must not get a null.
        ASSERT_NE(c.Refusal, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
        EXPECT_EQ(Text("SELECT group_concat(id || ':' || length(name) || ':' || length(comment), ' ') FROM groups"), before);
        EXPECT_EQ(fLast, "");
      }
    }
  }
  // SQLite's length() counts characters of a text, so the accented name counts as 255 here too.
  EXPECT_EQ(Text("SELECT MAX(length(name)) || ' ' || MAX(length(comment)) FROM groups"), "255 4096");
  EXPECT_EQ(nestedset::Violations(*fConn), "");
}

TEST_F(GroupManagerTest, MembershipsAndDeletingASubtree) {
  const int32_t a = Add(0, "A");
  const int32_t a1 = Add(a, "A1");
  const int32_t a2 = Add(a, "A2");
  const int32_t b = Add(0, "B");

  fGroups->AddToGroup(a, {10, 11});
  EXPECT_EQ(fLast, "grouped 10 11");
  fGroups->AddToGroup(a, {10});  // a duplicate is one membership
  fGroups->AddToGroup(a1, {10, 12});
  fGroups->AddToGroup(a2, {10});
  fGroups->AddToGroup(b, {10});
  EXPECT_EQ(Members("A"), "10 11");
  EXPECT_EQ(Members("A1"), "10 12");

  // The flag says whether groups below A are included. With false, font 10 stays in A1 and A2,
  // although it was in all three.
  fGroups->DelFromGroup(a, false, {10});  // only from A itself
  EXPECT_EQ(fLast, std::to_string(a) + ",0");
  EXPECT_EQ(Members("A"), "11");
  EXPECT_EQ(Members("A1"), "10 12");
  fGroups->DelFromGroup(a, true, {10});  // from the whole subtree, not from B
  EXPECT_EQ(Members("A1"), "12");
  EXPECT_EQ(Members("A2"), "<null>");
  EXPECT_EQ(Members("B"), "10");

  fLast.clear();
  fGroups->MoveToGroup(b, b, false, {10});  // same group: nothing, no broadcast
  EXPECT_EQ(fLast, "");
  EXPECT_EQ(Members("B"), "10");
  // Font 11 is taken from A and font 12 from A1, both into B. The broadcast names 0 as the source,
  // whereas removing fonts above named the group.
  fGroups->MoveToGroup(a, b, true, {12, 11});
  EXPECT_EQ(fLast, "0," + std::to_string(b));
  EXPECT_EQ(Members("A"), "<null>");
  EXPECT_EQ(Members("A1"), "<null>");
  EXPECT_EQ(Members("B"), "10 11 12");

  fGroups->AddToGroup(a2, {20, 21});
  fGroups->AddToGroup(a1, {22});
  // Deleting works on the whole subtree, and the broadcast carries the deleted group's id as both
  // source and destination.
  fGroups->DelGroup(a);  // A, A1 and A2 with their memberships
  EXPECT_EQ(fLast, std::to_string(a) + "," + std::to_string(a));
  EXPECT_EQ(nestedset::Shape(*fConn), "B");
  EXPECT_EQ(nestedset::Violations(*fConn), "");
  // Looks for memberships whose group is gone; leftover rows would not show in Members(), which
  // asks for one known group.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM groups_fonts WHERE group_id NOT IN (SELECT id FROM groups)"), "0");
  EXPECT_EQ(Members("B"), "10 11 12");

  fLast.clear();
  // Deleting the root or an unknown id is passed over quietly, unlike the moves with such ids,
  // which throw.
  fGroups->DelGroup(0);  // never the root
  fGroups->DelGroup(a);  // gone already
  EXPECT_EQ(fLast, "");
  EXPECT_EQ(nestedset::Shape(*fConn), "B");
  // With B as the single group left, the root is [0, 3]: the numbers of the deleted subtree were
  // closed up.
  EXPECT_EQ(Text("SELECT tree_l, tree_r FROM groups WHERE id = 0"), "0|3");
}

TEST_F(GroupManagerTest, GroupListComesFromTheGroupsView) {
  const int32_t a = Add(0, "A");
  Add(a, "A1");
  auto rs = fGroups->GetGroupList();
  ASSERT_TRUE(rs);
  // Fixes the positions of these two columns: code that reads the rows by index, as the loop below
  // does for the name at 3, depends on the column order of the view.
  EXPECT_EQ(rs->GetColumnIndex("rcount"), 7);
  EXPECT_EQ(rs->GetColumnIndex("libraryid"), 8);
  std::vector<std::string> names;
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) names.push_back(row->FieldByIndex(3)->AsWideString());
  // The root is part of the list, so a caller that wants to show just the user's groups has to
  // skip it.
  EXPECT_EQ(names, (std::vector<std::string>{"%root%", "A", "A1"}));
}

}  // namespace
}  // namespace vm
