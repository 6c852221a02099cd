#pragma once
// Counted mutexes over the platform's recursive mutex (TCustomMutex) and its machine-wide named
// form (TNamedMutex), plus two small helpers of the same layer: the permissions of named objects
// (GetObjectSecurityAttributes) and upper-case hexadecimal text of bytes (BytesToHex).
//
// fLockCount always equals the number of acquisitions the holding thread has made. Release uses a
// test acquisition as its ownership check, so the counts move by two there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm::platform {
class Mutex;
}

namespace vm {

VM_EXCEPTION(EThreadSynchronisationObjectException, Exception);
VM_EXCEPTION(EMutexException, EThreadSynchronisationObjectException);
VM_EXCEPTION(ENamedMutexException, EMutexException);

// The stand-in for the security attributes of named objects: the permission bits of the files
// behind them (owner read/write; for the machine-wide service also its group). Never inherited by
// child processes.
struct TSecurityAttributes {
  uint32_t Mode = 0600;
  bool InheritHandle = false;
};
// Built once per program on first use; callers get copies.
TSecurityAttributes GetObjectSecurityAttributes();

// Two upper-case hexadecimal digits per byte, high nibble first.
std::string BytesToHex(const void* aBytes, size_t aLength);

class TThreadSynchronisationObject : public TObjectEx {
  VM_CLASS(TThreadSynchronisationObject, EThreadSynchronisationObjectException)
  // Registers with the thread manager under aDebugName.
  explicit TThreadSynchronisationObject(std::string aDebugName);

  const std::string& DebugName() const { return fDebugName; }
  int32_t DebugId() const { return fDebugId; }

 private:
  std::string fDebugName;
  int32_t fDebugId = 0;
};

class TCustomMutex : public TThreadSynchronisationObject {
  VM_CLASS(TCustomMutex, EMutexException)
  // A mutex local to the process.
  explicit TCustomMutex(std::string aDebugName = "TCustomMutex");
  // Destructors cannot raise: a mutex still held is reported through LogError ("Destroy: Mutex
  // was not released! %d") and given back, so the process keeps no lock nobody can release.
  ~TCustomMutex() override;

  bool Acquired() const { return fLockCount > 0; }
  bool TryAcquire();
  void Acquire();
  void Release();
  bool CallerAcquired();
  int32_t LockCount() const { return fLockCount; }
  platform::Mutex* Handle() const { return fHandle.get(); }

 protected:
  TCustomMutex(std::string aDebugName, std::unique_ptr<platform::Mutex> aHandle);
  std::unique_ptr<platform::Mutex> fHandle;  // null when the mutex could not be opened

 private:
  int32_t fLockCount = 0;
};

class TNamedMutex : public TCustomMutex {
  VM_CLASS(TNamedMutex, ENamedMutexException)
  explicit TNamedMutex(std::string_view aName);
  TNamedMutex(std::string_view aName, std::string aDebugName);

  // True when no other process had the mutex open when this object opened it.
  bool FirstInstance() const { return fFirstInstance; }

 private:
  bool fFirstInstance = false;
};

}  // namespace vm
