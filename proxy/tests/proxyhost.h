#pragma once
// The proxy program as the tests start it: its own process, its trace read from its standard output.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"
#include "platform/testsupport/wait.h"

namespace vm::proxytest {

// The proxy with its trace on standard output: "<tick ms> <what>". Killed if the test leaves it
// running.
class TProxy {
 public:
  TProxy() : fProcess({VELMORA_FERRYWICK}, {false, true}) {}
  // Reads lines until one contains aText (within a minute in all); its tick, or 0 when the
  // program ended or fell silent first.
  uint64_t WaitLine(const std::string& aText) {
    const auto deadline = std::chrono::steady_clock::now() + vm::testing::kLongWait;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !fProcess.ReadLine(line, static_cast<int>(left.count()))) return 0;
      fLines.push_back(line);
      if (line.find(aText) != std::string::npos) return std::strtoull(line.c_str(), nullptr, 10);
    }
  }
  // Reads what is left until the program closes its output (within a minute), then waits for
  // its end; its wait status.
  int WaitEnd() {
    const auto deadline = std::chrono::steady_clock::now() + vm::testing::kLongWait;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !fProcess.ReadLine(line, static_cast<int>(left.count()))) break;
      fLines.push_back(line);
    }
    return fProcess.Wait();
  }
  std::string LastLine() const { return fLines.empty() ? std::string() : fLines.back(); }
  std::string Lines() const {
    std::string all;
    for (const auto& l : fLines) all += l + "\n";
    return all;
  }

 private:
  vm::testing::TestProcess fProcess;
  std::vector<std::string> fLines;
};

}  // namespace vm::proxytest
