#pragma once
// Dalewright's own mutex: one configuration utility per machine. The first process takes it and
// keeps it until it ends.
#include "app/typara/appmutex.h"

namespace vm::config {

inline constexpr const char* kDalewrightMutexName = "Global\\{93AC6C81-F7F7-4466-B3C5-FBA59C8E8833}";
// Exists (created, never owned) while the main window does.
inline constexpr const char* kDalewrightWindowMutexName = "Global\\{398C9E61-8614-41FE-820F-6B614F0B22B0}";

class TAppMutex {
 public:
  // Whether this process holds the utility's mutex; the first call creates it and tries once.
  static bool CallerAquired();
  static void FreeInstance();
};

}  // namespace vm::config
