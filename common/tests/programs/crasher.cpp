// A program that fails on request, for the error-report and watchdog tests.
//
//   common_crasher segv | bus | fpe | ill | abort | throw   fatal failure of that kind
//   common_crasher segv-terminate   SIGSEGV after SetTerminateOnError(true)
//   common_crasher segv-in-heap     SIGSEGV sent to the main thread while it allocates and frees
//   common_crasher handled N        N exceptions caught by a loop that goes on, then exit 0
//   common_crasher store N          N reports through StoreException, then exit 0
//   common_crasher store-ui         as a program with a user interface: one report while running,
//                                   one once terminating, then exit 0
//   common_crasher fatal            TLogCollector::LogFatal with a format, then exit 0
//   common_crasher watchdog S       arms a self-destructing watchdog for S seconds, then hangs
//   common_crasher watchdog-twice   arms a watchdog for 1 s, then for 100 s, waits 4 s, exit 0
//   common_crasher watchdog-finish  arms a watchdog for 60 s and shuts down in time, exit 0
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/debug/logging.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/watchdog.h"

VM_USE_INITIALIZER_UNIT(debug_logging)
VM_USE_INITIALIZER_UNIT(utils_watchdog)

namespace {

// The operands come from volatile objects and the quotient goes to one, so that no optimiser can
// prove the pointer null or the divisor zero, nor drop the store or the division as unused.
volatile int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile int gSeven = 7;
volatile int gQuotient = 0;

// Real faults, not diagnosed by the undefined-behaviour sanitizer (which would end the program on
// its own terms before the fault happens).
[[gnu::no_sanitize_undefined, gnu::noinline]] void WriteThroughNull() { *gNull = 1; }

[[gnu::no_sanitize_undefined, gnu::noinline]] void DivideByZero() { gQuotient = gSeven / gZero; }

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int count = argc > 2 ? std::atoi(argv[2]) : 1;
  vm::TUnitInitializer::Initialize();

  if (mode == "segv-terminate") {
    vm::TExceptionHandler::SetTerminateOnError(true);
    WriteThroughNull();
  } else if (mode == "segv") {
    WriteThroughNull();
  } else if (mode == "segv-in-heap") {
    // The signal most likely stops the main thread inside the heap, holding its lock.
    const pthread_t main = pthread_self();
    std::thread([main] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pthread_kill(main, SIGSEGV);
    }).detach();
    for (uint64_t k = 0;; ++k) {
      std::string* text = new std::string(2048 + k % 60000, 'x');
      delete text;
    }
  } else if (mode == "bus") {
    std::raise(SIGBUS);
  } else if (mode == "fpe") {
    DivideByZero();
  } else if (mode == "ill") {
    __builtin_trap();
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "throw") {
    throw std::runtime_error("Nobody catches this");
  } else if (mode == "handled") {
    for (int i = 0; i < count; ++i) {
      try {
        throw std::runtime_error("Work item " + std::to_string(i + 1) + " failed");
      } catch (const std::exception& e) {
        vm::HandleException(e);
      }
    }
  } else if (mode == "store") {
    for (int i = 0; i < count; ++i) vm::TExceptionHandler::StoreException("Stored " + std::to_string(i + 1));
  } else if (mode == "store-ui") {
    vm::TExceptionHandler::SetHasUserInterface(true);
    vm::TExceptionHandler::StoreException("Running");
    vm::TExceptionHandler::SetApplicationTerminating();
    vm::TExceptionHandler::StoreException("Terminating");
  } else if (mode == "fatal") {
    vm::TLogCollector::LogFatal("Fatal %s number %d", {"failure", 42});
  } else if (mode == "watchdog") {
    vm::TWatchDog::WatchIt(true, count);
    Hang();
  } else if (mode == "watchdog-twice") {
    vm::TWatchDog::WatchIt(false, 1);
    vm::TWatchDog::WatchIt(true, 100);
    std::this_thread::sleep_for(std::chrono::seconds(4));
  } else if (mode == "watchdog-finish") {
    vm::TWatchDog::WatchIt(true, 60);
  } else {
    return 2;
  }
  vm::TUnitInitializer::Finalize();
  // The watchdog unit's finalisation must have stopped it.
  return vm::TWatchDog::Armed() ? 3 : 0;
}
