#pragma once
// TMREWSynchronizer: a multi-reader, exclusive-writer synchroniser whose admission decisions are
// taken by an arbiter thread of its own. Requests are admitted in arrival order; consecutive read
// requests are admitted together; a writer waits until every granted reader has finished, and a
// reader that arrives behind a waiting writer waits for that writer. No time-outs, no priorities
// (the priority and duration bytes are recorded for diagnostics only).
//
// Each user takes a named TMREWSClient from the synchroniser; a client is used by one thread at a
// time, and one thread holds or waits for at most one access per synchroniser.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/threading/threadex.h"

namespace vm {

VM_EXCEPTION(EMREWSynchronizerException, Exception);

enum class TMREWSAction : uint8_t { acRead, acWrite };

class TMREWSClient;
class TMREWSynchronizer;

struct TMREWSRequest {
  TMREWSAction Action = TMREWSAction::acRead;
  TMREWSClient* Client = nullptr;
  uint8_t Duration = 0;
  std::unique_ptr<platform::Event> Event;  // signalled by the arbiter to grant the request
  uint8_t Priority = 0;
};

// The synchroniser's queue of waiting requests and its list of granted ones: plain lists in
// arrival order that do not own their requests.
using TMREWSRequestList = std::vector<TMREWSRequest*>;

class TMREWSClient : public TObjectEx {
  VM_CLASS(TMREWSClient, EMREWSynchronizerException)
  std::string_view LogTagName() const override { return "TMREWSynchronizer"; }

  TMREWSClient(TMREWSynchronizer& aSynchronizer, std::string aName);
  ~TMREWSClient() override;

  void BeginRead(uint8_t aPriority, uint8_t aDuration);
  void BeginWrite(uint8_t aPriority, uint8_t aDuration);
  void EndRead();
  void EndWrite();

  const std::string& Name() const { return fName; }
  bool IsReading() const { return fIsReading; }
  bool IsWriting() const { return fIsWriting; }
  int32_t ReadCount() const { return fReadCount; }
  int32_t WriteCount() const { return fWriteCount; }
  uint32_t ThreadId() const { return fThreadId.load(std::memory_order_relaxed); }

 private:
  friend class TMREWSynchronizer;
  void Begin(TMREWSAction aAction, uint8_t aPriority, uint8_t aDuration);
  std::string LockName() const;

  bool fIsReading = false;
  bool fIsWriting = false;
  std::string fName;
  int32_t fReadCount = 0;
  int32_t fWriteCount = 0;
  TMREWSynchronizer& fSynchronizer;
  // Written by the client's own thread, read by other threads' AddRequest (which look for a thread
  // that already waits): atomic, since the client clears it before taking the synchroniser's lock.
  std::atomic<uint32_t> fThreadId{0};
  TMREWSRequest* fActiveRequest = nullptr;  // set by the arbiter under fRequestLock
  // The grant event of the last ended request, for the next one (set under fRequestLock, taken by
  // the client's own thread while it has no request).
  std::unique_ptr<platform::Event> fSpareEvent;
};

class TMREWSynchronizer final : public TThreadEx {
  VM_CLASS(TMREWSynchronizer, EMREWSynchronizerException)
  std::string_view LogTagName() const override { return "TMREWSynchronizer"; }

  // The arbiter thread is named "TMREWSynchronizer:<aName>" (plus ".@" and the address).
  explicit TMREWSynchronizer(std::string_view aName);
  ~TMREWSynchronizer() override;

  // The caller owns and frees the client.
  std::unique_ptr<TMREWSClient> NewClient(std::string_view aName);
  std::unique_ptr<TMREWSClient> NewClient(std::string_view aFormat, FormatArgs aArgs);

  // Queues a request (takes ownership); raises when the client's thread already holds or waits.
  void AddRequest(TMREWSRequest* aRequest);
  // Ends the client's granted request and frees it.
  void RemoveRequest(TMREWSClient& aClient);

  // "TMREWSynchronizer:<name>", the prefix of the database-lock names of its clients.
  const std::string& SyncName() const { return fSyncName; }
  // The number of requests that wait to be granted now.
  size_t WaitingCount() {
    std::lock_guard guard(fRequestLock);
    return fRequests.size();
  }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::string fSyncName;
  TMREWSAction fAction = TMREWSAction::acRead;
  TMREWSRequestList fRequests;        // waiting, arrival order
  TMREWSRequestList fActiveRequests;  // granted
  std::mutex fRequestLock;  // guards fRequests, fActiveRequests, fAction and the clients' fActiveRequest
  std::unique_ptr<platform::Event> fRequestEvent;  // wakes the arbiter
  std::mutex fClientLock;  // serialises client creation
};

}  // namespace vm
