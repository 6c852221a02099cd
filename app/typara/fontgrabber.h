#pragma once
// The font grabber: for a whole list of fonts at once (print and export), each font's summary and
// each font made drawable through the font cache. One record per font, shared by the collections
// that name it (requested and cached once); the owner hears when every font of the latest
// collection has arrived (possibly more than once per collection). Records of old collections are
// dropped by Flush and FlushOutdated (the latest six collections stay).
//
// Threads: Collect, FindFontGrabInfo and FlushOutdated may run on worker threads as well as on the
// main thread; the answers and the cache's ready event arrive on the main thread. fCriticalSection
// guards the list and every record; it is re-entrant and held while Collect calls the font cache
// (order: grabber, then the cache's list lock). The callback runs without it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/fontcacheaccess.h"
#include "app/typara/summarygenerator.h"

namespace vm::typara {

class TFontGrabInfo {
 public:
  int32_t fFontId = 0;
  int32_t fCollectionId = 0;
  std::unique_ptr<TFontSummary> fSummary;
  TFontCacheQueryInfo fCachedInfo;
  int32_t fCollectId = 0;

  // The summary is there and the cache has loaded the font or failed.
  bool Available() const {
    return fSummary && fCachedInfo.Status != TFontCacheQueryStatus::cqrNotCached &&
           fCachedInfo.Status != TFontCacheQueryStatus::cqrNotCachedPending;
  }
};

using TFontGrabList = std::vector<std::unique_ptr<TFontGrabInfo>>;
using TGrabberReadyCallBack = TMethod<void(int32_t aId)>;

class TTyparaFontGrabber : public TTyparaClientModule {
  VM_CLASS(TTyparaFontGrabber, ETyparaClientModuleException)
  std::string_view LogTagName() const override { return "Modules.FontGrabber"; }

  // Collections kept by FlushOutdated.
  static constexpr int32_t kKeptCollections = 6;

  // aFontCache may be null (no cache: every font counts as failed).
  TTyparaFontGrabber(TTyparaSummaryGenerator& aSummaryGenerator, IFontCacheAccess* aFontCache);
  ~TTyparaFontGrabber() override;

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // Starts a collection of aFonts and returns its collect id.
  int32_t Collect(const std::vector<app::TBasicFontInfo>& aFonts, bool aIncludeBlobs);
  // The record of a font (the last one with that id), or null. The record stays valid until it is
  // flushed; read it on the thread that flushes.
  TFontGrabInfo* FindFontGrabInfo(int32_t aFontId);
  // The same, but only once the record is available (tested under the lock); else null.
  TFontGrabInfo* FindAvailable(int32_t aFontId);
  void Flush(int32_t aCollectId);
  void FlushOutdated();

  TGrabberReadyCallBack Callback() const;
  void SetCallback(const TGrabberReadyCallBack& aCallback);
  int32_t Count();

  void SummaryReady(TSummaryGeneratorReadyParams* aParms, bool& aAccepted);
  void OnFontCacheReady();

 private:
  // Drops, from the last to the first, the records for which aDrop holds.
  template <class P>
  void Drop(P&& aDrop);
  void CheckComplete();

  TTyparaSummaryGenerator& fSummaryGenerator;
  IFontCacheAccess* fFontCache;
  TFontGrabList fFontGrabList;
  int32_t fCollectId = 0;
  TGrabberReadyCallBack fCallback;
  std::recursive_mutex fCriticalSection;  // guards fFontGrabList, every record, fCollectId and fCallback
};

}  // namespace vm::typara
