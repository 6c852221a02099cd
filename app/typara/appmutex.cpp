/*
 * One shared instance, created by the first query, tries to take the mutex and lives until freed.
 */
#include "app/typara/appmutex.h"

namespace vm::app {

TMutexInstance::TMutexInstance(std::string_view aName) : TNamedMutex(aName) { TryAcquire(); }

// Repeated acquisitions add up, hence the loop.
TMutexInstance::~TMutexInstance() {
  while (Acquired() && CallerAcquired()) Release();
}

namespace {
std::unique_ptr<TMutexInstance> gMutex;
}

bool TAppMutex::CallerAcquired() {
  if (!gMutex) gMutex = std::make_unique<TMutexInstance>();
  return gMutex->CallerAcquired();
}

void TAppMutex::FreeInstance() { gMutex.reset(); }

}  // namespace vm::app
