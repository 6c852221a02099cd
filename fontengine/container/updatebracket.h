#pragma once
// An operation run inside the container's update bracket, which closes with dispatch also when the
// operation raises.
#include "fontengine/container/fontcontainer.h"

namespace vm::fe {

template <class F>
void WithinUpdate(TFontContainer& aFont, F&& aOperation) {
  aFont.BeginUpdate();
  try {
    aOperation();
  } catch (...) {
    aFont.EndUpdate(true);
    throw;
  }
  aFont.EndUpdate(true);
}

}  // namespace vm::fe
