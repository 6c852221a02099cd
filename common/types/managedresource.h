#pragma once
// TManagedResource: the base of objects that several holders share across threads and that the
// last holder frees, not the creator (requests that a command node hands to pool jobs while it
// keeps them itself). A plain class with its own count, not an interface: holders call _AddRef
// and _Release explicitly. The creator holds the first reference.
//
// Only the count is thread-safe. A holder that passes the object to another thread adds a
// reference for the receiver first; the receiver releases it when done. The object's other data
// is guarded by the subclass.
//
// The destructor is protected: the object is freed through _Release (and ManageObject) only.
// TManagedRef<X> holds one reference for a scope.
#include <atomic>
#include <cstdint>
#include <utility>

#include "common/utils/exceptions.h"

namespace vm {

class TManagedResource : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TManagedResource";
  std::string_view ClassName() const override { return kClassName; }

  TManagedResource() = default;
  TManagedResource(const TManagedResource&) = delete;
  TManagedResource& operator=(const TManagedResource&) = delete;

  // Adds a holder; returns the new count.
  int32_t _AddRef();
  // Removes a holder; the call that brings the count to 0 frees the object (through
  // ManageObject) and the caller must not touch it afterwards. Returns the new count.
  int32_t _Release();
  int32_t RefCount() const { return fRefCount.load(std::memory_order_acquire); }

  // Disposes of an object whose last reference has gone: frees it at once, on this thread.
  static void ManageObject(TManagedResource* aObject);

 protected:
  // Checks (through the assertion hook) that the count is 0: freeing with holders left is a fault.
  ~TManagedResource() override;

 private:
  std::atomic<int32_t> fRefCount{1};
};

// One reference held for a scope (or moved on to another holder).
template <class X>
class TManagedRef {
 public:
  TManagedRef() = default;
  // Adopts a reference the caller already holds (for example the creator's).
  static TManagedRef Adopt(X* aObject) { return TManagedRef(aObject); }
  // Adds a reference of its own.
  static TManagedRef Share(X* aObject) {
    if (aObject) aObject->_AddRef();
    return TManagedRef(aObject);
  }
  TManagedRef(TManagedRef&& aOther) noexcept : fObject(std::exchange(aOther.fObject, nullptr)) {}
  TManagedRef& operator=(TManagedRef&& aOther) noexcept {
    if (this != &aOther) {
      Reset();
      fObject = std::exchange(aOther.fObject, nullptr);
    }
    return *this;
  }
  TManagedRef(const TManagedRef&) = delete;
  TManagedRef& operator=(const TManagedRef&) = delete;
  ~TManagedRef() { Reset(); }

  void Reset() {
    if (X* object = std::exchange(fObject, nullptr)) object->_Release();
  }
  // Gives up the reference without releasing it.
  X* Detach() { return std::exchange(fObject, nullptr); }
  X* Get() const { return fObject; }
  X* operator->() const { return fObject; }
  explicit operator bool() const { return fObject != nullptr; }

 private:
  explicit TManagedRef(X* aObject) : fObject(aObject) {}
  X* fObject = nullptr;
};

}  // namespace vm
