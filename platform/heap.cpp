#include "platform/heap.h"

#include <malloc.h>

namespace vm::platform {

void ReleaseFreeHeapMemory() { malloc_trim(0); }

}  // namespace vm::platform
