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
void ResetApplicationTerminated() {
  if (!gTerminated.exchange(false) || !QCoreApplication::instance()) return;
  // An exit leaves every later nested loop returning at once until the main loop has run: run it
  // once, empty.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QCoreApplication::exec();
}

void SetRestartRequested(bool aValue) { gRestart = aValue; }
bool RestartRequested() { return gRestart.load(); }

}  // namespace vm::typara
