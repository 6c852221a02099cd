#pragma once
// The summary generator module: asks the service for the summaries of font ids (the blocks of a
// mask) and hands each answer to its caller on the main thread. It follows the request pattern of
// TModuleRequestList; an answer is read and its resource files checked on the library thread,
// before the delivery lock is taken. A callback that keeps summaries takes them out of the list
// (TakeAll) and sets aAccepted; what stays in the list is freed with the answer.
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/summarygenerator.h"
#include "common/lists/cardinallist.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaSummaryGeneratorException, ETyparaClientModuleException);

class TTyparaSummaryGenerator;

class TSummaryGeneratorReadyParams : public TObjectEx {
  VM_CLASS(TSummaryGeneratorReadyParams, ETyparaSummaryGeneratorException)

  TSummaryGeneratorReadyParams(TTyparaSummaryGenerator* aGenerator, int32_t aSummaryId)
      : fGenerator(aGenerator), fRequestId(aSummaryId) {}

  TTyparaSummaryGenerator* Generator() const { return fGenerator; }
  int32_t RequestId() const { return fRequestId; }
  TFontSummaryList& Summaries() { return fSummaries; }

  TTyparaSummaryGenerator* fGenerator;
  TFontSummaryList fSummaries;
  int32_t fRequestId;
  bool fKeepData = false;  // the callback accepted the answer
};

using TSummaryGeneratorReadyCallback = TMethod<void(TSummaryGeneratorReadyParams* aParms, bool& aAccepted)>;

struct TTyparaSummaryGeneratorRequest {
  int32_t RequestId = 0;  // the library's id of the request
  TSummaryGeneratorReadyCallback Callback;
};

using TTyparaSummaryGeneratorRequestList = TModuleRequestList<TTyparaSummaryGeneratorRequest>;

class TTyparaSummaryGenerator : public TTyparaClientModule {
  VM_CLASS(TTyparaSummaryGenerator, ETyparaSummaryGeneratorException)
  std::string_view LogTagName() const override { return "Module.SummaryGenerator"; }

  // The mask of every block except the resource path, and the masks of the font grabber.
  static constexpr uint16_t kAllButPath = 511;
  static constexpr uint16_t kGrabWithData = 491;
  static constexpr uint16_t kGrabWithoutData = 235;

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // One request for every id of the list (-1 and nothing requested for an empty list).
  virtual int32_t RequestSummaries(const TCardinalList& aFontIds, TSummaryBlocks aBlocks,
                                   TSummaryGeneratorReadyCallback aCallBack);
  // The same for one id; an id of 0 raises.
  int32_t RequestSummary(uint32_t aFontId, TSummaryBlocks aBlocks, TSummaryGeneratorReadyCallback aCallBack);
  // Clears the callbacks of the pending requests made with aCallback.
  void AbortRequests(const TSummaryGeneratorReadyCallback& aCallback);

  // The library's answer (library thread).
  void RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize);

 private:
  static void HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintSummaryGenerator> fGenerator;
  TTyparaSummaryGeneratorRequestList fRequestList;
  std::mutex fSyncLock;  // one answer at a time on its way to the main thread
};

}  // namespace vm::typara
