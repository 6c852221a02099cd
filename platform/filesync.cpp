#include "platform/filesync.h"

#include <fcntl.h>
#include <unistd.h>

namespace vm::platform {

bool SyncFileData(std::FILE* aFile) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return fdatasync(fileno(aFile)) == 0;
}

bool StartWriteBack(std::FILE* aFile, uint64_t aOffset, uint64_t aLength) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return sync_file_range(fileno(aFile), static_cast<off64_t>(aOffset), static_cast<off64_t>(aLength),
                         SYNC_FILE_RANGE_WRITE) == 0;
}

bool SyncFolder(const std::string& aFolder) {
  const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace vm::platform
