#include "app/typara/previewgenerator.h"

#include "common/lists/cardinallist.h"

namespace vm::typara {

void TTyparaPreviewGenerator::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintPreviewGenerator, fGenerator);
}

void TTyparaPreviewGenerator::Stop() {
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaPreviewGenerator::Unload() { fGenerator.reset(); }

int32_t TTyparaPreviewGenerator::RequestPreview(uint32_t aCollectionId, TTyparaPreviewGeneratorReadyCallback aCallBack) {
  if (aCollectionId == 0) RaiseError("TPreviewGenerator.RequestPreview aCollectionId = 0");
  return Send(aCollectionId, aCallBack);
}

int32_t TTyparaPreviewGenerator::RequestPreview(uint32_t aCollectionId, bool aIsPost,
                                                TTyparaPreviewGeneratorReadyCallback aCallBack) {
  if (aCollectionId == 0) RaiseError("TPreviewGenerator.RequestPreview (POST) aCollectionId = 0");
  return Send(aIsPost ? 0u - aCollectionId : aCollectionId, aCallBack);
}

int32_t TTyparaPreviewGenerator::Send(uint32_t aListValue, TTyparaPreviewGeneratorReadyCallback aCallBack) {
  IGlintPreviewGenerator* generator = Bound(fGenerator, "RequestPreview");
  const std::string ids = TCardinalList{aListValue}.Serialize();
  auto request = std::make_unique<TTyparaPreviewGeneratorRequest>();
  request->Callback = aCallBack;
  const int32_t id = fRequestList.Submit(std::move(request), [&] {
    return generator->RequestPreviews(&HandleReady, this, ids.data(), static_cast<int32_t>(ids.size()));
  });
  Log("Requested preview of %u. RequestId: %d", {aListValue, id});
  return id;
}

void TTyparaPreviewGenerator::AbortRequests(const TTyparaPreviewGeneratorReadyCallback& aCallback) {
  if (!aCallback) return;
  auto guard = fRequestList.LockGuard();
  for (int32_t i = 0; i < fRequestList.Count(); ++i) {
    TTyparaPreviewGeneratorRequest& request = *fRequestList.Items(i);
    if (request.Callback.Code() != aCallback.Code()) continue;
    Log("Aborting request at index %d", {i});
    request.Callback = {};
  }
}

int32_t TTyparaPreviewGenerator::PendingCount() {
  auto guard = fRequestList.LockGuard();
  return fRequestList.Count();
}

void TTyparaPreviewGenerator::HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaPreviewGenerator*>(aUserData)->RequestReady(aRequestId, aData, aDataSize);
}

void TTyparaPreviewGenerator::RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  TTyparaPreviewGeneratorRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("Preview ready that was not requested??");
  if (!fRequestList.CallbackOf(request)) {
    Log("Preview %d was aborted; its answer is dropped", {aRequestId});
    fRequestList.Free(request);
    return;
  }
  TTyparaPreviewGeneratorReadyParms parms(this, aRequestId);
  try {
    if (aDataSize < 0 || (aDataSize > 0 && aData == nullptr)) RaiseError("malformed answer");
    parms.fPreviews->DeSerialize(aData, aDataSize);
  } catch (const std::exception& e) {
    fRequestList.Free(request);
    RaiseError(SafeFormat("The answer to preview request %d cannot be read: %s", {aRequestId, std::string(e.what())}));
  }
  // Removes and frees the request afterwards, also when the callback raised.
  fRequestList.Deliver(fSyncLock, request, "TPreviewGenerator.RequestReady",
                       [&](const TTyparaPreviewGeneratorReadyCallback& aCallBack) {
                         parms.fKeepData = false;
                         aCallBack(&parms, parms.fKeepData);
                       });
}

}  // namespace vm::typara
