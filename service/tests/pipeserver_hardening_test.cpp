// The pipe server connector's limits: the number of connections it serves at once (a machine
// setting), and a listener that fails while the service runs turning the service fatal.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testsupport/wait.h"
#include "platform/tests/listenerfault.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/tests/pipeclient.h"

namespace vm {
namespace {

using pipetest::TPipeClient;

// Runs a pipe server connector inside the test process on one fixed pipe name and talks to it
// through in-process clients. Start builds the instance first, since the connector refers to it,
// and then reports the started status; TearDown takes them apart in reverse and deletes the
// connection limit from the machine registry, so that one test's setting does not reach the next.
const char* kPipe = "pipeserver-hardening";

class PipeServerHardening : public ::testing::Test {
 protected:
  void Start() {
    fInstance = std::make_unique<TKerndaleInstance>();
    fConnector = std::make_unique<TPipeServerConnector>(*fInstance, kPipe);
    fConnector->Start();
    fConnector->StatusChanged(kssStarted);
  }
  void TearDown() override {
    // The connector is null when a test ended between its two starts.
    if (fConnector) fConnector->Stop();
    fConnector.reset();
    fInstance.reset();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                                platform::RegistryAccess::ReadWrite))
      key->DeleteValue(kPipeMaxConnectionsValue);
  }
  std::unique_ptr<TKerndaleInstance> fInstance;
  std::unique_ptr<TPipeServerConnector> fConnector;
};

TEST_F(PipeServerHardening, ConnectionsBeyondTheSettingAreRefusedWithAReason) {
  Start();
  EXPECT_EQ(fConnector->SocketServer().MaxConnections(), kDefaultPipeMaxConnections);
  // The limit is written while no connector exists, and the one built afterwards picks it up.
  fConnector.reset();
  fInstance.reset();

  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteInteger(kPipeMaxConnectionsValue, 1));
  Start();
  EXPECT_EQ(fConnector->SocketServer().MaxConnections(), 1u);
  TPipeClient first(kPipe);
  // Ready means that the first client holds the one place, so the second is the one refused.
  ASSERT_EQ(first.WaitStatus(), static_cast<uint32_t>(scReady));
  TPipeClient second(kPipe);
  EXPECT_EQ(second.WaitStatus(), static_cast<uint32_t>(scFatalError));
  EXPECT_EQ(second.LastMessage(), "Handshake error: Too many connections to Kerndale (at most 1). Try again later.");
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_FALSE(first.WaitClosed(200));  // the first is still served
}

TEST_F(PipeServerHardening, AListenerThatFailsTurnsTheServiceFatal) {
  Start();
  ASSERT_TRUE(testing::BreakPipeListener(kPipe));
  // The status may follow the break with a delay, hence the wait; the next check then prints the
  // actual status if time ran out.
  EXPECT_TRUE(testing::WaitUntil([&] { return fInstance->Status() == kssFatalError; }));
  EXPECT_EQ(fInstance->Status(), kssFatalError);
  EXPECT_NE(fInstance->LastError().find("The command pipe's listener failed"), std::string::npos)
      << fInstance->LastError();
}

}  // namespace
}  // namespace vm
