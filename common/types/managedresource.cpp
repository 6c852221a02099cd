#include "common/types/managedresource.h"

namespace vm {

int32_t TManagedResource::_AddRef() { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t TManagedResource::_Release() {
  // acq_rel: the freeing thread must see every write the other holders made before releasing.
  int32_t count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) ManageObject(this);
  return count;
}

void TManagedResource::ManageObject(TManagedResource* aObject) { delete aObject; }

TManagedResource::~TManagedResource() {
  Check(fRefCount.load(std::memory_order_acquire) == 0, "Do not free Managed resources yourself, use _Release instead");
}

}  // namespace vm
