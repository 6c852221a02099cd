#pragma once
// The font operator module: operations on fonts (install, load, uninstall, delete, move, copy,
// registry fixes, removal of broken resources) assembled item by item and sent to the service.
// Per-font feedback reaches the one feedback listener on the main thread; the completion reaches
// the submitting caller's callback there. Also the rule for which drop operations the groups
// panel allows, and the verb of an operation in messages.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/lists/cardinallist.h"
#include "service/db/virtualset.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaFontOperatorException, ETyparaClientModuleException);

using TFontOperatorFeedback = TMethod<void(TVirtualResultSet* aFeedback)>;
using TFontOperatorReady = TMethod<void()>;

struct TFontOperatorRequest {
  int32_t RequestId = 0;
  TFontOperatorReady Callback;
};

using TFontOperatorRequestList = TModuleRequestList<TFontOperatorRequest>;

// The verb of an operation in messages ("install", "temporary load"; empty for group removals).
std::string FontOperationVerb(TFontOperation aOperation);

// Columns of a feedback row.
inline constexpr int32_t kFeedbackFontId = 0;
inline constexpr int32_t kFeedbackStatus = 1;
inline constexpr int32_t kFeedbackFontName = 2;
inline constexpr int32_t kFeedbackOperation = 3;

class TTyparaFontOperator : public TTyparaClientModule {
  VM_CLASS(TTyparaFontOperator, ETyparaFontOperatorException)
  std::string_view LogTagName() const override { return "Module.FontInstaller"; }

  void Load(IVMKDSClient* aClient) override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  // Assembling (main thread, between Start and Stop; raise the module's error otherwise).
  void BeginUpdate(TFontOperation aOperation);
  void AddFontId(uint32_t aId);
  void AddFontIds(const TCardinalList& aIds);
  void AddGroupId(uint32_t aId);
  void AddGroupIds(const TCardinalList& aIds);
  // A source or target group of a move or copy: source first, then target.
  void AddFontGroupId(uint32_t aId);
  void AddRegIssueId(uint32_t aId);
  void AddRegIssueIds(const TCardinalList& aIds);
  void AddErrResId(uint32_t aId);
  void AddErrResIds(const TCardinalList& aIds);
  void AddCollectionId(uint32_t aId);
  void AddCollectionIds(const TCardinalList& aIds);
  // Submit: the request id, or -1 when the operation holds no items (no completion comes then).
  int32_t EndUpdate();
  int32_t EndUpdateCallback(TFontOperatorReady aCallback);
  // Discards the operation being assembled.
  void EndUpdateAbort();

  // Clears the callbacks of pending operations made with aCallback (same method, same object).
  void AbortRequest(const TFontOperatorReady& aCallback);
  void AbortAllRequests();

  // The one feedback listener; the set it gets is emptied as soon as it returns.
  TFontOperatorFeedback OnFeedback() const { return fOnFeedback; }
  void SetOnFeedback(const TFontOperatorFeedback& aListener) { fOnFeedback = aListener; }

  // Library threads.
  void OperationReady(int32_t aRequestId);
  void FeedbackReady(const void* aData, int32_t aDataSize);

 private:
  IGlintFontOperatorRequest* Builder(const char* aOperation) const;
  static void HandlePerformed(void* aUserData, int32_t aRequestId, int32_t aResult);
  static void HandleFeedback(void* aUserData, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintFontOperator> fFontOperator;
  TGlintPtr<IGlintFontOperatorRequest> fFontOperation;
  TFontOperatorFeedback fOnFeedback;
  std::mutex fFeedbackLock;  // one feedback batch at a time: guards fFeedbackData
  TVirtualResultSet fFeedbackData;
  std::mutex fOpReadyLock;  // one completion at a time on its way to the main thread
  TFontOperatorRequestList fRequestList;
};

// Which drop operations fonts dragged from a group of aSourceKind onto a group of aTargetKind
// allow: bit 0 copy, bit 1 move.
int32_t GetAllowedDropOperations(int32_t aSourceKind, int32_t aTargetKind);

}  // namespace vm::typara
