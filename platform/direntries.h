#pragma once
// What the font locator needs of the file system: listing one folder without following symbolic
// links, a file's size and times with its birth time where the file system keeps one, and the kind
// of storage a path lives on (network, removable, optical, fixed) from the mount table and sysfs.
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

enum class StorageKind : uint8_t { skUnknown, skFixed, skRemovable, skNetwork, skOptical, skMissing };

// True for the mount types that reach another machine: nfs, cifs, smb3 and the like, and the
// network file systems run in user space (fuse.sshfs, fuse.smbnetfs, fuse.rclone, ...).
bool MountTypeIsNetwork(std::string_view aFsType);
// The kind of a mount of type aFsType from aDevice, aRemovable being the block device's sysfs flag.
StorageKind StorageKindOfMount(std::string_view aFsType, std::string_view aDevice, bool aRemovable);
// The kind of storage that holds aPath (the longest mount point holding its real path);
// skMissing when the path does not exist.
StorageKind StorageKindOfPath(const std::string& aPath);

}  // namespace vm::platform
