#pragma once
// What the selected-font handler and the font grabber need of the font cache: taking and giving
// back references on fonts by collection id, querying a font's state, and hearing (on the main
// thread) that fonts have become ready. The font cache module implements it; tests give their own.
#include <cstdint>
#include <string>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/fontcache/pool.h"
#include "app/typara/fontcache/types.h"
#include "common/lists/methodlist.h"

namespace vm::typara {

class IFontCacheAccess {
 public:
  virtual ~IFontCacheAccess() = default;
  // Makes sure the font is cached or being cached and takes a reference on it (any thread).
  virtual TFontCacheQueryInfo CacheAndRef(uint32_t aCollectionId, const std::string& aFullFontName,
                                          app::TFontType aFontType) = 0;
  virtual TFontCacheQueryInfo QueryCache(uint32_t aCollectionId) = 0;
  // Gives a reference back (any thread).
  virtual void UnRef(uint32_t aCollectionId) = 0;
  // Ready listeners (main thread).
  virtual void RegisterNotifier(const TFontCacheReadyEvent& aNotifier) = 0;
  virtual void UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier) = 0;
};

}  // namespace vm::typara
