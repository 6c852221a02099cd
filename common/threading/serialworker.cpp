#include "common/threading/serialworker.h"

#include <exception>

#include "common/utils/exceptionhandler.h"
#include "platform/thread.h"

namespace vm {

void TSerialWorker::Post(std::function<void()> aCall) {
  {
    std::lock_guard g(fLock);
    fWaiting.push_back(std::move(aCall));
    if (!fThread.joinable()) {
      fStop = false;
      fThread = std::thread([this] { Run(); });
    }
  }
  fChanged.notify_one();
}

void TSerialWorker::RunAndWait(const std::function<void()>& aCall) {
  {
    std::lock_guard g(fLock);
    if (!fThread.joinable()) {
      aCall();
      return;
    }
  }
  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool done = false;
  std::exception_ptr failure;
  Post([&] {
    try {
      aCall();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard g(doneLock);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock lock(doneLock);
  doneChanged.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

void TSerialWorker::Stop() {
  std::thread thread;
  {
    std::lock_guard g(fLock);
    if (!fThread.joinable()) return;
    fStop = true;
    thread = std::move(fThread);
  }
  fChanged.notify_all();
  thread.join();
}

void TSerialWorker::Run() {
  platform::SetCurrentThreadName(fName);
  std::unique_lock lock(fLock);
  for (;;) {
    fChanged.wait(lock, [&] { return fStop || !fWaiting.empty(); });
    if (fWaiting.empty()) return;
    std::function<void()> call = std::move(fWaiting.front());
    fWaiting.pop_front();
    lock.unlock();
    try {
      call();
    } catch (const std::exception& e) {
      TExceptionHandler::StoreException(fName + ": " + e.what());
    } catch (...) {
      TExceptionHandler::StoreException(fName + ": unknown exception");
    }
    lock.lock();
  }
}

}  // namespace vm
