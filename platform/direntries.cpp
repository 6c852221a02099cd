/*
 * Answers questions about files and folders through direct system calls and reports failures as
 * results. Listing, examining and reading work on single paths, and FindFileAnyCase builds on the
 * first two. The kind of storage is worked out in stages: the path is resolved, the mount table
 * gives the type and device of the mount that holds it, sysfs gives the removable flag, and
 * StorageKindOfMount turns these into one answer. FolderTakesNewFiles stands apart and tries the
 * real operation.
 */
#include "platform/direntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace vm::platform {

struct DirectoryReader::Impl {
  DIR* Dir = nullptr;
};

DirectoryReader::DirectoryReader() : fImpl(std::make_unique<Impl>()) {}
DirectoryReader::~DirectoryReader() { Close(); }

// Closing first lets one reader list several folders in turn. A failure is kept for Error() as
// well as put in aError.
bool DirectoryReader::Open(const std::string& aFolder, int& aError) {
  Close();
  fError = 0;
  fImpl->Dir = opendir(aFolder.c_str());
  if (fImpl->Dir == nullptr) {
    aError = errno;
    fError = aError;
    return false;
  }
  aError = 0;
  return true;
}

bool DirectoryReader::Next(DirEntry& aEntry) {
  if (fImpl->Dir == nullptr) return false;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // clearing it first tells the two apart.
    errno = 0;
    dirent* e = readdir(fImpl->Dir);
    if (e == nullptr) {
      fError = errno;
      return false;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    aEntry.Name = e->d_name;
    unsigned char type = e->d_type;
    // Some file systems do not give the type with the name. The entry is then examined relative to
    // the open folder, without following a link; if that fails too, it ends up as ekOther.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (fstatat(dirfd(fImpl->Dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISREG(st.st_mode)) type = DT_REG;
      }
    }
    switch (type) {
      case DT_REG: aEntry.Kind = EntryKind::ekFile; break;
      case DT_DIR: aEntry.Kind = EntryKind::ekFolder; break;
      case DT_LNK: aEntry.Kind = EntryKind::ekLink; break;
      default: aEntry.Kind = EntryKind::ekOther; break;
    }
    return true;
  }
}

// May be called repeatedly. It leaves fError as it is, so Error() still answers after closing.
void DirectoryReader::Close() {
  if (fImpl && fImpl->Dir != nullptr) {
    closedir(fImpl->Dir);
    fImpl->Dir = nullptr;
  }
}

// aStat is written just on success; on failure the caller's value stays untouched.
bool StatPath(const std::string& aPath, FileStat& aStat, bool aFollowLinks) {
  if (aPath.empty()) return false;
  FileStat out;
#ifdef STATX_BTIME
  struct statx sx{};
  const int flags = AT_STATX_SYNC_AS_STAT | (aFollowLinks ? 0 : AT_SYMLINK_NOFOLLOW);
  if (statx(AT_FDCWD, aPath.c_str(), flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0) {
    out.Size = sx.stx_size;
    out.Modified = sx.stx_mtime.tv_sec;
    // The mask says whether the file system supplied a birth time; without the bit the field means
    // nothing.
    out.Created = (sx.stx_mask & STATX_BTIME) ? static_cast<int64_t>(sx.stx_btime.tv_sec) : 0;
    out.IsFolder = S_ISDIR(sx.stx_mode);
    out.IsLink = S_ISLNK(sx.stx_mode);
    // Times before 1970 are negative and become 0, which for Created reads the same as unknown.
    if (out.Created < 0) out.Created = 0;
    if (out.Modified < 0) out.Modified = 0;
    aStat = out;
    return true;
  }
  // ENOSYS means that the kernel has no statx, so the older calls below are tried. Other errors
  // concern the path itself and are final.
  if (errno != ENOSYS) return false;
#endif
  struct stat st{};
  if ((aFollowLinks ? stat(aPath.c_str(), &st) : lstat(aPath.c_str(), &st)) != 0) return false;
  out.Size = static_cast<uint64_t>(st.st_size);
  out.Modified = st.st_mtime < 0 ? 0 : st.st_mtime;
  out.Created = 0;
  out.IsFolder = S_ISDIR(st.st_mode);
  out.IsLink = S_ISLNK(st.st_mode);
  aStat = out;
  return true;
}

ReadResult ReadRegularFile(const std::string& aPath, uint64_t aMaxSize, std::unique_ptr<uint8_t[]>& aData,
                           uint64_t& aSize) {
  // Both results are emptied first, so every outcome but rrOk leaves no data and size 0.
  aData.reset();
  aSize = 0;
  // Non-blocking, so that opening a pipe does not wait for a writer.
  const int fd = open(aPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return ReadResult::rrDenied;
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::rrMissing;
    return ReadResult::rrFailed;
  }
  // Closes the descriptor on each of the returns below, and also when the allocation throws.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st{};
  // Examines the open descriptor and not the path, so the file tested is the file read even if the
  // name is replaced meanwhile.
  if (fstat(fd, &st) != 0) return ReadResult::rrFailed;
  if (!S_ISREG(st.st_mode)) return ReadResult::rrNotRegular;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > aMaxSize) return ReadResult::rrTooLarge;
  // Not cleared first: only the bytes read are handed out (aSize).
  auto data = std::make_unique_for_overwrite<uint8_t[]>(size == 0 ? 1 : size);
  // An empty file gets a one-byte buffer, so aData is not null after rrOk. A read may return fewer
  // bytes than asked for, hence the loop. The size is fixed by now: what is appended later is not
  // read, and a file of 10 bytes cut to 6 before reading gives aSize 6.
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data.get() + done, size - done);
    // A signal interrupted the call before any byte was read; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::rrFailed;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  aData = std::move(data);
  aSize = done;
  return ReadResult::rrOk;
}

// Compares whole names, case included. For "fuse.sshfs" the part after the five characters of
// "fuse." is looked up; a plain "fuse" names no file system and gives false.
bool MountTypeIsNetwork(std::string_view aFsType) {
  static constexpr std::string_view kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph",
                                                  "glusterfs", "davfs", "ncpfs", "coda", "lustre", "gfs2"};
  for (auto t : kNetwork)
    if (aFsType == t) return true;
  if (aFsType.rfind("fuse.", 0) == 0) {
    static constexpr std::string_view kFuseNetwork[] = {"sshfs", "smbnetfs", "rclone", "curlftpfs", "s3fs",
                                                        "davfs2", "gvfsd-fuse", "glusterfs", "cephfs", "gcsfuse",
                                                        "goofys", "wdfs", "httpfs", "nfs"};
    const std::string_view sub = aFsType.substr(5);
    for (auto t : kFuseNetwork)
      if (sub == t) return true;
  }
  return false;
}

bool MountTypeIsVirtual(std::string_view aFsType) {
  static constexpr std::string_view kVirtual[] = {
      "proc",     "sysfs",    "devtmpfs",   "devpts",      "cgroup",  "cgroup2", "debugfs",
      "tracefs",  "securityfs", "pstore",   "bpf",         "configfs", "efivarfs", "mqueue",
      "hugetlbfs", "fusectl", "binfmt_misc", "rpc_pipefs", "nsfs",    "autofs",  "selinuxfs"};
  for (auto t : kVirtual)
    if (aFsType == t) return true;
  return false;
}

// The first match wins, so the order is part of the rule. Optical comes before removable because
// optical drives usually carry the removable flag too: iso9660 with the flag set is skOptical. A
// type that no test knows ends as skRemovable or skFixed by the flag alone.
StorageKind StorageKindOfMount(std::string_view aFsType, std::string_view aDevice, bool aRemovable) {
  if (MountTypeIsVirtual(aFsType)) return StorageKind::skVirtual;
  if (MountTypeIsNetwork(aFsType)) return StorageKind::skNetwork;
  if (aFsType == "iso9660" || aFsType == "udf" || aDevice.rfind("/dev/sr", 0) == 0) return StorageKind::skOptical;
  if (aFsType == "tmpfs" || aFsType == "ramfs") return StorageKind::skRam;
  if (aRemovable) return StorageKind::skRemovable;
  return StorageKind::skFixed;
}

namespace {
// Folds a to z by hand, so the locale has no influence and bytes above 127 have to match exactly.
bool SameIgnoringAsciiCase(const std::string& aA, const std::string& aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i) {
    char a = aA[i], b = aB[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}
}  // namespace

bool FindFileAnyCase(const std::string& aFolder, const std::string& aName, std::string& aFound) {
  FileStat st;
  // The spelling as given is tried without listing the folder. aFolder and aName are joined as
  // they are, hence the "/" that aFolder must end with.
  if (StatPath(aFolder + aName, st, false) && !st.IsFolder && !st.IsLink) {
    aFound = aName;
    return true;
  }
  DirectoryReader reader;
  int error = 0;
  if (!reader.Open(aFolder, error)) return false;
  DirEntry e;
  // When several names differ just in case, the first in the folder's own order is taken, and that
  // order is not sorted.
  while (reader.Next(e))
    if (e.Kind == EntryKind::ekFile && SameIgnoringAsciiCase(e.Name, aName)) {
      aFound = e.Name;
      return true;
    }
  return false;
}

namespace {

// A field of the mount table with its octal escapes (\040 for a blank) undone.
std::string Unescape(const std::string& aField) {
  std::string out;
  for (size_t i = 0; i < aField.size(); ++i) {
    // Needs three more characters after the backslash. "My\040Disk" becomes "My Disk": octal 040
    // is 32, a blank. A backslash without three octal digits is copied unchanged.
    if (aField[i] == '\\' && i + 3 < aField.size()) {
      const std::string digits = aField.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
        // The loop's own increment steps over the fourth character.
        i += 3;
        continue;
      }
    }
    out.push_back(aField[i]);
  }
  return out;
}

// The removable flag of the sysfs device folder aBase (a partition asks its disk, the folder above
// it); nullopt when sysfs has no such device.
std::optional<bool> SysfsRemovable(const std::string& aBase) {
  // A partition's folder has no such file. The entries under dev/block and class/block are links,
  // and ".." is taken from the link's target, so for sda1 it leads to the folder of sda.
  for (const char* rel : {"/removable", "/../removable"}) {
    std::ifstream in(aBase + rel);
    int value = 0;
    if (in >> value) return value == 1;
  }
  return std::nullopt;
}

// The flag of the block device numbered aDev.
std::optional<bool> BlockDeviceRemovable(const std::string& aSysRoot, dev_t aDev) {
  if (major(aDev) == 0) return std::nullopt;  // anonymous devices: tmpfs, overlay, btrfs subvolumes
  std::ostringstream base;
  base << aSysRoot << "/dev/block/" << major(aDev) << ":" << minor(aDev);
  return SysfsRemovable(base.str());
}

// The flag of the mount's device /dev/NAME: by its number when the node is there, else by the name
// of the node (or of the node a /dev/disk/... link points to) in SysRoot/class/block.
std::optional<bool> MountDeviceRemovable(const std::string& aSysRoot, const std::string& aDevice) {
  // Sources such as "tmpfs" or "server:/share" are no device nodes and have no flag.
  if (aDevice.rfind("/dev/", 0) != 0) return std::nullopt;
  struct stat st{};
  if (stat(aDevice.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    if (auto flag = BlockDeviceRemovable(aSysRoot, st.st_rdev)) return flag;
  char resolved[PATH_MAX];
  // If the node does not exist, the name from the mount table is used as it stands. A link such as
  // /dev/disk/by-label/DATA that leads to /dev/sdb1 gives "sdb1".
  std::string node = realpath(aDevice.c_str(), resolved) != nullptr ? std::string(resolved) : aDevice;
  node = node.substr(node.find_last_of('/') + 1);
  if (node.empty() || node == "." || node == "..") return std::nullopt;
  return SysfsRemovable(aSysRoot + "/class/block/" + node);
}

}  // namespace

StorageKind StorageKindOfPath(const std::string& aPath, const StorageSources& aSources) {
  char resolved[PATH_MAX];
  // Resolving links first matters, since a link may lead to another mount than the one its own
  // path lies on.
  if (aPath.empty() || realpath(aPath.c_str(), resolved) == nullptr) return StorageKind::skMissing;
  const std::string target = resolved;
  // A table that cannot be opened yields no lines, and the answer is then skUnknown.
  std::ifstream mounts(aSources.MountTable);
  std::string line, bestPoint, bestType, bestDevice;
  bool found = false;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    point = Unescape(point);
    // The character after the mount point must be "/", or /media/usb2 would count as inside
    // /media/usb.
    const bool inside = target == point || point == "/" ||
                        (target.rfind(point, 0) == 0 && target.size() > point.size() && target[point.size()] == '/');
    // The longest mount point is the innermost one. Equal length replaces the earlier entry
    // because a later mount on the same point covers it.
    if (inside && (!found || point.size() >= bestPoint.size())) {
      found = true;
      bestPoint = point;
      bestType = type;
      bestDevice = Unescape(device);
    }
  }
  if (!found) return StorageKind::skUnknown;
  bool removable = false;
  struct stat st{};
  std::optional<bool> flag;
  // The device number of the file system comes first. It yields no flag for anonymous devices, as
  // with btrfs, and then the device named in the mount table is asked. With no flag from either,
  // the storage counts as not removable.
  if (stat(target.c_str(), &st) == 0) flag = BlockDeviceRemovable(aSources.SysRoot, st.st_dev);
  if (!flag) flag = MountDeviceRemovable(aSources.SysRoot, bestDevice);
  if (flag) removable = *flag;
  return StorageKindOfMount(bestType, bestDevice, removable);
}

StorageKind StorageKindOfPath(const std::string& aPath) { return StorageKindOfPath(aPath, StorageSources{}); }

bool FolderTakesNewFiles(const std::string& aFolder, std::string& aReason) {
  // Takes the error number as an argument, so it is read from errno before building the message
  // can change it.
  auto fail = [&aReason](int aError) {
    aReason = std::error_code(aError, std::generic_category()).message();
    return false;
  };
  struct statvfs vfs {};
  if (statvfs(aFolder.c_str(), &vfs) != 0) return fail(errno);
  if ((vfs.f_flag & ST_RDONLY) != 0) return fail(EROFS);
  // A writable file system may still hold a folder that refuses files (its permissions, an
  // attribute): a file is made. One without a name where the file system can, so that nothing is
  // left even if the process dies here.
  int fd = open(aFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  // These errors mean that the kernel or the file system cannot make unnamed files, so a named one
  // is tried. Others, such as EACCES, are the folder's own refusal.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  std::string probe = aFolder + (aFolder.empty() || aFolder.back() != '/' ? "/" : "") + ".write-probe-XXXXXX";
  // mkostemp writes the chosen name over the six X characters, which is why it gets the string's
  // own buffer and unlink below finds the right file.
  fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace vm::platform
