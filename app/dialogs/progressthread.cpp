/*
 * Runs a task on a worker thread, sorts its outcome into a finished state and reports to the main
 * thread through Synchronize. Abort only sets a flag; the task itself has to leave, by AbortTask
 * or by returning.
 */
#include "app/dialogs/progressthread.h"

#include <cstdlib>

#include "common/utils/exceptionhandler.h"

namespace vm::app {

TProgressThreadEx::TProgressThreadEx(std::string_view aName) : TThreadEx(aName, true) {}

// The derived task may still run: stop it while the object is whole. The keep-awake request has
// no counterpart on this desktop, so there is nothing to clear.
TProgressThreadEx::~TProgressThreadEx() { TerminateAndWait(); }

void TProgressThreadEx::Execute() {
  fFinishedState = TProgressThreadState::tfBusy;
  fFinishedText.clear();
  fStopwatch = std::chrono::steady_clock::now();
  TProgressThreadState state;
  try {
    DoWork();
    // A task that returns normally after Abort still counts as cancelled.
    state = fAborted ? TProgressThreadState::tfAbortedByUser : TProgressThreadState::tfCompleted;
  } catch (const EProgressThreadAborted&) {
    state = TProgressThreadState::tfAbortedByUser;
  } catch (const std::exception& e) {
    HandleException(e);
    fFinishedText = e.what();
    state = TProgressThreadState::tfError;
  }
  fFinishedState = state;
  Synchronize(
      [this] {
        if (fOnFinished) fOnFinished(this, fFinishedState.load(), fFinishedText);
      },
      "DoFinished");
}

void TProgressThreadEx::SetProgress(const std::string& aTitle, int32_t aPercentage, bool aForce) {
  const auto now = std::chrono::steady_clock::now();
  // A report is dropped only if both limits hold: after 40, a 44 within 100 ms is skipped, while a
  // 45 passes at once.
  if (!aForce && std::abs(aPercentage - fProgressPercentage) <= kMinPercentStep &&
      now - fStopwatch <= kMinReportInterval) {
    return;
  }
  fProgressTitle = aTitle;
  fProgressPercentage = aPercentage;
  Synchronize(
      [this] {
        if (fOnProgress && !Terminated()) fOnProgress(this, fProgressTitle, fProgressPercentage);
      },
      "DoProgress");
  // The interval starts anew after the hand-over, so time spent in Synchronize does not count
  // towards it.
  fStopwatch = std::chrono::steady_clock::now();
}

void TProgressThreadEx::AbortTask() {
  fAborted = true;
  throw EProgressThreadAborted("Task aborted");
}

}  // namespace vm::app
