/*
 * Turns group operations into library calls and brings the answers back to the callers. Each
 * operation goes through Submit, which enters a request with its callback in fRequestList;
 * operations on fonts first pass through SendIdList, which builds the payload. The library answers
 * through HandleReady with the request id, RequestReady finds the request and reads the set, and
 * Deliver runs the callback. RequestFailed joins the same path with an error in place of a set. A
 * request whose callback was cleared is still freed when its answer comes.
 */
#include "app/typara/groupmanager.h"

#include "common/utils/garbagecollector.h"

namespace vm::typara {

void TTyparaGroupManager::Load(IVMKDSClient* aClient) { BindInterface(aClient, IID_IGlintGroupManager, fGroupManager); }

void TTyparaGroupManager::Stop() {
  Log("Received request to abort all group requests");
  // The empty callback addresses all pending requests, whoever made them.
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaGroupManager::Unload() { fGroupManager.reset(); }

template <class F>
int32_t TTyparaGroupManager::Submit(const char* aOperation, TGroupManagerReadyCallBack aCallback, F&& aLibraryCall) {
  // Asked before the request exists, so a failure here leaves nothing in the request list.
  IGlintGroupManager* groups = Bound(fGroupManager, aOperation);
  auto request = std::make_unique<TGroupManagerRequest>();
  request->Callback = aCallback;
  // The library call runs inside the list's Submit and yields the id under which the answer comes
  // back to HandleReady.
  const int32_t id = fRequestList.Submit(std::move(request), [&] { return aLibraryCall(groups); });
  Log("%s requested. RequestId: %d", {std::string(aOperation), id});
  return id;
}

template <class F>
int32_t TTyparaGroupManager::SendIdList(TCardinalList& aFontIds, std::initializer_list<uint32_t> aTail, F&& aSend) {
  // Fonts 5 and 6 with the tail 1, 9 are sent as 5, 6, 1, 9; the remembered count of 2 then cuts
  // the list back to the fonts. The guard exists before the first Add, so an exception in
  // Serialize or in the send restores the list too.
  const size_t count = aFontIds.Count();
  struct TRestore {
    TCardinalList& list;
    size_t count;
    ~TRestore() { list.SetCount(count); }
  } restore{aFontIds, count};
  for (uint32_t value : aTail) aFontIds.Add(value);
  // A local buffer: the pointer passed to the library is valid only for the length of the call.
  const std::string bytes = aFontIds.Serialize();
  return aSend(bytes);
}

int32_t TTyparaGroupManager::RequestGroupList(TGroupManagerReadyCallBack aCallback) {
  return Submit("RequestGroupList", aCallback,
                [&](IGlintGroupManager* g) { return g->IRequestList(&HandleReady, this); });
}

int32_t TTyparaGroupManager::AddGroup(uint32_t aParentGroupId, TGroupItem& aGroup,
                                      TGroupManagerReadyCallBack aCallback) {
  // Written into the caller's own item, which keeps the parent's id as its GroupID after the call.
  aGroup.GroupID = aParentGroupId;
  const std::string bytes = aGroup.Serialize();
  return Submit("AddGroup", aCallback, [&](IGlintGroupManager* g) {
    return g->IAddGroup(&HandleReady, this, bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

int32_t TTyparaGroupManager::ModGroup(const TGroupItem& aGroup, TGroupManagerReadyCallBack aCallback) {
  const std::string bytes = aGroup.Serialize();
  return Submit("ModGroup", aCallback, [&](IGlintGroupManager* g) {
    return g->IModGroup(&HandleReady, this, bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

int32_t TTyparaGroupManager::DelGroup(int32_t aGroupId, TGroupManagerReadyCallBack aCallback) {
  return Submit("DelGroup", aCallback,
                [&](IGlintGroupManager* g) { return g->IDelGroup(&HandleReady, this, aGroupId); });
}

int32_t TTyparaGroupManager::MoveGroup(int32_t aSource, int32_t aDestination, uint8_t aOperation,
                                       TGroupManagerReadyCallBack aCallback) {
  return Submit("MoveGroup", aCallback, [&](IGlintGroupManager* g) {
    return g->IMoveGroup(&HandleReady, this, aSource, aDestination, aOperation);
  });
}

int32_t TTyparaGroupManager::AddToGroup(uint32_t aGroupId, TCardinalList& aFontIds,
                                        TGroupManagerReadyCallBack aCallback) {
  return SendIdList(aFontIds, {aGroupId}, [&](const std::string& aBytes) {
    return Submit("AddToGroup", aCallback, [&](IGlintGroupManager* g) {
      return g->IAddToGroup(&HandleReady, this, aBytes.data(), static_cast<int32_t>(aBytes.size()));
    });
  });
}

int32_t TTyparaGroupManager::DelFromGroup(uint32_t aGroupId, bool aRecursive, TCardinalList& aFontIds,
                                          TGroupManagerReadyCallBack aCallback) {
  // The tail's order is the wire order: the flag comes first and the group last.
  return SendIdList(aFontIds, {aRecursive ? 1u : 0u, aGroupId}, [&](const std::string& aBytes) {
    return Submit("DelFromGroup", aCallback, [&](IGlintGroupManager* g) {
      return g->IDelFromGroup(&HandleReady, this, aBytes.data(), static_cast<int32_t>(aBytes.size()));
    });
  });
}

int32_t TTyparaGroupManager::MoveToGroup(uint32_t aSourceGroupId, uint32_t aDestGroupId, bool aRecursive,
                                         TCardinalList& aFontIds, TGroupManagerReadyCallBack aCallback) {
  // Moving font 5 from group 3 to group 8 without recursion sends 5, 0, 3, 8.
  return SendIdList(aFontIds, {aRecursive ? 1u : 0u, aSourceGroupId, aDestGroupId}, [&](const std::string& aBytes) {
    return Submit("MoveToGroup", aCallback, [&](IGlintGroupManager* g) {
      return g->IMovToGroup(&HandleReady, this, aBytes.data(), static_cast<int32_t>(aBytes.size()));
    });
  });
}

int32_t TTyparaGroupManager::PasteGroupFonts(uint32_t aTargetGroupId, const std::function<bool(uint32_t)>& aFontKnown,
                                             const std::function<bool(uint32_t)>& aGroupKnown,
                                             TGroupManagerReadyCallBack aCallback) {
  TCardinalList fonts;
  TGroupPasteAction action = TGroupPasteAction::gpaNone;
  TGroupViewData source;
  if (!TTY4ClipBoard::Instance().PasteGetGroupFonts(fonts, action, source)) {
    Log("Nothing to paste: the clipboard holds no group fonts");
    return -1;
  }
  // One unknown font drops the whole paste, so a paste is never carried out in part. A missing
  // aFontKnown counts as "not known".
  for (uint32_t id : fonts) {
    if (!aFontKnown || !aFontKnown(id)) {
      Log("Pasted font %d is not known: the paste is ignored", {static_cast<int64_t>(id)});
      return -1;
    }
  }
  if (!aGroupKnown || !aGroupKnown(aTargetGroupId)) return -1;
  // A copy leaves before the source group is looked at, so fonts may be copied even when their
  // source group is unknown.
  if (action == TGroupPasteAction::gpaCopy) return AddToGroup(aTargetGroupId, fonts, aCallback);
  const auto sourceId = static_cast<uint32_t>(source.GroupId);
  if (sourceId == aTargetGroupId || !aGroupKnown(sourceId)) {
    Log("Pasted source group %d is not known or is the target: the paste is ignored", {source.GroupId});
    return -1;
  }
  // fonts is a local list; that is enough because SendIdList serializes it before the call
  // returns.
  return MoveToGroup(sourceId, aTargetGroupId, source.Recursive, fonts, aCallback);
}

void TTyparaGroupManager::AbortRequests(const TGroupManagerReadyCallBack& aCallback) {
  // An empty callback would reach Abort as it does in Stop and clear the requests of other callers
  // as well.
  if (!aCallback) return;
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaGroupManager::HandleReady(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize) {
  // aUserData is the this pointer given with each library call, so the module has to outlive its
  // pending requests.
  static_cast<TTyparaGroupManager*>(aUserData)->RequestReady(aRequestId, aSetData, aSetSize);
}

void TTyparaGroupManager::RequestReady(int32_t aRequestId, const void* aSetData, int32_t aSetSize) {
  TGroupManagerRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("View ready that was not requested??");
  // Nobody waits for this answer any more, so it is dropped without being read.
  if (!fRequestList.CallbackOf(request)) {
    fRequestList.Free(request);
    return;
  }
  auto parms = std::make_unique<TTyparaGroupManagerReadyParms>(this, aRequestId);
  // A size of 0 is a valid answer and leaves the set empty. A positive size with no data, or data
  // that cannot be read, is an error; the request is freed first because RaiseError leaves the
  // method.
  if (aSetSize > 0 && (aSetData == nullptr || !parms->fDataSet->DeSerialize(aSetData, aSetSize))) {
    fRequestList.Free(request);
    RaiseError(SafeFormat("The answer to group request %d cannot be read", {aRequestId}));
  }
  Deliver(request, std::move(parms));
}

bool TTyparaGroupManager::RequestFailed(int32_t aRequestId, const std::string& aMessage) {
  TGroupManagerRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) return false;
  // No check for a cleared callback is needed here: Deliver reports that case as false.
  auto parms = std::make_unique<TTyparaGroupManagerReadyParms>(this, aRequestId);
  parms->fFailed = true;
  parms->fError = aMessage;
  return Deliver(request, std::move(parms));
}

bool TTyparaGroupManager::Deliver(TGroupManagerRequest* aRequest, std::unique_ptr<TTyparaGroupManagerReadyParms> aParms) {
  // Freed on the collector's thread once the delivery is over, whatever happens.
  struct TCollect {
    std::unique_ptr<TTyparaGroupManagerReadyParms> parms;
    ~TCollect() { TGarbageCollector::Collect(std::move(parms)); }
  } answer{std::move(aParms)};
  // The callback below uses parms by reference while answer owns it, so the callback must be over
  // before the list's Deliver returns.
  TTyparaGroupManagerReadyParms& parms = *answer.parms;
  return fRequestList.Deliver(fSyncLock, aRequest, "TViewGenerator.RequestReady",
                              [&](const TGroupManagerReadyCallBack& aCallback) {
                                // Cleared before the call and then passed as aAccepted, so a
                                // receiver that does not touch it has declined the set.
                                parms.fKeepSet = false;
                                aCallback(&parms, parms.fKeepSet);
                              });
}

}  // namespace vm::typara
