// Saved views: sources compiled and run on a real main database (weights, flags, text filters in
// which "%" and "\" match themselves and "_" any one character, tag lists with included and
// excluded tags, SQL in text values staying inert), and the view generator module answering every request on its pool: compiled, named, system,
// renamed and deleted views, failures and dropped requests included.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/threading/mrewsync.h"
#include "platform/testsupport/wait.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/kerndale/main.h"
#include "service/kerndale/viewgenerator.h"
#include "service/kerndale/viewgenerator/compiler.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

class ViewTest : public dbtest::MainDatabaseTest {
 public:
  ViewTest() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    Run("DELETE FROM families WHERE id IN (1, 2)");
    Run("INSERT INTO families (id, name, upname) VALUES (1, 'Alpha Sans', 'ALPHA SANS'), (2, 'Beta_Serif', 'BETA_SERIF')");
    Run("INSERT INTO foundries (id, name) VALUES (9001, 'Foundry 100%')");
    // id, family, style, full name, weight, italic, collection
    const char* rows[] = {
        "1, 1, 'Regular', 'Alpha Sans Regular', 400, 'N', 1",
        "2, 1, 'Bold', 'Alpha Sans Bold', 700, 'N', 1",
        "3, 2, 'Bold Italic', 'Beta_Serif Bold Italic', 700, 'Y', 2",
        "4, 2, 'Light', 'Beta 100% Light', 300, 'N', 3",
        "5, 2, 'Black', 'BetaXSerif Black', 900, 'N', 3",
    };
    for (const char* r : rows) {
      const std::string v(r);
      Run("INSERT INTO fonts (id, collection_id) VALUES (" + v.substr(0, v.find(',')) + ", " + v.substr(v.rfind(',') + 1) + ")");
    }
    Run("INSERT INTO fonts_data (font_id, family_id, style, fullfontname, weight, italic, foundry_id) VALUES "
        "(1, 1, 'Regular', 'Alpha Sans Regular', 400, 'N', 9001), (2, 1, 'Bold', 'Alpha Sans Bold', 700, 'N', 0), "
        "(3, 2, 'Bold Italic', 'Beta_Serif Bold Italic', 700, 'Y', 0), (4, 2, 'Light', 'Beta 100% Light', 300, 'N', 0), "
        "(5, 2, 'Black', 'BetaXSerif Black', 900, 'N', 0)");
    Run("UPDATE fonts SET installed = 'Y' WHERE id IN (2, 3)");
    // Tags: 5 Sans, 6 Script, 7 Serif (upgrade script names).
    Run("INSERT INTO tags_fonts (tag_id, font_id) VALUES (5, 1), (5, 2), (6, 2), (7, 3), (5, 3), (6, 4)");
    Run("INSERT INTO fonts_userdata (font_id, rating, comment) VALUES (1, 10, 'likes 50% off'), (2, 20, 'plain')");
  }

  // The ids a source selects, or "fail" when it does not compile, or "error" when the statement fails.
  std::string Select(const std::string& aFields) {
    TViewCompiler compiler;
    TCompiledView view;
    if (!compiler.Compile("[ident]\ndispname=Test\n[fields]\n" + aFields, view)) return "fail";
    auto q = fConn->NewQuery();
    if (!q->Prepare(view.Sql)) return "error: " + fConn->GetLastError() + " in " + view.Sql;
    for (const std::string& p : view.Params) q->BindText(p);
    auto rs = fConn->NewResultSet();
    if (!q->Execute(rs.get())) return "error: " + fConn->GetLastError();
    std::set<int32_t> ids;
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) ids.insert(row->FieldByIndex(0)->AsInteger());
    std::string out;
    for (int32_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }
};

TEST_F(ViewTest, SourcesSelectTheExpectedFonts) {
  // Tags beyond ASCII: 100 on font 4, 101 on font 5.
  Run("INSERT INTO tags (id, name) VALUES (100, 'Élégant 🎨 Ünïcode'), (101, 'Straße 100%')");
  Run("INSERT INTO tags_fonts (tag_id, font_id) VALUES (100, 4), (101, 5)");
  struct Case {
    const char* Fields;
    const char* Expected;
  } cases[] = {
      {"", "1 2 3 4 5"},
      {"weight=700\nweightop=is", "2 3"},
      {"weight=400", "1 2 3 4 5"},  // no operation: nothing added
      {"weight=400\nweightop=between\nweightr=700", "1 2 3"},
      {"weight=400\nweightop=between\nweightr=300", "1 2 3 4 5"},
      {"weight=700\nweightop=isnot", "1 4 5"},
      {"weight=400\nweightop=below", "4"},
      {"weight=abc\nweightop=above", "1 2 3 4 5"},  // not an integer: 0
      {"weight=400\nweightop=sideways", "1 2 3 4 5"},
      {"italic=1", "3"},
      {"italic=0", "1 2 4 5"},
      {"italic=yes", "3"},  // not an integer: true
      {"installed=1", "2 3"},
      {"Fields-ignored=1\nINSTALLED=0", "1 4 5"},  // keys ignore case
      {"fullfontname=sans\nfullfontnameop=like", "1 2"},
      {"fullfontname=100%\nfullfontnameop=like", "4"},         // "%" literally
      {"fullfontname=Beta_Serif\nfullfontnameop=like", "3 5"},  // "_" is any one character
      {"fullfontname=s_Bo_d\nfullfontnameop=like", "2"},
      {"fullfontname=Beta__Serif\nfullfontnameop=like", ""},    // one character per "_"
      {"fullfontname=100\\%\nfullfontnameop=like", ""},          // "\" matches itself
      {"fullfontname=sans\nfullfontnameop=equals", "fail"},
      {"fullfontname=sans", "1 2 3 4 5"},  // no operation
      {"fontname=sans bold\nfontnameop=like", "2"},
      {"fontname=bold\nfontnameop=like\nfamily=beta\nfamilyop=like", "3"},  // both together compile
      {"foundry=100%\nfoundryop=like", "1"},
      {"comment=50%\ncommentop=like", "1"},
      {"comment=x\ncommentop=regex", "fail"},
      {"tags=Sans", "1 2 3"},
      {"tags=sans, -Script", "1 3"},
      {"tags=-Script", "1 3 5"},
      {"tags=Sans,Serif", "3"},
      {"tags=Serif,serif", "3"},   // the same tag once
      {"tags=Serif ,Serif", ""},     // two entries after trimming: no font carries both
      {"tags=   ", ""},
      {"tags=, ,", "1 2 3 4 5"},    // only empty entries: no condition
      {"tags=Sans\ncomment=plain\ncommentop=like", "2"},
      // "tagop=like": the names contain the entries, letter case folded in every script.
      {"tags=gant\ntagop=like", "4"},
      {"tags=ÉLÉGANT\ntagop=like", "4"},
      {"tags=élégant 🎨 ünïcode\ntagop=like", "4"},
      {"tags=🎨\ntagop=like", "4"},
      {"tags=ÜNÏCODE\ntagop=LIKE", "4"},
      {"tags=unicode\ntagop=like", ""},       // a letter with its marks is another letter
      {"tags=STRASSE\ntagop=like", "5"},      // ß folds to ss
      {"tags=e 100%\ntagop=like", "5"},       // "%" literally
      {"tags=ans\ntagop=like", "1 2 3"},
      {"tags=ans, -CRIPT\ntagop=like", "1 3"},
      {"tags=ans,erif\ntagop=like", "3"},     // a tag for each entry
      {"tags=-élé\ntagop=like", "1 2 3 5"},
      {"tags=Sans\ntagop=equals", "fail"},
      {"tags=gant", ""},                        // without the operation: whole names
      {"tags=x') OR 1=1 --\ntagop=like", ""},
      {"features2=5", "1 2 3 4 5"},
      // SQL in text values stays a value.
      {"fullfontname=' OR 1=1 --\nfullfontnameop=like", ""},
      {"tags=x') OR 1=1 --, Sans", ""},
      {"family=\"); DROP TABLE fonts; --\nfamilyop=like", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.Fields), c.Expected) << c.Fields;
  EXPECT_EQ(Text("SELECT COUNT(*) FROM fonts"), "5");
}

TEST_F(ViewTest, SourceWithoutFieldsSelectsNothing) {
  TViewCompiler compiler;
  TCompiledView view;
  ASSERT_TRUE(compiler.Compile("[ident]\ndispname=Empty\n", view));
  EXPECT_EQ(view.Sql, "SELECT NULL AS font_id WHERE font_id < 0");
  EXPECT_EQ(Text(view.Sql), "<none>");
  EXPECT_EQ(compiler.DisplayName(), "Empty");
  EXPECT_FALSE(compiler.Compile(std::string(TViewCompiler::kMaxSourceSize + 1, 'a'), view));
}

// The module on its own pool, with its own locks.
class ViewGeneratorTest : public ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TViewDBMgr::CanUseDatabase()) << TViewDBMgr::CheckError();
    fMainSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fViewSync = TThreadEx::Create<TMREWSynchronizer>("DBView");
    fGenerator = std::make_unique<TViewGenerator>(fInstance, fMainSync.get(), fViewSync.get());
    fGenerator->Start();
  }
  void TearDown() override {
    if (fGenerator) fGenerator->Stop();
    fGenerator.reset();
    fViewSync.reset();
    fMainSync.reset();
    ViewTest::TearDown();
  }

  struct TAnswer {
    bool Result = false;
    bool Aborted = false;
    std::vector<std::vector<std::string>> Static;
    int DynamicRows = -1;
    std::vector<std::string> DynamicFirst;
  };

  TViewGeneratorRequestRef NewRequest(TAnswer& aAnswer, std::mutex& aLock, std::condition_variable& aCond, int& aDone) {
    auto r = std::make_shared<TViewGeneratorRequest>();
    r->fCallBack = [&](TViewGeneratorRequest& aRequest) {
      std::lock_guard g(aLock);
      aAnswer.Result = aRequest.fResult;
      aAnswer.Aborted = aRequest.fAborted;
      if (aRequest.fStaticSet) {
        TDBRow* row = nullptr;
        aRequest.fStaticSet->Rewind();
        while (aRequest.fStaticSet->FetchRow(row)) {
          std::vector<std::string> fields;
          for (int i = 0; i < row->FieldCount(); ++i) fields.push_back(row->FieldByIndex(i)->AsWideString());
          aAnswer.Static.push_back(fields);
        }
      }
      if (aRequest.fDynamicSet) {
        aAnswer.DynamicRows = aRequest.fDynamicSet->NumRows();
        TDBRow* row = nullptr;
        aRequest.fDynamicSet->Rewind();
        if (aRequest.fDynamicSet->FetchRow(row))
          for (int i = 0; i < row->FieldCount(); ++i) aAnswer.DynamicFirst.push_back(row->FieldByIndex(i)->AsWideString());
      }
      aRequest.fStaticSet.reset();
      aRequest.fDynamicSet.reset();
      aRequest.fTagSet.reset();
      ++aDone;
      aCond.notify_all();
    };
    return r;
  }

  // Runs one operation and waits for its answer.
  template <class F>
  TAnswer Ask(F&& aOperation) {
    TAnswer answer;
    std::mutex lock;
    std::condition_variable cond;
    int done = 0;
    aOperation(NewRequest(answer, lock, cond, done));
    std::unique_lock g(lock);
    EXPECT_TRUE(cond.wait_for(g, std::chrono::seconds(30), [&] { return done == 1; }));
    return answer;
  }

  // A named view in transfer form, as the pipe node asks for it; nullptr when the request failed.
  std::shared_ptr<const TViewTransfer> AskTransfer(const std::string& aName) {
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    std::shared_ptr<const TViewTransfer> out;
    auto r = std::make_shared<TViewGeneratorRequest>();
    r->fTransferOnly = true;
    r->fCallBack = [&](TViewGeneratorRequest& aRequest) {
      std::lock_guard g(lock);
      if (aRequest.fResult) out = aRequest.fTransfer;
      aRequest.fStaticSet.reset();
      aRequest.fDynamicSet.reset();
      aRequest.fTagSet.reset();
      done = true;
      cond.notify_all();
    };
    fGenerator->GetNamedView(r, aName);
    std::unique_lock g(lock);
    EXPECT_TRUE(cond.wait_for(g, std::chrono::seconds(30), [&] { return done; }));
    return out;
  }
  // Column aColumn of every row of one set of aTransfer (0 static, 1 dynamic, 2 tags), rows
  // separated by " ".
  static std::string TransferColumn(const TViewTransfer& aTransfer, int aSet, int aColumn) {
    const std::string_view bytes(aTransfer.Bytes);
    const size_t offset = aSet == 0 ? 0 : aSet == 1 ? aTransfer.StaticLength : aTransfer.StaticLength + aTransfer.DynamicLength;
    const size_t length = aSet == 0 ? aTransfer.StaticLength : aSet == 1 ? aTransfer.DynamicLength : aTransfer.TagLength;
    TVirtualResultSet rs;
    if (!rs.DeSerialize(bytes.substr(offset, length))) return "<damaged>";
    std::string out;
    TDBRow* row = nullptr;
    while (rs.FetchRow(row)) out += (out.empty() ? "" : " ") + row->FieldByIndex(aColumn)->AsWideString();
    return out;
  }

  std::string Column0(const TAnswer& aAnswer, int aColumn = 0) {
    std::string out;
    for (const auto& row : aAnswer.Static) out += (out.empty() ? "" : " ") + row.at(static_cast<size_t>(aColumn));
    return out;
  }

  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fMainSync;
  std::unique_ptr<TMREWSynchronizer> fViewSync;
  std::unique_ptr<TViewGenerator> fGenerator;
};

TEST_F(ViewGeneratorTest, CompiledViewIsSavedAnsweredAndRecompiled) {
  TAnswer a = Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=My \"50%\" View\n[fields]\nweight=700\nweightop=is\n"); });
  ASSERT_TRUE(a.Result);
  EXPECT_EQ(Column0(a), "2 3");
  EXPECT_EQ(a.DynamicRows, 2);
  ASSERT_EQ(a.Static[0].size(), 26u);
  EXPECT_EQ(a.Static[0][4], "Alpha Sans");
  const std::string name = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT name FROM views WHERE displayname = 'My \"50%\" View';");
  ASSERT_EQ(name.size(), std::string("my__50___view0000\n").size()) << name;
  EXPECT_EQ(name.substr(0, 13), "my__50___view");
  EXPECT_NE(name.find_first_of("0123456789ABCDEF", 13), std::string::npos);
  const std::string id = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT id FROM views WHERE displayname = 'My \"50%\" View';");

  // The same display name again: the definition is replaced, the view keeps its name and id.
  a = Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=My \"50%\" View\n[fields]\nitalic=1\n"); });
  EXPECT_EQ(Column0(a), "3");
  EXPECT_EQ(dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT id, name FROM views WHERE displayname = 'My \"50%\" View';"),
            id.substr(0, id.size() - 1) + "|" + name);
  const std::string table = "view" + std::string(3 - std::min<size_t>(3, id.size() - 1), '0') + id.substr(0, id.size() - 1);
  EXPECT_EQ(dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT group_concat(font_id) FROM " + table + ";"), "3\n");

  // Named, by the internal name; the table follows the database.
  Run("UPDATE fonts_data SET italic = 'Y' WHERE font_id = 5");
  a = Ask([&](auto r) { fGenerator->GetNamedView(r, name.substr(0, name.size() - 1)); });
  EXPECT_TRUE(a.Result);
  EXPECT_EQ(Column0(a), "3 5");
  a = Ask([&](auto r) { fGenerator->GetViewSource(r, name.substr(0, name.size() - 1)); });
  EXPECT_EQ(Column0(a), "[ident]\ndispname=My \"50%\" View\n[fields]\nitalic=1\n");
  a = Ask([&](auto r) { fGenerator->GetNamedView(r, "no such view"); });
  EXPECT_FALSE(a.Result);
  EXPECT_TRUE(a.Static.empty());
}

// Answers in transfer form are kept by each worker while the font database is unchanged and made
// again after any change another connection commits to it: fonts, tags, ratings, groups.
TEST_F(ViewGeneratorTest, KeptAnswersFollowEveryChangeOfTheFontDatabase) {
  ASSERT_TRUE(Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=Bold\n[fields]\nweight=700\nweightop=is\n"); }).Result);
  std::string name = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT name FROM views WHERE displayname = 'Bold';");
  ASSERT_FALSE(name.empty());
  name.pop_back();
  // More requests than workers: some worker answers twice, the second time from what it kept.
  constexpr int kAsks = TViewGeneratorPool::kPoolSize + 1;
  const auto first = AskTransfer(name);
  ASSERT_TRUE(first);
  EXPECT_EQ(TransferColumn(*first, 0, 0), "2 3");
  std::set<const TViewTransfer*> distinct{first.get()};
  for (int i = 1; i < kAsks; ++i) {
    const auto again = AskTransfer(name);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Bytes, first->Bytes);
    distinct.insert(again.get());
  }
  EXPECT_LT(distinct.size(), static_cast<size_t>(kAsks));

  Run("INSERT INTO groups (id, name, comment, icon, count, tree_l, tree_r, parent_id) VALUES (1, 'A', '', 0, 0, 1, 2, 0)");
  struct Case {
    const char* Change;
    const char* Ids;
    int Column;  // of the dynamic set: 7 rating, 8 grouped, 9 tags
    const char* Values;
  } cases[] = {
      {"UPDATE fonts_data SET weight = 700 WHERE font_id = 1", "1 2 3", 9, "5 5,6 5,7"},
      {"INSERT INTO tags_fonts (tag_id, font_id) VALUES (7, 2)", "1 2 3", 9, "5 5,6,7 5,7"},
      {"UPDATE fonts_userdata SET rating = 33 WHERE font_id = 2", "1 2 3", 7, "10 33 0"},
      {"INSERT INTO groups_fonts (group_id, font_id) VALUES (1, 3)", "1 2 3", 8, "N N Y"},
      {"UPDATE fonts_data SET weight = 400 WHERE font_id = 2", "1 3", 7, "10 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Change);
    Run(c.Change);
    for (int i = 0; i < kAsks; ++i) {  // every worker sees the change
      const auto t = AskTransfer(name);
      ASSERT_TRUE(t);
      EXPECT_EQ(TransferColumn(*t, 0, 0), c.Ids);
      EXPECT_EQ(TransferColumn(*t, 1, c.Column), c.Values);
    }
  }
  // Callers that want the sets get them in full from the table kept.
  TAnswer a = Ask([&](auto r) { fGenerator->GetNamedView(r, name); });
  EXPECT_TRUE(a.Result);
  EXPECT_EQ(Column0(a), "1 3");
  EXPECT_EQ(a.DynamicRows, 2);
  // A new definition under the same display name and a rename are followed too.
  Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=Bold\n[fields]\nitalic=1\n"); });
  for (int i = 0; i < kAsks; ++i) {
    const auto t = AskTransfer(name);
    ASSERT_TRUE(t);
    EXPECT_EQ(TransferColumn(*t, 0, 0), "3");
  }
  // A rename drops the table: it is built again for callers of either kind.
  Ask([&](auto r) { fGenerator->RenameView(r, "Bold", "Slanted"); });
  for (int i = 0; i < kAsks; ++i) {
    a = Ask([&](auto r) { fGenerator->GetNamedView(r, name); });
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(Column0(a), "3");
  }
  // The same when the views database no longer marks the table as built, whoever unmarked it.
  std::string table = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT tablename FROM views WHERE name = '" + name + "';");
  ASSERT_EQ(table.substr(0, 4), "view");
  table.pop_back();
  dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "UPDATE views SET valid = 'N', created = 'N' WHERE name = '" + name +
                                                "'; DROP TABLE " + table + ";");
  for (int i = 0; i < kAsks; ++i) {
    a = Ask([&](auto r) { fGenerator->GetNamedView(r, name); });
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(Column0(a), "3");
  }
  Run("UPDATE fonts_data SET italic = 'Y' WHERE font_id = 4");
  for (int i = 0; i < kAsks; ++i) {
    const auto t = AskTransfer(name);
    ASSERT_TRUE(t);
    EXPECT_EQ(TransferColumn(*t, 0, 0), "3 4");
  }
  Ask([&](auto r) { fGenerator->DeleteView(r, name); });
  EXPECT_FALSE(AskTransfer(name));
}

TEST_F(ViewGeneratorTest, FailuresAreAnsweredEmpty) {
  TAnswer a = Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=Bad\n[fields]\ncomment=x\ncommentop=regex\n"); });
  EXPECT_FALSE(a.Result);
  EXPECT_TRUE(a.Static.empty());
  // A font without its family, foundry or user-data row is listed all the same.
  Run("DELETE FROM families WHERE id = 2");
  a = Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=All\n[fields]\nweight=0\nweightop=above\n"); });
  EXPECT_TRUE(a.Result);
  EXPECT_EQ(Column0(a), "1 2 3 4 5");
  EXPECT_EQ(a.DynamicRows, 5);
  ASSERT_EQ(a.DynamicFirst.size(), 11u);
  EXPECT_EQ(a.DynamicFirst[6], "Foundry 100%");
  EXPECT_EQ(a.DynamicFirst[9], "5");       // tag ids
  EXPECT_EQ(a.DynamicFirst[10], "likes 50% off");
  EXPECT_EQ(a.Static[3][4], "");           // no family row
  // A statement that fails (a system view whose table is gone) answers too.
  Run("ALTER TABLE groups_fonts RENAME TO groups_fonts_old");
  a = Ask([&](auto r) { fGenerator->GetNamedView(r, "%ungrouped%"); });
  EXPECT_FALSE(a.Result);
  Run("ALTER TABLE groups_fonts_old RENAME TO groups_fonts");
}

TEST_F(ViewGeneratorTest, ListsRenamesAndDeletesUserViewsOnly) {
  Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=Old\n[fields]\nitalic=1\n"); });
  TAnswer a = Ask([&](auto r) { fGenerator->RenameView(r, "Old", "New"); });
  EXPECT_EQ(Column0(a, 1), "New");
  a = Ask([&](auto r) { fGenerator->GetViewList(r, tglSystem); });
  const std::string systemViews = Column0(a);
  EXPECT_NE(systemViews.find("%active%"), std::string::npos);
  // System views are neither renamed nor deleted.
  Ask([&](auto r) { fGenerator->RenameView(r, "Active Fonts", "Mine"); });
  Ask([&](auto r) { fGenerator->DeleteView(r, "%active%"); });
  a = Ask([&](auto r) { fGenerator->GetViewList(r, tglSystem); });
  EXPECT_EQ(Column0(a), systemViews);
  const std::string user = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT name FROM views WHERE type = 'U';");
  a = Ask([&](auto r) { fGenerator->DeleteView(r, user.substr(0, user.size() - 1)); });
  EXPECT_TRUE(a.Static.empty());
  a = Ask([&](auto r) { fGenerator->GetViewList(r, 3); });
  EXPECT_FALSE(a.Result);
}

TEST_F(ViewGeneratorTest, GroupActiveAndQueuedRequestsAreAllAnswered) {
  Run("INSERT INTO groups (id, name, comment, icon, count, tree_l, tree_r, parent_id) VALUES (1, 'A', '', 0, 0, 1, 4, 0), "
      "(2, 'B', '', 0, 0, 2, 3, 1)");
  Run("INSERT INTO groups_fonts (group_id, font_id) VALUES (1, 2), (2, 2), (2, 4)");
  TAnswer a = Ask([&](auto r) { fGenerator->GetGroupView(r, 1, true); });
  EXPECT_EQ(Column0(a), "2 4");
  a = Ask([&](auto r) { fGenerator->GetGroupView(r, 1, false); });
  EXPECT_EQ(Column0(a), "2");
  Run("UPDATE fonts SET loaded = 'Y' WHERE id IN (1, 5)");
  Run("INSERT INTO active_unknown (fullfontname, signature, family_id, family, style, italic, symbol, monospaced, weight, "
      "fonttype, wintype) VALUES ('Ghost', 0, 0, 'Ghost', 'Regular', 'N', 'N', 'N', 400, 2, 4)");
  a = Ask([&](auto r) { fGenerator->GetActiveView(r); });
  EXPECT_EQ(Column0(a), "-1 1 5");
  EXPECT_EQ(a.DynamicRows, 3);

  // Many requests at once: each one is answered, the dropped ones empty.
  constexpr int kCount = 24;
  std::vector<TAnswer> answers(kCount);
  std::mutex lock;
  std::condition_variable cond;
  int done = 0;
  for (int i = 0; i < kCount; ++i) fGenerator->GetNamedView(NewRequest(answers[static_cast<size_t>(i)], lock, cond, done), "%untagged%");
  std::unique_lock g(lock);
  ASSERT_TRUE(cond.wait_for(g, std::chrono::seconds(60), [&] { return done == kCount; }));
  EXPECT_TRUE(answers.back().Result);
  EXPECT_EQ(Column0(answers.back()), "5");
  for (const TAnswer& x : answers) EXPECT_TRUE(x.Result || x.Aborted);
}

// While the workers are busy, a client asks for the lists of views, a rename, its invalid
// resources and a few lists of fonts at once (as the application does when it starts), and another
// client for a list of fonts: only the lists of fonts its client has asked for anew more than once
// since are dropped; every other request is built and answered, and the rename is done.
TEST_F(ViewGeneratorTest, OnlyAListItsClientAskedForTwiceSinceIsDropped) {
  Ask([&](auto r) { fGenerator->GetCompileView(r, "[ident]\ndispname=Old\n[fields]\nitalic=1\n"); });
  Run("UPDATE fonts SET loaded = 'Y' WHERE id IN (1, 5)");

  constexpr int kBusy = static_cast<int>(TViewGeneratorPool::kPoolSize);
  enum { kSystemViews, kUserViews, kRename, kInvalid, kOtherClient, kDropped1, kDropped2, kActive, kNewest, kBurst };
  std::vector<TAnswer> answers(kBusy + kBurst);
  std::mutex lock;
  std::condition_variable cond;
  int done = 0;
  const auto request = [&](int aIndex, uint32_t aSocket = 3) {
    TViewGeneratorRequestRef r = NewRequest(answers[static_cast<size_t>(aIndex)], lock, cond, done);
    r->fSocketId = aSocket;
    return r;
  };
  {
    // Every worker waits for the databases, so the burst queues up behind them.
    std::unique_ptr<TMREWSClient> main = fMainSync->NewClient("test"), views = fViewSync->NewClient("test");
    main->BeginWrite(10, 10);
    views->BeginWrite(10, 10);
    for (int i = 0; i < kBusy; ++i) fGenerator->GetViewList(request(kBurst + i, 7), tglSystem);
    const bool busy = vm::testing::WaitUntil(
        [&] { return fMainSync->WaitingCount() + fViewSync->WaitingCount() >= static_cast<size_t>(kBusy); });
    if (busy) {
      fGenerator->GetViewList(request(kSystemViews), tglSystem);
      fGenerator->GetViewList(request(kUserViews), tglUser);
      fGenerator->RenameView(request(kRename), "Old", "New");
      fGenerator->GetResErrorView(request(kInvalid));
      fGenerator->GetNamedView(request(kOtherClient, 9), "%untagged%");
      fGenerator->GetNamedView(request(kDropped1), "%untagged%");
      fGenerator->GetGroupView(request(kDropped2), 1, false);
      fGenerator->GetActiveView(request(kActive));
      fGenerator->GetNamedView(request(kNewest), "%untagged%");
    }
    views->EndWrite();
    main->EndWrite();
    ASSERT_TRUE(busy) << "the workers never waited for the databases";
  }
  std::unique_lock g(lock);
  ASSERT_TRUE(cond.wait_for(g, std::chrono::seconds(60), [&] { return done == kBusy + kBurst; }));
  for (int i : {int(kSystemViews), int(kUserViews), int(kRename), int(kInvalid), int(kOtherClient), int(kActive), int(kNewest)}) {
    EXPECT_FALSE(answers[static_cast<size_t>(i)].Aborted) << "request " << i;
    EXPECT_TRUE(answers[static_cast<size_t>(i)].Result) << "request " << i;
  }
  EXPECT_TRUE(answers[kDropped1].Aborted);
  EXPECT_TRUE(answers[kDropped2].Aborted);
  EXPECT_EQ(Column0(answers[kActive]), "1 5");
  EXPECT_EQ(Column0(answers[kNewest]), "5");
  EXPECT_EQ(Column0(answers[kOtherClient]), "5");
  EXPECT_EQ(Column0(answers[kRename], 1), "New");
  EXPECT_EQ(dbtest::RunSQLiteCLI(ViewsDatabaseFile(), "SELECT COUNT(*) FROM views WHERE type = 'U' AND displayname = 'New';"),
            "1\n");
}

}  // namespace
}  // namespace vm
