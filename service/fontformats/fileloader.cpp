/*
 * Reads a whole file into one heap block and hands the block and its size to the object only after
 * the last byte has arrived. A load begins by clearing the object, so a failed one leaves it empty
 * instead of holding the previous file. The bytes are asked for in a single read first; when that
 * falls short, the rest follows in smaller blocks from the same position.
 */
#include "service/fontformats/fileloader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <new>

namespace vm {

namespace {
constexpr size_t kBlockSize = 131072;

struct FileCloser {
  void operator()(std::FILE* aFile) const { std::fclose(aFile); }
};
}  // namespace

bool TMemoryFile::LoadFromFile(const std::string& aFileName) {
  Clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(aFileName), ec)) {
    LogDebug(SafeFormat("LoadFromFile failed! Reason: [%s] file [%s]",
                        {ec ? ec.message() : std::string("Not a regular file"), aFileName}));
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(aFileName.c_str(), "rb"));
  if (!file) {
    LogDebug(SafeFormat("LoadFromFile failed! Reason: [%s] file [%s]", {std::strerror(errno), aFileName}));
    return false;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long long size = std::ftell(file.get());
  // ftell reports failure as -1, which the lower bound catches together with the empty file; the
  // upper bound keeps the later cast to uint32_t lossless.
  if (size <= 0 || size > 0xFFFFFFFFLL || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;

  std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!memory) return false;
  size_t done = std::fread(memory.get(), 1, static_cast<size_t>(size), file.get());
  if (done != static_cast<size_t>(size)) {
    LogDebug(SafeFormat("ReadFile failed! Now trying ReadFileBlocks! Reason: [%s] file [%s] Size: [%d]",
                        {std::strerror(errno), aFileName, static_cast<int64_t>(size)}));
    std::clearerr(file.get());
    // Continue from where the single request stopped, in blocks, until the planned total is in.
    while (done < static_cast<size_t>(size)) {
      // With 200000 bytes left the requests are 131072 and then 68928, so no read runs past the
      // buffer.
      const size_t want = std::min(kBlockSize, static_cast<size_t>(size) - done);
      const size_t got = std::fread(memory.get() + done, 1, want, file.get());
      // A file that shrank after it was measured ends here instead of looping forever.
      if (got == 0) {
        LogDebug(SafeFormat("ReadFileBlocks failed! Reason: [%s]", {std::strerror(errno)}));
        return false;
      }
      done += got;
    }
  }
  if (done != static_cast<size_t>(size)) return false;
  fMemory = std::move(memory);
  fSize = static_cast<uint32_t>(size);
  return true;
}

void TMemoryFile::SaveToFile(const std::string& /*aFileName*/) { RaiseError("Not supported yet"); }

void TMemoryFile::Clear() {
  fMemory.reset();
  fSize = 0;
}

}  // namespace vm
