#pragma once
// TBriefLock: a mutex for sections of a few instructions that many threads pass all the time (a
// router's packet queues, a pool's idle workers). A thread that finds it taken tries again for a
// moment before it goes to sleep: sleeping and being woken costs far more than such a section, and
// the holder is almost always about to let go. Lockable, for std::lock_guard and std::unique_lock.
#include <mutex>

namespace vm {

class TBriefLock {
 public:
  TBriefLock() = default;
  TBriefLock(const TBriefLock&) = delete;
  TBriefLock& operator=(const TBriefLock&) = delete;

  void lock() {
    for (int i = 0; i < kTries; ++i) {
      if (fMutex.try_lock()) return;
      Pause();
    }
    fMutex.lock();
  }
  bool try_lock() { return fMutex.try_lock(); }
  void unlock() { fMutex.unlock(); }

 private:
  // About a few microseconds of trying before sleeping.
  static constexpr int kTries = 100;
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::mutex fMutex;
};

}  // namespace vm
