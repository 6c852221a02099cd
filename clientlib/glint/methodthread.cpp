#include "clientlib/glint/methodthread.h"

namespace vm {

TMethodThread::TMethodThread(std::string aDebugName, std::function<void()> aMethod, TCallback aCallback)
    : TThreadEx(aDebugName, false),
      fMethod(std::move(aMethod)),
      fCallback(std::move(aCallback)),
      fRunWait(std::make_unique<platform::Event>(true, false)) {}

TMethodThread::~TMethodThread() { TerminateAndWait(); }

void TMethodThread::Run() {
  fRunRequested = true;
  fRunWait->Set();
}

void TMethodThread::TerminatedSet() { fRunWait->Set(); }

void TMethodThread::Execute() {
  fRunWait->Wait();
  if (!fRunRequested.load()) return;  // ended before it was told to run
  if (fMethod) {
    try {
      fMethod();
    } catch (const std::exception& e) {
      LogError(std::string("TAbstractMethodThread.DoMethod raised exception: ") + e.what());
    }
  }
  fRan = true;
  if (fCallback) fCallback(*this);
}

}  // namespace vm
