/*
 * Reports the process's memory use from glibc's malloc counters and the /proc/self files, and
 * manages large-page blocks directly with mmap, munmap and madvise. A large block begins in
 * AllocateLargePages, may have its pages offered or released while it stays mapped, and ends in
 * FreeLargePages. No size is recorded anywhere, so the caller must pass the allocated size again.
 */
#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vm::platform {

void ReleaseFreeHeapMemory() { malloc_trim(0); }

HeapUsage CurrentHeapUsage() {
  const struct mallinfo2 info = mallinfo2();
  HeapUsage usage;
  // glibc's uordblks leaves out blocks mapped on their own, so hblkhd is added to cover both
  // kinds.
  usage.InUse = info.uordblks + info.hblkhd;
  usage.Mapped = info.hblkhd;
  usage.ArenaFree = info.fordblks;
  return usage;
}

namespace {
// A "Vm...:" line of /proc/self/status, in bytes.
uint64_t StatusBytes(std::string_view aKey) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, aKey.size(), aKey) == 0) return std::strtoull(line.c_str() + aKey.size(), nullptr, 10) * 1024;
  return 0;
}
}  // namespace

uint64_t ResidentMemory() { return StatusBytes("VmRSS:"); }
uint64_t PeakResidentMemory() { return StatusBytes("VmHWM:"); }

bool ResetPeakResidentMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  // The flush below forces the write, so that a refusal by the kernel shows in the stream's state.
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

void* AllocateLargePages(size_t aSize) {
  // Mapped with one page to spare, then trimmed to the aligned part.
  const size_t mapped = aSize + kLargePageSize;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // Rounds up to the next 2 MiB boundary: start 0x301000 gives 0x400000, so 0xFF000 bytes go in
  // front and, for a 2 MiB block, 0x101000 behind.
  const uintptr_t aligned = (start + kLargePageSize - 1) & ~(uintptr_t{kLargePageSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  if (const uintptr_t end = start + mapped; end > aligned + aSize)
    munmap(reinterpret_cast<void*>(aligned + aSize), end - (aligned + aSize));
  // Without large pages (switched off, or an older kernel) the block keeps small ones.
  madvise(reinterpret_cast<void*>(aligned), aSize, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargePages(void* aBlock, size_t aSize) noexcept {
  if (aBlock) munmap(aBlock, aSize);
}

void OfferLargePages(void* aBlock, size_t aSize) noexcept {
  if (aBlock) madvise(aBlock, aSize, MADV_FREE);
}

void ReleasePagesInside(void* aBegin, void* aEnd) noexcept {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Begin rounds up and end rounds down, which spares bytes sharing a page with the range. With 4
  // KiB pages, 0x1010 to 0x5800 releases 0x2000 to 0x5000.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(aBegin) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(aEnd) & ~(page - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace vm::platform
