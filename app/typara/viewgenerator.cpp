#include "app/typara/viewgenerator.h"

#include "common/utils/garbagecollector.h"
#include "common/utils/readerwriter.h"

namespace vm::typara {

TTyparaViewGeneratorReadyParms::TTyparaViewGeneratorReadyParms(TTyparaViewGenerator* aGenerator, std::string aName,
                                                               int32_t aViewId)
    : fGenerator(aGenerator), fViewId(aViewId), fViewName(std::move(aName)) {}

void TTyparaViewGeneratorReadyParms::MakeMissingSets() {
  if (!fStaticSet) fStaticSet = std::make_unique<TVirtualResultSet>();
  if (!fDynamicSet) fDynamicSet = std::make_unique<app::TFontInfoSet>();
  if (!fTagSet) fTagSet = std::make_unique<TVirtualResultSet>();
}

void TTyparaViewGenerator::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintViewGenerator, fViewGen);
  fRequestList.OpenDeliveries();
}

void TTyparaViewGenerator::Stop() { AbortAllRequests(); }

void TTyparaViewGenerator::Unload() {
  fViewGen.reset();
  fRequestList.CloseDeliveries();  // answers still queued reach nobody
}

template <class F>
int32_t TTyparaViewGenerator::Submit(const char* aOperation, std::string aName, TViewGeneratorReadyCallBack aCallBack,
                                     const TViewParams& aParams, F&& aLibraryCall) {
  IGlintViewGenerator* views = Bound(fViewGen, aOperation);
  auto request = std::make_unique<TViewGeneratorRequest>();
  request->Name = std::move(aName);
  request->Callback = aCallBack;
  request->Params = aParams;
  return fRequestList.Submit(std::move(request), [&] { return aLibraryCall(views); });
}

int32_t TTyparaViewGenerator::CompileView(const std::string& aName, const std::string& aSource,
                                          TViewGeneratorReadyCallBack aCallBack) {
  const std::u16string name = Utf8ToUtf16(aName), source = Utf8ToUtf16(aSource);
  const int32_t id = Submit("CompileView", aName, aCallBack, {}, [&](IGlintViewGenerator* v) {
    return v->CompileView(&HandleReady, this, name.c_str(), source.c_str());
  });
  Log("Requested compile view, name=%s. RequestId: %d aSource: %s", {aName, id, aSource});
  return id;
}

int32_t TTyparaViewGenerator::DeleteView(TViewGeneratorReadyCallBack aCallBack, const std::string& aName) {
  const std::u16string name = Utf8ToUtf16(aName);
  TViewParams params{};
  params.BParams[0] = 2;
  const int32_t id = Submit("DeleteView", aName, aCallBack, params, [&](IGlintViewGenerator* v) {
    return v->DeleteView(&HandleReady, this, name.c_str());
  });
  Log("Deleting view. Name: %s", {aName});
  return id;
}

int32_t TTyparaViewGenerator::RenameView(TViewGeneratorReadyCallBack aCallBack, const std::string& aOldName,
                                         const std::string& aNewName) {
  const std::u16string oldName = Utf8ToUtf16(aOldName), newName = Utf8ToUtf16(aNewName);
  TViewParams params{};
  params.BParams[0] = 2;
  const int32_t id = Submit("RenameView", aNewName, aCallBack, params, [&](IGlintViewGenerator* v) {
    return v->RenameView(&HandleReady, this, oldName.c_str(), newName.c_str());
  });
  Log("Renaming view \"%s\" to \"%s\"", {aOldName, aNewName});
  return id;
}

int32_t TTyparaViewGenerator::RequestActiveView(TViewGeneratorReadyCallBack aCallBack) {
  const int32_t id = Submit("RequestActiveView", kActiveLabel, aCallBack, {},
                            [&](IGlintViewGenerator* v) { return v->RequestActiveView(&HandleReady, this); });
  Log("Requested active view.  RequestId: %d", {id});
  return id;
}

int32_t TTyparaViewGenerator::RequestGroupView(TViewGeneratorReadyCallBack aCallBack, int32_t aGroupId,
                                               bool aRecursive) {
  TViewParams params{};
  params.DWParams[0] = static_cast<uint32_t>(aGroupId);
  params.BParams[4] = aRecursive ? 1 : 0;
  const int32_t id = Submit("RequestGroupView", kGroupLabel, aCallBack, params, [&](IGlintViewGenerator* v) {
    return v->RequestGroupView(&HandleReady, this, aGroupId, aRecursive);
  });
  Log("Requested group view. GroupId: %d  Recursive: %s  RequestID: %d",
      {aGroupId, std::string(aRecursive ? "True" : "False"), id});
  return id;
}

int32_t TTyparaViewGenerator::RequestNamedView(TViewGeneratorReadyCallBack aCallBack, const std::string& aName) {
  const std::u16string name = Utf8ToUtf16(aName);
  const int32_t id = Submit("RequestNamedView", aName, aCallBack, {}, [&](IGlintViewGenerator* v) {
    return v->RequestNamedView(&HandleReady, this, name.c_str());
  });
  Log("Requested named view \"%s\"  RequestId: %d", {aName, id});
  return id;
}

int32_t TTyparaViewGenerator::RequestResErrorView(TViewGeneratorReadyCallBack aCallBack) {
  const int32_t id = Submit("RequestResErrorView", kResErrorLabel, aCallBack, {},
                            [&](IGlintViewGenerator* v) { return v->RequestResErrorView(&HandleReady, this); });
  Log("Requested resource error view.  RequestId: %d", {id});
  return id;
}

int32_t TTyparaViewGenerator::RequestViewList(TViewGeneratorReadyCallBack aCallBack, uint8_t aSection) {
  TViewParams params{};
  params.BParams[0] = aSection;
  const int32_t id = Submit("RequestViewList", kViewListLabel, aCallBack, params, [&](IGlintViewGenerator* v) {
    return v->RequestViewList(&HandleReady, this, aSection);
  });
  Log("Requesting view list. Section: %d  RequestId: %d", {static_cast<int32_t>(aSection), id});
  return id;
}

int32_t TTyparaViewGenerator::RequestViewSource(TViewGeneratorReadyCallBack aCallBack, const std::string& aName) {
  const std::u16string name = Utf8ToUtf16(aName);
  const int32_t id = Submit("RequestViewSource", aName, aCallBack, {}, [&](IGlintViewGenerator* v) {
    return v->RequestViewSource(&HandleReady, this, name.c_str());
  });
  Log("Requested view source. Name: %s", {aName});
  return id;
}

void TTyparaViewGenerator::AbortRequests(const TViewGeneratorReadyCallBack& aCallback) {
  if (!aCallback) return;
  Log("Received request to abort views for callback: %.8x",
      {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aCallback.Object()))});
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaViewGenerator::AbortAllRequests() {
  Log("Received request to abort all views");
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaViewGenerator::HandleReady(void* aUserData, int32_t aViewID, const void* aSet1, const void* aSet2,
                                       const void* aSet3, int32_t aSet1Size, int32_t aSet2Size, int32_t aSet3Size) {
  static_cast<TTyparaViewGenerator*>(aUserData)->RequestReady(aViewID, aSet1, aSet2, aSet3, aSet1Size, aSet2Size,
                                                              aSet3Size);
}

void TTyparaViewGenerator::RequestReady(int32_t aViewId, const void* aSet1, const void* aSet2, const void* aSet3,
                                        int32_t aSet1Size, int32_t aSet2Size, int32_t aSet3Size) {
  TViewGeneratorRequest* request = fRequestList.Find(aViewId);
  if (request == nullptr) RaiseError("View ready that was not requested??");
  Log("A requested view is ready. RequestId: %d", {aViewId});
  if (!fRequestList.CallbackOf(request)) {
    Log("MMM... the callback is cleared. The view got aborted?");
    fRequestList.Free(request);
    return;
  }
  // Freed on the collector's thread once the answer has had its turn, whatever happens.
  struct TCollect {
    std::unique_ptr<TTyparaViewGeneratorReadyParms> parms;
    explicit TCollect(std::unique_ptr<TTyparaViewGeneratorReadyParms> aParms) : parms(std::move(aParms)) {}
    TCollect(TCollect&&) = default;
    ~TCollect() {
      if (parms) TGarbageCollector::Collect(std::move(parms));
    }
  };
  TCollect answer{std::make_unique<TTyparaViewGeneratorReadyParms>(this, request->Name, aViewId)};
  TTyparaViewGeneratorReadyParms& parms = *answer.parms;
  Log("Begin deserialization");
  bool read = false;
  std::string problem = "malformed";
  try {
    // Only the sets the answer carries are built here; the empty ones on the main thread.
    const auto make = [](auto& aSet) -> auto& {
      aSet = std::make_unique<typename std::remove_reference_t<decltype(aSet)>::element_type>();
      return *aSet;
    };
    read = aSet1Size >= 0 && aSet2Size >= 0 && aSet3Size >= 0 &&
           (aSet1Size == 0 || make(parms.fStaticSet).DeSerialize(aSet1, aSet1Size)) &&
           (aSet2Size == 0 || make(parms.fDynamicSet).DeSerialize(aSet2, static_cast<size_t>(aSet2Size))) &&
           (aSet3Size == 0 || make(parms.fTagSet).DeSerialize(aSet3, aSet3Size));
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!read) {
    fRequestList.Free(request);
    RaiseError(SafeFormat("The answer to view request %d cannot be read: %s", {aViewId, problem}));
  }
  parms.fParams = request->Params;
  Log("End deserialization");
  // The library thread goes on at once; the main thread delivers this answer with the others
  // queued by then.
  const bool queued = fRequestList.DeliverLater(request, "TViewGenerator.RequestReady",
                                                [answer = std::move(answer)](const TViewGeneratorReadyCallBack& aCallBack) {
                                                  TTyparaViewGeneratorReadyParms& p = *answer.parms;
                                                  p.MakeMissingSets();
                                                  p.fKeepSets = false;
                                                  aCallBack(&p, p.fKeepSets);
                                                });
  if (queued) {
    Log("Request is queued for the main thread");
  } else {
    Log("MMM 2... the callback is cleared. The view got aborted?");
  }
}

}  // namespace vm::typara
