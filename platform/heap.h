#pragma once
// The process's heap.
#include <cstdint>

namespace vm::platform {

// Gives the pages of freed heap blocks back to the system, so that memory freed after a burst of
// large blocks (file contents, for instance) no longer counts as resident.
void ReleaseFreeHeapMemory();

// What the heap holds, in bytes: blocks in use (arena blocks and blocks mapped on their own), and
// free blocks the arenas keep (resident until given back or reused).
struct HeapUsage {
  uint64_t InUse = 0;
  uint64_t Mapped = 0;  // the part of InUse in blocks mapped on their own
  uint64_t ArenaFree = 0;
};
HeapUsage CurrentHeapUsage();

}  // namespace vm::platform
