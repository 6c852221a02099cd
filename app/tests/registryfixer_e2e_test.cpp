// The Registry Fixer as a user meets it in the real program (its own main, through typaradriver.h)
// on the real service: a damaged font that another program registered with the system is found by
// the service's own scan, which runs a minute after the service started (and every five minutes
// after that; no setting changes it), and the open Registry Fixer window and the main window's
// notification bar follow the change the service announces, with nothing done by the user.
//
// The scan's delay is the service's, so this program waits about a minute; it holds only this
// one case so that a run of the suite waits once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/fontregistration.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

std::string Sql(const std::string& aSql) { return glinttest::ServiceSql(aSql); }

// The first aBytes of a good font: a file whose tables run past its end.
void WriteCutFont(const fs::path& aTarget, size_t aBytes) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::string data(aBytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(aBytes));
  std::ofstream(aTarget, std::ios::binary).write(data.data(), in.gcount());
}

TEST(TyparaRegistryFixer, TheOpenWindowAndTheBarFollowTheIssuesTheServiceFinds) {
  TTyparaDriver typara(TyparaDriverOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();

  // The service scans only once it has matched the fonts loaded in a session with its library: the
  // user adds a folder and loads a font of it for the session.
  const fs::path fonts = vm::testing::TestRoot() / "myfonts";
  fs::create_directories(fonts);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "DejaVuSans.ttf");
  ASSERT_EQ(typara.AddFontFolder(fonts), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([] { return Sql("SELECT COUNT(*) FROM fonts;") == "1\n"; })) << typara.Describe();
  const std::string list = "FontViewFrame/fTreeView";
  ASSERT_EQ(typara.SetValue("beSearch", "DejaVu"), "");
  ASSERT_TRUE(typara.WaitUntil([&] {
    for (const std::vector<std::string>& row : typara.Rows(list))
      for (const std::string& cell : row)
        if (cell == "DejaVu Sans") return true;
    return false;
  })) << typara.Describe();
  ASSERT_EQ(typara.SelectRows(list, {"DejaVu Sans"}), "");
  ASSERT_TRUE(typara.WaitUntil([&] {
    const auto load = typara.Action("acLoad");
    return load && load->Enabled;
  })) << typara.Describe();
  ASSERT_EQ(typara.Trigger("acLoad"), "");
  ASSERT_TRUE(typara.WaitUntil([] { return Sql("SELECT loaded FROM fonts;") == "Y\n"; })) << glinttest::ServiceLog();

  // Another program registers a font whose file is damaged.
  const fs::path folder = vm::testing::TestRoot() / "elsewhere";
  fs::create_directories(folder);
  const fs::path broken = folder / "BrokenSans.ttf";
  WriteCutFont(broken, 2000);
  {
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, platform::kFontsKeyPath);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("Broken Sans (TrueType)", broken.string()));
  }
  // The service took the registration in and found the file faulty.
  ASSERT_TRUE(typara.WaitUntil([] {
    return Sql("SELECT COUNT(*) FROM registry_fixer_data WHERE valid = 'E' AND name LIKE '%Broken Sans%';") == "1\n";
  })) << Sql("SELECT * FROM registry_fixer_data;") << glinttest::ServiceLog();

  // The window opens before the service's first scan: no issue yet.
  ASSERT_EQ(Sql("SELECT COUNT(*) FROM registry_fixer_issues;"), "0\n")
      << "the service scanned before the window opened; " << glinttest::ServiceLog();
  ASSERT_EQ(typara.Trigger("acRegistryFixer"), "");
  ASSERT_TRUE(typara.WaitForWindow("RegistryFixerForm")) << typara.Describe();
  ASSERT_TRUE(typara.WaitUntil([&] {
    const std::optional<TWidgetState> marquee = typara.State("pbLoading", "RegistryFixerForm");
    return marquee && !marquee->Json["visible"].toBool();
  })) << typara.Describe();
  const size_t before = typara.Events().size();
  ASSERT_EQ(typara.Rows("vstView", "RegistryFixerForm").size(), 0u);
  ASSERT_EQ(Sql("SELECT COUNT(*) FROM registry_fixer_issues;"), "0\n");

  // The scan finds the issue and announces it; the window lists it, the bar tells of it.
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(typara.WaitUntil([&] {
    rows = typara.Rows("vstView", "RegistryFixerForm");
    return rows.size() == 1;
  })) << ::testing::PrintToString(rows) << Sql("SELECT * FROM registry_fixer_issues;") << typara.Describe();
  ASSERT_GE(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0], "Broken Sans");
  EXPECT_EQ(rows[0][1], broken.string());
  EXPECT_EQ(rows[0][2], "Corrupt Font");
  EXPECT_EQ(rows[0][3], "Remove from registry");
  EXPECT_TRUE(typara.WaitForNotification("Typara has detected 1 registry issue", before)) << typara.Describe();

  ASSERT_EQ(typara.PressButton("btnClose", "RegistryFixerForm"), "");
}

}  // namespace
}  // namespace vm::apptest
