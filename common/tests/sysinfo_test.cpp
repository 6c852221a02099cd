#include "common/sysinfo/sysinfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/oop/patterns/singleton.h"
#include "common/sysinfo/memory.h"
#include "common/sysinfo/os.h"
#include "common/utils/initializer.h"
#include "platform/sysinfo.h"

VM_USE_INITIALIZER_UNIT(sysinfo_os)
VM_USE_INITIALIZER_UNIT(sysinfo_memory)

namespace vm {
namespace {

// Runs the program's whole start-up and shut-down, then puts the units' registrations and the
// singletons their shut-down freed back as they were.
class SystemInfoFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fSaved = TUnitInitializer::Entries(); }
  void TearDown() override {
    TUnitInitializer::Reset(fSaved);
    ResetFreedSingletons();
  }
  std::vector<TInitializerEntry> fSaved;
};

TEST_F(SystemInfoFactoryTest, UnitsRegisterAndUnregisterTheirModules) {
  EXPECT_FALSE(TSystemInfoFactory::Registered("os"));
  TUnitInitializer::Initialize();
  TSystemInfoFactory::TRegisteredClassList list;
  TSystemInfoFactory::RegisteredClasses(&list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(TSystemInfoFactory::Registered("OS"));
  EXPECT_TRUE(TSystemInfoFactory::Registered(SystemInfoClassOf<TSysInfoMemory>()));

  TIniFile ini;
  for (const auto& entry : list) TSystemInfoFactory::CreateInstance(entry.Name)->ToIni(ini);
  EXPECT_TRUE(ini.SectionExists("os"));
  EXPECT_TRUE(ini.SectionExists("memory.physical"));
  auto os = TSystemInfoFactory::CreateInstance("Os");
  EXPECT_NE(dynamic_cast<TSysInfoOS*>(os.get()), nullptr);

  TUnitInitializer::Finalize();
  EXPECT_FALSE(TSystemInfoFactory::Registered("os"));
  EXPECT_FALSE(TSystemInfoFactory::Registered("memory"));
  EXPECT_THROW(TSystemInfoFactory::CreateInstance("memory"), EClassFactoryException);
}

TEST(SysInfoOS, ToIniWritesTheMachineFactsInOrder) {
  TSysInfoOS os;
  TIniFile ini;
  os.ToIni(ini);
  EXPECT_EQ(ini.ReadSection("os"), (std::vector<std::string>{"class", "manufacturer", "majorname", "minorname",
                                                              "servicepack", "build", "buildinfo", "fullname",
                                                              "architecture", "installdate"}));
  platform::KernelInfo k;
  ASSERT_TRUE(platform::GetKernelInfo(k));
  const platform::OsRelease rel = platform::ReadOsRelease();
  EXPECT_EQ(ini.ReadString("os", "class", ""), "linux");
  EXPECT_EQ(ini.ReadString("os", "buildinfo", ""), k.Release);
  EXPECT_EQ(ini.ReadInteger("os", "build", -1), int32_t(TSysInfoOS::KernelVersionCode(k.Release)));
  EXPECT_EQ(ini.ReadString("os", "servicepack", ""), "(default)");
  if (!rel.Name.empty()) {
    EXPECT_EQ(os.Manufacturer(), rel.Name);
  }
  EXPECT_EQ(ini.ReadString("os", "fullname", ""), os.Manufacturer() + " " + os.MajorName() + " " + os.MinorName());
  EXPECT_EQ(ini.ReadString("os", "architecture", ""), os.Architecture() == 64 ? "x64" : os.Architecture() == 32 ? "x86" : "N/A");
  const std::string date = ini.ReadString("os", "installdate", "");
  ASSERT_EQ(date.size(), 8u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
}

TEST(SysInfoOS, KernelVersionsAndMachines) {
  const std::pair<const char*, uint32_t> versions[] = {
      {"6.1.0-18-amd64", 0x060100}, {"5.15.133.1-microsoft-standard-WSL2", 0x050F85}, {"4.9", 0x040900},
      {"3.10.999", 0x030AFF},       {"", 0},                                           {"garbage", 0}};
  for (const auto& [release, code] : versions) EXPECT_EQ(TSysInfoOS::KernelVersionCode(release), code) << release;
  EXPECT_EQ(TSysInfoOS::ArchitectureOfMachine("x86_64"), 64);
  EXPECT_EQ(TSysInfoOS::ArchitectureOfMachine("aarch64"), 64);
  EXPECT_EQ(TSysInfoOS::ArchitectureOfMachine("i686"), 32);
  EXPECT_EQ(TSysInfoOS::ArchitectureOfMachine("armv7l"), 32);
  EXPECT_EQ(TSysInfoOS::ArchitectureOfMachine("quantum"), 0);
}

TEST(SysInfoMemory, ByteSizeTextsAndRecords) {
  const std::pair<uint64_t, const char*> texts[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {16ull << 30, "16.00 GiB"},
      {(1ull << 50) * 3, "3.00 PiB"},
      {1ull << 60, "1152921504606846976 B"},
  };
  for (const auto& [bytes, text] : texts) EXPECT_EQ(TSysInfoMemory::ByteSizeText(bytes), text) << bytes;

  const TMemoryInfo m = TSysInfoMemory::MakeInfo(1000, 250);
  EXPECT_EQ(m.Used, 750u);
  EXPECT_FLOAT_EQ(m.Percent, 75.0f);
  EXPECT_FLOAT_EQ(TSysInfoMemory::MakeInfo(0, 0).Percent, 0.0f);  // no swap at all
  EXPECT_EQ(TSysInfoMemory::MakeInfo(10, 20).Used, 0u);
}

TEST(SysInfoMemory, ToIniWritesThreeSectionsWithTheRealFigures) {
  TSysInfoMemory mem;
  TIniFile ini;
  mem.ToIni(ini);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"memory.paged", "memory.physical", "memory.virtual"}));
  EXPECT_EQ(ini.ReadSection("memory.virtual"),
            (std::vector<std::string>{"total", "totalstr", "free", "freestr", "used", "usedstr", "percent"}));
  platform::MemoryStatus st;
  ASSERT_TRUE(platform::GetMemoryStatus(st));
  EXPECT_EQ(ini.ReadInt64("memory.physical", "total", 0), int64_t(st.PhysicalTotal));
  EXPECT_EQ(ini.ReadString("memory.physical", "totalstr", ""), TSysInfoMemory::ByteSizeText(st.PhysicalTotal));
  EXPECT_EQ(mem.Physical().Used + mem.Physical().Free, mem.Physical().Total);
  const std::string percent = ini.ReadString("memory.physical", "percent", "");
  ASSERT_GE(percent.size(), 4u);
  EXPECT_EQ(percent[percent.size() - 3], '.');
  EXPECT_NO_THROW(mem.Update());
}

}  // namespace
}  // namespace vm
