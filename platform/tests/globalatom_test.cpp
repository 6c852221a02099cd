/*
 * Checks that a name stays in the global atom table as long as some reference to it remains.
 * References are counted, and who holds one decides what ends it: a process reference goes with
 * its process, while a persistent one stays until it is deleted. Helper processes supply the
 * second party.
 */
#include "platform/globalatom.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/processhelper.h"

using namespace vm::platform;
using vm::testing::HelperProcess;
using vm::testing::RunHelper;

TEST(GlobalAtom, ProcessReferenceLivesUntilDeleted) {
  EXPECT_FALSE(GlobalAtomExists("local"));
  uint16_t v = GlobalAtomAdd("local", false);
  EXPECT_GE(v, 0xC000);
  EXPECT_EQ(v, GlobalAtomValue("LOCAL"));
  EXPECT_TRUE(GlobalAtomExists("Local"));
  // This adds a second reference, so the name survives the first delete below and goes with the
  // second; a third finds nothing and returns false.
  EXPECT_TRUE(GlobalAtomAdd("local", false));
  EXPECT_TRUE(GlobalAtomDelete("local"));
  EXPECT_TRUE(GlobalAtomExists("local"));
  EXPECT_TRUE(GlobalAtomDelete("local"));
  EXPECT_FALSE(GlobalAtomExists("local"));
  EXPECT_FALSE(GlobalAtomDelete("local"));
}

TEST(GlobalAtom, PersistentAtomOutlivesTheProcessThatMadeIt) {
  const std::string name = "{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}";
  EXPECT_FALSE(GlobalAtomExists(name));
  EXPECT_EQ(RunHelper("atom '" + name + "' persistent"), "atom=" + std::to_string(GlobalAtomValue(name)));
  EXPECT_TRUE(GlobalAtomExists(name));
  EXPECT_TRUE(GlobalAtomDelete(name));
  EXPECT_FALSE(GlobalAtomExists(name));
}

TEST(GlobalAtom, ProcessAtomEndsWithItsProcess) {
  auto stop = vm::testing::TestRoot() / "stop-atom";
  HelperProcess holder("atom transient process " + stop.string());
  ASSERT_EQ(holder.ReadLine().rfind("atom=", 0), 0u);
  EXPECT_TRUE(GlobalAtomExists("transient"));
  // Another process's reference cannot be deleted from here.
  EXPECT_FALSE(GlobalAtomDelete("transient"));
  // The file tells the helper to end; the atom is looked up only after Wait, when its process is
  // gone.
  std::ofstream(stop.string()).put('x');
  holder.Wait();
  EXPECT_FALSE(GlobalAtomExists("transient"));
}
