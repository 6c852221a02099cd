// Folder listing, reading, file times and storage kinds over real files under the test's root:
// links are reported and never followed, names are bytes, pipes are never waited on, the birth
// time agrees with `stat -c %W`, and the
// storage kind of a path comes from a mount table and a sysfs tree (fakes of both, made here).
#include "platform/direntries.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;

std::map<std::string, EntryKind> List(const fs::path& aFolder) {
  std::map<std::string, EntryKind> out;
  DirectoryReader reader;
  int error = -1;
  EXPECT_TRUE(reader.Open(aFolder.string(), error)) << aFolder;
  EXPECT_EQ(error, 0);
  DirEntry e;
  while (reader.Next(e)) out[e.Name] = e.Kind;
  EXPECT_EQ(reader.Error(), 0);
  return out;
}

TEST(DirEntries, ListingReportsLinksAsLinksAndKeepsNameBytes) {
  const fs::path dir = testing::TestRoot() / "list";
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "file.ttf") << "x";
  const std::string badName = std::string("bad\xff\xfe") + "name.ttf";
  std::ofstream(dir / badName) << "y";
  fs::create_directory_symlink(dir, dir / "loop");            // a link back to its own folder
  fs::create_symlink(dir / "file.ttf", dir / "filelink.ttf");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  const auto entries = List(dir);
  const std::map<std::string, EntryKind> expected = {
      {"sub", EntryKind::ekFolder},     {"file.ttf", EntryKind::ekFile},   {badName, EntryKind::ekFile},
      {"loop", EntryKind::ekLink},      {"filelink.ttf", EntryKind::ekLink}, {"dangling", EntryKind::ekLink},
      {"pipe", EntryKind::ekOther}};
  EXPECT_EQ(entries, expected);

  // Stat without following describes the link; following reaches the target.
  FileStat st;
  ASSERT_TRUE(StatPath((dir / "loop").string(), st, false));
  EXPECT_TRUE(st.IsLink);
  EXPECT_FALSE(st.IsFolder);
  ASSERT_TRUE(StatPath((dir / "loop").string(), st, true));
  EXPECT_TRUE(st.IsFolder);
  EXPECT_TRUE(StatPath((dir / "dangling").string(), st, false));
  EXPECT_FALSE(StatPath((dir / "dangling").string(), st, true));
  // The name that is not UTF-8 is reachable by its bytes.
  ASSERT_TRUE(StatPath((dir / badName).string(), st));
  EXPECT_EQ(st.Size, 1u);
}

TEST(DirEntries, FoldersThatCannotBeListedReportTheirError) {
  DirectoryReader reader;
  int error = 0;
  EXPECT_FALSE(reader.Open((testing::TestRoot() / "no-such-folder").string(), error));
  EXPECT_EQ(error, ENOENT);
  const fs::path file = testing::TestRoot() / "plain";
  std::ofstream(file) << "x";
  EXPECT_FALSE(reader.Open(file.string(), error));
  EXPECT_EQ(error, ENOTDIR);
  DirEntry e;
  EXPECT_FALSE(reader.Next(e));
  FileStat st;
  EXPECT_FALSE(StatPath("", st));
  EXPECT_FALSE(StatPath((testing::TestRoot() / "no-such-file").string(), st));
}

TEST(DirEntries, ReadingTakesOnlyPlainFilesAndNeverWaits) {
  const fs::path dir = testing::TestRoot() / "read";
  fs::create_directories(dir);
  std::ofstream(dir / "font.ttf") << "0123456789";
  ASSERT_EQ(mkfifo((dir / "pipe.ttf").c_str(), 0600), 0);  // no writer: a blocking open would hang
  { std::ofstream(dir / "sparse.ttf"); }
  fs::resize_file(dir / "sparse.ttf", 64ull * 1024 * 1024);
  fs::create_symlink(dir / "font.ttf", dir / "link.ttf");

  std::unique_ptr<uint8_t[]> data;
  uint64_t size = 99;
  ASSERT_EQ(ReadRegularFile((dir / "font.ttf").string(), 1024, data, size), ReadResult::rrOk);
  ASSERT_EQ(size, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size), "0123456789");
  EXPECT_EQ(ReadRegularFile((dir / "link.ttf").string(), 1024, data, size), ReadResult::rrOk);
  EXPECT_EQ(size, 10u);
  struct Case {
    const char* name;
    uint64_t max;
    ReadResult result;
  } cases[] = {
      {"pipe.ttf", 1024, ReadResult::rrNotRegular}, {"missing.ttf", 1024, ReadResult::rrMissing},
      {"sparse.ttf", 1024 * 1024, ReadResult::rrTooLarge}, {"font.ttf", 9, ReadResult::rrTooLarge},
      {"font.ttf/x", 1024, ReadResult::rrMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRegularFile((dir / c.name).string(), c.max, data, size), c.result) << c.name;
    EXPECT_EQ(data, nullptr) << c.name;
    EXPECT_EQ(size, 0u) << c.name;
  }
  EXPECT_EQ(ReadRegularFile(dir.string(), 1024, data, size), ReadResult::rrNotRegular);
  if (geteuid() != 0) {  // root opens any file
    fs::permissions(dir / "font.ttf", fs::perms::none);
    EXPECT_EQ(ReadRegularFile((dir / "font.ttf").string(), 1024, data, size), ReadResult::rrDenied);
  }
}

TEST(DirEntries, TimesAgreeWithStat) {
  const fs::path file = testing::TestRoot() / "timed.ttf";
  std::ofstream(file) << "0123456789";
  const auto old = fs::last_write_time(file) - std::chrono::hours(30 * 24);
  fs::last_write_time(file, old);
  FileStat st;
  ASSERT_TRUE(StatPath(file.string(), st));
  EXPECT_EQ(st.Size, 10u);
  EXPECT_FALSE(st.IsFolder);
  // coreutils prints the birth time as %W (0 where the file system keeps none) and %Y the
  // modification time.
  const std::string out = testing::RunCommand("stat -c '%W %Y' " + testing::ShellQuote(file.string()));
  long long birth = -1, modified = -1;
  ASSERT_EQ(std::sscanf(out.c_str(), "%lld %lld", &birth, &modified), 2) << out;
  EXPECT_EQ(st.Created, birth);
  EXPECT_EQ(st.Modified, modified);
  if (birth != 0) {
    EXPECT_GT(st.Created, st.Modified);  // born now, dated back a month
  }
}

TEST(DirEntries, NetworkMountTypes) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "fuse.smbnetfs", "fuse.rclone", "9p",
                        "ceph", "glusterfs", "davfs"})
    EXPECT_TRUE(MountTypeIsNetwork(t)) << t;
  for (const char* t : {"ext4", "xfs", "btrfs", "vfat", "tmpfs", "overlay", "fuse", "fuse.ntfs-3g", "fuseblk",
                        "iso9660", "nfsd", "sshfs-local", "", "fuse."})
    EXPECT_FALSE(MountTypeIsNetwork(t)) << t;

  struct Case {
    const char* type;
    const char* device;
    bool removable;
    StorageKind kind;
  } cases[] = {
      {"ext4", "/dev/sda1", false, StorageKind::skFixed},      {"ext4", "/dev/sdb1", true, StorageKind::skRemovable},
      {"nfs4", "srv:/x", false, StorageKind::skNetwork},       {"fuse.sshfs", "u@h:", true, StorageKind::skNetwork},
      {"iso9660", "/dev/sr0", true, StorageKind::skOptical},   {"vfat", "/dev/sr1", false, StorageKind::skOptical},
      {"tmpfs", "tmpfs", false, StorageKind::skRam},           {"overlay", "overlay", false, StorageKind::skFixed},
      {"proc", "proc", false, StorageKind::skVirtual},         {"devtmpfs", "udev", false, StorageKind::skVirtual},
      {"cgroup2", "cgroup2", false, StorageKind::skVirtual},   {"sysfs", "sysfs", true, StorageKind::skVirtual},
  };
  for (const Case& c : cases) EXPECT_EQ(StorageKindOfMount(c.type, c.device, c.removable), c.kind) << c.type;
}

// A mount table and a sysfs tree made for the test: the test's own folder is "mounted" from a
// device whose sysfs entry the test controls.
class StorageOfPath : public ::testing::Test {
 protected:
  void SetUp() override {
    fFake = testing::TestRoot() / "fake";
    fs::create_directories(fFake / "sys" / "dev" / "block");
    fData = testing::TestRoot() / "data";
    fs::create_directories(fData / "inner");
    fSources.MountTable = (fFake / "mounts").string();
    fSources.SysRoot = (fFake / "sys").string();
    struct stat st{};
    ASSERT_EQ(stat(fData.c_str(), &st), 0);
    fDevice = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  }
  void Mounts(const std::string& aLines) { std::ofstream(fSources.MountTable) << aLines; }
  // The sysfs entries of a disk sdz with its partition sdz1, as the kernel links them.
  void Disk(int aRemovable) {
    const fs::path disk = fFake / "sys" / "devices" / "sdz";
    fs::create_directories(disk / "sdz1");
    std::ofstream(disk / "removable") << aRemovable << "\n";
    fs::create_directories(fFake / "sys" / "class" / "block");
    fs::remove(fFake / "sys" / "class" / "block" / "sdz");
    fs::remove(fFake / "sys" / "class" / "block" / "sdz1");
    fs::create_directory_symlink("../../devices/sdz", fFake / "sys" / "class" / "block" / "sdz");
    fs::create_directory_symlink("../../devices/sdz/sdz1", fFake / "sys" / "class" / "block" / "sdz1");
  }

  fs::path fFake, fData;
  StorageSources fSources;
  std::string fDevice;
};

TEST_F(StorageOfPath, TheLongestMountPointDecides) {
  const std::string data = fs::canonical(fData).string();
  // A blank in the mount point is written \040 in the table.
  fs::create_directories(fData / "with blank");
  Mounts("/dev/root / ext4 rw 0 0\nsrv:/export " + data + " nfs4 rw 0 0\n/dev/sdq1 " + data +
         "/with\\040blank ext4 rw 0 0\n");
  EXPECT_EQ(StorageKindOfPath((fData / "inner").string(), fSources), StorageKind::skNetwork);
  EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skNetwork);
  EXPECT_EQ(StorageKindOfPath((fData / "with blank").string(), fSources), StorageKind::skFixed);
  EXPECT_EQ(StorageKindOfPath(fFake.string(), fSources), StorageKind::skFixed);
  // A sibling whose name starts like the mount point is not inside it.
  fs::create_directories(data + "x");
  EXPECT_EQ(StorageKindOfPath(data + "x", fSources), StorageKind::skFixed);
  EXPECT_EQ(StorageKindOfPath((fData / "missing").string(), fSources), StorageKind::skMissing);
  Mounts("");
  EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skUnknown);
}

TEST_F(StorageOfPath, ARemovableDiskOrPartitionFromSysfs) {
  const std::string data = fs::canonical(fData).string();
  struct Case {
    const char* device;
    int removable;  // -1: sysfs does not know the disk
    StorageKind kind;
  } cases[] = {
      {"/dev/sdz1", -1, StorageKind::skFixed},    {"/dev/sdz1", 1, StorageKind::skRemovable},
      {"/dev/sdz", 1, StorageKind::skRemovable},  {"/dev/sdz1", 0, StorageKind::skFixed},
      {"/dev/sdz", 0, StorageKind::skFixed},      {"/dev/../sdz1", 1, StorageKind::skRemovable},
  };
  for (const Case& c : cases) {
    fs::remove_all(fFake / "sys" / "devices");
    fs::remove_all(fFake / "sys" / "class");
    if (c.removable >= 0) Disk(c.removable);
    Mounts("/dev/root / ext4 rw 0 0\n" + std::string(c.device) + " " + data + " ext4 rw 0 0\n");
    EXPECT_EQ(StorageKindOfPath((fData / "inner").string(), fSources), c.kind) << c.device << " " << c.removable;
  }
  // A network or optical mount keeps its kind whatever its device says.
  Disk(1);
  Mounts("/dev/sdz1 " + data + " nfs rw 0 0\n");
  EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skNetwork);
  Mounts("/dev/sdz1 " + data + " iso9660 ro 0 0\n");
  EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skOptical);
  // The file system's own device number is asked first.
  if (fDevice.rfind("0:", 0) != 0) {
    Mounts("none " + data + " ext4 rw 0 0\n");
    EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skFixed);
    fs::create_directories(fFake / "sys" / "dev" / "block");
    fs::create_directory_symlink("../../devices/sdz/sdz1", fFake / "sys" / "dev" / "block" / fDevice);
    EXPECT_EQ(StorageKindOfPath(data, fSources), StorageKind::skRemovable);
  }
}

TEST(DirEntries, AFolderTakesNewFilesWhenAFileCanBeMadeThere) {
  const fs::path root = testing::TestRoot();
  std::string reason;
  EXPECT_TRUE(FolderTakesNewFiles(root.string(), reason)) << reason;
  EXPECT_TRUE(fs::is_empty(root)) << "the probe leaves nothing behind";
  if (fs::is_directory("/dev/shm")) EXPECT_TRUE(FolderTakesNewFiles("/dev/shm", reason)) << reason;  // a RAM disk
  EXPECT_FALSE(FolderTakesNewFiles((root / "missing").string(), reason));
  EXPECT_EQ(reason, "No such file or directory");
  // A folder that refuses files: a read-only mount (as root, whom permissions do not stop), else
  // a folder without write permission.
  const fs::path closed = root / "closed";
  fs::create_directories(closed);
  if (getuid() == 0) {
    ASSERT_EQ(mount("tmpfs", closed.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0) << std::strerror(errno);
    EXPECT_FALSE(FolderTakesNewFiles(closed.string(), reason));
    EXPECT_EQ(reason, "Read-only file system");
    umount(closed.c_str());
  } else {
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(FolderTakesNewFiles(closed.string(), reason));
    EXPECT_EQ(reason, "Permission denied");
    fs::permissions(closed, fs::perms::owner_all);
  }
}

TEST(DirEntries, TheMachinesOwnMountTable) {
  EXPECT_EQ(StorageKindOfPath((testing::TestRoot() / "nothing-here").string()), StorageKind::skMissing);
  const StorageKind own = StorageKindOfPath(testing::TestRoot().string());
  EXPECT_NE(own, StorageKind::skMissing);
  EXPECT_NE(own, StorageKind::skUnknown);
  for (const char* kernel : {"/proc", "/proc/self", "/sys", "/sys/kernel", "/dev"})
    EXPECT_EQ(StorageKindOfPath(kernel), StorageKind::skVirtual) << kernel;
}

}  // namespace
}  // namespace vm::platform
