#include "common/lists/methodlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

using TOnEvent = TMethod<void(int)>;

struct Listener {
  std::vector<int> seen;
  void OnEvent(int aValue) { seen.push_back(aValue); }
  void OnOther(int aValue) { seen.push_back(-aValue); }
};

TEST(TMethodList, EntriesAreEqualWhenCodeAndObjectAre) {
  Listener a, b;
  TMethodList<TOnEvent> list;
  const TOnEvent aEvent = TOnEvent::Of<&Listener::OnEvent>(&a);
  EXPECT_EQ(list.Add(aEvent), 0);
  EXPECT_EQ(list.Add(TOnEvent::Of<&Listener::OnEvent>(&b)), 1);  // same code, other object
  EXPECT_EQ(list.Add(TOnEvent::Of<&Listener::OnOther>(&a)), 2);   // same object, other code
  EXPECT_EQ(list.Add(aEvent), 3);                                  // a duplicate is kept
  EXPECT_EQ(list.IndexOf(TOnEvent::Of<&Listener::OnOther>(&a)), 2);

  EXPECT_EQ(list.Remove(aEvent), 0);  // only the first of the two
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf(aEvent), 2);
  Listener stranger;
  EXPECT_EQ(list.Remove(TOnEvent::Of<&Listener::OnEvent>(&stranger)), -1);
  EXPECT_EQ(list.Count(), 3);

  for (int32_t i = 0; i < list.Count(); ++i) list.Items(i)(7);
  EXPECT_EQ(a.seen, (std::vector<int>{-7, 7}));
  EXPECT_EQ(b.seen, std::vector<int>{7});

  list.SetItem(0, aEvent);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.GetItem(2), EMethodListException);
  EXPECT_THROW(list.Delete(-1), EMethodListException);
}

TEST(TThreadSafeMethodList, ACallbackMayEditTheListDuringTheWalk) {
  struct SelfRemover {
    TThreadSafeMethodList<TOnEvent>* list = nullptr;
    int calls = 0;
    void OnEvent(int) {
      ++calls;
      list->Remove(TOnEvent::Of<&SelfRemover::OnEvent>(this));
      list->Add(TOnEvent::Of<&SelfRemover::OnEvent>(this));  // added behind the walk's end
    }
  };
  TThreadSafeMethodList<TOnEvent> list;
  SelfRemover first, second;
  first.list = second.list = &list;
  list.Add(TOnEvent::Of<&SelfRemover::OnEvent>(&first));
  list.Add(TOnEvent::Of<&SelfRemover::OnEvent>(&second));
  list.ForEach([](const TOnEvent& e) { e(1); });
  // The walk goes by index over the count read at its start: "first" moved itself behind
  // "second" and was met again at index 1, while "second" slid to index 0, already passed.
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(list.Count(), 2);
}

TEST(TThreadSafeMethodList, AddAndRemoveFromOtherThreadsWhileRaising) {
  TThreadSafeMethodList<TOnEvent> list;
  Listener listeners[8];
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!stop) {
        TOnEvent e = TOnEvent::Of<&Listener::OnEvent>(&listeners[t]);
        list.Add(e);
        list.Remove(e);
      }
    });
  }
  Listener steady;
  list.Add(TOnEvent::Of<&Listener::OnEvent>(&steady));
  for (int i = 0; i < 500; ++i) list.ForEach([&](const TOnEvent& e) { e(i); });
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(steady.seen.size(), 500u);
  EXPECT_EQ(list.Count(), 1);
  ASSERT_TRUE(list.TryAcquire());
  list.Release();
}

}  // namespace
}  // namespace vm
