#pragma once
// Keeps the two result sets of a view the view generator compiled, as the font list takes them.
#include <memory>

#include "app/typara/viewgenerator.h"

namespace vm::testing {

struct TViewCatcher {
  void Ready(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
    data = std::move(aParms->fStaticSet);
    info = std::move(aParms->fDynamicSet);
    aAccepted = false;
  }
  std::unique_ptr<TVirtualResultSet> data;
  std::unique_ptr<app::TFontInfoSet> info;
};

}  // namespace vm::testing
