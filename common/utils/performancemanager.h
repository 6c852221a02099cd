#pragma once
// Named stopwatches around work worth measuring. The class operations that the code calls do
// nothing in these programs (PauseTimer answers 0); the timing engine behind them is kept in
// TPerformanceManagerInstance for diagnostic builds.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/oop/patterns/singleton.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EPerformanceManagerException, Exception);

enum class TTimerStatus : uint8_t { tsIdle, tsRunning, tsInvalid };

// One stopwatch per timer name and thread.
struct TPerformanceObject {
  std::string Name;
  uint32_t ThreadID = 0;
  int64_t Counter = 0;
  int64_t TimerTotal = 0, TimerMin = 0, TimerMax = 0;  // milliseconds
  std::string InfoMax;
  int64_t IndexMax = 0;
  TTimerStatus TimerStatus = TTimerStatus::tsIdle;
  std::string LastInfo;
  std::chrono::steady_clock::time_point fStarted;
};

class TPerformanceManagerInstance : public TObjectEx {
  VM_CLASS(TPerformanceManagerInstance, EPerformanceManagerException)

  void StartTimer(std::string_view aName, std::string_view aInfo);
  // The timer's total in milliseconds, or 0 when no such timer exists.
  int64_t PauseTimer(std::string_view aName);
  // A copy of the timer of aName on the calling thread; false when there is none.
  bool Find(std::string_view aName, TPerformanceObject& aObject);

 private:
  std::unique_lock<std::mutex> Lock();
  TPerformanceObject* Lookup(std::string_view aName, uint32_t aThreadId);

  std::mutex fLock;  // guards fPerformanceObjects and the wait statistics
  std::vector<std::unique_ptr<TPerformanceObject>> fPerformanceObjects;
  int64_t fMaxWait = 0, fTotalWait = 0, fLockCount = 0;
};

class TPerformanceManager : public TSingleton<TPerformanceManagerInstance, TPerformanceManager> {
  VM_CLASS(TPerformanceManager, EPerformanceManagerException)

  static void StartTimer(std::string_view, std::string_view) {}
  static void StartTimer(std::string_view, FormatArgs, std::string_view) {}
  static int64_t PauseTimer(std::string_view) { return 0; }
  static int64_t PauseTimer(std::string_view, FormatArgs) { return 0; }
};

}  // namespace vm
