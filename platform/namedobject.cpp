/*
 * Turns object names into file paths, opens the files behind them and locks single bytes of those
 * files. The path built from a name goes to OpenNamedObjectFile, and the descriptor it returns,
 * which the caller owns, serves StillNamed and the lock calls. NameHash shapes both cut names and
 * machine-wide paths, so processes meet on one file only while they compute the same hash.
 */
#include "platform/namedobject.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"

namespace vm::platform {

namespace {

struct flock ByteLock(short aType, int64_t aByte) {
  struct flock fl;
  // Open-file-description commands fail with EINVAL unless l_pid is 0, so the struct is cleared
  // first.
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
    // '%' is escaped too, which keeps the mapping unambiguous. With prefix "mutex", "Global\A"
    // becomes "mutex-Global%5CA", the backslash being 0x5C.
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  constexpr size_t kMax = 200;
  // The hash covers the whole uncut name. 200 characters plus 17 of suffix, and 25 more in a
  // machine-wide path, make 242, below the usual 255-byte limit for a file name.
  if (out.size() > kMax) {
    char suffix[20];
    snprintf(suffix, sizeof suffix, "#%016llX", static_cast<unsigned long long>(NameHash(aName)));
    out.resize(kMax);
    out += suffix;
  }
  return out;
}

bool IsMachineWideName(std::string_view aName) { return aName.starts_with("Global\\"); }

std::filesystem::path NamedObjectPath(std::string_view aPrefix, std::string_view aName, bool aMakeFolder) {
  if (!IsMachineWideName(aName)) {
    const auto folder = aMakeFolder ? EnsureFolder(Folder::Runtime) : FolderPath(Folder::Runtime);
    return folder / ObjectFileName(aPrefix, aName);
  }
  char root[20];
  snprintf(root, sizeof root, "%016llX", static_cast<unsigned long long>(NameHash(Root().string())));
  return std::filesystem::path("/tmp") / ("velmora-" + std::string(root) + "-" + ObjectFileName(aPrefix, aName));
}

int OpenNamedObjectFile(const std::filesystem::path& aFile, bool aMachineWide, uint32_t aMode, std::string& aError) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  if (!aMachineWide) {
    fd = open(aFile.c_str(), flags | O_CREAT, static_cast<mode_t>(aMode));
  } else {
    struct stat folder {};
    const auto parent = aFile.parent_path();
    if (lstat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || !(folder.st_mode & S_ISVTX) ||
        folder.st_uid != 0) {
      aError = "The shared folder \"" + parent.string() + "\" is not a sticky folder of the superuser";
      return -1;
    }
    // Open what is there first: a file another user made may not be opened with O_CREAT where the
    // system protects files in sticky folders. Whoever creates it wins; the others open it. A link
    // or anything else that is no regular file is removed, which the sticky folder allows only to
    // its owner and the superuser.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      fd = open(aFile.c_str(), flags);
      if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) break;
        close(fd);
        fd = -1;
        // A failed unlink leaves its errno for the message below.
        if (unlink(aFile.c_str()) != 0) break;
        continue;
      }
      if (errno == ELOOP) {
        if (unlink(aFile.c_str()) != 0) break;
        continue;
      }
      if (errno != ENOENT) break;
      // O_EXCL makes one creator win; EEXIST means another process came first, so the next round
      // opens its file.
      fd = open(aFile.c_str(), flags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        // The umask may have narrowed the mode given to open; fchmod is not subject to it.
        fchmod(fd, 0666);
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  if (fd < 0) {
    aError = strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    aError = "\"" + aFile.string() + "\" is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

// A lock on a removed file excludes nobody who opens its successor. lstat makes a link put at the
// path count as a replacement, and a failed lookup gives false.
bool StillNamed(int aFd, const std::filesystem::path& aFile) {
  struct stat open {}, named {};
  return fstat(aFd, &open) == 0 && lstat(aFile.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

uint32_t NamedObjectMode() { return IsSuperUser() ? 0660u : 0600u; }

uint64_t NameHash(std::string_view aName) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : aName) {
    // The unsigned byte avoids sign extension above 127, and the multiplication wraps modulo 2^64.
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
  // A write lock conflicts with shared and exclusive locks alike, so probing for one reveals
  // either; locks held through aFd itself do not show.
  struct flock fl = ByteLock(F_WRLCK, aByte);
  if (fcntl(aFd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace vm::platform
