// The shares of the command pipe's places, against the real service on its real socket: programs
// that keep every connection they get, each through its handshake and then idle, never keep out
// another program of the same user.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/connectors/pipeserver.h"
#include "service/tests/e2etesting.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using servicetest::TForegroundService;

// One program holding connections: the attack program's "hold" mode, which keeps what it got
// until its input ends and prints "held: N" and "turned_away: yes|no" before "holding".
class THolder {
 public:
  THolder(const fs::path& aProgram, int aConnections) {
    vm::testing::TestProcess::Options options;
    options.pipeInput = true;
    options.killOnDestroy = true;
    fProcess = std::make_unique<vm::testing::TestProcess>(
        std::vector<std::string>{aProgram.string(), "hold", std::to_string(aConnections)}, options);
    if (!fProcess->Started()) return;
    for (std::string line; fProcess->ReadLine(line) && line != "holding";) fOutput += line + "\n";
  }
  ~THolder() { Release(); }
  void Release() {
    if (!fProcess || fReleased) return;
    fReleased = true;
    fProcess->CloseInput();
    for (std::string line; fProcess->ReadLine(line);) fOutput += line + "\n";
  }
  std::string Text(const std::string& aName) const {
    std::istringstream in(fOutput);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(aName + ": ", 0) == 0) return line.substr(aName.size() + 2);
    return {};
  }
  long Held() const {
    const std::string t = Text("held");
    return t.empty() ? -1 : std::stol(t);
  }
  const std::string& Output() const { return fOutput; }

 private:
  std::unique_ptr<vm::testing::TestProcess> fProcess;
  std::string fOutput;
  bool fReleased = false;
};

class ConnectionShares : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
    fService = std::make_unique<TForegroundService>("shares");
    ASSERT_TRUE(fService->Started());
    ASSERT_TRUE(fService->WaitForLog("----- RUNNING -----")) << fService->Log();
  }
  void TearDown() override {
    if (!fService) return;
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(fService->Terminate(took), 0) << fService->Log().substr(0, 20000);
    fService.reset();
  }
  static fs::path AttackProgram() { return vm::testing::TestProgramDir() / "service_transport_attack"; }
  // The attack program under another file name: to the service, another program.
  static fs::path SecondProgram() {
    const fs::path copy = vm::testing::TestRoot() / "second-leaker";
    std::error_code ec;
    fs::copy_file(AttackProgram(), copy, fs::copy_options::overwrite_existing, ec);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, ec);
    return copy;
  }
  // Whether a client of this test program (a third program) completes its handshake.
  static bool AnotherProgramIsServed() {
    class TOtherProgram : public e2etest::TE2EClient {
     public:
      TOtherProgram() { Connect(); }
      std::unique_ptr<pipetest::TCollectorNode> Cycle = AddNode("CMGR");
    } other;
    return other.WaitStatus() == static_cast<uint32_t>(scReady);
  }

  std::unique_ptr<TForegroundService> fService;
};

// Two programs that each try to keep every place: the first is turned away with places left, so
// is the second, and together they hold fewer than all the places; a third program is served
// while they hold theirs, and again after one of them has let go.
TEST_F(ConnectionShares, TwoLeakingProgramsLeaveRoomForAThird) {
  const int places = static_cast<int>(kDefaultPipeMaxConnections);
  THolder first(AttackProgram(), places);
  ASSERT_FALSE(first.Text("held").empty()) << first.Output();
  EXPECT_EQ(first.Text("turned_away"), "yes") << first.Output();
  THolder second(SecondProgram(), places);
  ASSERT_FALSE(second.Text("held").empty()) << second.Output();
  EXPECT_EQ(second.Text("turned_away"), "yes") << second.Output();
  EXPECT_GT(second.Held(), 0) << "the second program got nothing:\n" << second.Output();
  EXPECT_LT(first.Held() + second.Held(), places) << first.Output() << second.Output();
  // The first keeps the larger part: it came when every place was free.
  EXPECT_GT(first.Held(), second.Held());

  EXPECT_TRUE(AnotherProgramIsServed()) << first.Output() << second.Output();
  // Its place is given back when it leaves: the next one is served as well.
  EXPECT_TRUE(AnotherProgramIsServed());

  second.Release();
  EXPECT_EQ(second.Text("result"), "held") << second.Output();
  EXPECT_TRUE(AnotherProgramIsServed());
  first.Release();
  EXPECT_EQ(first.Text("result"), "held") << first.Output();
}

}  // namespace
}  // namespace vm
