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
  if (!request->fResult) RemoveRequest(request);
  return request->fResult;
}

bool TReadWriteLock::BeginRead(TReadWriteLockRequest*& aRequest) { return Begin(TReadWriteLockAction::acRead, aRequest); }
bool TReadWriteLock::BeginWrite(TReadWriteLockRequest*& aRequest) {
  return Begin(TReadWriteLockAction::acWrite, aRequest);
}

void TReadWriteLock::RemoveRequest(TReadWriteLockRequest* aRequest) {
  {
    std::lock_guard<std::mutex> g(fRequestLock);
    aRequest->Unlink();
  }
  fRequestEvent->Set();
}

void TReadWriteLock::Execute() {
  auto grantHead = [this] {
    TReadWriteLockRequest* r = fRequests.First();
    fActiveRequests.Add(r);  // moves it out of fRequests
    r->fResult = true;
    r->fEvent->Set();
  };
  while (!CheckTerminated()) {
    if (!fRequestEvent->Wait(platform::kInfinite)) continue;
    if (CheckTerminated()) break;
    Sleep(20);
    std::lock_guard<std::mutex> g(fRequestLock);
    if (fAction == TReadWriteLockAction::acWrite) {
      if (fRequests.Count() > 0 && fActiveRequests.Count() == 0) {
        if (fRequests.First()->fAction == TReadWriteLockAction::acWrite) {
          grantHead();
        } else {
          fAction = TReadWriteLockAction::acRead;
          fRequestEvent->Set();
        }
      }
    } else {
      while (fRequests.Count() > 0 && fRequests.First()->fAction == TReadWriteLockAction::acRead) grantHead();
      if (fActiveRequests.Count() == 0 && fRequests.Count() > 0) {
        fAction = TReadWriteLockAction::acWrite;
        fRequestEvent->Set();
      }
    }
  }
  // Shutting down: refuse what waits, then wait until every request has been given back.
  {
    std::lock_guard<std::mutex> g(fRequestLock);
    for (TReadWriteLockRequest* r = fRequests.First(); r; r = static_cast<TReadWriteLockRequest*>(r->Next())) {
      r->fResult = false;
      r->fEvent->Set();
    }
  }
  for (TReadWriteLockRequestList* list : {&fRequests, &fActiveRequests}) {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(fRequestLock);
        if (list->Count() == 0) break;
      }
      fRequestEvent->Wait(platform::kInfinite);
    }
  }
}

}  // namespace vm
