#include "platform/filecopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;

// Copies aSource to aTarget in chunks of aChunk bytes; the number of chunks, or -1 on a failure
// (its reason in aError).
int CopyAll(const fs::path& aSource, const fs::path& aTarget, uint64_t aChunk, std::string& aError) {
  ChunkedFileCopy copy;
  if (!copy.Open(aSource, aTarget, aError)) return -1;
  int chunks = 0;
  for (;;) {
    const int64_t n = copy.CopyChunk(aChunk, aError);
    if (n < 0) return -1;
    if (n == 0) break;
    EXPECT_LE(static_cast<uint64_t>(n), aChunk);
    ++chunks;
  }
  if (!copy.SyncTarget(aError) || !copy.Close(aError)) return -1;
  return chunks;
}

TEST(ChunkedFileCopy, CopiesEveryByteInChunksNoLargerThanAsked) {
  const fs::path root = vm::testing::TestRoot();
  vm::testing::WriteWholeFile(root / "empty.bin", "");
  const struct {
    fs::path source;
    uint64_t chunk;
  } cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 64 << 10},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 1 << 30},
      {root / "empty.bin", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string() + " by " + std::to_string(c.chunk));
    const fs::path target = root / "copy.bin";
    vm::testing::WriteWholeFile(target, std::string(300000, 'x'));  // a longer file is replaced whole
    std::string error;
    const int chunks = CopyAll(c.source, target, c.chunk, error);
    ASSERT_GE(chunks, 0) << error;
    const std::string bytes = vm::testing::ReadWholeFile(c.source);
    EXPECT_EQ(vm::testing::ReadWholeFile(target), bytes);
    EXPECT_GE(static_cast<uint64_t>(chunks), (bytes.size() + c.chunk - 1) / c.chunk);
  }
}

TEST(ChunkedFileCopy, ReportsTheSystemsReasonForAFailure) {
  const fs::path root = vm::testing::TestRoot();
  const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  std::string error;
  // A device the kernel's copy refuses: the copy falls back and meets a full device.
  EXPECT_EQ(CopyAll(font, "/dev/full", 64 << 10, error), -1);
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(CopyAll(root / "missing.bin", root / "copy.bin", 4096, error), -1);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(fs::exists(root / "copy.bin"));
  EXPECT_EQ(CopyAll(font, root / "no-folder" / "copy.bin", 4096, error), -1);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace vm::platform
