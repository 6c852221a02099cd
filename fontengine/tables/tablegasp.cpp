#include "fontengine/tables/tablegasp.h"

#include <algorithm>

namespace vm::fe {

TTableGasp::TTableGasp(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableGasp", "gasp", aTableTag);
}

void TTableGasp::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fList.clear();
  const TPaddedReader r(aBytes);
  Version = r.U16(0);
  if (Version > 1) return;
  const size_t count = std::min<size_t>(r.U16(2), (r.Size() - std::min<size_t>(r.Size(), 4)) / 4);
  // As if each were added in turn (a stable sort keeps equal values in arrival order), without
  // the quadratic cost of inserting 65,535 ranges one by one.
  fList.resize(count);
  for (size_t i = 0; i < count; ++i) {
    fList[i].RangeMaxPPEM = r.U16(4 + 4 * i);
    fList[i].RangeGaspBehavior = r.U16(6 + 4 * i);
  }
  std::stable_sort(fList.begin(), fList.end(),
                   [](const TGaspRange& a, const TGaspRange& b) { return a.RangeMaxPPEM < b.RangeMaxPPEM; });
}

std::vector<uint8_t> TTableGasp::SaveToBytes() {
  if (Version == 0 && std::any_of(fList.begin(), fList.end(), [](const TGaspRange& g) { return g.RangeGaspBehavior > 3; }))
    Version = 1;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(Version);
  w.WriteUInt16(static_cast<uint16_t>(fList.size()));
  for (const TGaspRange& g : fList) {
    w.WriteUInt16(static_cast<uint16_t>(g.RangeMaxPPEM));
    w.WriteUInt16(static_cast<uint16_t>(g.RangeGaspBehavior));
  }
  return out;
}

void TTableGasp::Add(const TGaspRange& aRange) {
  const auto at = std::upper_bound(fList.begin(), fList.end(), aRange.RangeMaxPPEM,
                                   [](int32_t v, const TGaspRange& g) { return v < g.RangeMaxPPEM; });
  fList.insert(at, aRange);
}

void TTableGasp::AddRange(int32_t aRangeMaxPPEM, int32_t aRangeGaspBehavior) {
  TGaspRange g;
  g.RangeMaxPPEM = aRangeMaxPPEM;
  g.RangeGaspBehavior = aRangeGaspBehavior;
  Add(g);
}

void TTableGasp::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds");
  fList.erase(fList.begin() + aIndex);
}

bool TTableGasp::Remove(const TGaspRange& aRange) {
  for (auto it = fList.begin(); it != fList.end(); ++it)
    if (&*it == &aRange) {
      fList.erase(it);
      return true;
    }
  return false;
}

void TTableGasp::SetSingleGrayRange() {
  fList.clear();
  Version = 0;
  AddRange(0xFFFF, 10);
}

}  // namespace vm::fe
