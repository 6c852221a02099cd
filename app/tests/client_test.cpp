// The service client's fatal-error and lost-connection paths with a scripted library (the real
// service cannot be made to send them on cue): only the first fatal error reaches the error
// report, on the main thread; what the starter makes of them; and resets.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/tests/startertesting.h"
#include "platform/testsupport/wait.h"

namespace vm::typara::startertest {
namespace {

using S = TStarterStatus;
using vm::testing::Gate;

std::unique_ptr<IGlintLibrary> Scripted(TScriptedClient::TScript aScript) {
  return std::make_unique<TScriptedLibrary>(std::move(aScript));
}

void Serve() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(TyparaClient, OnlyTheFirstOfTwoFatalErrorsIsShown) {
  const std::u16string first = u"The service's disk is full";
  const std::u16string second = u"A second error";
  Gate disconnect;
  Gate disconnected;
  TStarterHarness h([&] {
    return Scripted([&](IGlintClient& aHost) {
      aHost.IOnConnected();
      aHost.IOnReceiveError(ecDiskFull, first.data(), static_cast<int32_t>(first.size()));
      aHost.IOnReceiveError(ecUnknown, second.data(), static_cast<int32_t>(second.size()));
      disconnect.Wait();
      aHost.IOnDisconnected();
      disconnected.Open();
    });
  });
  h.Starter->Start();
  ASSERT_TRUE(h.TickUntil([&] { return h.HasLine("Failed to connect to the font service."); }));
  EXPECT_EQ(h.Find("Failed to connect to the font service.")->Status, S::ssOops);
  ASSERT_TRUE(moduletest::TMainLoop::RunUntil([&] { return !h.Shown.empty(); }));
  Serve();
  ASSERT_EQ(h.Shown.size(), 1u);
  EXPECT_EQ(h.Shown[0].Code, ecDiskFull);
  EXPECT_EQ(h.Shown[0].Message, "The service's disk is full");
  // The starter is silent for good: its step stays 2011 and its timer is off.
  EXPECT_EQ(h.Starter->Step(), kStepFatal);
  EXPECT_FALSE(h.Starter->TimerEnabled());
  EXPECT_TRUE(h.Terminated.empty());
  // The connection's end that follows moves the status on and shows nothing more.
  disconnect.Open();
  ASSERT_TRUE(disconnected.Wait());
  Serve();
  EXPECT_EQ(TheClient->Status(), TClientStatus::csDisconnectedExternal);
  EXPECT_EQ(h.Shown.size(), 1u);
}

TEST(TyparaClient, ALostConnectionWhileReadyBecomesTheLostConnectionReport) {
  Gate lose;
  TStarterHarness h([&] {
    return Scripted([&](IGlintClient& aHost) {
      aHost.IOnConnected();
      aHost.IOnReadyToRock();
      lose.Wait();
      aHost.IOnDisconnected();
    });
  });
  h.Starter->Start();
  ASSERT_TRUE(h.TickUntil([&] { return h.Starter->Step() >= 6; }));
  EXPECT_EQ(TheClient->Status(), TClientStatus::csReadyToRock);
  lose.Open();
  ASSERT_TRUE(moduletest::TMainLoop::RunUntil([&] { return !h.Shown.empty(); }));
  Serve();
  ASSERT_EQ(h.Shown.size(), 1u);
  EXPECT_EQ(h.Shown[0].Code, ecUnknown);
  EXPECT_EQ(h.Shown[0].Message.rfind("Typara has lost the connection to the font service. Please start the font "
                                     "service again through the Dalewright utility: Typara connects again by itself "
                                     "once the service runs.",
                                     0),
            0u);
  // The fatal error is recorded first, then the library's thread moves the status on.
  EXPECT_TRUE(moduletest::TMainLoop::RunUntil(
      [] { return TheClient->Status() == TClientStatus::csDisconnectedExternal; }))
      << static_cast<int>(TheClient->Status());
}

// A service that announces its stop while the client connects: the starter reports it and the
// program ends 16 s later (the failure of step 5 does not advance); no error report.
TEST(TyparaClient, AServiceStoppingWhileConnectingEndsTheStartWithoutAReport) {
  TStarterHarness h([&] {
    return Scripted([&](IGlintClient& aHost) {
      aHost.IOnServiceStopping();
      aHost.IOnDisconnected();
    });
  });
  h.Starter->Start();
  ASSERT_TRUE(h.TickUntil([&] { return !h.Terminated.empty(); }));
  const TStatusLine* line = h.Find("Failed to connect; font service is shutting down...");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Status, S::ssFail);
  EXPECT_EQ(h.Terminated.front() - line->Time, 16000u);
  Serve();
  EXPECT_TRUE(h.Shown.empty());
}

// A client that connects but never gets ready is looked at every millisecond at first and every
// 10 ms once the wait has lasted 100 ms; a look that finds it ready brings the quick looks back.
TEST(TyparaClient, AWaitThatLastsIsLookedAtLessOften) {
  Gate ready;
  TStarterHarness h([&] {
    return Scripted([&](IGlintClient& aHost) {
      aHost.IOnConnected();
      if (ready.Wait()) aHost.IOnReadyToRock();
    });
  });
  struct Opener {
    Gate& gate;
    ~Opener() { gate.Open(); }
  } opener{ready};  // before the harness goes, whatever failed
  h.Starter->Start();
  ASSERT_TRUE(h.Tick());
  ASSERT_EQ(h.Starter->Step(), 5u) << h.Describe();
  const uint64_t waitStart = h.Now();
  for (int i = 0; i < 1000 && h.Starter->Interval() == kLookIntervalMs; ++i) ASSERT_TRUE(h.Tick());
  EXPECT_EQ(h.Starter->Interval(), kSlowLookIntervalMs);
  EXPECT_EQ(h.Now() - waitStart, kQuickLooksMs);
  EXPECT_EQ(h.Starter->Step(), 5u);
  ready.Open();
  ASSERT_TRUE(moduletest::TMainLoop::RunUntil([] { return TheClient->Status() == TClientStatus::csReadyToRock; }));
  ASSERT_TRUE(h.Tick());
  EXPECT_EQ(h.Starter->Step(), 6u);
  EXPECT_EQ(h.Starter->Interval(), kLookIntervalMs);
}

// A reset (Disconnect) leaves the client disconnected by this program; a ready signal arriving
// afterwards loads nothing, and a second Disconnect, or one on a client that never connected,
// changes nothing more.
TEST(TyparaClient, AReadySignalAfterAResetLoadsNothing) {
  moduletest::TMainLoop loop;
  std::vector<TShown> shown;
  TTyparaClient client(Scripted([](IGlintClient&) {}),
                       [&](TVMKDSErrorCode aCode, const std::string& aMessage) { shown.push_back({aCode, aMessage}); });
  EXPECT_EQ(client.Status(), TClientStatus::csIdle);
  ASSERT_TRUE(client.LoadLibrary());
  ASSERT_TRUE(client.Connect());
  EXPECT_EQ(client.Status(), TClientStatus::csConnecting);
  client.Disconnect();
  EXPECT_EQ(client.Status(), TClientStatus::csDisconnectedInternal);
  client.IOnReadyToRock();
  EXPECT_EQ(client.Status(), TClientStatus::csDisconnectedInternal);
  client.Disconnect();
  EXPECT_EQ(client.Status(), TClientStatus::csDisconnectedInternal);

  TTyparaClient idle(Scripted([](IGlintClient&) {}));
  idle.Disconnect();
  EXPECT_EQ(idle.Status(), TClientStatus::csDisconnectedInternal);
  EXPECT_EQ(idle.DisconnectReason(), TClientDisconnectReason::cdrUnknown);
  Serve();
  EXPECT_TRUE(shown.empty());
}

// Connect's refusals end in LastError texts the starter shows.
TEST(TyparaClient, ConnectFailuresSetTheLastError) {
  struct RefusingLibrary final : IGlintLibrary {
    int32_t result;
    explicit RefusingLibrary(int32_t aResult) : result(aResult) {}
    bool Load() override { return true; }
    void FinalizeAndUnload() override {}
    int32_t GetClientInterface(const TGlintClientIdentRecord*, IGlintClient*, IVMKDSClient**) override { return result; }
    bool IsServiceInstalled() override { return true; }
    bool IsServiceRunning() override { return true; }
  };
  moduletest::TMainLoop loop;
  for (const auto& [code, text] : std::vector<std::pair<int32_t, std::string>>{
           {kGlintClientExists, "Failed to get client interface, errorcode: 00000001"},
           {kGlintClientBadArguments, "Failed to get client interface, errorcode: 00000002"}}) {
    TTyparaClient client(std::make_unique<RefusingLibrary>(code));
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.LastError(), text);
  }
}

}  // namespace
}  // namespace vm::typara::startertest
