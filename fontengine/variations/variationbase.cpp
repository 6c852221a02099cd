#include "fontengine/variations/variationbase.h"

#include <algorithm>
#include <cmath>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

void TAxisValueMaps::Optimize() {
  std::sort(fItems.begin(), fItems.end());
  std::vector<std::pair<double, double>> kept;
  for (const auto& p : fItems) {
    if (!kept.empty() && SameValueTight(kept.back().first, p.first) && SameValueTight(kept.back().second, p.second)) {
      continue;
    }
    kept.push_back(p);
  }
  fItems.swap(kept);
  const bool identity = std::all_of(fItems.begin(), fItems.end(),
                                    [](const auto& p) { return std::fabs(p.first - p.second) <= 1e-4; });
  if (identity) fItems.clear();
}

TVariationAxis& TVariationAxes::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

TVariationAxis& TVariationAxes::AddAxis(std::string_view aTag, bool aUsed) {
  fItems.push_back(std::make_unique<TVariationAxis>());
  fItems.back()->AxisTag = PadTag(aTag);
  fItems.back()->axisUsed = aUsed;
  RebuildIds();
  return *fItems.back();
}

int32_t TVariationAxes::Used() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](const auto& a) { return a->axisUsed; }));
}

bool TVariationAxes::FindUsedByTag(std::string_view aTag, TVariationAxis*& aAxis) const {
  aAxis = nullptr;
  for (const auto& a : fItems) {
    if (a->axisUsed && SameTag(a->AxisTag, aTag)) {
      aAxis = a.get();
      return true;
    }
  }
  return false;
}

void TVariationAxes::RebuildIds() {
  int32_t used = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    fItems[i]->ItemIndex = static_cast<int32_t>(i);
    fItems[i]->LocationIndex = fItems[i]->axisUsed ? used++ : -1;
  }
}

}  // namespace vm::fe
