#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace vm::platform {

uint64_t TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t BootTimeMs() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return TickMs();
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LocalDateTime ToLocal(int64_t aUnixMs) {
  int64_t secs = aUnixMs / 1000;
  int64_t ms = aUnixMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  time_t t = static_cast<time_t>(secs);
  tm parts{};
  localtime_r(&t, &parts);
  LocalDateTime r;
  r.year = parts.tm_year + 1900;
  r.month = parts.tm_mon + 1;
  r.day = parts.tm_mday;
  r.hour = parts.tm_hour;
  r.minute = parts.tm_min;
  r.second = parts.tm_sec;
  r.millisecond = static_cast<int>(ms);
  return r;
}

void SleepMs(uint32_t aMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(aMilliseconds)); }

}  // namespace vm::platform
