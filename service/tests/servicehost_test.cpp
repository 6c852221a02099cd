// The service program as a real process under the test's root: installed with its databases,
// started detached through the service manager, stopped with SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

std::string Kerndale() { return (testing::TestProgramDir() / "kerndale").string(); }

int RunKerndale(const std::string& aArgs, const fs::path& aOutput = {}) {
  std::string command = "'" + Kerndale() + "' " + aArgs;
  if (!aOutput.empty()) command += " >'" + aOutput.string() + "' 2>&1";
  return WEXITSTATUS(std::system(command.c_str()));
}

std::string ReadAll(const fs::path& aFile) {
  std::ifstream in(aFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ServiceLog() { return ReadAll(platform::ServiceLogFile("VMkds")); }

bool WaitForLog(const std::string& aText, int aSeconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ServiceLog().find(aText) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The status lines of the log ("-- ..."), in order, after aFrom.
std::vector<std::string> StatusLines(const std::string& aLog, const std::string& aFrom) {
  std::vector<std::string> lines;
  std::istringstream in(aLog.substr(aLog.find(aFrom)));
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("[Kerndale] ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 11);
    if (text.starts_with("--")) lines.push_back(text);
  }
  return lines;
}

class ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RunKerndale("/install /silent"), 0); }
  void TearDown() override {
    std::string error;
    if (platform::QueryServiceState("VMkds") == platform::ServiceState::Running)
      platform::StopService("VMkds", 60000, error);
  }
};

TEST_F(ServiceHostTest, RunsAndSigtermWalksTheStopStatusesInOrder) {
  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  ASSERT_TRUE(WaitForLog("----- RUNNING -----")) << ServiceLog();
  EXPECT_EQ(ServiceLog().find("FATAL"), std::string::npos) << ServiceLog();

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StopService("VMkds", 60000, error)) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));

  const std::vector<std::string> expected = {
      "-- Stopping service", "-- Stopping", "-- Stopping service objects",
      "-- Stopped service objects", "-- Unloading service objects", "-- Unloaded service objects",
      "-- Destroying service objects", "-- Destroyed service objects", "-- Stopped", "-- Stopped service",
      "-- Destroying TKerndaleInstance", "-- Destroyed TKerndaleInstance"};
  EXPECT_EQ(StatusLines(ServiceLog(), "----- RUNNING -----"), expected) << ServiceLog();
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Stopped);
}

TEST_F(ServiceHostTest, SecondServiceOnTheSameRootIsRefused) {
  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  ASSERT_TRUE(WaitForLog("----- RUNNING -----")) << ServiceLog();

  const fs::path output = testing::TestRoot() / "second.txt";
  EXPECT_EQ(RunKerndale("/foreground", output), 1);
  const std::string text = ReadAll(output);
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
  ASSERT_TRUE(key->WriteString(kSQLiteLibraryValue, missing));

  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  ASSERT_TRUE(WaitForLog("-- FATAL ERROR")) << ServiceLog();
  const std::string log = ServiceLog();
  EXPECT_NE(log.find("SQLite 3 library problem (0x64722498) <" + missing + ">"), std::string::npos) << log;
  EXPECT_EQ(log.find("Creating modules"), std::string::npos);
  ASSERT_TRUE(platform::StopService("VMkds", 60000, error)) << error;
  EXPECT_EQ(ServiceLog().find("----- RUNNING -----"), std::string::npos);
  EXPECT_NE(ServiceLog().find("-- Destroyed TKerndaleInstance"), std::string::npos);
}

}  // namespace
}  // namespace vm
