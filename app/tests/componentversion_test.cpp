// The installed parts the desktop programs look for: the font editor's program as its installation
// records it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/utils/componentversion.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegistryKey;
using platform::RegistryView;

fs::path MakeProgram(const fs::path& aFolder) {
  fs::create_directories(aFolder);
  std::ofstream(aFolder / "formwright") << "#!/bin/sh\n";
  fs::permissions(aFolder / "formwright", fs::perms::owner_all);
  return aFolder / "formwright";
}

void Record(const std::string& aKey, RegistryView aView, const fs::path& aFolder) {
  auto key = RegistryKey::Open(RegistryHive::LocalMachine, aKey, platform::RegistryAccess::ReadWrite, true, aView);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("Path", aFolder.string()));
}

// Each case records folders under the keys and views named, in that order; the program is made
// only in the folders marked so.
TEST(FontEditorProgram, TheFirstRecordedFolderDecidesWhetherTheEditorIsInstalled) {
  struct TRecord {
    const char* Key;
    RegistryView View;
    const char* Folder;
    bool HasProgram;
  };
  struct TCase {
    const char* Name;
    std::vector<TRecord> Records;
    const char* Expected;  // the folder of the program found, empty for none
  };
  const std::string key = "SOFTWARE\\Velmora\\Formwright", settings = key + "\\Settings";
  const std::vector<TCase> cases = {
      {"nothing recorded", {}, ""},
      {"the key's folder", {{key.c_str(), RegistryView::View64, "a", true}}, "a"},
      {"the Settings key's folder", {{settings.c_str(), RegistryView::View64, "b", true}}, "b"},
      {"the 32-bit view when the 64-bit one has none", {{key.c_str(), RegistryView::View32, "c", true}}, "c"},
      {"the key before its Settings",
       {{settings.c_str(), RegistryView::View64, "b", true}, {key.c_str(), RegistryView::View64, "a", true}}, "a"},
      {"a recorded folder without the program", {{key.c_str(), RegistryView::View64, "gone", false}}, ""},
      {"a folder without the program before one with it",
       {{key.c_str(), RegistryView::View64, "gone", false}, {settings.c_str(), RegistryView::View64, "b", true}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path root = vm::testing::TestRoot() / "editor";
    for (RegistryView view : {RegistryView::View64, RegistryView::View32})
      RegistryKey::DeleteKey(RegistryHive::LocalMachine, key, nullptr, view);
    fs::remove_all(root);
    for (const TRecord& r : c.Records) {
      if (r.HasProgram) MakeProgram(root / r.Folder);
      Record(r.Key, r.View, root / r.Folder);
    }
    const fs::path found = FontEditorProgram();
    if (*c.Expected) {
      EXPECT_EQ(found, root / c.Expected / "formwright");
    } else {
      // Nothing recorded leaves the program the system finds by name, which a test machine lacks.
      EXPECT_TRUE(found.empty() || found.parent_path().parent_path() != root) << found;
    }
  }
}

}  // namespace
}  // namespace vm::app
