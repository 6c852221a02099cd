#pragma once
// A thread that runs one function once, when told to (Run), and then calls its completion
// callback. The client object stops its router on one.
//
// Destroying a thread that was never told to run ends it without running the function: a client
// destroyed without a disconnect must not have its stop run against a router already gone.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/threading/threadex.h"
#include "platform/event.h"

namespace vm {

VM_EXCEPTION(EMethodThreadException, EThreadExException);

class TMethodThread : public TThreadEx {
  VM_CLASS(TMethodThread, EMethodThreadException)
  std::string_view LogTagName() const override { return "MethodThread"; }

  using TCallback = std::function<void(TMethodThread& aSender)>;

  // Create with TThreadEx::Create<TMethodThread>(name, method, callback); the thread starts and
  // waits for Run. An empty method is accepted (nothing then runs but the callback).
  TMethodThread(std::string aDebugName, std::function<void()> aMethod, TCallback aCallback);
  ~TMethodThread() override;

  // The first call lets the thread run the method; later calls do nothing.
  void Run();
  bool HasRun() const { return fRan.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::function<void()> fMethod;
  TCallback fCallback;
  std::unique_ptr<platform::Event> fRunWait;
  std::atomic<bool> fRunRequested{false};
  std::atomic<bool> fRan{false};
};

}  // namespace vm
