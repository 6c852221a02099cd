#pragma once
// The process's crash reporting facility: handlers for fatal signals and for std::terminate, the
// call-stack text of the current thread, and the facts about a crash that an error report prints.
//
// The platform layer knows nothing of the report's layout: the program installs a hook (see
// SetCrashReportHook) that builds and writes the report. The handlers call it at most once per
// process (see CrashReportHook for the thread), and then let the process end the usual way: with the
// signal's default action, or with abort() after std::terminate.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform {

// Report sources passed to the hook.
inline constexpr int kCrashSourceHandler = 1;      // a fatal signal, with the full crash text
inline constexpr int kCrashSourceLastChance = 3;   // an exception that nothing caught (std::terminate)
inline constexpr int kCrashSourceSevere = 5;       // building the text of source 3 failed

// Called with the report's source, its message text and the address of the faulting instruction
// (0 when unknown): for a fatal signal on the crash reporter, a thread of its own started with the
// handlers, while the crashed thread waits (the signal may have stopped that thread inside the
// heap, whose lock the report needs); else on the crashed thread. It may allocate; it must not
// throw.
using CrashReportHook = void (*)(int aSource, std::string_view aMessage, uint64_t aAddress) noexcept;

// Sets the hook (nullptr: none). Safe to call at any time.
void SetCrashReportHook(CrashReportHook aHook);

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and std::terminate, and an
// alternate signal stack for the calling thread (so that a stack overflow there is reported).
// Installing again puts them back in place after other code replaced them.
void InstallCrashHandlers();

// The thread a report is about: while the crash reporter writes the report of a fatal signal, the
// crashed thread; else the calling thread. CallStackText names that thread's frames as well.
uint32_t ReportedThreadId();

// True when this module's handlers are the ones in place for every fatal signal and terminate.
bool CrashHandlersInstalled();

// The call stack of the calling thread, one frame a line (CR LF between lines), or "*Failed*".
std::string CallStackText();

// The full crash text of an exception that a loop caught and handled: its class, its message,
// the thread and the call stack.
std::string HandledExceptionText(std::string_view aClassName, std::string_view aMessage);

// The class name of an exception as the language spells it ("std::runtime_error").
std::string ExceptionClassName(const std::exception& aError);

// True when a debugger (a tracer) is attached to the process.
bool DebuggerAttached();

// The command-line arguments after the program's name.
const std::vector<std::string>& CommandLineParameters();

// Seconds since the machine started, or -1 when unknown.
int64_t SystemUpTimeSeconds();

// Ends the process at once with aExitCode: no destructors, no exit handlers.
[[noreturn]] void TerminateProcess(int aExitCode);

}  // namespace vm::platform
