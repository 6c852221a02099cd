// The timers' hand-moved clock, the application notification queue, and the change notifier's
// fan-out of library pushes to listeners on the main thread (over a stand-in for the library's
// change notifier, whose pushes the test makes from threads of its own).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <barrier>
#include <thread>

#include "app/tests/moduletesting.h"
#include "app/typara/changenotifier.h"
#include "app/utils/appnotifications.h"
#include "app/utils/timermanager.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace vm {
namespace {

using moduletest::TLogged;
using moduletest::TMainLoop;
using app::TAppNotification;
using app::TAppNotificationButton;
using app::TAppNotificationEventType;
using app::TAppNotificationManager;
using app::TAppNotificationQueueType;
using app::TAppNotificationStyle;
using app::TManualClock;

// Delivers what is posted to the main thread now (the window timers' wake-ups among it).
void Settle() {
  // processEvents returns once nothing is pending, so this never waits for time to pass. It runs
  // three rounds because a handler run in one round may post work for the next. It suits checks
  // that nothing fired; where something must fire, the tests use RunUntil.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- Timers on the hand-moved clock ----

class ClockTest : public ::testing::Test {
 protected:
  // TearDown runs after the test body's locals, the timers among them, are gone, but before the
  // fixture's members are destroyed. The manager thus goes while the clock and the main loop still
  // exist.
  void TearDown() override { app::TTimerManager::FreeInstance(); }
  TMainLoop fLoop;
  TManualClock fClock;
};

// The callback is treated as coming from another thread: the count is atomic and the test waits on
// an event instead of pumping the main loop.
TEST_F(ClockTest, AThreadedTimerFiresOnceAfterItsIntervalAndAgainOnlyWhenRearmed) {
  std::atomic<int> fired{0};
  platform::Event firedEvent(false, false);
  app::TThreadedTimer timer;
  timer.SetInterval(1000);
  timer.SetOnTimer([&](app::TThreadedTimer*) {
    ++fired;
    firedEvent.Set();
  });
  timer.SetEnabled(true);
  // The threaded timer compares strictly: 1000 elapsed of an interval of 1000 does not fire, 1001
  // does. The window timer in the next test already fires at exactly its interval.
  fClock.Advance(1000);  // exactly the interval: not yet
  // Without waiting for a pass, a count of zero could just mean that the manager had not yet
  // looked at the moved clock.
  app::TTimerManager::Instance().WaitForPass();
  EXPECT_EQ(fired.load(), 0);
  fClock.Advance(1);
  // The limit is real time, not the hand-moved clock's: a timer that never fires fails the test
  // here instead of hanging it.
  ASSERT_TRUE(firedEvent.Wait(60000));
  fClock.Advance(10000);  // not periodic
  app::TTimerManager::Instance().WaitForPass();
  EXPECT_EQ(fired.load(), 1);
  // Setting the value it has changes nothing; switching off and on arms it again.
  timer.SetEnabled(true);
  // Had the repeated SetEnabled(true) armed the timer again, 1001 would be enough to fire it and
  // the count would become 2.
  fClock.Advance(1001);
  app::TTimerManager::Instance().WaitForPass();
  EXPECT_EQ(fired.load(), 1);
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  fClock.Advance(1001);
  ASSERT_TRUE(firedEvent.Wait(60000));
  EXPECT_EQ(fired.load(), 2);
}

// The waits are checked from both sides: one tick short of the interval nothing may fire, and the
// last tick must bring exactly one call.
TEST_F(ClockTest, AWindowTimerFiresEveryIntervalOnTheMainThreadAndANewIntervalRestartsTheWait) {
  // A plain int will do, since the callback runs on the main thread, the same one that reads the
  // count.
  int fired = 0;
  bool onMain = true;
  app::TWindowTimer timer;
  timer.SetInterval(5000);
  timer.SetOnTimer([&] {
    ++fired;
    // One call from a wrong thread leaves this false for good, so a single check at the end covers
    // every firing.
    onMain = onMain && platform::IsMainThread();
  });
  timer.SetEnabled(true);
  fClock.Advance(4999);
  Settle();
  EXPECT_EQ(fired, 0);
  fClock.Advance(1);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fired == 1; }));
  fClock.Advance(5000);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fired == 2; }));
  // 3000 of the running 5000 have passed when the interval changes. Had the elapsed part been
  // kept, the new 4000 would be reached after 1000 more and the old 5000 after 2000 more. Both lie
  // within the 3999 below, so the count would already be 3.
  fClock.Advance(3000);
  timer.SetInterval(4000);  // waits 4000 from now
  fClock.Advance(3999);
  Settle();
  EXPECT_EQ(fired, 2);
  fClock.Advance(1);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fired == 3; }));
  timer.SetEnabled(false);
  // That is 25 intervals of 4000, none of which may fire once the timer is switched off.
  fClock.Advance(100000);
  Settle();
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(onMain);
}

// ---- Notifications ----

struct TShow {
  TAppNotificationStyle style;
  uint64_t advanceMs;  // clock moved before it is shown
};

struct TQueueCase {
  const char* name;
  TAppNotificationQueueType type;
  std::vector<TShow> shows;        // notifications 1, 2, ... in the order shown
  std::vector<uint32_t> expected;  // display queue, active first
};

// Each case builds its own manager, whose ids start at 1, so the expected lists name notifications
// by the order in which they were created and shown.
TEST_F(ClockTest, TheDisplayQueueOrdersByItsTypeAndDropsNothing) {
  using S = TAppNotificationStyle;
  using Q = TAppNotificationQueueType;
  // The clock moves before each show, so the five are stamped 0, 10, 20, 30 and 40 after the
  // start. By style the error (4) ranks above the warnings (2 and 5), and these above the infos (1
  // and 3). The priority types differ only within a style: newest first gives 4, 5, 2, 3, 1 and
  // oldest first 4, 2, 5, 1, 3.
  const std::vector<TShow> mixed = {{S::nsInfo, 0}, {S::nsWarning, 10}, {S::nsInfo, 10}, {S::nsError, 10}, {S::nsWarning, 10}};
  const std::vector<TQueueCase> cases = {
      {"first in first out", Q::nqtFirstInFirstOut, mixed, {1, 2, 3, 4, 5}},
      {"first in last out", Q::nqtFirstInLastOut, mixed, {5, 4, 3, 2, 1}},
      {"newest of the highest style first", Q::nqtFirstInLastPriority, mixed, {4, 5, 2, 3, 1}},
      {"oldest of the highest style first", Q::nqtFirstInFirstOutPriority, mixed, {4, 2, 5, 1, 3}},
      // Equal time stamps: the id decides, in the queue's direction.
      {"same tick, last in first", Q::nqtFirstInLastPriority, {{S::nsInfo, 0}, {S::nsInfo, 0}, {S::nsSuccess, 0}}, {3, 2, 1}},
      {"same tick, first in first", Q::nqtFirstInFirstOutPriority, {{S::nsInfo, 0}, {S::nsInfo, 0}, {S::nsSuccess, 0}}, {3, 1, 2}},
      // The tick wraps at 32 bits: the difference is read signed, so the later one is still later.
      {"across the tick's wrap", Q::nqtFirstInLastPriority, {{S::nsInfo, 0}, {S::nsInfo, 20}}, {2, 1}},
  };
  for (const TQueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is shared by the cases, so the distance is worked out from its present value. It
    // brings the low 32 bits to 0xFFFFFFFA, where notification 1 is stamped. 20 later the low bits
    // are 14 for notification 2. Compared unsigned, 14 would look older; the signed difference is
    // 20, so 2 stays the newer.
    if (std::string(c.name) == "across the tick's wrap") fClock.Advance(0xFFFFFFFFull - (fClock.NowMs() & 0xFFFFFFFFull) - 5);
    TAppNotificationManager manager(c.type);
    std::vector<TAppNotification*> active;
    // The callback is also run as soon as it is set, when nothing is shown yet, so the list starts
    // with a null entry. The check below looks at the last entry alone.
    manager.SetOnActiveChange([&](TAppNotification* n) { active.push_back(n); });
    for (const TShow& s : c.shows) {
      fClock.Advance(s.advanceMs);
      TAppNotification* n = manager.CreateNotification();
      // The style is set before Show, since it decides the place in the queue.
      n->fStyle = s.style;
      n->Show();
    }
    std::vector<uint32_t> ids;
    for (const TAppNotification* n : manager.DisplayQueue()) ids.push_back(n->Id());
    EXPECT_EQ(ids, c.expected);
    // The bar was told of the final head last.
    ASSERT_FALSE(active.empty());
    EXPECT_EQ(active.back(), manager.Active());
  }
}

// The test follows one info (id 1) and one warning (id 2) through showing, showing again and
// closing, recording both what the bar is told and what each notification's own handler hears.
TEST_F(ClockTest, ClosingTheActiveOneShowsTheNextAndReShowingKeepsOneEntry) {
  TAppNotificationManager manager(TAppNotificationQueueType::nqtFirstInLastPriority);
  std::vector<uint32_t> reported;  // 0 for none
  std::vector<std::string> events;
  // The handler reads the id through the pointer it is given, so a notification must still be
  // intact while it is told that it is being destroyed.
  auto make = [&](TAppNotificationStyle aStyle) {
    TAppNotification* n = manager.CreateNotification();
    n->fStyle = aStyle;
    n->fOnEvent = [&](TAppNotification* x, TAppNotificationEventType e) {
      events.push_back(std::to_string(x->Id()) + (e == TAppNotificationEventType::neDestroying ? " destroying" : " timed"));
    };
    return n;
  };
  TAppNotification* info = make(TAppNotificationStyle::nsInfo);
  TAppNotification* warning = make(TAppNotificationStyle::nsWarning);
  // Both notifications exist by now but neither has been shown, so the first report is 0: creating
  // one does not make it active.
  manager.SetOnActiveChange([&](TAppNotification* n) { reported.push_back(n ? n->Id() : 0); });
  EXPECT_EQ(reported, std::vector<uint32_t>{0});  // told at once
  info->Show();
  fClock.Advance(10);
  warning->Show();
  EXPECT_EQ(manager.Active(), warning);
  // Shown again later: one entry, sorted with its new stamp.
  fClock.Advance(10);
  // The newer stamp does not lift the info above the warning, because the style is compared first.
  // The head stays the same, so no further report is made either.
  info->Show();
  EXPECT_EQ(manager.DisplayQueue(), (std::vector<TAppNotification*>{warning, info}));
  warning->Cancel();
  EXPECT_EQ(manager.Active(), info);
  info->Cancel();
  // From here on the pointer may be handed to Owns but not dereferenced, as the notification is
  // gone.
  EXPECT_FALSE(manager.Owns(info));  // closed, and freed with it
  EXPECT_EQ(manager.Active(), nullptr);
  // In turn: 0 when the callback is set, 1 when the info is shown, 2 when the warning outranks it,
  // 1 again when the warning closes, and 0 when nothing is left. A change that leaves the head
  // alone adds no entry.
  EXPECT_EQ(reported, (std::vector<uint32_t>{0, 1, 2, 1, 0}));
  EXPECT_EQ(events, (std::vector<std::string>{"2 destroying", "1 destroying"}));
  EXPECT_FALSE(manager.Owns(info));
}

// Unless raw events are asked for, a click on close is reported as cancel and one on the bar as
// default. The close flag reaches the handler as true except for the settings button. What the
// handler leaves in it decides whether the notification is closed and freed.
TEST_F(ClockTest, ClicksReachTheHandlerAsTheRulesSayAndCloseUnlessKeptOpen) {
  using B = TAppNotificationButton;
  struct TCase {
    B clicked;
    bool raw;
    int keepOpen;  // -1: leave aClose as it comes, 0: set false, 1: set true
    B reported;
    bool closeIn;
    bool closed;
  } cases[] = {
      {B::nbDefault, false, -1, B::nbDefault, true, true},   {B::nbCancel, false, -1, B::nbCancel, true, true},
      {B::nbClose, false, -1, B::nbCancel, true, true},      {B::nbBar, false, -1, B::nbDefault, true, true},
      {B::nbClose, true, -1, B::nbClose, true, true},        {B::nbBar, true, -1, B::nbBar, true, true},
      {B::nbSettings, false, -1, B::nbSettings, false, false}, {B::nbSettings, false, 1, B::nbSettings, false, true},
      {B::nbDefault, false, 0, B::nbDefault, true, false},
  };
  for (const TCase& c : cases) {
    // The trace packs a case into one number: the button's value times ten, plus 1 for a raw
    // event.
    SCOPED_TRACE(static_cast<int>(c.clicked) * 10 + c.raw);
    TAppNotificationManager manager(TAppNotificationQueueType::nqtFirstInLastPriority);
    TAppNotification* n = manager.CreateNotification();
    n->fRawEvent = c.raw;
    B reported{};
    bool closeIn = false;
    n->fOnClick = [&](TAppNotification*, B aButton, bool& aClose) {
      reported = aButton;
      // The flag is recorded before it is overwritten, so closeIn holds the value the manager
      // proposed and not the handler's answer.
      closeIn = aClose;
      if (c.keepOpen >= 0) aClose = c.keepOpen == 1;
    };
    n->Show();
    // This call may free the notification, so what follows asks the manager about the pointer and
    // does not read through it.
    manager.NotificationClicked(n, c.clicked);
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(closeIn, c.closeIn);
    EXPECT_EQ(!manager.Owns(n), c.closed);
    EXPECT_EQ(manager.Active() == nullptr, c.closed);
  }
}

// Two notifications are delayed by the same time and one is cancelled before it is due, so a timer
// left behind by the cancelled one would show up as a second entry in the queue.
TEST_F(ClockTest, ADelayedNotificationShowsAfterItsTimeOutUnlessCancelled) {
  TAppNotificationManager manager(TAppNotificationQueueType::nqtFirstInLastPriority);
  TAppNotification* late = manager.CreateNotification();
  bool triggered = false;
  late->fOnEvent = [&](TAppNotification*, TAppNotificationEventType e) {
    // The flag becomes true only if nothing is active at the moment of the event, which proves
    // that the event comes before the showing.
    if (e == TAppNotificationEventType::neTimedTrigger) triggered = manager.Active() == nullptr;
  };
  late->ShowDelayed(15000);
  TAppNotification* cancelled = manager.CreateNotification();
  cancelled->ShowDelayed(15000);
  cancelled->Cancel();
  EXPECT_FALSE(manager.Owns(cancelled));
  // 14000 of the 15000 have passed, so the queue must still be empty; the next 1000 makes it due.
  fClock.Advance(14000);
  Settle();
  EXPECT_EQ(manager.Active(), nullptr);
  fClock.Advance(1000);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return manager.Active() == late; }));
  EXPECT_TRUE(triggered);  // told before it was shown
  EXPECT_EQ(manager.DisplayQueue().size(), 1u);
  // The stamp is the moment of showing, 15000 after ShowDelayed was called, cut to 32 bits like
  // the queue's other stamps.
  EXPECT_EQ(late->TimeStamp(), static_cast<uint32_t>(fClock.NowMs()));
}

// ---- Change notifier ----

// The library's change notifier as far as the module uses it: it keeps the callbacks set.
class TStandInNotifier final : public IGlintChangeNotifier {
 public:
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return ++fRefs; }
  // Reaching zero frees nothing, because the object is a member of the client. The count is there
  // for TearDown to compare.
  int32_t Release() override { return --fRefs; }
  // The setters here store the user pointer and the callback as a pair and replace what was there,
  // so clearing a callback shows as a null call in the slot.
  void SetActiveChanged(void* u, TGlintNotifyCallback c) override { Active = {u, c}; }
  void SetLibraryChanged(void* u, TGlintNotifyCallback c) override { Library = {u, c}; }
  void SetLibraryManagerChanged(void* u, TGlintNotifyCallback c) override { LibraryManager = {u, c}; }
  void SetPluginManagerChanged(void* u, TGlintNotifyCallback c) override { PluginManager = {u, c}; }
  void SetGroupChanged(void* u, TGlintGroupChangedCallback c) override { Group = {u, c}; }
  void SetUserDataChanged(void* u, TGlintUserDataChangedCallback c) override { UserData = {u, c}; }
  void SetRegistryFixerChanged(void* u, TGlintRegistryFixerChangedCallback c) override { RegistryFixer = {u, c}; }
  void SetTagManagerChanged(void* u, TGlintNotifyCallback c) override { TagManager = {u, c}; }

  template <class C>
  struct TSlot {
    void* user = nullptr;
    C call = nullptr;
  };
  // The slots are public so that a test can play the library: it takes a slot and calls it with
  // the user pointer stored beside it.
  TSlot<TGlintNotifyCallback> Active, Library, LibraryManager, PluginManager, TagManager;
  TSlot<TGlintGroupChangedCallback> Group;
  TSlot<TGlintUserDataChangedCallback> UserData;
  TSlot<TGlintRegistryFixerChangedCallback> RegistryFixer;
  // It starts at zero and not at one, so a balanced user brings it back to exactly zero.
  std::atomic<int32_t> fRefs{0};
};

class TStandInClient final : public IVMKDSClient {
 public:
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  // The fixture owns the client, so its count is a constant and no Release can end its life.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool GetInterface(const TGlintGuid& aIID, void** aIntf) override {
    if (!(aIID == IID_IGlintChangeNotifier)) return false;
    // The caller receives a reference of its own and has to release it; TearDown finds out if it
    // does not.
    Notifier.AddRef();
    *aIntf = static_cast<IGlintChangeNotifier*>(&Notifier);
    return true;
  }
  bool HasInterface(const TGlintGuid& aIID) override { return aIID == IID_IGlintChangeNotifier; }
  int32_t Connect() override { return 0; }
  int32_t Disconnect(TGlintStoppedCallback, void*) override { return 0; }
  void ForceCrash() override {}
  void SetServiceFailureCallback(TGlintServiceFailureCallback, void*) override {}
  TStandInNotifier Notifier;
};

using typara::TGroupChangedEvent;
using typara::TTagManagerChangedEvent;
using typara::TUserDataChangedEvent;
using TNotifier = TLogged<typara::TTyparaChangeNotifier>;

// Listeners of the tag-manager kind that record their calls and do what their case says.
struct TListener {
  enum TAction { kNothing, kRaise, kRemoveSelf, kRemoveNext, kAddNew };
  void Changed() {
    // The call is recorded before the action, so a listener that raises or removes itself still
    // appears in the push that reached it.
    calls.push_back(name);
    switch (action) {
      // The text matters: for listener b it becomes "b broke", which the test looks for in the
      // log.
      case kRaise: throw Exception(name + " broke");
      case kRemoveSelf: notifier->RemoveTagManagerChangeNotifier(Event()); break;
      case kRemoveNext: notifier->RemoveTagManagerChangeNotifier(next->Event()); break;
      case kAddNew: notifier->AddTagManagerChangeNotifier(next->Event()); break;
      case kNothing: break;
    }
  }
  // A new event is built on every call. Removal works all the same, since events are matched by
  // object and method and not by identity.
  TTagManagerChangedEvent Event() { return TTagManagerChangedEvent::Of<&TListener::Changed>(this); }
  std::string name;
  TAction action = kNothing;
  typara::TTyparaChangeNotifier* notifier = nullptr;
  // This has to be set for kRemoveNext and kAddNew, which go through it without a check.
  TListener* next = nullptr;
  // The listeners of a case share one list, so it shows the order across listeners and not merely
  // who was called.
  std::vector<std::string>& calls;
};

class ChangeNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { fNotifier.Load(&fClient); }
  void TearDown() override {
    // Stop comes first so that the library's callbacks are cleared before the interface is given
    // back. The count checked below is then zero if every reference taken was released.
    fNotifier.Stop();
    fNotifier.Unload();
    EXPECT_EQ(fClient.Notifier.fRefs.load(), 0);
  }
  // A push of the tag-manager kind as the library makes it.
  void PushTagManager() {
    const auto& slot = fClient.Notifier.TagManager;
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(slot.call);
    slot.call(slot.user);
  }

  // Members are destroyed in reverse order, so the notifier goes first, while the client it was
  // loaded from and the main loop still exist.
  TMainLoop fLoop;
  TStandInClient fClient;
  TNotifier fNotifier;
};

// The listeners change the list while a broadcast is walking it. A removal takes effect at once
// even for a listener still to come, while an addition has to wait for the next push.
TEST_F(ChangeNotifierTest, ABroadcastRunsOverItsListenersAsTheyWereWhenItBegan) {
  using L = TListener;
  struct TCase {
    const char* name;
    std::vector<L::TAction> actions;  // listeners a, b, c; the "next" of each is the one after it (d after c)
    std::string first, second;        // calls of two pushes in a row
    bool logged;
  } cases[] = {
      {"plain", {L::kNothing, L::kNothing, L::kNothing}, "abc", "abc", false},
      {"one raises, the others still run", {L::kNothing, L::kRaise, L::kNothing}, "abc", "abc", true},
      {"one removes itself", {L::kRemoveSelf, L::kNothing, L::kNothing}, "abc", "bc", false},
      {"one removes the next: skipped at once", {L::kRemoveNext, L::kNothing, L::kNothing}, "ac", "ac", false},
      {"one adds another: heard from the next push", {L::kNothing, L::kNothing, L::kAddNew}, "abc", "abcd", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The notifier lives through all cases, so the line logged by the raising listener would
    // otherwise still be found in the cases after it.
    fNotifier.ClearLines();
    std::vector<std::string> calls;
    // The listeners are built from last to first because each takes the address of the one after
    // it.
    L d{"d", L::kNothing, &fNotifier, nullptr, calls};
    L l3{"c", c.actions[2], &fNotifier, &d, calls};
    L l2{"b", c.actions[1], &fNotifier, &l3, calls};
    L l1{"a", c.actions[0], &fNotifier, &l2, calls};
    for (L* l : {&l1, &l2, &l3}) fNotifier.AddTagManagerChangeNotifier(l->Event());
    // Reading the calls also clears them, so the second push is judged by itself.
    auto joined = [&] {
      std::string s;
      for (const auto& x : calls) s += x;
      calls.clear();
      return s;
    };
    PushTagManager();  // from the main thread: runs at once
    EXPECT_EQ(joined(), c.first);
    PushTagManager();
    EXPECT_EQ(joined(), c.second);
    const auto lines = fNotifier.Lines();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& s) { return s.find("listener at index 1 raised: b broke") != std::string::npos; }),
              c.logged);
    // The listeners and their list end with this round but the notifier does not, so a
    // registration left behind would point at dead objects in the next push.
    for (L* l : {&l1, &l2, &l3, &d}) {
      // In the last case c adds d on both pushes, so d may be registered more than once and a
      // single removal might not be enough.
      for (int i = 0; i < 3; ++i) fNotifier.RemoveTagManagerChangeNotifier(l->Event());  // absent: ignored
    }
  }
}

// What reached the group and user-data listeners, and whether two calls ever overlapped.
struct TRecorder {
  void Group(uint32_t aSource, uint32_t aDest) {
    EXPECT_TRUE(platform::IsMainThread());
    // A second call that started before the first had ended would read 2 here.
    EXPECT_EQ(++inside, 1);
    groups.emplace_back(aSource, aDest);
    --inside;
  }
  void UserData(const TChangeNotificationList& aChanges) {
    EXPECT_TRUE(platform::IsMainThread());
    std::string s;
    // Each change is written as font id, colon, field number and a blank, so an empty list gives
    // an empty string and still counts as one call.
    for (size_t i = 0; i < aChanges.Count(); ++i)
      s += std::to_string(aChanges[i].FontId()) + ":" + std::to_string(static_cast<int>(aChanges[i].Field())) + " ";
    userData.push_back(s);
    tags.push_back(typara::HasChange(aChanges, TChangeNotificationField::nfTags));
  }
  TGroupChangedEvent GroupEvent() { return TGroupChangedEvent::Of<&TRecorder::Group>(this); }
  TUserDataChangedEvent UserDataEvent() { return TUserDataChangedEvent::Of<&TRecorder::UserData>(this); }
  int inside = 0;
  std::vector<std::pair<uint32_t, uint32_t>> groups;
  std::vector<std::string> userData;
  std::vector<bool> tags;
};

TEST_F(ChangeNotifierTest, TwoGroupChangesOnTwoLibraryThreadsReachEveryListenerOneAfterTheOther) {
  TRecorder first, second;
  fNotifier.AddGroupChangeNotifier(first.GroupEvent());
  fNotifier.AddGroupChangeNotifier(second.GroupEvent());
  // The slot is copied, so the threads read a local and not the notifier's own fields.
  const auto slot = fClient.Notifier.Group;
  // Each thread waits here for the other, so that the two pushes start as close together as
  // possible.
  std::barrier together(2);
  auto push = [&](int32_t aSource, int32_t aDest) {
    // Source and destination are copied because they belong to a call that has returned by the
    // time the thread runs. The rest is held by reference and outlives the joins.
    return std::thread([&, aSource, aDest] {
      together.arrive_and_wait();
      slot.call(slot.user, aSource, aDest);
    });
  };
  std::thread a = push(4, 9), b = push(0, 7);
  // The loop has to run before the joins, since the listeners are called on this thread and a push
  // may be waiting for that. The second listener was added last, so once it has both changes the
  // first has them too.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return second.groups.size() == 2; }));
  a.join();
  b.join();
  for (TRecorder* r : {&first, &second}) {
    // Which thread gets through first is open, so the pairs are sorted before they are compared.
    std::sort(r->groups.begin(), r->groups.end());
    EXPECT_EQ(r->groups, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 7}, {4, 9}}));
  }
  fNotifier.RemoveGroupChangeNotifier(first.GroupEvent());
  fNotifier.RemoveGroupChangeNotifier(second.GroupEvent());
}

TEST_F(ChangeNotifierTest, UserDataPushesAreReadWholeAndDamagedOnesAreDroppedWithALogLine) {
  TRecorder r;
  fNotifier.AddUserDataChangeNotifier(r.UserDataEvent());
  const auto slot = fClient.Notifier.UserData;
  // The push comes from the main thread, so the listeners have been called by the time it returns
  // and no loop needs to run.
  auto push = [&](const std::string& aBytes) { slot.call(slot.user, aBytes.data(), static_cast<int32_t>(aBytes.size())); };
  TChangeNotificationList list;
  list.Add(3).SetRating(4);
  list.Add(5).SetResources();
  list.Add(7).SetTags("serif, old");  // not first: still found
  const std::string whole = list.Serialize();
  push(whole);
  push(TChangeNotificationList().Serialize());  // empty: the listeners still hear of it
  // The changes for fonts 3 and 5 are still complete in these bytes, yet the listeners get
  // nothing: a delivery is taken whole or not at all.
  push(whole.substr(0, whole.size() - 3));      // cut inside the last change
  push("");                                      // nothing at all
  // A null pointer with a negative length must be turned away before anything is read.
  slot.call(slot.user, nullptr, -4);
  // Of five pushes two arrive, the full list and the empty one. The other three are the dropped
  // ones counted in the log below.
  EXPECT_EQ(r.userData, (std::vector<std::string>{"3:6 5:10 7:8 ", ""}));
  EXPECT_EQ(r.tags, (std::vector<bool>{true, false}));
  const auto lines = fNotifier.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& s) { return s.find("dropped") != std::string::npos; }), 3);
  fNotifier.RemoveUserDataChangeNotifier(r.UserDataEvent());
}

TEST_F(ChangeNotifierTest, AfterStopNoListenerIsCalledAndTheLibraryHoldsNoCallback) {
  std::vector<std::string> calls;
  TListener l{"a", TListener::kNothing, &fNotifier, nullptr, calls};
  fNotifier.AddTagManagerChangeNotifier(l.Event());
  // The copy is taken before Stop clears the slot, so the test can still make the call that a
  // library thread might have begun earlier.
  const auto slot = fClient.Notifier.TagManager;
  // TearDown stops the notifier once more, so Stop has to bear being called twice.
  fNotifier.Stop();
  EXPECT_EQ(fClient.Notifier.TagManager.call, nullptr);
  EXPECT_EQ(fClient.Notifier.Group.call, nullptr);
  EXPECT_EQ(fClient.Notifier.UserData.user, nullptr);
  slot.call(slot.user);  // a push that was already on its way
  EXPECT_TRUE(calls.empty());
  // Listeners may still take themselves off after Stop, as objects that outlast the notifier's
  // work do when they are destroyed.
  fNotifier.RemoveTagManagerChangeNotifier(l.Event());
}

}  // namespace
}  // namespace vm
