#pragma once
// What the font locator needs of the file system: listing one folder without following symbolic
// links, a file's size and times with its birth time where the file system keeps one, the kind of
// storage a path lives on (network, removable, optical, fixed) from the mount table and sysfs, and
// whether a folder takes new files.
//
// Names are bytes as the file system gives them; nothing here assumes UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vm::platform {

enum class EntryKind : uint8_t { ekFile, ekFolder, ekLink, ekOther };

struct DirEntry {
  std::string Name;
  EntryKind Kind = EntryKind::ekOther;
};

// Lists one folder. Entries "." and ".." are never returned; a symbolic link is reported as ekLink
// whatever it points to.
class DirectoryReader {
 public:
  DirectoryReader();
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // False (with the system's error number in aError) when the folder cannot be listed.
  bool Open(const std::string& aFolder, int& aError);
  // The next entry; false at the end (or on a read error, reported by Error()).
  bool Next(DirEntry& aEntry);
  int Error() const { return fError; }
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  int fError = 0;
};

struct FileStat {
  uint64_t Size = 0;
  int64_t Modified = 0;  // Unix seconds
  int64_t Created = 0;   // Unix seconds of the birth time; 0 when the file system keeps none
  bool IsFolder = false;
  bool IsLink = false;
};

// Size and times of aPath. With aFollowLinks false a symbolic link describes itself. False when
// the path cannot be examined.
bool StatPath(const std::string& aPath, FileStat& aStat, bool aFollowLinks = true);

// The name of the regular file (not a link) of aFolder (ending with "/") that is aName when ASCII
// letters are compared without regard to case; the exact spelling is tried first. False when the
// folder holds none or cannot be read.
bool FindFileAnyCase(const std::string& aFolder, const std::string& aName, std::string& aFound);

enum class ReadResult : uint8_t { rrOk, rrMissing, rrDenied, rrNotRegular, rrTooLarge, rrFailed };

// Reads the whole regular file aPath when it holds at most aMaxSize bytes; aSize gets the bytes
// read (fewer than its size when it shrank meanwhile). Never waits on a pipe or a device: anything
// but a regular file answers rrNotRegular unread. rrDenied when the file exists but may not be
// opened, rrMissing when it is gone.
ReadResult ReadRegularFile(const std::string& aPath, uint64_t aMaxSize, std::unique_ptr<uint8_t[]>& aData,
                           uint64_t& aSize);

// skVirtual: a file system the kernel makes up (proc, sysfs, devtmpfs, cgroup, ...); it holds no
// files of anybody's own.
enum class StorageKind : uint8_t { skUnknown, skFixed, skRemovable, skNetwork, skOptical, skMissing, skRam, skVirtual };

// True for the mount types that reach another machine: nfs, cifs, smb3 and the like, and the
// network file systems run in user space (fuse.sshfs, fuse.smbnetfs, fuse.rclone, ...).
bool MountTypeIsNetwork(std::string_view aFsType);
// True for the kernel's own file systems: proc, sysfs, devtmpfs, devpts, cgroup, debugfs, tracefs,
// securityfs, pstore, bpf, configfs and the like.
bool MountTypeIsVirtual(std::string_view aFsType);
// The kind of a mount of type aFsType from aDevice, aRemovable being the block device's sysfs flag
// (tmpfs and ramfs are skRam, the kernel's own file systems skVirtual).
StorageKind StorageKindOfMount(std::string_view aFsType, std::string_view aDevice, bool aRemovable);

// Where StorageKindOfPath reads the state of the machine; tests point both at files of their own.
struct StorageSources {
  std::string MountTable = "/proc/self/mounts";
  std::string SysRoot = "/sys";
};

// The kind of storage that holds aPath: the longest (and, of equal ones, the last) mount point
// holding its real path gives the mount type; the removable flag is read from sysfs for the block
// device of the path's file system (SysRoot/dev/block/MAJOR:MINOR, a partition asking its disk),
// else for the mount's device (by its node's number, else by its name in SysRoot/class/block).
// skMissing when the path does not exist, skUnknown when no mount holds it.
StorageKind StorageKindOfPath(const std::string& aPath, const StorageSources& aSources);
StorageKind StorageKindOfPath(const std::string& aPath);

// Whether files can be made in the folder aFolder, found out by making one: false, with the
// system's reason in aReason, when its file system is mounted read-only ("Read-only file
// system"), when the folder refuses new files or when it cannot be examined. Whatever the kind
// of storage (a RAM disk takes files as well as a fixed disk). Nothing is left behind.
bool FolderTakesNewFiles(const std::string& aFolder, std::string& aReason);

}  // namespace vm::platform
