// A second copy of the main application as far as the application mutex goes: prints 1 when it
// got the mutex and 0 when another copy holds it.
#include <cstdio>

#include "app/typara/appmutex.h"

int main() {
  const bool acquired = vm::app::TAppMutex::CallerAcquired();
  std::printf("%d\n", acquired ? 1 : 0);
  vm::app::TAppMutex::FreeInstance();
  return 0;
}
