#include "platform/filesync.h"

#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace vm::platform
