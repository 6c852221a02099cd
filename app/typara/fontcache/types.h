#pragma once
// The font cache's states and what a query reports.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::typara {

enum class TFontCacheItemStatus : uint8_t {
  fcisRequested = 0,  // the font data has been asked for, no answer yet
  fcisQueued = 1,     // the data arrived; a load job is queued or running
  fcisReady = 2,      // the font is registered and can be drawn
  fcisError = 3,      // loading failed
};

// "Requested", "Queued", "Ready", "Error".
std::string_view FontCacheItemStatusText(TFontCacheItemStatus aStatus);

enum class TFontCacheQueryStatus : uint8_t {
  cqrNotCached = 0,
  cqrNotCachedPending = 1,  // requested or queued
  cqrNotCachedFailure = 2,  // failed; also every request in safe mode
  cqrCached = 3,            // ready
  cqrCachedButSlow = 4,     // ready, but drawing it is slower than the complexity limit allows
  cqrLoadedNotCached = 5,   // never produced
};

struct TFontCacheQueryInfo {
  TFontCacheQueryStatus Status = TFontCacheQueryStatus::cqrNotCached;
  // The family name to draw the font with (only for a ready font; empty otherwise).
  std::string FullNameLoad;
};

// How slow a font may draw, in milliseconds per character, before it counts as slow.
enum class TFontComplexity : uint8_t {
  tfcAcceptInsane = 0,    // 1000
  tfcAcceptMost = 1,      // 100
  tfcAcceptNormal = 2,    // 40
  tfcAcceptFastOnly = 3,  // 10
};

uint32_t FontComplexityLimit(TFontComplexity aComplexity);

}  // namespace vm::typara
