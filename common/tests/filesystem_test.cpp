/*
 * Checks the path, naming and file helpers, partly with tables of literal strings and partly on
 * real files. The tests that need files make them with Folder and Touch below the shared test
 * root, each in a subfolder of its own, so that one test's files cannot change the number or
 * partner another expects. Inside such a test the order of steps matters: a name counts as taken,
 * or a partner as present, only once the file has been made.
 */
#include "common/filesystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// The result ends in a slash so that callers can append a bare file name. An existing folder is
// accepted and keeps its content.
std::string Folder(const std::string& aName) {
  const fs::path dir = vm::testing::TestRoot() / aName;
  fs::create_directories(dir);
  return dir.string() + "/";
}

// The temporary stream closes at the end of the statement, so the bytes are written before the
// caller goes on. Binary mode keeps the size equal to the content's length.
void Touch(const std::string& aPath, const std::string& aContent = "x") { std::ofstream(aPath, std::ios::binary) << aContent; }

TEST(FileSystem, SplitPathFolders) {
  // A UNC server and share stay together as one part, and a leading slash is a part of its own. A
  // path without a root is not split at all: "relative/path/" only loses its last slash, and
  // "C:Fonts", with no separator after the colon, stays whole.
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  } cases[] = {
      {"C:\\Fonts\\Sub\\", {"C:", "Fonts", "Sub"}},
      {"C:\\Fonts\\Sub\\a.ttf", {"C:", "Fonts", "Sub", "a.ttf"}},
      {"\\\\server\\share\\a", {"\\\\server\\share", "a"}},
      {"C:", {"C:"}},
      {"C:\\", {"C:"}},
      {"C:Fonts", {"C:Fonts"}},
      {"/usr/share/fonts/", {"/", "usr", "share", "fonts"}},
      {"/a b/c", {"/", "a b", "c"}},
      {"/", {"/"}},
      {"relative/path/", {"relative/path"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    // The old entry shows that the output is replaced, not appended to. An empty path still gives
    // one part, the empty string, so the count is 1.
    std::vector<std::string> parts = {"left over"};
    EXPECT_EQ(SplitPathFolders(c.path, parts), static_cast<int32_t>(c.parts.size())) << c.path;
    EXPECT_EQ(parts, c.parts) << c.path;
  }
}

TEST(FileSystem, PathInfoParts) {
  struct Case {
    std::string path, name, extension, folder, fullName;
  } cases[] = {
      {"C:\\Fonts\\Arial.ttf  ", "Arial", ".ttf", "C:\\Fonts\\", "Arial.ttf"},
      {"C:\\Fonts\\archive.tar.gz", "archive.tar", ".gz", "C:\\Fonts\\", "archive.tar.gz"},
      {"C:noext", "noext", "", "C:", "noext"},
      {"/usr/share/fonts/DejaVu.Sans.otf", "DejaVu.Sans", ".otf", "/usr/share/fonts/", "DejaVu.Sans.otf"},
      {"/folder.d/file", "file", "", "/folder.d/", "file"},
  };
  for (const Case& c : cases) {
    // Trailing blanks go first, then the last dot of the file name starts the extension:
    // "archive.tar.gz" gives "archive.tar" and ".gz". A dot in a folder, as in "/folder.d/file",
    // does not count.
    const TPathInfo info = TPathInfo::FromPath(c.path);
    EXPECT_EQ(info.Name, c.name) << c.path;
    EXPECT_EQ(info.Extension, c.extension) << c.path;
    EXPECT_EQ(info.Path, c.folder) << c.path;
    EXPECT_EQ(info.FullName, c.fullName) << c.path;
  }
  // With folder and name given apart, the blank inside the name stays and the one at its end goes.
  const TPathInfo info = TPathInfo::FromPath("/fonts/", "Times New.pfb ");
  EXPECT_EQ(info.Path, "/fonts/");
  EXPECT_EQ(info.Name, "Times New");
  EXPECT_EQ(info.FullNameUpperCase(), "TIMES NEW.PFB");
}

TEST(FileSystem, SanitizeFileName) {
  // Forbidden characters are removed, not replaced, and blanks are then trimmed at the ends only:
  // "x ~ y" keeps both inner blanks. If nothing is left the name becomes "file". The literal is
  // split before "e" because a hex escape would otherwise take that letter as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {" \"*/:<>?\\|~  ", "file"}, {"", "file"}, {" a<b>c.ttf ", "abc.ttf"}, {"x ~ y", "x  y"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"}, {" : name : ", "name"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeFileName(in), out) << in;
}

TEST(FileSystem, UniqueNamesSkipExistingFiles) {
  const std::string dir = Folder("unique");
  EXPECT_EQ(MakeUniqueFileName(dir + "font.ttf"), dir + "font.ttf");
  Touch(dir + "font.ttf");
  Touch(dir + "font(1).ttf");
  // The plain name and number 1 are taken, so the count moves on to 2. The number goes before the
  // extension, or at the end if there is none.
  EXPECT_EQ(MakeUniqueFileName(dir + "font.ttf"), dir + "font(2).ttf");
  Touch(dir + "noext");
  EXPECT_EQ(MakeUniqueFileName(dir + "noext"), dir + "noext(1)");

  // A pair keeps one number for both, even when only the second name is taken.
  Touch(dir + "b.pfm");
  std::string first, second;
  MakeUniqueFileNamePair(dir, "b.pfb", "b.pfm", first, second);
  EXPECT_EQ(first, dir + "b(1).pfb");
  EXPECT_EQ(second, dir + "b(1).pfm");
  // Now b(1).pfb is taken while b(1).pfm is free, the reverse of the step before, and both names
  // still move on to 2.
  Touch(dir + "b(1).pfb");
  MakeUniqueFileNamePair(dir, "b.pfb", "b.pfm", first, second);
  EXPECT_EQ(first, dir + "b(2).pfb");
  EXPECT_EQ(second, dir + "b(2).pfm");
}

// A metrics file finds its outline partner in any letter case; an outline path stands for its
// metrics file; a folder, or a link, named like a partner does not count.
TEST(FileSystem, PostScriptPartners) {
  const std::string dir = Folder("partners");
  Touch(dir + "a.PFM");
  Touch(dir + "a.Pfb");
  Touch(dir + "b.pfm");
  std::filesystem::create_directory(dir + "c.pfb");
  Touch(dir + "c.pfm");
  // As Debian ships them: Adobe metrics with an unsegmented or a segmented outline.
  Touch(dir + "d.afm");
  Touch(dir + "d.t1");
  Touch(dir + "e.AFM");
  Touch(dir + "e.pfb");
  Touch(dir + "e.pfm");
  struct Case {
    const char* metrics;
    bool found;
    const char* outline;
  };
  // Only the file name of the metrics path is used: "/elsewhere/a.pfm" is looked up in dir. The
  // answer is a bare name in the spelling found on disk, such as "a.Pfb".
  for (const Case& c : {Case{"a.PFM", true, "a.Pfb"}, Case{"/elsewhere/a.pfm", true, "a.Pfb"}, Case{"b.pfm", false, ""},
                        Case{"c.pfm", false, ""}, Case{"d.afm", true, "d.t1"}, Case{"e.afm", true, "e.pfb"}}) {
    SCOPED_TRACE(c.metrics);
    std::string found;
    EXPECT_EQ(FindPostScriptOutline(dir, c.metrics, found), c.found);
    if (c.found) EXPECT_EQ(found, c.outline);
  }
  // The metrics partner of an outline: a .pfm before an .afm.
  for (const auto& [outline, metrics] : {std::pair{"d.t1", "d.afm"}, {"e.pfb", "e.pfm"}}) {
    std::string found;
    EXPECT_TRUE(FindPostScriptMetrics(dir, outline, found)) << outline;
    EXPECT_EQ(found, metrics);
    EXPECT_EQ(PostScriptMetricsPath(dir + outline), dir + metrics);
  }
  std::string none;
  EXPECT_FALSE(FindPostScriptMetrics(dir, "f.pfb", none));
  // The test makes no files under /f, so the answer comes from the name alone: the outline
  // extension becomes ".pfm". A metrics path comes back unchanged, and so does one where only the
  // folder looks like an outline.
  EXPECT_EQ(PostScriptMetricsPath("/f/Times.PFB"), "/f/Times.pfm");
  EXPECT_EQ(PostScriptMetricsPath("/f/Times.pfm"), "/f/Times.pfm");
  EXPECT_EQ(PostScriptMetricsPath("/f.pfb/Times"), "/f.pfb/Times");
  EXPECT_TRUE(IsPostScriptMetricsName("/f/Times.PfM"));
  EXPECT_FALSE(IsPostScriptMetricsName("/f.pfm/Times"));
  EXPECT_TRUE(IsPostScriptMetricsName("Times.AFM"));
  EXPECT_TRUE(IsPostScriptOutlineName("Times.T1"));
  EXPECT_FALSE(IsPostScriptOutlineName("Times.afm"));
}

TEST(FileSystem, FileInformation) {
  const std::string dir = Folder("info");
  Touch(dir + "f.bin", std::string(1234, 'a'));
  // Two days back, so that a reading of the current time cannot pass.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(dir + "f.bin", when);
  TFileInformation info;
  ASSERT_TRUE(GetFileInformation(dir + "f.bin", info));
  EXPECT_EQ(info.Size, 1234);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is cut to whole seconds.
  const int64_t expected =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch()).count();
  EXPECT_EQ(info.LastWriteTime, expected);

  // Before 1970 reads 0.
  const auto old = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(1960) / 1 / 1)));
  fs::last_write_time(dir + "f.bin", std::chrono::time_point_cast<fs::file_time_type::duration>(old));
  ASSERT_TRUE(GetFileInformation(dir + "f.bin", info));
  EXPECT_EQ(info.LastWriteTime, 0);

  // A failed call must leave the caller's record as it was; 77 is there to show any write.
  TFileInformation untouched;
  untouched.Size = 77;
  EXPECT_FALSE(GetFileInformation(dir + "missing", untouched));
  EXPECT_EQ(untouched.Size, 77);
}

TEST(FileSystem, MovingFiles) {
  const std::string dir = Folder("move");
  Touch(dir + "a.ttf", "font");
  fs::create_directories(dir + "target");
  // An existing folder as target takes the file under its own name; any other target, as in the
  // next move, is the new file name.
  EXPECT_TRUE(ShellFileOperation(dir + "a.ttf", dir + "target"));
  EXPECT_FALSE(fs::exists(dir + "a.ttf"));
  EXPECT_TRUE(fs::exists(dir + "target/a.ttf"));
  EXPECT_TRUE(ShellFileOperation(dir + "target/a.ttf", dir + "b.ttf"));
  EXPECT_TRUE(fs::exists(dir + "b.ttf"));
  EXPECT_FALSE(ShellFileOperation(dir + "missing.ttf", dir + "c.ttf"));
}

TEST(FileSystem, DriveTypes) {
  // The file system decides first: "iso9660" and "udf" give 5 whatever the removable flag says.
  // For "ext4" the flag makes the difference between 3 and 2.
  struct Case {
    const char* fsType;
    const char* device;
    bool removable;
    int32_t type;
  } cases[] = {
      {"ext4", "/dev/sda1", false, 3}, {"ext4", "/dev/sdb1", true, 2},   {"vfat", "/dev/mmcblk0p1", true, 2},
      {"nfs4", "srv:/x", false, 4},    {"cifs", "//srv/share", false, 4}, {"iso9660", "/dev/sr0", true, 5},
      {"udf", "/dev/sr0", false, 5},   {"tmpfs", "tmpfs", false, 6},     {"overlay", "overlay", false, 3},
      {"proc", "proc", false, 0},      {"sysfs", "sysfs", false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveTypeOfMount(c.fsType, c.device, c.removable), c.type) << c.fsType;

  EXPECT_EQ(GetDriveTypeEx("   "), 0);
  EXPECT_EQ(GetDriveTypeEx("/no/such/folder/anywhere"), 1);
  // The kind of drive below the test root depends on the machine, so the test asks only for more
  // than 1, the answer for a missing path.
  EXPECT_GT(GetDriveTypeEx(vm::testing::TestRoot().string()), 1);
  EXPECT_TRUE(IsNetworkPath("\\\\server\\share\\font.ttf"));
  EXPECT_TRUE(IsNetworkPath("//server/share/font.ttf"));
  EXPECT_FALSE(IsNetworkPath(vm::testing::TestRoot().string()));
  EXPECT_FALSE(IsRemovableOrOpticalDrive("/proc"));
  for (const char* kernel : {"/proc", "/proc/self", "/sys/fs/", "/dev"}) EXPECT_TRUE(IsVirtualFileSystemPath(kernel)) << kernel;
  for (const std::string& other : {vm::testing::TestRoot().string(), std::string("/no/such/folder"), std::string(" ")})
    EXPECT_FALSE(IsVirtualFileSystemPath(other)) << other;
}

TEST(FileSystem, NormalizeNativePath) {
  // A final ".." leaves a folder, so "/a/b/.." keeps a slash and gives "/a/", while "/x/../x" ends
  // in a name and gets none. A ".." at the root is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b/../c/", "/a/c/"}, {"/a//b", "/a/b"},  {"/x/../x", "/x"}, {"/..", "/"},
      {"/a/b/..", "/a/"},        {"/", "/"},          {"rel/../x", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pathparts::NormalizeNativePath(in), out) << in;
}

}  // namespace
}  // namespace vm
