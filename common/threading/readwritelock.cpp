#include "common/threading/readwritelock.h"

namespace vm {

TReadWriteLockRequest::TReadWriteLockRequest(TReadWriteLock& aSync, TReadWriteLockAction aAction)
    : fAction(aAction), fEvent(TThreadEx::CreateEvent(this, "fEvent")), fSync(aSync) {}

TReadWriteLockRequest::~TReadWriteLockRequest() = default;

void TReadWriteLockRequest::EndRead() {
  Check(fAction == TReadWriteLockAction::acRead, "Calling EndRead while you are writing?!");
  fSync.RemoveRequest(this);
  delete this;
}

void TReadWriteLockRequest::EndWrite() {
  Check(fAction == TReadWriteLockAction::acWrite, "Calling EndWrite while you are reading?!");
  fSync.RemoveRequest(this);
  delete this;
}

TReadWriteLock::TReadWriteLock() : TThreadEx(kClassName, false) {
  fRequestEvent = CreateEvent(this, "fRequestEvent");
  AfterConstruction();
}

TReadWriteLock::~TReadWriteLock() { TerminateAndWait(); }

void TReadWriteLock::TerminatedSet() { fRequestEvent->Set(); }

bool TReadWriteLock::Begin(TReadWriteLockAction aAction, TReadWriteLockRequest*& aRequest) {
  auto* request = new TReadWriteLockRequest(*this, aAction);
  aRequest = request;
  {
    std::lock_guard<std::mutex> g(fRequestLock);
    fRequests.Add(request);
  }
  fRequestEvent->Set();
  request->fEvent->Wait(platform::kInfinite);
  // A refused request stays queued until its holder ends it: the lock's shut-down waits for that,
  // so ending it never touches a lock that is already gone.
  return request->fResult;
}

bool TReadWriteLock::BeginRead(TReadWriteLockRequest*& aRequest) { return Begin(TReadWriteLockAction::acRead, aRequest); }
bool TReadWriteLock::BeginWrite(TReadWriteLockRequest*& aRequest) {
  return Begin(TReadWriteLockAction::acWrite, aRequest);
}

void TReadWriteLock::RemoveRequest(TReadWriteLockRequest* aRequest) {
  // The signal is given under the lock: once the shut-down sees the lists empty (under the same
  // lock), the caller no longer touches this object.
  std::lock_guard<std::mutex> g(fRequestLock);
  aRequest->Unlink();
  fRequestEvent->Set();
}

int32_t TReadWriteLock::QueuedCount() const {
  std::lock_guard<std::mutex> g(fRequestLock);
  return fRequests.Count();
}

int64_t TReadWriteLock::Passes() const {
  std::lock_guard<std::mutex> g(fRequestLock);
  return fPasses;
}

int32_t TReadWriteLock::GrantedCount() const {
  std::lock_guard<std::mutex> g(fRequestLock);
  return fActiveRequests.Count();
}

bool TReadWriteLock::Admit() {
  auto grantHead = [this] {
    TReadWriteLockRequest* r = fRequests.First();
    fActiveRequests.Add(r);  // moves it out of fRequests
    r->fResult = true;
    r->fEvent->Set();
  };
  if (fAction == TReadWriteLockAction::acWrite) {
    if (fRequests.Count() > 0 && fActiveRequests.Count() == 0) {
      if (fRequests.First()->fAction == TReadWriteLockAction::acWrite) {
        grantHead();
      } else {
        fAction = TReadWriteLockAction::acRead;
        return true;
      }
    }
  } else {
    while (fRequests.Count() > 0 && fRequests.First()->fAction == TReadWriteLockAction::acRead) grantHead();
    if (fActiveRequests.Count() == 0 && fRequests.Count() > 0) {
      fAction = TReadWriteLockAction::acWrite;
      return true;
    }
  }
  return false;
}

void TReadWriteLock::RefuseQueued() {
  for (TReadWriteLockRequest* r = fRequests.First(); r; r = static_cast<TReadWriteLockRequest*>(r->Next())) {
    if (r->fRefused) continue;
    r->fRefused = true;
    r->fResult = false;
    r->fEvent->Set();
  }
}

void TReadWriteLock::Execute() {
  while (!CheckTerminated()) {
    if (!fRequestEvent->Wait(platform::kInfinite)) continue;
    if (CheckTerminated()) break;
    Sleep(20);
    std::lock_guard<std::mutex> g(fRequestLock);
    // A change of phase is decided again at once, in the same pass: the requests it waited for
    // are all queued already.
    while (Admit()) {
    }
    ++fPasses;
  }
  // Shutting down: refuse what waits and whatever still arrives (a holder may ask again right
  // after ending its access), until every request, granted or refused, has been ended.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(fRequestLock);
      RefuseQueued();
      if (fRequests.Count() == 0 && fActiveRequests.Count() == 0) break;
    }
    fRequestEvent->Wait(platform::kInfinite);
  }
}

}  // namespace vm
