#include "platform/crash.h"

#include "platform/thread.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <typeinfo>

namespace vm::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<CrashReportHook> gHook{nullptr};

// The thread that is handling a crash (0: none). The first fatal event claims it; a second one on
// the same thread (a fault inside the report code, abort() after terminate) takes the default
// action at once, one on another thread waits for the first report to be written.
std::atomic<uint32_t> gCrashingThread{0};

// Prepared in advance so that the handler itself need not allocate for them.
// Large enough for writing a whole report (file hashing and formatting) on it.
alignas(16) char gAltStack[1 << 20];
char gCrashText[1024];

// The crash reporter: a thread started with the handlers that writes the report of a fatal signal
// while the crashed thread waits. The signal may have interrupted code that holds a lock the
// report needs (the heap's above all); on the crashed thread the report would wait for that lock
// for ever, the reporter's allocations come from a heap arena of its own. The handler captures its
// call stack for the report and hands over through a pipe; the reporter answers through another.
struct TCrashReporter {
  int Request[2] = {-1, -1};
  int Done[2] = {-1, -1};
  std::atomic<bool> Running{false};
  std::atomic<uint32_t> ThreadId{0};
  // What the handler hands over.
  uint64_t Address = 0;
  uint32_t CrashedThread = 0;
  void* Frames[64] = {};
  int FrameCount = 0;
  std::atomic<bool> Reporting{false};  // the reporter writes a report about CrashedThread
};
TCrashReporter gReporter;

void RunCrashReporter() {
  // Fatal signals sent to the process go to the other threads.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  SetCurrentThreadName("CrashReporter");
  gReporter.ThreadId = CurrentThreadId();
  for (;;) {
    char request = 0;
    const ssize_t n = read(gReporter.Request[0], &request, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    gReporter.Reporting = true;
    if (CrashReportHook hook = gHook.load()) hook(kCrashSourceHandler, gCrashText, gReporter.Address);
    gReporter.Reporting = false;
    const char done = 1;
    while (write(gReporter.Done[1], &done, 1) < 0 && errno == EINTR) {
    }
  }
}

void StartCrashReporter() {
  if (gReporter.Running.load()) return;
  if (pipe2(gReporter.Request, O_CLOEXEC) != 0) return;
  if (pipe2(gReporter.Done, O_CLOEXEC) != 0) {
    close(gReporter.Request[0]);
    close(gReporter.Request[1]);
    return;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, [](void*) -> void* {
        RunCrashReporter();
        return nullptr;
      }, nullptr) != 0)
    return;
  pthread_detach(thread);
  gReporter.Running = true;
  // A child made by fork() has no reporter thread: its handler writes the report itself.
  static const bool atFork = (pthread_atfork(nullptr, nullptr, [] { gReporter.Running = false; }), true);
  (void)atFork;
}

// Has the reporter write the report of the crash on the calling thread and waits until it is
// written; false when there is no reporter to do it (the caller writes it itself).
bool ReportOnReporter(uint64_t aAddress) {
  if (!gReporter.Running.load() || gReporter.ThreadId.load() == 0 || gReporter.ThreadId.load() == CurrentThreadId())
    return false;
  gReporter.Address = aAddress;
  gReporter.CrashedThread = CurrentThreadId();
  gReporter.FrameCount = backtrace(gReporter.Frames, 64);
  const char request = 1;
  ssize_t n;
  while ((n = write(gReporter.Request[1], &request, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) return false;
  char done = 0;
  while (read(gReporter.Done[0], &done, 1) < 0 && errno == EINTR) {
  }
  return true;
}

void CrashSignalHandler(int aSignal, siginfo_t* aInfo, void* aContext);
void CrashTerminateHandler();

const char* SignalName(int aSignal) {
  switch (aSignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

uint64_t InstructionAddress(void* aContext) {
  if (!aContext) return 0;
  [[maybe_unused]] auto* uc = static_cast<ucontext_t*>(aContext);
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uint64_t>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

// Restores the default action of aSignal and delivers it again, so that the process ends with
// the status the signal would have given without our handler.
void DieBySignal(int aSignal) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(aSignal, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, aSignal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(aSignal);
  // A fault re-executes the faulting instruction on return and then takes the default action.
}

// Claims the crash for the calling thread. False when this thread is already handling one.
bool ClaimCrash() {
  const uint32_t me = CurrentThreadId();
  uint32_t expected = 0;
  if (gCrashingThread.compare_exchange_strong(expected, me)) {
    // Writing the report may need a lock that the crashed code held; a hanging report must not
    // keep a crashed process alive, so the alarm's default action ends it.
    signal(SIGALRM, SIG_DFL);
    alarm(20);
    return true;
  }
  if (expected == me) return false;
  // Another thread is writing its report; the process ends when it is done. Give it time.
  for (int i = 0; i < 3000; ++i) {
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void CrashSignalHandler(int aSignal, siginfo_t* aInfo, void* aContext) {
  const int savedErrno = errno;
  if (ClaimCrash()) {
    const uint64_t pc = InstructionAddress(aContext);
    // si_addr means something only for faults the kernel raised, not for kill() or raise().
    const uint64_t faultAddress = aInfo && aInfo->si_code > 0 ? reinterpret_cast<uint64_t>(aInfo->si_addr) : 0;
    snprintf(gCrashText, sizeof gCrashText,
             "Signal %d (%s): %s\r\n"
             "Instruction address: %016llX\r\n"
             "Fault address      : %016llX\r\n"
             "Thread id          : %u%s",
             aSignal, SignalName(aSignal), strsignal(aSignal), static_cast<unsigned long long>(pc),
             static_cast<unsigned long long>(faultAddress), CurrentThreadId(),
             CurrentThreadId() == MainThreadId() ? " (main thread)" : "");
    if (!ReportOnReporter(pc)) {
      if (CrashReportHook hook = gHook.load()) hook(kCrashSourceHandler, gCrashText, pc);
    }
  }
  errno = savedErrno;
  DieBySignal(aSignal);
}

// The run-time's standard text for an exception that nothing caught.
std::string LastChanceText() {
  std::exception_ptr error = std::current_exception();
  if (!error) return {};
  std::string module = "?";
  {
    char path[512];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      path[n] = 0;
      const char* slash = strrchr(path, '/');
      module = slash ? slash + 1 : path;
    }
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::string message = e.what();
    std::string text = "Exception " + ExceptionClassName(e) + " in module " + module + ".\r\n" + message;
    if (message.empty() || message.back() != '.') text += ".";
    return text;
  } catch (...) {
    return "Exception of an unknown class in module " + module + ".";
  }
}

void CrashTerminateHandler() {
  if (ClaimCrash()) {
    if (CrashReportHook hook = gHook.load()) {
      int source = kCrashSourceLastChance;
      std::string text;
      try {
        text = LastChanceText();
        if (text.empty()) text = "Error without message.";
      } catch (const std::exception& e) {
        source = kCrashSourceSevere;
        text = std::string("Severe error: ") + e.what();
      } catch (...) {
        source = kCrashSourceSevere;
        text = "Severe error: ";
      }
      hook(source, text, 0);
    }
  }
  std::abort();
}

}  // namespace

void SetCrashReportHook(CrashReportHook aHook) { gHook.store(aHook); }

void InstallCrashHandlers() {
  // The first backtrace() loads the unwinder with dlopen, which must not happen inside a handler.
  void* frames[4];
  backtrace(frames, 4);
  CommandLineParameters();

  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);

  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = CrashSignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  std::set_terminate(CrashTerminateHandler);
  StartCrashReporter();
}

uint32_t ReportedThreadId() {
  if (gReporter.Reporting.load() && CurrentThreadId() == gReporter.ThreadId.load()) return gReporter.CrashedThread;
  return CurrentThreadId();
}

bool CrashHandlersInstalled() {
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) != 0) return false;
    if (!(sa.sa_flags & SA_SIGINFO) || sa.sa_sigaction != CrashSignalHandler) return false;
  }
  return std::get_terminate() == CrashTerminateHandler;
}

std::string CallStackText() {
  void* own[64];
  // The reporter names the crashed thread's frames, which the handler captured.
  const bool crashed = gReporter.Reporting.load() && CurrentThreadId() == gReporter.ThreadId.load();
  void** frames = crashed ? gReporter.Frames : own;
  const int count = crashed ? gReporter.FrameCount : backtrace(own, 64);
  if (count <= 0) return "*Failed*";
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return "*Failed*";
  std::string text;
  // Frame 0 is this function itself: not interesting.
  for (int i = 1; i < count; ++i) {
    if (!text.empty()) text += "\r\n";
    char address[32];
    snprintf(address, sizeof address, "%016llX ", static_cast<unsigned long long>(
                                                       reinterpret_cast<uintptr_t>(frames[i])));
    text += address;
    text += symbols[i] ? symbols[i] : "?";
  }
  free(symbols);
  return text.empty() ? "*Failed*" : text;
}

std::string HandledExceptionText(std::string_view aClassName, std::string_view aMessage) {
  std::string text;
  text += "exception class   : ";
  text += aClassName;
  text += "\r\nexception message : ";
  text += aMessage;
  text += "\r\nthread id         : " + std::to_string(CurrentThreadId());
  if (CurrentThreadId() == MainThreadId()) text += " (main thread)";
  return text;
}

std::string ExceptionClassName(const std::exception& aError) {
  const char* mangled = typeid(aError).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : mangled;
  free(name);
  return result;
}

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

const std::vector<std::string>& CommandLineParameters() {
  static const std::vector<std::string> params = [] {
    std::vector<std::string> result;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool first = true;
    while (std::getline(in, arg, '\0')) {
      if (!first) result.push_back(arg);
      first = false;
    }
    return result;
  }();
  return params;
}

int64_t SystemUpTimeSeconds() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return -1;
  return static_cast<int64_t>(info.uptime);
}

void TerminateProcess(int aExitCode) { _exit(aExitCode); }

}  // namespace vm::platform
