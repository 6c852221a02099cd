#pragma once
// The application mutex: a machine-wide named mutex that the main application takes at start so
// that only one copy runs; the configuration utility opens it to learn whether the program runs.
#include <memory>

#include "common/threading/synchronisation.h"

namespace vm::app {

inline constexpr const char* kAppMutexName = "Global\\{9ACCF47C-EC34-4963-996E-8B0BC30FE833}";

// Creates or opens the mutex and tries at once to take it.
class TMutexInstance : public TNamedMutex {
  VM_CLASS(TMutexInstance, ENamedMutexException)
  explicit TMutexInstance(std::string_view aName = kAppMutexName);
  ~TMutexInstance() override;
};

class TAppMutex {
 public:
  // Whether this thread holds the mutex; the first call creates the instance (and tries to take it).
  static bool CallerAcquired();
  static void FreeInstance();
};

}  // namespace vm::app
