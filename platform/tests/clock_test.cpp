#include "platform/clock.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vm::platform {

// The time since boot agrees with the kernel's own uptime (the first figure of /proc/uptime) and
// keeps going forward.
TEST(Clock, BootTimeFollowsTheKernelsUptime) {
  std::ifstream uptime("/proc/uptime");
  double seconds = 0;
  ASSERT_TRUE(uptime >> seconds);
  const uint64_t boot = BootTimeMs();
  const double uptimeMs = seconds * 1000.0;
  EXPECT_GE(static_cast<double>(boot) + 50.0, uptimeMs);
  EXPECT_LT(static_cast<double>(boot), uptimeMs + 2000.0);
  SleepMs(5);
  EXPECT_GE(BootTimeMs(), boot + 5);
}

}  // namespace vm::platform
