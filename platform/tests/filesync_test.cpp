#include "platform/filesync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

TEST(FileSync, WrittenDataIsSyncedAndReadable) {
  const auto path = vm::testing::TestRoot() / "synced.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite("abc", 1, 3, f), 3u);
  EXPECT_TRUE(SyncFileData(f));
  std::fclose(f);
  EXPECT_EQ(vm::testing::ReadWholeFile(path), "abc");
  EXPECT_FALSE(SyncFileData(nullptr));
}

// Two threads write the two halves of a file at once; the stream's own position stays where its
// last ordinary write left it.
TEST(FileSync, PositionedWritesOfTwoThreadsLandWhereAskedAndLeaveThePosition) {
  const auto path = vm::testing::TestRoot() / "positioned.bin";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  ASSERT_EQ(std::fwrite("head", 1, 4, f), 4u);
  const std::string first(1 << 20, 'a'), second(1 << 20, 'b');
  bool secondWritten = false;
  std::thread other([&] { secondWritten = WriteFileAt(f, 4 + first.size(), second.data(), second.size()); });
  EXPECT_TRUE(WriteFileAt(f, 4, first.data(), first.size()));
  other.join();
  EXPECT_TRUE(secondWritten);
  EXPECT_EQ(std::ftell(f), 4);
  EXPECT_FALSE(WriteFileAt(nullptr, 0, "x", 1));
  std::fclose(f);
  EXPECT_EQ(vm::testing::ReadWholeFile(path), "head" + first + second);
}

}  // namespace
}  // namespace vm::platform
