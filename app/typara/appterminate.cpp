#include "app/typara/appterminate.h"

#include <QCoreApplication>
#include <atomic>

namespace vm::typara {

namespace {
std::atomic<bool> gTerminated{false};
std::atomic<bool> gRestart{false};
}  // namespace

void TerminateApplication() {
  gTerminated = true;
  // Exits every nested loop of the thread, the modal ones included.
  QCoreApplication::exit(0);
}

bool ApplicationTerminated() { return gTerminated.load(); }
void ResetApplicationTerminated() { gTerminated = false; }

void SetRestartRequested(bool aValue) { gRestart = aValue; }
bool RestartRequested() { return gRestart.load(); }

}  // namespace vm::typara
