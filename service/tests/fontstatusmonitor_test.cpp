// The font status units' shared parts: waiting for a monitor's pass (and giving up after the
// time-out or when the monitor ends), the locked id list, and the session roles following a change
// of the session's user.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/event.h"
#include "platform/testsupport/files.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

// A monitor whose passes the test triggers one by one.
class TStepMonitor final : public TFontStatusMonitorThread {
 public:
  explicit TStepMonitor(TKerndaleInstance& aService) : TFontStatusMonitorThread(aService, "TStepMonitor") {}
  ~TStepMonitor() override { TerminateAndWait(); }
  void Step() { fStep.Set(); }

 protected:
  void Execute() override {
    TPassWaitersGuard ended{*this};
    while (!CheckTerminated()) {
      fStep.Wait();
      if (CheckTerminated()) break;
      DoChange();
    }
  }
  void TerminatedSet() override {
    TFontStatusMonitorThread::TerminatedSet();
    fStep.Set();
  }

 private:
  platform::Event fStep{false, false};
};

class MonitorThreadTest : public ::testing::Test {
 protected:
  TKerndaleInstance fInstance;
};

TEST_F(MonitorThreadTest, WaitForPassReturnsOnThePassOrGivesUpAfterItsTimeOut) {
  auto monitor = TThreadEx::Create<TStepMonitor>(fInstance);
  int changes = 0;
  struct Counter {
    int* n;
    void Changed() { ++*n; }
  } counter{&changes};
  monitor->OnChange = TMonitorChangeEvent::Of<&Counter::Changed>(&counter);
  monitor->Start();

  // No pass comes: the wait ends with false after its time-out, not earlier.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(monitor->WaitForPass(monitor->Passes(), 150));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));

  monitor->Step();
  EXPECT_TRUE(monitor->WaitForPass(0, 30000));
  EXPECT_EQ(monitor->Passes(), 1u);
  EXPECT_EQ(changes, 1);
  // A pass that already happened satisfies the wait at once.
  EXPECT_TRUE(monitor->WaitForPass(0, 0));

  // A monitor that ends releases its waiters with false, long before their time-out.
  const uint64_t passes = monitor->Passes();
  auto waiter = std::async(std::launch::async, [&] { return monitor->WaitForPass(passes, 120000); });
  monitor->TerminateAndWait();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(monitor->WaitForPass(passes, 120000));
}

// Setting every font's loaded mark from active_loaded: a font is loaded exactly when a row other
// than one an uninstallation marked (origin 3) names it; only fonts whose mark changes are
// written, which the fonts table's trigger counts in "changes".
class LoadedMarksTest : public dbtest::MainDatabaseTest {
 protected:
  LoadedMarksTest() : MainDatabaseTest("test") {}
};

TEST_F(LoadedMarksTest, EveryMarkFollowsItsRowsAndOnlyChangedFontsAreWritten) {
  struct TCase {
    const char* Loaded;    // the mark before
    std::vector<int> Origins;  // the font's active_loaded rows
    const char* Expected;  // the mark after
  };
  const std::vector<TCase> cases = {
      {"N", {}, "N"},      {"Y", {}, "N"},      {"N", {0}, "Y"},     {"Y", {0}, "Y"},
      {"N", {3}, "N"},     {"Y", {3}, "N"},     {"N", {3, 1}, "Y"},  {"Y", {2, 3}, "Y"},
      {"N", {0, 1}, "Y"},
  };
  Run("DELETE FROM active_loaded");
  Run("DELETE FROM fonts");
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    Run("INSERT INTO fonts (id, collection_id, resource_id, loaded, changes) VALUES (" + id + ", 0, " + id + ", '" +
        cases[i].Loaded + "', 0)");
    for (int origin : cases[i].Origins)
      Run("INSERT INTO active_loaded (font_id, resource_id, origin) VALUES (" + id + ", " + id + ", " +
          std::to_string(origin) + ")");
  }
  for (const std::string& sql : SyncAllLoadedMarksSql()) Run(sql);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i + 1));
    const bool changed = std::string(cases[i].Loaded) != cases[i].Expected;
    EXPECT_EQ(Text("SELECT loaded, changes FROM fonts WHERE id = " + std::to_string(i + 1)),
              std::string(cases[i].Expected) + "|" + (changed ? "1" : "0"));
  }
  // A second run finds nothing to change.
  for (const std::string& sql : SyncAllLoadedMarksSql()) Run(sql);
  EXPECT_EQ(Text("SELECT SUM(changes) FROM fonts"), "5");
}

// The marks at the service's start, in one transaction: every installed mark cleared, and the
// loaded marks set as the sync sets them once the rows of the previous session's own passes
// (origin 0) are gone; fonts whose marks stay are not written.
TEST_F(LoadedMarksTest, TheStartResetClearsInstalledMarksAndKeepsOnlyTheFontsLoadOperationsPutIntoTheSession) {
  struct TCase {
    const char* Installed;  // the marks before
    const char* Loaded;
    std::vector<int> Origins;  // the font's active_loaded rows
    const char* Expected;      // installed|loaded|changes after
  };
  const std::vector<TCase> cases = {
      {"N", "N", {}, "N|N|0"},     {"Y", "N", {}, "N|N|1"},     {"Y", "Y", {}, "N|N|2"},
      {"N", "Y", {0}, "N|N|1"},    {"N", "N", {1}, "N|Y|1"},    {"N", "Y", {2}, "N|Y|0"},
      {"Y", "Y", {3}, "N|N|2"},    {"N", "N", {3, 1}, "N|Y|1"}, {"Y", "N", {0, 2}, "N|Y|2"},
  };
  Run("DELETE FROM active_loaded");
  Run("DELETE FROM fonts");
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    Run("INSERT INTO fonts (id, collection_id, resource_id, installed, loaded, changes) VALUES (" + id + ", 0, " + id +
        ", '" + cases[i].Installed + "', '" + cases[i].Loaded + "', 0)");
    for (int origin : cases[i].Origins)
      Run("INSERT INTO active_loaded (font_id, resource_id, origin) VALUES (" + id + ", " + id + ", " +
          std::to_string(origin) + ")");
  }
  Run("BEGIN");
  for (const std::string& sql : ResetAllMarksSql()) Run(sql);
  Run("COMMIT");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i + 1));
    EXPECT_EQ(Text("SELECT installed, loaded, changes FROM fonts WHERE id = " + std::to_string(i + 1)), cases[i].Expected);
  }
  EXPECT_EQ(Text("SELECT COUNT(*) FROM active_loaded WHERE origin = 0"), "0");
  // A second reset finds nothing to change, and leaves the file as it is: a start with nothing to
  // reset writes nothing.
  const std::string before = vm::testing::ReadWholeFile(TMainDBMgr::Path());
  Run("BEGIN");
  for (const std::string& sql : ResetAllMarksSql()) Run(sql);
  Run("COMMIT");
  EXPECT_EQ(Text("SELECT SUM(changes) FROM fonts"), "10");
  EXPECT_TRUE(vm::testing::ReadWholeFile(TMainDBMgr::Path()) == before) << "the reset wrote the database";
}

TEST(ThreadCardinalListTest, AddUniqueStoresAValueOnceAddTwice) {
  TThreadCardinalList list;
  EXPECT_EQ(list.AddUnique(7), 0);
  EXPECT_EQ(list.AddUnique(7), 0);
  EXPECT_EQ(list.Add(9), 1);
  EXPECT_EQ(list.Add(9), 2);
  EXPECT_EQ(list.Items(), (std::vector<uint32_t>{7, 9, 9}));
  EXPECT_EQ(list.TakeAll(), (std::vector<uint32_t>{7, 9, 9}));
  EXPECT_EQ(list.Count(), 0u);
}

// The session's user is program-wide: each case leaves it as it found it.
class SessionUserTest : public ::testing::Test {
 protected:
  void SetUp() override { fSaved = CurrentUserSID(); }
  void TearDown() override { SetCurrentUserSID(fSaved); }
  std::string fSaved;
};

TEST_F(SessionUserTest, EveryRoleFollowsAChangeOfTheSessionsUser) {
  SetCurrentUserSID("1000");
  TVMKDSActiveSocketMonitor loading(&IsSessionUser), status(&IsSessionUser);
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  loading.OnSocketChange = [&](uint32_t aOld, uint32_t aNew) { changes.emplace_back(aOld, aNew); };
  loading.AddSocket(1, 2000);  // another user's connection: it waits
  loading.AddSocket(2, 1000);
  status.AddSocket(3, 2000);
  EXPECT_EQ(loading.ActiveSocket(), 2u);
  EXPECT_EQ(status.ActiveSocket(), 0u);

  SetCurrentUserSID("1000");  // the same user again changes nothing
  EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));

  SetCurrentUserSID("2000");
  EXPECT_TRUE(IsSessionUser(2000));
  EXPECT_FALSE(IsSessionUser(1000));
  EXPECT_EQ(loading.ActiveSocket(), 1u);
  EXPECT_EQ(status.ActiveSocket(), 3u);
  EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {2, 1}}));
}

}  // namespace
}  // namespace vm
