#pragma once
// Test helper: how much of a file's range the operating system holds in its page cache, to tell
// writes that went through the cache from those that went past it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vm::testing {

// The pages of aPath's range [aOffset, aOffset + aLength) that are in the page cache; -1 when the
// file cannot be mapped.
inline int64_t CachedPages(const std::filesystem::path& aPath, uint64_t aOffset, uint64_t aLength) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t from = aOffset / page * page;
  const uint64_t to = (aOffset + aLength + page - 1) / page * page;
  if (to <= from) return 0;
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  void* map = mmap(nullptr, to - from, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
  close(fd);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> resident((to - from) / page);
  const bool known = mincore(map, to - from, resident.data()) == 0;
  munmap(map, to - from);
  if (!known) return -1;
  int64_t cached = 0;
  for (unsigned char r : resident) cached += r & 1;
  return cached;
}

}  // namespace vm::testing
