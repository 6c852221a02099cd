#pragma once
// Test helpers for other processes: a program started through the shell, or directly with a pipe
// to its standard input as well, whose standard output is read line by line (with a time limit
// where a test must not hang), and a command run to its end for all it prints.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testsupport/lines.h"

extern char** environ;

namespace vm::testing {

// The text in single quotes for the shell, quotes inside it included.
inline std::string ShellQuote(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A running program whose standard output is read.
class TestProcess {
 public:
  struct Options {
    // Its standard input is a pipe from us (CloseInput ends it) instead of our own.
    bool pipeInput = false;
    // A program still running when the object goes is killed instead of waited for.
    bool killOnDestroy = false;
    // "NAME=value" entries that the program gets in addition to (or instead of) ours.
    std::vector<std::string> environment = {};
    // Files its standard output and its standard error are appended to (made when missing;
    // "/dev/null" drops them) instead of the pipe to us and our own standard error. With an
    // output file there is nothing to read (ReadLine answers false at once).
    std::string outputFile = {};
    std::string errorFile = {};
  };

  // A shell command; waits for it when destroyed.
  explicit TestProcess(const std::string& aCommand) : TestProcess({"/bin/sh", "-c", aCommand}, Options{}) {}

  // The program aArgv[0] with the arguments after it, started directly, so Pid is its own.
  TestProcess(const std::vector<std::string>& aArgv, Options aOptions) : fKillOnDestroy(aOptions.killOnDestroy) {
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    const bool pipeOutput = aOptions.outputFile.empty();
    if (aArgv.empty() || (pipeOutput && pipe2(out, O_CLOEXEC) != 0)) return;
    if (aOptions.pipeInput && pipe2(in, O_CLOEXEC) != 0) {
      if (pipeOutput) {
        close(out[0]);
        close(out[1]);
      }
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
    if (pipeOutput) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, aOptions.outputFile.c_str(), kAppend, 0644);
    }
    if (!aOptions.errorFile.empty()) posix_spawn_file_actions_addopen(&actions, 2, aOptions.errorFile.c_str(), kAppend, 0644);
    if (aOptions.pipeInput) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> args = aArgv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = aOptions.environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals == std::string::npos ? entry.size() : equals + 1);
      bool replaced = false;
      for (const std::string& o : aOptions.environment) replaced = replaced || o.rfind(name, 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOutput) close(out[1]);
    if (aOptions.pipeInput) close(in[0]);
    if (!started) {
      if (pipeOutput) close(out[0]);
      if (aOptions.pipeInput) close(in[1]);
      return;
    }
    fPid = pid;
    fOut = out[0];
    fIn = in[1];
  }

  ~TestProcess() {
    if (fKillOnDestroy) Kill();
    Wait();
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool Started() const { return fPid > 0; }
  // The process id; 0 when it never ran or was already waited for.
  pid_t Pid() const { return fPid; }

  // The next line without its line end; false at the end of the output. With aTimeoutMs not
  // negative, waits at most that long for the line and leaves in aLine what came of it by then.
  bool ReadLine(std::string& aLine, int aTimeoutMs = -1) {
    aLine.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      if (TakeBufferedLine(fBuffer, aLine)) break;
      int wait = -1;
      if (aTimeoutMs >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      if (!Fill(wait)) {
        if (fBuffer.empty()) return false;
        aLine.swap(fBuffer);
        fBuffer.clear();
        break;
      }
    }
    while (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
    return true;
  }
  // The next line, or empty at the end of the output (or when aTimeoutMs passes).
  std::string ReadLine(int aTimeoutMs = -1) {
    std::string line;
    ReadLine(line, aTimeoutMs);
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
    while (Fill(-1)) {
    }
    std::string out;
    out.swap(fBuffer);
    return out;
  }

  // Writes aText whole to the program's standard input (with Options::pipeInput); false when the
  // program no longer reads it. SIGPIPE is ignored in this process from the first write on, so
  // that a program that ended makes this return false instead of ending us.
  bool Write(std::string_view aText) {
    if (fIn < 0) return false;
    signal(SIGPIPE, SIG_IGN);
    while (!aText.empty()) {
      const ssize_t n = write(fIn, aText.data(), aText.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      aText.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Ends our side of the program's standard input (with Options::pipeInput).
  void CloseInput() {
    if (fIn >= 0) close(fIn);
    fIn = -1;
  }
  void Kill() {
    if (fPid > 0) kill(fPid, SIGKILL);
  }
  // Stops reading, as pclose does, and waits for the end of the process; its wait status (0 for a
  // clean exit 0), -1 when it never ran or was already waited for.
  int Wait() {
    CloseInput();
    if (fOut >= 0) close(fOut);
    fOut = -1;
    fBuffer.clear();
    if (fPid <= 0) return -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(fPid, &status, 0)) < 0 && errno == EINTR) {
    }
    fPid = 0;
    return r < 0 ? -1 : status;
  }
  // Whether the process has ended, without waiting for it: its wait status then goes to aStatus
  // and Pid becomes 0.
  bool TryWait(int& aStatus) {
    if (fPid <= 0) return false;
    int status = 0;
    pid_t r;
    while ((r = waitpid(fPid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != fPid) return false;
    fPid = 0;
    aStatus = status;
    return true;
  }
  // A wait status as one number: the exit code, or 128 + the signal that ended the process.
  static int ExitCode(int aStatus) {
    if (aStatus < 0) return -1;
    return WIFEXITED(aStatus) ? WEXITSTATUS(aStatus) : 128 + WTERMSIG(aStatus);
  }

 private:
  // Appends what the program wrote to fBuffer, waiting at most aWaitMs (-1: without limit); false
  // at the end of the output or when nothing came in time.
  bool Fill(int aWaitMs) {
    if (fOut < 0) return false;
    pollfd p{fOut, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, aWaitMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fOut, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    fBuffer.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t fPid = 0;
  int fOut = -1;
  int fIn = -1;
  bool fKillOnDestroy = false;
  std::string fBuffer;  // read from the program, not yet handed out
};

// The signals a test sends to the programs it runs.
enum class TestSignal { Terminate, Kill, Stop, Continue };

// Sends aSignal to process aPid; false when there is no such process or it may not be signalled.
inline bool SendSignal(int aPid, TestSignal aSignal) {
  if (aPid <= 0) return false;
  const int sig = aSignal == TestSignal::Terminate ? SIGTERM
                  : aSignal == TestSignal::Kill    ? SIGKILL
                  : aSignal == TestSignal::Stop    ? SIGSTOP
                                                   : SIGCONT;
  return ::kill(static_cast<pid_t>(aPid), sig) == 0;
}

// True while process aPid exists (a zombie not yet waited for counts).
inline bool ProcessExists(int aPid) { return aPid > 0 && ::kill(static_cast<pid_t>(aPid), 0) == 0; }

// True while process aPid is stopped by a signal (its state in /proc is 'T').
inline bool ProcessStopped(int aPid) {
  if (aPid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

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
