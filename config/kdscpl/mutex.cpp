/*
 * Keeps one mutex object for the process, created on the first query and again after it was freed.
 */
#include "config/kdscpl/mutex.h"

#include <memory>

namespace vm::config {

namespace {
std::unique_ptr<app::TMutexInstance> gMutex;
}

bool TAppMutex::CallerAquired() {
  if (!gMutex) gMutex = std::make_unique<app::TMutexInstance>(kDalewrightMutexName);
  return gMutex->CallerAcquired();
}

void TAppMutex::FreeInstance() { gMutex.reset(); }

}  // namespace vm::config
