#include "platform/filecopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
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

// A file of aLength bytes that holds aData at each of aAt and nothing (a hole) elsewhere.
void WriteSparse(const fs::path& aFile, uint64_t aLength, const std::vector<uint64_t>& aAt, const std::string& aData) {
  { std::ofstream create(aFile, std::ios::binary | std::ios::trunc); }
  fs::resize_file(aFile, aLength);
  std::fstream out(aFile, std::ios::in | std::ios::out | std::ios::binary);
  for (uint64_t at : aAt) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(aData.data(), static_cast<std::streamsize>(aData.size()));
  }
}

TEST(ChunkedFileCopy, ASparseFileStaysSparseAndEqual) {
  const fs::path root = vm::testing::TestRoot();
  const std::string data(200000, 'v');
  const uint64_t mb = 1u << 20;
  const struct {
    const char* name;
    uint64_t length;
    std::vector<uint64_t> at;
  } cases[] = {
      {"data at both ends, a hole between", 64 * mb, {0, 64 * mb - data.size()}},
      {"holes at both ends", 64 * mb, {20 * mb, 40 * mb}},
      {"only a hole", 64 * mb, {}},
      {"dense", data.size() * 3, {0, data.size(), data.size() * 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = root / "source.bin", target = root / "copy.bin";
    WriteSparse(source, c.length, c.at, data);
    uint64_t sourceBlocks = 0, copyBlocks = 0;
    ASSERT_TRUE(AllocatedSize(source, sourceBlocks));
    const std::string bytes = vm::testing::ReadWholeFile(source);
    // Each chunk size, by the kernel and with the bytes seen as they pass.
    for (const auto& [chunk, see] : {std::pair{uint64_t(64) << 10, false}, std::pair{uint64_t(1) << 30, false},
                                     std::pair{uint64_t(64) << 10, true}, std::pair{uint64_t(1) << 30, true}}) {
      SCOPED_TRACE(std::to_string(chunk) + (see ? ", seen" : ""));
      std::string error;
      ChunkedFileCopy copy;
      ASSERT_TRUE(copy.Open(source, target, error)) << error;
      // What the copy shows, the holes as their zeros: the source's bytes, in order.
      std::string seen;
      uint64_t holes = 0;
      if (see) {
        copy.SeeData([&](const char* aData, uint64_t aSize) {
          if (aData) {
            seen.append(aData, aSize);
          } else {
            seen.append(aSize, '\0');
            holes += aSize;
          }
        });
      }
      uint64_t advanced = 0;
      for (int64_t n; (n = copy.CopyChunk(chunk, error)) != 0;) {
        ASSERT_GT(n, 0) << error;
        advanced += static_cast<uint64_t>(n);
      }
      EXPECT_EQ(advanced, c.length);
      if (see) {
        EXPECT_EQ(seen.size(), bytes.size());
        EXPECT_TRUE(seen == bytes);
        EXPECT_EQ(holes + copy.Written(), c.length);  // what was not written was shown as a hole
      }
      EXPECT_LE(copy.Written(), c.at.size() * data.size() + 2 * 4096 * c.at.size());
      ASSERT_TRUE(copy.Close(error)) << error;
      EXPECT_EQ(vm::testing::RunCommand("cmp " + vm::testing::ShellQuote(source.string()) + " " +
                                        vm::testing::ShellQuote(target.string()) + " && echo same"),
                "same\n");
      ASSERT_TRUE(AllocatedSize(target, copyBlocks));
      EXPECT_LE(copyBlocks, sourceBlocks + (64u << 10)) << copyBlocks << " against " << sourceBlocks;
      // The oracle: what stat reports of the copy's blocks.
      EXPECT_EQ(vm::testing::RunCommand("stat -c %b " + vm::testing::ShellQuote(target.string())),
                std::to_string(copyBlocks / 512) + "\n");
    }
  }
}

// What a copy that is watched shows is what its target holds, however the bytes got there and
// when the source changes under it: a source cut short after the first chunk, or grown.
TEST(ChunkedFileCopy, TheBytesSeenAreTheTargetsBytes) {
  const fs::path root = vm::testing::TestRoot();
  std::string data(6u << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const uint64_t chunk = 1u << 20;
  const struct {
    const char* name;
    fs::path target;            // /dev/shm: another file system, where the kernel's copy may not go
    int64_t lengthAfterFirst;   // the source's length once the first chunk is copied; -1: unchanged
    uint64_t expected;          // the target's length at the end
  } cases[] = {
      {"unchanged", root / "copy.bin", -1, data.size()},
      {"to another file system", fs::path("/dev/shm") / ("velmora-copy-" + std::to_string(getpid())), -1, data.size()},
      {"cut short within the next chunk", root / "copy.bin", static_cast<int64_t>(chunk + 1000), chunk + 1000},
      {"cut short at the first chunk", root / "copy.bin", static_cast<int64_t>(chunk), chunk},
      {"grown", root / "copy.bin", static_cast<int64_t>(data.size() + chunk), data.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = root / "source.bin";
    vm::testing::WriteWholeFile(source, data);
    std::string error, seen;
    {
      ChunkedFileCopy copy;
      ASSERT_TRUE(copy.Open(source, c.target, error)) << error;
      copy.SeeData([&](const char* aData, uint64_t aSize) {
        if (aData) {
          seen.append(aData, aSize);
        } else {
          seen.append(aSize, '\0');
        }
      });
      uint64_t advanced = 0;
      for (int64_t n; (n = copy.CopyChunk(chunk, error)) != 0;) {
        ASSERT_GT(n, 0) << error;
        if (advanced == 0 && c.lengthAfterFirst >= 0) fs::resize_file(source, static_cast<uint64_t>(c.lengthAfterFirst));
        advanced += static_cast<uint64_t>(n);
      }
      EXPECT_EQ(advanced, c.expected);
      ASSERT_TRUE(copy.Close(error)) << error;
    }
    const std::string copied = vm::testing::ReadWholeFile(c.target);
    EXPECT_EQ(copied.size(), c.expected);
    EXPECT_TRUE(copied == data.substr(0, c.expected));
    EXPECT_EQ(seen.size(), copied.size());
    EXPECT_TRUE(seen == copied);
    fs::remove(c.target);
  }
}

// Given up part way, a watched copy stops at Close, with the runs it had still to show dropped.
TEST(ChunkedFileCopy, AWatchedCopyGivenUpCloses) {
  const fs::path root = vm::testing::TestRoot();
  vm::testing::WriteWholeFile(root / "source.bin", std::string(3u << 20, 'g'));
  std::string error;
  uint64_t seen = 0;
  ChunkedFileCopy copy;
  ASSERT_TRUE(copy.Open(root / "source.bin", root / "copy.bin", error)) << error;
  copy.SeeData([&](const char*, uint64_t aSize) { seen += aSize; });
  ASSERT_EQ(copy.CopyChunk(1u << 20, error), 1 << 20) << error;
  EXPECT_TRUE(copy.Close(error)) << error;
  EXPECT_LE(seen, uint64_t(1) << 20);
  // And the same object copies again, watched, from the start.
  ASSERT_TRUE(copy.Open(root / "source.bin", root / "copy.bin", error)) << error;
  seen = 0;
  copy.SeeData([&](const char*, uint64_t aSize) { seen += aSize; });
  while (copy.CopyChunk(1u << 20, error) > 0) {
  }
  EXPECT_EQ(seen, uint64_t(3) << 20);
  EXPECT_TRUE(copy.Close(error)) << error;
}

TEST(ChunkedFileCopy, FilesOfOneFileSystemShareItsNumber) {
  const fs::path root = vm::testing::TestRoot();
  vm::testing::WriteWholeFile(root / "a.bin", "a");
  uint64_t a = 0, b = 0, proc = 0;
  ASSERT_TRUE(FileSystemOf(root / "a.bin", a));
  ASSERT_TRUE(FileSystemOf(root, b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(FileSystemOf("/proc/self", proc));
  EXPECT_NE(a, proc);
  EXPECT_FALSE(FileSystemOf(root / "missing", a));
  EXPECT_FALSE(AllocatedSize(root / "missing", a));
}

}  // namespace
}  // namespace vm::platform
