// Threaded timers, application progress, the application mutex and the action-control registry.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/gui/programstart.h"
#include "app/tests/qtapp.h"
#include "app/typara/actioncontrols.h"
#include "app/typara/appmutex.h"
#include "app/utils/applicationprogress.h"
#include "app/utils/timermanager.h"
#include "platform/event.h"
#include "platform/mutexprobe.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/testroot.h"
#include "platform/thread.h"

namespace vm::app {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for waits that are expected to succeed. A passing run returns as soon as the event
// is set, so the size of the limit costs time only on failure.
constexpr uint32_t kLimitMs = 30000;

// Waits for aEvent on the main thread while serving calls queued for it.
bool WaitServing(platform::Event& aEvent) {
  const auto end = Clock::now() + std::chrono::milliseconds(kLimitMs);
  // Polls with no wait and spends the time in CheckSynchronize instead. Blocking on the event
  // itself would leave queued calls unserved, and a handler waiting for the main thread could then
  // never get as far as setting the event.
  while (!aEvent.Wait(0)) {
    if (Clock::now() > end) return false;
    platform::CheckSynchronize(10);
  }
  return true;
}

class TimerTest : public ::testing::Test {
 protected:
  // Runs after the test body, when the timers that are its local variables are already destroyed,
  // and gives the next test a fresh manager.
  void TearDown() override { TTimerManager::FreeInstance(); }
};

TEST_F(TimerTest, FiresOncePerArmingAndNeverEarly) {
  std::atomic<int> fired{0};
  // The test waits on this event twice without resetting it, so the first successful wait has to
  // use up the signal.
  platform::Event firedEvent(false, false);
  // Not atomic: the handler writes it before setting the event, and the test reads it after the
  // wait, which puts the two in order.
  Clock::time_point firedAt;
  TThreadedTimer timer;
  timer.SetInterval(150);
  timer.SetOnTimer([&](TThreadedTimer*) {
    firedAt = Clock::now();
    ++fired;
    firedEvent.Set();
  });
  // Taken before the timer is switched on, so the measured span can be longer than the real one
  // but not shorter. Taken afterwards, a correct timer could seem early.
  const Clock::time_point armed = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(firedEvent.Wait(kLimitMs));
  EXPECT_GT(firedAt - armed, std::chrono::milliseconds(150));

  // A witness armed now with three times the interval: by the time it fires the first timer would
  // have fired twice more had it been periodic.
  platform::Event witnessEvent(false, false);
  TThreadedTimer witness;
  witness.SetInterval(450);
  witness.SetOnTimer([&](TThreadedTimer*) { witnessEvent.Set(); });
  witness.SetEnabled(true);
  ASSERT_TRUE(witnessEvent.Wait(kLimitMs));
  EXPECT_EQ(fired.load(), 1);
  // Having fired does not switch the timer off, which is why it goes through false below before it
  // is armed again.
  EXPECT_TRUE(timer.Enabled());

  // Switching off and on arms it again.
  timer.SetEnabled(false);
  const Clock::time_point rearmed = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(firedEvent.Wait(kLimitMs));
  EXPECT_EQ(fired.load(), 2);
  EXPECT_GT(firedAt - rearmed, std::chrono::milliseconds(150));
}

// Both handlers draw a number from one counter, which shows that the synchronized one runs first
// and OnTimer follows it.
TEST_F(TimerTest, SynchronizedHandlerRunsOnTheMainThread) {
  platform::Event done(false, false);
  std::atomic<bool> onMain{false};
  std::atomic<int> order{0};
  int syncOrder = 0, timerOrder = 0;
  TThreadedTimer timer;
  timer.SetInterval(20);
  timer.SetOnSynchronizeTimer([&] {
    onMain = platform::IsMainThread();
    syncOrder = ++order;
  });
  timer.SetOnTimer([&](TThreadedTimer*) {
    timerOrder = ++order;
    done.Set();
  });
  timer.SetEnabled(true);
  // A plain Wait would block the main thread that the synchronized handler needs, and OnTimer,
  // which sets the event, comes after that handler.
  ASSERT_TRUE(WaitServing(done));
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(syncOrder, 1);
  EXPECT_EQ(timerOrder, 2);
}

TEST_F(TimerTest, DestroyingAFiringTimerOnTheMainThreadDoesNotDeadlock) {
  platform::Event firing(false, false);
  std::atomic<bool> ranOnMain{false};
  // Held by a plain pointer so that the test itself chooses the moment of destruction, while the
  // handler is under way.
  auto* timer = new TThreadedTimer;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TThreadedTimer*) {
    firing.Set();
    // Needs the main thread, which is busy destroying this very timer.
    TThreadEx::Synchronize([&] { ranOnMain = true; }, "test");
  });
  timer->SetEnabled(true);
  // The event is set before the handler calls Synchronize, so a plain wait ends without the main
  // thread serving anything. The queued call is therefore left for the destructor.
  ASSERT_TRUE(firing.Wait(kLimitMs));
  delete timer;  // waits for the handler, serving the main-thread call meanwhile
  // True only if the destructor served the call; a destructor that merely waited would hang, and
  // one that did not wait could leave this false.
  EXPECT_TRUE(ranOnMain.load());
  EXPECT_FALSE(TTimerManager::Instance().Contains(timer));
}

TEST_F(TimerTest, AFailingTimerIsRemovedAndReadsDisabled) {
  platform::Event tried(false, false);
  TThreadedTimer timer;
  timer.SetInterval(10);
  timer.SetOnSynchronizeTimer([&] {
    tried.Set();
    // The event is set before the throw, so it tells that the handler was entered, not that the
    // timer is gone. That is why the removal is polled for separately.
    throw Exception("broken handler");
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitServing(tried));
  // The removal follows the failed call on the timer thread.
  const auto end = Clock::now() + std::chrono::milliseconds(kLimitMs);
  while (TTimerManager::Instance().Contains(&timer) && Clock::now() < end) platform::CheckSynchronize(10);
  EXPECT_FALSE(TTimerManager::Instance().Contains(&timer));
  EXPECT_FALSE(timer.Enabled());
  // An OnTimer exception is reported and the timer stays.
  platform::Event again(false, false);
  TThreadedTimer survivor;
  survivor.SetInterval(10);
  survivor.SetOnTimer([&](TThreadedTimer*) {
    again.Set();
    throw Exception("handled");
  });
  survivor.SetEnabled(true);
  // OnTimer does not need the main thread here, so a plain wait is enough.
  ASSERT_TRUE(again.Wait(kLimitMs));
  EXPECT_TRUE(survivor.Enabled());
  EXPECT_TRUE(TTimerManager::Instance().Contains(&survivor));
}

// Turns each callback into a line of text in order of arrival, so that a whole run can be compared
// as one list, including calls that should not have come.
struct Recorder : IApplicationProcessListener {
  std::vector<std::string> calls;
  void ProgressBegin(void*) override { calls.push_back("begin"); }
  void ProgressEnd(void*) override { calls.push_back("end"); }
  void ProgressChanged(void*, const std::string& aAction, int32_t aProgress) override {
    calls.push_back(aAction + " " + std::to_string(aProgress));
  }
  void ProgressStateChanged(void*, TApplicationProgressState aState) override {
    calls.push_back("state " + std::to_string(static_cast<int>(aState)));
  }
};

TEST(ApplicationProgress, RunsAreNotNestedAndStayOnTheMainThread) {
  TApplicationProgress progress;
  auto recorder = std::make_shared<Recorder>();
  progress.AddListener(recorder);
  progress.SetProgress("", 0);  // unchanged: nothing, even outside a run
  EXPECT_EQ(testing::RaisedMessage([&] { progress.SetProgress("Copying", 5); }), "Not in Begin/EndProgress!");
  EXPECT_EQ(testing::RaisedMessage([&] { progress.EndProgress(); }), "Not in Begin/EndProgress!");
  progress.BeginProgress();
  progress.SetProgress("Copying", 40);
  // Repeating the same action and value tells the listeners nothing. The call with a number alone
  // keeps the action, hence "Copying 50" in the list.
  progress.SetProgress("Copying", 40);
  progress.SetProgress(50);
  progress.SetProgressState(TApplicationProgressState::apsPause);
  // The refused nested call has already reset value and action, yet the listeners hear nothing of
  // it and the outer run goes on, so EndProgress below still succeeds.
  EXPECT_EQ(testing::RaisedMessage([&] { progress.BeginProgress(); }), "Cannot nest Begin/EndProgress calls!");
  EXPECT_EQ(progress.Progress(), 0);  // reset before the check
  EXPECT_EQ(progress.LastAction(), "");
  std::string fromThread;
  // The join comes before fromThread is read. The refused call leaves no entry in the list either.
  std::thread([&] { fromThread = testing::RaisedMessage([&] { progress.SetProgress("Other", 1); }); }).join();
  EXPECT_EQ(fromThread, "ApplicationProgress not updated from main thread context! Make sure you synchronize!!");
  progress.EndProgress();
  EXPECT_FALSE(progress.InProgress());
  progress.RemoveListener(recorder);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "Copying 40", "Copying 50", "state 1", "end"}));

  TTaskbarProgress taskbar;
  // On a new object the error state also fills the bar: position and maximum are both 100.
  taskbar.SetError();
  EXPECT_EQ(taskbar.Position(), 100);
  EXPECT_EQ(taskbar.MaxPos(), 100);
  EXPECT_EQ(taskbar.State(), TProgressState::pbsError);
}

TEST(AppMutex, ASecondCopyFindsTheMutexTaken) {
  const std::string peer = (testing::TestProgramDir() / "app_appmutexpeer").string();
  // The peer prints 1 if it gets the mutex and 0 if it is taken. It has ended by the time
  // RunCommand returns, so its own hold does not get in the way of the next step.
  EXPECT_EQ(testing::RunCommand(testing::ShellQuote(peer)), "1\n");
  ASSERT_TRUE(TAppMutex::CallerAcquired());
  EXPECT_EQ(testing::RunCommand(testing::ShellQuote(peer)), "0\n");
  TAppMutex::FreeInstance();
  EXPECT_EQ(testing::RunCommand(testing::ShellQuote(peer)), "1\n");
}

// One copy on the machine, whoever runs it: a copy started by another user under the same root is
// refused, a copy under another root is not, and the configuration utility's probe sees it.
TEST(AppMutex, OneCopyForEveryUserOfTheRoot) {
  if (!platform::IsSuperUser()) GTEST_SKIP() << "needs the superuser to start a copy as another user";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  // Changing user and group takes superuser rights, hence the first skip above. Clearing the
  // supplementary groups keeps the copy from gaining access through a group of the caller.
  const std::string peer = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                           testing::ShellQuote((testing::TestProgramDir() / "app_appmutexpeer").string());
  // A variable assignment in front of the command applies to that one child; the blank at the end
  // separates the two.
  const std::string otherRoot = "VELMORA_ROOT=" + testing::ShellQuote((testing::TestRoot() / "other").string()) + " ";
  EXPECT_FALSE(platform::NamedMutexHeld(kAppMutexName));
  ASSERT_TRUE(TAppMutex::CallerAcquired());
  EXPECT_TRUE(platform::NamedMutexHeld(kAppMutexName));
  // These two runs differ in the root alone, so the differing answers come from it and not from
  // the other user.
  EXPECT_EQ(testing::RunCommand(peer), "0\n");
  EXPECT_EQ(testing::RunCommand(otherRoot + peer), "1\n");
  TAppMutex::FreeInstance();
  EXPECT_FALSE(platform::NamedMutexHeld(kAppMutexName));
  EXPECT_EQ(testing::RunCommand(peer), "1\n");
}

// Supplies the settings object that StartDesktopProgram takes, with saving turned into a no-op.
struct NoSettings : TCustomSettings {
  void SaveChanges() override {}
};

// Under a running Qt event loop the calls that other threads queue for the main thread run there:
// a threaded timer's OnSynchronizeTimer, and a TThreadEx::Synchronize from a thread of its own.
TEST(ProgramStart, MainThreadCallsRunUnderTheQtEventLoop) {
  testing::TestApplication();
  NoSettings settings;
  StartDesktopProgram(settings);
  const uint32_t gui = platform::CurrentThreadId();
  // 0 means that the call has not run yet. Both handlers store their thread first and then ask
  // whether to quit, so the later of the two ends the loop, whichever it is.
  std::atomic<uint32_t> timerThread{0}, syncThread{0};
  QEventLoop loop;
  auto quitWhenBothRan = [&] {
    if (timerThread && syncThread) loop.exit(0);
  };
  QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });  // reached only when a wake-up is lost
  {
    TThreadedTimer timer;
    timer.SetInterval(1);
    timer.SetOnSynchronizeTimer([&] {
      timerThread = platform::CurrentThreadId();
      quitWhenBothRan();
    });
    timer.SetEnabled(true);
    // The worker may queue its call before the loop starts; that call must still be served once
    // the loop runs.
    std::thread worker([&] {
      TThreadEx::Synchronize([&] {
        syncThread = platform::CurrentThreadId();
        quitWhenBothRan();
      });
    });
    // 0 comes from quitWhenBothRan, 1 from the 60 second guard above.
    EXPECT_EQ(loop.exec(), 0);
    EndDesktopProgram();
    // This has to come before the join: a worker still waiting in Synchronize would otherwise keep
    // the main thread in join forever.
    while (platform::CheckSynchronize(0)) {
    }  // after a failure, lets the waiting thread go
    worker.join();
  }
  EXPECT_EQ(timerThread, gui);
  EXPECT_EQ(syncThread, gui);
}

TEST(ActionControls, FirstRegistrationWinsAndUnregisterRemoves) {
  TActionControls registry;
  // An invented address that serves purely as a key. The handlers below ignore their widget
  // argument, and nothing may dereference it.
  auto* control = reinterpret_cast<QWidget*>(0x1000);
  // A recognisable start value: a probe of an unknown control must return false and leave it
  // untouched.
  TCtrlActions actions = 0xFF;
  EXPECT_FALSE(registry.ProbeSupportedActions(control, actions));
  EXPECT_EQ(actions, 0xFFu);
  registry.RegisterControl(control, [](QWidget*, TCtrlActions& a) { a = ActionBit(TCtrlAction::caCopy); },
                           [](QWidget*, TCtrlAction a, bool& h) { h = a == TCtrlAction::caCopy; });
  // The second registration for the same control is ignored as a whole: the probe still reports
  // caCopy, and the first action handler is the one called below.
  registry.RegisterControl(control, [](QWidget*, TCtrlActions& a) { a = ActionBit(TCtrlAction::caCut); }, nullptr);
  EXPECT_TRUE(registry.ProbeSupportedActions(control, actions));
  EXPECT_EQ(actions, ActionBit(TCtrlAction::caCopy));
  // Starts as true, so the false after caPaste must have been written by the handler.
  bool handled = true;
  registry.DoSupportedAction(control, TCtrlAction::caPaste, handled);
  EXPECT_FALSE(handled);
  registry.DoSupportedAction(control, TCtrlAction::caCopy, handled);
  EXPECT_TRUE(handled);
  registry.UnRegisterControl(control);
  // One removal after two registrations leaves nothing, so the second one did not add an entry.
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_FALSE(registry.ProbeSupportedActions(control, actions));
  TMultiList<int, int> list;
  // Reading index 0 of an empty list throws instead of returning a value.
  EXPECT_THROW(list.ItemX(0), std::out_of_range);
}

}  // namespace
}  // namespace vm::app
