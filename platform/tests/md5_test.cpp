/*
 * Checks the MD5 code against fixed digests and against the system's md5sum program. In-memory
 * input goes through Md5Hex or through Update calls closed by Final and ToHex, and both ways must
 * agree. Files are written under the test root and hashed by Md5FileHex, which yields an empty
 * optional when it cannot read its path.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/sysinfo.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

// The reference digest of md5sum for a file.
std::string Md5sumOf(const std::filesystem::path& aFile) {
  // An MD5 digest is 16 bytes, so its hex form is the first 32 characters; md5sum prints the file
  // name after it.
  return vm::testing::RunCommand("md5sum " + vm::testing::ShellQuote(aFile.string())).substr(0, 32);
}

TEST(Md5, KnownDigests) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
}

TEST(Md5, PiecewiseUpdatesGiveTheDigestOfTheWhole) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
  // Split 0 makes the first Update empty. With 55 bytes, the 0x80 marker and the 8-byte length
  // still fill one block exactly (55 + 1 + 8 = 64); 56 needs a second one.
  for (size_t split : {0, 1, 55, 56, 63, 64, 65, 127, 999}) {
    Md5 md;
    md.Update(std::string_view(data).substr(0, split));
    md.Update(std::string_view(data).substr(split));
    EXPECT_EQ(Md5::ToHex(md.Final()), Md5Hex(data)) << split;
  }
}

TEST(Md5, FilesAgreeWithMd5sum) {
  // The fixed seed gives the same bytes on every run, so a failing size can be reproduced.
  std::mt19937 rng(42);
  const auto dir = vm::testing::TestRoot();
  // Sizes around the 64-byte block and the 56-byte padding limit, and one large file.
  for (size_t size : {size_t(0), size_t(55), size_t(56), size_t(64), size_t(65), size_t(3 * 1024 * 1024 + 17)}) {
    const auto file = dir / ("data" + std::to_string(size) + ".bin");
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(rng());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before either program reads it.
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    auto hex = Md5FileHex(file);
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(*hex, Md5sumOf(file)) << size;
  }
  // A real program file.
  const auto exe = ExecutablePath();
  EXPECT_EQ(Md5FileHex(exe).value_or(""), Md5sumOf(exe));
}

TEST(Md5, UnreadableFilesHaveNoDigest) {
  EXPECT_FALSE(Md5FileHex(vm::testing::TestRoot() / "missing.bin").has_value());
  EXPECT_FALSE(Md5FileHex(vm::testing::TestRoot()).has_value());  // a folder
}

}  // namespace
}  // namespace vm::platform
