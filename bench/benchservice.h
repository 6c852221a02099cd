#pragma once
// The real service program for the benchmarks that run it: `kerndale /foreground` started
// directly, its standard error appended to a log and its standard output dropped, and stopped the
// way the system stops it (SIGTERM, then its end).
#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"

namespace vm::benchservice {

// The running service; Started() is false when it could not be started.
inline std::unique_ptr<testing::TestProcess> StartService(const std::string& aProgram, const std::string& aLog) {
  testing::TestProcess::Options options;
  options.outputFile = "/dev/null";
  options.errorFile = aLog;
  return std::make_unique<testing::TestProcess>(std::vector<std::string>{aProgram, "/foreground"}, options);
}

// Sends SIGTERM and waits for the end; false when the service did not end cleanly (exit code 0).
inline bool StopService(testing::TestProcess& aService) {
  if (!aService.Started()) return false;
  testing::SendSignal(aService.Pid(), testing::TestSignal::Terminate);
  return testing::TestProcess::ExitCode(aService.Wait()) == 0;
}

}  // namespace vm::benchservice
