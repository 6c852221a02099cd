#include "common/sysinfo/os.h"

#include <cmath>
#include <chrono>

#include "common/utils/initializer.h"
#include "platform/sysinfo.h"

namespace vm {

uint8_t TSysInfoOS::ArchitectureOfMachine(const std::string& aMachine) {
  for (const char* m : {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64",
                        "sparc64", "ia64", "alpha"})
    if (aMachine == m) return 64;
  for (const char* m : {"i386", "i486", "i586", "i686", "armv6l", "armv7l", "armv8l", "arm", "ppc", "s390", "mips",
                        "riscv32", "m68k", "sh4"})
    if (aMachine == m) return 32;
  return 0;
}

uint32_t TSysInfoOS::KernelVersionCode(const std::string& aRelease) {
  uint32_t parts[3] = {0, 0, 0};
  size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (i >= aRelease.size() || aRelease[i] < '0' || aRelease[i] > '9') break;
    uint32_t v = 0;
    while (i < aRelease.size() && aRelease[i] >= '0' && aRelease[i] <= '9') {
      v = std::min<uint32_t>(v * 10 + uint32_t(aRelease[i] - '0'), 100000);
      ++i;
    }
    parts[p] = std::min<uint32_t>(v, 255);
    if (i >= aRelease.size() || aRelease[i] != '.') break;
    ++i;
  }
  return (parts[0] << 16) + (parts[1] << 8) + parts[2];
}

TSysInfoOS::TSysInfoOS() {
  platform::KernelInfo kernel;
  if (platform::GetKernelInfo(kernel)) {
    fArchitecture = ArchitectureOfMachine(kernel.Machine);
    fBuildNumber = KernelVersionCode(kernel.Release);
    if (!kernel.Release.empty()) fBuildInfo = kernel.Release;
    if (!kernel.Sysname.empty()) fManufacturer = kernel.Sysname;
  }
  const platform::OsRelease rel = platform::ReadOsRelease();
  if (!rel.Name.empty()) fManufacturer = rel.Name;
  if (!rel.VersionId.empty()) fMajorName = rel.VersionId;
  fMinorName = rel.VersionCodename;
  if (const int64_t t = platform::OsInstallTime(); t > 0) fInstallDate = double(t) / 86400.0 + 25569.0;
}

void TSysInfoOS::ToIni(TIniFile& aIniFile) {
  static constexpr std::string_view kSection = "os";
  aIniFile.WriteString(kSection, "class", "linux");
  aIniFile.WriteString(kSection, "manufacturer", fManufacturer);
  aIniFile.WriteString(kSection, "majorname", fMajorName);
  aIniFile.WriteString(kSection, "minorname", fMinorName);
  aIniFile.WriteString(kSection, "servicepack", fServicePack);
  aIniFile.WriteInteger(kSection, "build", static_cast<int32_t>(fBuildNumber));
  aIniFile.WriteString(kSection, "buildinfo", fBuildInfo);
  aIniFile.WriteString(kSection, "fullname", FullOSName());
  aIniFile.WriteString(kSection, "architecture", fArchitecture == 32 ? "x86" : fArchitecture == 64 ? "x64" : "N/A");
  // dd-mm-yy of the date part (no time-zone conversion: the value is already a calendar date).
  using namespace std::chrono;
  const auto days = static_cast<int>(std::floor(fInstallDate)) - 25569;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  const std::string date = SafeFormat("%.2d-%.2d-%.2d", {static_cast<int32_t>(static_cast<unsigned>(ymd.day())),
                                                         static_cast<int32_t>(static_cast<unsigned>(ymd.month())),
                                                         static_cast<int32_t>(static_cast<int>(ymd.year()) % 100)});
  aIniFile.WriteString(kSection, "installdate", date);
}

namespace {
void SysInfoOSUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&SysInfoOSUnitProc, 0); break;
    case TInitializerEvent::ieInitialize: TSystemInfoFactory::RegisterClass("os", SystemInfoClassOf<TSysInfoOS>()); break;
    case TInitializerEvent::ieFinalize: TSystemInfoFactory::UnRegisterClass(SystemInfoClassOf<TSysInfoOS>()); break;
  }
}
}  // namespace

}  // namespace vm

VM_INITIALIZER_UNIT(sysinfo_os, vm::SysInfoOSUnitProc)
