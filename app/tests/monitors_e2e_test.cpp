// The font status monitor, change notifier and proxy monitor modules against the real service on
// the test's root, through the real client library, on a private session bus: a font-change
// broadcast on the bus reaches the service as a loaded-font list, a change the service pushes
// reaches the listeners on the main thread, and the proxy's state shows in the notification bar.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/moduleservice.h"
#include "app/utils/weblink.h"
#include "clientlib/glintapi/userdatamanager.h"
#include "common/utils/serialization.h"
#include "platform/sessionbus.h"
#include "platform/testsupport/privatebus.h"

namespace vm::typara {
namespace {

using moduletest::TMainLoop;

// The bus comes first, so that the modules' bus listeners open on it.
struct TBusFirst {
  vm::testing::PrivateSessionBus fBus;
};

class MonitorsE2ETest : public TBusFirst, public moduletest::TServiceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fBus.Ok());
    TServiceTest::SetUp();
  }
};

// How many loaded-font lists the service has received.
size_t LoadedFontLists() {
  const std::string log = glinttest::ServiceLog();
  size_t n = 0;
  for (size_t at = log.find("Received a WM_FontChange dump"); at != std::string::npos;
       at = log.find("Received a WM_FontChange dump", at + 1))
    ++n;
  return n;
}

TEST_F(MonitorsE2ETest, AFontChangeOnTheSessionBusReachesTheServiceThroughTheStatusMonitor) {
  TTyparaFontStatusMonitor& monitor = *fClient.Modules.fStatusMonitor;
  // Started, the module offered the role; the service gave it, and the library reported at once.
  ASSERT_TRUE(TMainLoop::RunUntil([] { return LoadedFontLists() >= 1; })) << glinttest::ServiceLog();
  const size_t lists = LoadedFontLists();
  std::string error;
  ASSERT_TRUE(platform::PostFontChange(error)) << error;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return monitor.PassedOn() == 1; }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return LoadedFontLists() > lists; })) << glinttest::ServiceLog();
}

struct TTagWindow {
  void TagsChanged() {
    onMain = onMain && platform::IsMainThread();
    ++tagChanges;
  }
  TTagManagerChangedEvent Event() { return TTagManagerChangedEvent::Of<&TTagWindow::TagsChanged>(this); }
  bool onMain = true;
  int tagChanges = 0;
};

TEST_F(MonitorsE2ETest, ATagAddedAtTheServiceReachesTheListenersOnTheMainThread) {
  TTyparaChangeNotifier& notifier = *fClient.Modules.fChangeNotifier;
  TTagWindow window;
  notifier.AddTagManagerChangeNotifier(window.Event());
  TGlintPtr<IGlintUserDataManager> userData;
  ASSERT_TRUE(fClient.Client()->GetInterface(IID_IGlintUserDataManager, userData.put_void()));
  TBinarySerializer name;
  name.WriteString("Monitored tag");
  const std::string bytes = name.AsRawByteString();
  ASSERT_GT(userData->AddTag(nullptr, nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.tagChanges > 0; })) << glinttest::ServiceLog();
  EXPECT_TRUE(window.onMain);
  EXPECT_EQ(glinttest::ServiceSql("SELECT COUNT(*) FROM tags WHERE name = 'Monitored tag';"), "1\n");
  notifier.RemoveTagManagerChangeNotifier(window.Event());
}

TEST_F(MonitorsE2ETest, WithoutAProxyTheFirstCheckShowsTheWarningAndItGoesWhenTheProxyConnects) {
  app::TManualClock clock;
  TTyparaProxyMonitor& slot = *fClient.Modules.fProxyMonitor;
  app::TAppNotificationManager& bar = fClient.Modules.fNotificationManager->AppNotifications();
  TTyparaSettings& settings = *fClient.Modules.fSettings;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return settings.SettingsLoaded(); }));

  // The slot's module asks the library, which finds no proxy on this root.
  ASSERT_FALSE(TGlintraryLoader::IsProxyConnected());
  slot.SettingsChanged();
  clock.Advance(TTyparaProxyMonitor::kInterval);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return slot.Notification() != nullptr; }));
  EXPECT_EQ(bar.Active(), slot.Notification());
  EXPECT_EQ(slot.Notification()->fMessage, "There is an issue with Ferrywick. Network support might be unavailable.");
  EXPECT_EQ(slot.Notification()->fStyle, app::TAppNotificationStyle::nsWarning);
  EXPECT_EQ(slot.Notification()->fCancelText, "Close");
  // No help page about the proxy in the settings: no "More Info..." button.
  EXPECT_FALSE(slot.Notification()->fButtons.Has(app::TAppNotificationButton::nbDefault));
  EXPECT_TRUE(slot.Notification()->fButtons.Has(app::TAppNotificationButton::nbSettings));
  slot.Stop();
  slot.Notification()->Cancel();

  // The state changes as a proxy comes and goes, here played by a switch.
  bool connected = false;
  TTyparaProxyMonitor monitor(*fClient.Modules.fNotificationManager, settings, [&] { return connected; });
  auto check = [&] {
    const uint64_t before = clock.NowMs();
    clock.Advance(TTyparaProxyMonitor::kInterval);
    // The check has run once the bar's state is settled; the clock does not move meanwhile.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.NowMs(), before + TTyparaProxyMonitor::kInterval);
  };
  // With a help page about the proxy in the settings, "More Info..." is there and opens it.
  settings.WriteString(TTyparaProxyMonitor::kHelpSection, TTyparaProxyMonitor::kHelpKey, "https://help.example.org/proxy");
  monitor.SettingsChanged();
  check();
  ASSERT_NE(monitor.Notification(), nullptr);  // first check acts
  EXPECT_TRUE(monitor.Notification()->fButtons.Has(app::TAppNotificationButton::nbDefault));
  EXPECT_EQ(monitor.Notification()->fDefaultText, "More Info...");
  std::vector<std::string> opened;
  const app::TUrlOpener previous = app::SetUrlOpener([&](const std::string& aAddress) {
    opened.push_back(aAddress);
    return true;
  });
  bar.NotificationClicked(monitor.Notification(), app::TAppNotificationButton::nbDefault);
  app::SetUrlOpener(previous);
  EXPECT_EQ(opened, std::vector<std::string>{"https://help.example.org/proxy"});
  settings.WriteString(TTyparaProxyMonitor::kHelpSection, TTyparaProxyMonitor::kHelpKey, "");
  connected = true;
  check();
  EXPECT_EQ(monitor.Notification(), nullptr);  // connected: closed
  EXPECT_EQ(bar.Active(), nullptr);
  connected = false;
  check();
  ASSERT_NE(monitor.Notification(), nullptr);
  // The user closes it: it stays away while the proxy stays missing.
  bar.NotificationClicked(monitor.Notification(), app::TAppNotificationButton::nbClose);
  EXPECT_EQ(monitor.Notification(), nullptr);
  check();
  EXPECT_EQ(monitor.Notification(), nullptr);
  // Switched off: a change of state is recorded but shows nothing.
  settings.WriteBool("notifications", "proxynotavailable", false);
  connected = true;
  check();
  connected = false;
  check();
  EXPECT_EQ(monitor.Notification(), nullptr);
  // The settings button keeps it open unless the user switched the warning off in the options.
  settings.WriteBool("notifications", "proxynotavailable", true);
  connected = true;
  check();
  connected = false;
  check();
  ASSERT_NE(monitor.Notification(), nullptr);
  monitor.SetShowOptions([&] { settings.WriteBool("notifications", "proxynotavailable", false); });
  bar.NotificationClicked(monitor.Notification(), app::TAppNotificationButton::nbSettings);
  EXPECT_EQ(monitor.Notification(), nullptr);
  settings.WriteBool("notifications", "proxynotavailable", true);
  monitor.Stop();
}

}  // namespace
}  // namespace vm::typara
