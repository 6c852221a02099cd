// Typara in the desktop's application menu: scripts/install-desktop.sh (run by scripts/run.sh)
// puts the desktop entry and the icon into the XDG data folder, VELMORA_ROOT's home stand-in or
// $XDG_DATA_HOME; desktop-file-validate accepts the entry, its Exec line starts scripts/launch.sh
// on the build and root it was given (read back as the desktop's launcher reads it), and the icon
// is a well-formed SVG of the name the entry gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> EntryKeys(const fs::path& aEntry) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(vt::ReadWholeFile(aEntry));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find('=');
    if (at != std::string::npos && line[0] != '[' && line[0] != '#') keys[line.substr(0, at)] = line.substr(at + 1);
  }
  return keys;
}

// The Exec line split into its arguments as the specification reads it: the value's escapes
// first, then the quoting (a backslash inside quotes escapes the next character).
std::vector<std::string> ExecArguments(const std::string& aValue) {
  std::string value;
  for (size_t i = 0; i < aValue.size(); ++i) {
    if (aValue[i] == '\\' && i + 1 < aValue.size() && aValue[i + 1] == '\\') ++i;
    value += aValue[i];
  }
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, any = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\' && i + 1 < value.size()) {
      arg += value[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !arg.empty()) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
    }
  }
  if (any || !arg.empty()) args.push_back(arg);
  return args;
}

std::string Shell(const std::string& aCommand, int* aStatus) { return vt::RunCommand(aCommand + " 2>&1", aStatus); }

TEST(DesktopEntry, TheInstallStepPutsAValidEntryAndTheIconIntoTheDataFolder) {
  const fs::path script = vt::SourcePath("scripts/install-desktop.sh");
  const fs::path build = vt::TestRoot() / "a build \"tree\" $HOME";  // characters the Exec line must quote
  fs::create_directories(build);
  const std::string root = (vt::TestRoot() / "root with blanks").string();
  struct Case {
    const char* what;
    std::string environment;  // before the script
    fs::path data;            // where the files must go
    std::string root;         // the root the entry runs Typara on
  };
  const fs::path xdg = vt::TestRoot() / "xdg data";
  const Case cases[] = {
      {"a root of the caller's", "VELMORA_ROOT=" + vt::ShellQuote(root), fs::path(root) / "home/.local/share", root},
      {"no root: XDG_DATA_HOME", "env -u VELMORA_ROOT XDG_DATA_HOME=" + vt::ShellQuote(xdg.string()), xdg, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    const std::string out =
        Shell(c.environment + " bash " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote(build.string()), &status);
    ASSERT_EQ(status, 0) << out;
    const fs::path entry = c.data / "applications/velmora-typara.desktop";
    const fs::path icon = c.data / "icons/hicolor/scalable/apps/velmora-typara.svg";
    ASSERT_TRUE(fs::is_regular_file(entry)) << out;
    ASSERT_TRUE(fs::is_regular_file(icon)) << out;
    EXPECT_EQ(Shell("desktop-file-validate " + vt::ShellQuote(entry.string()), &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Shell("xmllint --noout " + vt::ShellQuote(icon.string()), &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_NE(vt::ReadWholeFile(icon).find("<svg"), std::string::npos);

    std::map<std::string, std::string> keys = EntryKeys(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Typara");
    EXPECT_EQ(keys["Icon"], icon.stem().string()) << "the icon is found by the entry's name for it";
    EXPECT_EQ(keys["TryExec"], vt::SourcePath("scripts/launch.sh").string());
    std::vector<std::string> expected;
    if (!c.root.empty()) expected = {"env", "VELMORA_ROOT=" + c.root};
    for (const std::string& a : {vt::SourcePath("scripts/launch.sh").string(), std::string("--build"), build.string()})
      expected.push_back(a);
    EXPECT_EQ(ExecArguments(keys["Exec"]), expected) << keys["Exec"];
    EXPECT_NE(fs::status(vt::SourcePath("scripts/launch.sh")).permissions() & fs::perms::owner_exec, fs::perms::none)
        << "the entry runs the launcher itself";

    // A second run replaces both files, leaving nothing else behind.
    ASSERT_EQ(Shell(c.environment + " bash " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote(build.string()),
                  &status).find("Desktop entry: "),
              0u);
    std::vector<std::string> names;
    for (const fs::directory_entry& f : fs::directory_iterator(entry.parent_path()))
      if (f.path().extension() != ".cache") names.push_back(f.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"velmora-typara.desktop"});
  }
}

}  // namespace
}  // namespace vm::app
