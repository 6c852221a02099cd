#include "platform/filesync.h"

#include <unistd.h>

namespace vm::platform {

bool SyncFileData(std::FILE* aFile) {
  if (aFile == nullptr || std::fflush(aFile) != 0) return false;
  return fdatasync(fileno(aFile)) == 0;
}

}  // namespace vm::platform
