#pragma once
// Running another program to its end, and looking for running programs in the process table.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform {

struct ChildRun {
  bool Started = false;   // the program could be started
  bool TimedOut = false;  // it was still running after the limit and was killed
  // Its exit code; 128 + the signal when a signal ended it; meaningless unless Started and not
  // TimedOut.
  int ExitCode = -1;
};

// Starts aProgram with the argument vector aArgs (no shell is involved), its standard input from
// /dev/null, and waits for its end, polling every aPollMs; after aTimeoutMs the program and the
// processes of its group are killed. The program must be executable.
ChildRun RunProgramAndWait(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs,
                           uint32_t aTimeoutMs, uint32_t aPollMs = 100);

// Whether a running process's program file is named aExeName (compared without regard to ASCII
// case): the file its /proc entry's exe link names, or, where that cannot be read (another
// user's process), the file named by its first command-line argument. One pass over /proc.
bool IsProcessRunning(std::string_view aExeName);

}  // namespace vm::platform
