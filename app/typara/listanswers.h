#pragma once
// The request pattern of the modules whose every answer is one buffer holding a result set (the
// plug-in list, the registry issues, the ignored fonts): requests kept by id, the answer read on
// the library thread into the module's params, handed to the caller's callback on the main thread
// one answer at a time, and the params freed at once on the library thread afterwards (with
// whatever the callback did not take).
//
// A short or malformed answer is logged and dropped with its request; an answer that matches no
// pending request raises the module's error ("View ready that was not requested??"), which the
// library's node logs.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/tymodule.h"
#include "service/db/virtualset.h"

namespace vm::typara {

template <class P>
class TListAnswers {
 public:
  // aAccepted starts false; a callback that keeps what the params hold moves it out and sets it.
  using TCallBack = TMethod<void(P* aParms, bool& aAccepted)>;
  struct TRequest {
    int32_t RequestId = 0;
    TCallBack Callback;
  };

  explicit TListAnswers(TTyparaClientModule& aOwner) : fOwner(aOwner) {}

  // aLibraryCall returns the library's request id.
  template <class F>
  int32_t Submit(const TCallBack& aCallBack, F&& aLibraryCall) {
    auto request = std::make_unique<TRequest>();
    request->Callback = aCallBack;
    return fRequests.Submit(std::move(request), std::forward<F>(aLibraryCall));
  }

  // Clears the callback of every pending request made with aCallBack (same method, same object);
  // an empty aCallBack clears them all.
  void Abort(const TCallBack& aCallBack) {
    fRequests.Abort(aCallBack, [&](int32_t aIndex) { fOwner.Log("Aborting request at index %d", {aIndex}); });
  }

  // The library's answer (library thread). aRead(aParms, set) fills the params from the set that
  // was read and returns an empty text, or says why the set does not fit.
  template <class R>
  void Ready(int32_t aRequestId, const void* aData, int32_t aSize, const char* aSyncName, R&& aRead) {
    TRequest* request = fRequests.Find(aRequestId);
    if (request == nullptr) fOwner.RaiseError("View ready that was not requested??");
    if (!fRequests.CallbackOf(request)) {
      fOwner.Log("The callback of request %d is cleared; its answer is dropped", {aRequestId});
      fRequests.Free(request);
      return;
    }
    auto parms = std::make_unique<P>(aRequestId);
    std::string problem;
    auto set = std::make_unique<TVirtualResultSet>();
    if (aSize < 0 || (aData == nullptr && aSize > 0)) {
      problem = "its size is " + std::to_string(aSize);
    } else if (aSize > 0 && !set->DeSerialize(aData, aSize)) {
      problem = "it is malformed";
    } else {
      problem = aRead(*parms, std::move(set));
    }
    if (!problem.empty()) {
      fOwner.LogError(SafeFormat("The answer to request %d cannot be read (%s); dropped", {aRequestId, problem}));
      fRequests.Free(request);
      return;
    }
    fRequests.Deliver(fSyncLock, request, aSyncName, [&](const TCallBack& aCallBack) {
      bool accepted = false;
      aCallBack(parms.get(), accepted);
      parms->Accepted(accepted);
    });
  }

  int32_t Pending() const { return fRequests.Count(); }

 private:
  TTyparaClientModule& fOwner;
  mutable TModuleRequestList<TRequest> fRequests;
  std::mutex fSyncLock;  // one answer at a time on its way to the main thread
};

// The params of the registry issue and ignored fonts answers: the set as it came.
template <class M>
class TListSetParms {
 public:
  explicit TListSetParms(int32_t aRequestId) : fRequestId(aRequestId) {}
  int32_t RequestId() const { return fRequestId; }
  TVirtualResultSet* DataSet() const { return fDataSet.get(); }
  // Takes the set (the callback then sets aAccepted).
  std::unique_ptr<TVirtualResultSet> TakeDataSet() { return std::move(fDataSet); }
  void Accepted(bool aAccepted) { fKeepSet = aAccepted; }
  bool KeepSet() const { return fKeepSet; }

  std::unique_ptr<TVirtualResultSet> fDataSet;

 private:
  int32_t fRequestId;
  bool fKeepSet = false;
};

// aRead of a set answer: keeps the set when it has at least aColumns columns (or no columns at all:
// an empty answer).
template <class P>
std::string KeepSetOf(P& aParms, std::unique_ptr<TVirtualResultSet> aSet, int32_t aColumns) {
  if (aSet->ColumnCount() != 0 && aSet->ColumnCount() < aColumns)
    return "it has " + std::to_string(aSet->ColumnCount()) + " columns instead of " + std::to_string(aColumns);
  aParms.fDataSet = std::move(aSet);
  return {};
}

}  // namespace vm::typara
