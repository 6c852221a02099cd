#pragma once
// Shared by the tests that run the real service program under the test's root: running it with
// its switches, running it in the foreground with a log of its own, waiting for a text in a log,
// the instance's status lines in a log, and a client's view of the settings (a copy of the store
// and the name signatures of the settings table).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/settings.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::servicetest {

inline std::string KerndaleProgram() { return (vm::testing::TestProgramDir() / "kerndale").string(); }

// Runs the service program with aArgs to its end: its exit code (-1 when it could not be run),
// and in aOutput what it printed on standard output and standard error.
inline int RunKerndale(const std::string& aArgs, std::string* aOutput = nullptr) {
  int status = -1;
  const std::string output =
      vm::testing::RunCommand(vm::testing::ShellQuote(KerndaleProgram()) + " " + aArgs + " 2>&1", &status);
  if (aOutput) *aOutput = output;
  return vm::testing::TestProcess::ExitCode(status);
}

// How often aText occurs in aIn.
inline size_t Occurrences(const std::string& aIn, const std::string& aText) {
  size_t n = 0;
  for (size_t at = aIn.find(aText); at != std::string::npos; at = aIn.find(aText, at + aText.size())) ++n;
  return n;
}

// Waits up to aSeconds until aText occurs at least aCount times in the file aPath (a log another
// process writes: its lines are that process's report).
inline bool WaitForFileText(const std::filesystem::path& aPath, const std::string& aText, int aSeconds = 60,
                            size_t aCount = 1) {
  return vm::testing::WaitUntil([&] { return Occurrences(vm::testing::ReadWholeFile(aPath), aText) >= aCount; },
                                std::chrono::seconds(aSeconds));
}

// The status lines of the instance ("-- ..." and "----- RUNNING -----") in a service log, in
// order, from the first that is aFrom on; empty when aFrom is not there.
inline std::vector<std::string> StatusLines(const std::string& aLog, const std::string& aFrom) {
  std::vector<std::string> lines;
  size_t start = aLog.find("[Kerndale] " + aFrom);
  if (start == std::string::npos) return lines;
  start = aLog.rfind('\n', start);
  start = start == std::string::npos ? 0 : start + 1;
  std::istringstream in(aLog.substr(start));
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("[Kerndale] ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 11);
    if (text.starts_with("--")) lines.push_back(text);
  }
  return lines;
}

// The statuses a stop walks, from the stop request to the end of the instance.
inline const std::vector<std::string> kStopStatusLines = {
    "-- Stopping service",         "-- Stopping",
    "-- Stopping service objects", "-- Stopped service objects",
    "-- Unloading service objects", "-- Unloaded service objects",
    "-- Destroying service objects", "-- Destroyed service objects",
    "-- Stopped",                  "-- Stopped service",
    "-- Destroying TKerndaleInstance", "-- Destroyed TKerndaleInstance"};

// One run of "kerndale /foreground" (the program beside the test, or aProgram), its output in a
// log file of its own under the test's root. Killed when it is still running at the end.
class TForegroundService {
 public:
  explicit TForegroundService(const std::string& aName, const std::string& aProgram = KerndaleProgram())
      : fLog(FreshLog(aName)),
        // The shell prints its process id and becomes the service (exec keeps the id).
        fProcess("sh -c " + vm::testing::ShellQuote("echo $$; exec " + vm::testing::ShellQuote(aProgram) +
                                                    " /foreground >" + vm::testing::ShellQuote(fLog.string()) +
                                                    " 2>&1")) {
    std::string line;
    if (fProcess.ReadLine(line)) fPid = std::atol(line.c_str());
  }
  ~TForegroundService() {
    if (!fEnded && fPid > 1) vm::testing::RunCommand("kill -9 " + std::to_string(fPid) + " 2>/dev/null");
  }
  TForegroundService(const TForegroundService&) = delete;
  TForegroundService& operator=(const TForegroundService&) = delete;

  bool Started() const { return fProcess.Started() && fPid > 1; }
  std::string Log() const { return vm::testing::ReadWholeFile(fLog); }
  bool WaitForLog(const std::string& aText, int aSeconds = 60) const { return WaitForFileText(fLog, aText, aSeconds); }
  // Waits until aText has appeared once more than aSeenBefore times (Occurrences in an earlier Log).
  bool WaitForAnotherLog(const std::string& aText, size_t aSeenBefore, int aSeconds = 60) const {
    return WaitForFileText(fLog, aText, aSeconds, aSeenBefore + 1);
  }

  // Ends the process with the signal (for example "-9" or "-TERM") and waits for it.
  void Signal(const std::string& aSignal) {
    if (fEnded || fPid <= 1) return;
    vm::testing::RunCommand("kill " + aSignal + " " + std::to_string(fPid) + " 2>/dev/null");
    fProcess.Wait();
    fEnded = true;
  }

  // Kills the process at once (SIGKILL, with no shell in between, so that it dies within the
  // moment a test picked) and waits for it.
  void Kill() {
    if (fEnded || fPid <= 1) return;
    vm::testing::SendSignal(fPid, vm::testing::TestSignal::Kill);
    fProcess.Wait();
    fEnded = true;
  }

  // Sends SIGTERM and waits up to aSeconds for the process to end. The exit status (128 + the
  // signal when a signal ended it), or -1 when it did not end in time (it is then killed).
  int Terminate(std::chrono::steady_clock::duration& aTook, int aSeconds = 60) {
    const auto before = std::chrono::steady_clock::now();
    vm::testing::RunCommand("kill -TERM " + std::to_string(fPid));
    auto ended = std::async(std::launch::async, [this] { return fProcess.Wait(); });
    if (ended.wait_for(std::chrono::seconds(aSeconds)) != std::future_status::ready) {
      vm::testing::RunCommand("kill -9 " + std::to_string(fPid));
      ended.wait();
      fEnded = true;
      return -1;
    }
    aTook = std::chrono::steady_clock::now() - before;
    fEnded = true;
    const int status = ended.get();
    return vm::testing::TestProcess::ExitCode(status);
  }

 private:
  // The log of a run named aName, the log of an earlier run of that name removed: the shell opens
  // the log only after it has printed its id, and a restart must not read the last run's lines.
  static std::filesystem::path FreshLog(const std::string& aName) {
    std::filesystem::path log = vm::testing::TestRoot() / (aName + ".log");
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return log;
  }

  std::filesystem::path fLog;
  vm::testing::TestProcess fProcess;
  long fPid = 0;
  bool fEnded = false;
};

// CRC-32 of the UTF-16LE form of an ASCII text, as a signed 32-bit number: the signature of a
// section or key name in the settings table.
inline int32_t NameSig(const std::string& aAscii) {
  uint32_t crc = 0xFFFFFFFFu;
  auto feed = [&](uint8_t b) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  };
  for (char c : aAscii) {
    feed(static_cast<uint8_t>(c));
    feed(0);
  }
  return static_cast<int32_t>(~crc);
}

// A client's copy of the settings; its writes become the changes it sends with SSET.
class TClientSettings : public TCustomSettings {
 public:
  void SaveChanges() override {}
};

}  // namespace vm::servicetest
