// The service's settings store on the main database: loading, a client's changes written with the
// section and key signatures, the whole store for GSET, and a failed save that changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/threading/mrewsync.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/settings/dbsettings.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/servicetesting.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/wait.h"

namespace vm {
namespace {

using servicetest::NameSig;
using servicetest::TClientSettings;

class SettingsStoreTest : public dbtest::MainDatabaseTest {
 protected:
  SettingsStoreTest() : MainDatabaseTest("settings-test") {}
  void SetUp() override {
    ForgetServiceFolders();  // read again under this test's root
    ASSERT_NO_FATAL_FAILURE(MainDatabaseTest::SetUp());
    std::string error;
    ASSERT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcOk) << error;
    fSync = std::make_unique<TMREWSynchronizer>("DBMain");
  }
  void TearDown() override {
    fSync.reset();
    MainDatabaseTest::TearDown();
    ForgetServiceFolders();
  }
  std::string Rows(const std::string& aWhere = "1") {
    return dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "SELECT sectionsig, section, namesig, name, value FROM settings WHERE " +
                                                        aWhere + " ORDER BY section, name;");
  }
  std::unique_ptr<TMREWSynchronizer> fSync;
};

TEST_F(SettingsStoreTest, ClientChangesAreStoredWithSignaturesAndReadBackWhole) {
  {
    TKerndaleDBSettings store(*fSync);
    TClientSettings client;
    client.Deserialize(store.GetSettingsData());
    client.ClearDirty();
    client.WriteString("typara", "theme", "dark");
    client.WriteString("typara", "size", "12");
    client.WriteString("system", "lcid", "1033");  // the row the upgrade laid down
    store.ApplyChanges(client.SerializeDirty());
    EXPECT_EQ(store.ReadString("typara", "theme", ""), "dark");
  }
  const std::string sigs = std::to_string(NameSig("typara"));
  EXPECT_EQ(Rows("section='typara'"), sigs + "|typara|" + std::to_string(NameSig("size")) + "|size|12\n" + sigs +
                                          "|typara|" + std::to_string(NameSig("theme")) + "|theme|dark\n");
  EXPECT_EQ(Rows("section='system' AND name='lcid'"),
            std::to_string(NameSig("system")) + "|system|" + std::to_string(NameSig("lcid")) + "|lcid|1033\n");
  EXPECT_EQ(dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "SELECT count(*) FROM settings WHERE name='lcid';"), "1\n");

  // A new store (a restart) sees what was saved, and GSET's data carries it all.
  TKerndaleDBSettings reloaded(*fSync);
  TClientSettings copy;
  copy.Deserialize(reloaded.GetSettingsData());
  EXPECT_EQ(copy.ReadString("typara", "theme", ""), "dark");
  EXPECT_EQ(copy.ReadString("typara", "size", ""), "12");
  EXPECT_EQ(copy.ReadString("system", "lcid", ""), "1033");
}

// GSET's data is kept between changes: each kind of change must show in the next answer.
TEST_F(SettingsStoreTest, TheWholeStoreFollowsEveryChange) {
  TKerndaleDBSettings store(*fSync);
  auto read = [&](const char* aSection, const char* aName) {
    TClientSettings copy;
    copy.Deserialize(store.GetSettingsData());
    return copy.ReadString(aSection, aName, "<none>");
  };
  EXPECT_EQ(read("app", "mode"), "<none>");
  store.WriteString("app", "mode", "one");
  EXPECT_EQ(read("app", "mode"), "one");
  EXPECT_EQ(read("app", "mode"), "one");  // kept, unchanged

  TClientSettings client;
  client.Deserialize(store.GetSettingsData());
  client.ClearDirty();
  client.WriteString("app", "mode", "two");
  store.ApplyChanges(client.SerializeDirty());
  EXPECT_EQ(read("app", "mode"), "two");

  // A deleted section leaves the data once it is saved.
  store.BeginUpdate();
  store.DeleteSection("app");
  read("app", "mode");  // kept again before the save
  store.EndUpdate();
  EXPECT_EQ(read("app", "mode"), "<none>");
}

TEST_F(SettingsStoreTest, DeletingASectionRemovesItsRowsButKeepsNewValuesWrittenAfterwards) {
  {
    TKerndaleDBSettings store(*fSync);
    store.BeginUpdate();
    store.WriteString("gone", "a", "1");
    store.WriteString("gone", "b", "2");
    store.WriteString("kept", "c", "3");
    store.EndUpdate();
    store.BeginUpdate();
    store.DeleteSection("gone");
    store.WriteString("kept", "c", "4");
    store.EndUpdate();
    EXPECT_FALSE(store.SectionExists("gone"));
  }
  EXPECT_EQ(Rows("section IN ('gone','kept')"),
            std::to_string(NameSig("kept")) + "|kept|" + std::to_string(NameSig("c")) + "|c|4\n");
}

TEST_F(SettingsStoreTest, AFailedSaveRollsBackEverythingAndKeepsTheDirtyMarks) {
  TKerndaleDBSettings store(*fSync);
  store.BeginUpdate();
  store.WriteString("app", "first", "1");
  store.EndUpdate();
  // The table refuses one of the next rows: the engine fails in the middle of the save.
  dbtest::RunSQLiteCLI(TMainDBMgr::Path(),
                       "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.name='bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  store.BeginUpdate();
  store.WriteString("app", "first", "changed");
  store.WriteString("app", "second", "2");
  store.WriteString("app", "bad", "3");
  EXPECT_THROW(store.EndUpdate(), Exception);
  EXPECT_EQ(Rows("section='app'"), std::to_string(NameSig("app")) + "|app|" + std::to_string(NameSig("first")) +
                                       "|first|1\n");
  // Every change is still marked for the next save.
  int dirty = 0;
  for (const auto& section : store.Sections())
    for (const auto& value : section->Values()) dirty += value->Dirty() ? 1 : 0;
  EXPECT_EQ(dirty, 3);

  dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "DROP TRIGGER refuse;");
  store.BeginUpdate();
  store.EndUpdate();
  EXPECT_EQ(dbtest::RunSQLiteCLI(TMainDBMgr::Path(),
                                 "SELECT name || '=' || value FROM settings WHERE section='app' ORDER BY name;"),
            "bad=3\nfirst=changed\nsecond=2\n");
}

// A save that fails where the engine itself ends the transaction (as a full disk does), or whose
// COMMIT fails, must not wedge the store: the marks stay, the next save once the cause is gone
// stores everything, and freeing the store never raises.
TEST_F(SettingsStoreTest, AFailedSaveNeverWedgesTheStore) {
  struct Case {
    const char* name;
    const char* cause;  // SQL that makes the save of a value "bad..." fail
    const char* cure;   // SQL that removes the cause
  };
  const Case cases[] = {
      {"the engine rolls the transaction back",
       "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.name LIKE 'bad%' "
       "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;",
       "DROP TRIGGER refuse;"},
      {"the commit fails and the transaction stays open",
       "CREATE TABLE guard (p INTEGER REFERENCES settings(id) DEFERRABLE INITIALLY DEFERRED); "
       "CREATE TRIGGER refuse AFTER INSERT ON settings WHEN NEW.name LIKE 'bad%' "
       "BEGIN INSERT INTO guard VALUES (-1); END;",
       "DROP TRIGGER refuse; DROP TABLE guard;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "DELETE FROM settings WHERE section='app';");
    {
      TKerndaleDBSettings store(*fSync);
      dbtest::RunSQLiteCLI(TMainDBMgr::Path(), c.cause);
      for (int attempt = 0; attempt < 3; ++attempt) {
        store.BeginUpdate();
        store.WriteString("app", "first", std::to_string(attempt));
        store.WriteString("app", "bad", "x");
        EXPECT_THROW(store.EndUpdate(), Exception);
        EXPECT_TRUE(store.HasUnsavedChanges());
      }
      EXPECT_EQ(Rows("section='app'"), "");
      dbtest::RunSQLiteCLI(TMainDBMgr::Path(), c.cure);
      store.BeginUpdate();
      store.WriteString("app", "later", "y");
      store.EndUpdate();
      EXPECT_FALSE(store.HasUnsavedChanges());
      EXPECT_EQ(dbtest::RunSQLiteCLI(TMainDBMgr::Path(),
                                     "SELECT name || '=' || value FROM settings WHERE section='app' ORDER BY name;"),
                "bad=x\nfirst=2\nlater=y\n");
      // A store freed while its save keeps failing gives the change up, and does not raise.
      dbtest::RunSQLiteCLI(TMainDBMgr::Path(), c.cause);
      store.WriteString("app", "bad2", "z");
    }
    dbtest::RunSQLiteCLI(TMainDBMgr::Path(), c.cure);
    EXPECT_EQ(Rows("section='app' AND name LIKE 'bad%'"),
              std::to_string(NameSig("app")) + "|app|" + std::to_string(NameSig("bad")) + "|bad|x\n");
  }
}

// A client's changes do not wait while the main database is held (the indexer writes a batch):
// they are durable in the journal at once, reach the table when the database is free, and a
// journal left behind by a service that ended before that is saved into the table by the next
// store.
TEST_F(SettingsStoreTest, ClientChangesAreJournalledWithoutWaitingForTheMainDatabase) {
  const std::string journalCopy = TKerndaleDBSettings::JournalPath() + ".copy";
  auto change = [](const char* aValue) {
    TClientSettings client;
    client.WriteString("app", "mode", aValue);
    return client.SerializeDirty();
  };
  {
    TKerndaleDBSettings store(*fSync);
    TMREWSClient indexer(*fSync, "indexer");
    indexer.BeginWrite(225, 255);
    auto applied = std::async(std::launch::async, [&] { store.ApplyChanges(change("held")); });
    const bool prompt = applied.wait_for(vm::testing::kLongWait) == std::future_status::ready;
    EXPECT_TRUE(prompt) << "the change waited for the database";
    if (prompt) {
      EXPECT_EQ(store.ReadString("app", "mode", ""), "held");
      EXPECT_EQ(Rows("section='app'"), "");
      EXPECT_EQ(dbtest::RunSQLiteCLI(TKerndaleDBSettings::JournalPath(), "SELECT COUNT(*) FROM journal;"), "1\n");
      // What a service killed now would leave behind.
      std::filesystem::copy_file(TKerndaleDBSettings::JournalPath(), journalCopy,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    indexer.EndWrite();
    applied.get();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(vm::testing::WaitUntil([&] { return Rows("section='app'") != ""; }));
    // The writer empties the journal right after it saved the table (in a transaction of its own).
    EXPECT_TRUE(vm::testing::WaitUntil([&] {
      return dbtest::RunSQLiteCLI(TKerndaleDBSettings::JournalPath(), ".timeout 20000\nSELECT COUNT(*) FROM journal;") == "0\n";
    }));
  }
  dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "DELETE FROM settings WHERE section='app';");
  std::filesystem::copy_file(journalCopy, TKerndaleDBSettings::JournalPath(),
                             std::filesystem::copy_options::overwrite_existing);
  {
    TKerndaleDBSettings restarted(*fSync);
    EXPECT_EQ(restarted.ReadString("app", "mode", ""), "held");
    EXPECT_EQ(Rows("section='app'"),
              std::to_string(NameSig("app")) + "|app|" + std::to_string(NameSig("mode")) + "|mode|held\n");
    EXPECT_TRUE(vm::testing::WaitUntil([&] {
      return dbtest::RunSQLiteCLI(TKerndaleDBSettings::JournalPath(), ".timeout 20000\nSELECT COUNT(*) FROM journal;") == "0\n";
    }));
  }
  std::filesystem::remove(journalCopy);
}

TEST_F(SettingsStoreTest, MalformedClientDataRaisesAndSavesNothing) {
  TKerndaleDBSettings store(*fSync);
  EXPECT_THROW(store.ApplyChanges(std::string("\x07garbage", 8)), Exception);
  EXPECT_EQ(Rows("section<>'system'"), "");
}

// A store opened on a settings journal that an earlier start made only reads it: the file stays as
// it was, byte for byte, so that a start syncs nothing there. A journal that lacks the engine's own
// journal file or its version mark is made whole again, the engine's file private.
TEST_F(SettingsStoreTest, AReadyJournalIsOnlyReadWhenTheStoreOpens) {
  namespace fs = std::filesystem;
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    bool Untouched;
  };
  const std::string journal = TKerndaleDBSettings::JournalPath();
  const Case cases[] = {
      {"made by an earlier start", [] {}, true},
      {"without the engine's journal file", [&] { fs::remove(journal + "-journal"); }, false},
      {"without its version mark", [&] { dbtest::RunSQLiteCLI(journal, "PRAGMA user_version = 0;"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    { TKerndaleDBSettings first(*fSync); }
    c.Prepare();
    const std::vector<uint8_t> before = vm::testing::ReadWholeFileBytes(journal);
    {
      TKerndaleDBSettings store(*fSync);
      EXPECT_EQ(vm::testing::ReadWholeFileBytes(journal) == before, c.Untouched);
    }
    EXPECT_EQ(dbtest::RunSQLiteCLI(journal, "PRAGMA user_version; SELECT COUNT(*) FROM sqlite_master WHERE name = 'journal';"),
              "1\n1\n");
    std::error_code ec;
    ASSERT_TRUE(fs::exists(journal + "-journal", ec));
    EXPECT_EQ(fs::status(journal + "-journal").permissions() & fs::perms::others_all, fs::perms::none);
  }
}

}  // namespace
}  // namespace vm
