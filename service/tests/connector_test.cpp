// The pipe server connector: the status clients are told for each instance status, and whether a
// connection that completed its handshake is kept.
#include <gtest/gtest.h>

#include "service/connectors/pipeserver.h"
#include "service/kerndale/main.h"
#include "platform/clock.h"
#include "service/tests/pipeclient.h"

namespace vm {
namespace {

using pipetest::TPipeClient;

// Drives a pipe server connector directly: the tests feed it instance statuses through
// StatusChanged and observe the outcome in Status() and through clients connecting to the pipe. A
// test starts with a new instance and a started connector, but the pipe name is shared, so
// teardown has to stop the connector before the next test starts its own.
const char* kPipe = "connector-test";

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fInstance = std::make_unique<TKerndaleInstance>();
    fConnector = std::make_unique<TPipeServerConnector>(*fInstance, kPipe);
    fConnector->Start();
  }
  void TearDown() override {
    fConnector->Stop();
    // The connector was built on the instance, so it goes first.
    fConnector.reset();
    fInstance.reset();
  }
  std::unique_ptr<TKerndaleInstance> fInstance;
  std::unique_ptr<TPipeServerConnector> fConnector;
};

TEST_F(ConnectorTest, InstanceStatusesMapToClientStatuses) {
  struct Case {
    TKerndaleStatus status;
    TVMKDSStatusCode expected;
  };
  EXPECT_EQ(fConnector->Status(), scUninitialized);
  // The order of the cases matters, since one connector goes through them all: kssStopping gives
  // scStopping at first, but scFatalError once kssFatalError has been seen. A fatal error is not
  // overwritten by the shutdown that follows it.
  for (Case c : {Case{kssCreating, scStarting}, Case{kssStartingCONObjects, scStarting}, Case{kssStarting, scStarting},
                 Case{kssStarted, scReady}, Case{kssStopping, scStopping}, Case{kssStopped, scStopping},
                 Case{kssDestroyed, scStopping}, Case{kssFatalError, scFatalError}, Case{kssStopping, scFatalError},
                 Case{kssDestroyed, scFatalError}}) {
    fConnector->StatusChanged(c.status);
    EXPECT_EQ(fConnector->Status(), c.expected) << KerndaleStatusName(c.status);
  }
}

TEST_F(ConnectorTest, ARefusedConnectionGetsExactlyOneStatusAndIsClosed) {
  for (TKerndaleStatus status : {kssStarting, kssStopping}) {
    fConnector->StatusChanged(status);
    const uint32_t expected = status == kssStarting ? scStarting : scStopping;
    TPipeClient client(kPipe);
    EXPECT_EQ(client.WaitStatus(), expected);
    EXPECT_TRUE(client.WaitClosed());
    // Leaves time for a surplus status to arrive before the count is read.
    platform::SleepMs(200);
    EXPECT_EQ(client.StatusCount(), 1);
  }
}

TEST_F(ConnectorTest, ReadyAcceptsAndAFatalErrorTellsConnectedAndNewClients) {
  fConnector->StatusChanged(kssStarting);
  {
    TPipeClient early(kPipe);
    EXPECT_EQ(early.WaitStatus(), static_cast<uint32_t>(scStarting));
    EXPECT_TRUE(early.WaitClosed());
  }
  fConnector->StatusChanged(kssStarted);
  TPipeClient client(kPipe);
  EXPECT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady));
  EXPECT_FALSE(client.WaitClosed(500));

  // The error is set before the status change, because clients are told its text and code along
  // with scFatalError.
  fInstance->SetFatalError("Disk is full", ecDiskFull);
  fConnector->StatusChanged(kssFatalError);
  EXPECT_EQ(client.WaitStatus(), static_cast<uint32_t>(scFatalError));
  EXPECT_EQ(client.LastMessage(), "Disk is full");
  EXPECT_EQ(client.LastErrCode(), static_cast<uint32_t>(ecDiskFull));
  EXPECT_TRUE(client.WaitClosed());

  // A client that comes after the error is still answered with the reason, then closed.
  TPipeClient late(kPipe);
  EXPECT_EQ(late.WaitStatus(), static_cast<uint32_t>(scFatalError));
  EXPECT_EQ(late.LastMessage(), "Disk is full");
  EXPECT_TRUE(late.WaitClosed());
}

TEST_F(ConnectorTest, StoppingTellsEveryConnectedClientBeforeClosing) {
  fConnector->StatusChanged(kssStarted);
  TPipeClient a(kPipe);
  TPipeClient b(kPipe);
  // Both handshakes must be complete before stopping, or a client could be refused as a newcomer
  // instead of told as a connected one.
  ASSERT_EQ(a.WaitStatus(), static_cast<uint32_t>(scReady));
  ASSERT_EQ(b.WaitStatus(), static_cast<uint32_t>(scReady));
  fConnector->StatusChanged(kssStopping);
  // Read without waiting: the router must already be idle when StatusChanged returns.
  EXPECT_FALSE(fConnector->Router().Busy());
  EXPECT_EQ(a.WaitStatus(), static_cast<uint32_t>(scStopping));
  EXPECT_EQ(b.WaitStatus(), static_cast<uint32_t>(scStopping));
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
}

}  // namespace
}  // namespace vm
