#include "platform/paths.h"

#include <gtest/gtest.h>

#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

TEST(Paths, EveryFolderHangsUnderTheTestRoot) {
  const auto root = vm::testing::TestRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(Root(), root);
  for (Folder f : {Folder::CommonAppData, Folder::UserAppData, Folder::Documents, Folder::Temp,
                   Folder::SystemFonts, Folder::UserFonts, Folder::Program, Folder::Runtime,
                   Folder::MachineConfig, Folder::UserConfig}) {
    auto p = EnsureFolder(f);
    EXPECT_EQ(p.string().rfind(root.string(), 0), 0u) << p;
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  }
}

}  // namespace
}  // namespace vm::platform
