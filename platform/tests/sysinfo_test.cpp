/*
 * Checks the answers of the platform queries against a second source: the raw system call, /proc,
 * the df command, or a table of fixed inputs. Tests that depend on environment variables change
 * them through ScopedEnv, so the process gets its own values back when the test ends, and tests
 * that need files write them under TestRoot(). The Launch tests at the end cover splitting a
 * command line into arguments and starting real programs.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/launch.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::platform {
namespace {
namespace fs = std::filesystem;

using vm::testing::ReadWholeFile;
using vm::testing::RunCommand;
using vm::testing::WriteWholeFile;

// Gives an environment variable a value for one scope, or removes it when aValue is null. The
// destructor puts back what the constructor found, so a test may call setenv on the same name in
// between and that change is undone too. fHad tells a variable that was set to an empty string
// from one that was not set at all.
class ScopedEnv {
 public:
  ScopedEnv(const char* aName, const char* aValue) : fName(aName) {
    // The old value is copied before setenv runs, because the pointer from getenv may stop being
    // valid once the environment changes.
    if (const char* old = getenv(aName)) fOld = old, fHad = true;
    if (aValue) setenv(aName, aValue, 1);
    else unsetenv(aName);
  }
  ~ScopedEnv() {
    if (fHad) setenv(fName.c_str(), fOld.c_str(), 1);
    else unsetenv(fName.c_str());
  }

 private:
  std::string fName, fOld;
  bool fHad = false;
};

TEST(SysInfoVersionBlock, OwnProgramCarriesTheEmbeddedBlock) {
  std::string block;
  ASSERT_TRUE(ReadVersionBlock(ExecutablePath(), block));
  EXPECT_EQ(block, EmbeddedVersionBlock());
  EXPECT_NE(block.find("Velmora"), std::string::npos);
}

TEST(SysInfoVersionBlock, ForeignFilesHaveNone) {
  const fs::path dir = vm::testing::TestRoot();
  WriteWholeFile(dir / "text.txt", "just some text\n");
  WriteWholeFile(dir / "empty", "");
  // The literal is split after \x7F because the E that follows is a hex digit and would be read
  // into the escape. The result starts like an ELF file, but the 0xFF filler makes its header
  // offsets point far beyond its 107 bytes.
  WriteWholeFile(dir / "fakeelf", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(100, '\xFF'));
  std::string block = "unchanged";
  for (const fs::path& p : {fs::path("/bin/ls"), dir / "text.txt", dir / "empty", dir / "fakeelf", dir / "missing", dir}) {
    EXPECT_FALSE(ReadVersionBlock(p, block)) << p;
  }
  // A failed read must leave the caller's string untouched.
  EXPECT_EQ(block, "unchanged");
}

TEST(SysInfoVersionBlock, DamagedCopiesNeverCrashTheReader) {
  const std::string exe = ReadWholeFile(ExecutablePath());
  ASSERT_GT(exe.size(), 4096u);
  const fs::path copy = vm::testing::TestRoot() / "copy";
  std::string block;
  // Cut short: the section header table sits at the end, so every cut loses the block.
  for (size_t cut : {size_t(16), size_t(64), exe.size() / 2, exe.size() - 1}) {
    WriteWholeFile(copy, std::string_view(exe).substr(0, cut));
    EXPECT_FALSE(ReadVersionBlock(copy, block)) << cut;
  }
  // Overwritten section-table fields: the reader must stay within the file whatever they say.
  std::mt19937 rng(7);
  // The fixed seed gives the same sequence of damage on each run of the same executable, so a
  // crash can be repeated.
  for (int round = 0; round < 200; ++round) {
    std::string bad = exe;
    // Read from the fresh copy before anything is overwritten, so the offset is the real start of
    // the section table in each round.
    const size_t shoff = *reinterpret_cast<const uint64_t*>(bad.data() + 0x28);
    for (int k = 0; k < 8; ++k) {
      // About half of the hits land in the last 24 bytes of the 64-byte ELF header, 0x28 to 0x3F,
      // which hold the table's offset, entry size and count. The others land in the first 4096
      // bytes of the table itself, or fewer if the file ends sooner.
      const size_t at = (rng() % 2 == 0) ? 0x28 + rng() % 24 : shoff + rng() % std::min<size_t>(bad.size() - shoff, 4096);
      if (at < bad.size()) bad[at] = char(rng());
    }
    WriteWholeFile(copy, bad);
    ReadVersionBlock(copy, block);  // any answer, no crash
  }
}

TEST(SysInfo, BuildStampCanBeOverridden) {
  // The override is removed just while this lambda runs, so built is the stamp of the program
  // itself, even if the caller's environment sets one.
  const int64_t built = [] {
    ScopedEnv e("VELMORA_BUILD_STAMP_OVERRIDE", nullptr);
    return BuildStamp();
  }();
  EXPECT_GT(built, 1600000000);  // after 2020
  {
    ScopedEnv e("VELMORA_BUILD_STAMP_OVERRIDE", "1234567890");
    EXPECT_EQ(BuildStamp(), 1234567890);
  }
  {
    // An override that is not a number is ignored and the built-in stamp is returned.
    ScopedEnv e("VELMORA_BUILD_STAMP_OVERRIDE", "not a number");
    EXPECT_EQ(BuildStamp(), built);
  }
}

TEST(SysInfo, ExecutableAndModulePaths) {
  char buf[4096] = {};
  // readlink does not terminate what it writes; the zeroed buffer with one byte held back does.
  ASSERT_GT(readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
  EXPECT_EQ(ExecutablePath(), fs::path(buf));
  EXPECT_EQ(ModulePath(), fs::path(buf));  // linked statically into the program
}

TEST(SysInfo, DiskTotalsAgreeWithStatvfs) {
  const fs::path dir = vm::testing::TestRoot();
  DiskTotals t;
  ASSERT_TRUE(GetDiskTotals(dir, t));
  struct statvfs st{};
  ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
  // f_blocks counts units of f_frsize, not f_bsize. The cast comes first so that the product is
  // computed in 64 bits.
  EXPECT_EQ(t.Total, uint64_t(st.f_blocks) * st.f_frsize);
  // Available can be smaller than Free because file systems may reserve blocks for privileged
  // users.
  EXPECT_LE(t.Available, t.Free);
  EXPECT_LE(t.Free, t.Total);
  // df reports the same size; free space moves while other tests write, so only roughly.
  std::istringstream df(RunCommand("df -B1 --output=size,avail '" + dir.string() + "' | tail -n 1"));
  uint64_t dfSize = 0, dfAvail = 0;
  ASSERT_TRUE(df >> dfSize >> dfAvail);
  EXPECT_EQ(t.Total, dfSize);
  const double slack = 512.0 * 1024 * 1024;
  EXPECT_NEAR(double(t.Available), double(dfAvail), slack);
  EXPECT_FALSE(GetDiskTotals(dir / "no" / "such" / "folder", t));
}

TEST(SysInfo, LanguageTagsOfLocales) {
  // The encoding after the dot and the modifier after the @ are dropped and the underscore becomes
  // a hyphen. C and POSIX name no language, so they give an empty tag, with or without an
  // encoding.
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "en-US"}, {"de_DE.UTF-8@euro", "de-DE"}, {"fr_CA", "fr-CA"}, {"pt", "pt"},
      {"sr_RS@latin", "sr-RS"}, {"C", ""},                     {"POSIX", ""},     {"C.UTF-8", ""},
      {"", ""}};
  for (const auto& [locale, tag] : cases) EXPECT_EQ(LanguageTagOfLocale(locale), tag) << locale;
}

TEST(SysInfo, UserLanguageFollowsTheLocaleVariablesInOrder) {
  // All three start unset, then are set from the weakest to the strongest, so each step shows the
  // new variable winning over those already set.
  ScopedEnv all("LC_ALL", nullptr), msg("LC_MESSAGES", nullptr), lang("LANG", nullptr);
  EXPECT_EQ(UserLanguage(), "en-US");
  setenv("LANG", "nl_NL.UTF-8", 1);
  EXPECT_EQ(UserLanguage(), "nl-NL");
  setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  EXPECT_EQ(UserLanguage(), "de-AT");
  // LC_ALL still wins here although C names no language: the answer falls back to en-US and not to
  // de-AT from LC_MESSAGES.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UserLanguage(), "en-US");
}

TEST(SysInfo, KernelAndOsRelease) {
  KernelInfo k;
  ASSERT_TRUE(GetKernelInfo(k));
  struct utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(k.Release, u.release);
  EXPECT_EQ(k.Machine, u.machine);

  const fs::path f = vm::testing::TestRoot() / "os-release";
  // Covers a comment, double, single and no quotes, escaped quotes inside a value, and a line
  // without an equals sign, which must not disturb the others.
  WriteWholeFile(f,
           "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION='12 (bookworm)'\n"
           "VERSION_CODENAME=bookworm\nID=debian\nPRETTY_NAME=\"Say \\\"hi\\\"\"\nJUNK\n");
  const OsRelease r = ReadOsRelease(f);
  EXPECT_EQ(r.Name, "Debian GNU/Linux");
  EXPECT_EQ(r.VersionId, "12");
  EXPECT_EQ(r.Version, "12 (bookworm)");
  EXPECT_EQ(r.VersionCodename, "bookworm");
  EXPECT_EQ(r.Id, "debian");
  EXPECT_EQ(r.PrettyName, "Say \"hi\"");
  EXPECT_TRUE(ReadOsRelease(vm::testing::TestRoot() / "missing").Name.empty());
}

TEST(SysInfo, ComputerAndUserNames) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(ComputerName(), host);
  EXPECT_FALSE(UserName().empty());
}

TEST(SysInfo, MemoryStatusIsConsistent) {
  MemoryStatus m;
  ASSERT_TRUE(GetMemoryStatus(m));
  std::istringstream meminfo(ReadWholeFile("/proc/meminfo"));
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  uint64_t total = 0;
  // Reads the name and the number, then getline takes the rest of the line. That rest is " kB" on
  // most lines but empty on plain counts, so reading a unit with >> would swallow the next line's
  // name.
  while (meminfo >> key >> kb) {
    if (key == "MemTotal:") total = kb * 1024;
    std::getline(meminfo, unit);
  }
  EXPECT_EQ(m.PhysicalTotal, total);
  EXPECT_LE(m.PhysicalAvailable, m.PhysicalTotal);
  EXPECT_LE(m.CommitAvailable, m.CommitLimit);
  EXPECT_GT(m.VirtualTotal, 0u);
  EXPECT_LT(m.VirtualAvailable, m.VirtualTotal);  // this process has something mapped
}

TEST(SysInfo, UtcOffsetFollowsTheTimeZone) {
  // A POSIX rule counts hours west of UTC, so EST5 means an offset of -5 hours. Daylight-saving
  // time runs from the second Sunday in March to the first Sunday in November.
  ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
  tzset();
  EXPECT_EQ(UtcOffsetAt(1700000000), -5 * 3600);  // November 2023: standard time
  EXPECT_EQ(UtcOffsetAt(1690000000), -4 * 3600);  // July 2023: daylight-saving time
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(UtcOffsetAt(1700000000), 0);
}

TEST(SysInfo, UniqueFilesAreNewAndDistinct) {
  const fs::path dir = vm::testing::TestRoot();
  fs::path a, b;
  ASSERT_TRUE(CreateUniqueFile(dir, "tmp", a));
  ASSERT_TRUE(CreateUniqueFile(dir, "tmp", b));
  // The first file already exists when the second name is chosen, so the same prefix has to lead
  // to another name.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_EQ(a.filename().string().rfind("tmp", 0), 0u);
  EXPECT_EQ(fs::file_size(a), 0u);
  EXPECT_FALSE(CreateUniqueFile(dir / "missing", "tmp", a));
}

TEST(Launch, CommandLinesSplitLikeAShell) {
  // Quotes group text without ending an argument, so x"y z"w is one argument. An empty pair of
  // quotes gives one empty argument, while an empty line gives none. A backslash before a quote
  // keeps the quote as a plain character.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"  a  b ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
  };
  for (const auto& [line, args] : cases) EXPECT_EQ(SplitCommandLine(line), args) << line;
}

TEST(Launch, StartsRealProgramsAndRefusesMissingOnes) {
  const fs::path marker = vm::testing::TestRoot() / "started";
  ASSERT_TRUE(StartProgram("/usr/bin/touch", {marker.string()}));
  // The program runs on its own: its file is all it reports.
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return fs::exists(marker); }));
  // A start that fails has to show in the return value, not just in the new process.
  EXPECT_FALSE(StartProgram(vm::testing::TestRoot() / "no-such-program", {}));
  EXPECT_FALSE(OpenWithDesktop(vm::testing::TestRoot() / "no-such-file"));
}

}  // namespace
}  // namespace vm::platform
