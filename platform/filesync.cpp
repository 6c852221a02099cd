/*
 * Moves written bytes along from stdio's buffer to the kernel, and from there to the storage
 * device. The functions that sync, write back or punch holes through a FILE flush it first,
 * because the descriptor calls beneath them see only what the kernel already holds. The write
 * loops carry on after a short count and repeat a call that a signal interrupted. File contents
 * and folder entries are synced separately, so a new file's name needs SyncFolder as well as a
 * sync of its data.
 */
#include "platform/filesync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vm::platform {

bool SyncFileData(std::FILE* aFile) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return fdatasync(fileno(aFile)) == 0;
}

// Bypasses stdio's buffer, so buffered bytes for the same range must be flushed beforehand or they
// overwrite these later.
bool WriteFileAt(std::FILE* aFile, uint64_t aOffset, const void* aData, uint64_t aCount) {
  if (aFile == nullptr) return false;
  const int fd = fileno(aFile);
  const auto* bytes = static_cast<const uint8_t*>(aData);
  uint64_t done = 0;
  // If 4096 of 10000 bytes are taken, the next pwrite covers the remaining 5904 at aOffset + 4096.
  while (done < aCount) {
    const ssize_t n = pwrite(fd, bytes + done, static_cast<size_t>(aCount - done), static_cast<off_t>(aOffset + done));
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 is a failure too, since repeating it might never make progress.
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

TDirectFileWriter::~TDirectFileWriter() { Close(); }

bool TDirectFileWriter::Open(const std::string& aPath) {
  Close();
  fHandle = open(aPath.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC | O_NOFOLLOW);
  return fHandle >= 0;
}

void TDirectFileWriter::Close() {
  if (fHandle >= 0) close(fHandle);
  // Without the reset, a second Close, such as the destructor's, could close a number the system
  // has since given to another file.
  fHandle = -1;
}

bool TDirectFileWriter::WriteAt(uint64_t aOffset, const void* aData, uint64_t aCount, bool& aRefused) {
  aRefused = false;
  const auto* bytes = static_cast<const uint8_t*>(aData);
  if (fHandle < 0 || aOffset % kAlign != 0 || aCount % kAlign != 0 ||
      reinterpret_cast<uintptr_t>(bytes) % kAlign != 0) {
    aRefused = true;
    return false;
  }
  uint64_t done = 0;
  while (done < aCount) {
    const ssize_t n =
        pwrite(fHandle, bytes + done, static_cast<size_t>(aCount - done), static_cast<off_t>(aOffset + done));
    if (n < 0 && errno == EINTR) continue;
    // A file system that takes no direct writes of this range says so before it writes anything.
    if (n < 0 && errno == EINVAL) aRefused = true;
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
    // A short write ends off the alignment; the rest is the caller's to write the usual way.
    if (done < aCount && done % kAlign != 0) {
      // Of 12288 bytes, 4096 taken lets the loop go on, but 6144 taken stops it here.
      aRefused = true;
      return false;
    }
  }
  return true;
}

bool StartWriteBack(std::FILE* aFile, uint64_t aOffset, uint64_t aLength) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return sync_file_range(fileno(aFile), static_cast<off64_t>(aOffset), static_cast<off64_t>(aLength),
                         SYNC_FILE_RANGE_WRITE) == 0;
}

bool WriteBackAndWait(std::FILE* aFile) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  // A length of 0 covers the file to its end.
  return sync_file_range(fileno(aFile), 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

bool ReleaseFileSpace(std::FILE* aFile, uint64_t aOffset, uint64_t aLength) {
  // Flushing first keeps buffered bytes from landing in the range after it has been emptied.
  if (aFile == nullptr || aLength == 0 || std::fflush(aFile) != 0) return false;
  int result = 0;
  do {
    result = fallocate(fileno(aFile), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(aOffset),
                       static_cast<off_t>(aLength));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SyncFolder(const std::string& aFolder) {
  const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

bool WriteFileDurably(const std::string& aPath, const std::string& aData, int& aError) {
  const std::string tmp = aPath + ".velmora-save" + std::to_string(getpid());
  // O_EXCL makes a leftover or planted file of this name an error instead of something to write
  // into.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    aError = errno;
    return false;
  }
  int err = 0;
  size_t done = 0;
  while (done < aData.size()) {
    const ssize_t n = write(fd, aData.data() + done, aData.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Syncing must precede the rename, or a power cut could leave aPath naming incomplete data.
  if (err == 0 && fsync(fd) != 0) err = errno;
  // The descriptor is closed on failure too, and the first error is the one kept.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(tmp.c_str(), aPath.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    aError = err;
    return false;
  }
  return true;
}

bool RemoveFileIfPresent(const std::string& aPath, int& aError) {
  if (unlink(aPath.c_str()) == 0 || errno == ENOENT) return true;
  aError = errno;
  return false;
}

}  // namespace vm::platform
