#include "common/threading/threadlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

using namespace vm::threading;

TEST(ThreadRegistry, MainThreadIsRegisteredAsMainVCL) {
  TThreadObject e;
  ASSERT_TRUE(TThreadList::GetCurrentThreadObject(e));
  EXPECT_EQ(e.ThreadName, "MainVCL");
  EXPECT_EQ(e.Thread, nullptr);
}

TEST(ThreadRegistry, LineFormat) {
  TThreadObject e;
  e.ThreadId = 0x1A2B;
  e.ThreadName = "TThreadPool.@123";
  e.ThreadState = TThreadExWaitState::wsRunning;
  e.ThreadStateInfo = "Running";
  e.LastStateChange = vm::platform::NowUnixMs();
  std::string plain = TThreadList::FormatLine(e);
  std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})");
  EXPECT_TRUE(std::regex_match(plain, std::regex(R"(00001A2B : TThreadPool\.@123 - Running \(since )" +
                                                 std::string(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})") +
                                                 R"(\) : Running)")))
      << plain;
  e.ThreadBlocked = true;
  e.ThreadBlockedInfo = "Synchronizing...";
  e.LastBlockedChange = e.LastStateChange;
  std::string blocked = TThreadList::FormatLine(e);
  EXPECT_EQ(blocked.substr(0, plain.size()), plain);
  EXPECT_TRUE(std::regex_match(blocked.substr(plain.size()),
                               std::regex(R"( - Blocked \(since \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3}\) : Synchronizing\.\.\.)")))
      << blocked;
  // Each field of the time in its width, from a known local time.
  vm::platform::LocalDateTime t = vm::platform::ToLocal(1000);
  EXPECT_EQ(TThreadList::FormatTime(1000).size(), 23u);
  EXPECT_EQ(TThreadList::FormatTime(1000).substr(0, 4), std::to_string(t.year));
}

TEST(ThreadRegistry, StatesOfAThreadAndNoDuplicateEntries) {
  int token = 0;
  uint32_t id = 0;
  vm::platform::Thread t([&] {
    id = vm::platform::CurrentThreadId();
    TThreadList::AddThread(&token, id, "worker");
    TThreadList::AddThread(&token, id, "worker again");
    TThreadList::SetThreadState(id, TThreadExWaitState::wsRunning, "Running");
    TThreadList::SetThreadWaitState(true, "Synchronizing...");
    TThreadList::SetThreadWaitState(false, "Synchronized");
  });
  t.Join();
  // Other tests' threads may be registered too: only this thread's lines count.
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X : ", id);
  int count = 0;
  for (const std::string& line : TThreadList::Lines()) {
    if (!line.starts_with(prefix)) continue;
    ++count;
    EXPECT_NE(line.find(" : worker - Running (since "), std::string::npos) << line;
    EXPECT_EQ(line.find("Blocked"), std::string::npos) << line;
  }
  EXPECT_EQ(count, 1);
  // A terminated entry of the same thread object gets a fresh entry.
  TThreadList::SetThreadState(id, TThreadExWaitState::wsTerminated, "Destroyed");
  TThreadList::AddThread(&token, id, "worker reborn");
  TThreadObject e;
  ASSERT_TRUE(TThreadList::GetThreadObject(id, e));
  EXPECT_EQ(e.ThreadName, "worker reborn");
  EXPECT_EQ(e.ThreadState, TThreadExWaitState::wsInitializing);
  // The thread object goes, as a thread's does, and takes its entries with it.
  const size_t withIt = TThreadList::Count();
  TThreadList::RemoveThread(&token);
  EXPECT_FALSE(TThreadList::GetThreadObject(id, e));
  EXPECT_EQ(TThreadList::Count(), withIt - 2);
}

// A program that runs a thread per connection must not grow its registry per connection: every
// entry goes when its thread object is freed, and only live threads are listed.
TEST(ThreadRegistry, EntriesOfFreedThreadObjectsAreForgotten) {
  const size_t before = TThreadList::Count();
  std::vector<int> tokens(500);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const uint32_t id = 0x7F000000u + static_cast<uint32_t>(i);
    TThreadList::AddThread(&tokens[i], id, "connection");
    TThreadList::SetThreadState(id, TThreadExWaitState::wsFinished, "Finished");
    if (i % 2 == 0) TThreadList::RemoveThread(&tokens[i]);
  }
  EXPECT_EQ(TThreadList::Count(), before + tokens.size() / 2);
  TThreadObject e;
  EXPECT_FALSE(TThreadList::GetThreadObject(0x7F000000u, e));
  ASSERT_TRUE(TThreadList::GetThreadObject(0x7F000001u, e));
  EXPECT_EQ(e.ThreadName, "connection");
  for (size_t i = 1; i < tokens.size(); i += 2) TThreadList::RemoveThread(&tokens[i]);
  EXPECT_EQ(TThreadList::Count(), before);
  // The main thread's entry is never one of them.
  ASSERT_TRUE(TThreadList::GetThreadObject(vm::platform::MainThreadId(), e));
  EXPECT_EQ(e.ThreadName, "MainVCL");
}
