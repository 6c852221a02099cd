#pragma once
// TReadWriteLock: a queued reader/writer lock served by a thread of its own, with the admission
// rules of TMREWSynchronizer (arrival order, consecutive reads together). Each access is a
// TReadWriteLockRequest that the caller receives from BeginRead/BeginWrite and ends with
// EndRead/EndWrite, which also frees it. While the lock shuts down, queued requests (and any that
// arrive meanwhile) are refused (Result false); the caller still ends them as usual, and the lock
// is gone only once every request, granted or refused, has been ended, since ending one uses it.
#include <memory>
#include <mutex>

#include "common/lists/linkedlist.h"
#include "common/threading/threadex.h"

namespace vm {

VM_EXCEPTION(EReadWriteLockException, Exception);

enum class TReadWriteLockAction : uint8_t { acRead, acWrite };

class TReadWriteLock;

class TReadWriteLockRequest : public TLinkedListItem {
  VM_CLASS(TReadWriteLockRequest, EReadWriteLockException)
  TReadWriteLockRequest(TReadWriteLock& aSync, TReadWriteLockAction aAction);
  ~TReadWriteLockRequest() override;

  // Give the access back and free this request.
  void EndRead();
  void EndWrite();

  bool Result() const { return fResult; }
  TReadWriteLockAction Action() const { return fAction; }

 private:
  friend class TReadWriteLock;
  TReadWriteLockAction fAction;
  std::unique_ptr<platform::Event> fEvent;  // signalled when the request is decided
  TReadWriteLock& fSync;
  bool fResult = false;   // written by the lock thread before fEvent is set
  bool fRefused = false;  // refused at shut-down; stays queued until its holder ends it
};

using TReadWriteLockRequestList = TLinkedList<TReadWriteLockRequest>;

class TReadWriteLock final : public TThreadEx {
  VM_CLASS(TReadWriteLock, EReadWriteLockException)
  TReadWriteLock();
  // Refuses every queued request and waits until every request has been ended.
  ~TReadWriteLock() override;

  bool BeginRead(TReadWriteLockRequest*& aRequest);
  bool BeginWrite(TReadWriteLockRequest*& aRequest);
  // Unlinks aRequest from whichever list holds it.
  void RemoveRequest(TReadWriteLockRequest* aRequest);

  // Requests waiting (refused ones that are not yet ended included) and granted, for diagnostics
  // and tests.
  int32_t QueuedCount() const;
  int32_t GrantedCount() const;
  // Decision passes taken so far (one per wake-up of the lock's thread), for diagnostics and tests.
  int64_t Passes() const;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  bool Begin(TReadWriteLockAction aAction, TReadWriteLockRequest*& aRequest);
  // The admission rules once; true when they changed the phase, which the caller then decides
  // again. The caller holds fRequestLock.
  bool Admit();
  // Refuses every queued request not yet refused; the caller holds fRequestLock.
  void RefuseQueued();

  TReadWriteLockAction fAction = TReadWriteLockAction::acRead;
  TReadWriteLockRequestList fRequests;        // waiting, arrival order
  TReadWriteLockRequestList fActiveRequests;  // granted
  int64_t fPasses = 0;
  mutable std::mutex fRequestLock;  // guards both lists, fAction and every request's list membership and fRefused
  std::unique_ptr<platform::Event> fRequestEvent;
};

}  // namespace vm
