#include "common/Ncl/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/utils/messagedialog.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm {
namespace {
namespace fs = std::filesystem;
using platform::Folder;

void Touch(const fs::path& p, std::string_view data = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

constexpr std::string_view kWinFonts = "C:\\Windows\\Fonts";

// The program's identity is program-wide: tests that set one put back the identity they found.
class KeepsProgramIdentity : public ::testing::Test {
 protected:
  void TearDown() override { TSystemUtils::SetProgram(fSaved); }
  const ProgramIdentity fSaved = TSystemUtils::Program();
};
using SystemUtilsIdentity = KeepsProgramIdentity;
using SystemUtilsFolders = KeepsProgramIdentity;

TEST(PathRules, WindowsFormFontsFolderRules) {
  const auto W = TPathStyle::Windows;
  struct Case {
    const char* value;
    const char* included;
  } include[] = {
      {"arial.ttf ", "C:\\Windows\\Fonts\\arial.ttf"},
      {"D:\\f\\arial.ttf", "D:\\f\\arial.ttf"},
      {"d:arial.ttf", "d:arial.ttf"},
      {"\\\\server\\share\\a.ttf", "\\\\server\\share\\a.ttf"},
      {"sub\\a.ttf", "C:\\Windows\\Fonts\\sub\\a.ttf"},
      {" a.ttf", "C:\\Windows\\Fonts\\ a.ttf"},  // only the test trims; the value is kept
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : include) EXPECT_EQ(pathrules::IncludeFontsFolder(W, kWinFonts, c.value), c.included) << c.value;
  EXPECT_EQ(pathrules::IncludeFontsFolder(W, "C:\\Windows\\Fonts\\", "a.ttf"), "C:\\Windows\\Fonts\\a.ttf");

  struct XCase {
    const char* value;
    const char* excluded;
  } exclude[] = {
      {"C:\\Windows\\Fonts\\arial.ttf", "arial.ttf"},
      {"c:\\WINDOWS\\fonts\\Arial.TTF", "Arial.TTF"},
      {"C:/Windows/Fonts/arial.ttf", "arial.ttf"},
      {"C:\\Windows\\Fonts\\sub\\a.ttf", "C:\\Windows\\Fonts\\sub\\a.ttf"},
      {"D:\\Fonts\\a.ttf", "D:\\Fonts\\a.ttf"},
      {"arial.ttf", "arial.ttf"},
  };
  for (const XCase& c : exclude) EXPECT_EQ(pathrules::ExcludeFontsFolder(W, kWinFonts, c.value), c.excluded) << c.value;

  EXPECT_TRUE(pathrules::IsFontsFolder(W, kWinFonts, "C:\\WINDOWS\\FONTS"));
  EXPECT_TRUE(pathrules::IsFontsFolder(W, kWinFonts, "c:\\windows\\fonts\\"));
  EXPECT_FALSE(pathrules::IsFontsFolder(W, kWinFonts, "C:\\Windows"));
  EXPECT_FALSE(pathrules::IsFontsFolder(W, kWinFonts, "C:\\Windows\\Fonts2"));
}

TEST(PathRules, WindowsFormJoining) {
  const auto W = TPathStyle::Windows;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\a", "b", "C:\\a\\b"},  {"C:\\a\\", "b", "C:\\a\\b"}, {"", "b", "b"},
      {"C:\\a", "\\b", "\\b"},     {"C:\\a", "D:\\b", "D:\\b"},  {"C:", "b", "C:b"},
      {"C:\\a", "", "C:\\a"},      {"C:/a/", "b", "C:/a/b"},
  };
  for (const auto& [a, b, joined] : cases) EXPECT_EQ(pathrules::Combine(W, a, b), joined) << a << " + " << b;
  for (const char* bad : {"b|c", "a<b", "x\"y", "tab\there"})
    EXPECT_THROW(pathrules::Combine(W, "C:\\a", bad), EPathArgumentError) << bad;
  EXPECT_THROW(pathrules::Combine(TPathStyle::Native, "/a", std::string("b\0c", 3)), EPathArgumentError);
  EXPECT_EQ(pathrules::Combine(TPathStyle::Native, "/a", "b|c"), "/a/b|c");
}

TEST(PathRules, NativeFontsFolderIsExactAndEndsInASlash) {
  const std::string fonts = TSystemUtils::FontsFolderEx();
  ASSERT_EQ(fonts, platform::FolderPath(Folder::SystemFonts).string() + "/");
  EXPECT_EQ(TSystemUtils::IncludeFontsFolder("arial.ttf "), fonts + "arial.ttf");
  EXPECT_EQ(TSystemUtils::IncludeFontsFolder("/srv/f/arial.ttf"), "/srv/f/arial.ttf");
  EXPECT_EQ(TSystemUtils::ExcludeFontsFolder(fonts + "arial.ttf"), "arial.ttf");
  EXPECT_EQ(TSystemUtils::ExcludeFontsFolder(fonts + "sub/arial.ttf"), fonts + "sub/arial.ttf");
  // Linux folders differ by case.
  std::string upper = fonts;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(TSystemUtils::ExcludeFontsFolder(upper + "a.ttf"), upper + "a.ttf");
  EXPECT_TRUE(TSystemUtils::IsFontsFolder(fonts.substr(0, fonts.size() - 1)));
  EXPECT_FALSE(TSystemUtils::IsFontsFolder(upper));
  EXPECT_EQ(TSystemUtils::FontsFolderPath("a.ttf"), fonts + "a.ttf");
}

TEST(TimeConversions, Table) {
  const std::pair<uint64_t, int64_t> fileTimes[] = {
      {116444736000000000ULL, 0},      {116444736000000000ULL + 10000000, 1}, {0, 0},
      {116444736000000000ULL - 1, 0},  {116444736000000000ULL + 9999999, 0},
      {133000000000000000ULL, 1655526400},
  };
  for (const auto& [ft, unix] : fileTimes) EXPECT_EQ(FileTimeToUnixTime(ft), unix) << ft;

  const std::pair<int64_t, double> toDate[] = {
      {0, 25569.0}, {86400, 25570.0}, {43200, 25569.5}, {-86400, 25568.0}, {1700000000, 45244.9259259259}};
  for (const auto& [secs, date] : toDate) EXPECT_NEAR(UnixTimeToDateTime(secs), date, 1e-9) << secs;

  const std::pair<double, int64_t> toUnix[] = {
      {25569.0, 0}, {25570.5, 129600}, {25569.0 + 0.4 / 86400, 0}, {25569.0 + 0.6 / 86400, 1}, {25568.0, -86400}};
  for (const auto& [date, secs] : toUnix) EXPECT_EQ(DateTimeToUnixTime(date), secs) << date;
  for (int64_t t : {int64_t(0), int64_t(1), int64_t(1700000000), int64_t(4102444800)})
    EXPECT_EQ(DateTimeToUnixTime(UnixTimeToDateTime(t)), t);

  const int64_t t = 1700000000;
  EXPECT_DOUBLE_EQ(UnixTimeToLocalDateTime(t), UnixTimeToDateTime(t + platform::UtcOffsetAt(t)));
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::llabs(NowUTCUnixTime() - now), 2);
}

TEST(SystemUtilsFiles, ValidAndUniqueNames) {
  EXPECT_EQ(TSystemUtils::GetValidFileName(" a:b?c~.ttf "), "abc.ttf");
  EXPECT_EQ(TSystemUtils::GetValidFileName("???"), "file");
  EXPECT_EQ(TSystemUtils::GetValidFileName("\t x\x01<>|\"*/\\y "), "xy");

  const fs::path dir = vm::testing::TestRoot() / "u";
  Touch(dir / "a.ttf");
  Touch(dir / "a(1).ttf");
  Touch(dir / "noext");
  EXPECT_EQ(TSystemUtils::ForceUniqueFileName((dir / "a.ttf").string()), (dir / "a(2).ttf").string());
  EXPECT_EQ(TSystemUtils::ForceUniqueFileName((dir / "noext").string()), (dir / "noext(1)").string());
  EXPECT_EQ(TSystemUtils::ForceUniqueFileName((dir / "b.ttf").string()), (dir / "b.ttf").string());

  EXPECT_EQ(TSystemUtils::ExtractFileNameFromURL("a/b/c.zip"), "c.zip");
  EXPECT_EQ(TSystemUtils::ExtractFileNameFromURL("plain"), "plain");
  EXPECT_EQ(TSystemUtils::ExtractFileNameFromURL("https://x/y/"), "");

  EXPECT_EQ(TSystemUtils::GetFileSize((dir / "missing").string()), -1);
  Touch(dir / "five", "12345");
  EXPECT_EQ(TSystemUtils::GetFileSize((dir / "five").string()), 5);

  std::string temp;
  ASSERT_TRUE(TSystemUtils::TryGetTempFileName(temp));
  EXPECT_EQ(fs::path(temp).parent_path(), platform::FolderPath(Folder::Temp));
  EXPECT_EQ(fs::path(temp).filename().string().rfind("tmp", 0), 0u);
  EXPECT_EQ(fs::file_size(temp), 0u);
}

TEST(SystemUtilsFiles, DeletingReportsTheSystemError) {
  const fs::path dir = vm::testing::TestRoot() / "d";
  Touch(dir / "f");
  TSystemUtils::DeleteFile((dir / "f").string());
  EXPECT_FALSE(fs::exists(dir / "f"));
  try {
    TSystemUtils::DeleteFile((dir / "f").string());
    FAIL() << "deleting a missing file must raise";
  } catch (const EOSFileNotFoundError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  EXPECT_THROW(TSystemUtils::DeleteFile(dir.string()), EOSFileError);  // a folder is not a file
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_FALSE(TSystemUtils::TryDeleteFile((dir / "f").string()));
}

TEST(SystemUtilsFiles, DeleteFileExRetriesUntilThePathCanBeDeleted) {
  // The path is a folder (not deletable as a file) until a second thread turns it into a file.
  const fs::path p = vm::testing::TestRoot() / "busy";
  Touch(p / "inner");
  std::thread unlock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    fs::remove_all(p);
    Touch(p);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(TSystemUtils::DeleteFileEx(p.string()));
  unlock.join();
  EXPECT_FALSE(fs::exists(p));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  Touch(p / "inner");  // stays a folder: every attempt fails, then the error is raised
  EXPECT_THROW(TSystemUtils::DeleteFileEx(p.string()), EOSFileError);
}

TEST(SystemUtilsFiles, ReplacingFiles) {
  const fs::path dir = vm::testing::TestRoot() / "r";
  Touch(dir / "new", "new");
  Touch(dir / "old", "old");
  TSystemUtils::ReplaceFile((dir / "new").string(), (dir / "old").string());
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_EQ(fs::file_size(dir / "old"), 3u);

  try {
    TSystemUtils::ReplaceFileEx((dir / "missing").string(), (dir / "old").string());
    FAIL();
  } catch (const EOSFileNotFoundError& e) {
    EXPECT_STREQ(e.what(), "The specified file was not found");
  }

  // A target that cannot be deleted (a non-empty folder) is moved aside under a GUID name.
  Touch(dir / "src", "payload");
  Touch(dir / "target" / "keep");
  TSystemUtils::ReplaceFileEx((dir / "src").string(), (dir / "target").string());
  EXPECT_TRUE(fs::is_regular_file(dir / "target"));
  EXPECT_FALSE(fs::exists(dir / "src"));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 32 && n.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      ++aside;
      EXPECT_TRUE(fs::exists(e.path() / "keep"));
    }
  }
  EXPECT_EQ(aside, 1);

  // The move fails (the target's folder does not exist): the message names both paths.
  Touch(dir / "src2");
  try {
    TSystemUtils::ReplaceFileEx((dir / "src2").string(), (dir / "nofolder" / "x").string());
    FAIL();
  } catch (const ESystemUtilsException& e) {
    EXPECT_NE(std::string(e.what()).find("\nMove source: [" + (dir / "src2").string() + "]\nMove destination: [" +
                                         (dir / "nofolder" / "x").string() + "]"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(SystemUtilsIdentity, PresetsAndNeutralDefault) {
  EXPECT_EQ(TSystemUtils::AppName(), platform::ExecutablePath().filename().string());
  EXPECT_EQ(TSystemUtils::AppFileName(), platform::ExecutablePath().string());
  EXPECT_EQ(TSystemUtils::AppPath(), platform::ExecutablePath().parent_path().string() + "/");

  TSystemUtils::SetProgram(ProgramIdentity::Kerndale());
  EXPECT_EQ(TSystemUtils::AppName(), "Kerndale");
  EXPECT_EQ(TSystemUtils::GetSettingsFolder(), platform::FolderPath(Folder::UserAppData).string() + "/Velmora/Kerndale/3.0");
  EXPECT_EQ(TSystemUtils::GetProductDataFolder(), TSystemUtils::GetSettingsFolder());
  EXPECT_EQ(TSystemUtils::FormatNameVersion("Kerndale", 3, 0), "Kerndale 3");
  EXPECT_EQ(TSystemUtils::FormatNameVersion("Kerndale", 3, 7), "Kerndale 3.7");

  // The test program carries its version block, so the file version wins over the fallback.
  const platform::VersionRecord v = platform::BuildVersion();
  EXPECT_EQ(TSystemUtils::AppVersion(), SafeFormat("%d.%d.%d.%d", {v.Major, v.Minor, v.Release, v.Build}));
  int major = -1, minor = -1, build = -1;
  TSystemUtils::AppVersion(major, minor, build);
  EXPECT_EQ(major, v.Major);
  EXPECT_EQ(build, v.Build);
  EXPECT_EQ(TSystemUtils::AppNameVersion(), TSystemUtils::FormatNameVersion("Kerndale", v.Major, v.Minor));

  int a = 7, b = 7, c = 7, d = 7;
  EXPECT_FALSE(TSystemUtils::GetFileVersionEx("/bin/ls", a, b, c, d));
  EXPECT_EQ(a + b + c + d, 28);  // untouched

  EXPECT_EQ(TSystemUtils::ModuleFileName(), TSystemUtils::AppFileName());
  EXPECT_EQ(TSystemUtils::ModuleHash().size(), 32u);
  EXPECT_TRUE(TSystemUtils::IncludesCtrlCommand(TSystemUtils::kShiftCtrl | TSystemUtils::kShiftAlt));
  EXPECT_FALSE(TSystemUtils::IncludesCtrlCommand(TSystemUtils::kShiftShift));
}

TEST_F(SystemUtilsIdentity, LinkerTimestampIsTheBuildStamp) {
  EXPECT_DOUBLE_EQ(TSystemUtils::LinkerTimestamp(), platform::BuildStamp() / 86400.0 + 25569.0);
}

TEST_F(SystemUtilsFolders, DataPaths) {
  TSystemUtils::SetProgram(ProgramIdentity::Typara());
  EXPECT_EQ(TSystemUtils::GetPublicPath(), platform::FolderPath(Folder::CommonAppData).string() + "/");
  EXPECT_EQ(TSystemUtils::GetUserAppDataFolder(), platform::FolderPath(Folder::UserAppData).string() + "/");
  EXPECT_EQ(TSystemUtils::PersonalFontsFolder(), (platform::FolderPath(Folder::Documents) / "Fonts").string());

  std::string path;
  EXPECT_FALSE(TSystemUtils::GetDataPath("Cache", "index.dat", path, true));  // folder made, file missing
  const std::string folder = TSystemUtils::GetSettingsFolder() + "/Cache";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(path, folder + "/index.dat");
  EXPECT_TRUE(TSystemUtils::GetDataPath("Cache", "index.dat", path, false));
  EXPECT_FALSE(TSystemUtils::GetBestDataPath("Cache", "index.dat", path));
  Touch(folder + "/index.dat");
  EXPECT_TRUE(TSystemUtils::GetBestDataPath("Cache", "index.dat", path));
  EXPECT_EQ(path, folder + "/index.dat");

  EXPECT_FALSE(TSystemUtils::GetAppResourceFolder("no-such-resources", path));
  EXPECT_EQ(path, TSystemUtils::AppPath() + "no-such-resources");
}

TEST(SystemUtilsRegistry, CompanionProgramsAndBinaryValues) {
  EXPECT_EQ(TSystemUtils::GetTyparaExeFileName(), "");
  auto settings = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, "SOFTWARE\\Velmora\\Typara\\Settings");
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->WriteString("Path", "/opt/typara"));
  EXPECT_EQ(TSystemUtils::GetTyparaExeFileName(), "/opt/typara/Typara");
  auto main = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, "SOFTWARE\\Velmora\\Typara");
  ASSERT_TRUE(main->WriteString("Path", "/usr/lib/typara/"));
  EXPECT_EQ(TSystemUtils::GetTyparaExeFileName(), "/usr/lib/typara/Typara");
  auto old = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, "SOFTWARE\\Velmora\\Formwright5");
  ASSERT_TRUE(old->WriteString("Path", "/opt/fw"));
  EXPECT_EQ(TSystemUtils::GetFormwrightExeFileName(), "/opt/fw/qre5");

  std::string value = "stale";
  EXPECT_FALSE(TSystemUtils::GetRegValue(platform::RegistryHive::CurrentUser, "Software\\Velmora\\T", "Blob", value));
  EXPECT_TRUE(value.empty());
  const std::string blob("\x00\x01\xFFzz", 5);
  TSystemUtils::SetRegValue(platform::RegistryHive::CurrentUser, "Software\\Velmora\\T", "Blob", blob);
  EXPECT_TRUE(TSystemUtils::GetRegValue(platform::RegistryHive::CurrentUser, "Software\\Velmora\\T", "blob", value));
  EXPECT_EQ(value, blob);
}

TEST(SystemUtilsRegistry, MultiStrings) {
  const std::pair<std::string, std::vector<std::string>> parse[] = {
      {std::string(), {}},
      {std::string("\0", 1), {""}},
      {std::string("\0\0", 2), {""}},
      {std::string("a\0b\0\0", 5), {"a", "b"}},
      {std::string("a\0\0b\0\0", 6), {"a"}},
      {std::string("a\0bc", 4), {"a", "bc"}},  // no terminator: up to the end of the data
  };
  for (const auto& [data, list] : parse) EXPECT_EQ(ParseMultiString(data), list) << data.size();

  auto key = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, "Software\\Velmora\\Multi");
  ASSERT_TRUE(key);
  const std::vector<std::string> in{"one", "two", "three"};
  WriteRegistryMultiString(key.get(), "List", &in);
  std::vector<std::string> out{"junk"};
  EXPECT_EQ(ReadRegistryMultiString(key.get(), "List", &out), 3);
  EXPECT_EQ(out, in);
  try {
    ReadRegistryMultiString(key.get(), "List", nullptr);
    FAIL();
  } catch (const ERegistryHelperError& e) {
    EXPECT_STREQ(e.what(), "Invalid parameter: nil pointer");
  }
  EXPECT_THROW(WriteRegistryMultiString(key.get(), "List", nullptr), ERegistryHelperError);
  EXPECT_THROW(ReadRegistryMultiString(key.get(), "Missing", &out), ERegistryHelperError);
}

TEST(SystemUtilsLaunch, FailuresAreReportedInAnErrorDialog) {
  std::vector<std::string> messages;
  SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType aType, TMsgDlgButtons aButtons, int32_t aHelp) {
    EXPECT_EQ(aType, TMsgDlgType::mtError);
    EXPECT_EQ(aButtons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    EXPECT_EQ(aHelp, 0);
    messages.emplace_back(aMessage);
    return mrOk;
  });
  const std::string missing = (vm::testing::TestRoot() / "nope.pdf").string();
  TSystemUtils::LaunchExternal(missing, "");
  TSystemUtils::OpenUserManualPDF();  // the neutral identity has no manual: the folder is no file
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Can not open external application. File not found. " + missing);
  EXPECT_EQ(messages[1], "Can not open user manual. File not found. " + TSystemUtils::AppPath());

  // An existing document without a desktop handler to open it.
  bool haveOpener = false;
  if (const char* pathEnv = std::getenv("PATH")) {
    std::string p = pathEnv;
    for (size_t s = 0, e; s <= p.size(); s = e + 1) {
      e = p.find(':', s);
      if (e == std::string::npos) e = p.size();
      if (fs::exists(fs::path(p.substr(s, e - s)) / "xdg-open")) haveOpener = true;
    }
  }
  if (!haveOpener) {
    const fs::path doc = vm::testing::TestRoot() / "doc.txt";
    Touch(doc);
    TSystemUtils::LaunchExternal(doc.string(), "the document");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2], "Can not open the document.");
  }
  SetMessageDialogHook({});
}

TEST(SystemUtilsLaunch, ExecuteApplicationStartsAProgramWithItsArguments) {
  const fs::path marker = vm::testing::TestRoot() / "with blank";
  ASSERT_TRUE(TSystemUtils::ExecuteApplication("/usr/bin/touch", "\"" + marker.string() + "\""));
  // The program runs on its own: its file is all it reports.
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return fs::exists(marker); }));
  EXPECT_FALSE(TSystemUtils::ExecuteApplication((vm::testing::TestRoot() / "missing").string(), ""));
}

}  // namespace
}  // namespace vm
