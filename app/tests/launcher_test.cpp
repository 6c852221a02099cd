// The process launcher against the desktop's real association tools (xdg-mime, the shared MIME
// database) with a desktop entry and a default of the test's own, and the argument printer as
// the associated program: awkward names must reach it as one argument, untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/typara/vmcexecutor.h"
#include "platform/launch.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;

// Runs the launcher with a private desktop configuration in which HTML pages belong to a small
// program that writes its arguments to a file. SetUp points the environment variables at that
// configuration, a test launches something, and Received reads back what arrived. The environment
// is shared by the whole process and inherited by the programs started, so it is saved first and
// restored at the end. Execute and GoOnline return true on failure, which is why the successful
// cases expect false.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown still runs after a skip; fOld is empty then, so it restores nothing.
    if (platform::FindProgram("xdg-mime").empty()) GTEST_SKIP() << "xdg-utils is not installed";
    const fs::path root = vm::testing::TestRoot();
    // Saved before the first setenv, in the same order as the names in TearDown, which pairs them
    // by index.
    fOld = {Get("XDG_DATA_HOME"), Get("XDG_CONFIG_HOME"), Get("VELMORA_ARGV_FILE")};
    fs::create_directories(root / "share/applications");
    fs::create_directories(root / "config");
    // The second group has an Exec line of its own, so a reader that does not stop at the main
    // group would pick up the wrong command.
    std::ofstream(root / "share/applications/velmora-argv.desktop")
        << "[Desktop Entry]\nType=Application\nName=Arguments\nExec=" << Printer().string()
        << " --open %U --icon %i\n[Desktop Action other]\nExec=/bin/false\n";
    std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\ntext/html=velmora-argv.desktop\n";
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fArgvFile = root / "argv.bin";
    setenv("VELMORA_ARGV_FILE", fArgvFile.c_str(), 1);
  }
  void TearDown() override {
    const char* names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "VELMORA_ARGV_FILE"};
    for (size_t i = 0; i < fOld.size(); ++i) {
      // Get returns an empty text for an unset variable, so an empty value is restored by
      // unsetting it.
      if (fOld[i].empty()) unsetenv(names[i]);
      else setenv(names[i], fOld[i].c_str(), 1);
    }
  }
  static std::string Get(const char* aName) {
    const char* v = std::getenv(aName);
    // A std::string must not be built from the null pointer getenv returns for an unset variable.
    return v ? v : "";
  }
  static fs::path Printer() { return vm::testing::TestProgramDir() / "app_printargv"; }

  // The printer's arguments once it has written them (it runs detached when not waited for).
  std::vector<std::string> Received(std::chrono::seconds aLimit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + aLimit;
    while (!fs::exists(fArgvFile) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(fArgvFile, std::ios::binary);
    std::vector<std::string> out;
    // The arguments are separated by zero bytes, so blanks, quotes and line breaks inside one stay
    // intact.
    for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
    // Removed so that the next call waits for new output instead of reading the old.
    fs::remove(fArgvFile);
    return out;
  }

  std::vector<std::string> fOld;
  fs::path fArgvFile;
};

TEST_F(LauncherTest, DesktopAssociationsAreLookedUp) {
  // The extension is matched regardless of case.
  EXPECT_EQ(platform::MimeTypeOfExtension(".HTML"), "text/html");
  EXPECT_EQ(platform::MimeTypeOfExtension(".no-such-extension"), "");
  EXPECT_EQ(platform::DefaultDesktopEntry("text/html"), "velmora-argv.desktop");
  EXPECT_EQ(platform::DesktopEntryExec("velmora-argv.desktop"), Printer().string() + " --open %U --icon %i");
  EXPECT_EQ(platform::DesktopEntryExec("../velmora-argv.desktop"), "");
}

TEST_F(LauncherTest, ExecTemplatesAreSplitBeforeTheTargetGoesIn) {
  struct Case {
    const char* exec;
    std::vector<std::string> targets, argv;
  } cases[] = {
      {"viewer %f", {"a b;c"}, {"viewer", "a b;c"}},
      {"\"/opt/my viewer\" --new %u", {"x\"y"}, {"/opt/my viewer", "--new", "x\"y"}},
      {"viewer", {"$(id)"}, {"viewer", "$(id)"}},                  // no field: appended
      {"viewer %F --x %% %c", {"1", "2"}, {"viewer", "1", "2", "--x", "%"}},
      {"", {"doc"}, {}},
  };
  // Splitting first keeps "a b;c" in one piece. %F becomes one argument per target, %% a single
  // percent sign and %c nothing, which gives viewer, 1, 2, --x, %.
  for (const Case& c : cases) EXPECT_EQ(platform::ExpandDesktopExec(c.exec, c.targets), c.argv) << c.exec;
}

TEST_F(LauncherTest, AwkwardDocumentNamesArriveAsOneArgument) {
  for (const std::string name : {"plain.html", "with blanks.html", "quote \" and 'single'.html", "semi;colon && $(id).html"}) {
    const fs::path doc = vm::testing::TestRoot() / name;
    std::ofstream(doc) << "<!DOCTYPE html><html><body>x</body></html>\n";
    TvmcExecutor launcher;
    launcher.FileName = "\"" + doc.string() + "\"";  // the catalogue passes its page quoted
    EXPECT_FALSE(launcher.Execute()) << launcher.ErrorMessage();
    EXPECT_EQ(launcher.ErrorMessage(), "");
    // The page takes the place of %U as a plain path, and %i vanishes because the entry names no
    // icon, leaving --icon last.
    EXPECT_EQ(Received(), (std::vector<std::string>{"--open", doc.string(), "--icon"})) << name;
  }
}

TEST_F(LauncherTest, ProgramsGetTheirCommandLineAndGoOnlineUsesTheHtmlHandler) {
  TvmcExecutor program;
  program.FileName = Printer().string();
  // Double quotes join words and are removed; the lone single quote is an ordinary character and
  // arrives with its word.
  program.CommandLine = "one \"two words\" 'three;";
  EXPECT_FALSE(program.Execute());
  EXPECT_EQ(Received(), (std::vector<std::string>{"one", "two words", "'three;"}));

  TvmcExecutor online;
  // Set to true only to show that GoOnline turns it off.
  online.Wait = true;
  EXPECT_FALSE(online.GoOnline("https://example.invalid/a b?x=1;y"));
  EXPECT_FALSE(online.Wait);
  EXPECT_EQ(Received(), (std::vector<std::string>{"--open", "https://example.invalid/a b?x=1;y", "--icon"}));
}

TEST_F(LauncherTest, FailuresAreReportedThroughTheResult) {
  // With neither a file name nor a launch type there is nothing to start, which must give an error
  // text as well as the failure result.
  TvmcExecutor nothing;
  EXPECT_TRUE(nothing.Execute());
  EXPECT_NE(nothing.ErrorMessage(), "");

  TvmcExecutor unknown;
  unknown.FileName = (vm::testing::TestRoot() / "missing.no-such-extension").string();
  EXPECT_TRUE(unknown.Execute());
  EXPECT_NE(unknown.ErrorMessage(), "");

  TvmcExecutor noHandler;
  // The handler is looked up by this extension, for which no type is registered.
  noHandler.LaunchType = ".no-such-extension";
  noHandler.CommandLine = "x";
  EXPECT_TRUE(noHandler.Execute());
}

}  // namespace
}  // namespace vm::app
