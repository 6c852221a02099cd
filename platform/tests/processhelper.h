#pragma once
// Starting the helper program of these tests and reading its output.
#include <string>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

// A running platform_namedobjects whose standard output is read line by line.
class HelperProcess : public TestProcess {
 public:
  explicit HelperProcess(const std::string& aArgs)
      : TestProcess((TestProgramDir() / "platform_namedobjects").string() + " " + aArgs) {}
};

// Runs the helper to its end and returns its first output line.
inline std::string RunHelper(const std::string& aArgs) {
  HelperProcess p(aArgs);
  std::string line = p.ReadLine();
  p.Wait();
  return line;
}

}  // namespace vm::testing
