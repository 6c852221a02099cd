#pragma once
// The load job of one font, run on a worker of the font cache's pool: it leaves a breadcrumb
// naming the font under the user's "Software\Velmora\Typara\Load" key while Qt reads the font
// (so that a font that brings the process down can be found afterwards), registers the font and
// measures how fast it draws. The breadcrumb is removed however the load ends.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/fontcache/item.h"
#include "common/threading/threadpool/job.h"

namespace vm::platform {
class RegistryKey;
}

namespace vm::typara {

inline constexpr const char* kTyparaRegistryKey = "Software\\Velmora\\Typara";
inline constexpr const char* kFontCacheLoadKey = "Software\\Velmora\\Typara\\Load";

// The breadcrumb key of one cache, opened once and shared by its workers: a registry key serves
// one thread at a time, and one writer at a time spares the hive's file lock the workers'
// contention.
class TFontCacheBreadcrumbs {
 public:
  TFontCacheBreadcrumbs() = default;
  ~TFontCacheBreadcrumbs();
  void Write(const std::string& aName, const std::string& aData);
  void Remove(const std::string& aName);

 private:
  // Opens fKey when it is not open (fLock held); false when it cannot be.
  bool OpenKey();

  std::mutex fLock;  // guards fKey
  std::unique_ptr<platform::RegistryKey> fKey;
};

class TFontCacheJob : public TPoolJob {
  VM_CLASS(TFontCacheJob, ETyparaFontCacheException)
  std::string_view LogTagName() const override { return "FontCache"; }

  TFontCacheJob(TFontCacheItem& aItem, TFontCacheBreadcrumbs& aBreadcrumbs) : Item(aItem), fBreadcrumbs(aBreadcrumbs) {}

  void Execute(uint32_t aWorkerId) override;
  // Renders a sample line in the loaded font from the registered bytes (or the outline file);
  // RenderSpeed = milliseconds per character, 10000 when nothing can be drawn.
  void CalculateRenderSpeed();

  bool JobResult() const { return fJobResult; }
  uint32_t RenderSpeed() const { return fRenderSpeed; }

  TFontCacheItem& Item;  // not owned

 private:
  TFontCacheBreadcrumbs& fBreadcrumbs;
  bool fJobResult = false;
  uint32_t fRenderSpeed = 0;
};

}  // namespace vm::typara
