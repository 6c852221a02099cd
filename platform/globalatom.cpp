/*
 * Keeps global atoms as marker files in the runtime folder, one per case-folded name, which
 * processes share. A persistent reference is a count stored in the marker, changed under the guard
 * byte. A process reference is a shared lock on another byte, held by a descriptor kept in Refs,
 * so it disappears when the process ends. An atom exists while either kind remains; the marker
 * file alone proves nothing.
 */
#include "platform/globalatom.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/namedobject.h"
#include "platform/paths.h"

namespace vm::platform {

namespace {

constexpr off_t kGuardByte = 0;     // held exclusively while the persistent count is read or changed
constexpr off_t kProcessByte = 1;   // held shared by every process reference

// Folds ASCII letters only; other bytes must match exactly.
std::string Folded(std::string_view aName) {
  std::string s(aName);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::filesystem::path MarkerPath(std::string_view aName, bool aCreateFolder) {
  std::filesystem::path dir = aCreateFolder ? EnsureFolder(Folder::Runtime) : FolderPath(Folder::Runtime);
  return dir / ObjectFileName("atom", Folded(aName));
}

int OpenMarker(std::string_view aName, bool aCreate) {
  try {
    std::filesystem::path p = MarkerPath(aName, aCreate);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (aCreate ? O_CREAT : 0);
    return open(p.c_str(), flags, static_cast<mode_t>(NamedObjectMode()));
  } catch (const std::exception&) {
    return -1;
  }
}

long ReadCount(int aFd) {
  // The last byte stays zero, so strtol finds an end to the text.
  char buf[32] = {};
  ssize_t n = pread(aFd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  return strtol(buf, nullptr, 10);
}

bool WriteCount(int aFd, long aCount) {
  std::string s = std::to_string(aCount < 0 ? 0 : aCount);
  // Truncating first matters when the number gets shorter: writing 9 over 10 would otherwise leave
  // 90.
  if (ftruncate(aFd, 0) != 0) return false;
  return pwrite(aFd, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size());
}

// This process's references, one open marker per reference. Guarded by gRefsLock.
std::mutex gRefsLock;
std::map<std::string, std::vector<int>>& Refs() {
  static auto* m = new std::map<std::string, std::vector<int>>;
  return *m;
}

}  // namespace

// Hashes the folded name with 32-bit FNV-1a and keeps 14 bits, giving 0xC000 to 0xFFFF. Both "A"
// and "a" hash to 0xE40C292C and yield 0xE92C. Different names can share a value.
uint16_t GlobalAtomValue(std::string_view aName) {
  uint32_t h = 2166136261u;
  for (unsigned char c : Folded(aName)) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<uint16_t>(0xC000u | (h & 0x3FFFu));
}

uint16_t GlobalAtomAdd(std::string_view aName, bool aPersistent) {
  int fd = OpenMarker(aName, true);
  if (fd < 0) return 0;
  if (aPersistent) {
    // The guard spans both the read and the write, so two processes adding at once cannot lose a
    // count.
    bool ok = LockFileByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW) && WriteCount(fd, ReadCount(fd) + 1);
    close(fd);  // also drops the guard
    return ok ? GlobalAtomValue(aName) : 0;
  }
  if (!LockFileByte(fd, kProcessByte, F_RDLCK, F_OFD_SETLKW)) {
    close(fd);
    return 0;
  }
  std::lock_guard<std::mutex> g(gRefsLock);
  // The descriptor stays open on purpose, as closing it would give up the lock that is the
  // reference.
  Refs()[Folded(aName)].push_back(fd);
  return GlobalAtomValue(aName);
}

// Gives up one of this process's own references first, and lowers the persistent count only when
// it has none.
bool GlobalAtomDelete(std::string_view aName) {
  {
    std::lock_guard<std::mutex> g(gRefsLock);
    auto it = Refs().find(Folded(aName));
    if (it != Refs().end() && !it->second.empty()) {
      close(it->second.back());
      it->second.pop_back();
      if (it->second.empty()) Refs().erase(it);
      return true;
    }
  }
  int fd = OpenMarker(aName, false);
  if (fd < 0) return false;
  bool removed = false;
  if (LockFileByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW)) {
    long count = ReadCount(fd);
    if (count > 0) removed = WriteCount(fd, count - 1);
  }
  close(fd);
  return removed;
}

bool GlobalAtomExists(std::string_view aName) {
  int fd = OpenMarker(aName, false);
  if (fd < 0) return false;
  bool exists = false;
  if (LockFileByte(fd, kGuardByte, F_RDLCK, F_OFD_SETLKW)) exists = ReadCount(fd) > 0;
  // Process references leave no trace in the count, so a count of zero still requires a look at
  // the lock.
  if (!exists) exists = FileByteLockedElsewhere(fd, kProcessByte);
  close(fd);
  return exists;
}

}  // namespace vm::platform
