#pragma once
// Memory of the machine and of the process. On Linux:
//   Paged     the commit limit of the machine (memory and swap) and what is left of it
//   Physical  the machine's memory and the memory available to new programs (MemAvailable)
//   Virtual   the process's address space (or its RLIMIT_AS) and what it has not mapped
#include <cstdint>

#include "common/sysinfo/sysinfo.h"

namespace vm {

struct TMemoryInfo {
  uint64_t Free = 0;
  uint64_t Total = 0;
  uint64_t Used = 0;
  float Percent = 0;  // Used / Total * 100
};

class TSysInfoMemory : public TSystemInfoModule {
  VM_CLASS(TSysInfoMemory, ESystemInfoException)

  // Reads the figures (Update).
  TSysInfoMemory();

  // Raises "Update: Failed to retrieve memory info" when the figures cannot be read; the records
  // then keep their previous values.
  void Update() override;
  void ToIni(TIniFile& aIniFile) override;

  const TMemoryInfo& Paged() const { return fPaged; }
  const TMemoryInfo& Physical() const { return fPhysical; }
  const TMemoryInfo& Virtual() const { return fVirtual; }

  // The record of a total and a free count (a free count above the total counts as the total).
  static TMemoryInfo MakeInfo(uint64_t aTotal, uint64_t aFree);
  // The byte-size text of the reports: "1023 B", "1.50 KiB", "16.00 GiB".
  static std::string ByteSizeText(uint64_t aBytes);

 private:
  TMemoryInfo fPaged;
  TMemoryInfo fPhysical;
  TMemoryInfo fVirtual;
};

}  // namespace vm
