#pragma once
// What the selected-font handler and the font grabber need of the font cache: taking and giving
// back references on fonts by collection id, querying a font's state, and hearing (on the main
// thread) that fonts have become ready. The font cache module implements it; tests give their own.
#include <cstdint>
#include <string>

#include "app/fonttypes/fonttypes.h"
#include "common/lists/methodlist.h"

namespace vm::typara {

enum class TFontCacheQueryStatus : uint8_t {
  cqrNotCached = 0,
  cqrNotCachedPending = 1,
  cqrNotCachedFailure = 2,
  cqrCached = 3,
  cqrCachedButSlow = 4,
  cqrLoadedNotCached = 5,
};

struct TFontCacheQueryInfo {
  TFontCacheQueryStatus Status = TFontCacheQueryStatus::cqrNotCached;
  std::string FullNameLoad;  // the face name to draw the font with, when cached
};

using TFontCacheReadyEvent = TMethod<void()>;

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
