/*
 * Runs one service start or stop on a worker thread, leaves any failure text in fError and passes
 * it to the callback through Synchronize.
 */
#include "config/kdscpl/servicecommand.h"

#include "platform/servicemanager.h"

namespace vm::config {

TServiceCommandThread::TServiceCommandThread(std::string aServiceName, TServiceCommand aCommand,
                                             uint32_t aStopTimeOutMs, TOnDone aOnDone)
    : TThreadEx("TServiceCommandThread", false),
      fServiceName(std::move(aServiceName)),
      fCommand(aCommand),
      fStopTimeOutMs(aStopTimeOutMs),
      fOnDone(std::move(aOnDone)) {
  AfterConstruction();
}

// Waits here because Execute uses this class's fields, which are destroyed before the base
// destructor runs.
TServiceCommandThread::~TServiceCommandThread() { TerminateAndWait(); }

void TServiceCommandThread::Execute() {
  std::string error;
  if (fCommand == TServiceCommand::Start) {
    if (!platform::StartService(fServiceName, error)) fError = "Failed to start service: " + error;
  } else if (!platform::StopService(fServiceName, fStopTimeOutMs, error)) {
    fError = "Failed to stop service: " + error;
  }
  Synchronize(
      [this] {
        // Tested inside the synchronised call, so a termination requested while it was pending
        // still suppresses the callback.
        if (!Terminated() && fOnDone) fOnDone(fError);
      },
      "DoDone");
}

}  // namespace vm::config
