#include "platform/mutexprobe.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/namedobject.h"

namespace vm::platform {

namespace {
constexpr int64_t kPresenceByte = 1;  // held shared by every process that has the mutex open
}

bool NamedMutexHeld(std::string_view aName) {
  try {
    const auto file = NamedObjectPath("mutex", aName, false);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = FileByteLockedElsewhere(fd, kPresenceByte);
    close(fd);
    return held;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vm::platform
