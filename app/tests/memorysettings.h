#pragma once
// Settings kept in memory for a test: written values are read back, nothing is saved.
#include "common/utils/settings.h"

namespace vm::testing {

struct TMemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

}  // namespace vm::testing
