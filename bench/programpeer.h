#pragma once
// A program as a benchmark's peer: one round runs a shell command to its end (waited for in the
// system's wait, without a poll), its time the whole run's, from the start of the shell to its
// end; a command that fails ends the comparison.
#include <string>

#include "bench/ratioreporter.h"
#include "platform/testsupport/process.h"

namespace vm::bench {

// Runs aCommand through /bin/sh (what it prints is read and dropped unless aCommand sends it
// elsewhere); its time in milliseconds. Raises ERoundFailed when it does not end with 0.
inline double RunCommandMs(const std::string& aCommand) {
  int status = -1;
  const double ms = TimeMs([&] {
    vm::testing::TestProcess program(aCommand);
    program.ReadRest();
    status = program.Wait();
  });
  if (status != 0) throw ERoundFailed("the command failed (" + std::to_string(vm::testing::TestProcess::ExitCode(status)) + "): " + aCommand);
  return ms;
}

}  // namespace vm::bench
