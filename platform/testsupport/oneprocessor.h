#pragma once
// Confines every thread of this process, and every thread started while the object lives, to the
// processor the caller runs on; puts each thread back to the process's former set at the end.
// With all threads of a round trip on one processor no wake-up crosses processors, and what is
// left of a transport's time is its own cost.
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vm::testing {

class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof fFormer, &fFormer);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ForEachThread([&](pid_t aThread) { sched_setaffinity(aThread, sizeof one, &one); });
  }
  ~OneProcessor() {
    ForEachThread([&](pid_t aThread) { sched_setaffinity(aThread, sizeof fFormer, &fFormer); });
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  template <typename F>
  static void ForEachThread(F aAction) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec))
      aAction(static_cast<pid_t>(std::atoi(e.path().filename().c_str())));
  }
  cpu_set_t fFormer;
};

}  // namespace vm::testing
