// The real service program end to end under the test's root: installed with "/install /silent",
// run in the foreground, asked over the real command pipe by a client router, and stopped with
// SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/settings.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/status.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/pipeclient.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TPipeClient;

std::string Kerndale() { return (testing::TestProgramDir() / "kerndale").string(); }
std::string Pipe() { return std::string(kVMKDSPipeName); }

std::string ReadAll(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// CRC-32 of the UTF-16LE form of an ASCII text, as a signed 32-bit number: the signature of a
// section or key name in the settings table.
int32_t NameSig(const std::string& aAscii) {
  uint32_t crc = 0xFFFFFFFFu;
  auto feed = [&](uint8_t b) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  };
  for (char c : aAscii) {
    feed(static_cast<uint8_t>(c));
    feed(0);
  }
  return static_cast<int32_t>(~crc);
}

// A client's copy of the settings; its writes become the changes it sends with SSET.
class TClientSettings : public TCustomSettings {
 public:
  void SaveChanges() override {}
};

// The status lines ("-- ..." and "----- RUNNING -----") of the instance in a log, from aFrom on.
std::vector<std::string> StatusLines(const std::string& aLog, const std::string& aFrom) {
  std::vector<std::string> lines;
  size_t start = aLog.find("[Kerndale] " + aFrom);
  if (start == std::string::npos) return lines;
  start = aLog.rfind('\n', start);
  start = start == std::string::npos ? 0 : start + 1;
  std::istringstream in(aLog.substr(start));
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("[Kerndale] ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 11);
    if (text.starts_with("--")) lines.push_back(text);
  }
  return lines;
}

const std::vector<std::string> kStopLines = {
    "-- Stopping service", "-- Stopping", "-- Stopping service objects", "-- Stopped service objects",
    "-- Unloading service objects", "-- Unloaded service objects", "-- Destroying service objects",
    "-- Destroyed service objects", "-- Stopped", "-- Stopped service", "-- Destroying TKerndaleInstance",
    "-- Destroyed TKerndaleInstance"};

// One run of "kerndale /foreground", its output in a log file of its own.
class TForegroundService {
 public:
  explicit TForegroundService(const std::string& aName) : fLog(testing::TestRoot() / (aName + ".log")) {
    // The shell prints its process id and becomes the service (exec keeps the id).
    const std::string command = "sh -c 'echo $$; exec \"" + Kerndale() + "\" /foreground >\"" + fLog.string() +
                                "\" 2>&1'";
    fPipe = popen(command.c_str(), "r");
    if (fPipe == nullptr) return;
    char line[64] = {};
    if (fgets(line, sizeof line, fPipe) != nullptr) fPid = std::atol(line);
  }
  ~TForegroundService() {
    if (fPipe == nullptr) return;
    if (fPid > 1) std::system(("kill -9 " + std::to_string(fPid) + " 2>/dev/null").c_str());
    pclose(fPipe);
  }

  bool Started() const { return fPipe != nullptr && fPid > 1; }
  std::string Log() const { return ReadAll(fLog); }

  bool WaitForLog(const std::string& aText, int aSeconds = 60) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Log().find(aText) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Sends SIGTERM and waits up to aSeconds for the process to end. The exit status, or -1 when it
  // did not end in time (it is then killed).
  int Terminate(std::chrono::steady_clock::duration& aTook, int aSeconds = 60) {
    const auto before = std::chrono::steady_clock::now();
    std::system(("kill -TERM " + std::to_string(fPid)).c_str());
    FILE* pipe = fPipe;
    auto ended = std::async(std::launch::async, [pipe] { return pclose(pipe); });
    if (ended.wait_for(std::chrono::seconds(aSeconds)) != std::future_status::ready) {
      std::system(("kill -9 " + std::to_string(fPid)).c_str());
      ended.wait();
      fPipe = nullptr;
      return -1;
    }
    aTook = std::chrono::steady_clock::now() - before;
    fPipe = nullptr;
    const int status = ended.get();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  fs::path fLog;
  FILE* fPipe = nullptr;
  long fPid = 0;
};

class ServiceE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path output = testing::TestRoot() / "install.txt";
    const std::string command = "'" + Kerndale() + "' /install /silent >'" + output.string() + "' 2>&1";
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << ReadAll(output);
    ASSERT_TRUE(fs::exists(MainDatabaseFile()));
    ASSERT_TRUE(fs::exists(ViewsDatabaseFile()));
    ASSERT_TRUE(fs::exists(VaultDatabaseFile()));
  }

  // The settings as GSET returns them.
  static bool GetSettings(TPipeClient& aClient, TClientSettings& aInto) {
    aClient.Settings->Request("GSET");
    TVMKDSCommandRef reply = aClient.Settings->Next();
    if (!reply) return false;
    EXPECT_EQ(reply->CommandSig(), MakeSignature("GSET"));
    aInto.Deserialize(std::string_view(reinterpret_cast<const char*>(reply->Data()), reply->DataSize()));
    aInto.ClearDirty();
    return true;
  }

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
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

  // GSET: the whole store, with the row the database upgrade laid down.
  TClientSettings settings;
  ASSERT_TRUE(GetSettings(client, settings)) << service.Log();
  EXPECT_TRUE(settings.SectionExists("system"));
  EXPECT_NE(settings.ReadString("system", "lcid", ""), "");

  // SSET: only the changes travel; they become rows with the section and key signatures.
  settings.WriteString("typara", "theme", "dark");
  settings.WriteString("typara", "size", "12");
  client.Settings->Request("SSET", settings.SerializeDirty());
  const std::string section = std::to_string(NameSig("typara")) + "|typara|";
  const std::string expected = section + std::to_string(NameSig("size")) + "|size|12\n" + section +
                               std::to_string(NameSig("theme")) + "|theme|dark\n";
  std::string rows;
  for (int i = 0; i < 600 && rows != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rows = SettingsRows("section='typara'");
  }
  EXPECT_EQ(rows, expected) << service.Log();

  // SIGTERM: the stop walks its statuses in order and the process ends well within 30 s.
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  EXPECT_LT(took, std::chrono::seconds(30));
  std::vector<std::string> walked{"----- RUNNING -----"};
  walked.insert(walked.end(), kStopLines.begin(), kStopLines.end());
  EXPECT_EQ(StatusLines(service.Log(), "----- RUNNING -----"), walked) << service.Log();
  EXPECT_TRUE(client.WaitClosed());

  // The next start serves what the client stored.
  TForegroundService again("run2");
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
  ASSERT_TRUE(first.WaitForLog("----- RUNNING -----")) << first.Log();

  TForegroundService second("second");
  ASSERT_TRUE(second.Started());
  std::chrono::steady_clock::duration took{};
  // It gives up by itself; the signal only matters when it does not.
  ASSERT_TRUE(second.WaitForLog("Start: Another service is already running")) << second.Log();
  EXPECT_EQ(second.Terminate(took), 1) << second.Log();
  EXPECT_NE(second.Log().find("The font management service failed to start. Error: Start: Another service is "
                              "already running"),
            std::string::npos)
      << second.Log();
  EXPECT_EQ(second.Log().find("----- RUNNING -----"), std::string::npos);

  TPipeClient client(Pipe());
  EXPECT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << first.Log();
  EXPECT_EQ(first.Terminate(took), 0) << first.Log();
}

TEST_F(ServiceE2ETest, WithoutTheSQLiteLibraryClientsGetTheFatalStatusAndTheServiceStillStops) {
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  const std::string missing = (testing::TestRoot() / "nowhere" / "libsqlite3.so").string();
  ASSERT_TRUE(key->WriteString(kSQLiteLibraryValue, missing));

  TForegroundService service("nosqlite");
  ASSERT_TRUE(service.WaitForLog("-- FATAL ERROR")) << service.Log();
  TPipeClient client(Pipe());
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scFatalError)) << service.Log();
  EXPECT_EQ(client.LastMessage(), "SQLite 3 library problem (0x64722498)");
  EXPECT_EQ(client.LastErrCode(), static_cast<uint32_t>(ecUnknown));
  EXPECT_TRUE(client.WaitClosed());

  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  EXPECT_LT(took, std::chrono::seconds(30));
  const std::string log = service.Log();
  EXPECT_EQ(log.find("----- RUNNING -----"), std::string::npos);
  EXPECT_EQ(log.find("Creating modules"), std::string::npos);
  EXPECT_EQ(StatusLines(log, "-- Stopping service"), kStopLines) << log;
}

}  // namespace
}  // namespace vm
