#pragma once
// The preview generator module: asks the service for a font's resource (the file's bytes, or its
// path for a Type 1 font) so that the font cache can register the font for this process. Answers
// come on library threads, which read them and go on; they reach the caller's callback on the
// main thread in the order they came (the modules' answer queue).
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/previewgenerator.h"
#include "common/tallowmere/previewgenerator.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaPreviewGeneratorException, ETyparaClientModuleException);

class TTyparaPreviewGenerator;

// One answer: one preview per requested font. A receiver that keeps the previews takes the list
// (moves fPreviews out) during its callback and sets aAccepted; otherwise it is freed with the
// answer.
class TTyparaPreviewGeneratorReadyParms {
 public:
  TTyparaPreviewGeneratorReadyParms(TTyparaPreviewGenerator* aGenerator, int32_t aRequestId)
      : fGenerator(aGenerator), fPreviews(std::make_unique<TFontPreviewList>()), fRequestId(aRequestId) {}

  TTyparaPreviewGenerator* Generator() const { return fGenerator; }
  int32_t RequestId() const { return fRequestId; }

  TTyparaPreviewGenerator* fGenerator;
  std::unique_ptr<TFontPreviewList> fPreviews;
  int32_t fRequestId;
  bool fKeepData = false;
};

using TTyparaPreviewGeneratorReadyCallback = TMethod<void(TTyparaPreviewGeneratorReadyParms* aParms, bool& aAccepted)>;

struct TTyparaPreviewGeneratorRequest {
  int32_t RequestId = 0;  // the library's request id
  TTyparaPreviewGeneratorReadyCallback Callback;
};

using TTyparaPreviewGeneratorRequestList = TModuleRequestList<TTyparaPreviewGeneratorRequest>;

class TTyparaPreviewGenerator : public TTyparaClientModule {
  VM_CLASS(TTyparaPreviewGenerator, ETyparaPreviewGeneratorException)
  std::string_view LogTagName() const override { return "Modules.PreviewGenerator"; }

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // Asks for the resource of one font. aIsPost (a Type 1 font) sends the id negated, as its
  // unsigned 32-bit two's complement, and the service answers with the file's path. Raises for
  // id 0 before anything is sent.
  int32_t RequestPreview(uint32_t aCollectionId, TTyparaPreviewGeneratorReadyCallback aCallBack);
  int32_t RequestPreview(uint32_t aCollectionId, bool aIsPost, TTyparaPreviewGeneratorReadyCallback aCallBack);

  // Clears the callback of every pending request made with the same callback code (the object
  // is not compared: every instance of the caller's class is cut off). The requests wait for
  // their answers, which are then dropped.
  void AbortRequests(const TTyparaPreviewGeneratorReadyCallback& aCallback);

  // The library's answer (library thread).
  void RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize);

  // Requests still waiting for their answers, or for their turn on the main thread.
  int32_t PendingCount();

 private:
  int32_t Send(uint32_t aListValue, TTyparaPreviewGeneratorReadyCallback aCallBack);
  static void HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintPreviewGenerator> fGenerator;
  TTyparaPreviewGeneratorRequestList fRequestList;
};

}  // namespace vm::typara
