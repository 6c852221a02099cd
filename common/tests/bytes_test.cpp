/*
 * Checks three ways of writing a byte count as text, each against a table of inputs and exact
 * expected strings. BytesToText has fixed units, while FormatByteSize and ByteSizeToText take a
 * number that selects the unit system. The tables cluster around the points where the unit changes
 * or a half has to be rounded.
 */
#include "common/metrics/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vm {
namespace {

constexpr uint64_t kKi = 1024, kMi = kKi * 1024, kGi = kMi * 1024;

TEST(BytesToText, UsesTheFixedTextsAndRoundsUpWithinOnePercent) {
  struct Case {
    uint64_t bytes;
    const char* expected;
  };
  // The unit is chosen before rounding, so kGi - 1 stays in megabytes as "1024 MB". No unit above
  // GB is used, however large the value.
  const std::vector<Case> cases = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1536, "2 KB"},              // 1.5: not within 1 %, rounded half away from zero
      {1300, "1 KB"},              // 1.27 rounds down
      {1048575, "1024 KB"},        // 1023.999 is within 1 % of 1024
      {512296, "501 KB"},          // 500.29: within 1 % of 501, so up
      {kMi, "1 MB"},
      {kMi * 3 / 2, "2 MB"},
      {kGi - 1, "1024 MB"},
      {kGi, "1 GB"},
      {kGi * 5, "5 GB"},
      {kGi * 1024 * 1024, "1048576 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToText(c.bytes), c.expected) << c.bytes;
}

TEST(FormatByteSize, PicksTheLargestFittingStepAndRoundsHalvesToEven) {
  struct Case {
    uint64_t bytes;
    int system;
    const char* expected;
  };
  // System 0 steps by 1000, systems 1 and 2 by 1024. 999999999999999999 is just under 1000 P and
  // rounds to "1000 P"; a value of 1000 P or 1024 P itself gives an empty text.
  const std::vector<Case> cases = {
      {512, 0, "512 "},
      {999, 0, "999 "},
      {1000, 0, "1 k"},
      {1500000, 0, "2 M"},
      {2500000, 0, "2 M"},  // 2.5: halves to even
      {3500000, 0, "4 M"},
      {1023, 1, "1023 "},
      {1024, 1, "1 Ki"},
      {kGi * 3, 1, "3 Gi"},
      {kGi * 3, 2, "3 G"},
      {kGi * 1024 * 5, 2, "5 T"},
      {999999999999999999ull, 0, "1000 P"},
      {1000000000000000000ull, 0, ""},
      {1ull << 60, 1, ""},
      {(1ull << 60) - 1, 2, "1024 P"},
      {UINT64_MAX, 2, ""},
      {1000, 3, ""},  // unknown system
      {1000, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes, c.system), c.expected) << c.bytes << " / " << c.system;
}

TEST(ByteSizeToText, WritesTheQuotientWithTheAskedDecimals) {
  struct Case {
    uint64_t bytes;
    int system;
    int digits;
    const char* expected;
  };
  // Values below the first step get no decimals, and a negative digit count acts like 0.
  const std::vector<Case> cases = {
      {static_cast<uint64_t>(15.87 * static_cast<double>(kGi)), 1, 2, "15.87 Gi"},
      {kGi * 3 / 2, 1, 0, "2 Gi"},
      {kGi * 3 / 2, 2, 1, "1.5 G"},
      {1234567, 0, 3, "1.235 M"},
      {2000000, 0, 2, "2.00 M"},
      {512, 0, 2, "512 "},
      {1ull << 60, 1, 2, ""},
      {1500, 0, -3, "2 k"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteSizeToText(c.bytes, c.system, c.digits), c.expected) << c.bytes << " / " << c.digits;
  }
}

}  // namespace
}  // namespace vm
