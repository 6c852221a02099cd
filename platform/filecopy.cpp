/*
 * Copies one file to another in chunks, carrying over only the source's data and leaving its holes
 * as holes in the target. Open sets the state that the calls of CopyChunk advance: fPosition is
 * the shared offset in both files, and fDataEnd is the end of the data run being copied. CopyData
 * tries copy_file_range, then sendfile, then plain reads and writes. When SeeData has set a
 * callback after Open, CopyShown copies instead: the fShower thread reads blocks and shows them,
 * and the calling thread writes them. Close stops that thread before the descriptors go.
 */
#include "platform/filecopy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vm::platform {

namespace {

std::string ErrnoText(int aError) { return std::error_code(aError, std::generic_category()).message(); }

// Errors that say this way of copying does not apply to these files (not that the copy failed).
bool NotSupported(int aError) {
  // EXDEV, for instance, is copy_file_range refusing two different file systems. A real failure
  // such as EIO or ENOSPC is not listed, so it ends the copy instead of starting another method.
  return aError == EINVAL || aError == ENOSYS || aError == EOPNOTSUPP || aError == EXDEV || aError == EBADF;
}

constexpr size_t kBufferSize = 256u << 10;
constexpr uint64_t kLargestCall = 1u << 30;
// Each of the two blocks of a shown copy: both fit the core's cache with room to spare, so the
// bytes read into one are still there when they are written and shown.
constexpr size_t kShownBlock = 256u << 10;

// Writes all of aSize bytes at aOffset; false with errno set (ENOSPC for a write that took none).
bool WriteAll(int aFile, const char* aData, size_t aSize, uint64_t aOffset) {
  // pwrite may take only part of the data. If it takes 100 KiB of a 256 KiB block, the next round
  // writes the other 156 KiB at aOffset + 100 KiB.
  for (size_t written = 0; written < aSize;) {
    const ssize_t w = pwrite(aFile, aData + written, aSize - written, static_cast<off_t>(aOffset + written));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Taking nothing counts as a failure, since retrying it could loop forever. errno is set
      // here because a return of 0 does not set it.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    written += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// Closing also joins fShower; destroying a std::thread that is still joinable would end the
// process.
ChunkedFileCopy::~ChunkedFileCopy() {
  std::string ignored;
  Close(ignored);
}

bool ChunkedFileCopy::Open(const std::filesystem::path& aSource, const std::filesystem::path& aTarget,
                           std::string& aError) {
  Close(aError);
  fSource = open(aSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (fSource < 0) {
    aError = ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fSource, &st) != 0) {
    aError = ErrnoText(errno);
    Close(aError);
    return false;
  }
  // The size is fixed here: bytes appended to the source later are not copied, while a source
  // found shorter lowers it in CopyChunk.
  fSourceSize = static_cast<uint64_t>(st.st_size);
  fSourceMode = static_cast<uint32_t>(st.st_mode & 07777);
  posix_fadvise(fSource, 0, 0, POSIX_FADV_SEQUENTIAL);
  // O_TRUNC matters for the holes: they are never written, so they read as zeros only because the
  // target starts out empty. The mode 0600 applies only when the file is created here; fSourceMode
  // keeps the source's permission bits.
  fTarget = open(aTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fTarget < 0) {
    aError = ErrnoText(errno);
    std::string ignored;
    Close(ignored);
    return false;
  }
  fMethod = Method::CopyFileRange;
  // With fDataEnd at 0, the first CopyChunk of a file that is not empty looks for its first data
  // run.
  fPosition = fDataEnd = fWritten = 0;
  fHolesKnown = true;
  fLengthSet = false;
  fSeen = nullptr;
  fRuns.clear();
  fReadEnded = false;
  fNoMoreRuns = false;
  return true;
}

void ChunkedFileCopy::SeeData(TSeen aSeen) {
  // Open clears the callback, so it has to be set after Open and before the chunks it is to see.
  fSeen = std::move(aSeen);
  if (!fSeen || fShower.joinable()) return;
  for (TBlock& block : fBlocks)
    if (block.Bytes.empty()) block.Bytes.resize(kShownBlock);
  fShower = std::thread(&ChunkedFileCopy::ShowRuns, this);
}

void ChunkedFileCopy::Show(uint64_t aOffset, uint64_t aSize, int aBlock) {
  std::lock_guard lock(fRunsLock);
  // Reset under the same lock that queues the run, so WaitRead cannot take the result of the
  // block's previous use for the new one.
  if (aBlock >= 0) fBlocks[aBlock].Read = kNotRead;
  fRuns.push_back({aOffset, aSize, aBlock});
  fRunsChanged.notify_all();
}

void ChunkedFileCopy::ShowRuns() {
  for (;;) {
    TRun run{};
    bool ended = false;
    {
      std::unique_lock lock(fRunsLock);
      fRunsChanged.wait(lock, [&] { return !fRuns.empty() || fNoMoreRuns; });
      // Runs still queued are handled before fNoMoreRuns ends the thread. FinishShowing relies on
      // this to have everything shown; StopShowing empties the queue first to skip it.
      if (fRuns.empty()) return;
      run = fRuns.front();
      fRuns.pop_front();
      ended = fReadEnded;
    }
    if (run.Block < 0) {
      // A hole is shown as a null pointer with its length. The callback runs on this thread
      // without the lock held, so a slow one does not block queueing.
      fSeen(nullptr, run.Size);
      continue;
    }
    TBlock& block = fBlocks[run.Block];
    ssize_t n = 0;
    if (!ended) {
      do n = pread(fSource, block.Bytes.data(), static_cast<size_t>(run.Size), static_cast<off_t>(run.Offset));
      while (n < 0 && errno == EINTR);
    }
    // One number carries both outcomes: a negative errno for a failed read, otherwise the bytes
    // read, with 0 for the end of the source.
    const int64_t read = n < 0 ? -errno : n;
    if (n > 0) fSeen(block.Bytes.data(), static_cast<uint64_t>(n));
    std::lock_guard lock(fRunsLock);
    // A short or failed read makes the runs already queued behind it read and show nothing, so the
    // callback never sees bytes from beyond the gap.
    if (read < static_cast<int64_t>(run.Size)) fReadEnded = true;
    // Published only after the callback has returned. From here on the block belongs to the
    // copying thread, which writes it and may then ask for it again.
    block.Read = read;
    fRunsChanged.notify_all();
  }
}

int64_t ChunkedFileCopy::WaitRead(int aBlock) {
  std::unique_lock lock(fRunsLock);
  fRunsChanged.wait(lock, [&] { return fBlocks[aBlock].Read != kNotRead; });
  return fBlocks[aBlock].Read;
}

void ChunkedFileCopy::FinishShowing() {
  if (!fShower.joinable()) return;
  {
    std::lock_guard lock(fRunsLock);
    fNoMoreRuns = true;
    fRunsChanged.notify_all();
  }
  fShower.join();
}

void ChunkedFileCopy::StopShowing() {
  if (!fShower.joinable()) return;
  {
    std::lock_guard lock(fRunsLock);
    fRuns.clear();
    fNoMoreRuns = true;
    fRunsChanged.notify_all();
  }
  fShower.join();
}

int64_t ChunkedFileCopy::CopyShown(uint64_t aBytes, std::string& aError) {
  {
    std::lock_guard lock(fRunsLock);
    fReadEnded = false;  // nothing of an earlier chunk is still asked for
  }
  uint64_t asked = 0, done = 0;
  int inFlight[2];  // the blocks asked for, in order
  uint64_t sizes[2] = {0, 0};
  int first = 0, count = 0;
  const auto ask = [&](int aBlock) {
    const uint64_t size = std::min<uint64_t>(aBytes - asked, fBlocks[aBlock].Bytes.size());
    if (size == 0) return;
    sizes[aBlock] = size;
    Show(fPosition + asked, size, aBlock);
    asked += size;
    // The two slots form a ring. For a chunk of 600 KiB, blocks 0 and 1 are asked for 256 KiB
    // each; once block 0 is written it is asked for the last 88 KiB, and block 1 then finds
    // nothing left to ask for.
    inFlight[(first + count++) % 2] = aBlock;
  };
  ask(0);
  ask(1);
  int error = 0;
  bool ended = false;
  while (count > 0) {
    const int block = inFlight[first];
    first = (first + 1) % 2;
    --count;
    const int64_t n = WaitRead(block);
    // Returning with a block still in flight would let the other thread fill it while the next
    // chunk reuses it.
    if (error != 0 || ended) continue;  // waits for the rest, which read nothing more
    if (n < 0) {
      error = static_cast<int>(-n);
      continue;
    }
    if (n > 0 && !WriteAll(fTarget, fBlocks[block].Bytes.data(), static_cast<size_t>(n), fPosition + done)) {
      error = errno;
      continue;
    }
    done += static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(n) < sizes[block]) {
      ended = true;  // the source ended early
      continue;
    }
    ask(block);
  }
  if (error != 0) {
    aError = ErrnoText(error);
    return -1;
  }
  return static_cast<int64_t>(done);
}

bool ChunkedFileCopy::FindData(std::string& aError) {
  if (!fHolesKnown) {
    fDataEnd = fSourceSize;
    return true;
  }
  const off_t data = lseek(fSource, static_cast<off_t>(fPosition), SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) {  // nothing but a hole up to the end
      // Moving the position to the end leaves CopyChunk nothing to copy, only the target's length
      // to set.
      fPosition = fDataEnd = fSourceSize;
      return true;
    }
    if (!NotSupported(errno)) {
      aError = ErrnoText(errno);
      return false;
    }
    // Remembered until the next Open, so the rest of the source is copied as one data run without
    // asking again.
    fHolesKnown = false;
    fDataEnd = fSourceSize;
    return true;
  }
  off_t hole = lseek(fSource, data, SEEK_HOLE);
  if (hole < 0) {
    if (!NotSupported(errno)) {
      aError = ErrnoText(errno);
      return false;
    }
    hole = static_cast<off_t>(fSourceSize);
  }
  // Both ends are held to the size taken at opening, in case the source has grown since.
  fPosition = std::min<uint64_t>(static_cast<uint64_t>(data), fSourceSize);
  fDataEnd = hole > data ? std::min<uint64_t>(static_cast<uint64_t>(hole), fSourceSize) : fSourceSize;
  return true;
}

int64_t ChunkedFileCopy::CopyChunk(uint64_t aMaxBytes, std::string& aError) {
  const uint64_t start = fPosition;
  if (fPosition < fSourceSize && fPosition >= fDataEnd && !FindData(aError)) return -1;
  if (fSeen && fPosition > start) Show(start, fPosition - start, -1);  // the hole passed over
  // The inner min keeps the unsigned subtraction from wrapping. With data up to 64 KiB in a 1 MiB
  // file, the first call copies at most 64 KiB; the next finds only a hole, copies nothing and
  // still returns 960 KiB. The result counts holes, so it can exceed aMaxBytes.
  const uint64_t want = std::min({aMaxBytes, fDataEnd - std::min(fDataEnd, fPosition), kLargestCall});
  if (want > 0) {
    const int64_t n = fSeen ? CopyShown(want, aError) : CopyData(want, aError);
    if (n < 0) return -1;
    if (n == 0) {
      // The source is shorter than it was when opened: it ends here.
      fSourceSize = fDataEnd = fPosition;
    } else {
      fPosition += static_cast<uint64_t>(n);
      fWritten += static_cast<uint64_t>(n);
    }
  }
  if (fPosition >= fSourceSize && !fLengthSet) {
    // A hole at the end is only the target's length (FindData passed over it already).
    if (ftruncate(fTarget, static_cast<off_t>(fSourceSize)) != 0) {
      aError = ErrnoText(errno);
      return -1;
    }
    fLengthSet = true;
    // Waits until the callback has had the last run, including a hole at the end, so all of the
    // file has been shown when this call returns.
    FinishShowing();
  }
  return static_cast<int64_t>(fPosition - start);
}

int64_t ChunkedFileCopy::CopyData(uint64_t aBytes, std::string& aError) {
  const size_t max = static_cast<size_t>(aBytes);
  if (fMethod == Method::CopyFileRange) {
    ssize_t n;
    do {
      // Explicit offsets, set anew for each try, leave the descriptors' own positions alone;
      // fPosition moves only in CopyChunk, after success.
      loff_t in = static_cast<loff_t>(fPosition), out = static_cast<loff_t>(fPosition);
      n = copy_file_range(fSource, &in, fTarget, &out, max, 0);
    } while (n < 0 && errno == EINTR);
    // Some file systems answer "nothing" for a file that has bytes: then another way is used.
    const bool nothing = n == 0 && fWritten == 0;
    if (n > 0 || (n == 0 && !nothing)) return n;
    if (n < 0 && !NotSupported(errno)) {
      aError = ErrnoText(errno);
      return -1;
    }
    // The change of method lasts until the next Open, so later chunks do not repeat a call that
    // does not apply.
    fMethod = Method::SendFile;
  }
  if (fMethod == Method::SendFile) {
    ssize_t n = -1;
    // sendfile takes an offset for the source only and writes at the target's own position, which
    // therefore has to be set first.
    if (lseek(fTarget, static_cast<off_t>(fPosition), SEEK_SET) >= 0) {
      do {
        off_t in = static_cast<off_t>(fPosition);
        n = sendfile(fTarget, fSource, &in, max);
      } while (n < 0 && errno == EINTR);
    }
    if (n >= 0) return n;
    if (!NotSupported(errno)) {
      aError = ErrnoText(errno);
      return -1;
    }
    fMethod = Method::ReadWrite;
  }
  return ReadWrite(aBytes, aError);
}

int64_t ChunkedFileCopy::ReadWrite(uint64_t aBytes, std::string& aError) {
  if (fBuffer.empty()) fBuffer.resize(kBufferSize);
  // One call moves at most 256 KiB, so a chunk may come back smaller than asked for and the caller
  // goes on with another.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(aBytes, fBuffer.size()));
  ssize_t n;
  do n = pread(fSource, fBuffer.data(), want, static_cast<off_t>(fPosition));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    aError = ErrnoText(errno);
    return -1;
  }
  if (!WriteAll(fTarget, fBuffer.data(), static_cast<size_t>(n), fPosition)) {
    aError = ErrnoText(errno);
    return -1;
  }
  return n;
}

bool ChunkedFileCopy::SyncTarget(std::string& aError) {
  if (fTarget >= 0 && fdatasync(fTarget) == 0) return true;
  aError = ErrnoText(fTarget >= 0 ? errno : EBADF);
  return false;
}

bool ChunkedFileCopy::Close(std::string& aError) {
  // Has to come first: the thread reads from fSource, whose number could belong to another file
  // once closed.
  StopShowing();
  bool ok = true;
  // On Linux the descriptor is released even when close reports EINTR, so that is neither retried
  // nor counted as a failure.
  if (fTarget >= 0 && close(fTarget) != 0 && errno != EINTR) {
    aError = ErrnoText(errno);
    ok = false;
  }
  if (fSource >= 0) close(fSource);
  // Marks both as closed, which makes a second Close, such as the destructor's, harmless.
  fTarget = fSource = -1;
  return ok;
}

bool AllocatedSize(const std::filesystem::path& aFile, uint64_t& aBytes) {
  struct stat st {};
  if (stat(aFile.c_str(), &st) != 0) return false;
  // Holes take no blocks: a 1 MiB file with 128 units allocated gives 65536 bytes.
  aBytes = static_cast<uint64_t>(st.st_blocks) * 512u;  // st_blocks counts 512-byte units
  return true;
}

bool FileSystemOf(const std::filesystem::path& aPath, uint64_t& aId) {
  struct stat st {};
  if (stat(aPath.c_str(), &st) != 0) return false;
  // Two paths with equal ids lie on the same file system. stat follows symbolic links, so the id
  // is that of the link's target, and a path that does not exist gives false.
  aId = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace vm::platform
