#pragma once
// Copying one file's bytes into another a chunk at a time, by the kernel where it can: first
// copy_file_range (no trip through user memory), then sendfile, then plain reads and writes, each
// tried once and kept for the rest of the file when it works. The caller decides between chunks
// whether to go on, so it can report progress and stop.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vm::platform {

class ChunkedFileCopy {
 public:
  ChunkedFileCopy() = default;
  ~ChunkedFileCopy();
  ChunkedFileCopy(const ChunkedFileCopy&) = delete;
  ChunkedFileCopy& operator=(const ChunkedFileCopy&) = delete;

  // Opens aSource for reading and creates or empties aTarget for writing (a new file gets the
  // owner's read and write bits only). False with the system's reason in aError.
  bool Open(const std::filesystem::path& aSource, const std::filesystem::path& aTarget, std::string& aError);
  // The source's size and permission bits, read when it was opened.
  uint64_t SourceSize() const { return fSourceSize; }
  uint32_t SourceMode() const { return fSourceMode; }

  // Copies up to aMaxBytes more; the number copied, 0 at the source's end, or -1 with the reason
  // in aError ("No space left on device").
  int64_t CopyChunk(uint64_t aMaxBytes, std::string& aError);
  // Waits until the target's data is on the storage device.
  bool SyncTarget(std::string& aError);
  // Closes both files; false when closing the target reported a failure of a late write.
  bool Close(std::string& aError);

 private:
  enum class Method : uint8_t { CopyFileRange, SendFile, ReadWrite };
  int64_t ReadWrite(uint64_t aMaxBytes, std::string& aError);
  int64_t Copied(int64_t aBytes) {
    if (aBytes > 0) fCopied += static_cast<uint64_t>(aBytes);
    return aBytes;
  }

  int fSource = -1;
  int fTarget = -1;
  uint64_t fSourceSize = 0;
  uint32_t fSourceMode = 0;
  uint64_t fCopied = 0;
  Method fMethod = Method::CopyFileRange;
  std::vector<char> fBuffer;  // only for reads and writes
};

}  // namespace vm::platform
