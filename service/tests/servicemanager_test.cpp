// The service record and control through the program's switches, each run as its own process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegistryKey;
using servicetest::RunKerndale;

const std::string kKey = "SYSTEM\\CurrentControlSet\\Services\\VMkds";

TEST(ServiceManager, InstallWritesTheRecordAndUninstallRemovesIt) {
  std::string output;
  ASSERT_EQ(RunKerndale("/install /silent", &output), 0) << output;
  EXPECT_EQ(output, "");  // silent

  auto key = RegistryKey::Open(RegistryHive::LocalMachine, kKey);
  ASSERT_TRUE(key);
  std::string text;
  uint32_t value = 0;
  EXPECT_TRUE(key->ReadString("DisplayName", text));
  EXPECT_EQ(text, "Velmora Font Management Service");
  EXPECT_TRUE(key->ReadString("Description", text));
  EXPECT_EQ(text, "Provides font management services for applications like Formwright, Typara and Pellcrest");
  EXPECT_TRUE(key->ReadString("ImagePath", text));
  EXPECT_EQ(fs::path(text), testing::TestProgramDir() / "kerndale");
  EXPECT_TRUE(key->ReadInteger("Start", value));
  EXPECT_EQ(value, 2u);  // automatic
  EXPECT_TRUE(key->ReadInteger("Type", value));
  EXPECT_EQ(value, 0x10u);

  auto events = RegistryKey::Open(RegistryHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\VMkds");
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->ReadInteger("TypesSupported", value));
  EXPECT_EQ(value, 7u);
  EXPECT_TRUE(events->ValueExists("EventMessageFile"));

  // The base databases were laid down; a second install keeps them.
  const fs::path db = fs::path(std::getenv("VELMORA_ROOT")) / "var/lib";
  bool found = false;
  for (const auto& entry : fs::recursive_directory_iterator(db)) found |= entry.path().filename() == "fonts.db3";
  EXPECT_TRUE(found);
  ASSERT_EQ(RunKerndale("/install /silent"), 0);

  ASSERT_EQ(RunKerndale("/uninstall /silent", &output), 0) << output;
  EXPECT_FALSE(RegistryKey::KeyExists(RegistryHive::LocalMachine, kKey));
  EXPECT_NE(RunKerndale("/uninstall /silent"), 0);  // nothing left to remove
}

TEST(ServiceManager, ARecordThatCannotBeReadIsToldApartFromAMissingOne) {
  platform::ServiceRecord record;
  platform::RegistryStatus status;
  EXPECT_FALSE(platform::ReadServiceRecord("VMkds", record, &status));
  EXPECT_EQ(status.error, platform::RegistryError::NotFound);
  ASSERT_EQ(RunKerndale("/install /silent"), 0);
  EXPECT_TRUE(platform::ReadServiceRecord("VMkds", record, &status));
  EXPECT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(record.ProgramPath, testing::TestProgramDir() / "kerndale");

  // A hive that is no registry at all: unreadable, not "not installed".
  const fs::path hive = platform::RegistryHivePath(RegistryHive::LocalMachine);
  const fs::path kept = hive.string() + ".kept";
  fs::rename(hive, kept);
  testing::WriteWholeFile(hive, std::string(4096, 'x'));
  EXPECT_FALSE(platform::ReadServiceRecord("VMkds", record, &status));
  EXPECT_EQ(status.error, platform::RegistryError::BadHive) << status.message;
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::NotInstalled);
  fs::rename(kept, hive);
  EXPECT_TRUE(platform::ReadServiceRecord("VMkds", record, &status)) << status.message;
  ASSERT_EQ(RunKerndale("/uninstall /silent"), 0);
}

TEST(ServiceManager, StartStatusAndStopFromAnotherProcess) {
  std::string output;
  EXPECT_EQ(RunKerndale("/status", &output), 3);
  EXPECT_EQ(output, "not installed\n");
  ASSERT_EQ(RunKerndale("/install /silent"), 0);
  EXPECT_EQ(RunKerndale("/status", &output), 1);
  EXPECT_EQ(output, "stopped\n");

  ASSERT_EQ(RunKerndale("/start /silent", &output), 0) << output;
  EXPECT_EQ(RunKerndale("/status", &output), 0);
  EXPECT_TRUE(output.starts_with("running (pid ")) << output;
  EXPECT_TRUE(fs::exists(platform::ServicePidFile("VMkds")));
  EXPECT_NE(RunKerndale("/start /silent", &output), 0);  // already running
  EXPECT_NE(output.find("already running"), std::string::npos) << output;

  ASSERT_EQ(RunKerndale("/stop /silent", &output), 0) << output;
  EXPECT_EQ(RunKerndale("/status", &output), 1);
  EXPECT_EQ(output, "stopped\n");
  EXPECT_FALSE(fs::exists(platform::ServicePidFile("VMkds")));
  EXPECT_NE(RunKerndale("/stop /silent"), 0);  // not running

  // The stopped service wrote its whole life into its log.
  const std::string log = testing::ReadWholeFile(platform::ServiceLogFile("VMkds"));
  EXPECT_NE(log.find("-- Destroyed TKerndaleInstance"), std::string::npos) << log;
}

// The states in detail, as Dalewright shows them: pending while the started process has not yet
// recorded itself as the service and from a stop request to its end, paused while a job-control
// stop holds it (a start continues it); the coarse state counts every live process as running.
TEST(ServiceManager, TheDetailedStatusFollowsStartPauseAndStop) {
  using platform::ServiceStatus;
  ASSERT_EQ(RunKerndale("/install /silent"), 0);
  EXPECT_EQ(platform::QueryServiceStatus("VMkds"), ServiceStatus::Stopped);
  // The hive stays open here for the whole test, as it does in a running Dalewright: the service
  // is then never its only user, the one that sets up or folds the shared index of the hive's log
  // and, paused in the middle of it, would hold every other reader of the record.
  const auto held = RegistryKey::Open(RegistryHive::LocalMachine, kKey);
  ASSERT_TRUE(held);
  std::string error;
  ASSERT_TRUE(platform::StartService("VMkds", error)) << error;
  const ServiceStatus first = platform::QueryServiceStatus("VMkds");
  EXPECT_TRUE(first == ServiceStatus::StartPending || first == ServiceStatus::Running) << static_cast<int>(first);
  ASSERT_TRUE(testing::WaitUntil([] { return platform::QueryServiceStatus("VMkds") == ServiceStatus::Running; }))
      << "status " << static_cast<int>(platform::QueryServiceStatus("VMkds")) << "; the service's log:\n"
      << testing::ReadWholeFile(platform::ServiceLogFile("VMkds"));
  int pid = 0;
  EXPECT_EQ(platform::QueryServiceStatus("VMkds", &pid), ServiceStatus::Running);
  ASSERT_GT(pid, 0);

  // The manager's own record of a started process, before the service recorded itself.
  const fs::path pidFile = platform::ServicePidFile("VMkds");
  const std::string recorded = testing::ReadWholeFile(pidFile);
  testing::WriteWholeFile(pidFile, std::to_string(pid) + "\n");
  EXPECT_EQ(platform::QueryServiceStatus("VMkds"), ServiceStatus::StartPending);
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Running);
  testing::WriteWholeFile(pidFile, recorded);

  ASSERT_TRUE(testing::SendSignal(pid, testing::TestSignal::Stop));
  ASSERT_TRUE(testing::WaitUntil([] { return platform::QueryServiceStatus("VMkds") == ServiceStatus::Paused; }));
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Running);
  EXPECT_TRUE(platform::StartService("VMkds", error)) << error;  // continues it
  ASSERT_TRUE(testing::WaitUntil([] { return platform::QueryServiceStatus("VMkds") == ServiceStatus::Running; }));
  EXPECT_FALSE(platform::StartService("VMkds", error));
  EXPECT_NE(error.find("already running"), std::string::npos) << error;

  // A stop of a paused service waits for it to go on, and shows as pending until it has ended.
  ASSERT_TRUE(testing::SendSignal(pid, testing::TestSignal::Stop));
  ASSERT_TRUE(testing::WaitUntil([] { return platform::QueryServiceStatus("VMkds") == ServiceStatus::Paused; }));
  bool stopped = false;
  std::string stopError;
  std::thread stop([&] { stopped = platform::StopService("VMkds", 60000, stopError); });
  EXPECT_TRUE(testing::WaitUntil([] { return platform::QueryServiceStatus("VMkds") == ServiceStatus::StopPending; }));
  EXPECT_FALSE(platform::StartService("VMkds", error)) << "a stopping service is not started again";
  ASSERT_TRUE(testing::SendSignal(pid, testing::TestSignal::Continue));
  stop.join();
  EXPECT_TRUE(stopped) << stopError;
  EXPECT_EQ(platform::QueryServiceStatus("VMkds"), ServiceStatus::Stopped);
  ASSERT_EQ(RunKerndale("/uninstall /silent"), 0);
  EXPECT_EQ(platform::QueryServiceStatus("VMkds"), ServiceStatus::NotInstalled);
}

TEST(ServiceManager, StaleProcessIdIsNotMistakenForTheService) {
  ASSERT_EQ(RunKerndale("/install /silent"), 0);
  fs::create_directories(platform::ServicePidFile("VMkds").parent_path());
  // Process 1 exists but runs another program.
  std::ofstream(platform::ServicePidFile("VMkds")) << 1 << '\n';
  EXPECT_EQ(platform::QueryServiceState("VMkds"), platform::ServiceState::Stopped);
  std::string error;
  EXPECT_FALSE(platform::StopService("VMkds", 1000, error));
}

}  // namespace
}  // namespace vm
