#pragma once
// The watchdog: a one-shot timer thread that writes the error report "WatchDog Timeout" when the
// program has not finished its shut-down in time and, when asked to, ends the process with exit
// code 1. The program arms it when it starts to stop; the unit's finalisation (priority 5)
// disarms it, so a program that shuts down in time ends without a report.
#include <cstdint>
#include <memory>

#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"
#include "platform/event.h"

namespace vm {

VM_EXCEPTION(EWatchDogException, Exception);

class TWatchDogInstance final : public TThreadEx {
  VM_CLASS(TWatchDogInstance, EWatchDogException)

  static constexpr std::string_view kTimeoutMessage = "WatchDog Timeout";

  TWatchDogInstance(bool aSelfDestruct, int32_t aTimeOut);
  // Stops the thread without a report: sets the terminate flag, signals and waits.
  ~TWatchDogInstance() override;

  bool SelfDestruct() const { return fSelfDestruct; }
  int32_t TimeOut() const { return fTimeOut; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  const bool fSelfDestruct;
  const int32_t fTimeOut;  // seconds
  std::unique_ptr<platform::Event> fWaitSignal;
};

// The unit holds at most one watchdog.
class TWatchDog : public TObjectEx {
  VM_CLASS(TWatchDog, EWatchDogException)

  // Creates and starts the watchdog unless one exists; a later call changes nothing.
  static void WatchIt(bool aSelfDestruct, int32_t aTimeOut);
  // Whether a watchdog exists, and its time-out in seconds (0 when none).
  static bool Armed();
  static int32_t TimeOut();
  // Stops and frees the watchdog without a report (the unit's finalisation).
  static void Disarm();
};

}  // namespace vm
