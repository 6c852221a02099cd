#pragma once
// TSerialWorker: one thread that runs the calls posted to it one after another, in the order they
// were posted. Post never waits; RunAndWait returns once its call and every call posted before it
// ran; Stop lets the thread finish what is posted and ends it (the next Post starts it again). A
// call that raises is reported through the exception handler and the worker goes on. The thread
// starts at the first Post and is named aName.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vm {

class TSerialWorker {
 public:
  explicit TSerialWorker(std::string aName) : fName(std::move(aName)) {}
  ~TSerialWorker() { Stop(); }
  TSerialWorker(const TSerialWorker&) = delete;
  TSerialWorker& operator=(const TSerialWorker&) = delete;

  void Post(std::function<void()> aCall);
  // Runs aCall on the worker after everything posted before it and waits until it ran; with the
  // worker not started, on the caller.
  void RunAndWait(const std::function<void()>& aCall);
  void Stop();

 private:
  void Run();

  std::string fName;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<std::function<void()>> fWaiting;
  bool fStop = false;
  std::thread fThread;  // started and stopped by one thread at a time
};

}  // namespace vm
