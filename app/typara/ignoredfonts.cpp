/*
 * Requests the list of ignored fonts and removes entries from it. Both operations submit their
 * library call through fAnswers, which holds the callbacks, and name the same handler, so
 * ListReady serves either answer in the same way and tells them apart by request id only.
 */
#include "app/typara/ignoredfonts.h"

namespace vm::typara {

void TTyparaIgnoredFonts::Load(IVMKDSClient* aClient) { BindInterface(aClient, IID_IGlintIgnoredFonts, fIgnoredFonts); }

void TTyparaIgnoredFonts::Unload() { fIgnoredFonts.reset(); }

int32_t TTyparaIgnoredFonts::RequestIgnoredList(const TIgnoredFontsReadyCallBack& aCallBack) {
  IGlintIgnoredFonts* ignored = Bound(fIgnoredFonts, "RequestIgnoredList");
  const int32_t id = fAnswers.Submit(aCallBack, [&] { return ignored->IRequestList(&HandleListReady, this); });
  Log("Requested ignored font list. RequestId: %d", {id});
  return id;
}

int32_t TTyparaIgnoredFonts::UnIgnoreFonts(const TIgnoredFontsReadyCallBack& aCallBack, const TCardinalList& aIds) {
  IGlintIgnoredFonts* ignored = Bound(fIgnoredFonts, "UnIgnoreFonts");
  // Kept in a local for the whole submission, because the library gets a bare pointer into it.
  const std::string data = aIds.Serialize();
  const int32_t id = fAnswers.Submit(aCallBack, [&] {
    return ignored->IUnIgnoreItems(&HandleListReady, this, data.data(), static_cast<int32_t>(data.size()));
  });
  Log("Requested to unignore %d fonts. RequestId: %d", {static_cast<int32_t>(aIds.Count()), id});
  return id;
}

void TTyparaIgnoredFonts::AbortRequests(const TIgnoredFontsReadyCallBack& aCallBack) {
  // An empty callback is ignored here and so never reaches Abort.
  if (aCallBack) fAnswers.Abort(aCallBack);
}

void TTyparaIgnoredFonts::HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaIgnoredFonts*>(aUserData)->ListReady(aRequestId, aData, aDataSize);
}

void TTyparaIgnoredFonts::ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  fAnswers.Ready(aRequestId, aData, aDataSize, "TViewGenerator.RequestReady",
                 [](TTyparaIgnoredFontsReadyParms& aParms, std::unique_ptr<TVirtualResultSet> aSet) {
                   // The set goes on together with the column count the list must have, 4.
                   return KeepSetOf(aParms, std::move(aSet), kIgnoredFontColumns);
                 });
}

}  // namespace vm::typara
