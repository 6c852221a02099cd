#pragma once
// The font cache module: makes the fonts the service holds drawable in this process alone. It
// asks the preview generator module for a font's data, registers the font as a Qt application
// font under a temporary unique family ("TMP<id>R<n>") where the font allows renaming, and tells
// its listeners on the main thread when fonts have become ready. Users hold a reference while they
// show a font; unreferenced fonts are evicted past a limit set by the machine's memory. In safe
// mode (the user's "SafeMode" switch under Software\Velmora\Typara) it loads nothing.
#include <memory>

#include "app/typara/fontcache/pool.h"
#include "app/typara/fontcacheaccess.h"
#include "app/typara/previewgenerator.h"
#include "app/typara/tymodule.h"

namespace vm::typara {

class TTyparaFontCache : public TTyparaClientModule, public IFontCacheAccess {
  VM_CLASS(TTyparaFontCache, ETyparaFontCacheException)
  std::string_view LogTagName() const override { return "Modules.FontCache"; }

  explicit TTyparaFontCache(TTyparaPreviewGenerator& aGenerator) : fGenerator(aGenerator) {}
  ~TTyparaFontCache() override;

  // Creates the pool (reads safe mode, computes the limit).
  void Load(IVMKDSClient* aClient) override;
  // Stops the pool and cuts it off from the answers still to come.
  void Stop() override;
  // Frees the pool and with it every registered font.
  void Unload() override;

  // The operations raise "Font cache is closed" while there is no pool (before Load, after
  // Unload); UnRegisterNotifier then does nothing.
  TFontCacheQueryInfo CacheAndRef(uint32_t aCollectionId, const std::string& aFullFontName,
                                  app::TFontType aFontType) override;
  void Cache(uint32_t aCollectionId, const std::string& aFullFontName, app::TFontType aFontType);
  TFontCacheQueryInfo QueryCache(uint32_t aCollectionId) override;
  TFontCacheQueryInfo Ref(uint32_t aCollectionId);
  void UnRef(uint32_t aCollectionId) override;
  void Unload(uint32_t aCollectionId);
  void Flush(const TCardinalList& aCollectionIds);
  void Flush();
  void RegisterNotifier(const TFontCacheReadyEvent& aNotifier) override;
  void UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier) override;
  bool SafeMode();

  // The pool, or null (tests and benchmarks).
  TFontCachePool* Pool() const { return fPool.get(); }

 private:
  TFontCachePool& Open();

  TTyparaPreviewGenerator& fGenerator;
  std::unique_ptr<TFontCachePool> fPool;
};

}  // namespace vm::typara
