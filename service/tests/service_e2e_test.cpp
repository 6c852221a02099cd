// The real service program end to end under the test's root: installed with "/install /silent",
// run in the foreground, asked over the real command pipe by a client router, and stopped with
// SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/status.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TPipeClient;
using servicetest::NameSig;
using servicetest::StatusLines;
using servicetest::TClientSettings;
using servicetest::TForegroundService;

std::string Pipe() { return std::string(kVMKDSPipeName); }

// Every test gets a fresh silent install, then starts the program itself with TForegroundService.
// It waits for a line in that run's log before it connects a TPipeClient, since the log shows how
// far the start has come. Terminate ends the run and yields its exit code.
class ServiceE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    // A failed assertion in SetUp keeps the test body from running, so no test starts a service
    // without its three databases.
    ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
    ASSERT_TRUE(fs::exists(MainDatabaseFile()));
    ASSERT_TRUE(fs::exists(ViewsDatabaseFile()));
    ASSERT_TRUE(fs::exists(VaultDatabaseFile()));
  }

  // The settings as GSET returns them.
  static bool GetSettings(TPipeClient& aClient, TClientSettings& aInto) {
    aClient.Settings->Request("GSET");
    TVMKDSCommandRef reply = aClient.Settings->Next();
    if (!reply) return false;
    // A wrong signature is recorded as a failure, but the data is still read; only a missing reply
    // returns false.
    EXPECT_EQ(reply->CommandSig(), MakeSignature("GSET"));
    aInto.Deserialize(std::string_view(reinterpret_cast<const char*>(reply->Data()), reply->DataSize()));
    // What came from the service must not count as a change of the client, so that SerializeDirty
    // later holds just what the test wrote.
    aInto.ClearDirty();
    return true;
  }

  // Reads the database file directly, not through the service, so the rows prove what was stored.
  // The columns come joined by "|", one row per line, sorted by name.
  static std::string SettingsRows(const std::string& aWhere) {
    return dbtest::RunSQLiteCLI(MainDatabaseFile(),
                                "SELECT sectionsig, section, namesig, name, value FROM settings WHERE " + aWhere +
                                    " ORDER BY name;");
  }
};

TEST_F(ServiceE2ETest, ServesSettingsOverThePipeAndStopsInOrderOnSigterm) {
  TForegroundService service("run1");
  ASSERT_TRUE(service.Started());
  ASSERT_TRUE(service.WaitForLog("----- RUNNING -----")) << service.Log();

  TPipeClient client(Pipe());
  // The client waits for the ready status before it sends its first request.
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

  // GSET: the whole store, with the row the database upgrade laid down.
  TClientSettings settings;
  ASSERT_TRUE(GetSettings(client, settings)) << service.Log();
  EXPECT_TRUE(settings.SectionExists("system"));
  EXPECT_NE(settings.ReadString("system", "lcid", ""), "");

  // SSET: only the changes travel; they become rows with the section and key signatures.
  settings.WriteString("typara", "theme", "dark");
  settings.WriteString("typara", "size", "12");
  // Counted before the request goes out. Were it counted afterwards, a quick save could already be
  // included and the wait would look for one that never comes. With 1 line seen here, it waits for
  // the second.
  const size_t savedBefore = servicetest::Occurrences(service.Log(), "Settings saved");
  client.Settings->Request("SSET", settings.SerializeDirty());
  const std::string section = std::to_string(NameSig("typara")) + "|typara|";
  // "size" stands before "theme", although it was written last, because SettingsRows sorts by
  // name.
  const std::string expected = section + std::to_string(NameSig("size")) + "|size|12\n" + section +
                               std::to_string(NameSig("theme")) + "|theme|dark\n";
  // The service reports the save in its log once the rows are committed.
  EXPECT_TRUE(service.WaitForAnotherLog("Settings saved", savedBefore)) << service.Log();
  EXPECT_EQ(SettingsRows("section='typara'"), expected) << service.Log();

  // SIGTERM: the stop walks its statuses in order and the process ends well within 30 s.
  std::chrono::steady_clock::duration took{};
  // Exit code 0 means the program handled the signal and ended by itself; a process killed by
  // SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  // Terminate alone would allow 60 s, so the tighter limit is checked here.
  EXPECT_LT(took, std::chrono::seconds(30));
  // The whole list is compared: the running line and the 12 stop lines, 13 in all. A missing,
  // extra or swapped status fails.
  std::vector<std::string> walked{"----- RUNNING -----"};
  walked.insert(walked.end(), servicetest::kStopStatusLines.begin(), servicetest::kStopStatusLines.end());
  EXPECT_EQ(StatusLines(service.Log(), "----- RUNNING -----"), walked) << service.Log();
  EXPECT_TRUE(client.WaitClosed());

  // The next start serves what the client stored.
  TForegroundService again("run2");
  // The second run has a log of its own, so the running line of the first cannot satisfy this
  // wait.
  ASSERT_TRUE(again.WaitForLog("----- RUNNING -----")) << again.Log();
  TPipeClient second(Pipe());
  ASSERT_EQ(second.WaitStatus(), static_cast<uint32_t>(scReady));
  TClientSettings reloaded;
  ASSERT_TRUE(GetSettings(second, reloaded));
  EXPECT_EQ(reloaded.ReadString("typara", "theme", ""), "dark");
  EXPECT_EQ(reloaded.ReadString("typara", "size", ""), "12");
  EXPECT_EQ(again.Terminate(took), 0) << again.Log();
}

TEST_F(ServiceE2ETest, ASecondServiceOnTheSameRootIsRefusedAndTheFirstKeepsServing) {
  TForegroundService first("first");
  // The first service must be running before the second starts, or either of them could win.
  ASSERT_TRUE(first.WaitForLog("----- RUNNING -----")) << first.Log();

  TForegroundService second("second");
  ASSERT_TRUE(second.Started());
  std::chrono::steady_clock::duration took{};
  // It gives up by itself; the signal only matters when it does not.
  ASSERT_TRUE(second.WaitForLog("Start: Another service is already running")) << second.Log();
  // The code 1 is the program's own failure exit; 143 would mean that the signal had ended it.
  EXPECT_EQ(second.Terminate(took), 1) << second.Log();
  EXPECT_NE(second.Log().find("The font management service failed to start. Error: Start: Another service is "
                              "already running"),
            std::string::npos)
      << second.Log();
  EXPECT_EQ(second.Log().find("----- RUNNING -----"), std::string::npos);

  // Connecting only after the refusal shows that the first service still answers on the pipe.
  TPipeClient client(Pipe());
  EXPECT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << first.Log();
  EXPECT_EQ(first.Terminate(took), 0) << first.Log();
}

TEST_F(ServiceE2ETest, WithoutTheSQLiteLibraryClientsGetTheFatalStatusAndTheServiceStillStops) {
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  const std::string missing = (testing::TestRoot() / "nowhere" / "libsqlite3.so").string();
  // Written after the install in SetUp and before the start, so the service finds the bad path
  // when it comes up.
  ASSERT_TRUE(key->WriteString(kSQLiteLibraryValue, missing));

  TForegroundService service("nosqlite");
  ASSERT_TRUE(service.WaitForLog("-- FATAL ERROR")) << service.Log();
  TPipeClient client(Pipe());
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scFatalError)) << service.Log();
  EXPECT_EQ(client.LastMessage(), "SQLite 3 library problem (0x64722498)");
  EXPECT_EQ(client.LastErrCode(), static_cast<uint32_t>(ecUnknown));
  // Checked before the stop is requested: the connection ends after the fatal status, while the
  // service process is still there to be terminated.
  EXPECT_TRUE(client.WaitClosed());

  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  EXPECT_LT(took, std::chrono::seconds(30));
  // Read once the process has ended, so the log is complete for the checks below.
  const std::string log = service.Log();
  EXPECT_EQ(log.find("----- RUNNING -----"), std::string::npos);
  EXPECT_EQ(log.find("Creating modules"), std::string::npos);
  // This run has no running line, and StatusLines would return an empty list for it, so the walk
  // is compared from the stop request on. "-- Stopping service objects" begins with the same text
  // but comes later, and the first match counts.
  EXPECT_EQ(StatusLines(log, "-- Stopping service"), servicetest::kStopStatusLines) << log;
}

}  // namespace
}  // namespace vm
