#pragma once
// Starting or stopping the service off the main thread: a stop waits up to a minute for the
// service to end, and the window must keep drawing and answering meanwhile.
//
// Threads: the system call runs on the worker's own thread; the result reaches the main thread
// through one synchronised call ("DoDone"), where OnDone runs. The owner destroys the worker on
// the main thread (its WaitFor there runs that call), never from inside OnDone.
#include <functional>
#include <string>

#include "common/threading/threadex.h"

namespace vm::config {

enum class TServiceCommand : uint8_t { Start, Stop };

class TServiceCommandThread final : public TThreadEx {
  VM_CLASS(TServiceCommandThread, EThreadExException)

  // aOnDone receives the failure text ("Failed to stop service: ..."), empty on success; it is not
  // called once the worker has been told to terminate.
  using TOnDone = std::function<void(const std::string& aError)>;

  TServiceCommandThread(std::string aServiceName, TServiceCommand aCommand, uint32_t aStopTimeOutMs, TOnDone aOnDone);
  ~TServiceCommandThread() override;

 protected:
  void Execute() override;

 private:
  const std::string fServiceName;
  const TServiceCommand fCommand;
  const uint32_t fStopTimeOutMs;
  TOnDone fOnDone;
  std::string fError;  // written by the worker before DoDone
};

}  // namespace vm::config
