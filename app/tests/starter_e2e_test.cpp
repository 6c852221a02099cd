// The start-up state machine against the real service program and the real client library, on a
// clock moved by hand: what the splash screen shows, and when the program ends, for a service that
// is not installed, stopped, still starting (its database held locked by the sqlite3 program) and
// running; the time limit; an abort; and the identification record the client sends.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/tests/startertesting.h"
#include "clientlib/tests/glinthost.h"
#include "common/module/versioninfo.h"
#include "common/vmkdsapi/constants.h"
#include "platform/namedpipe.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara::startertest {
namespace {

namespace fs = std::filesystem;
using S = TStarterStatus;

// The real library, loaded once per process; the test environment of glinthost.h finalises it.
class TSharedLibrary final : public IGlintLibrary {
 public:
  bool Load() override { return glinttest::TGlintLibrary::Shared().Handle != nullptr; }
  void FinalizeAndUnload() override {}
  int32_t GetClientInterface(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient, IVMKDSClient** aOut) override {
    return glinttest::TGlintLibrary::Shared().GetClientInterface(aIdent, aClient, aOut);
  }
  bool IsServiceInstalled() override { return glinttest::TGlintLibrary::Shared().IsServiceInstalled(); }
  bool IsServiceRunning() override { return glinttest::TGlintLibrary::Shared().IsServiceRunning(); }
};

std::unique_ptr<IGlintLibrary> RealLibrary() { return std::make_unique<TSharedLibrary>(); }

fs::path MainDatabase() {
  return platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / "fonts.db3";
}

// The service's log keeps the lines of every run (it is appended to): the runs that reached
// "----- RUNNING -----" so far.
size_t RunningLines() {
  const std::string log = glinttest::ServiceLog();
  size_t count = 0;
  for (size_t at = log.find("----- RUNNING -----"); at != std::string::npos; at = log.find("----- RUNNING -----", at + 1))
    ++count;
  return count;
}

// Waits until the service has logged more runs than aBefore.
bool ServiceRuns(size_t aBefore) {
  return vm::testing::WaitUntil([aBefore] { return RunningLines() > aBefore; });
}

class StarterE2ETest : public ::testing::Test {
 protected:
  void TearDown() override {
    fHarness.reset();
    fLock.reset();
    glinttest::StopKerndale();
  }
  void Install() {
    std::string out;
    ASSERT_EQ(glinttest::Kerndale("/install /silent", &out), 0) << out;
  }
  void StartService() {
    const size_t before = RunningLines();
    std::string out;
    ASSERT_EQ(glinttest::Kerndale("/start", &out), 0) << out;
    ASSERT_TRUE(ServiceRuns(before)) << glinttest::ServiceLog();
  }
  // The service installed, its databases made by one run, then stopped; its main database held
  // locked by the sqlite3 program; the service started again, which now waits for the database
  // with its pipe open: it tells connecting clients that it is still starting.
  void StartServiceBehindALockedDatabase() {
    Install();
    StartService();
    glinttest::StopKerndale();
    const std::string script = "(echo 'BEGIN EXCLUSIVE;'; echo \"SELECT 'locked';\"; read x; echo 'COMMIT;') | sqlite3 " +
                               vm::testing::ShellQuote(MainDatabase().string());
    vm::testing::TestProcess::Options options;
    options.pipeInput = true;
    options.killOnDestroy = true;
    fLock = std::make_unique<vm::testing::TestProcess>(std::vector<std::string>{"/bin/sh", "-c", script}, options);
    ASSERT_EQ(fLock->ReadLine(60000), "locked");
    fRunsBefore = RunningLines();
    std::string out;
    ASSERT_EQ(glinttest::Kerndale("/start", &out), 0) << out;
    ASSERT_TRUE(vm::testing::WaitUntil([] { return fs::exists(platform::PipeSocketPath(kVMKDSPipeName)); }));
  }
  void ReleaseDatabase() { fLock->CloseInput(); }

  void ExpectEndAfter(const std::string& aMessage, uint64_t aDelay) {
    ASSERT_TRUE(fHarness->TickUntil([&] { return !fHarness->Terminated.empty(); }));
    const TStatusLine* line = fHarness->Find(aMessage);
    ASSERT_NE(line, nullptr) << aMessage;
    EXPECT_EQ(line->Status, S::ssFail);
    EXPECT_EQ(fHarness->Terminated.front() - line->Time, aDelay) << aMessage;
  }

  std::unique_ptr<vm::testing::TestProcess> fLock;
  size_t fRunsBefore = 0;  // runs in the service's log before the start behind the lock
  std::unique_ptr<TStarterHarness> fHarness;
};

// Not installed and stopped fail in steps 2 and 3, whose step advances in the same tick: the
// messages stay 8 s, then the program ends.
TEST_F(StarterE2ETest, AServiceNotInstalledOrStoppedEndsTheProgramEightSecondsAfterItsMessage) {
  struct Case {
    bool install;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {false, {"The font service is not installed! Please re-install Typara."}},
      {true, {"The font service is not running!", "Please run Dalewright or contact customer support."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures.front());
    if (c.install) Install();
    fHarness = std::make_unique<TStarterHarness>(RealLibrary);
    fHarness->Starter->Start();
    ExpectEndAfter(c.failures.back(), 8000);
    std::vector<std::string> texts;
    for (const TStatusLine& l : fHarness->Lines) texts.push_back(l.Message);
    std::vector<std::string> expected{"Initializing..."};
    expected.insert(expected.end(), c.failures.begin(), c.failures.end());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(fHarness->Terminated.size(), 1u);
    EXPECT_EQ(fHarness->Starter->Step(), kStepEnd + 1);
    fHarness.reset();
  }
}

// A running service: connected, modules loaded, settings in, then "Starting Typara..." in green
// and the splash screen closes (an empty message with ssInvalidStep); the program goes on. No step
// pauses on its own: the clock moved only by the looks of the steps that waited for the client.
TEST_F(StarterE2ETest, ARunningServiceTakesTheStarterToItsLastStep) {
  Install();
  StartService();
  fHarness = std::make_unique<TStarterHarness>(RealLibrary);
  fHarness->Starter->Start();
  ASSERT_TRUE(fHarness->TickUntil([&] { return !fHarness->Lines.empty() && fHarness->Lines.back().Status == S::ssInvalidStep; }))
      << glinttest::ServiceLog();
  const std::vector<std::pair<std::string, S>> expected = {
      {"Initializing...", S::ssInfo},      {"Connecting to the font service...", S::ssInfo},
      {"Loading settings...", S::ssInfo},  {"Loading modules...", S::ssInfo},
      {"Starting Typara...", S::ssOk},     {"", S::ssInvalidStep}};
  ASSERT_EQ(fHarness->Lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fHarness->Lines[i].Message, expected[i].first);
    EXPECT_EQ(fHarness->Lines[i].Status, expected[i].second);
  }
  EXPECT_EQ(TheClient->Status(), TClientStatus::csReadyToRock);
  EXPECT_TRUE(TheClient->Settings()->SettingsLoaded());
  EXPECT_TRUE(fHarness->Terminated.empty());
  EXPECT_TRUE(fHarness->Shown.empty());
  EXPECT_LE(fHarness->Lines.back().Time - fHarness->Start, fHarness->Starter->Ticks() * kLookIntervalMs)
      << fHarness->Describe();
}

// A service still starting: "still starting" (ssPause), the starter begins again from step 0 one
// second later and connects once the service runs.
TEST_F(StarterE2ETest, AServiceStillStartingMakesTheStarterBeginAgainAfterOneSecond) {
  ASSERT_NO_FATAL_FAILURE(StartServiceBehindALockedDatabase());
  fHarness = std::make_unique<TStarterHarness>(RealLibrary);
  fHarness->Starter->Start();
  ASSERT_TRUE(fHarness->TickUntil([&] { return fHarness->HasLine("The font service is still starting..."); }))
      << glinttest::ServiceLog();
  const TStatusLine pause = *fHarness->Find("The font service is still starting...");
  EXPECT_EQ(pause.Status, S::ssPause);
  EXPECT_EQ(fHarness->Starter->Step(), 0u);
  EXPECT_EQ(fHarness->Starter->Interval(), 1000u);
  EXPECT_EQ(TheClient->Status(), TClientStatus::csDisconnectedInternal);
  ReleaseDatabase();
  // The earlier run's line is in the log too: wait for this run's.
  ASSERT_TRUE(ServiceRuns(fRunsBefore)) << glinttest::ServiceLog();
  ASSERT_TRUE(fHarness->TickUntil([&] { return fHarness->HasLine("Starting Typara..."); }))
      << fHarness->Describe() << glinttest::ServiceLog();
  // Step 0 after 1000 ms, steps 1 to 4 at once after it.
  size_t connects = 0;
  for (const TStatusLine& l : fHarness->Lines) {
    if (l.Message != "Connecting to the font service...") continue;
    if (++connects == 2) EXPECT_EQ(l.Time - pause.Time, 1000u);
  }
  EXPECT_GE(connects, 2u);
  EXPECT_TRUE(fHarness->Terminated.empty());
  EXPECT_EQ(TheClient->Status(), TClientStatus::csReadyToRock);
}

// The time limit counts from the starter's creation: 30 s, or 150 s when the machine started less
// than 250 s ago. A failure by the time limit does not advance its step: the program ends 16 s
// after the message.
TEST_F(StarterE2ETest, TheTimeLimitEndsAStartThatWaitsForTheServiceTooLong) {
  struct Case {
    uint64_t bootTime;
    uint64_t limit;
  };
  for (const Case c : {Case{10000000, 30000}, Case{100000, 150000}}) {
    SCOPED_TRACE(c.limit);
    ASSERT_NO_FATAL_FAILURE(StartServiceBehindALockedDatabase());
    fHarness = std::make_unique<TStarterHarness>(RealLibrary, c.bootTime);
    fHarness->Starter->Start();
    ASSERT_TRUE(fHarness->TickUntil([&] { return fHarness->HasLine("The font service is still starting..."); }))
        << glinttest::ServiceLog();
    // Just inside the limit the starter goes on; past it, it gives up.
    fHarness->Advance(fHarness->Start + c.limit - 1000 - fHarness->Now());
    ASSERT_TRUE(fHarness->Tick());
    EXPECT_FALSE(fHarness->HasLine("Failed to start Typara."));
    fHarness->Advance(1000);
    ASSERT_TRUE(fHarness->TickUntil([&] { return fHarness->HasLine("Failed to start Typara."); }, 10));
    ExpectEndAfter("Failed to start Typara.", 16000);
    fHarness.reset();
    ReleaseDatabase();
    fLock.reset();
    glinttest::StopKerndale();
  }
}

// Escape during the working steps: "Aborted by user." in red; the program ends 8 s later.
TEST_F(StarterE2ETest, AnAbortEndsTheProgramEightSecondsLater) {
  Install();
  StartService();
  fHarness = std::make_unique<TStarterHarness>(RealLibrary);
  fHarness->Starter->Start();
  ASSERT_TRUE(fHarness->Tick());
  fHarness->Starter->Abort();
  ExpectEndAfter("Aborted by user.", 8000);
  EXPECT_FALSE(fHarness->HasLine("Starting Typara..."));
}

// The record Typara passes to GetClientInterface, byte for byte.
TEST(TyparaIdentRecord, IsTheDocumentedLayout) {
  TVersionInfo info;
  ASSERT_TRUE(ReadOwnVersionInfo(info));
  std::string expected("\xA7\x00\x00\x00", 4);
  expected += '\0';  // not valid: the library marks it
  for (char c : std::string("TYCL")) expected += std::string{c, '\0'};
  for (uint16_t v : {info.ProductVersionEx.Major, info.ProductVersionEx.Minor, info.ProductVersionEx.Release,
                     info.ProductVersionEx.Build})
    expected += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  std::string name;
  for (char c : std::string("Velmora Typara 13.0")) name += std::string{c, '\0'};
  name.resize(130, '\0');
  expected += name;
  expected += std::string("\x0C\x1F\xA6\xE3\x7D\x5B\x29\x4C\x9E\x84\x7D\x1B\x2C\x6A\x0F\x53", 16);
  ASSERT_EQ(expected.size(), 167u);
  const TGlintClientIdentRecord record = TyparaIdentRecord();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record), sizeof record), expected);
  // This test program carries Typara's product version, as the program does.
  const uint16_t major = info.ProductVersionEx.Major;  // a packed field: copied, not bound
  EXPECT_EQ(major, 13);
}

}  // namespace
}  // namespace vm::typara::startertest
