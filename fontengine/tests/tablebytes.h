// Big-endian table bytes built field by field, for tests that hand-make OpenType tables.
#pragma once

#include <cstdint>
#include <vector>

namespace vm::fe::testing {

struct TBytes {
  std::vector<uint8_t> b;
  TBytes& u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TBytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  TBytes& tag(const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
    return *this;
  }
  TBytes& add(const TBytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  uint32_t size() const { return static_cast<uint32_t>(b.size()); }
};

}  // namespace vm::fe::testing
