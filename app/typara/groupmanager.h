#pragma once
// The group manager module: the user's group tree kept by the service. Every operation (list,
// add, change, delete and move a group; add fonts to, remove fonts from and move fonts between
// groups) is answered with the whole group list, which reaches the caller's callback on the main
// thread as a result set.
//
// Payloads (the bytes handed to the library, which sends them on):
//   AddGroup      the TGroupItem's bytes, its GroupID set to the parent group
//   ModGroup      the TGroupItem's bytes
//   AddToGroup    TCardinalList: font ids..., group id
//   DelFromGroup  TCardinalList: font ids..., recursive (0/1), group id
//   MoveToGroup   TCardinalList: font ids..., recursive (0/1), source group id, destination group id
// DelGroup and MoveGroup send plain numbers. A request the service cannot carry out reaches its
// callback with parameters that say why (Failed, Error) instead of a list. Values appended to a caller's id list are removed
// again before the operation returns, also when it raises.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/clipboard.h"
#include "app/typara/tymodule.h"
#include "clientlib/glintapi/groupmanager.h"
#include "common/lists/cardinallist.h"
#include "common/tallowmere/groupmanager.h"
#include "service/db/virtualset.h"

namespace vm::typara {

class TTyparaGroupManager;

// An answer handed to a caller; a receiver that keeps the result set moves it out during its
// callback and sets aAccepted. The rest is freed later on the garbage collector's thread.
class TTyparaGroupManagerReadyParms : public TObjectEx {
  VM_CLASS(TTyparaGroupManagerReadyParms, ETyparaClientModuleException)

  TTyparaGroupManagerReadyParms(TTyparaGroupManager* aGroupManager, int32_t aRequestId)
      : fGroupManager(aGroupManager), fDataSet(std::make_unique<TVirtualResultSet>()), fRequestId(aRequestId) {}

  TTyparaGroupManager* GroupManager() const { return fGroupManager; }
  TVirtualResultSet* DataSet() const { return fDataSet.get(); }
  int32_t RequestId() const { return fRequestId; }
  // The service could not carry out the request: no list came, Error() says why.
  bool Failed() const { return fFailed; }
  const std::string& Error() const { return fError; }

  TTyparaGroupManager* fGroupManager;
  std::unique_ptr<TVirtualResultSet> fDataSet;
  int32_t fRequestId;
  bool fKeepSet = false;
  bool fFailed = false;
  std::string fError;
};

using TGroupManagerReadyCallBack = TMethod<void(TTyparaGroupManagerReadyParms* aParms, bool& aAccepted)>;

struct TGroupManagerRequest {
  int32_t RequestId = 0;
  TGroupManagerReadyCallBack Callback;
};

using TGroupManagerRequestList = TModuleRequestList<TGroupManagerRequest>;

// Where a moved group goes: 0 child of the destination, 1 before it, 2 after it.
class TTyparaGroupManager : public TTyparaClientModule {
  VM_CLASS(TTyparaGroupManager, ETyparaClientModuleException)
  std::string_view LogTagName() const override { return "Modules.GroupManager"; }

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // Main thread; each returns the library's request id.
  int32_t RequestGroupList(TGroupManagerReadyCallBack aCallback);
  int32_t AddGroup(uint32_t aParentGroupId, TGroupItem& aGroup, TGroupManagerReadyCallBack aCallback);
  int32_t ModGroup(const TGroupItem& aGroup, TGroupManagerReadyCallBack aCallback);
  int32_t DelGroup(int32_t aGroupId, TGroupManagerReadyCallBack aCallback);
  int32_t MoveGroup(int32_t aSource, int32_t aDestination, uint8_t aOperation, TGroupManagerReadyCallBack aCallback);
  int32_t AddToGroup(uint32_t aGroupId, TCardinalList& aFontIds, TGroupManagerReadyCallBack aCallback);
  int32_t DelFromGroup(uint32_t aGroupId, bool aRecursive, TCardinalList& aFontIds,
                       TGroupManagerReadyCallBack aCallback);
  int32_t MoveToGroup(uint32_t aSourceGroupId, uint32_t aDestGroupId, bool aRecursive, TCardinalList& aFontIds,
                      TGroupManagerReadyCallBack aCallback);

  // Pastes the group fonts on the clipboard into aTargetGroupId: a copy adds them, a cut moves
  // them from their source group. Only a well-formed payload whose fonts and source group the
  // caller knows (aFontKnown, aGroupKnown: the current lists) is acted on, and never a cut onto
  // its own group; otherwise nothing is sent and -1 is returned.
  int32_t PasteGroupFonts(uint32_t aTargetGroupId, const std::function<bool(uint32_t)>& aFontKnown,
                          const std::function<bool(uint32_t)>& aGroupKnown, TGroupManagerReadyCallBack aCallback);

  // Clears the callbacks of the pending requests made with aCallback (same method, same object).
  void AbortRequests(const TGroupManagerReadyCallBack& aCallback);

  // The library's answer (library thread).
  void RequestReady(int32_t aRequestId, const void* aSetData, int32_t aSetSize);
  // The service could not carry out request aRequestId (library thread): its caller's callback
  // gets parameters that say so, with aMessage and an empty set. False when the request had no
  // callback (or is not pending), so that nobody was told.
  bool RequestFailed(int32_t aRequestId, const std::string& aMessage);

 private:
  // Hands aParms to the callback of aRequest on the main thread, then frees both; false when the
  // callback had been cleared.
  bool Deliver(TGroupManagerRequest* aRequest, std::unique_ptr<TTyparaGroupManagerReadyParms> aParms);
  template <class F>
  int32_t Submit(const char* aOperation, TGroupManagerReadyCallBack aCallback, F&& aLibraryCall);
  // aFontIds with aTail appended, sent by aSend(bytes); the list is restored afterwards.
  template <class F>
  int32_t SendIdList(TCardinalList& aFontIds, std::initializer_list<uint32_t> aTail, F&& aSend);
  static void HandleReady(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

  TGlintPtr<IGlintGroupManager> fGroupManager;
  TGroupManagerRequestList fRequestList;
  std::mutex fSyncLock;  // one answer at a time on its way to the main thread
};

}  // namespace vm::typara
