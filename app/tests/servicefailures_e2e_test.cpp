// Typara tells the user what the font service could not do: the program itself (its own main, as
// scripts/run.sh starts it) on the real service, whose data lies on a small file system that is
// full. The settings Typara stores when its window first shows cannot be saved; the service says
// so, and the window's notification bar shows it, which the program reports on its standard
// output like its other milestones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/typara/notifications.h"
#include "clientlib/tests/glinthost.h"
#include "platform/registry.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/smallfs.h"
#include "service/kerndale/dbmgr.h"

namespace vm::app {
namespace {

using vm::testing::TestProcess;

class ServiceFailureNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fDisk = std::make_unique<vm::testing::TSmallFileSystem>(4096);
    if (!fDisk->Mounted()) GTEST_SKIP() << fDisk->Why();
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("DataPath", (fDisk->Path() / "data").string()));
    ASSERT_EQ(glinttest::StartKerndale(), "");
  }
  void TearDown() override {
    if (fTypara && fTypara->Started()) {
      vm::testing::SendSignal(fTypara->Pid(), vm::testing::TestSignal::Terminate);
      fTypara->ReadAll();
      EXPECT_EQ(TestProcess::ExitCode(fTypara->Wait()), 0);
    }
    fTypara.reset();
    if (fDisk && fDisk->Mounted()) {
      fDisk->MakeRoom();
      glinttest::StopKerndale();
    }
    fDisk.reset();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false)) {
      key->DeleteValue("DataPath");
    }
  }

  std::unique_ptr<vm::testing::TSmallFileSystem> fDisk;
  std::unique_ptr<TestProcess> fTypara;
};

TEST_F(ServiceFailureNotice, TheNotificationBarSaysTheServiceCouldNotSaveTheChange) {
  fDisk->Fill();
  TestProcess::Options options;
  options.killOnDestroy = true;
  fTypara = std::make_unique<TestProcess>(std::vector<std::string>{VELMORA_TYPARA}, options);
  const std::string prefix =
      "typara: notification shown: " + typara::TTyparaNotificationManager::ServiceFailureText(false, "");
  std::vector<std::string> seen;
  std::string notice;
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string line;
  while ((notice.empty() || !shown) && std::chrono::steady_clock::now() < deadline && fTypara->ReadLine(line, 30000)) {
    seen.push_back(line);
    if (line.rfind(prefix, 0) == 0) notice = line.substr(prefix.size());
    if (line == "typara: main window shown") shown = true;
  }
  ASSERT_TRUE(shown) << ::testing::PrintToString(seen) << glinttest::ServiceLog();
  ASSERT_FALSE(notice.empty()) << ::testing::PrintToString(seen) << glinttest::ServiceLog();
  // The service's own words after the program's: what the database said.
  EXPECT_NE(notice.find("disk is full"), std::string::npos) << notice;
}

}  // namespace
}  // namespace vm::app
