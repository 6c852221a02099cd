// Typara started as the README says, through scripts/launch.sh on a fresh root: the script installs
// and starts the service and the session proxy, Typara connects, and for the first minute shows no
// warning while nothing writes an error report; once Typara ends, the proxy and the service end
// too.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/glintapi/client.h"
#include "platform/mutexprobe.h"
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
  // For a minute after the window came, as the user watches it: no notification but the first-run
  // tip (which is no warning) on the bar, the proxy connected all the time, Typara running, and no
  // program writes an error report (a watchdog fires 10 seconds after a lost connection armed it,
  // and the proxy monitor looks every 5 seconds). The minute ends early only on a fault.
  const char* const firstRunTip = "You can easily add fonts that are stored on your file system or network drive.";
  size_t seenEvents = 0;
  std::string fault;
  const auto faulty = [&] {
    for (; seenEvents < typara.Events().size(); ++seenEvents) {
      const QJsonObject& e = typara.Events()[seenEvents];
      if (e["event"].toString() == "notification" && !e["text"].toString().startsWith(firstRunTip))
        fault = "the bar showed \"" + e["text"].toString().toStdString() + "\"";
    }
    if (fault.empty() && !ErrorReports().empty()) fault = "an error report was written: " + ErrorReports().front();
    if (fault.empty() && !platform::NamedMutexHeld(kProxyConnectedMutexName)) fault = "the proxy lost the service";
    if (fault.empty() && !typara.Running()) fault = "Typara ended";
    return !fault.empty();
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(typara.WaitUntil(faulty, std::chrono::seconds(60)))
      << fault << " after " << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
      << " s\n" << typara.Describe();
  const auto bar = typara.State("fNotificationBar");
  ASSERT_TRUE(bar);
  if (bar->Json["visible"].toBool()) {
    const auto text = typara.State("fNotificationBar/lblMessage");
    EXPECT_TRUE(text && text->Text().rfind(firstRunTip, 0) == 0) << (text ? text->Text() : std::string("?"));
  }

  ASSERT_EQ(typara.Trigger("File/Exit"), "");
  EXPECT_EQ(typara.WaitForExit(), 0) << typara.Describe();
  EXPECT_TRUE(typara.WaitForProxy(false));
  EXPECT_EQ(ErrorReports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vm::apptest
