// Typara started as the README says, through scripts/launch.sh on a fresh root: the script installs
// and starts the service and the session proxy, Typara connects, shows no warning about the proxy,
// and nothing writes an error report; once Typara ends, the proxy and the service end too.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "platform/paths.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

// The error reports of every program on the test's root.
std::vector<std::string> ErrorReports() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors", ec))
    names.push_back(entry.path().filename());
  return names;
}

TEST(LaunchScriptE2ETest, TheReadmeStartRunsTheProxyWithoutWarningOrErrorReport) {
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Launcher = vm::testing::SourcePath("scripts/launch.sh").string();
  TTyparaDriver typara(options);
  ASSERT_EQ(typara.Start(), "");
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.WaitForProxy(true)) << typara.Describe();
  const auto proxyWarning = [&] {
    for (const QJsonObject& e : typara.Events())
      if (e["event"].toString() == "notification" && e["text"].toString().contains("Ferrywick")) return true;
    return false;
  };
  // The proxy monitor looks every 5 seconds; a disconnect's watchdog would write its report 10
  // seconds after the disconnect that armed it.
  EXPECT_FALSE(typara.WaitUntil([&] { return proxyWarning() || !ErrorReports().empty(); }, std::chrono::seconds(15)))
      << (ErrorReports().empty() ? "the proxy warning was shown" : ErrorReports().front());

  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  EXPECT_TRUE(typara.WaitForProxy(false));
  EXPECT_EQ(ErrorReports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vm::apptest
