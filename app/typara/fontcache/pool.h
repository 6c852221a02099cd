#pragma once
// The font cache's pool: the cached fonts and four workers that load them.
//
// Threads: the main thread (and the font grabber's print threads) ask for fonts; PreviewReady
// runs on the main thread; JobCanStart with the trim, FreeJob, PoolFinished and SyncDone run on
// the pool's dispatcher thread; the workers run TFontCacheJob::Execute, which touches only its own
// item. SyncDone blocks until the main thread has told the ready listeners.
//
// Locks: fListLock guards fItemList, every item's lock count, Touched and Status, fCounter and
// fTotalMemory; it is never held while the listeners run. CacheAndRef calls the preview
// generator under it (order: fListLock, then the generator's request-list lock). The listener
// list is used on the main thread only; the dispatcher reads only its atomic size.
//
// Eviction: past fMaxSize items, the trim (before a job starts) cuts the cache to 80 % of the
// limit, removing failed fonts first, then unreferenced ones from the least recently used,
// and stopping at the first referenced one. Requested and queued items are never removed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/typara/fontcache/item.h"
#include "app/typara/fontcache/job.h"
#include "app/typara/previewgenerator.h"
#include "common/lists/cardinallist.h"
#include "common/lists/methodlist.h"
#include "common/threading/threadpool.h"

namespace vm::typara {

using TFontCacheReadyEvent = TMethod<void()>;
using TFontCacheReadyEvents = TMethodList<TFontCacheReadyEvent>;
using TFontCacheItemList = std::vector<std::unique_ptr<TFontCacheItem>>;

// Eviction order: negative when aLeft goes first. Failed fonts last, then by lock count (highest
// first), then by last use (most recent first); the trim removes from the end.
struct TFontCacheSorter {
  static int32_t Compare(const TFontCacheItem& aLeft, const TFontCacheItem& aRight);
};

// The item count above which the cache is trimmed, from the machine's memory in whole GiB:
// 100 x total + 200, or 50 x free + 50 when more than half is in use; at most 500.
int32_t FontCacheMaxSize(uint64_t aPhysicalTotal, uint64_t aPhysicalAvailable);

class TFontCachePool : public TThreadPool {
  VM_CLASS(TFontCachePool, ETyparaFontCacheException)
  std::string_view LogTagName() const override { return "FontCache"; }

  // Reads safe mode and computes the size limit; the pool starts each added job at once.
  explicit TFontCachePool(TTyparaPreviewGenerator& aGenerator);
  ~TFontCachePool() override;

  TFontCacheQueryInfo CacheAndRef(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType);
  void Cache(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType);
  TFontCacheQueryInfo QueryCache(uint32_t aCollectionId);
  TFontCacheQueryInfo Ref(uint32_t aCollectionId);
  void UnRef(uint32_t aCollectionId);
  // Unregisters a ready or failed font and drops it, so that the next request loads it afresh.
  void Unload(uint32_t aCollectionId);
  // Drops the listed fonts (all with the list-less form) that nobody references and that are not
  // being loaded; an empty list drops nothing.
  void Flush(const TCardinalList& aCollectionIds);
  void Flush();
  // Main thread only.
  void RegisterNotifier(const TFontCacheReadyEvent& aNotifier);
  void UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier);

  bool SafeMode() const { return fSafeMode; }
  int32_t Count();
  int32_t MaxSize() const { return fMaxSize; }
  // Changes the limit (tests and benchmarks; the program keeps the computed one).
  void SetMaxSize(int32_t aMaxSize) { fMaxSize = aMaxSize; }
  uint32_t TotalMemory();
  TFontComplexity FontComplexity() const { return fFontComplexity; }
  void SetFontComplexity(TFontComplexity aValue);
  // What the cache holds for a font now; Status none when it is not cached.
  struct TItemState {
    std::optional<TFontCacheItemStatus> Status;
    int32_t LockCount = 0;
    int32_t Touched = 0;
  };
  TItemState ItemState(uint32_t aCollectionId);
  // The ids of the cached fonts in list order.
  std::vector<uint32_t> CollectionIds();

  // The preview generator's answer (main thread).
  void PreviewReady(TTyparaPreviewGeneratorReadyParms* aParms, bool& aKeepData);

 protected:
  void TerminatedSet() override;
  bool JobCanStart(TPoolJob* aJob) override;
  void FreeJob(TPoolJob* aJob) override;
  void PoolFinished() override;

 private:
  TFontCacheQueryInfo Ask(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType,
                          bool aWithRef);
  // The last item with the id, or null; under fListLock.
  TFontCacheItem* Lookup(uint32_t aCollectionId) const;
  void TrimCache();
  // Removes the item at aIndex; under fListLock.
  void RemoveAt(size_t aIndex);
  template <class P>
  void RemoveIf(P&& aPredicate);
  void SyncDone();
  void Done();
  TTyparaPreviewGeneratorReadyCallback ReadyCallback();

  TTyparaPreviewGenerator& fGenerator;
  bool fSafeMode = false;
  int32_t fCounter = 0;
  uint32_t fJobCounter = 0;  // dispatcher thread only
  TFontCacheItemList fItemList;
  std::recursive_mutex fListLock;
  std::atomic<int32_t> fMaxSize{500};
  TFontCacheReadyEvents fReadyEvents;
  std::atomic<int32_t> fReadyEventCount{0};
  uint32_t fTotalMemory = 0;
  TFontComplexity fFontComplexity = TFontComplexity::tfcAcceptNormal;
  std::atomic<uint32_t> fMaxSpeed{40};
  TFontCacheBreadcrumbs fBreadcrumbs;
};

}  // namespace vm::typara
