/*
 * Lets several clients read at once or one client write, with a thread of its own as arbiter. A
 * client queues a request and sleeps on its event; Execute moves requests from the waiting to the
 * active list and sets their events; the last End call removes the request and wakes the arbiter
 * if others wait. Both lists are guarded by fRequestLock. Requests are granted in order of
 * arrival, in alternating read and write phases, so a waiting writer isn't overtaken by later
 * readers.
 */
#include "common/threading/mrewsync.h"

#include <algorithm>

#include "common/utils/exceptionhandler.h"
#include "platform/thread.h"

namespace vm {

TMREWSClient::TMREWSClient(TMREWSynchronizer& aSynchronizer, std::string aName)
    : fName(std::move(aName)), fSynchronizer(aSynchronizer) {}

TMREWSClient::~TMREWSClient() = default;

// Begin and End report the lock under this name, so it must stay the same for as long as the lock
// is held.
std::string TMREWSClient::LockName() const { return fSynchronizer.SyncName() + "::" + fName; }

// Only the outermost call queues a request. A further call of the same kind on the same thread
// just raises the count: two BeginRead calls make one request and need two EndRead calls.
void TMREWSClient::Begin(TMREWSAction aAction, uint8_t aPriority, uint8_t aDuration) {
  const bool write = aAction == TMREWSAction::acWrite;
  int32_t& count = write ? fWriteCount : fReadCount;
  const uint32_t self = platform::CurrentThreadId();
  if (count != 0) {
    if (self != ThreadId())
      RaiseError(write ? "%s (%d) performs invalid call to BeginWrite - not within same thread (%d) context!!!"
                       : "%s (%d) performs invalid call to BeginRead - not within same thread (%d) context!!!",
                 {fName, self, ThreadId()});
  } else {
    auto* request = new TMREWSRequest;
    request->Action = aAction;
    request->Client = this;
    request->Duration = aDuration;
    request->Priority = aPriority;
    // The grant event of the previous request is used again (it was consumed by its wait).
    request->Event = fSpareEvent ? std::move(fSpareEvent) : TThreadEx::CreateEvent(this, "Event");
    request->Event->Reset();
    // Taken before the request is handed over, because from then on it belongs to the
    // synchronizer. The event itself lasts until this client ends the request.
    platform::Event* granted = request->Event.get();
    // Not always 0: a client that already reads may ask to write. When that is refused, its old
    // thread id must come back, or its EndRead would fail.
    const uint32_t previous = ThreadId();
    // Set before queueing, since AddRequest compares this id with those of the other requests.
    fThreadId = self;
    try {
      fSynchronizer.AddRequest(request);
    } catch (...) {
      fThreadId = previous;
      // AddRequest raises before the request is in a list, so it still belongs to this method.
      delete request;
      throw;
    }
    granted->Wait(platform::kInfinite);
    (write ? fIsWriting : fIsReading) = true;
  }
  ++count;
  // Reported at every level, not just the outermost, because each End call takes one entry back.
  TExceptionHandler::BeginDBLock(LockName(), write);
}

void TMREWSClient::BeginRead(uint8_t aPriority, uint8_t aDuration) {
  if (fIsWriting) RaiseError("Cannot start a read request while a write is in progress");
  Begin(TMREWSAction::acRead, aPriority, aDuration);
}

// A thread that still holds a read on this synchronizer can't move up to a write: AddRequest finds
// its active request and raises. Waiting instead would never end, as the write needs that read to
// finish first.
void TMREWSClient::BeginWrite(uint8_t aPriority, uint8_t aDuration) {
  Begin(TMREWSAction::acWrite, aPriority, aDuration);
}

void TMREWSClient::EndRead() {
  const uint32_t self = platform::CurrentThreadId();
  if (!TExceptionHandler::EndDBLock(LockName()))
    RaiseError("%s (%d) performs invalid call to EndRead->EndDBLock; not in begin", {fName, self});
  if (self != ThreadId())
    RaiseError("%s (%d) performs invalid call to EndRead - not within same thread (%d) context!!!",
               {fName, self, ThreadId()});
  // After two BeginRead calls the first EndRead leaves the count at 1 and the lock held; the
  // second gives it up.
  if (--fReadCount == 0) {
    fIsReading = false;
    fThreadId = 0;
    fSynchronizer.RemoveRequest(*this);
  }
  Check(fReadCount >= 0, "READ Reference count < 0 ? %d %s", {fReadCount, fName});
}

void TMREWSClient::EndWrite() {
  const uint32_t self = platform::CurrentThreadId();
  if (!TExceptionHandler::EndDBLock(LockName()))
    RaiseError("%s (%d) performs invalid call to EndWrite->EndDBLock; not in begin", {fName, self});
  if (self != ThreadId())
    RaiseError("%s (%d) performs invalid call to EndWrite - not within same thread (%d) context!!!",
               {fName, self, ThreadId()});
  if (--fWriteCount == 0) {
    fIsWriting = false;
    fThreadId = 0;
    fSynchronizer.RemoveRequest(*this);
  }
  Check(fWriteCount >= 0, "WRITE Reference count < 0 ? %d %s", {fWriteCount, fName});
}

TMREWSynchronizer::TMREWSynchronizer(std::string_view aName)
    : TThreadEx(std::string(kClassName) + ":" + std::string(aName), false),
      fSyncName(std::string(kClassName) + ":" + std::string(aName)) {
  // Created before AfterConstruction because both Execute and TerminatedSet use it.
  fRequestEvent = CreateEvent(this, "fRequestEvent");
  AfterConstruction();
}

TMREWSynchronizer::~TMREWSynchronizer() {
  // The arbiter must have ended before the lists are freed, as Execute works on them.
  TerminateAndWait();
  for (TMREWSRequest* r : fRequests) delete r;
  for (TMREWSRequest* r : fActiveRequests) delete r;
}

// Execute waits without a time limit, so it has to be woken to notice the termination.
void TMREWSynchronizer::TerminatedSet() { fRequestEvent->Set(); }

std::unique_ptr<TMREWSClient> TMREWSynchronizer::NewClient(std::string_view aName) {
  std::lock_guard<std::mutex> g(fClientLock);
  return std::make_unique<TMREWSClient>(*this, std::string(aName));
}

std::unique_ptr<TMREWSClient> TMREWSynchronizer::NewClient(std::string_view aFormat, FormatArgs aArgs) {
  return NewClient(SafeFormat(aFormat, aArgs));
}

// A thread may have one request per synchronizer, waiting or active, even through different
// clients; a second one could wait for the first forever. The synchronizer owns the request once
// this returns without raising.
void TMREWSynchronizer::AddRequest(TMREWSRequest* aRequest) {
  {
    std::lock_guard<std::mutex> g(fRequestLock);
    const TMREWSClient& c = *aRequest->Client;
    for (const auto* list : {&fRequests, &fActiveRequests}) {
      for (TMREWSRequest* other : *list) {
        if (other->Client->ThreadId() == c.ThreadId())
          RaiseError("%s (%d) performs invalid call to AddRequest - another client %s (%d) already busy!!! - ",
                     {c.fName, c.ThreadId(), other->Client->fName, other->Client->ThreadId()});
      }
    }
    fRequests.push_back(aRequest);
  }
  // Set after the lock is released, so the arbiter doesn't wake up just to wait for it.
  fRequestEvent->Set();
}

void TMREWSynchronizer::RemoveRequest(TMREWSClient& aClient) {
  {
    std::lock_guard<std::mutex> g(fRequestLock);
    TMREWSRequest* request = aClient.fActiveRequest;
    auto it = std::find(fActiveRequests.begin(), fActiveRequests.end(), request);
    if (it != fActiveRequests.end()) {
      fActiveRequests.erase(it);
    } else {
      LogFatal("TMREWSynchronizer tries to remove an unknown request %d %s",
               {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&aClient)), aClient.fName});
    }
    aClient.fActiveRequest = nullptr;
    // The event is moved out before the request is deleted, so the client's next Begin can use it
    // again.
    if (request && request->Event) aClient.fSpareEvent = std::move(request->Event);
    delete request;
    // The arbiter only has something to decide while requests wait: with none waiting, the next
    // request wakes it anyway, so an idle arbiter is left asleep.
    if (fRequests.empty()) return;
  }
  // Needed, for example, when the last reader leaves and a writer waits: nothing else would wake
  // the arbiter for it.
  fRequestEvent->Set();
}

void TMREWSynchronizer::Execute() {
  while (!CheckTerminated()) {
    fRequestEvent->Wait(platform::kInfinite);
    if (CheckTerminated()) break;
    // Granted requests are told after the lock is released, so that a woken client never runs
    // into it. A granted request stays alive until its client has been told: only that client
    // ends it.
    std::vector<platform::Event*> granted;
    std::unique_lock<std::mutex> g(fRequestLock);
    // The caller must hold fRequestLock and have a request waiting. fActiveRequest is set before
    // the event, because the woken client may end the request at once and RemoveRequest looks it
    // up there.
    auto grantHead = [&] {
      TMREWSRequest* r = fRequests.front();
      fRequests.erase(fRequests.begin());
      fActiveRequests.push_back(r);
      r->Client->fActiveRequest = r;
      granted.push_back(r->Event.get());
    };
    if (fAction == TMREWSAction::acWrite) {
      // A write needs the active list empty, so one pass grants at most one writer.
      if (!fRequests.empty() && fActiveRequests.empty()) {
        if (fRequests.front()->Action == TMREWSAction::acWrite) {
          grantHead();
        } else {
          fAction = TMREWSAction::acRead;
          // The arbiter wakes itself, because the changed phase is only acted on in the next pass
          // and no other call may come.
          fRequestEvent->Set();
        }
      }
    } else {
      while (!fRequests.empty() && fRequests.front()->Action == TMREWSAction::acRead) grantHead();
      // With read, read, write, read waiting, the first two are granted together and the last
      // stays behind the writer. The phase changes only after both have ended.
      if (fActiveRequests.empty() && !fRequests.empty()) {
        fAction = TMREWSAction::acWrite;
        fRequestEvent->Set();
      }
    }
    g.unlock();
    for (platform::Event* e : granted) e->Set();
  }
}

}  // namespace vm
