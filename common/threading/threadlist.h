#pragma once
// The thread registry: one entry per thread of the program that is still known (from its start
// until its thread object is freed, see RemoveThread), with its state, the text given with that
// state and whether it waits for the main thread. So a program that runs many short threads (one
// per connection) keeps only the entries of the threads that exist.
//
// Error reports print the registry through vm::threading::TThreadList::Lines() (or Output, which
// appends the same lines to a caller's list): one line per entry, in registration order, e.g.
//   "00001A2B : TThreadPool.@94123 - Running (since 2024-05-01 13:45:12:345) : Running"
// followed, only while the thread waits for the main thread, by
//   " - Blocked (since 2024-05-01 13:45:13:001) : Synchronizing...".
// The main thread is registered as "MainVCL" when the program starts. The registry lives in the
// namespace vm::threading so that it does not clash with the generic list vm::TThreadList.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm::threading {

enum class TThreadExWaitState : uint8_t {
  wsInitializing = 0,
  wsTerminating = 1,
  wsTerminated = 2,
  wsBlocked = 3,
  wsRunning = 4,
  wsSleeping = 5,
  wsFinished = 6,
};

// "Initializing", "Terminating", ...
std::string_view WaitStateName(TThreadExWaitState aState);

// One registry entry. Times are milliseconds since the Unix epoch; the lines show them in local
// time.
struct TThreadObject {
  const void* Thread = nullptr;  // the system thread object, or null for the main thread
  uint32_t ThreadId = 0;
  std::string ThreadName;
  int64_t LastStateChange = 0;
  int64_t LastBlockedChange = 0;
  TThreadExWaitState ThreadState = TThreadExWaitState::wsInitializing;
  std::string ThreadStateInfo;
  bool ThreadBlocked = false;
  std::string ThreadBlockedInfo;
};

// All operations work on the program's one registry and do nothing while it does not exist (very
// early or very late in the program's life).
class TThreadList {
 public:
  static void AddThread(const void* aThread, uint32_t aThreadId, std::string_view aThreadName);
  // Forgets every entry of the thread object aThread (its object is being freed); a later object
  // at the same address is a new thread.
  static void RemoveThread(const void* aThread);
  // The number of entries (the main thread's included).
  static size_t Count();
  static void SetThreadState(uint32_t aThreadId, TThreadExWaitState aThreadState, std::string_view aInfo);
  // For the calling thread.
  static void SetThreadWaitState(bool aBlocked, std::string_view aInfo);
  // A copy of the calling thread's newest entry; false when there is none.
  static bool GetCurrentThreadObject(TThreadObject& aEntry);
  // A copy of the newest entry of aThreadId; false when there is none.
  static bool GetThreadObject(uint32_t aThreadId, TThreadObject& aEntry);
  // Appends one line per entry to aLines.
  static void Output(std::vector<std::string>& aLines);
  static std::vector<std::string> Lines();

  // The line of one entry.
  static std::string FormatLine(const TThreadObject& aEntry);
  // "yyyy-mm-dd hh:nn:ss:zzz" in local time.
  static std::string FormatTime(int64_t aUnixMs);
};

}  // namespace vm::threading
