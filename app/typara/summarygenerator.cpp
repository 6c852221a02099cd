/*
 * Turns lists of font ids into requests to the service library and gives the parsed answers to the
 * callers' callbacks. RequestSummary wraps a single id and goes through RequestSummaries, which
 * files a request holding the callback in fRequestList. The library answers through HandleReady,
 * and RequestReady matches the id, parses the bytes and delivers the result under fSyncLock. Load
 * has to bind the interface before a request is made, and Unload lets it go.
 */
#include "app/typara/summarygenerator.h"

#include "common/utils/exceptionhandler.h"
#include "common/utils/garbagecollector.h"

namespace vm::typara {

void TTyparaSummaryGenerator::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintSummaryGenerator, fGenerator);
}

void TTyparaSummaryGenerator::Stop() {
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaSummaryGenerator::Unload() { fGenerator.reset(); }

int32_t TTyparaSummaryGenerator::RequestSummaries(const TCardinalList& aFontIds, TSummaryBlocks aBlocks,
                                                  TSummaryGeneratorReadyCallback aCallBack) {
  if (aFontIds.Count() == 0) return -1;
  IGlintSummaryGenerator* generator = Bound(fGenerator, "RequestSummaries");
  const std::string ids = aFontIds.Serialize();
  auto request = std::make_unique<TTyparaSummaryGeneratorRequest>();
  // Set before Submit, since the answer comes on another thread and may arrive before this method
  // returns.
  request->Callback = aCallBack;
  const int32_t id = fRequestList.Submit(std::move(request), [&] {
    // The library gets this as user data and a pointer into ids, a local string, so those bytes
    // last only until this method returns.
    return generator->RequestSummaries(&HandleReady, aBlocks.Bits(), this, ids.data(), static_cast<int32_t>(ids.size()));
  });
  Log("Requested %d summaries. RequestId: %d", {static_cast<int32_t>(aFontIds.Count()), id});
  return id;
}

int32_t TTyparaSummaryGenerator::RequestSummary(uint32_t aFontId, TSummaryBlocks aBlocks,
                                                TSummaryGeneratorReadyCallback aCallBack) {
  if (aFontId == 0) RaiseError("TTyparaSummaryGenerator.RequestSummary aFontId = 0");
  TCardinalList ids;
  ids.Add(aFontId);
  return RequestSummaries(ids, aBlocks, aCallBack);
}

void TTyparaSummaryGenerator::AbortRequests(const TSummaryGeneratorReadyCallback& aCallback) {
  // Stop passes an empty callback to abort the whole list, so one from a caller must not get
  // through to Abort.
  if (!aCallback) return;
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaSummaryGenerator::HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaSummaryGenerator*>(aUserData)->RequestReady(aRequestId, aData, aDataSize);
}

void TTyparaSummaryGenerator::RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  TTyparaSummaryGeneratorRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("Preview ready that was not requested??");
  // An aborted request keeps its place in the list without a callback until its answer comes; it
  // is released here, before any parsing.
  if (!fRequestList.CallbackOf(request)) {
    fRequestList.Free(request);
    return;
  }
  // Freed on the collector's thread once the delivery is over, whatever happens.
  struct TCollect {
    std::unique_ptr<TSummaryGeneratorReadyParams> parms;
    ~TCollect() { TGarbageCollector::Collect(std::move(parms)); }
  } answer{std::make_unique<TSummaryGeneratorReadyParams>(this, aRequestId)};
  TSummaryGeneratorReadyParams& parms = *answer.parms;
  try {
    // A null pointer is accepted only together with size 0.
    if (aDataSize < 0 || (aDataSize > 0 && aData == nullptr)) RaiseError("negative size");
    parms.fSummaries.DeSerialize(aData, aDataSize);
  } catch (const std::exception& e) {
    // Deliver is not reached on this path, so the request has to leave the list here.
    fRequestList.Free(request);
    RaiseError(SafeFormat("The answer to summary request %d cannot be read: %s", {aRequestId, std::string(e.what())}));
  }
  parms.fSummaries.ValidateResources();
  fRequestList.Deliver(fSyncLock, request, "TSummaryGenerator.RequestReady",
                       [&](const TSummaryGeneratorReadyCallback& aCallBack) {
                         parms.fKeepData = false;
                         try {
                           aCallBack(&parms, parms.fKeepData);
                         } catch (const std::exception& e) {
                           // A callback may accept and then throw; the answer then counts as not
                           // accepted.
                           parms.fKeepData = false;
                           TExceptionHandler::StoreException(
                               std::string("TTyparaSummaryGenerator.RequestReady raised an exception: ") + e.what());
                         }
                       });
}

}  // namespace vm::typara
