#pragma once
// TMemoryFile: the whole-file loader. Reads one file completely into a block of memory that it
// owns, for the readers that take a font file as one span of bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "common/utils/exceptions.h"

namespace vm {

class TMemoryFile : public TObjectEx {
  VM_CLASS(TMemoryFile, Exception)

  TMemoryFile() = default;
  ~TMemoryFile() override { Clear(); }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  // Frees any earlier block, then reads the whole file. False (with nothing held) when the file
  // is not a regular file that can be opened, is empty or larger than 4,294,967,295 bytes, or
  // cannot be read completely. Only regular files are opened, so a FIFO or device never blocks.
  bool LoadFromFile(const std::string& aFileName);
  // Raises "Not supported yet".
  void SaveToFile(const std::string& aFileName);
  // Frees the block; Size becomes 0.
  void Clear();

  const uint8_t* Memory() const { return fMemory.get(); }
  uint32_t Size() const { return fSize; }

 private:
  std::unique_ptr<uint8_t[]> fMemory;
  uint32_t fSize = 0;
};

}  // namespace vm
