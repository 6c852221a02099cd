#include "common/sysinfo/memory.h"

#include "common/metrics/bytes.h"
#include "common/utils/initializer.h"
#include "platform/sysinfo.h"

namespace vm {

TSysInfoMemory::TSysInfoMemory() { Update(); }

TMemoryInfo TSysInfoMemory::MakeInfo(uint64_t aTotal, uint64_t aFree) {
  TMemoryInfo m;
  m.Total = aTotal;
  m.Free = aFree > aTotal ? aTotal : aFree;
  m.Used = m.Total - m.Free;
  // An empty total (no swap, for example) is 0 % used rather than a division by zero.
  m.Percent = m.Total == 0 ? 0.0f : static_cast<float>(double(m.Used) / double(m.Total) * 100.0);
  return m;
}

void TSysInfoMemory::Update() {
  platform::MemoryStatus st;
  if (!platform::GetMemoryStatus(st)) RaiseError("Update: Failed to retrieve memory info");
  fPaged = MakeInfo(st.CommitLimit, st.CommitAvailable);
  fPhysical = MakeInfo(st.PhysicalTotal, st.PhysicalAvailable);
  fVirtual = MakeInfo(st.VirtualTotal, st.VirtualAvailable);
}

std::string TSysInfoMemory::ByteSizeText(uint64_t aBytes) {
  // Above the largest prefix used here (Pi) the count is written whole.
  if (aBytes >= (uint64_t(1) << 60)) return std::to_string(aBytes) + " B";
  return ByteSizeToText(aBytes, 1, 2) + "B";
}

void TSysInfoMemory::ToIni(TIniFile& aIniFile) {
  const std::pair<const char*, const TMemoryInfo*> records[] = {
      {"memory.paged", &fPaged}, {"memory.physical", &fPhysical}, {"memory.virtual", &fVirtual}};
  for (const auto& [section, m] : records) {
    aIniFile.WriteInt64(section, "total", static_cast<int64_t>(m->Total));
    aIniFile.WriteString(section, "totalstr", ByteSizeText(m->Total));
    aIniFile.WriteInt64(section, "free", static_cast<int64_t>(m->Free));
    aIniFile.WriteString(section, "freestr", ByteSizeText(m->Free));
    aIniFile.WriteInt64(section, "used", static_cast<int64_t>(m->Used));
    aIniFile.WriteString(section, "usedstr", ByteSizeText(m->Used));
    aIniFile.WriteString(section, "percent", SafeFormat("%.2f", {static_cast<double>(m->Percent)}));
  }
}

namespace {
void SysInfoMemoryUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&SysInfoMemoryUnitProc, 0); break;
    case TInitializerEvent::ieInitialize:
      TSystemInfoFactory::RegisterClass("memory", SystemInfoClassOf<TSysInfoMemory>());
      break;
    case TInitializerEvent::ieFinalize: TSystemInfoFactory::UnRegisterClass("memory"); break;
  }
}
}  // namespace

}  // namespace vm

VM_INITIALIZER_UNIT(sysinfo_memory, vm::SysInfoMemoryUnitProc)
