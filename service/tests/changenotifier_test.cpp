// The change notifier: listener order and failures, and — in a running instance with the pipe
// server — pushes reaching the clients that asked for them, next to GSET and SSET.
#include <gtest/gtest.h>

#include <vector>

#include "common/oop/patterns/singleton.h"
#include "common/threading/mrewsync.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/payloads/changenotifier.h"
#include "common/vmkdsapi/payloads/cyclemanager.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/settings.h"
#include "service/pipenodes/changenotifier.h"
#include "service/pipenodes/cyclemanager.h"
#include "service/pipenodes/settings.h"
#include "platform/clock.h"
#include "platform/testsupport/wait.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/pipeclient.h"

namespace vm {
namespace {

struct Recorder {
  std::vector<std::string>* log;
  std::string name;
  bool raise = false;
  void Group(uint32_t aSource, uint32_t aDest) {
    log->push_back(name + " " + std::to_string(aSource) + " " + std::to_string(aDest));
    if (raise) throw Exception("listener failed");
  }
};

TEST(ChangeNotifierTest, ListenersRunInOrderOncePerRegistrationAndAFailureEndsTheBroadcast) {
  TKerndaleInstance instance;
  TChangeNotifier notifier(instance);
  std::vector<std::string> log;
  Recorder a{&log, "a"}, b{&log, "b"};
  const auto ea = TGroupChangedEvent::Of<&Recorder::Group>(&a);
  const auto eb = TGroupChangedEvent::Of<&Recorder::Group>(&b);
  notifier.AddGroupChangeNotifier(ea);
  notifier.AddGroupChangeNotifier(eb);
  notifier.AddGroupChangeNotifier(ea);
  Recorder never{&log, "never"};
  notifier.RemoveGroupChangeNotifier(TGroupChangedEvent::Of<&Recorder::Group>(&never));  // never added
  notifier.BroadcastGroupChange(0, 0xFFFFFFFFu);
  EXPECT_EQ(log, (std::vector<std::string>{"a 0 4294967295", "b 0 4294967295", "a 0 4294967295"}));

  log.clear();
  notifier.RemoveGroupChangeNotifier(ea);
  a.raise = true;
  notifier.AddGroupChangeNotifier(ea);  // list: b, a, a
  b.raise = true;
  EXPECT_THROW(notifier.BroadcastGroupChange(1, 2), Exception);
  EXPECT_EQ(log, (std::vector<std::string>{"b 1 2"}));
  b.raise = false;
  a.raise = false;
  log.clear();
  notifier.BroadcastGroupChange(3, 4);  // the lock was released
  EXPECT_EQ(log.size(), 3u);
}

// The service's host with its connector, the settings, change notifier and cycle manager modules
// and their nodes, started against the test's own root.
class RunningServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::LoadSQLite();
    ASSERT_EQ(CreateBaseDatabases(), 3);
    CreateKerndaleRegistries();
    CreatePipeServerNodeRegistry();
    TAbstractKerndaleConnector::Register<TPipeServerConnector>();
    TAbstractKerndaleModule::Register<TCycleManager>();
    TAbstractKerndaleModule::Register<TServiceSettings>();
    TAbstractKerndaleModule::Register<TChangeNotifier>();
    TPipeServerNode::Register<TPipeChangeNotifierNode>();
    TPipeServerNode::Register<TPipeCycleManager>();
    TPipeServerNode::Register<TVMKDSSettingsNode>();
    fInstance = std::make_unique<TKerndaleInstance>();
    fInstance->StartService();
    vm::testing::WaitUntil([&] { return fInstance->Status() >= kssStarted; });
    ASSERT_EQ(fInstance->Status(), kssStarted) << fInstance->LastError();
  }
  void TearDown() override {
    if (fInstance) fInstance->StopService();
    fInstance.reset();
    FreePipeServerNodeRegistry();
    FreeKerndaleRegistries();
    // A stopped instance switches the program's garbage collector off: the next test gets a new one.
    if (TGarbageCollector::Assigned()) TGarbageCollector::FreeInstance();
    ResetFreedSingletons();
  }
  std::unique_ptr<TKerndaleInstance> fInstance;
};

TEST_F(RunningServiceTest, ClientsGetReadySettingsAndTheNotificationsTheyAskedFor) {
  const std::string pipe(kVMKDSPipeName);
  pipetest::TPipeClient asked(pipe);
  pipetest::TPipeClient silent(pipe);
  ASSERT_EQ(asked.WaitStatus(), static_cast<uint32_t>(scReady));
  ASSERT_EQ(silent.WaitStatus(), static_cast<uint32_t>(scReady));

  // SSET then GSET from the other client returns the change.
  class TClient : public TCustomSettings {
   public:
    void SaveChanges() override {}
  } change;
  change.WriteString("typara", "theme", "dark");
  asked.Settings->Request("SSET", change.SerializeDirty());
  // The two clients' connections are served apart: GSET is asked again until it shows the change.
  TVMKDSCommandRef answer;
  bool shown = false;
  vm::testing::WaitUntil([&] {
    silent.Settings->Request("GSET");
    answer = silent.Settings->Next();
    if (!answer) return true;  // no answer at all: fails below
    TClient read;
    read.Deserialize(std::string_view(reinterpret_cast<const char*>(answer->Data()), answer->DataSize()));
    shown = read.ReadString("typara", "theme", "") == "dark";
    return shown;
  });
  ASSERT_TRUE(answer) << "no answer to GSET";
  ASSERT_TRUE(shown) << "the SSET never showed in GSET";
  EXPECT_EQ(answer->CommandSig(), MakeSignature("GSET"));
  // The table follows once the store's writer has had its turn at the main database.
  EXPECT_TRUE(vm::testing::WaitUntil([] {
    return dbtest::RunSQLiteCLI(TMainDBMgr::Path(), "SELECT value FROM settings WHERE section='typara';") == "dark\n";
  }));

  // Only the client that registered hears a group change.
  asked.Notifier->Request("REGN");
  asked.Notifier->Request("REGN");
  auto& notifier = fInstance->GetModule<TChangeNotifier>();
  TVMKDSCommandRef push;
  for (int i = 0; i < 50 && !push; ++i) {
    notifier.BroadcastGroupChange(3, 4);
    push = asked.Notifier->Next(200);
  }
  ASSERT_TRUE(push);
  EXPECT_EQ(push->CommandSig(), MakeSignature("GCHG"));
  ASSERT_EQ(push->DataSize(), 8u);
  TGroupChangedPayload groups;
  ASSERT_TRUE(ReadPayload(*push, groups));
  EXPECT_EQ(groups.SourceGroup, 3u);
  EXPECT_EQ(groups.DestGroup, 4u);
  EXPECT_FALSE(silent.Notifier->Next(1000));

  // The cycle report over the pipe.
  asked.Cycle->Request("CINF", WritePayload(TCycleInfoRequestPayload{7}));
  TVMKDSCommandRef info = asked.Cycle->Next();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->CommandSig(), MakeSignature("IRDY"));
  TCycleInfoReadyPayload ready;
  ASSERT_TRUE(ReadPayload(*info, ready));
  EXPECT_EQ(ready.RequestId, 7);
  EXPECT_EQ(info->DataSize(), 4 + 4 + 2 * Utf16Length(ready.Report) + 1);  // nothing behind the zero byte
  EXPECT_EQ(ready.Terminator, 0);
  EXPECT_NE(ready.Report.find("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vm
