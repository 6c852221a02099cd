#pragma once
// The process's heap.
namespace vm::platform {

// Gives the pages of freed heap blocks back to the system, so that memory freed after a burst of
// large blocks (file contents, for instance) no longer counts as resident.
void ReleaseFreeHeapMemory();

}  // namespace vm::platform
