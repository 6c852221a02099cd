// The real Dalewright, started as a user starts it beside the real service (installed and started
// under the test's root), driven through its control socket (app/tests/typaradriver.h): the status
// page follows the service, Stop and Start act on it, the version page lists the six components
// with the system's one version, the service's among them, Ctrl+Alt+F8 shows the advanced
// controls, and on a desktop the window opens centred on the screen and its answers stay in sight
// beside the running Typara.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "config/tests/versionpage.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/version.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

TTyparaDriverOptions DalewrightOptions() {
  TTyparaDriverOptions options;
  options.Typara = VELMORA_DALEWRIGHT;
  options.Kerndale = VELMORA_KERNDALE;
  if (const char* display = std::getenv("VELMORA_TEST_DISPLAY")) options.Display = display;
  return options;
}

// Typara with its service and proxy, on an X server of its own with a window manager.
TTyparaDriverOptions TyparaOnADesktopOptions() {
  TTyparaDriverOptions options;
  options.Typara = VELMORA_TYPARA;
  options.Kerndale = VELMORA_KERNDALE;
  options.Ferrywick = VELMORA_FERRYWICK;
  options.Display = "xvfb";
  return options;
}

// Dalewright on the desktop of a running Typara, with Typara's service.
TTyparaDriverOptions DalewrightBesideOptions(const TTyparaDriver& aTypara) {
  TTyparaDriverOptions options = DalewrightOptions();
  options.StartService = false;
  options.Display = aTypara.XDisplay();
  options.ControlSocket = "dalewright-control";
  return options;
}

class DalewrightProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fDalewright = std::make_unique<TTyparaDriver>(DalewrightOptions());
    ASSERT_EQ(fDalewright->Start(), "") << fDalewright->Describe();
    ASSERT_TRUE(fDalewright->WaitForMainWindow()) << fDalewright->Describe();
  }
  void TearDown() override { fDalewright.reset(); }

  std::string Text(const std::string& aWidget) {
    const std::optional<TWidgetState> state = fDalewright->State(aWidget, "MainForm");
    return state ? state->Text() : "<no " + aWidget + ">";
  }
  bool Shows(const std::string& aWidget, const std::string& aText) {
    return fDalewright->WaitUntil([&] { return Text(aWidget) == aText; });
  }
  bool Enabled(const std::string& aButton) {
    const std::optional<TWidgetState> state = fDalewright->State(aButton, "MainForm");
    return state && state->Enabled();
  }

  std::unique_ptr<TTyparaDriver> fDalewright;
};

TEST_F(DalewrightProgram, TheStatusPageFollowsTheServiceAndItsButtonsActOnIt) {
  TTyparaDriver& dalewright = *fDalewright;
  const std::optional<TWindowInfo> main = dalewright.Window("MainForm");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Title, "Font Management Service Configuration Utility (64-bit)");
  ASSERT_TRUE(Shows("lblSvcStatus", "Installed, Running")) << Text("lblSvcStatus") << dalewright.Describe();
  ASSERT_TRUE(dalewright.WaitUntil([&] { return Enabled("btnStopService") && !Enabled("btnStartService"); }));

  ASSERT_EQ(dalewright.PressButton("btnStopService", "MainForm"), "");
  ASSERT_TRUE(Shows("lblSvcStatus", "Installed, Stopped")) << Text("lblSvcStatus") << dalewright.Describe();
  ASSERT_TRUE(dalewright.WaitUntil([&] { return Enabled("btnStartService") && !Enabled("btnStopService"); }));
  ASSERT_EQ(dalewright.PressButton("btnStartService", "MainForm"), "");
  ASSERT_TRUE(Shows("lblSvcStatus", "Installed, Running")) << Text("lblSvcStatus") << dalewright.Describe();

  // The advanced controls are hidden until the window's Ctrl+Alt+F8 action, and stay shown.
  const auto visible = [&](const char* aName) {
    const std::optional<TWidgetState> state = dalewright.State(aName, "MainForm");
    return state && state->Json["visible"].toBool();
  };
  EXPECT_FALSE(visible("gbAdvanced"));
  EXPECT_FALSE(visible("gbErrorReports"));
  const QJsonObject actions = dalewright.Request({{"cmd", "actions"}, {"window", "MainForm"}});
  std::string shortcut;
  for (const QJsonValue& action : actions["actions"].toArray())
    if (action["name"].toString() == "acShowAdvanced") shortcut = action["shortcut"].toString().toStdString();
  EXPECT_EQ(shortcut, "Ctrl+Alt+F8") << QJsonDocument(actions).toJson().toStdString();
  const QJsonObject shown =
      dalewright.Request({{"cmd", "trigger"}, {"action", "acShowAdvanced"}, {"window", "MainForm"}});
  ASSERT_TRUE(shown["ok"].toBool()) << QJsonDocument(shown).toJson().toStdString();
  EXPECT_TRUE(dalewright.WaitUntil([&] { return visible("gbAdvanced") && visible("gbErrorReports"); }));
  EXPECT_TRUE(visible("btnStartTypara"));
  EXPECT_TRUE(visible("btnStopFerrywick"));

  ASSERT_EQ(dalewright.PressButton("btnClose", "MainForm"), "");
  EXPECT_EQ(dalewright.WaitForExit(), 0) << dalewright.Describe();
}

// The version page as the program shows it: the six components in their order, the service's
// program where its record names it, and each of the system's programs and its library with the
// one version of the system.
TEST_F(DalewrightProgram, TheVersionPageShowsEveryComponentsVersionTheServicesToo) {
  TTyparaDriver& dalewright = *fDalewright;
  std::string page;
  ASSERT_TRUE(dalewright.WaitUntil([&] {
    page = Text("Memo1");
    return page.find("[ Velmora Kerndale Library ]") != std::string::npos;
  })) << page << dalewright.Describe();
  config::TVersionPage versions = config::TVersionPage::Parse(page);
  EXPECT_EQ(versions.Titles, config::VersionPageTitles()) << page;
  EXPECT_EQ(fs::canonical(versions.Location("Velmora Font Management Service")), fs::canonical(VELMORA_KERNDALE))
      << page;
  for (const char* component : {"Velmora Font Management Service", "Velmora Typara", "Velmora Proxy",
                                "Velmora Font Management Service Configuration Utility", "Velmora Kerndale Library"})
    EXPECT_EQ(versions.Version(component), VELMORA_VERSION_TEXT) << component << "\n" << page;
  EXPECT_NE(versions.Location("Velmora Font Management Service Support Library").find("libsqlite3"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("Failed to retrieve version information!"), std::string::npos) << page;
}

// On an X server with a window manager (openbox, when installed) the window opens centred on the
// screen: the window manager keeps the place the program asked for.
TEST(DalewrightOnADesktop, ItOpensCentredOnTheScreen) {
  if (!fs::exists("/usr/bin/openbox")) GTEST_SKIP() << "no window manager installed (scripts/setup.sh installs openbox)";
  TTyparaDriverOptions options = DalewrightOptions();
  options.Display = "xvfb";  // the driver's Xvfb screen is 1600 x 1000
  TTyparaDriver dalewright(options);
  ASSERT_EQ(dalewright.Start(), "") << dalewright.Describe();
  ASSERT_TRUE(dalewright.WaitForMainWindow()) << dalewright.Describe();
  std::optional<TWindowInfo> window;
  // The window frame's title bar lies above the client area: the centre may sit that much lower.
  const auto centred = [&] {
    window = dalewright.Window("MainForm");
    if (!window || window->Width <= 0) return false;
    const int dx = window->X + window->Width / 2 - 800, dy = window->Y + window->Height / 2 - 500;
    return std::abs(dx) <= 2 && dy >= -2 && dy <= 40;
  };
  EXPECT_TRUE(dalewright.WaitUntil(centred))
      << (window ? std::to_string(window->X) + "," + std::to_string(window->Y) + " " + std::to_string(window->Width) +
                       "x" + std::to_string(window->Height)
                 : std::string("no window"));
}

// The windows of the display from the bottom to the top, as the window manager stacks them.
std::vector<uint64_t> Stacking(const TTyparaDriver& aProgram) {
  std::vector<uint64_t> windows;
  std::istringstream list(aProgram.XProperty("_NET_CLIENT_LIST_STACKING"));
  for (std::string id; std::getline(list, id, ',');) windows.push_back(std::stoull(id, nullptr, 16));
  return windows;
}

// Stopping the service here for a backup makes the running Typara show its error report, which
// stays on top of Typara's window; the backup's answer "Backup successfully created." comes above
// it, in sight, and not hidden behind it while Dalewright waits for its OK.
TEST(DalewrightBesideTypara, ItsAnswerToABackupComesAboveTyparasErrorReport) {
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop"))
    GTEST_SKIP() << "no window manager or no xprop installed (scripts/setup.sh installs openbox and x11-utils)";
  TTyparaDriver typara(TyparaOnADesktopOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();

  TTyparaDriver dalewright(DalewrightBesideOptions(typara));
  ASSERT_EQ(dalewright.Start(), "") << dalewright.Describe();
  ASSERT_TRUE(dalewright.WaitForMainWindow()) << dalewright.Describe();
  const auto enabled = [&](const char* aButton) {
    const std::optional<TWidgetState> state = dalewright.State(aButton, "MainForm");
    return state && state->Enabled();
  };
  ASSERT_TRUE(dalewright.WaitUntil([&] { return enabled("btnStopService"); })) << dalewright.Describe();
  ASSERT_EQ(dalewright.PressButton("btnStopService", "MainForm"), "");
  const std::optional<TWindowInfo> report = typara.WaitForWindow("ErrorReport");
  ASSERT_TRUE(report && report->Native != 0) << typara.Describe();

  ASSERT_EQ(dalewright.SetValue("PageControl1", 1, "MainForm"), "");
  ASSERT_TRUE(dalewright.WaitUntil([&] { return enabled("btnCreateBackup"); })) << dalewright.Describe();
  ASSERT_EQ(dalewright.PressButton("btnCreateBackup", "MainForm"), "");
  ASSERT_TRUE(dalewright.WaitForWindow("SelectFolderDialog")) << dalewright.Describe();
  const fs::path backups = vm::testing::TestRoot() / "backups";
  fs::create_directories(backups);
  ASSERT_EQ(dalewright.SetValue("fileNameEdit", QString::fromStdString(backups.string()), "SelectFolderDialog"), "");
  ASSERT_EQ(dalewright.PressButton("Choose", "SelectFolderDialog"), "");
  const std::optional<TWindowInfo> answer = dalewright.WaitForDialog("Backup successfully created.");
  ASSERT_TRUE(answer && answer->Native != 0) << dalewright.Describe();

  const auto above = [&] {
    const std::vector<uint64_t> stack = Stacking(dalewright);
    const auto box = std::find(stack.begin(), stack.end(), answer->Native);
    const auto errorReport = std::find(stack.begin(), stack.end(), report->Native);
    return box != stack.end() && errorReport != stack.end() && box > errorReport;
  };
  EXPECT_TRUE(dalewright.WaitUntil(above)) << "stacking " << dalewright.XProperty("_NET_CLIENT_LIST_STACKING")
                                           << "; box " << answer->Native << ", report " << report->Native;
  ASSERT_EQ(dalewright.PressButton("OK", std::to_string(answer->Id)), "");
  EXPECT_TRUE(dalewright.WaitForWindowClosed(answer->Id));
  // Typara's report stays, on top of the rest.
  EXPECT_TRUE(typara.Window("ErrorReport")) << typara.Describe();
}

// With Typara's error report showing after Dalewright's Stop, Dalewright's window can be brought
// above the report (the report belongs to Typara's window only) and its Start button pressed with
// the pointer where the report sat over it; Typara then connects again by itself, as the status
// page's note says.
TEST(DalewrightBesideTypara, ItsStartButtonCanBePressedWhileTyparasErrorReportShows) {
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop") || !fs::exists("/usr/bin/xdotool"))
    GTEST_SKIP() << "no window manager, xprop or xdotool installed (scripts/setup.sh installs openbox, x11-utils and xdotool)";
  TTyparaDriver typara(TyparaOnADesktopOptions());
  ASSERT_EQ(typara.Start(), "") << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  ASSERT_TRUE(typara.DismissWelcome()) << typara.Describe();
  const int typaraPid = typara.Pid();

  TTyparaDriver dalewright(DalewrightBesideOptions(typara));
  ASSERT_EQ(dalewright.Start(), "") << dalewright.Describe();
  ASSERT_TRUE(dalewright.WaitForMainWindow()) << dalewright.Describe();
  const auto state = [&](const char* aName) { return dalewright.State(aName, "MainForm"); };
  const auto enabled = [&](const char* aButton) {
    const std::optional<TWidgetState> button = state(aButton);
    return button && button->Enabled();
  };
  {
    const std::optional<TWidgetState> note = state("Label5");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->Text(), "Note: Typara connects again by itself when the font service is started again");
  }
  ASSERT_TRUE(dalewright.WaitUntil([&] { return enabled("btnStopService"); })) << dalewright.Describe();
  ASSERT_EQ(dalewright.PressButton("btnStopService", "MainForm"), "");
  const std::optional<TWindowInfo> report = typara.WaitForWindow("ErrorReport");
  ASSERT_TRUE(report && report->Native != 0) << typara.Describe();
  ASSERT_TRUE(dalewright.WaitUntil([&] { return enabled("btnStartService"); })) << dalewright.Describe();

  // Dalewright's window moved so that its Start button lies under the middle of the report.
  const std::optional<TWindowInfo> form = dalewright.Window("MainForm");
  const std::optional<TWidgetState> start = state("btnStartService");
  ASSERT_TRUE(form && start);
  const QRect button = start->Geometry();
  const QPoint reportMiddle(report->X + report->Width / 2, report->Y + report->Height / 2);
  ASSERT_EQ(dalewright.Place("MainForm", reportMiddle.x() - button.center().x(), reportMiddle.y() - button.center().y(),
                             form->Width, form->Height),
            "");
  QPoint target;
  ASSERT_TRUE(dalewright.WaitUntil([&] {
    const std::optional<TWindowInfo> placed = dalewright.Window("MainForm");
    if (!placed) return false;
    target = QPoint(placed->X, placed->Y) + button.center();
    return (target - reportMiddle).manhattanLength() < 40;
  })) << "Dalewright's window did not move";

  // Raised by the user (the window manager activates it), Dalewright comes above the report.
  const std::string xdotool = "DISPLAY=" + vm::testing::ShellQuote(typara.XDisplay()) + " /usr/bin/xdotool ";
  ASSERT_TRUE(dalewright.WaitUntil([&] {
    vm::testing::RunCommand(xdotool + "windowactivate " + std::to_string(form->Native) + " 2>/dev/null");
    const std::vector<uint64_t> stack = Stacking(dalewright);
    const auto window = std::find(stack.begin(), stack.end(), form->Native);
    const auto errorReport = std::find(stack.begin(), stack.end(), report->Native);
    return window != stack.end() && errorReport != stack.end() && window > errorReport;
  })) << "stacking " << dalewright.XProperty("_NET_CLIENT_LIST_STACKING") << "; Dalewright " << form->Native
      << ", report " << report->Native;
  // The pointer's click on the Start button starts the service.
  vm::testing::RunCommand(xdotool + "mousemove " + std::to_string(target.x()) + " " + std::to_string(target.y()) +
                          " click 1");
  EXPECT_TRUE(dalewright.WaitUntil([&] {
    const std::optional<TWidgetState> status = state("lblSvcStatus");
    return status && status->Text() == "Installed, Running";
  })) << "the click did not reach the Start button" << dalewright.Describe();
  // Typara connects again by itself.
  ASSERT_TRUE(typara.WaitForRestart()) << typara.Describe();
  ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
  EXPECT_EQ(typara.Pid(), typaraPid);
  EXPECT_FALSE(typara.Window("ErrorReport")) << typara.Describe();
}

}  // namespace
}  // namespace vm::apptest
