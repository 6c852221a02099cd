#pragma once
// Time sources for the run-time foundation: a monotonic millisecond tick for measuring waits, the
// time since the machine started, and the local wall-clock time broken into fields for diagnostic
// lines.
#include <cstdint>

namespace vm::platform {

// Milliseconds from an arbitrary fixed point; never goes back. Wraps like a 32-bit tick when cut.
uint64_t TickMs();

// Milliseconds since the machine started, time spent suspended included (CLOCK_BOOTTIME).
uint64_t BootTimeMs();

// The local date and time of a moment.
struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Wall-clock milliseconds since the Unix epoch.
int64_t NowUnixMs();

// The local time of aUnixMs (milliseconds since the Unix epoch).
LocalDateTime ToLocal(int64_t aUnixMs);

// Sleeps the calling thread.
void SleepMs(uint32_t aMilliseconds);

}  // namespace vm::platform
