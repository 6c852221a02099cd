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

constexpr size_t kBufferSize = 1u << 20;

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
  fCopied = 0;
  return true;
}

int64_t ChunkedFileCopy::CopyChunk(uint64_t aMaxBytes, std::string& aError) {
  const size_t max = static_cast<size_t>(std::min<uint64_t>(aMaxBytes, 1u << 30));
  if (fMethod == Method::CopyFileRange) {
    const ssize_t n = copy_file_range(fSource, nullptr, fTarget, nullptr, max, 0);
    // Some file systems answer "nothing" for a file that has bytes: then another way is used.
    const bool nothing = n == 0 && fCopied == 0 && fSourceSize > 0;
    if (n > 0 || (n == 0 && !nothing)) return Copied(n);
    if (n < 0 && !NotSupported(errno)) {
      aError = ErrnoText(errno);
      return -1;
    }
    fMethod = Method::SendFile;
  }
  if (fMethod == Method::SendFile) {
    const ssize_t n = sendfile(fTarget, fSource, nullptr, max);
    if (n >= 0) return Copied(n);
    if (!NotSupported(errno)) {
      aError = ErrnoText(errno);
      return -1;
    }
    fMethod = Method::ReadWrite;
  }
  return Copied(ReadWrite(max, aError));
}

int64_t ChunkedFileCopy::ReadWrite(uint64_t aMaxBytes, std::string& aError) {
  if (fBuffer.empty()) fBuffer.resize(kBufferSize);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(aMaxBytes, fBuffer.size()));
  ssize_t n;
  do n = read(fSource, fBuffer.data(), want);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    aError = ErrnoText(errno);
    return -1;
  }
  for (ssize_t written = 0; written < n;) {
    const ssize_t w = write(fTarget, fBuffer.data() + written, static_cast<size_t>(n - written));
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

}  // namespace vm::platform
