// The main() of every test program: a fresh temporary root for the process, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/testsupport/testroot.h"

namespace vm::testing {
void MakeTestRoot();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vm::testing::MakeTestRoot();
  int rc = RUN_ALL_TESTS();
  vm::testing::RemoveTestRoot();
  return rc;
}
