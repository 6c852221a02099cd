#include "app/typara/safemode.h"

#include <cstdint>
#include <exception>

#include "app/typara/fontcache/job.h"
#include "platform/registry.h"

namespace vm::typara {

namespace {
constexpr const char* kSafeModeValue = "SafeMode";
}  // namespace

bool ReadSafeMode() {
  try {
    const auto key = platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, kTyparaRegistryKey);
    if (!key) return false;
    uint32_t value = 0;
    if (key->ReadInteger(kSafeModeValue, value)) return value != 0;
    uint64_t value64 = 0;
    if (key->ReadInt64(kSafeModeValue, value64)) return value64 != 0;
  } catch (const std::exception&) {
  }
  return false;
}

bool WriteSafeMode(bool aOn) {
  try {
    const auto key = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, kTyparaRegistryKey);
    return key && key->WriteInteger(kSafeModeValue, aOn ? 1 : 0);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vm::typara
