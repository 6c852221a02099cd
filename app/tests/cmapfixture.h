#pragma once
// Small character-map subtables for tests, as the font summary carries them.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm::testfixture {

// A format 4 subtable of (start, end, delta) segments without range offsets, the final 0xFFFF
// segment added.
inline std::string Format4(std::vector<std::tuple<uint16_t, uint16_t, int16_t>> aSegments) {
  aSegments.emplace_back(0xFFFF, 0xFFFF, 1);
  const auto n = static_cast<uint16_t>(aSegments.size());
  Bytes b;
  b.u16(4).u16(16 + 8 * n).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (auto [s, e, d] : aSegments) b.u16(e);
  b.u16(0);
  for (auto [s, e, d] : aSegments) b.u16(s);
  for (auto [s, e, d] : aSegments) b.u16(static_cast<uint16_t>(d));
  for (size_t i = 0; i < n; ++i) b.u16(0);
  return b;
}

// A format 12 (or 13) subtable of (start, end, glyph) groups.
inline std::string Format12(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& aGroups, uint16_t aFormat = 12) {
  Bytes b;
  const auto n = static_cast<uint32_t>(aGroups.size());
  b.u16(aFormat).u16(0).u32(16 + 12 * n).u32(0).u32(n);
  for (auto [s, e, g] : aGroups) b.u32(s).u32(e).u32(g);
  return b;
}

}  // namespace vm::testfixture
