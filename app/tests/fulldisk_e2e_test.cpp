// A full disk as a user meets it in the real program (its own main, through typaradriver.h): the
// service's folders lie on a small file system of their own with no room for the font vault, so the
// service turns fatal with the disk-full code; Typara's error report says so and offers Help,
// which opens the help page about a full disk.
//
// The small file system is a real tmpfs mounted over the service's folder, which needs root (as
// the development machines and CI run); elsewhere the case is skipped, since no other way gives
// the service a full disk without filling the machine's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;

// The folder that holds the service's data, vault and cache folders.
fs::path ServiceBaseFolder() {
  std::string data = ReadServiceFolders().DataFolder;
  while (!data.empty() && data.back() == '/') data.pop_back();
  return fs::path(data).parent_path();
}

// A tmpfs of aMegabytes mounted on aFolder while the object lives.
class TSmallDisk {
 public:
  TSmallDisk(const fs::path& aFolder, int aMegabytes) : fFolder(aFolder) {
    fs::create_directories(fFolder);
    int status = 0;
    fError = RunCommand("mount -t tmpfs -o size=" + std::to_string(aMegabytes) + "m,mode=0755 tmpfs " +
                            ShellQuote(fFolder.string()) + " 2>&1",
                        &status);
    fMounted = vm::testing::TestProcess::ExitCode(status) == 0;
  }
  ~TSmallDisk() {
    if (fMounted) RunCommand("umount -l " + ShellQuote(fFolder.string()) + " 2>&1");
  }
  bool Mounted() const { return fMounted; }
  const std::string& Error() const { return fError; }

 private:
  fs::path fFolder;
  bool fMounted = false;
  std::string fError;
};

// The service installed and started as scripts/run.sh does, and stopped at the end, for a service
// that never reports itself running.
class TFatalService {
 public:
  std::string Start() {
    std::string out;
    if (glinttest::Kerndale("/install /silent", &out) != 0) return "the service did not install: " + out;
    if (glinttest::Kerndale("/start", &out) != 0) return "the service did not start: " + out;
    fStarted = true;
    return "";
  }
  ~TFatalService() {
    if (!fStarted) return;
    const int pid = glinttest::KerndalePid();
    glinttest::Kerndale("/stop");
    if (pid > 1 && vm::testing::ProcessExists(pid)) {
      vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
      vm::testing::WaitUntil([&] { return !vm::testing::ProcessExists(pid); });
    }
  }

 private:
  bool fStarted = false;
};

TEST(TyparaFullDisk, TheReportSaysTheDiskIsFullAndItsHelpOpensThePageAboutIt) {
  const TSmallDisk disk(ServiceBaseFolder(), 32);
  if (!disk.Mounted()) GTEST_SKIP() << "no small file system could be mounted: " << disk.Error();
  TFatalService service;
  ASSERT_EQ(service.Start(), "");
  ASSERT_TRUE(vm::testing::WaitUntil(
      [] { return glinttest::ServiceLog().find("has not enough free disk space") != std::string::npos; }))
      << glinttest::ServiceLog();

  TTyparaDriverOptions options = TyparaDriverOptions();
  options.StartService = false;
  TTyparaDriver typara(options);
  typara.StubProgram("xdg-open");
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  const std::optional<TWindowInfo> report = typara.WaitForWindow("ErrorReport");
  ASSERT_TRUE(report) << typara.Describe();
  EXPECT_TRUE(report->HasText("has not enough free disk space.")) << report->AllText();
  EXPECT_TRUE(report->HasText("Click the help button for more information about this error.")) << report->AllText();
  const TButtonInfo* help = report->Button("btnHelp");
  ASSERT_NE(help, nullptr) << report->AllText();
  EXPECT_TRUE(help->Enabled);

  ASSERT_EQ(typara.PressButton("btnHelp", "ErrorReport"), "");
  EXPECT_TRUE(typara.WaitForStubCall("xdg-open", "share/velmora/help/diskfull.html"))
      << ::testing::PrintToString(typara.StubCalls("xdg-open")) << typara.Describe();
  // Help leaves the report open: the user still reads it and closes Typara.
  EXPECT_TRUE(typara.Window("ErrorReport")) << typara.Describe();
}

}  // namespace
}  // namespace vm::apptest
