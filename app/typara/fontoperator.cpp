/*
 * Builds font operations step by step on one library request object and tells the code that asked
 * when each is done. Start must obtain that object before BeginUpdate, the Add calls and then
 * EndUpdate or EndUpdateAbort can use it, and successive operations share it. EndUpdateCallback
 * puts a pending request into fRequestList; the library's answer comes back through
 * HandlePerformed to OperationReady, which finds the request by its id. Feedback batches take a
 * separate path, through HandleFeedback to FeedbackReady and on to fOnFeedback. Both static
 * handlers receive this object as their user data.
 */
#include "app/typara/fontoperator.h"

namespace vm::typara {

// Several operations share one verb, so the text cannot be mapped back to an operation; a value
// not listed gives an empty string.
std::string FontOperationVerb(TFontOperation aOperation) {
  switch (aOperation) {
    case foInstall:
    case foInstallSmart: return "install";
    case foLoad: return "load";
    case foLoadTemp: return "temporary load";
    case foUninstall: return "uninstall";
    case foIgnoreFromTY: return "ignore";
    case foDeleteFromFS:
    case foDeleteFromTY:
    case foDeleteFromAll:
    case foDeleteSelRes:
    case foDeleteSelResRec: return "delete";
    case foRegistryFix: return "fix registry issue";
    case foRemoveErrRes: return "delete resource";
    case foMoveFonts:
    case foMoveFontsRec: return "move";
    case foCopyFonts: return "copy";
    default: return "";
  }
}

void TTyparaFontOperator::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintFontOperator, fFontOperator);
}

void TTyparaFontOperator::Start() {
  IGlintFontOperator* op = Bound(fFontOperator, "Start");
  fFontOperation.reset();
  // A call that reports success but leaves the pointer empty counts as a failure too, because the
  // later building steps all work on this object.
  if (!op->NewRequest(fFontOperation.put()) || !fFontOperation) RaiseError("Start: the library gave no operation");
  op->SetFeedbackCallback(&HandleFeedback, this);
}

void TTyparaFontOperator::Stop() {
  // The library has held a bare pointer to this object since Start, so it is withdrawn here. The
  // test lets Stop run when no interface was bound.
  if (fFontOperator) fFontOperator->SetFeedbackCallback(nullptr, nullptr);
  fFontOperation.reset();
}

void TTyparaFontOperator::Unload() { fFontOperator.reset(); }

IGlintFontOperatorRequest* TTyparaFontOperator::Builder(const char* aOperation) const {
  return Bound(fFontOperation, aOperation);
}

void TTyparaFontOperator::BeginUpdate(TFontOperation aOperation) { Builder("BeginUpdate")->BeginOperation(aOperation); }
void TTyparaFontOperator::AddFontId(uint32_t aId) { Builder("AddFontId")->AddFontId(aId); }
void TTyparaFontOperator::AddFontIds(const TCardinalList& aIds) {
  for (uint32_t id : aIds) AddFontId(id);
}
void TTyparaFontOperator::AddGroupId(uint32_t aId) { Builder("AddGroupId")->AddGroupId(aId); }
void TTyparaFontOperator::AddGroupIds(const TCardinalList& aIds) {
  for (uint32_t id : aIds) AddGroupId(id);
}
void TTyparaFontOperator::AddFontGroupId(uint32_t aId) { Builder("AddFontGroupId")->AddGroupFontId(aId); }
void TTyparaFontOperator::AddRegIssueId(uint32_t aId) { Builder("AddRegIssueId")->AddRegistryIssueId(aId); }
void TTyparaFontOperator::AddRegIssueIds(const TCardinalList& aIds) {
  for (uint32_t id : aIds) AddRegIssueId(id);
}
void TTyparaFontOperator::AddErrResId(uint32_t aId) { Builder("AddErrResId")->AddResourceId(aId); }
void TTyparaFontOperator::AddErrResIds(const TCardinalList& aIds) {
  for (uint32_t id : aIds) AddErrResId(id);
}
void TTyparaFontOperator::AddCollectionId(uint32_t aId) { Builder("AddCollectionId")->AddCollectionId(aId); }
void TTyparaFontOperator::AddCollectionIds(const TCardinalList& aIds) {
  for (uint32_t id : aIds) AddCollectionId(id);
}

// With an empty callback, OperationReady just frees the request and nobody is told that the
// operation is done.
int32_t TTyparaFontOperator::EndUpdate() { return EndUpdateCallback({}); }

int32_t TTyparaFontOperator::EndUpdateCallback(TFontOperatorReady aCallback) {
  IGlintFontOperatorRequest* builder = Builder("EndUpdate");
  auto request = std::make_unique<TFontOperatorRequest>();
  request->Callback = aCallback;
  // The operation is started from inside Submit, so the list gets the request and the value
  // EndOperation returns in one step.
  return fRequestList.Submit(std::move(request), [&] { return builder->EndOperation(&HandlePerformed, this); });
}

void TTyparaFontOperator::EndUpdateAbort() { Builder("EndUpdateAbort")->AbortOperation(); }

void TTyparaFontOperator::AbortRequest(const TFontOperatorReady& aCallback) {
  // An empty callback is what AbortAllRequests hands to the list to mean every request, so letting
  // one through here would abort the requests of all callers.
  if (!aCallback) return;
  Log("Received request to abort operator requests for callback: %.8x",
      {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aCallback.Object()))});
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaFontOperator::AbortAllRequests() {
  Log("Received request to abort all operator requests");
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaFontOperator::HandlePerformed(void* aUserData, int32_t aRequestId, int32_t /*aResult*/) {
  static_cast<TTyparaFontOperator*>(aUserData)->OperationReady(aRequestId);
}

void TTyparaFontOperator::HandleFeedback(void* aUserData, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaFontOperator*>(aUserData)->FeedbackReady(aData, aDataSize);
}

void TTyparaFontOperator::OperationReady(int32_t aRequestId) {
  Log("Received a ready operation with ID: %d", {aRequestId});
  TFontOperatorRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("Operation ready that was not requested??");
  Log("A requested operation is ready. RequestId: %d", {aRequestId});
  if (!fRequestList.CallbackOf(request)) {
    fRequestList.Free(request);
    return;
  }
  fRequestList.Deliver(fOpReadyLock, request, "TTyparaFontOperator.OnOpReady",
                       [](const TFontOperatorReady& aCallback) { aCallback(); });
}

void TTyparaFontOperator::FeedbackReady(const void* aData, int32_t aDataSize) {
  // fFeedbackData is shared by all batches, so the lock is held from decoding until the listener
  // has been served.
  std::lock_guard<std::mutex> guard(fFeedbackLock);
  // Empties the set on every way out, early returns and exceptions included. It is declared after
  // the guard and so destroyed before it, which keeps the clearing under the lock.
  struct TEmpty {
    TVirtualResultSet& set;
    ~TEmpty() { set.Clear(); }
  } empty{fFeedbackData};
  // The size is tested first, so a negative one never reaches DeSerialize.
  if (aDataSize < 0 || !fFeedbackData.DeSerialize(aData, aDataSize)) {
    LogError(SafeFormat("A feedback batch of %d bytes cannot be read; dropped", {aDataSize}));
    return;
  }
  // Only too few columns drop the batch; one with 5 columns is passed on.
  if (fFeedbackData.ColumnCount() < 4) {
    LogError(SafeFormat("A feedback batch has %d columns instead of 4; dropped", {fFeedbackData.ColumnCount()}));
    return;
  }
  // The listener gets a pointer to the shared set, not a copy, and the set is cleared when this
  // method returns, so it must copy whatever it wants to keep. fOnFeedback is tested inside the
  // synchronized call, right before its use.
  TThreadEx::Synchronize(
      [this] {
        if (fOnFeedback) fOnFeedback(&fFeedbackData);
      },
      "TTyparaFontOperator.FeedbackReady");
}

// Returns a bit set: 1 for copy, 2 for move, 0 when no drop is allowed. Moving is possible only
// from kind 0 to kind 0 or among kinds 2 and 3: source 2 onto target 3 gives 3, source 1 onto
// target 3 gives 1, and target 1 gives 0 for any source.
int32_t GetAllowedDropOperations(int32_t aSourceKind, int32_t aTargetKind) {
  constexpr int32_t kCopy = 1, kMove = 2;
  switch (aTargetKind) {
    case 0:
      // Any source other than 0 may be copied here, even a kind that the other cases do not know.
      return aSourceKind == 0 ? kCopy | kMove : kCopy;
    case 2:
    case 3:
      if (aSourceKind == 0 || aSourceKind == 1) return kCopy;
      if (aSourceKind == 2 || aSourceKind == 3) return kCopy | kMove;
      return 0;
    default:
      return 0;
  }
}

}  // namespace vm::typara
