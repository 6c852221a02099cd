// The module and connector framework driven by a real instance thread: phase order, the reaction
// to failing modules and connectors, status dispatch, GetModule, and the stop that times out.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/oop/patterns/singleton.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/watchdog.h"
#include "platform/testsupport/wait.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/connectors.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/kerndale/modules.h"

namespace vm {
namespace {

vm::testing::Watched<std::vector<std::string>> gEvents;
std::string gFailIn;          // "<Class>.<Phase>" that raises
int gStopDelayMs = 0;         // how long TModuleC::Stop holds the stop up (0: it does not)
vm::testing::Gate* gStopGate = nullptr;  // with gStopDelayMs, opening it ends the wait early
std::string gGetModuleResult;  // what TModuleB found in Load

void Record(std::string aEvent) {
  gEvents.Update([&](std::vector<std::string>& aEvents) { aEvents.push_back(std::move(aEvent)); });
}

std::vector<std::string> Events() { return gEvents.Get(); }

template <class Self>
class TRecordingModule : public TKerndaleModule {
 public:
  using TKerndaleModule::TKerndaleModule;
  void Load() override { Step("Load"); }
  void Start() override { Step("Start"); }
  void Stop() override { Step("Stop"); }
  void Unload() override { Step("Unload"); }
  void ModulesStarted() override { Step("ModulesStarted"); }
  void ModulesStopped() override { Step("ModulesStopped"); }
  ~TRecordingModule() override { Record(std::string(Self::kClassName) + ".Free"); }

 protected:
  void Step(const std::string& aPhase) {
    Record(std::string(Self::kClassName) + "." + aPhase);
    if (gFailIn == std::string(Self::kClassName) + "." + aPhase) RaiseError(aPhase + ": failed on purpose");
  }
};

class TModuleA : public TRecordingModule<TModuleA> {
  VM_CLASS(TModuleA, EKerndaleModuleException)
  explicit TModuleA(TKerndaleInstance& aService) : TRecordingModule(aService) { Record("TModuleA.Create"); }
};

class TModuleB : public TRecordingModule<TModuleB> {
  VM_CLASS(TModuleB, EKerndaleModuleException)
  explicit TModuleB(TKerndaleInstance& aService) : TRecordingModule(aService) { Record("TModuleB.Create"); }
  void Load() override {
    TRecordingModule::Load();
    gGetModuleResult = std::string(fService.GetModule<TModuleA>().ClassName());
    try {
      fService.GetModule<TKerndaleModule>();  // a base class of running modules is not a running module
    } catch (const EKerndaleException& e) {
      gGetModuleResult += std::string("|") + e.what();
    }
  }
};

class TModuleC : public TRecordingModule<TModuleC> {
  VM_CLASS(TModuleC, EKerndaleModuleException)
  explicit TModuleC(TKerndaleInstance& aService) : TRecordingModule(aService) { Record("TModuleC.Create"); }
  void Stop() override {
    if (gStopDelayMs > 0 && gStopGate) gStopGate->Wait(std::chrono::milliseconds(gStopDelayMs));
    TRecordingModule::Stop();
  }
};

class TConnectorX : public TKerndaleConnector {
  VM_CLASS(TConnectorX, EKerndaleConnectorException)
  using TKerndaleConnector::TKerndaleConnector;
  void Start() override { Record("TConnectorX.Start"); }
  void Stop() override { Record("TConnectorX.Stop"); }
  void ModulesLoaded() override { Record("TConnectorX.ModulesLoaded"); }
  void ModulesUnloaded() override {
    Record("TConnectorX.ModulesUnloaded");
    RaiseError("ModulesUnloaded: failed on purpose");
  }
  void StatusChanged(TKerndaleStatus aNewStatus) override {
    Record("status " + std::string(KerndaleStatusName(aNewStatus)));
  }
  ~TConnectorX() override { Record("TConnectorX.Free"); }
};

class TConnectorY : public TKerndaleConnector {
  VM_CLASS(TConnectorY, EKerndaleConnectorException)
  using TKerndaleConnector::TKerndaleConnector;
  void ModulesUnloaded() override { Record("TConnectorY.ModulesUnloaded"); }
};

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.Set({});
    gFailIn.clear();
    gStopDelayMs = 0;
    gStopGate = &fStopGate;
    gGetModuleResult.clear();
    const TSQLiteLibraryCheck check = CheckAndLoadSQLiteLibrary(KerndaleSQLiteLibraryPath());
    ASSERT_TRUE(check.Ok) << check.Error;
    CreateBaseDatabases();
    CreateKerndaleRegistries();
    TAbstractKerndaleConnector::Register<TConnectorX>();
    TAbstractKerndaleConnector::Register<TConnectorY>();
    TAbstractKerndaleModule::Register<TModuleA>();
    TAbstractKerndaleModule::Register<TModuleB>();
    TAbstractKerndaleModule::Register<TModuleC>();
  }

  void TearDown() override {
    fStopGate.Open();
    gStopGate = nullptr;
    TWatchDog::Disarm();
    FreeKerndaleRegistries();
    // A stopped instance switches the program's garbage collector off: the next test gets a new one.
    if (TGarbageCollector::Assigned()) TGarbageCollector::FreeInstance();
    ResetFreedSingletons();
  }

  // Starts an instance and waits until it runs or has failed.
  std::unique_ptr<TKerndaleInstance> StartInstance() {
    auto instance = std::make_unique<TKerndaleInstance>();
    instance->StartService();
    // The instance reports its status to no one before its connectors exist: its status is read.
    vm::testing::WaitUntil([&] { return instance->Status() == kssStarted || instance->Status() == kssFatalError; });
    return instance;
  }

  vm::testing::Gate fStopGate;

  // The events of objects (not statuses) in order.
  static std::vector<std::string> Phases() {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
      if (!e.starts_with("status ")) out.push_back(e);
    }
    return out;
  }
};

TEST_F(ModulesTest, PhasesRunInRegistryOrderUpAndReverseOrderDown) {
  auto instance = StartInstance();
  ASSERT_EQ(instance->Status(), kssStarted) << instance->LastError();
  instance->StopService();
  EXPECT_EQ(instance->Status(), kssStoppedService);
  EXPECT_FALSE(instance->MutexHeld());
  instance.reset();

  const std::vector<std::string> expected = {
      "TConnectorX.Start",
      "TModuleA.Create", "TModuleB.Create", "TModuleC.Create",
      "TModuleA.Load", "TModuleB.Load", "TModuleC.Load",
      "TConnectorX.ModulesLoaded",
      "TModuleA.Start", "TModuleB.Start", "TModuleC.Start",
      "TModuleA.ModulesStarted", "TModuleB.ModulesStarted", "TModuleC.ModulesStarted",
      "TModuleC.Stop", "TModuleB.Stop", "TModuleA.Stop",
      "TModuleA.ModulesStopped", "TModuleB.ModulesStopped", "TModuleC.ModulesStopped",
      "TModuleC.Unload", "TModuleB.Unload", "TModuleA.Unload",
      // The first connector's failure does not keep the second from hearing the event.
      "TConnectorX.ModulesUnloaded", "TConnectorY.ModulesUnloaded",
      "TModuleC.Free", "TModuleB.Free", "TModuleA.Free",
      "TConnectorX.Stop", "TConnectorX.Free"};
  EXPECT_EQ(Phases(), expected);
  EXPECT_EQ(gGetModuleResult, "TModuleA|Module \"TKerndaleModule\" does not exist!");

  // The connector exists from the connector phase on and hears every later status in the order of
  // a normal life (the control thread's 9/10 may interleave with the instance thread's first ones).
  std::vector<std::string> statuses;
  for (const std::string& e : Events()) {
    if (e.starts_with("status ") && e != "status kssStartingService" && e != "status kssStartedService")
      statuses.push_back(e.substr(7));
  }
  const std::vector<std::string> expectedStatuses = {
      "kssStartingCONObjects", "kssCreatingSVCObjects", "kssCreatedSVCObjects",
      "kssLoadingSVCObjects", "kssLoadedSVCObjects", "kssStartingSVCObjects", "kssStartedSVCObjects",
      "kssStarted", "kssStoppingService", "kssStopping", "kssStoppingSVCObjects", "kssStoppedSVCObjects",
      "kssUnloadingSVCObjects", "kssUnloadedSVCObjects", "kssDestroyingSVCObjects", "kssDestroyedSVCObjects"};
  // kssStopped and later are set after the connectors are freed.
  EXPECT_EQ(statuses, expectedStatuses);
}

TEST_F(ModulesTest, FailingStartBecomesTheFatalErrorAndEveryModuleStillStops) {
  gFailIn = "TModuleB.Start";
  auto instance = StartInstance();
  ASSERT_EQ(instance->Status(), kssFatalError);
  EXPECT_EQ(instance->LastError(), "Start: failed on purpose");
  EXPECT_EQ(instance->LastErrorCode(), ecUnknown);
  // A second error keeps the first; the running status can no longer be reached.
  instance->SetFatalError("later", ecDiskFull);
  EXPECT_EQ(instance->LastError(), "Start: failed on purpose");
  EXPECT_EQ(instance->LastErrorCode(), ecUnknown);
  instance->StopService();
  instance.reset();

  const std::vector<std::string> phases = Phases();
  auto has = [&](const std::string& e) { return std::find(phases.begin(), phases.end(), e) != phases.end(); };
  EXPECT_TRUE(has("TModuleA.Start"));
  EXPECT_FALSE(has("TModuleC.Start"));
  EXPECT_FALSE(has("TModuleA.ModulesStarted"));
  for (const char* m : {"TModuleA", "TModuleB", "TModuleC"}) {
    for (const char* p : {".Stop", ".ModulesStopped", ".Unload", ".Free"}) EXPECT_TRUE(has(std::string(m) + p)) << m << p;
  }
  for (const std::string& e : Events()) EXPECT_NE(e, "status kssStarted");
}

TEST_F(ModulesTest, FailingStopOfOneModuleStillStopsTheOthers) {
  gFailIn = "TModuleC.Stop";
  auto instance = StartInstance();
  ASSERT_EQ(instance->Status(), kssStarted);
  instance->StopService();
  instance.reset();
  const std::vector<std::string> phases = Phases();
  auto has = [&](const std::string& e) { return std::find(phases.begin(), phases.end(), e) != phases.end(); };
  EXPECT_TRUE(has("TModuleB.Stop"));
  EXPECT_TRUE(has("TModuleA.Stop"));
  EXPECT_TRUE(has("TModuleA.Free"));
}

TEST_F(ModulesTest, StopThatTimesOutKeepsTheMutexAndTheGarbageCollector) {
  gStopDelayMs = 30000;  // the stop is held up until the checks below are done
  auto instance = StartInstance();
  ASSERT_EQ(instance->Status(), kssStarted);
  instance->SetStopWaitTimeOut(300);
  instance->StopService();
  // The thread still runs its shut-down: the single-instance lock and the collector stay.
  EXPECT_TRUE(instance->MutexHeld());
  EXPECT_TRUE(TGarbageCollector::Instance().Active());
  EXPECT_NE(instance->Status(), kssStoppedService);
  // A second stop does nothing (the thread was already told to terminate).
  instance->StopService();
  fStopGate.Open();
  ASSERT_TRUE(instance->WaitFor(60000));
  instance.reset();
  const std::vector<std::string> phases = Phases();
  EXPECT_NE(std::find(phases.begin(), phases.end(), "TModuleA.Free"), phases.end());
}

TEST_F(ModulesTest, UnregisterRemovesOnlyARegisteredClass) {
  TAbstractKerndaleModule::Unregister<TModuleB>();
  TAbstractKerndaleModule::Unregister<TModuleB>();  // no longer there: nothing changes
  auto* registry = KerndaleModuleRegistry();
  ASSERT_EQ(registry->Count(), 2);
  EXPECT_EQ(registry->Items(0).Name, "TModuleA");
  EXPECT_EQ(registry->Items(1).Name, "TModuleC");
}

TEST(ModuleSlots, UnitOrderFollowsTheRegistryTable) {
  EXPECT_EQ(KerndaleModuleUnitPriority(kmsGroupManager), 50);
  EXPECT_EQ(KerndaleModuleUnitOrder(kmsServiceSettings), 16);
  EXPECT_LT(KerndaleModuleUnitOrder(kmsResourceVault), KerndaleModuleUnitOrder(kmsServiceSettings));
  EXPECT_EQ(KerndaleModuleUnitPriority(kmsViewGenerator), 55);
  EXPECT_EQ(KerndaleStatusText(kssStarted), "----- RUNNING -----");
  EXPECT_EQ(KerndaleStatusText(26), "Unknown status");
}

}  // namespace
}  // namespace vm
