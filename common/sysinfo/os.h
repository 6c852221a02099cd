#pragma once
// Facts about the operating system. On Linux the fields hold:
//   Manufacturer  the distribution's name (os-release NAME, e.g. "Debian GNU/Linux"), else the
//                 kernel's name ("Linux")
//   MajorName     the distribution's version (os-release VERSION_ID, e.g. "12"); "Unknown" when
//                 not identified
//   MinorName     the release's code name (VERSION_CODENAME, e.g. "bookworm"); empty when none
//   ServicePack   "(default)": there are no service packs
//   BuildNumber   the kernel version as (major << 16) + (minor << 8) + patch, each part capped at
//                 255 like the kernel's own version code
//   BuildInfo     the kernel release ("6.1.0-18-amd64"), or "N/A"
//   Architecture  64 or 32 from the machine type, 0 when unknown
//   InstallDate   the creation time of the root file system, 0 when not recorded
#include <cstdint>
#include <string>

#include "common/sysinfo/sysinfo.h"

namespace vm {

using TDateTime = double;

class TSysInfoOS : public TSystemInfoModule {
  VM_CLASS(TSysInfoOS, ESystemInfoException)

  // Collects everything once; Update does nothing.
  TSysInfoOS();

  void ToIni(TIniFile& aIniFile) override;

  uint8_t Architecture() const { return fArchitecture; }
  uint32_t BuildNumber() const { return fBuildNumber; }
  const std::string& BuildInfo() const { return fBuildInfo; }
  // Manufacturer, a blank, major name, a blank, minor name (ends in a blank when the minor name
  // is empty).
  std::string FullOSName() const { return fManufacturer + " " + fMajorName + " " + fMinorName; }
  const std::string& MajorName() const { return fMajorName; }
  const std::string& Manufacturer() const { return fManufacturer; }
  const std::string& MinorName() const { return fMinorName; }
  const std::string& ServicePack() const { return fServicePack; }
  TDateTime InstallDate() const { return fInstallDate; }

  // The architecture of a machine type as uname reports it: 64, 32, or 0 when unknown.
  static uint8_t ArchitectureOfMachine(const std::string& aMachine);
  // The version code of a kernel release ("6.1.0-18-amd64" gives 0x060100).
  static uint32_t KernelVersionCode(const std::string& aRelease);

 private:
  uint8_t fArchitecture = 0;
  uint32_t fBuildNumber = 0;
  std::string fBuildInfo = "N/A";
  std::string fMajorName = "Unknown";
  std::string fManufacturer = "Linux";
  std::string fMinorName;
  std::string fServicePack = "(default)";
  TDateTime fInstallDate = 0;
};

}  // namespace vm
