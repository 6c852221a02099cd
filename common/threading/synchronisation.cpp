#include "common/threading/synchronisation.h"

#include "common/threading/threadmanager.h"
#include "platform/namedmutex.h"

namespace vm {

TSecurityAttributes GetObjectSecurityAttributes() {
  static const TSecurityAttributes attributes{platform::NamedObjectMode(), false};
  return attributes;
}

std::string BytesToHex(const void* aBytes, size_t aLength) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(aLength * 2);
  const auto* p = static_cast<const uint8_t*>(aBytes);
  for (size_t i = 0; i < aLength; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

TThreadSynchronisationObject::TThreadSynchronisationObject(std::string aDebugName)
    : fDebugName(std::move(aDebugName)) {
  fDebugId = TThreadManager::RegisterObject(this, fDebugName);
}

TCustomMutex::TCustomMutex(std::string aDebugName)
    : TThreadSynchronisationObject(std::move(aDebugName)), fHandle(platform::Mutex::CreateLocal()) {}

TCustomMutex::TCustomMutex(std::string aDebugName, std::unique_ptr<platform::Mutex> aHandle)
    : TThreadSynchronisationObject(std::move(aDebugName)), fHandle(std::move(aHandle)) {}

TCustomMutex::~TCustomMutex() {
  if (fLockCount > 0) {
    int32_t count = fLockCount;
    while (fLockCount > 0 && fHandle && fHandle->Release()) --fLockCount;
    LogError("Destroy: Mutex was not released! %d", {count});
  }
}

bool TCustomMutex::TryAcquire() {
  if (!fHandle || fHandle->Wait(0) != platform::Mutex::WaitResult::Signaled) return false;
  ++fLockCount;
  return true;
}

void TCustomMutex::Acquire() {
  if (!fHandle || fHandle->Wait(0xFFFFFFFFu) != platform::Mutex::WaitResult::Signaled)
    RaiseError("Aquire: Failed to aquire mutex");
  ++fLockCount;
}

void TCustomMutex::Release() {
  if (!TryAcquire()) RaiseError("Release: Thread not owning the mutex is trying to release it!");
  if (fLockCount == 1) {
    fLockCount = 0;
    fHandle->Release();
    RaiseError("Release: Thread is trying to release an unlocked mutex!");
  }
  fLockCount -= 2;
  fHandle->Release();
  fHandle->Release();
}

bool TCustomMutex::CallerAcquired() {
  if (!TryAcquire()) return false;
  bool held = fLockCount > 1;
  Release();
  return held;
}

namespace {
std::unique_ptr<platform::Mutex> OpenNamed(std::string_view aName, bool& aFirst, std::string& aError) {
  return platform::Mutex::OpenNamed(aName, GetObjectSecurityAttributes().Mode, aFirst, aError);
}
}  // namespace

TNamedMutex::TNamedMutex(std::string_view aName) : TNamedMutex(aName, std::string(aName)) {}

TNamedMutex::TNamedMutex(std::string_view aName, std::string aDebugName)
    : TCustomMutex(std::move(aDebugName), nullptr) {
  std::string error;
  fHandle = OpenNamed(aName, fFirstInstance, error);
  if (!fHandle) RaiseError("Create: Failed to create mutex: %s", {error});
}

}  // namespace vm
