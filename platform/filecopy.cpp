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
  return aError == EINVAL || aError == ENOSYS || aError == EOPNOTSUPP || aError == EXDEV || aError == EBADF;
}

constexpr size_t kBufferSize = 256u << 10;
constexpr uint64_t kLargestCall = 1u << 30;
// The reading thread's buffer, and how far the copy may run ahead of it: the runs it has still to
// read stay in memory, just written.
constexpr size_t kShowBuffer = 1u << 20;
constexpr uint64_t kShowLag = 64u << 20;

}  // namespace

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
  fSourceSize = static_cast<uint64_t>(st.st_size);
  fSourceMode = static_cast<uint32_t>(st.st_mode & 07777);
  posix_fadvise(fSource, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Readable too, so that what was copied can be read back; a target only its writer may open
  // is copied the older way.
  fTarget = open(aTarget.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  fTargetReadable = fTarget >= 0;
  if (fTarget < 0 && errno == EACCES) fTarget = open(aTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fTarget < 0) {
    aError = ErrnoText(errno);
    std::string ignored;
    Close(ignored);
    return false;
  }
  fMethod = Method::CopyFileRange;
  fPosition = fDataEnd = fWritten = 0;
  fHolesKnown = true;
  fLengthSet = false;
  fSeen = nullptr;
  fRuns.clear();
  fQueuedBytes = 0;
  fNoMoreRuns = false;
  fShowError = 0;
  return true;
}

void ChunkedFileCopy::SeeData(TSeen aSeen) {
  fSeen = std::move(aSeen);
  if (!fSeen || fShower.joinable()) return;
  if (fTargetReadable) {
    fShower = std::thread(&ChunkedFileCopy::ShowRuns, this);
  } else {
    fMethod = Method::ReadWrite;  // each run shown from the buffer it passes through
  }
}

void ChunkedFileCopy::Show(uint64_t aOffset, uint64_t aSize, bool aHole) {
  if (!fShower.joinable()) {
    if (aHole) fSeen(nullptr, aSize);  // data is shown by ReadWrite as it passes
    return;
  }
  std::unique_lock lock(fRunsLock);
  fRunsChanged.wait(lock, [&] { return aHole || fQueuedBytes < kShowLag || fShowError != 0; });
  fRuns.push_back({aOffset, aSize, aHole});
  if (!aHole) fQueuedBytes += aSize;
  fRunsChanged.notify_all();
}

void ChunkedFileCopy::ShowRuns() {
  std::vector<char> buffer(kShowBuffer);
  for (;;) {
    TRun run{};
    {
      std::unique_lock lock(fRunsLock);
      fRunsChanged.wait(lock, [&] { return !fRuns.empty() || fNoMoreRuns; });
      if (fRuns.empty() || fShowError != 0) return;
      run = fRuns.front();
      fRuns.pop_front();
    }
    int error = 0;
    if (run.Hole) {
      fSeen(nullptr, run.Size);
    } else {
      for (uint64_t done = 0; done < run.Size && error == 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(run.Size - done, buffer.size()));
        const ssize_t n = pread(fTarget, buffer.data(), want, static_cast<off_t>(run.Offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error = n < 0 ? errno : EIO;  // the target is shorter than what was copied into it
          break;
        }
        fSeen(buffer.data(), static_cast<uint64_t>(n));
        done += static_cast<uint64_t>(n);
      }
    }
    std::lock_guard lock(fRunsLock);
    if (!run.Hole) fQueuedBytes -= run.Size;
    if (error != 0) {
      fShowError = error;
      fRuns.clear();
    }
    fRunsChanged.notify_all();
    if (error != 0) return;
  }
}

bool ChunkedFileCopy::FinishShowing(std::string& aError) {
  if (!fShower.joinable()) return true;
  {
    std::lock_guard lock(fRunsLock);
    fNoMoreRuns = true;
    fRunsChanged.notify_all();
  }
  fShower.join();
  if (fShowError == 0) return true;
  aError = ErrnoText(fShowError);
  return false;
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

bool ChunkedFileCopy::FindData(std::string& aError) {
  if (!fHolesKnown) {
    fDataEnd = fSourceSize;
    return true;
  }
  const off_t data = lseek(fSource, static_cast<off_t>(fPosition), SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) {  // nothing but a hole up to the end
      fPosition = fDataEnd = fSourceSize;
      return true;
    }
    if (!NotSupported(errno)) {
      aError = ErrnoText(errno);
      return false;
    }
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
  fPosition = std::min<uint64_t>(static_cast<uint64_t>(data), fSourceSize);
  fDataEnd = hole > data ? std::min<uint64_t>(static_cast<uint64_t>(hole), fSourceSize) : fSourceSize;
  return true;
}

int64_t ChunkedFileCopy::CopyChunk(uint64_t aMaxBytes, std::string& aError) {
  const uint64_t start = fPosition;
  if (fPosition < fSourceSize && fPosition >= fDataEnd && !FindData(aError)) return -1;
  if (fSeen && fPosition > start) Show(start, fPosition - start, true);  // the hole passed over
  const uint64_t want = std::min({aMaxBytes, fDataEnd - std::min(fDataEnd, fPosition), kLargestCall});
  if (want > 0) {
    const int64_t n = CopyData(want, aError);
    if (n < 0) return -1;
    if (n == 0) {
      // The source is shorter than it was when opened: it ends here.
      fSourceSize = fDataEnd = fPosition;
    } else {
      if (fSeen) Show(fPosition, static_cast<uint64_t>(n), false);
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
    if (!FinishShowing(aError)) return -1;
  }
  return static_cast<int64_t>(fPosition - start);
}

int64_t ChunkedFileCopy::CopyData(uint64_t aBytes, std::string& aError) {
  const size_t max = static_cast<size_t>(aBytes);
  if (fMethod == Method::CopyFileRange) {
    ssize_t n;
    do {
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
    fMethod = Method::SendFile;
  }
  if (fMethod == Method::SendFile) {
    ssize_t n = -1;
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
  const size_t want = static_cast<size_t>(std::min<uint64_t>(aBytes, fBuffer.size()));
  ssize_t n;
  do n = pread(fSource, fBuffer.data(), want, static_cast<off_t>(fPosition));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    aError = ErrnoText(errno);
    return -1;
  }
  if (fSeen && n > 0 && !fShower.joinable()) fSeen(fBuffer.data(), static_cast<uint64_t>(n));
  for (ssize_t written = 0; written < n;) {
    const ssize_t w = pwrite(fTarget, fBuffer.data() + written, static_cast<size_t>(n - written),
                             static_cast<off_t>(fPosition) + written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      aError = ErrnoText(w < 0 ? errno : ENOSPC);
      return -1;
    }
    written += w;
  }
  return n;
}

bool ChunkedFileCopy::SyncTarget(std::string& aError) {
  if (fTarget >= 0 && fdatasync(fTarget) == 0) return true;
  aError = ErrnoText(fTarget >= 0 ? errno : EBADF);
  return false;
}

bool ChunkedFileCopy::Close(std::string& aError) {
  StopShowing();
  bool ok = true;
  if (fTarget >= 0 && close(fTarget) != 0 && errno != EINTR) {
    aError = ErrnoText(errno);
    ok = false;
  }
  if (fSource >= 0) close(fSource);
  fTarget = fSource = -1;
  return ok;
}

bool AllocatedSize(const std::filesystem::path& aFile, uint64_t& aBytes) {
  struct stat st {};
  if (stat(aFile.c_str(), &st) != 0) return false;
  aBytes = static_cast<uint64_t>(st.st_blocks) * 512u;  // st_blocks counts 512-byte units
  return true;
}

bool FileSystemOf(const std::filesystem::path& aPath, uint64_t& aId) {
  struct stat st {};
  if (stat(aPath.c_str(), &st) != 0) return false;
  aId = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace vm::platform
