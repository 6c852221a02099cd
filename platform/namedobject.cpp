#include "platform/namedobject.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <cstdio>

#include "platform/paths.h"

namespace vm::platform {

namespace {

struct flock ByteLock(short aType, int64_t aByte) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = aType;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(aByte);
  fl.l_len = 1;
  return fl;
}

}  // namespace

std::string ObjectFileName(std::string_view aPrefix, std::string_view aName) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out(aPrefix);
  out += '-';
  for (unsigned char c : aName) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '{' || c == '}';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  constexpr size_t kMax = 200;
  if (out.size() > kMax) {
    char suffix[20];
    snprintf(suffix, sizeof suffix, "#%016llX", static_cast<unsigned long long>(NameHash(aName)));
    out.resize(kMax);
    out += suffix;
  }
  return out;
}

uint32_t NamedObjectMode() { return IsSuperUser() ? 0660u : 0600u; }

uint64_t NameHash(std::string_view aName) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : aName) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool LockFileByte(int aFd, int64_t aByte, short aType, int aCmd) {
  struct flock fl = ByteLock(aType, aByte);
  for (;;) {
    if (fcntl(aFd, aCmd, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool FileByteLockedElsewhere(int aFd, int64_t aByte) {
  struct flock fl = ByteLock(F_WRLCK, aByte);
  if (fcntl(aFd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace vm::platform
