#pragma once
// The bytes of resource n of the vault writer's batch: service/tests/programs/vault_writer.cpp
// stores them, and the test that kills the writer checks what survived against them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::vaulttest {

// Part 0 of resource n, or part 1 (the second file of a pair); 1000 to 20999 bytes.
inline std::vector<uint8_t> Payload(int n, int part) {
  std::vector<uint8_t> data(static_cast<size_t>(1000 + (n * 7919) % 20000));
  uint32_t x = static_cast<uint32_t>(n * 2654435761u + part * 97u + 1u);
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

}  // namespace vm::vaulttest
