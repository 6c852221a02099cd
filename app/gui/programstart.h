#pragma once
// What every desktop program (Typara, Dalewright) does at its start, once its QApplication exists
// and its settings store is open, and at its end:
// - a call that another thread queues for the main thread (TThreadEx::Synchronize, a threaded
//   timer's OnSynchronizeTimer) wakes the Qt event loop, which then runs the queued calls;
// - the error-report uploader takes its settings from the store and is started with them.
#include "common/utils/settings.h"

namespace vm::app {

// On the main thread, after the QApplication is made.
void StartDesktopProgram(const TAbstractSettings& aSettings);
// Stops the uploader and removes the event loop's wake-up; before the QApplication goes.
void EndDesktopProgram();

}  // namespace vm::app
