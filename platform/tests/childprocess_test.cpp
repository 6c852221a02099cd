// Running a program to its end with an argument vector and a time limit, and finding running
// programs by file name in the process table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/childprocess.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;

// Writes aBody as an executable shell script under the test's root and returns its path. Without
// the execute permission set here the kernel would refuse to run it.
fs::path Script(const std::string& aName, const std::string& aBody) {
  const fs::path path = vm::testing::TestRoot() / aName;
  vm::testing::WriteWholeFile(path, "#!/bin/sh\n" + aBody);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(ChildProcess, ArgumentsArriveAsGivenAndNoShellInterpretsThem) {
  const fs::path out = vm::testing::TestRoot() / "args.txt";
  const fs::path marker = vm::testing::TestRoot() / "injected";
  // printf repeats its format for each argument, so "/DIR=a b" stays on one line only if it
  // arrived as a single argument.
  const fs::path program = Script("echoargs", "printf '%s\\n' \"$@\" > " + vm::testing::ShellQuote(out.string()) + "\nexit 7\n");
  // A shell in between would run the touch, creating the marker, and would split the last argument
  // at its semicolon.
  const ChildRun run = RunProgramAndWait(program, {"/DIR=a b", "$(touch " + marker.string() + ")", "x;y"}, 60000);
  EXPECT_TRUE(run.Started);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 7);
  EXPECT_EQ(vm::testing::ReadWholeFile(out), "/DIR=a b\n$(touch " + marker.string() + ")\nx;y\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ChildProcess, AProgramPastItsLimitIsKilledWithWhatItStarted) {
  const fs::path pidFile = vm::testing::TestRoot() / "child.pid";
  // The script records the background sleep's pid, then waits on it, so both processes are alive
  // when the limit strikes.
  const fs::path program =
      Script("hang", "sleep 60 &\necho $! > " + vm::testing::ShellQuote(pidFile.string()) + "\nwait\n");
  const ChildRun run = RunProgramAndWait(program, {}, 300, 10);
  EXPECT_TRUE(run.Started);
  EXPECT_TRUE(run.TimedOut);
  // The grandchild went with it.
  std::string pid = vm::testing::ReadWholeFile(pidFile);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  // With an empty pid, kill would fail for lack of an operand and the check below would pass
  // without proving anything.
  ASSERT_FALSE(pid.empty());
  // Signal 0 only tests that the pid exists. The check is repeated because a killed process keeps
  // its pid until it is reaped.
  EXPECT_TRUE(vm::testing::WaitUntil([&] {
    int status = -1;
    vm::testing::RunCommand("kill -0 " + pid + " 2>/dev/null", &status);
    return status != 0;
  }));
}

TEST(ChildProcess, ProgramsThatCannotRunAreNotStarted) {
  EXPECT_FALSE(RunProgramAndWait(vm::testing::TestRoot() / "missing", {}, 1000).Started);
  // This file exists but has neither a "#!" line nor the permission change that Script makes.
  const fs::path plain = vm::testing::TestRoot() / "plain.txt";
  vm::testing::WriteWholeFile(plain, "text");
  EXPECT_FALSE(RunProgramAndWait(plain, {}, 1000).Started);
}

TEST(ChildProcess, RunningProgramsAreFoundByFileNameInAnyCase) {
  // Seven letters and at most eight digits make 15 characters, the most Linux keeps in a process's
  // command name.
  const std::string name = "vmsleep" + std::to_string(std::hash<std::string>{}(vm::testing::TestRoot().string()) % 100000000);
  const fs::path copy = vm::testing::TestRoot() / name;
  fs::copy_file("/bin/sleep", copy);
  EXPECT_FALSE(IsProcessRunning(name));
  {
    vm::testing::TestProcess running({copy.string(), "60"}, {false, true});
    ASSERT_TRUE(running.Started());
    // A child just started may not have executed the copy yet, hence the wait.
    EXPECT_TRUE(vm::testing::WaitUntil([&] { return IsProcessRunning(name); }));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(IsProcessRunning(upper));
    // Dropping the first letter leaves "msleep...", so a match on part of the name would fail
    // here.
    EXPECT_FALSE(IsProcessRunning(name.substr(1)));
  }
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return !IsProcessRunning(name); }));
  EXPECT_FALSE(IsProcessRunning(""));
}

}  // namespace
}  // namespace vm::platform
