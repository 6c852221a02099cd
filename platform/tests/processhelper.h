#pragma once
// Starting the helper program of these tests and reading its output.
#include <cstdio>
#include <string>

#include "platform/testsupport/testroot.h"

namespace vm::testing {

// A running helper process whose standard output is read line by line.
class HelperProcess {
 public:
  explicit HelperProcess(const std::string& aArgs) {
    std::string cmd = (TestProgramDir() / "platform_namedobjects").string() + " " + aArgs;
    fPipe = popen(cmd.c_str(), "r");
  }
  ~HelperProcess() { Wait(); }
  std::string ReadLine() {
    char buf[256] = {};
    if (!fPipe || !fgets(buf, sizeof buf, fPipe)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  int Wait() {
    if (!fPipe) return -1;
    int rc = pclose(fPipe);
    fPipe = nullptr;
    return rc;
  }

 private:
  FILE* fPipe = nullptr;
};

// Runs the helper to its end and returns its first output line.
inline std::string RunHelper(const std::string& aArgs) {
  HelperProcess p(aArgs);
  std::string line = p.ReadLine();
  p.Wait();
  return line;
}

}  // namespace vm::testing
