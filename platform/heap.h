#pragma once
// The process's heap and its resident memory.
#include <cstddef>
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

// The process's resident memory in bytes, and the most it has held since it started or since
// ResetPeakResidentMemory, which starts the peak afresh from the resident size of that moment
// (false when the system cannot: the peak then runs on). 0 when the system does not say.
uint64_t ResidentMemory();
uint64_t PeakResidentMemory();
bool ResetPeakResidentMemory();

// Blocks of whole large pages for memory that is made once and then walked as a whole: aligned to
// kLargePageSize, and the system is asked to back them with pages of that size where it can (the
// walk then needs far fewer address translations). aSize is a multiple of kLargePageSize; null
// when the system has no memory left. These blocks are not the heap's: CurrentHeapUsage leaves
// them out.
inline constexpr size_t kLargePageSize = size_t{2} << 20;
void* AllocateLargePages(size_t aSize);
void FreeLargePages(void* aBlock, size_t aSize) noexcept;
// Offers a block's pages to the system while the block stays mapped: the system takes them when it
// runs short of memory (the block then reads as zeros), and until then the next writes find them
// in place, without the system clearing them again.
void OfferLargePages(void* aBlock, size_t aSize) noexcept;
// Gives back the whole pages that lie inside [aBegin, aEnd) of a block that stays mapped and its
// owner's (a slab of large pages, or a heap block whose bytes there are never read again): they no
// longer count as resident and read as zeros when next touched. The heap's own records next to a
// heap block lie outside the range, and the block is freed as any other.
void ReleasePagesInside(void* aBegin, void* aEnd) noexcept;

}  // namespace vm::platform
