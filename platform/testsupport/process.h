#pragma once
// Test helpers for other processes: a program started through the shell whose standard output is
// read line by line, and a command run to its end for all it prints.
#include <cstdio>
#include <string>
#include <vector>

namespace vm::testing {

// The text in single quotes for the shell, quotes inside it included.
inline std::string ShellQuote(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A shell command whose standard output is read; waits for it when destroyed.
class TestProcess {
 public:
  explicit TestProcess(const std::string& aCommand) : fPipe(::popen(aCommand.c_str(), "r")) {}
  ~TestProcess() { Wait(); }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool Started() const { return fPipe != nullptr; }

  // The next line without its line end; false at the end of the output.
  bool ReadLine(std::string& aLine) {
    aLine.clear();
    if (!fPipe) return false;
    char buf[4096];
    bool any = false;
    while (std::fgets(buf, sizeof buf, fPipe)) {
      any = true;
      aLine += buf;
      if (!aLine.empty() && aLine.back() == '\n') break;
    }
    while (!aLine.empty() && (aLine.back() == '\n' || aLine.back() == '\r')) aLine.pop_back();
    return any;
  }
  // The next line, or empty at the end of the output.
  std::string ReadLine() {
    std::string line;
    ReadLine(line);
    return line;
  }
  // Every line that is left.
  std::vector<std::string> ReadAll() {
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(line)) lines.push_back(line);
    return lines;
  }
  // Every byte that is left.
  std::string ReadRest() {
    std::string out;
    if (!fPipe) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fPipe)) > 0) out.append(buf, n);
    return out;
  }
  // Waits for the end of the process; its wait status (0 for a clean exit 0), -1 when it never ran
  // or was already waited for.
  int Wait() {
    if (!fPipe) return -1;
    const int status = ::pclose(fPipe);
    fPipe = nullptr;
    return status;
  }

 private:
  FILE* fPipe;
};

// Runs the shell command to its end and returns its standard output; aStatus, when given, gets
// its wait status (-1 when it could not be started).
inline std::string RunCommand(const std::string& aCommand, int* aStatus = nullptr) {
  TestProcess process(aCommand);
  std::string out = process.ReadRest();
  const int status = process.Wait();
  if (aStatus) *aStatus = status;
  return out;
}

}  // namespace vm::testing
