#pragma once
// Copying one file's bytes into another a chunk at a time, by the kernel where it can: first
// copy_file_range (no trip through user memory), then sendfile, then plain reads and writes, each
// tried once and kept for the rest of the file when it works. The caller decides between chunks
// whether to go on, so it can report progress and stop.
//
// A sparse source stays sparse: the holes the file system reports (SEEK_DATA, SEEK_HOLE) are
// skipped, not written, so the copy takes about the blocks the source takes, not its length.
// Where the file system reports no holes the whole length is copied.
//
// A caller that needs to see the bytes (to take a checksum as they pass) asks for them with
// SeeData: then the bytes go through memory, in two blocks that fit the core's cache. A second
// thread reads the source into one block and shows it (the checksum runs on the bytes just read,
// still in the cache) while the copy writes the other block, read before, to the target; a block
// is read into again only once it has been written. So what is shown is what the target is
// given, each byte crosses memory once on its way in and once on its way out, as in the kernel's
// copy, and the reading and showing run beside the writing. Each hole passed over is shown as its
// length of zero bytes.
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::platform {

class ChunkedFileCopy {
 public:
  ChunkedFileCopy() = default;
  ~ChunkedFileCopy();
  ChunkedFileCopy(const ChunkedFileCopy&) = delete;
  ChunkedFileCopy& operator=(const ChunkedFileCopy&) = delete;

  // Opens aSource for reading and creates or empties aTarget for writing (a new file gets the
  // owner's read and write bits only). False with the system's reason in aError.
  bool Open(const std::filesystem::path& aSource, const std::filesystem::path& aTarget, std::string& aError);
  // The source's size and permission bits, read when it was opened.
  uint64_t SourceSize() const { return fSourceSize; }
  uint32_t SourceMode() const { return fSourceMode; }

  // After Open and before the first chunk: every part of the source, in order, goes to aSeen as
  // it is copied: a run of data (aData, aSize), or a hole passed over (aData null, aSize zero
  // bytes). aSeen is called on a thread of the copy's own, one call at a time; every call has
  // been made when CopyChunk reports the target's whole length (a copy given up early stops
  // showing at Close).
  using TSeen = std::function<void(const char* aData, uint64_t aSize)>;
  void SeeData(TSeen aSeen);

  // Copies up to aMaxBytes more of the source's data, first passing over a hole that lies ahead;
  // answers how far the copy advanced through the source (a hole passed over counts, it costs
  // nothing), 0 once the target has the source's whole length, or -1 with the reason in aError
  // ("No space left on device").
  int64_t CopyChunk(uint64_t aMaxBytes, std::string& aError);
  // The bytes written to the target so far (the holes passed over are not written).
  uint64_t Written() const { return fWritten; }
  // Waits until the target's data is on the storage device.
  bool SyncTarget(std::string& aError);
  // Closes both files; false when closing the target reported a failure of a late write.
  bool Close(std::string& aError);

 private:
  enum class Method : uint8_t { CopyFileRange, SendFile, ReadWrite };
  // Copies up to aBytes at fPosition with the method in use; the bytes copied, 0 when the source
  // ended early, -1 on failure.
  int64_t CopyData(uint64_t aBytes, std::string& aError);
  int64_t ReadWrite(uint64_t aBytes, std::string& aError);
  // Finds the next data at or after fPosition (fPosition, fDataEnd); false on a failure.
  bool FindData(std::string& aError);

  // Copies up to aBytes at fPosition through the blocks, each read and shown by the showing
  // thread and written here; the bytes copied, 0 when the source ended early, -1 on failure.
  int64_t CopyShown(uint64_t aBytes, std::string& aError);

  // The work of the showing thread, in order: a hole to show (Block -1: zeros, nothing to read),
  // or Size bytes of the source at Offset to read into a block and show. Guarded by fRunsLock, as
  // are the blocks' Read answers and fReadEnded.
  struct TRun {
    uint64_t Offset;
    uint64_t Size;
    int Block;
  };
  static constexpr int64_t kNotRead = INT64_MIN;
  struct TBlock {
    std::vector<char> Bytes;
    int64_t Read = 0;  // the bytes read into it, -errno, or kNotRead while it is asked for
  };
  void Show(uint64_t aOffset, uint64_t aSize, int aBlock);
  void ShowRuns();
  // The answer for a block asked for, once the showing thread has given it.
  int64_t WaitRead(int aBlock);
  // Waits until every run has been shown.
  void FinishShowing();
  void StopShowing();

  int fSource = -1;
  int fTarget = -1;
  uint64_t fSourceSize = 0;
  uint32_t fSourceMode = 0;
  uint64_t fPosition = 0;  // how far the copy has come through the source
  uint64_t fDataEnd = 0;   // the end of the data run fPosition lies in
  uint64_t fWritten = 0;
  bool fHolesKnown = true;  // the file system answers SEEK_DATA and SEEK_HOLE
  bool fLengthSet = false;  // the target has the source's length
  Method fMethod = Method::CopyFileRange;
  std::vector<char> fBuffer;  // only for reads and writes
  TSeen fSeen;
  // The showing thread and what it is given.
  std::thread fShower;
  std::mutex fRunsLock;
  std::condition_variable fRunsChanged;
  std::deque<TRun> fRuns;
  TBlock fBlocks[2];
  bool fReadEnded = false;  // a read of this chunk came short: the later ones read nothing
  bool fNoMoreRuns = false;
};

// The bytes aFile takes on its storage device (its allocated blocks: a sparse file's holes take
// none). False when the file cannot be examined.
bool AllocatedSize(const std::filesystem::path& aFile, uint64_t& aBytes);
// A number that two paths share exactly when they lie on the same mounted file system. False when
// the path cannot be examined.
bool FileSystemOf(const std::filesystem::path& aPath, uint64_t& aId);

}  // namespace vm::platform
