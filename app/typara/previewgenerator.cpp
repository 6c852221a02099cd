/*
 * Fetches font previews from the service asynchronously. A request passes an id check, is entered
 * in the request list and goes to the library; the answer returns on a library thread, is decoded
 * there and then queued for the main thread. The request list ties the two halves together by
 * request id, and an aborted request stays in it until its answer arrives. Load must come before
 * any request, and Unload ends delivery.
 */
#include "app/typara/previewgenerator.h"

#include "common/lists/cardinallist.h"

namespace vm::typara {

void TTyparaPreviewGenerator::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintPreviewGenerator, fGenerator);
  fRequestList.OpenDeliveries();
}

void TTyparaPreviewGenerator::Stop() {
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaPreviewGenerator::Unload() {
  fGenerator.reset();
  fRequestList.CloseDeliveries();  // answers still queued reach nobody
}

int32_t TTyparaPreviewGenerator::RequestPreview(uint32_t aCollectionId, TTyparaPreviewGeneratorReadyCallback aCallBack) {
  if (aCollectionId == 0) RaiseError("TPreviewGenerator.RequestPreview aCollectionId = 0");
  return Send(aCollectionId, aCallBack);
}

int32_t TTyparaPreviewGenerator::RequestPreview(uint32_t aCollectionId, bool aIsPost,
                                                TTyparaPreviewGeneratorReadyCallback aCallBack) {
  // Zero has no distinct negative, so the two forms of the request could not be told apart for it.
  if (aCollectionId == 0) RaiseError("TPreviewGenerator.RequestPreview (POST) aCollectionId = 0");
  // Unsigned subtraction wraps by definition: id 5 goes out as 4294967291.
  return Send(aIsPost ? 0u - aCollectionId : aCollectionId, aCallBack);
}

int32_t TTyparaPreviewGenerator::Send(uint32_t aListValue, TTyparaPreviewGeneratorReadyCallback aCallBack) {
  IGlintPreviewGenerator* generator = Bound(fGenerator, "RequestPreview");
  // The library gets a pointer into this local string, which stays alive until Send returns.
  const std::string ids = TCardinalList{aListValue}.Serialize();
  auto request = std::make_unique<TTyparaPreviewGeneratorRequest>();
  request->Callback = aCallBack;
  const int32_t id = fRequestList.Submit(std::move(request), [&] {
    return generator->RequestPreviews(&HandleReady, this, ids.data(), static_cast<int32_t>(ids.size()));
  });
  // For a Type 1 font the value logged is the negated id, not the collection id.
  Log("Requested preview of %u. RequestId: %d", {aListValue, id});
  return id;
}

void TTyparaPreviewGenerator::AbortRequests(const TTyparaPreviewGeneratorReadyCallback& aCallback) {
  if (!aCallback) return;
  fRequestList.AbortWhere([&](const TTyparaPreviewGeneratorReadyCallback& aOther) { return aOther.Code() == aCallback.Code(); },
                          [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

int32_t TTyparaPreviewGenerator::PendingCount() { return fRequestList.PendingCount(); }

void TTyparaPreviewGenerator::HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  // The user data is the module pointer given in Send, so the module must exist for as long as
  // answers can arrive.
  static_cast<TTyparaPreviewGenerator*>(aUserData)->RequestReady(aRequestId, aData, aDataSize);
}

void TTyparaPreviewGenerator::RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  TTyparaPreviewGeneratorRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("Preview ready that was not requested??");
  // Checked before decoding, so an aborted answer costs no parsing.
  if (!fRequestList.CallbackOf(request)) {
    Log("Preview %d was aborted; its answer is dropped", {aRequestId});
    fRequestList.Free(request);
    return;
  }
  auto parms = std::make_unique<TTyparaPreviewGeneratorReadyParms>(this, aRequestId);
  try {
    // Raised inside the try on purpose: a bad size takes the same path as undecodable data. An
    // empty answer with a null pointer passes.
    if (aDataSize < 0 || (aDataSize > 0 && aData == nullptr)) RaiseError("malformed answer");
    parms->fPreviews->DeSerialize(aData, aDataSize);
  } catch (const std::exception& e) {
    // Freed before raising, or the request would stay in the list for good; its callback is not
    // called.
    fRequestList.Free(request);
    RaiseError(SafeFormat("The answer to preview request %d cannot be read: %s", {aRequestId, std::string(e.what())}));
  }
  // The library thread goes on at once; the main thread delivers this answer with the others
  // queued by then, in the order they came. The request is freed after its turn.
  fRequestList.DeliverLater(request, "TPreviewGenerator.RequestReady",
                            [parms = std::move(parms)](const TTyparaPreviewGeneratorReadyCallback& aCallBack) {
                              parms->fKeepData = false;
                              // The receiver's flag is fKeepData itself. The lambda owns parms, so
                              // previews not moved out are freed with it.
                              aCallBack(parms.get(), parms->fKeepData);
                            });
}

}  // namespace vm::typara
