#pragma once
// The end of the main application from anywhere on the main thread: every running event loop
// (modal dialogs included) returns, and a loop started afterwards returns at once; and the
// program-wide restart flag that the fatal error dialog sets.
namespace vm::typara {

void TerminateApplication();
bool ApplicationTerminated();
// Clears the terminated state (for a program or test that runs its loops again).
void ResetApplicationTerminated();

void SetRestartRequested(bool aValue);
bool RestartRequested();

}  // namespace vm::typara
