/*
 * Gathers fonts by joining two answers that arrive separately for each record: a summary through
 * SummaryReady and a cache state through OnFontCacheReady. Collect creates or reuses records and
 * stamps them with a rising collect id; both answers end in CheckComplete, which looks only at
 * records bearing the newest id. A record owns one font cache reference from its creation until
 * Drop removes it, and Stop, Flush and FlushOutdated all go through Drop. References and state
 * queries go to the cache under fCriticalSection, whereas the summary generator and the owner's
 * callback are called with it free.
 */
#include "app/typara/fontgrabber.h"

namespace vm::typara {

TTyparaFontGrabber::TTyparaFontGrabber(TTyparaSummaryGenerator& aSummaryGenerator, IFontCacheAccess* aFontCache)
    : fSummaryGenerator(aSummaryGenerator), fFontCache(aFontCache) {}

TTyparaFontGrabber::~TTyparaFontGrabber() = default;

void TTyparaFontGrabber::Load(IVMKDSClient* /*aClient*/) {
  if (fFontCache) fFontCache->RegisterNotifier(TFontCacheReadyEvent::Of<&TTyparaFontGrabber::OnFontCacheReady>(this));
}

void TTyparaFontGrabber::Stop() {
  // Gives back the cache reference of every record; the ready listener itself stays registered
  // until Unload.
  Drop([](const TFontGrabInfo&) { return true; });
  fSummaryGenerator.AbortRequests(TSummaryGeneratorReadyCallback::Of<&TTyparaFontGrabber::SummaryReady>(this));
}

void TTyparaFontGrabber::Unload() {
  if (fFontCache) fFontCache->UnRegisterNotifier(TFontCacheReadyEvent::Of<&TTyparaFontGrabber::OnFontCacheReady>(this));
}

TGrabberReadyCallBack TTyparaFontGrabber::Callback() const {
  // The mutex is not mutable, so this const getter has to cast constness away to lock it.
  auto& self = const_cast<TTyparaFontGrabber&>(*this);
  std::lock_guard<std::recursive_mutex> guard(self.fCriticalSection);
  return fCallback;
}

void TTyparaFontGrabber::SetCallback(const TGrabberReadyCallBack& aCallback) {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  fCallback = aCallback;
}

int32_t TTyparaFontGrabber::Count() {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  return static_cast<int32_t>(fFontGrabList.size());
}

int32_t TTyparaFontGrabber::Collect(const std::vector<app::TBasicFontInfo>& aFonts, bool aIncludeBlobs) {
  std::unique_lock<std::recursive_mutex> guard(fCriticalSection);
  // The id rises even for an empty list, so from here on CheckComplete no longer waits for older
  // collections.
  const int32_t collectId = ++fCollectId;
  if (aFonts.empty()) return collectId;
  TCardinalList request;
  for (const app::TBasicFontInfo& font : aFonts) {
    const auto fontId = static_cast<int32_t>(font.fFontId);
    // A font listed twice finds the record made for its first occurrence, so it is requested and
    // referenced only once.
    TFontGrabInfo* record = FindFontGrabInfo(fontId);
    if (record == nullptr) {
      auto created = std::make_unique<TFontGrabInfo>();
      created->fFontId = fontId;
      created->fCollectionId = static_cast<int32_t>(font.fCollectionId);
      record = created.get();
      fFontGrabList.push_back(std::move(created));
      request.Add(font.fFontId);
      // Without a cache the state is a failure, which Available takes as settled, so completion
      // then depends on the summary alone.
      record->fCachedInfo = fFontCache ? fFontCache->CacheAndRef(font.fCollectionId, font.fFullFontName, font.fFontType)
                                       : TFontCacheQueryInfo{TFontCacheQueryStatus::cqrNotCachedFailure, {}};
    } else if (record->Available() && aIncludeBlobs &&
               !record->fSummary->Blocks().Contains(TSummaryBlock::sbResBlob)) {
      record->fSummary.reset();  // comes again with the font data
      request.Add(font.fFontId);
    }
    // A reused record moves to this collection: if a font came with collection 3 and is asked for
    // again in 4, Flush(3) leaves it and Flush(4) drops it.
    record->fCollectId = collectId;
  }
  guard.unlock();
  if (request.Count() > 0) {
    fSummaryGenerator.RequestSummaries(
        request,
        TSummaryBlocks::FromBits(aIncludeBlobs ? TTyparaSummaryGenerator::kGrabWithData
                                               : TTyparaSummaryGenerator::kGrabWithoutData),
        TSummaryGeneratorReadyCallback::Of<&TTyparaFontGrabber::SummaryReady>(this));
  }
  return collectId;
}

TFontGrabInfo* TTyparaFontGrabber::FindFontGrabInfo(int32_t aFontId) {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  for (auto it = fFontGrabList.rbegin(); it != fFontGrabList.rend(); ++it) {
    if ((*it)->fFontId == aFontId) return it->get();
  }
  return nullptr;
}

void TTyparaFontGrabber::SummaryReady(TSummaryGeneratorReadyParams* aParms, bool& aAccepted) {
  {
    std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
    aAccepted = true;
    for (std::unique_ptr<TFontSummary>& summary : aParms->Summaries().TakeAll()) {
      // A summary whose record was dropped meanwhile is freed here.
      if (TFontGrabInfo* record = FindFontGrabInfo(summary->FontId())) record->fSummary = std::move(summary);
    }
  }
  CheckComplete();
}

void TTyparaFontGrabber::OnFontCacheReady() {
  {
    std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
    if (fFontCache) {
      // The event names no font, so the state of each record is read again, whatever collection it
      // belongs to.
      for (auto& record : fFontGrabList) record->fCachedInfo = fFontCache->QueryCache(static_cast<uint32_t>(record->fCollectionId));
    }
  }
  CheckComplete();
}

void TTyparaFontGrabber::CheckComplete() {
  bool complete = true;
  int32_t collectId = 0;
  TGrabberReadyCallBack callback;
  {
    std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
    collectId = fCollectId;
    // Copied under the lock and called after it, so SetCallback on another thread cannot change it
    // during the call, and other threads are not held up while the owner works.
    callback = fCallback;
    for (const auto& record : fFontGrabList) {
      if (record->fCollectId == collectId && !record->Available()) {
        complete = false;
        break;
      }
    }
  }
  if (complete && callback) callback(collectId);
}

template <class P>
void TTyparaFontGrabber::Drop(P&& aDrop) {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  // Walking backwards keeps the indexes still to be visited valid after an erase. The reference is
  // given back first, because record dangles once its entry is gone.
  for (size_t i = fFontGrabList.size(); i-- > 0;) {
    TFontGrabInfo& record = *fFontGrabList[i];
    if (!aDrop(record)) continue;
    if (fFontCache) fFontCache->UnRef(static_cast<uint32_t>(record.fCollectionId));
    fFontGrabList.erase(fFontGrabList.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

TFontGrabInfo* TTyparaFontGrabber::FindAvailable(int32_t aFontId) {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  TFontGrabInfo* record = FindFontGrabInfo(aFontId);
  return record != nullptr && record->Available() ? record : nullptr;
}

void TTyparaFontGrabber::Flush(int32_t aCollectId) {
  Drop([&](const TFontGrabInfo& r) { return r.fCollectId == aCollectId; });
}

void TTyparaFontGrabber::FlushOutdated() {
  std::lock_guard<std::recursive_mutex> guard(fCriticalSection);
  const int32_t latest = fCollectId;
  // With latest at 10, a record of collection 4 goes, since 4 + 5 < 10, while one of collection 5
  // stays.
  Drop([&](const TFontGrabInfo& r) { return r.fCollectId + (kKeptCollections - 1) < latest; });
}

}  // namespace vm::typara
