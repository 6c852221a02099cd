#include "platform/filesync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/testsupport/files.h"
#include "platform/testsupport/pagecache.h"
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

struct TFreeAligned {
  void operator()(uint8_t* p) const { std::free(p); }
};
using TAligned = std::unique_ptr<uint8_t, TFreeAligned>;
TAligned AlignedBytes(size_t aCount, uint8_t aFill) {
  TAligned bytes(static_cast<uint8_t*>(std::aligned_alloc(TDirectFileWriter::kAlign, aCount)));
  std::memset(bytes.get(), aFill, aCount);
  return bytes;
}

// Direct writes land where asked, other handles read them, and the system keeps none of their
// pages in its cache; after the sync they are durable as other writes.
TEST(FileSync, DirectWritesReachOtherHandlesWithoutCachedPages) {
  const auto path = vm::testing::TestRoot() / "direct.bin";
  vm::testing::WriteWholeFile(path, std::string(3 * 4096, 'x'));
  TDirectFileWriter writer;
  if (!writer.Open(path.string())) GTEST_SKIP() << "the test root's file system takes no direct writes";
  constexpr size_t kCount = 1 << 20;
  const TAligned bytes = AlignedBytes(kCount, 'd');
  bool refused = true;
  ASSERT_TRUE(writer.WriteAt(8192, bytes.get(), kCount, refused));
  EXPECT_FALSE(refused);
  EXPECT_EQ(vm::testing::CachedPages(path, 8192, kCount), 0);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SyncFileData(f));
  std::fclose(f);
  writer.Close();
  EXPECT_EQ(vm::testing::ReadWholeFile(path), std::string(8192, 'x') + std::string(kCount, 'd'));
}

// A range off the alignment, or from memory off it, is refused before anything is written: the
// caller writes it the usual way.
TEST(FileSync, DirectWritesOffTheAlignmentAreRefusedAndWriteNothing) {
  const auto path = vm::testing::TestRoot() / "direct-refused.bin";
  const std::string before(4 * 4096, 'x');
  vm::testing::WriteWholeFile(path, before);
  TDirectFileWriter writer;
  if (!writer.Open(path.string())) GTEST_SKIP() << "the test root's file system takes no direct writes";
  const TAligned bytes = AlignedBytes(3 * 4096, 'd');
  struct TCase {
    const char* What;
    uint64_t Offset;
    size_t Skip;  // bytes into the aligned memory
    uint64_t Count;
  } cases[] = {
      {"offset", 100, 0, 4096},
      {"length", 0, 0, 4096 + 100},
      {"memory", 0, 16, 4096},
  };
  for (const TCase& c : cases) {
    bool refused = false;
    EXPECT_FALSE(writer.WriteAt(c.Offset, bytes.get() + c.Skip, c.Count, refused)) << c.What;
    EXPECT_TRUE(refused) << c.What;
  }
  bool refused = false;
  TDirectFileWriter closed;
  EXPECT_FALSE(closed.WriteAt(0, bytes.get(), 4096, refused));
  writer.Close();
  EXPECT_EQ(vm::testing::ReadWholeFile(path), before);
}

}  // namespace
}  // namespace vm::platform
