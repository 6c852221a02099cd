// The real service program under attack on its command pipe, at sizes that suit CI: the attack
// program (programs/transport_attack.cpp, whose header gives the full-size runs by hand) against a
// "kerndale /foreground" on the test's root, which must hold and still stop cleanly afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/e2etesting.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

using servicetest::TForegroundService;

struct TAttack {
  int Status = -1;
  std::string Output;

  // The value printed as "aName: value" (empty when missing).
  std::string Text(const std::string& aName) const {
    std::istringstream in(Output);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(aName + ": ", 0) == 0) return line.substr(aName.size() + 2);
    return {};
  }
  long long Number(const std::string& aName) const {
    const std::string t = Text(aName);
    return t.empty() ? -1 : std::atoll(t.c_str());
  }
};

class TransportAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
    fService = std::make_unique<TForegroundService>("attacked");
    ASSERT_TRUE(fService->Started());
    ASSERT_TRUE(fService->WaitForLog("----- RUNNING -----")) << fService->Log();
  }
  void TearDown() override {
    if (!fService) return;
    // Whatever it went through, the service still stops in order.
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(fService->Terminate(took), 0) << fService->Log().substr(0, 20000);
    fService.reset();
  }

  static std::string Program() { return (vm::testing::TestProgramDir() / "service_transport_attack").string(); }
  static TAttack Run(const std::string& aArgs) {
    TAttack a;
    const std::string program = Program();
    a.Output = vm::testing::RunCommand(vm::testing::ShellQuote(program) + " " + aArgs + " 2>&1", &a.Status);
    a.Status = a.Status == -1 ? -1 : WEXITSTATUS(a.Status);
    return a;
  }

  std::unique_ptr<TForegroundService> fService;
};

// The service's memory limit in these attacks. AddressSanitizer's shadow memory and its 256 MiB
// quarantine grow every process far past what the service keeps without it, so under the sanitizer
// only runaway growth is caught.
// kGrowthLimitMb: how much a client that reads no answers may make the service grow;
// kAfterSlackMb: how far above its start the service may stay once that client has left (a few
// MB of the C library's per-thread heaps stay with the process; the sanitizer keeps freed memory
// in its quarantine instead of giving it back).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryLimitMb = 1024;
constexpr long kGrowthLimitMb = kMemoryLimitMb;
constexpr long kAfterSlackMb = kMemoryLimitMb;
#else
constexpr long kMemoryLimitMb = 100;
constexpr long kGrowthLimitMb = 64;
constexpr long kAfterSlackMb = 8;
#endif

// Eight connections announce 250 MiB frames before any handshake: each is refused from the
// frame's length, with nothing allocated for it.
TEST_F(TransportAttack, HugeFramesBeforeTheHandshakeLeaveTheServiceSmall) {
  const TAttack a = Run("bigframes 8 250 " + std::to_string(kMemoryLimitMb));
  EXPECT_EQ(a.Status, 0) << a.Output;
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
  EXPECT_EQ(a.Number("frames_started"), 8) << a.Output;
  EXPECT_EQ(a.Number("frames_taken"), 0) << a.Output;
  EXPECT_GT(a.Number("hwm_kb"), 0) << a.Output;
  EXPECT_LT(a.Number("hwm_kb"), kMemoryLimitMb * 1024) << a.Output;
  EXPECT_LT(a.Number("rss_peak_kb"), kMemoryLimitMb * 1024) << a.Output;
}

// Connections that end in handshake errors (a wrong answer, garbage, a packet to every node, a
// status sent to the service) are all ended and freed: threads, descriptors and maps come back.
TEST_F(TransportAttack, ConnectionsEndingInHandshakeErrorsLeaveNothingBehind) {
  const TAttack a = Run("handshakes 2000 8");
  EXPECT_EQ(a.Status, 0) << a.Output;
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
  EXPECT_EQ(a.Number("ended_by_service"), 2000) << a.Output;
  EXPECT_EQ(a.Text("still_serves"), "yes") << a.Output;
}

// Fifty clients saving and reading settings for five seconds: every request is answered in time,
// in turn with the other clients' requests, and in the order each client sent its packets.
TEST_F(TransportAttack, ManyClientsAreServedFairlyAndInOrder) {
  const TAttack a = Run("settings 50 5 5000 " + std::to_string(kMemoryLimitMb));
  EXPECT_EQ(a.Status, 0) << a.Output;
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
  EXPECT_EQ(a.Number("clients_served"), 50) << a.Output;
  EXPECT_GT(a.Number("requests"), 0) << a.Output;
  EXPECT_EQ(a.Number("answered"), a.Number("requests")) << a.Output;
  EXPECT_EQ(a.Number("stale_answers"), 0) << a.Output;
  EXPECT_LT(a.Number("max_wait_ms"), 5000) << a.Output;
  // Served in turn: no client's requests wait behind an unbounded number of newer ones.
  EXPECT_GE(a.Number("max_overtaken"), 0) << a.Output;
  EXPECT_GE(a.Number("worst_client_median_overtaken"), 0) << a.Output;
  EXPECT_LE(a.Number("worst_client_median_overtaken"), 4 * 50) << a.Output;
}

// One client writes 200,000 requests and reads none of the answers: the service stops reading it
// while its answers wait instead of queuing them all, answers another client meanwhile, and gives
// back what the flooder cost once it has left.
TEST_F(TransportAttack, AClientThatReadsNoAnswersIsHeldBackAndCostsLittle) {
  const TAttack a = Run("flood 200000 " + std::to_string(kGrowthLimitMb) + " " + std::to_string(kAfterSlackMb));
  EXPECT_EQ(a.Status, 0) << a.Output;
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
  EXPECT_EQ(a.Text("blocked"), "yes") << a.Output;
  EXPECT_LT(a.Number("written"), 200000) << a.Output;
  EXPECT_LT(a.Number("growth_kb"), kGrowthLimitMb * 1024) << a.Output;
  EXPECT_EQ(a.Text("other_answered"), "yes") << a.Output;
  EXPECT_LE(a.Number("rss_after_kb"), a.Number("rss_before_kb") + kAfterSlackMb * 1024) << a.Output;
}

// Sixty-four connections of the service's own user that never start their handshake, twice in a
// row: a client that connects next is served at once each time, and the silent ones are closed
// (turned away, or at the deadline for a client's identification) within seconds.
TEST_F(TransportAttack, SilentConnectionsDoNotKeepAClientOut) {
  const TAttack a = Run("silent 64 2 2000");
  EXPECT_EQ(a.Status, 0) << a.Output;
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
  EXPECT_LE(a.Number("slowest_handshake_ms"), 2000) << a.Output;
  EXPECT_EQ(a.Number("not_closed"), 0) << a.Output;
  EXPECT_GT(a.Number("turned_away"), 0) << a.Output;
  EXPECT_GT(a.Number("closed_at_deadline"), 0) << a.Output;
  EXPECT_LT(a.Number("last_closed_ms"), 10000) << a.Output;
}

// One program that keeps as many connections as it can, each through its handshake and then idle,
// gets no more than its share of the places: the service turns it away while places are left, and
// a client of another program (this test) is served meanwhile.
TEST_F(TransportAttack, IdleConnectionsOfOneProgramLeaveRoomForAnother) {
  vm::testing::TestProcess::Options options;
  options.pipeInput = true;
  options.killOnDestroy = true;
  vm::testing::TestProcess holder({Program(), "hold", "64"}, options);
  ASSERT_TRUE(holder.Started());
  TAttack a;
  for (std::string line; holder.ReadLine(line) && line != "holding";) a.Output += line + "\n";
  EXPECT_EQ(a.Text("turned_away"), "yes") << a.Output;
  EXPECT_LT(a.Number("held"), 64) << a.Output;
  {
    class TOtherProgram : public e2etest::TE2EClient {
     public:
      TOtherProgram() { Connect(); }
      std::unique_ptr<pipetest::TCollectorNode> Cycle = AddNode("CMGR");
    } other;
    EXPECT_EQ(other.WaitStatus(), static_cast<uint32_t>(scReady)) << a.Output;
  }
  holder.CloseInput();
  std::string line;
  while (holder.ReadLine(line)) a.Output += line + "\n";
  EXPECT_EQ(a.Text("result"), "held") << a.Output;
}

// A member of the group admitted to the pipe who is not root ("nobody", whose group is admitted)
// asks the service, which runs as root, to index folders: one only root may read is refused with
// the reason, one the user may read is taken.
class AdmittedGroupMember : public TransportAttack {
 protected:
  void SetUp() override {
    if (!platform::IsSuperUser()) GTEST_SKIP() << "only root can act as another user";
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
    ASSERT_TRUE(key && key->WriteString(kPipeAdmittedGroupValue, "nogroup"));
    TransportAttack::SetUp();
    // The member reaches the pipe's socket file through the test's root.
    namespace fs = std::filesystem;
    for (const fs::path& p : {vm::testing::TestRoot(), platform::FolderPath(platform::Folder::Runtime)})
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  }
  void TearDown() override {
    TransportAttack::TearDown();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false))
      key->DeleteValue(kPipeAdmittedGroupValue);
  }
};

TEST_F(AdmittedGroupMember, AddsOnlyFoldersItMayRead) {
  namespace fs = std::filesystem;
  const fs::path rootOnly = vm::testing::TestRoot() / "root only";
  const fs::path shared = vm::testing::TestRoot() / "shared";
  for (const fs::path& folder : {rootOnly, shared})
    e2etest::CopyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "font.ttf");
  fs::permissions(rootOnly, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec,
                  fs::perm_options::replace);
  const TAttack refused = Run("libadd " + vm::testing::ShellQuote(rootOnly.string()));
  EXPECT_EQ(refused.Text("answer"), "ERRA Cannot read the folder \"" + rootOnly.string() + "/\": Permission denied")
      << refused.Output;
  const TAttack taken = Run("libadd " + vm::testing::ShellQuote(shared.string()));
  EXPECT_EQ(taken.Text("answer"), "LIST") << taken.Output;
  EXPECT_EQ(e2etest::MainSql("SELECT path FROM library ORDER BY id;"), shared.string() + "/\n");
}

}  // namespace
}  // namespace vm
