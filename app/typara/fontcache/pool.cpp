/*
 * Holds the cached fonts and moves each from request to ready or failed. Ask adds an item and
 * requests its preview, PreviewReady attaches the answer and queues a job, a worker loads the
 * font, and FreeJob records the outcome. Listeners are told in batches through SyncDone, not once
 * per font. The item list, its states and the memory total are shared by callers and workers under
 * fListLock, which is recursive because locked methods call one another. Queued items must stay in
 * the list, since their jobs refer to them directly.
 */
#include "app/typara/fontcache/pool.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "app/typara/safemode.h"
#include "common/utils/exceptionhandler.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"

namespace vm::typara {

// A negative result puts the left item nearer the front, where it is kept longest: more references
// first, then the more recently touched, with failed fonts last. Two failed items give 1 either
// way round, which the sort's "< 0" test treats as equal.
int32_t TFontCacheSorter::Compare(const TFontCacheItem& aLeft, const TFontCacheItem& aRight) {
  if (&aLeft == &aRight) return 0;
  if (aLeft.Status == TFontCacheItemStatus::fcisError) return 1;
  if (aRight.Status == TFontCacheItemStatus::fcisError) return -1;
  if (aLeft.LockCount() != aRight.LockCount()) return aRight.LockCount() - aLeft.LockCount();
  return aRight.Touched - aLeft.Touched;
}

int32_t FontCacheMaxSize(uint64_t aPhysicalTotal, uint64_t aPhysicalAvailable) {
  const uint64_t total = aPhysicalTotal >> 30;
  const uint64_t free = std::min(aPhysicalAvailable, aPhysicalTotal) >> 30;
  // Available memory is capped at the total so that the unsigned subtraction cannot wrap.
  const bool mostlyUsed = aPhysicalTotal > 0 && (aPhysicalTotal - std::min(aPhysicalAvailable, aPhysicalTotal)) * 2 > aPhysicalTotal;
  // With 8 GiB in total and 2 free, over half is used and the limit is 50 * 2 + 50 = 150. With 2
  // GiB in total and 1.5 free it is 100 * 2 + 200 = 400. With 16 GiB and 10 free the formula gives
  // 1800, cut to 500 below.
  const uint64_t size = mostlyUsed ? 50 * free + 50 : 100 * total + 200;
  return static_cast<int32_t>(std::min<uint64_t>(size, 500));
}

TFontCachePool::TFontCachePool(TTyparaPreviewGenerator& aGenerator)
    : TThreadPool(4, 0, kClassName), fGenerator(aGenerator) {
  SetAutoStart(true);
  SetFontComplexity(TFontComplexity::tfcAcceptNormal);
  platform::MemoryStatus memory;
  if (platform::GetMemoryStatus(memory)) fMaxSize = FontCacheMaxSize(memory.PhysicalTotal, memory.PhysicalAvailable);
  fSafeMode = ReadSafeMode();
  LogInfo(SafeFormat("Font cache created: limit %d fonts, safe mode %s",
                     {fMaxSize.load(), std::string(fSafeMode ? "on" : "off")}));
}

TFontCachePool::~TFontCachePool() {
  // Comes before the list is cleared, because jobs hold references to its items.
  Shutdown();
  {
    std::lock_guard<std::recursive_mutex> guard(fListLock);
    fItemList.clear();
  }
  // A window that still listens would be called by nobody from here on.
  if (fReadyEvents.Count() > 0) TExceptionHandler::StoreException("Font cache is closed");
}

TTyparaPreviewGeneratorReadyCallback TFontCachePool::ReadyCallback() {
  return TTyparaPreviewGeneratorReadyCallback::Of<&TFontCachePool::PreviewReady>(this);
}

void TFontCachePool::SetFontComplexity(TFontComplexity aValue) {
  fFontComplexity = aValue;
  // Only queries use the limit and the measured speed stays in the item, so a change also applies
  // to fonts already loaded.
  fMaxSpeed = FontComplexityLimit(aValue);
}

// The caller must hold fListLock, and the pointer is good only while it does: another thread may
// remove the item afterwards.
TFontCacheItem* TFontCachePool::Lookup(uint32_t aCollectionId) const {
  for (auto it = fItemList.rbegin(); it != fItemList.rend(); ++it) {
    if ((*it)->CollectionId == aCollectionId) return it->get();
  }
  return nullptr;
}

TFontCacheQueryInfo TFontCachePool::Ask(uint32_t aCollectionId, const std::string& aFullFontName,
                                        app::TFontType aFontType, bool aWithRef) {
  TFontCacheQueryInfo info;
  // Safe mode answers before any item is made or preview requested, so no font data gets as far as
  // Qt.
  if (fSafeMode) {
    info.Status = TFontCacheQueryStatus::cqrNotCachedFailure;
    return info;
  }
  info.Status = TFontCacheQueryStatus::cqrNotCachedPending;
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  if (TFontCacheItem* item = Lookup(aCollectionId)) {
    item->Touched = ++fCounter;
    // Without a reference the answer stays pending even for a ready font; Cache, the one caller
    // that asks this way, ignores it.
    if (aWithRef) {
      item->Ref();
      info = item->GetQueryStatus(fMaxSpeed);
    }
    return info;
  }
  auto item = std::make_unique<TFontCacheItem>(aCollectionId, aFullFontName, aFontType);
  item->Touched = ++fCounter;
  if (aWithRef) item->Ref();
  // The lock is still held, so an answer arriving on another thread waits in PreviewReady until
  // PreviewId is set and the item is in the list.
  item->PreviewId = fGenerator.RequestPreview(aCollectionId, aFontType == app::TFontType::ftPostScript, ReadyCallback());
  fItemList.push_back(std::move(item));
  return info;
}

TFontCacheQueryInfo TFontCachePool::CacheAndRef(uint32_t aCollectionId, const std::string& aFullFontName,
                                                app::TFontType aFontType) {
  return Ask(aCollectionId, aFullFontName, aFontType, true);
}

void TFontCachePool::Cache(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType) {
  Ask(aCollectionId, aFullFontName, aFontType, false);
}

TFontCacheQueryInfo TFontCachePool::QueryCache(uint32_t aCollectionId) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  TFontCacheItem* item = Lookup(aCollectionId);
  if (item == nullptr) return {};
  item->Touched = ++fCounter;
  return item->GetQueryStatus(fMaxSpeed);
}

TFontCacheQueryInfo TFontCachePool::Ref(uint32_t aCollectionId) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  TFontCacheItem* item = Lookup(aCollectionId);
  if (item == nullptr) return {};
  // Unlike QueryCache, this leaves Touched alone; the reference itself protects the font from
  // eviction.
  item->Ref();
  return item->GetQueryStatus(fMaxSpeed);
}

void TFontCachePool::UnRef(uint32_t aCollectionId) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  // A font no longer in the list, for instance after Unload, is passed over silently.
  if (TFontCacheItem* item = Lookup(aCollectionId)) item->Unref();
}

void TFontCachePool::RemoveAt(size_t aIndex) {
  // The total is unsigned, so it is lowered by no more than it holds and cannot wrap below zero.
  fTotalMemory -= std::min(fTotalMemory, fItemList[aIndex]->Memory);
  fItemList.erase(fItemList.begin() + static_cast<std::ptrdiff_t>(aIndex));
}

template <class P>
void TFontCachePool::RemoveIf(P&& aPredicate) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  // Goes from the back so that erasing an item does not shift those still to be visited.
  for (size_t i = fItemList.size(); i-- > 0;) {
    if (aPredicate(*fItemList[i])) RemoveAt(i);
  }
}

void TFontCachePool::Unload(uint32_t aCollectionId) {
  // Only a font whose load has finished: a queued one is still in its worker's hands.
  RemoveIf([&](const TFontCacheItem& aItem) {
    // The reference count plays no part here: a finished font goes even while it is in use, unlike
    // in Flush.
    return aItem.CollectionId == aCollectionId && (aItem.Status == TFontCacheItemStatus::fcisReady ||
                                                   aItem.Status == TFontCacheItemStatus::fcisError);
  });
}

void TFontCachePool::Flush(const TCardinalList& aCollectionIds) {
  if (aCollectionIds.Count() == 0) return;
  RemoveIf([&](const TFontCacheItem& aItem) {
    // An item still waiting for its preview may go too; its answer then matches nothing in
    // PreviewReady and starts no job.
    return aItem.Status != TFontCacheItemStatus::fcisQueued && aItem.LockCount() <= 0 &&
           aCollectionIds.Contains(aItem.CollectionId);
  });
}

void TFontCachePool::Flush() {
  RemoveIf([](const TFontCacheItem& aItem) {
    return aItem.Status != TFontCacheItemStatus::fcisQueued && aItem.LockCount() <= 0;
  });
}

void TFontCachePool::RegisterNotifier(const TFontCacheReadyEvent& aNotifier) {
  fReadyEvents.Add(aNotifier);
  // The count is mirrored in an atomic so that SyncDone can tell whether anyone listens without
  // touching the list itself.
  fReadyEventCount = fReadyEvents.Count();
}

void TFontCachePool::UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier) {
  fReadyEvents.Remove(aNotifier);
  fReadyEventCount = fReadyEvents.Count();
}

int32_t TFontCachePool::Count() {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  return static_cast<int32_t>(fItemList.size());
}

uint32_t TFontCachePool::TotalMemory() {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  return fTotalMemory;
}

TFontCachePool::TItemState TFontCachePool::ItemState(uint32_t aCollectionId) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  TItemState state;
  if (const TFontCacheItem* item = Lookup(aCollectionId)) {
    state.Status = item->Status;
    state.LockCount = item->LockCount();
    state.Touched = item->Touched;
  }
  return state;
}

std::vector<uint32_t> TFontCachePool::CollectionIds() {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  std::vector<uint32_t> ids;
  for (const auto& item : fItemList) ids.push_back(item->CollectionId);
  return ids;
}

void TFontCachePool::PreviewReady(TTyparaPreviewGeneratorReadyParms* aParms, bool& aKeepData) {
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  for (auto it = fItemList.rbegin(); it != fItemList.rend(); ++it) {
    TFontCacheItem& item = **it;
    // Checking the state as well as the id means that a second answer to the same request cannot
    // queue a second job.
    if (item.PreviewId != aParms->RequestId() || item.Status != TFontCacheItemStatus::fcisRequested) continue;
    // An answer without a preview (or with a preview of another font) cannot be loaded: the job
    // then fails and the item becomes a failed font.
    item.Preview = std::move(aParms->fPreviews);
    aKeepData = true;
    // Set before the job is added, because JobCanStart lets only queued items run and the removal
    // methods skip them.
    item.Status = TFontCacheItemStatus::fcisQueued;
    // The job keeps a reference to the item. The list holds pointers, so sorting it or erasing
    // other items does not move this one.
    AddJob(new TFontCacheJob(item, fBreadcrumbs));
    return;
  }
}

void TFontCachePool::TrimCache() {
  const auto count = [&] { return static_cast<int32_t>(fItemList.size()); };
  if (count() <= fMaxSize) return;
  // Trimming goes down to 80 percent, so that not every new font triggers a sort: with a limit of
  // 500, the 501st item brings the count down towards 400.
  const int32_t target = static_cast<int32_t>(std::lround(fMaxSize * 0.8));
  std::stable_sort(fItemList.begin(), fItemList.end(),
                   [](const auto& aLeft, const auto& aRight) { return TFontCacheSorter::Compare(*aLeft, *aRight) < 0; });
  for (size_t i = fItemList.size(); i-- > 0 && count() > target;) {
    const TFontCacheItem& item = *fItemList[i];
    // Among fonts that did not fail, those further forward have at least as many references, so
    // there is nothing more to evict.
    if (item.LockCount() != 0) break;
    // Requested and queued items are stepped over, so the count can stay above the target.
    if (item.Status == TFontCacheItemStatus::fcisReady || item.Status == TFontCacheItemStatus::fcisError) RemoveAt(i);
  }
}

bool TFontCachePool::JobCanStart(TPoolJob* aJob) {
  TFontCacheItem& item = static_cast<TFontCacheJob*>(aJob)->Item;
  std::lock_guard<std::recursive_mutex> guard(fListLock);
  // The temporary reference ranks this job's item among those in use while the cache is trimmed;
  // its Status is read afterwards.
  item.Ref();
  TrimCache();
  item.Unref();
  return item.Status == TFontCacheItemStatus::fcisQueued;
}

void TFontCachePool::FreeJob(TPoolJob* aJob) {
  auto* job = static_cast<TFontCacheJob*>(aJob);
  bool notify;
  {
    std::lock_guard<std::recursive_mutex> guard(fListLock);
    TFontCacheItem& item = job->Item;
    item.Status = job->JobResult() ? TFontCacheItemStatus::fcisReady : TFontCacheItemStatus::fcisError;
    item.RenderSpeed = job->RenderSpeed();
    // Frees the preview and the bytes kept for the probe, which has run by now; Memory stays for
    // the accounting.
    item.Clear();
    fTotalMemory += item.Memory;
    // During a long run, every 21st finished job triggers a notification; PoolFinished covers the
    // remainder.
    notify = ++fJobCounter > 20;
  }
  // Called with the lock released, since listeners may call back into the pool from the main
  // thread and would otherwise wait for this worker.
  if (notify) SyncDone();
  TThreadPool::FreeJob(aJob);
}

void TFontCachePool::PoolFinished() {
  // The removals of the last loads, before the listeners hear of them.
  fBreadcrumbs.Flush();
  SyncDone();
}

void TFontCachePool::SyncDone() {
  fJobCounter = 0;
  // A terminating pool must not call into the main thread, which may itself be waiting in
  // TTyparaFontCache::Stop for the pool to end.
  if (Terminated() || QCoreApplication::closingDown()) return;
  if (fReadyEventCount.load() > 0) TThreadEx::Synchronize([this] { Done(); }, "TFontCache.Done");
}

void TFontCachePool::Done() {
  // A copy, so that a listener may unregister itself.
  const auto listeners = ListenersOf(fReadyEvents);
  try {
    // The first listener to raise ends this round; its exception is stored rather than passed on
    // to the caller.
    for (const TFontCacheReadyEvent& listener : listeners) listener();
  } catch (const std::exception& e) {
    TExceptionHandler::StoreException(std::string("TFontCache.Done raised an exception: ") + e.what());
  }
}

void TFontCachePool::TerminatedSet() {
  TThreadPool::TerminatedSet();
  // Names the same callback that Ask gives to RequestPreview, so the requests dropped are this
  // pool's own.
  fGenerator.AbortRequests(ReadyCallback());
}

}  // namespace vm::typara
