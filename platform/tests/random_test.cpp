#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vm::platform {
namespace {

TEST(Random, LargeBuffersAreFilledAndLookUniform) {
  // Larger than one getrandom call hands out, so the loop over partial reads runs.
  std::vector<uint8_t> buf(40u * 1024 * 1024, 0);
  GetRandomBytes(buf.data(), buf.size());
  std::array<size_t, 256> counts{};
  for (uint8_t b : buf) ++counts[b];
  const double expected = double(buf.size()) / 256;
  for (size_t v = 0; v < 256; ++v) {
    EXPECT_GT(counts[v], expected * 0.98) << v;
    EXPECT_LT(counts[v], expected * 1.02) << v;
  }
  // The tail (filled by the last call) is random too.
  size_t zeros = 0;
  for (size_t i = buf.size() - 4096; i < buf.size(); ++i) zeros += buf[i] == 0;
  EXPECT_LT(zeros, 100u);
}

TEST(Random, SmallRequestsDifferAndZeroLengthIsAllowed) {
  std::array<uint8_t, 16> a{}, b{};
  GetRandomBytes(a.data(), a.size());
  GetRandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  GetRandomBytes(nullptr, 0);
}

}  // namespace
}  // namespace vm::platform
