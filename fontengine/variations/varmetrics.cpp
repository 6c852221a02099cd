#include "fontengine/variations/varmetrics.h"

#include <string>

namespace vm::fe {

int32_t& MetricValue(TVariationMetrics& aMetrics, int32_t aIndex) {
  int32_t* field = aMetrics.FieldAt(aIndex);
  if (!field) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *field;
}

int32_t MetricValue(const TVariationMetrics& aMetrics, int32_t aIndex) {
  return MetricValue(const_cast<TVariationMetrics&>(aMetrics), aIndex);
}

}  // namespace vm::fe
