// The service program as a real process under the test's root: installed with its databases,
// started detached through the service manager, stopped with SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

using servicetest::RunKerndale;
using servicetest::StatusLines;

std::string ServiceLog() { return testing::ReadWholeFile(platform::ServiceLogFile("VMkds")); }

// One occurrence is enough, and the wait gives up after the default 60 s.
bool WaitForLog(const std::string& aText) { return servicetest::WaitForFileText(platform::ServiceLogFile("VMkds"), aText); }

// The service started here is detached from the test process, so it does not end with the test.
// Each test installs first, starts and stops through the service manager, and follows progress in
// the service's log file.
class ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RunKerndale("/install /silent"), 0); }
  void TearDown() override {
    std::string error;
    // A failed ASSERT leaves the test body early with the service still running. It is stopped
    // here so that it does not outlive its test.
    if (platform::QueryServiceState("VMkds") == platform::ServiceState::Running)
      platform::StopService("VMkds", 60000, error);
  }
};

TEST_F(ServiceHostTest, RunsAndSigtermWalksTheStopStatusesInOrder) {
  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  // The test does not take a successful StartService as ready; the log line tells when the service
  // is up.
  ASSERT_TRUE(WaitForLog("----- RUNNING -----")) << ServiceLog();
  EXPECT_EQ(ServiceLog().find("FATAL"), std::string::npos) << ServiceLog();

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StopService("VMkds", 60000, error)) << error;
  // Measured around the call, because the limit passed to StopService is a looser one.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));

  std::vector<std::string> expected = {"----- RUNNING -----"};
  expected.insert(expected.end(), servicetest::kStopStatusLines.begin(), servicetest::kStopStatusLines.end());
  // The log is read again after the stop, since the stop lines are written during it.
  EXPECT_EQ(StatusLines(ServiceLog(), "----- RUNNING -----"), expected) << ServiceLog();
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Stopped);
}

TEST_F(ServiceHostTest, SecondServiceOnTheSameRootIsRefused) {
  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  ASSERT_TRUE(WaitForLog("----- RUNNING -----")) << ServiceLog();

  std::string text;
  // RunKerndale returns only when the program has ended, so the refused service has to give up by
  // itself. A foreground start is refused although the first one was started detached.
  EXPECT_EQ(RunKerndale("/foreground", &text), 1);
  EXPECT_NE(text.find("The font management service failed to start. Error: Start: Another service is already running"),
            std::string::npos)
      << text;
  // The first one is untouched and still answers the manager.
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Running);
  ASSERT_TRUE(platform::StopService("VMkds", 60000, error)) << error;
}

TEST_F(ServiceHostTest, MissingSQLiteLibraryGivesTheFatalStatusAndStillStopsCleanly) {
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  const std::string missing = (testing::TestRoot() / "nowhere" / "libsqlite3.so").string();
  // The value must be in place before the start below; the folder "nowhere" is not created by this
  // test.
  ASSERT_TRUE(key->WriteString(kSQLiteLibraryValue, missing));

  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  ASSERT_TRUE(WaitForLog("-- FATAL ERROR")) << ServiceLog();
  const std::string log = ServiceLog();
  // The log line also names the library path it tried, in angle brackets.
  EXPECT_NE(log.find("SQLite 3 library problem (0x64722498) <" + missing + ">"), std::string::npos) << log;
  // The fatal error comes before the modules are created.
  EXPECT_EQ(log.find("Creating modules"), std::string::npos);
  // After the fatal error the process stays alive, so there is still a service to stop.
  ASSERT_TRUE(platform::StopService("VMkds", 60000, error)) << error;
  // The copy in log was taken before the stop, so the last two checks read the file anew.
  EXPECT_EQ(ServiceLog().find("----- RUNNING -----"), std::string::npos);
  EXPECT_NE(ServiceLog().find("-- Destroyed TKerndaleInstance"), std::string::npos);
}

}  // namespace
}  // namespace vm
