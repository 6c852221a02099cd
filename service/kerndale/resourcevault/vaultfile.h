#pragma once
// What the vault database records about one vault entry: where each of its files lies.
#include <cstdint>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

struct TVaultEntryFile {
  uint32_t ArchiveIndex = 0;  // 0-based
  uint32_t Offset = 0;        // of the data
  uint32_t FileSize = 0;
  bool Available = false;     // the file is not marked deleted
  uint32_t Crc32 = 0;         // of the data, as stored when the file was added
};

class TVaultEntryInfo : public TObjectEx {
  VM_CLASS(TVaultEntryInfo, Exception)
  int32_t VaultId() const { return fVaultId; }
  void SetVaultId(int32_t aId) { fVaultId = aId; }
  std::vector<TVaultEntryFile>& Files() { return fFiles; }
  const std::vector<TVaultEntryFile>& Files() const { return fFiles; }

 private:
  int32_t fVaultId = 0;
  std::vector<TVaultEntryFile> fFiles;
};

}  // namespace vm
