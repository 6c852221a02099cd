// The pruner on a real main database under an injected clock: the seven-day rule for unavailable
// file records, references that keep a record, the first-run pruning of cached records and of the
// cache folder's "*.dat" files, and a later start that leaves the cache alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/threading/mrewsync.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/pruner.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kNow = 2000000000;
constexpr int64_t kDay = 86400;

class Pruner : public dbtest::MainDatabaseTest {
 protected:
  Pruner() : MainDatabaseTest("test") {}
  void SetUp() override {
    MainDatabaseTest::SetUp();
    fCache = vm::testing::TestRoot() / "cache";
    fs::remove_all(fCache);
    fs::create_directories(fCache / "sub");
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fWorker = TThreadEx::Create<TPrunerWorker>(*fSync, fCache.string() + "/");
    fWorker->NowUnix = [] { return kNow; };
    Run("DELETE FROM resources");
  }
  void TearDown() override {
    fWorker.reset();
    fSync.reset();
    MainDatabaseTest::TearDown();
  }
  void AddResource(int aId, const char* aAvailable, const char* aCached, int64_t aTouched) {
    Run("INSERT INTO resources (id, file_name, file_extension, file_full_name, file_path_id, available, cached, "
        "touched) VALUES (" + std::to_string(aId) + ", 'f', '.ttf', 'F.TTF', 1, '" + aAvailable + "', '" + aCached +
        "', " + std::to_string(aTouched) + ")");
  }
  std::string Ids() {
    std::string out;
    auto rs = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query("SELECT id FROM resources ORDER BY id", rs.get()));
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) out += std::to_string(row->FieldByIndex(0)->AsInteger()) + " ";
    return out;
  }
  void Touch(const fs::path& aPath) { std::ofstream(aPath) << "x"; }

  fs::path fCache;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TPrunerWorker> fWorker;
};

TEST_F(Pruner, UnavailableRecordsGoAfterSevenDaysUnlessAFontReferencesThem) {
  AddResource(1, "N", "N", kNow - 6 * kDay);      // six days: stays
  AddResource(2, "N", "N", kNow - 8 * kDay);      // eight days, unreferenced: goes
  AddResource(3, "N", "N", kNow - 8 * kDay);      // an indexed font's file
  AddResource(4, "N", "N", kNow - 8 * kDay);      // an installed font's file
  AddResource(5, "N", "N", kNow - 8 * kDay);      // a loaded font's file
  AddResource(6, "Y", "N", kNow - 30 * kDay);     // available: stays
  AddResource(7, "N", "N", kNow - 7 * kDay);      // exactly seven days: stays
  AddResource(8, "N", "N", kNow - 7 * kDay - 1);  // one second more: goes
  Run("INSERT INTO fonts (id, collection_id, resource_id) VALUES (1, 1, 3), (2, 2, NULL), (3, 3, NULL)");
  Run("INSERT INTO active_installed (font_id, resource_id) VALUES (2, 4)");
  Run("INSERT INTO active_loaded (font_id, resource_id) VALUES (3, 5)");
  Run("UPDATE fonts SET resource_id = NULL WHERE id IN (2, 3)");  // only the active rows refer to 4 and 5
  fWorker->PruneResources();
  EXPECT_EQ(Ids(), "1 3 4 5 6 7 ");
  // The same records a week later: only the referenced and the available ones are left.
  fWorker->NowUnix = [] { return kNow + 7 * kDay; };
  fWorker->PruneResources();
  EXPECT_EQ(Ids(), "3 4 5 6 ");
}

TEST_F(Pruner, FirstRunDropsUnreferencedCachedRecordsAndTheCacheFilesOnly) {
  AddResource(1, "Y", "Y", kNow);  // cached, unreferenced: goes
  AddResource(2, "Y", "Y", kNow);  // cached, a loaded font uses it: stays
  AddResource(3, "Y", "N", kNow);  // a disk file: stays
  Run("INSERT INTO fonts (id, collection_id) VALUES (1, 1)");
  Run("INSERT INTO active_loaded (font_id, resource_id) VALUES (1, 2)");
  for (const char* f : {"a.dat", "b.dat", "keep.txt", "sub/c.dat"}) Touch(fCache / f);

  // A later start on the same machine session touches nothing.
  fWorker->PerformInitialPruning(false);
  EXPECT_EQ(Ids(), "1 2 3 ");
  EXPECT_TRUE(fs::exists(fCache / "a.dat"));

  fWorker->PerformInitialPruning(true);
  EXPECT_EQ(Ids(), "2 3 ");
  EXPECT_FALSE(fs::exists(fCache / "a.dat"));
  EXPECT_FALSE(fs::exists(fCache / "b.dat"));
  EXPECT_TRUE(fs::exists(fCache / "keep.txt"));
  EXPECT_TRUE(fs::exists(fCache / "sub" / "c.dat"));
}

TEST_F(Pruner, TheWorkerPrunesOnlyWhenItsHourHasComeAndStopsAtOnce) {
  AddResource(1, "N", "N", kNow - 8 * kDay);
  fWorker->Start();
  // Started and stopped again well within the hour: nothing pruned, and the stop does not wait.
  fWorker->Terminate();
  fWorker->TerminateAndWait();
  EXPECT_EQ(fWorker->Passes(), 0u);
  EXPECT_EQ(Ids(), "1 ");
}

}  // namespace
}  // namespace vm
