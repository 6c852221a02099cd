#pragma once
// A test suite's resource module (the shared icon lists): made when the suite starts, after the
// test application, and freed when it ends. Base is the suite's fixture base.
#include "app/baseforms/resources.h"
#include "app/tests/qtapp.h"

namespace vm::testing {

template <class Base>
class TWithResources : public Base {
 protected:
  static void SetUpTestSuite() {
    TestApplication();
    fResources = new app::TResourceModule;
  }
  static void TearDownTestSuite() {
    delete fResources;
    fResources = nullptr;
  }
  static inline app::TResourceModule* fResources = nullptr;
};

}  // namespace vm::testing
