/*
 * Forwards font cache operations to a pool that exists only from Load to Unload. The operations
 * reach it through Open, which raises when there is no pool, so callers need no check of their
 * own. Stop ends the pool's work but keeps the object, so its fonts stay registered until Unload
 * frees it.
 */
#include "app/typara/fontcache.h"

namespace vm::typara {

TTyparaFontCache::~TTyparaFontCache() { fPool.reset(); }

void TTyparaFontCache::Load(IVMKDSClient*) {
  // A repeated Load keeps the existing pool, with its fonts and listeners.
  if (!fPool) fPool = TThreadEx::Create<TFontCachePool>(fGenerator);
}

void TTyparaFontCache::Stop() {
  if (!fPool) return;
  fPool->Terminate();
  fPool->WaitFor();
}

void TTyparaFontCache::Unload() { fPool.reset(); }

TFontCachePool& TTyparaFontCache::Open() {
  if (!fPool) RaiseError("Font cache is closed");
  return *fPool;
}

TFontCacheQueryInfo TTyparaFontCache::CacheAndRef(uint32_t aCollectionId, const std::string& aFullFontName,
                                                  app::TFontType aFontType) {
  return Open().CacheAndRef(aCollectionId, aFullFontName, aFontType);
}

void TTyparaFontCache::Cache(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType) {
  Open().Cache(aCollectionId, aFullFontName, aFontType);
}

TFontCacheQueryInfo TTyparaFontCache::QueryCache(uint32_t aCollectionId) { return Open().QueryCache(aCollectionId); }
TFontCacheQueryInfo TTyparaFontCache::Ref(uint32_t aCollectionId) { return Open().Ref(aCollectionId); }
void TTyparaFontCache::UnRef(uint32_t aCollectionId) { Open().UnRef(aCollectionId); }
void TTyparaFontCache::Unload(uint32_t aCollectionId) { Open().Unload(aCollectionId); }
void TTyparaFontCache::Flush(const TCardinalList& aCollectionIds) { Open().Flush(aCollectionIds); }
void TTyparaFontCache::Flush() { Open().Flush(); }
void TTyparaFontCache::RegisterNotifier(const TFontCacheReadyEvent& aNotifier) { Open().RegisterNotifier(aNotifier); }

void TTyparaFontCache::UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier) {
  // Does not go through Open: a listener may be torn down after the pool is gone, and its clean-up
  // must not raise.
  if (fPool) fPool->UnRegisterNotifier(aNotifier);
}

bool TTyparaFontCache::SafeMode() { return Open().SafeMode(); }

}  // namespace vm::typara
