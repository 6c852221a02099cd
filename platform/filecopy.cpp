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
  fTarget = open(aTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
  return true;
}

void ChunkedFileCopy::SeeData(TSeen aSeen) {
  fSeen = std::move(aSeen);
  if (fSeen) fMethod = Method::ReadWrite;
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
  if (fSeen && fPosition > start) fSeen(nullptr, fPosition - start);  // the hole passed over
  const uint64_t want = std::min({aMaxBytes, fDataEnd - std::min(fDataEnd, fPosition), kLargestCall});
  if (want > 0) {
    const int64_t n = CopyData(want, aError);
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
  if (fSeen && n > 0) fSeen(fBuffer.data(), static_cast<uint64_t>(n));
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
