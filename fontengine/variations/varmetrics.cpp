#include "fontengine/variations/varmetrics.h"

#include <string>

namespace vm::fe {

int32_t& MetricValue(TVariationMetrics& m, int32_t aIndex) {
  int32_t* fields[28] = {&m.TypoAscender, &m.TypoDescender, &m.TypoLineGap, &m.WinAscent, &m.WinDescent,
                         &m.VertTypoAscender, &m.VertTypoDescender, &m.VertTypoLineGap, &m.CaretSlopeRise,
                         &m.CaretSlopeRun, &m.CaretOffset, &m.VertCaretSlopeRise, &m.VertCaretSlopeRun,
                         &m.VertCaretOffset, &m.xHeight, &m.CapHeight, &m.SubscriptXSize, &m.SubscriptYSize,
                         &m.SubscriptXOffset, &m.SubscriptYOffset, &m.SuperscriptXSize, &m.SuperscriptYSize,
                         &m.SuperscriptXOffset, &m.SuperscriptYOffset, &m.StrikeoutSize, &m.StrikeoutPosition,
                         &m.UnderlineThickness, &m.UnderlinePosition};
  if (aIndex < 0 || aIndex >= kMetricCount) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return aIndex < 28 ? *fields[aIndex] : m.gsp[static_cast<size_t>(aIndex - 28)];
}

int32_t MetricValue(const TVariationMetrics& aMetrics, int32_t aIndex) {
  return MetricValue(const_cast<TVariationMetrics&>(aMetrics), aIndex);
}

int32_t MetricIndexOfTag(std::string_view aTag) {
  for (int32_t i = 0; i < kMetricCount; ++i)
    if (MetricTags[static_cast<size_t>(i)] == aTag) return i;
  return -1;
}

}  // namespace vm::fe
