#include "platform/filesync.h"

#include <fcntl.h>
#include <unistd.h>

namespace vm::platform {

bool SyncFileData(std::FILE* aFile) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return fdatasync(fileno(aFile)) == 0;
}

bool SyncFolder(const std::string& aFolder) {
  const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace vm::platform
