#pragma once
// TThreadEx: the system's named thread. It owns a system thread that runs Execute behind a pause
// gate, with cooperative termination (Terminate sets a flag the body polls with CheckTerminated,
// then calls the TerminatedSet hook so a body waiting on its own events can wake), WaitFor, and
// Synchronize with the main thread. Every state change is recorded in the thread registry
// (common/threading/threadlist.h).
//
// Registry: the thread's entry lives from the start of its body until its object is destroyed.
//
// Construction: the system thread starts in the constructor and stands at the pause gate. The
// gate opens after the most-derived constructor has finished, in AfterConstruction; create
// threads with TThreadEx::Create<T>(args...), which calls it, or call AfterConstruction() at the
// end of the constructor of a final class. A thread created paused waits for Start.
//
// Destruction: the base destructor terminates and waits for the body, but by then the derived
// part is gone. A class whose Execute or TerminatedSet uses its own members must stop the thread
// in its own destructor: TerminateAndWait().
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"
#include "platform/event.h"

namespace vm::platform {
class Thread;
}

namespace vm {

VM_EXCEPTION(EThreadExException, Exception);
VM_EXCEPTION(ESynchronizedException, Exception);

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// The error report's info entry that holds the last exception that ended a thread's body (its
// counter tells how many did).
inline constexpr std::string_view kThreadExceptionInfoName = "TSubThread.Execute Exception";

class TThreadEx : public TObjectEx {
  VM_CLASS(TThreadEx, EThreadExException)
  std::string_view LogTagName() const override { return "TThreadEx"; }

  // aName gets ".@" and the object's address appended. aNeedsCom is kept for the interface; there
  // is no COM to initialise here.
  explicit TThreadEx(std::string_view aName, bool aSuspended = true, bool aNeedsCom = false);
  ~TThreadEx() override;
  TThreadEx(const TThreadEx&) = delete;
  TThreadEx& operator=(const TThreadEx&) = delete;

  // Constructs T and opens its pause gate unless it was created paused.
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... aArgs) {
    std::unique_ptr<T> t(new T(std::forward<Args>(aArgs)...));
    t->AfterConstruction();
    return t;
  }

  // Opens the pause gate unless the thread was created paused; only the first call counts.
  void AfterConstruction();

  void Start();
  void Resume() { Start(); }
  void Pause();
  void Suspend() { Pause(); }
  bool Running() const;
  bool Suspended() const { return !Running(); }

  // For the body: waits at the pause gate (on the thread's own system thread only), then answers
  // whether termination has been requested.
  bool CheckTerminated();
  // Sleeps the calling thread; Terminate does not cut it short.
  static void Sleep(uint32_t aMilliseconds);
  void Terminate();
  // True when the body ended within aTimeOut. On the main thread it keeps running the calls other
  // threads queued for the main thread. Never call it from the thread's own body.
  bool WaitFor(uint32_t aTimeOut = INFINITE);
  // Terminate and WaitFor without limit, unless the body has already been stopped.
  void TerminateAndWait();

  // Runs aMethod on the main thread and waits for it.
  static void Synchronize(const std::function<void()>& aMethod, std::string aMethodName = {});

  // An auto-reset, initially clear event named "<owner class>.<aName>@<owner address>".
  static std::unique_ptr<platform::Event> CreateEvent(const TObjectEx* aOwner, std::string_view aName);

  uint32_t ThreadId() const { return fThreadId; }
  const std::string& Name() const { return fName; }
  void SetName(std::string aName) { fName = std::move(aName); }
  const platform::Thread* SystemThread() const { return fSystemThread.get(); }
  bool Finished() const { return fFinished.load(); }
  bool Terminated() const { return fTerminated.load(); }
  // The exception that ended the body, if one did.
  std::exception_ptr FatalException() const { return fFatalException; }
  bool NeedsCom() const { return fNeedsCom; }

  // The TThreadEx whose body runs on the calling thread, or null. Registry entries of TThreadEx
  // threads use the TThreadEx's address as their thread object.
  static TThreadEx* Current();

 protected:
  // Called by Terminate (on the calling thread) after the stop request is set.
  virtual void TerminatedSet() {}
  // The body, run on the system thread.
  virtual void Execute() = 0;

 private:
  void Body();

  std::string fName;
  uint32_t fThreadId = 0;
  std::atomic<bool> fTerminated{false};
  platform::Event fSleepEvent{true, false};  // the pause gate: set = may run
  platform::Event fTermEvent{true, false};   // set when the body has ended
  const bool fSuspended;
  const bool fNeedsCom;
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fConstructed{false};
  std::exception_ptr fFatalException;  // written by the body before fTermEvent is set
  std::unique_ptr<platform::Thread> fSystemThread;
};

// A thread that starts at once, waits aDelay milliseconds when positive, and then raises
// Exception(aError) from its body, to exercise the error-report path.
class TCrashInstance final : public TThreadEx {
  VM_CLASS(TCrashInstance, EThreadExException)
  TCrashInstance(std::string aError, int32_t aDelay);
  ~TCrashInstance() override;

 protected:
  void Execute() override;

 private:
  std::string fError;
  int32_t fDelay;
};

}  // namespace vm
