#include "common/lists/threadlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

std::vector<int> Items(TThreadList<int>& aList) {
  std::vector<int> out;
  auto guard = aList.LockGuard();
  for (int32_t i = 0; i < aList.Count(); ++i) out.push_back(aList.Items(i));
  return out;
}

TEST(TThreadList, EditsTheListInPlace) {
  TThreadList<int> list;
  EXPECT_EQ(list.Add(5), 0);
  EXPECT_EQ(list.Add(3), 1);
  EXPECT_EQ(list.AddUnique(5), 0);  // present: its index, nothing added
  EXPECT_EQ(list.AddUnique(7), 2);
  list.Insert(0, 1);
  list.Insert(4, 9);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 5, 3, 7, 9}));
  EXPECT_EQ(list.Remove(3), 2);
  EXPECT_EQ(list.Remove(42), -1);
  EXPECT_EQ(list.Extract(7), 7);
  EXPECT_EQ(list.ExtractAt(0), 1);
  list.Delete(1);
  EXPECT_EQ(Items(list), std::vector<int>{5});
  EXPECT_EQ(list.First(), 5);
  list.Add(2);
  list.Add(8);
  list.Sort([](int a, int b) { return a < b; });
  EXPECT_EQ(Items(list), (std::vector<int>{2, 5, 8}));
  EXPECT_EQ(list.IndexOf(8), 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(TThreadList, RefusesIndexesOutsideTheList) {
  TThreadList<int> list;
  list.Add(1);
  EXPECT_THROW(list.Items(1), EThreadListException);
  EXPECT_THROW(list.Items(-1), EThreadListException);
  EXPECT_THROW(list.Delete(1), EThreadListException);
  EXPECT_THROW(list.Insert(2, 0), EThreadListException);
  EXPECT_THROW(list.ExtractAt(3), EThreadListException);
  list.Clear();
  EXPECT_THROW(list.First(), EThreadListException);
}

TEST(TThreadList, AnOwningListNotifiesWhatLeavesIt) {
  struct Owning : TThreadList<std::string*> {
    std::vector<std::string> log;
    ~Owning() override { Clear(); }
    void Notify(std::string* const& aItem, TListNotification aAction) override {
      log.push_back(*aItem + (aAction == TListNotification::lnAdded ? "+" : aAction == TListNotification::lnExtracted ? "^" : "-"));
      if (aAction == TListNotification::lnRemoved) delete aItem;
    }
  };
  Owning list;
  list.Add(new std::string("a"));
  list.Add(new std::string("b"));
  list.Add(new std::string("c"));
  std::unique_ptr<std::string> taken(list.ExtractAt(1));
  list.Delete(0);
  list.Clear();
  EXPECT_EQ(list.log, (std::vector<std::string>{"a+", "b+", "c+", "b^", "a-", "c-"}));
}

TEST(TThreadList, AWalkerHoldingTheLockSeesNoConcurrentChange) {
  TThreadList<int> list;
  for (int i = 0; i < 100; ++i) list.Add(i);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      list.Add(-1);
      list.Remove(-1);
    }
  });
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(list.TryAcquire() || (list.Acquire(), true));
    const int32_t count = list.Count();
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += list.Items(i);
    EXPECT_EQ(list.Count(), count);
    list.Release();
    EXPECT_TRUE(sum == 4950 || sum == 4949) << sum;
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vm
