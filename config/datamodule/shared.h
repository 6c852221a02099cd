#pragma once
// Dalewright's shared module: the application progress object its progress dialogs report to.
#include "app/utils/applicationprogress.h"

namespace vm::config {

class TSharedModule {
 public:
  app::TApplicationProgress& AppProgress() { return fAppProgress; }

 private:
  app::TApplicationProgress fAppProgress;
};

}  // namespace vm::config
