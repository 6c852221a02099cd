#include "common/threading/threadlist.h"

#include <gtest/gtest.h>

#include <regex>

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
  int count = 0;
  for (const std::string& line : TThreadList::Lines()) {
    if (line.find(" : worker") == std::string::npos) continue;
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
}
