#pragma once
// The 38 font-wide metrics a variable font can vary (the OpenType MVAR value tags), in the order
// of TVariationMetrics's fields, and access to them by position.
#include <array>
#include <cstdint>
#include <string_view>

#include "fontengine/variations/variationbase.h"

namespace vm::fe {

// MetricTags (variationbase.h) holds the tags in this order.
inline constexpr int32_t kMetricCount = 38;
static_assert(std::tuple_size_v<decltype(MetricTags)> == kMetricCount);

// Raises EListError outside 0 .. 37.
int32_t& MetricValue(TVariationMetrics& aMetrics, int32_t aIndex);
int32_t MetricValue(const TVariationMetrics& aMetrics, int32_t aIndex);

}  // namespace vm::fe
