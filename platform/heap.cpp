#include "platform/heap.h"

#include <malloc.h>

namespace vm::platform {

void ReleaseFreeHeapMemory() { malloc_trim(0); }

HeapUsage CurrentHeapUsage() {
  const struct mallinfo2 info = mallinfo2();
  HeapUsage usage;
  usage.InUse = info.uordblks + info.hblkhd;
  usage.Mapped = info.hblkhd;
  usage.ArenaFree = info.fordblks;
  return usage;
}

}  // namespace vm::platform
