// The proxy program against the real service on the test's root, with a private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clientlib/tests/glinthost.h"
#include "clientlib/tests/sessionhost.h"
#include "platform/paths.h"
#include "platform/testsupport/privatebus.h"
#include "proxy/tests/proxyhost.h"
#include "platform/servicemanager.h"
#include "platform/sessionbus.h"
#include "proxy/ferrywick/appmessages.h"
#include "proxy/ferrywick/main.h"
#include "platform/sessionfonts.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

using vm::testing::RunCommand;
using vm::testing::ShellQuote;
using vm::testing::TestProcess;
using vm::testing::WaitUntil;
using vm::testing::PrivateSessionBus;
using proxytest::TProxy;

std::string ServiceLog() {
  const auto log = std::filesystem::path(getenv("VELMORA_ROOT")) / "var/lib/Velmora/Logs/VMkds.log";
  return RunCommand("cat " + ShellQuote(log.string()) + " 2>/dev/null");
}
size_t Count(const std::string& aText, const std::string& aWhat) {
  size_t n = 0;
  for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
  return n;
}
bool StartService() {
  const size_t before = Count(ServiceLog(), "----- RUNNING -----");
  if (glinttest::Kerndale("/start") != 0) return false;
  return WaitUntil([&] { return Count(ServiceLog(), "----- RUNNING -----") > before; });
}

// The proxy retries every 400 ms here (4 s by default), against the service of the test's root,
// on a private session bus. Whatever happens, the proxy, the service and the bus are gone after.
class FerrywickTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kRetryMs = 400;
  void SetUp() override {
    // A bus that other users may reach, when this test can act as another user.
    fBus = std::make_unique<PrivateSessionBus>(platform::IsSuperUser());
    ASSERT_TRUE(fBus->Ok());
    setenv("VELMORA_FERRYWICK_TRACE", "1", 1);
    setenv("VELMORA_FERRYWICK_RETRY_MS", std::to_string(kRetryMs).c_str(), 1);
    ASSERT_EQ(glinttest::Kerndale("/install /silent"), 0);
    ASSERT_TRUE(StartService());
  }
  void TearDown() override {
    fProxy.reset();
    glinttest::StopKerndale();
    unsetenv("VELMORA_FERRYWICK_TRACE");
    unsetenv("VELMORA_FERRYWICK_RETRY_MS");
    fBus.reset();
  }

  std::unique_ptr<PrivateSessionBus> fBus;
  std::unique_ptr<TProxy> fProxy;
};

TEST_F(FerrywickTest, StaysConnectedReconnectsAfterTheServiceDiesAndShutsDownOnItsOwnMessage) {
  // Left alone, the proxy tries again every 4 seconds.
  const TFerrywickTiming standard;
  EXPECT_EQ(standard.AttemptDelayMs + standard.RetryDelayMs, 4000u);

  glinttest::TGlintLibrary& lib = glinttest::TGlintLibrary::Shared();
  ASSERT_TRUE(lib.IsProxyRunning);
  EXPECT_FALSE(lib.IsProxyRunning());

  fProxy = std::make_unique<TProxy>();
  TProxy& proxy = *fProxy;
  ASSERT_GT(proxy.WaitLine("listening"), 0u) << proxy.Lines();
  ASSERT_GT(proxy.WaitLine("state connected to kerndale"), 0u) << proxy.Lines();
  EXPECT_TRUE(lib.IsProxyRunning());
  EXPECT_TRUE(WaitUntil([&] { return lib.IsProxyConnected(); }));

  // The service dies: the proxy notices, drops its connection and tries again at its interval.
  const int pid = glinttest::KerndalePid();
  ASSERT_GT(pid, 1);
  vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
  ASSERT_GT(proxy.WaitLine("state connection disconnected"), 0u) << proxy.Lines();
  EXPECT_TRUE(WaitUntil([&] { return !lib.IsProxyConnected(); }));
  const uint64_t first = proxy.WaitLine("state connection to kerndale");
  ASSERT_GT(first, 0u) << proxy.Lines();
  ASSERT_GT(proxy.WaitLine("state connect failed"), 0u) << proxy.Lines();
  const uint64_t second = proxy.WaitLine("state connection to kerndale");
  ASSERT_GT(second, first) << proxy.Lines();
  EXPECT_GE(second - first, kRetryMs) << proxy.Lines();
  EXPECT_TRUE(lib.IsProxyRunning());
  EXPECT_FALSE(lib.IsProxyConnected());

  // Back again: the proxy reconnects.
  ASSERT_TRUE(StartService());
  ASSERT_GT(proxy.WaitLine("state connected to kerndale"), 0u) << proxy.Lines();
  EXPECT_TRUE(WaitUntil([&] { return lib.IsProxyConnected(); }));

  // Shut-down for every program is not for the proxy; for "KDSP" it is.
  std::string error;
  ASSERT_TRUE(platform::PostAppMessage(kAppTargetEveryone, kAppCommandShutdown, error)) << error;
  ASSERT_GT(proxy.WaitLine("message ignored: not for this program"), 0u) << proxy.Lines();
  ASSERT_TRUE(platform::PostAppMessage(kAppTargetProxy, kAppCommandShutdown, error)) << error;
  ASSERT_GT(proxy.WaitLine("message shutdown"), 0u) << proxy.Lines();
  const int status = proxy.WaitEnd();
  EXPECT_EQ(vm::testing::TestProcess::ExitCode(status), 0) << status << "\n" << proxy.Lines();
  EXPECT_NE(proxy.LastLine().find(" ended"), std::string::npos) << proxy.Lines();
  EXPECT_FALSE(lib.IsProxyRunning());
  EXPECT_FALSE(lib.IsProxyConnected());
}

// One broadcast sent by the helper program as the user aUid (through setpriv, so only as root);
// its bus connection stays open while the object lives.
class TOtherUserSender {
 public:
  TOtherUserSender(uint32_t aUid, const std::vector<std::string>& aArgs)
      : fProcess(Command(aUid, aArgs), {true, true}) {}
  bool Sent() {
    std::string line;
    return fProcess.ReadLine(line, 30000) && line == "sent";
  }

 private:
  static std::vector<std::string> Command(uint32_t aUid, const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + std::to_string(aUid),
                                  "--regid=" + std::to_string(aUid), "--clear-groups", "--",
                                  (vm::testing::TestProgramDir() / "proxy_busmessage").string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return argv;
  }
  TestProcess fProcess;
};

TEST_F(FerrywickTest, FontChangesAndMessagesOfTheOwnUserAreObeyedAndThoseOfOthersIgnored) {
  fProxy = std::make_unique<TProxy>();
  TProxy& proxy = *fProxy;
  ASSERT_GT(proxy.WaitLine("listening"), 0u) << proxy.Lines();
  ASSERT_GT(proxy.WaitLine("state connected to kerndale"), 0u) << proxy.Lines();
  ASSERT_GT(proxy.WaitLine("font changes watched"), 0u) << proxy.Lines();

  // A font change of this user reaches the library's font status monitor.
  std::string error;
  ASSERT_TRUE(platform::PostFontChange(error)) << error;
  ASSERT_GT(proxy.WaitLine("font change passed on"), 0u) << proxy.Lines();

  if (!platform::IsSuperUser()) GTEST_SKIP() << "acting as another user needs root; the user check is tested in appmessages_test";
  // Another user's font change and shut-down are ignored; the proxy goes on.
  constexpr uint32_t kNobody = 65534;
  {
    TOtherUserSender change(kNobody, {"fontchange"});
    ASSERT_TRUE(change.Sent());
    ASSERT_GT(proxy.WaitLine("font change ignored: sender is not this user (user 65534)"), 0u) << proxy.Lines();
  }
  {
    TOtherUserSender shutdown(kNobody, {"app", "KDSP", "SHTD"});
    ASSERT_TRUE(shutdown.Sent());
    ASSERT_GT(proxy.WaitLine("message ignored: sender is not this user (user 65534)"), 0u) << proxy.Lines();
  }
  // Still there: its own user's font change is still passed on, and its own user's shut-down ends it.
  ASSERT_TRUE(platform::PostFontChange(error)) << error;
  ASSERT_GT(proxy.WaitLine("font change passed on"), 0u) << proxy.Lines();
  ASSERT_TRUE(platform::PostAppMessage(kAppTargetProxy, kAppCommandShutdown, error)) << error;
  ASSERT_GT(proxy.WaitLine("message shutdown"), 0u) << proxy.Lines();
  const int status = proxy.WaitEnd();
  EXPECT_EQ(vm::testing::TestProcess::ExitCode(status), 0) << status << "\n" << proxy.Lines();
}

}  // namespace
}  // namespace vm
