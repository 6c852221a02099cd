// The folder tree: splitting paths in both forms, finding and making paths, and the nested set's
// invariants over many paths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/testsupport/testroot.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

using Elements = std::vector<std::string>;

// The first element is the drive or the whole server and share, without its trailing separator;
// the folder names follow. A separator at the end adds no element, so a path splits the same way
// with or without it.
TEST(SplitPathTest, WindowsForm) {
  const std::pair<const char*, Elements> cases[] = {
      {"C:\\Fonts\\Sub\\", {"C:", "Fonts", "Sub"}},
      {"C:\\Fonts\\Sub", {"C:", "Fonts", "Sub"}},
      {"\\\\server\\share\\Fonts\\", {"\\\\server\\share", "Fonts"}},
      {"\\\\server\\share", {"\\\\server\\share"}},
      {"C:", {"C:"}},
      {"C:\\", {"C:"}},
      {"C:Fonts", {"C:Fonts"}},                       // no separator after the drive
      {"relative\\path\\", {"relative\\path"}},       // no drive: one element
      {"C:\\Fonts\\\\Sub", {"C:", "Fonts\\", "Sub"}},  // a rest without a name is taken whole
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(respaths::SplitPath(TPathStyle::Windows, path), expected) << path;
  }
  // The drive comes back in the letter case it was given, and a path that starts without one gives
  // an empty string.
  EXPECT_EQ(respaths::DrivePart(TPathStyle::Windows, "d:\\x"), "d:");
  EXPECT_EQ(respaths::DrivePart(TPathStyle::Windows, "\\x"), "");
}

// Here the leading slash is an element of its own, so "/usr/share/fonts" gives four elements.
// Without that slash the path stays in one piece and loses just its trailing separator.
TEST(SplitPathTest, NativeForm) {
  const std::pair<const char*, Elements> cases[] = {
      {"/usr/share/fonts/", {"/", "usr", "share", "fonts"}},
      {"/usr/share/fonts", {"/", "usr", "share", "fonts"}},
      {"/", {"/"}},
      {"fonts/truetype/", {"fonts/truetype"}},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(respaths::SplitPath(TPathStyle::Native, path), expected) << path;
  }
  // The two bytes of the accented letter must pass through unchanged. The space after \xA9 also
  // ends the hex escape, which would otherwise take in the a, b and c.
  EXPECT_EQ(respaths::UpperName("caf\xC3\xA9 abc"), "CAF\xC3\xA9 ABC");  // only a to z change
}

// The helpers read resource_paths with plain SQL over fConn, so the checks do not depend on the
// lookups of the class under test.
class ResPathTest : public dbtest::MainDatabaseTest {
 protected:
  ResPathTest() : MainDatabaseTest("paths") {}

  // Returns the first column of the first row. With no row it gives -999, which no count or bound
  // expected here equals, so the comparison in the caller fails. EXPECT is used because gtest's
  // ASSERT macros need a function that returns void.
  int64_t Int(const std::string& aSQL) {
    auto rs = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query(aSQL, rs.get())) << aSQL << ": " << fConn->GetLastError();
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) return -999;
    return row->FieldByIndex(0)->AsInt64();
  }
  std::pair<int64_t, int64_t> Bounds(int64_t aId) {
    return {Int("SELECT tree_l FROM resource_paths WHERE id=" + std::to_string(aId)),
            Int("SELECT tree_r FROM resource_paths WHERE id=" + std::to_string(aId))};
  }
  // Every child inside its parent, every bound distinct, left below right.
  void ExpectNestedSet() {
    // The comparisons are strict: a child that shares a bound with its parent counts as a
    // violation.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM resource_paths c JOIN resource_paths p ON c.parent_id = p.id "
                  "WHERE NOT (c.tree_l > p.tree_l AND c.tree_r < p.tree_r)"),
              0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM resource_paths WHERE tree_l >= tree_r"), 0);
    // A table of n rows has 2n bounds, so three rows need six different values. One value used
    // twice lowers the distinct count to five.
    EXPECT_EQ(Int("SELECT COUNT(DISTINCT b) FROM (SELECT tree_l AS b FROM resource_paths UNION ALL "
                  "SELECT tree_r FROM resource_paths)"),
              2 * Int("SELECT COUNT(*) FROM resource_paths"));
  }

};

TEST_F(ResPathTest, MakingAPathInAnEmptyTree) {
  // Fixing the root at (1,2) lets the test expect exact bounds below.
  ASSERT_TRUE(fConn->Query("UPDATE resource_paths SET tree_l=1, tree_r=2 WHERE id=0", nullptr));
  TDBResPathSQL paths(fConn.get(), TPathStyle::Windows);
  int32_t parent = -1;
  bool isNew = false;
  // Two rows are added, C: and Fonts. The return value is the id of the last folder, and parent
  // receives the id of the row above it. The three rows then share the bounds 1 to 6: the root
  // (1,6), C: (2,5) and Fonts (3,4).
  const int32_t folder = paths.MakeFullPath("C:\\Fonts\\", parent, isNew, 0);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(Bounds(0), (std::pair<int64_t, int64_t>(1, 6)));
  EXPECT_EQ(Bounds(parent), (std::pair<int64_t, int64_t>(2, 5)));
  EXPECT_EQ(Bounds(folder), (std::pair<int64_t, int64_t>(3, 4)));
  EXPECT_EQ(Int("SELECT parent_id FROM resource_paths WHERE id=" + std::to_string(parent)), 0);
  auto rs = fConn->NewResultSet();
  ASSERT_TRUE(fConn->Query("SELECT folder, folder_upname, path, path_upname, available, flags_1 FROM resource_paths "
                           "WHERE id=%d", {folder}, rs.get()));
  TDBRow* row = nullptr;
  ASSERT_TRUE(rs->FetchRow(row));
  EXPECT_EQ(row->FieldByIndex(0)->AsWideString(), "Fonts");
  EXPECT_EQ(row->FieldByIndex(1)->AsWideString(), "FONTS");
  EXPECT_EQ(row->FieldByIndex(2)->AsWideString(), "C:\\Fonts\\");
  EXPECT_EQ(row->FieldByIndex(3)->AsWideString(), "C:\\FONTS\\");
  EXPECT_EQ(row->FieldByIndex(4)->AsWideString(), "Y");
  EXPECT_EQ(row->FieldByIndex(5)->AsInteger(), 1);
  rs.reset();

  // Again, in other letter case and with a stamp: same rows, stamped.
  ASSERT_TRUE(fConn->Query("UPDATE resource_paths SET flags_1=0, available='N' WHERE id <> 0", nullptr));
  int32_t parent2 = -1;
  EXPECT_EQ(paths.MakeFullPath("c:\\fonts", parent2, isNew, 12345), folder);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(parent2, parent);
  // The count of 2 stands for C: and Fonts: the call refreshes the rows along the path, not just
  // the last one. Both columns were cleared above, so their values must come from this call.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM resource_paths WHERE touched=12345 AND available='Y' AND flags_1=1"), 2);
  ExpectNestedSet();
}

TEST_F(ResPathTest, FindingAndCaseRules) {
  TDBResPathSQL paths(fConn.get(), TPathStyle::Windows);
  int32_t parent = 0;
  bool isNew = false;
  const int32_t fonts = paths.MakeFullPath("C:\\Fonts\\", parent, isNew, 0);
  int32_t id = -1;
  EXPECT_TRUE(paths.FindFullPath("C:\\FONTS\\", id));
  EXPECT_EQ(id, fonts);
  // A failed search still sets id, to the deepest row it reached: Missing does not exist, so it
  // stops at Fonts. When even the drive is unknown, id becomes 0, the root. Callers must therefore
  // test the return value.
  EXPECT_FALSE(paths.FindFullPath("C:\\Fonts\\Missing\\Deeper", id));
  EXPECT_EQ(id, fonts);
  EXPECT_FALSE(paths.FindFullPath("D:\\", id));
  EXPECT_EQ(id, 0);
  // Accented letters keep their case: two rows.
  const int32_t upper = paths.MakeFullPath("C:\\\xC3\x89t\xC3\xA9\\", parent, isNew, 0);
  const int32_t lower = paths.MakeFullPath("C:\\\xC3\xA9t\xC3\xA9\\", parent, isNew, 0);
  EXPECT_TRUE(isNew);
  EXPECT_NE(upper, lower);
  // A network share is one row under the root.
  const int32_t unc = paths.MakeFullPath("\\\\server\\share\\Fonts\\", parent, isNew, 0);
  EXPECT_EQ(Int("SELECT parent_id FROM resource_paths WHERE id=" + std::to_string(parent)), 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM resource_paths WHERE folder='\\\\server\\share'"), 1);
  EXPECT_TRUE(paths.FindFullPath("\\\\SERVER\\SHARE\\fonts", id));
  EXPECT_EQ(id, unc);
  ExpectNestedSet();
}

TEST_F(ResPathTest, NativePathsHangUnderTheSlashRow) {
  TDBResPathSQL paths(fConn.get());
  int32_t parent = 0;
  bool isNew = false;
  const int32_t share = paths.MakeFullPath("/usr/share/", parent, isNew, 0);
  const int32_t fonts = paths.MakeFullPath("/usr/share/fonts/", parent, isNew, 0);
  EXPECT_EQ(parent, share);
  // The path of this row is a single slash, and the paths below it do not double it.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM resource_paths WHERE folder='/' AND parent_id=0 AND path='/'"), 1);
  auto rs = fConn->NewResultSet();
  ASSERT_TRUE(fConn->Query("SELECT path FROM resource_paths WHERE id=%d", {fonts}, rs.get()));
  TDBRow* row = nullptr;
  ASSERT_TRUE(rs->FetchRow(row));
  EXPECT_EQ(row->FieldByIndex(0)->AsWideString(), "/usr/share/fonts/");
}

TEST_F(ResPathTest, NestedSetHoldsOverManyPaths) {
  TDBResPathSQL paths(fConn.get());
  // The fixed seed makes each run build the same paths.
  std::mt19937 random(7);
  const char* names[] = {"usr", "share", "fonts", "opentype", "home", "anna", "Fonts", "truetype", "x", "Y"};
  std::vector<std::pair<std::string, int32_t>> made;
  // One transaction covers all the inserts; otherwise SQLite would commit each writing statement
  // on its own.
  ASSERT_TRUE(fConn->BeginTransaction());
  for (int i = 0; i < 300; ++i) {
    std::string path = "/";
    const int depth = 1 + static_cast<int>(random() % 5);
    for (int d = 0; d < depth; ++d) path += std::string(names[random() % 10]) + "/";
    int32_t parent = 0;
    bool isNew = false;
    made.emplace_back(path, paths.MakeFullPath(path, parent, isNew, 0));
  }
  ASSERT_TRUE(fConn->Commit());
  ExpectNestedSet();
  // The lookups run after all inserts, so an id returned early must still belong to its path
  // although later rows have shifted the bounds.
  for (const auto& [path, id] : made) {
    int32_t found = -1;
    EXPECT_TRUE(paths.FindFullPath(path, found)) << path;
    EXPECT_EQ(found, id) << path;
    // The folder's subtree is the range of its bounds: every row below it by parent links.
    const auto [l, r] = Bounds(id);
    // Both counts include the folder itself: a leaf at (3,4) gives 1 on each side. Siblings whose
    // ranges cross would also show up here, as the range would then take in rows that the parent
    // links do not reach.
    EXPECT_EQ(Int("WITH RECURSIVE sub(id) AS (SELECT " + std::to_string(id) +
                  " UNION ALL SELECT c.id FROM resource_paths c JOIN sub ON c.parent_id = sub.id) "
                  "SELECT COUNT(*) FROM sub"),
              Int("SELECT COUNT(*) FROM resource_paths WHERE tree_l BETWEEN " + std::to_string(l) + " AND " +
                  std::to_string(r)))
        << path;
  }
}

}  // namespace
}  // namespace vm
