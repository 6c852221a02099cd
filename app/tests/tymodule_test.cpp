// The client module framework: lifecycle passes over a table of modules, the dependency error, and
// the request pattern's hand-over of answers from library threads to the Qt main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <stdexcept>
#include <thread>

#include "app/tests/moduletesting.h"
#include "app/typara/clientmodules.h"
#include "app/typara/requestmanager.h"
#include "app/typara/tymodule.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "platform/thread.h"

namespace vm::typara {
namespace {

using moduletest::TLogged;
using moduletest::TMainLoop;

using TTrace = std::vector<std::string>;

// Records each lifecycle call; raises in the pass named by aRaiseIn.
class TTraceModule : public TTyparaClientModule {
 public:
  TTraceModule(std::string aName, TTrace& aTrace, std::string aRaiseIn)
      : fName(std::move(aName)), fTrace(aTrace), fRaiseIn(std::move(aRaiseIn)) {}
  ~TTraceModule() override { fTrace.push_back("Free " + fName); }
  std::string_view ClassName() const override { return fName; }
  void Load(IVMKDSClient*) override { Call("Load"); }
  void Start() override { Call("Start"); }
  void SettingsChanged() override { Call("SettingsChanged"); }
  void Stop() override { Call("Stop"); }
  void Unload() override { Call("Unload"); }

 private:
  void Call(const std::string& aPass) {
    fTrace.push_back(aPass + " " + fName);
    if (aPass == fRaiseIn) RaiseError(fName + " failed");
  }
  std::string fName;
  TTrace& fTrace;
  std::string fRaiseIn;
};

bool Has(const std::vector<std::string>& aLines, const std::string& aLine) {
  return std::find(aLines.begin(), aLines.end(), aLine) != aLines.end();
}

// One module of three raises in one pass: every pass still visits every module, in its order
// (Load and Start upward, Stop and Unload downward, freeing upward), and logs the failure with
// the module's index instead of its "done" line.
TEST(ModuleList, AModuleThatRaisesIsLoggedAndThePassGoesOn) {
  struct TCase {
    std::string pass;
    int index;
    std::string line;
  };
  const std::vector<TCase> cases = {
      {"Load", 1, "  [Load] Loading module at index 1 caused an exception: B failed"},
      {"Start", 0, "  [Start] Starting module at index 0 caused an exception: A failed"},
      {"SettingsChanged", 2, "  [Start] Notifying module at index 2 caused an exception: C failed"},
      {"Stop", 2, "  [Stop] Stopping module at index 2 caused an exception: C failed"},
      {"Unload", 0, "Unloading module at index 0 caused an exception: A failed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.pass);
    TTrace trace;
    std::vector<std::string> lines;
    {
      TLogged<TTyparaClientModuleList> list;
      for (int i = 0; i < 3; ++i) {
        const std::string name(1, static_cast<char>('A' + i));
        list.AddModule(std::make_unique<TTraceModule>(name, trace, i == c.index ? c.pass : ""));
      }
      list.Load(nullptr);
      list.Start();
      list.SettingsChanged();
      list.Stop();
      list.Unload();
      lines = list.Lines();
    }
    EXPECT_EQ(trace, (TTrace{"Load A", "Load B", "Load C", "Start A", "Start B", "Start C", "SettingsChanged A",
                             "SettingsChanged B", "SettingsChanged C", "Stop C", "Stop B", "Stop A", "Unload C",
                             "Unload B", "Unload A", "Free A", "Free B", "Free C"}));
    EXPECT_TRUE(Has(lines, c.line));
    const char name = static_cast<char>('A' + c.index);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.find("Module \"" + std::string(1, name) + "\" has been") != std::string::npos;
                            }),
              4);  // five passes, one of them failed
  }
}

TEST(ModuleList, PassesLogTheirMarkersAndEachModuleBeforeAndAfter) {
  TTrace trace;
  TLogged<TTyparaClientModuleList> list;
  list.AddModule(std::make_unique<TTraceModule>("A", trace, ""));
  list.AddModule(std::make_unique<TTraceModule>("B", trace, ""));
  list.Load(nullptr);
  list.Stop();
  list.Unload();
  EXPECT_EQ(list.Lines(),
            (std::vector<std::string>{"+  [Load]", "  [Load][0] Loading Module \"A\"", "  [Load][0] Module \"A\" has been loaded",
                                      "  [Load][1] Loading Module \"B\"", "  [Load][1] Module \"B\" has been loaded",
                                      "- [Load]", "+ [Stop]", "  [Stop][1] Stopping Module \"B\"",
                                      "  [Stop][1] Module \"B\" has been stopped", "  [Stop][0] Stopping Module \"A\"",
                                      "  [Stop][0] Module \"A\" has been stopped", "- [Stop]", "+ [Unload]",
                                      "  [Unload][1] Unloading Module \"B\"", "  [Unload][1] Module \"B\" has been unloaded",
                                      "  [Unload][0] Unloading Module \"A\"", "  [Unload][0] Module \"A\" has been unloaded",
                                      "Modules unloaded"}));
}

// Something thrown that is not an exception ends the pass, and the list's lock is let go.
TEST(ModuleList, AForeignThrowEndsThePassAndReleasesTheLock) {
  struct TThrower : TTyparaClientModule {
    void Start() override { throw 42; }
  };
  TTrace trace;
  TTyparaClientModuleList list;
  list.AddModule(std::make_unique<TThrower>());
  list.AddModule(std::make_unique<TTraceModule>("B", trace, ""));
  EXPECT_THROW(list.Start(), int);
  EXPECT_TRUE(trace.empty());
  bool locked = false;
  std::thread other([&] {
    locked = list.TryAcquire();
    if (locked) list.Release();
  });
  other.join();
  EXPECT_TRUE(locked);
}

// A client library without the feature a module needs.
class TNoFeatures final : public IVMKDSClient {
 public:
  int32_t QueryInterface(const TGlintGuid&, void**) override { return kGlintE_NOINTERFACE; }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool GetInterface(const TGlintGuid&, void** aIntf) override {
    *aIntf = nullptr;
    return false;
  }
  bool HasInterface(const TGlintGuid&) override { return false; }
  int32_t Connect() override { return 0; }
  int32_t Disconnect(TGlintStoppedCallback, void*) override { return 0; }
  void ForceCrash() override {}
  void SetServiceFailureCallback(TGlintServiceFailureCallback, void*) override {}
};

class TViewUser final : public TTyparaClientModule {
 public:
  std::string_view ClassName() const override { return "TViewUser"; }
  void Load(IVMKDSClient* aClient) override { BindInterface(aClient, IID_IGlintViewGenerator, fViews); }
  void Use() { Bound(fViews, "Use"); }

 private:
  TGlintPtr<IGlintViewGenerator> fViews;
};

TEST(ModuleList, AMissingFeatureRaisesTheDependencyErrorAndLeavesTheModuleUnbound) {
  TNoFeatures client;
  TLogged<TTyparaClientModuleList> list;
  TViewUser* user = list.AddModule(std::make_unique<TViewUser>());
  list.Load(&client);
  EXPECT_TRUE(Has(list.Lines(), "  [Load] Loading module at index 0 caused an exception: GUID dependency error. "
                                "\"TViewUser\" requires \"VIEWGENERATOR   \""));
  // Its operations raise the module's own error instead of reaching a missing interface.
  EXPECT_THROW(user->Use(), ETyparaClientModuleException);
}

TEST(ModuleList, TheClientObjectCreatesItsModulesInTheirOrder) {
  TTyparaClientModules client;
  std::vector<std::string> names;
  for (int32_t i = 0; i < client.Modules().Count(); ++i) names.emplace_back(client.Modules().Items(i)->ClassName());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "TTyparaTagManager", "TTyparaNotificationManager", "TTyparaLibraryManager",
                       "TTyparaPluginManager", "TTyparaPreviewGenerator", "TTyparaSettings", "TTyparaViewGenerator",
                       "TTyparaCycleManager", "TTyparaStatistics", "TTyparaGroupManager", "TTyparaFontStatusMonitor",
                       "TTyparaIgnoredFonts", "TTyparaFontOperator", "TTyparaSummaryGenerator",
                       "TTyparaChangeNotifier", "TTyparaRegistryFixer", "TTyparaProxyMonitor", "TTyparaFontCache",
                       "TTyparaSelectedFontHandler", "TTyparaFontGrabber"}));
  EXPECT_EQ(client.fViewGenerator->ClassName(), "TTyparaViewGenerator");
  EXPECT_EQ(client.fFontGrabber->ClassName(), "TTyparaFontGrabber");
}

// The request pattern over a stand-in library: the test plays the library threads that answer.
struct TEchoRequest {
  int32_t RequestId = 0;
  TMethod<void(int32_t aValue)> Callback;
};

class TEchoModule final : public TTyparaClientModule {
 public:
  std::string_view ClassName() const override { return "TEchoModule"; }
  int32_t Request(TMethod<void(int32_t)> aCallback) {
    auto request = std::make_unique<TEchoRequest>();
    request->Callback = aCallback;
    return fRequests.Submit(std::move(request), [&] { return ++fNextId; });
  }
  // A library thread's answer.
  void Ready(int32_t aId, int32_t aValue) {
    TEchoRequest* request = fRequests.Find(aId);
    if (request == nullptr) RaiseError("Echo ready that was not requested??");
    fRequests.Deliver(fSyncLock, request, "TEchoModule.Ready", [&](const auto& aCallback) { aCallback(aValue); });
  }
  // The same answer handed over without waiting; false when it was not queued.
  bool ReadyLater(int32_t aId, int32_t aValue) {
    TEchoRequest* request = fRequests.Find(aId);
    if (request == nullptr) RaiseError("Echo ready that was not requested??");
    return fRequests.DeliverLater(request, "TEchoModule.ReadyLater",
                                  [aValue](const auto& aCallback) { aCallback(aValue); });
  }
  void Unload() override { fRequests.CloseDeliveries(); }
  void Load(IVMKDSClient*) override { fRequests.OpenDeliveries(); }
  void AbortRequests(const TMethod<void(int32_t)>& aCallback) { fRequests.Abort(aCallback, [](int32_t) {}); }
  int32_t Pending() {
    auto guard = fRequests.LockGuard();
    return fRequests.Count();
  }

 private:
  int32_t fNextId = 0;
  TModuleRequestList<TEchoRequest> fRequests;
  std::mutex fSyncLock;
};

// A window that asked for answers: what reached it, and on which thread.
struct TWindow {
  void Ready(int32_t aValue) {
    EXPECT_EQ(platform::CurrentThreadId(), platform::MainThreadId());
    EXPECT_EQ(++inside, 1) << "two deliveries overlap";
    values.push_back(aValue);
    --inside;
  }
  TMethod<void(int32_t)> Callback() { return TMethod<void(int32_t)>::Of<&TWindow::Ready>(this); }
  std::vector<int32_t> values;
  int inside = 0;
};

TEST(RequestPattern, TwoAnswersReleasedTogetherArriveOneAfterTheOtherOnTheMainThread) {
  TMainLoop loop;
  TEchoModule module;
  TWindow window;
  const int32_t first = module.Request(window.Callback());
  const int32_t second = module.Request(window.Callback());
  std::barrier together(2);
  std::atomic<int> done{0};
  auto answer = [&](int32_t aId) {
    together.arrive_and_wait();
    module.Ready(aId, aId * 10);
    ++done;
  };
  std::thread a(answer, first), b(answer, second);
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return done == 2; }));
  a.join();
  b.join();
  std::sort(window.values.begin(), window.values.end());
  EXPECT_EQ(window.values, (std::vector<int32_t>{first * 10, second * 10}));
  EXPECT_EQ(module.Pending(), 0);
}

// Closing one window keeps another window's answers (the abort compares code and object), an
// aborted answer frees its request without calling anyone, and an unknown id changes nothing.
TEST(RequestPattern, AnAbortDropsOnlyItsCallersRequestsAndAnUnknownIdIsDropped) {
  TMainLoop loop;
  TEchoModule module;
  TWindow closing, open;
  const int32_t mine = module.Request(closing.Callback());
  const int32_t theirs = module.Request(open.Callback());
  module.AbortRequests(closing.Callback());
  EXPECT_EQ(module.Pending(), 2);  // cleared requests wait for their answers

  std::atomic<int> done{0};
  std::thread library([&] {
    module.Ready(mine, 1);
    module.Ready(theirs, 2);
    EXPECT_THROW(module.Ready(999, 3), ETyparaClientModuleException);
    ++done;
  });
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return done == 1; }));
  library.join();
  EXPECT_TRUE(closing.values.empty());
  EXPECT_EQ(open.values, (std::vector<int32_t>{2}));
  EXPECT_EQ(module.Pending(), 0);
}

// Answers queued without waiting, over the platform's main-thread queue alone (no event loop), so
// that the test sees each hand-over the answers ask for.
class QueuedAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetSynchronizeWakeup([this] { ++fHandOvers; });
  }
  void TearDown() override {
    while (platform::CheckSynchronize(0)) {
    }
    platform::SetSynchronizeWakeup({});
    EXPECT_EQ(TAnswerQueue::Instance().Count(), 0);
  }
  // Runs aAnswers on a library thread of its own, to its end.
  template <class F>
  static void OnLibraryThread(F&& aAnswers) {
    std::thread library(std::forward<F>(aAnswers));
    library.join();
  }
  std::atomic<int> fHandOvers{0};
};

// Answers of two modules, queued while the main thread is busy, ask for one hand-over, which
// delivers them all in the order they came; an answer whose callback was cleared before its turn
// is dropped and its request freed.
TEST_F(QueuedAnswers, OneHandOverDeliversEveryQueuedAnswerInOrder) {
  TEchoModule views, tags;
  TWindow window, closing;
  std::vector<std::pair<TEchoModule*, int32_t>> requests;
  for (int i = 0; i < 50; ++i) {
    TEchoModule& module = i % 3 == 0 ? tags : views;
    requests.emplace_back(&module, module.Request(i == 7 ? closing.Callback() : window.Callback()));
  }
  OnLibraryThread([&] {
    for (size_t i = 0; i < requests.size(); ++i)
      EXPECT_TRUE(requests[i].first->ReadyLater(requests[i].second, static_cast<int32_t>(i)));
  });
  EXPECT_EQ(fHandOvers.load(), 1);
  EXPECT_TRUE(window.values.empty());
  views.AbortRequests(closing.Callback());
  EXPECT_TRUE(platform::CheckSynchronize(0));
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 50; ++i)
    if (i != 7) expected.push_back(i);
  EXPECT_EQ(window.values, expected);
  EXPECT_TRUE(closing.values.empty());
  EXPECT_EQ(views.Pending() + tags.Pending(), 0);

  // The next answer asks for a hand-over of its own.
  const int32_t late = views.Request(window.Callback());
  OnLibraryThread([&] { views.ReadyLater(late, 99); });
  EXPECT_EQ(fHandOvers.load(), 2);
  platform::CheckSynchronize(0);
  EXPECT_EQ(window.values.back(), 99);
}

// A module unloaded while its answers wait gets none of them, nor any that comes before it is
// loaded again, and its requests are freed; another module's answers in the same hand-over still
// arrive, also when the unload happens inside that hand-over and after a delivery that raises.
TEST_F(QueuedAnswers, AnUnloadedModuleGetsNothingAndTheOthersGetEverything) {
  TEchoModule unloaded, kept;
  struct TClosingWindow : TWindow {
    TEchoModule* module = nullptr;
    void ReadyAndUnload(int32_t aValue) {
      Ready(aValue);
      module->Unload();
    }
    void Raise(int32_t) { throw std::runtime_error("window gone"); }
  } window;
  window.module = &unloaded;
  const auto unloading = TMethod<void(int32_t)>::Of<&TClosingWindow::ReadyAndUnload>(&window);
  const auto raising = TMethod<void(int32_t)>::Of<&TClosingWindow::Raise>(&window);
  TWindow other;
  const int32_t raises = kept.Request(raising);
  const int32_t first = unloaded.Request(unloading);
  const int32_t theirs = kept.Request(other.Callback());
  const int32_t second = unloaded.Request(window.Callback());
  OnLibraryThread([&] {
    kept.ReadyLater(raises, 0);
    unloaded.ReadyLater(first, 1);
    kept.ReadyLater(theirs, 2);
    unloaded.ReadyLater(second, 3);
  });
  platform::CheckSynchronize(0);
  EXPECT_EQ(window.values, (std::vector<int32_t>{1}));
  EXPECT_EQ(other.values, (std::vector<int32_t>{2}));
  EXPECT_EQ(unloaded.Pending(), 0);
  EXPECT_EQ(kept.Pending(), 0);

  // Unloaded before the hand-over: nothing queued stays, and nothing new is queued.
  const int32_t third = unloaded.Request(window.Callback());
  const int32_t fourth = unloaded.Request(window.Callback());
  unloaded.Load(nullptr);
  OnLibraryThread([&] { EXPECT_TRUE(unloaded.ReadyLater(third, 3)); });
  unloaded.Unload();
  OnLibraryThread([&] { EXPECT_FALSE(unloaded.ReadyLater(fourth, 4)); });
  EXPECT_EQ(TAnswerQueue::Instance().Count(), 0);
  platform::CheckSynchronize(0);
  EXPECT_EQ(window.values, (std::vector<int32_t>{1}));
  EXPECT_EQ(unloaded.Pending(), 0);
}

TEST(RequestManager, ClearCallsEachHandlerOnceInRegistrationOrder) {
  TGlobalRequestManager& manager = TGlobalRequestManager::Instance();
  std::vector<int> calls;
  struct THandler {
    int id;
    std::vector<int>* calls;
    void Clear(TObjectEx* aSender) {
      EXPECT_EQ(aSender, &TGlobalRequestManager::Instance());
      calls->push_back(id);
      // A window unregisters itself while being told.
      TGlobalRequestManager::Instance().Remove(TNotifyEvent::Of<&THandler::Clear>(this));
    }
  } one{1, &calls}, two{2, &calls};
  manager.ClearRequestsAndNotifiers();
  EXPECT_TRUE(calls.empty());
  manager.Add(TNotifyEvent::Of<&THandler::Clear>(&one));
  manager.Add(TNotifyEvent::Of<&THandler::Clear>(&two));
  manager.ClearRequestsAndNotifiers();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(manager.Count(), 0);
}

}  // namespace
}  // namespace vm::typara
