#pragma once
// The proxy monitor module: every 5 seconds, from the first settings report until Stop, checks
// whether the session proxy is connected to the service, and shows a warning in the notification
// bar while it is not (when the setting "notifications"/"proxynotavailable" allows it). The first
// check always acts; later checks act only when the state changed. Main thread only.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/typara/notifications.h"
#include "app/typara/settings.h"
#include "app/typara/tymodule.h"
#include "app/utils/timermanager.h"

namespace vm::typara {

class TTyparaProxyMonitor : public TTyparaClientModule {
  VM_CLASS(TTyparaProxyMonitor, ETyparaClientModuleException)
  std::string_view LogTagName() const override { return "Modules.ProxyMonitor"; }

  static constexpr uint32_t kInterval = 5000;
  static constexpr const char* kSection = "notifications";
  static constexpr const char* kKey = "proxynotavailable";
  // The help page about the proxy: a setting, empty by default; without an address the warning
  // offers no "More Info..." button.
  static constexpr const char* kHelpSection = "weblinks";
  static constexpr const char* kHelpKey = "proxyhelp";

  using TProxyCheck = std::function<bool()>;

  // Main thread. aIsProxyConnected defaults to the library's IsProxyConnected.
  TTyparaProxyMonitor(TTyparaNotificationManager& aNotifications, TTyparaSettings& aSettings,
                      TProxyCheck aIsProxyConnected = {});
  ~TTyparaProxyMonitor() override;

  void SettingsChanged() override;
  void Stop() override;
  // The program has lost its own connection to the service (any thread): the proxy cannot be
  // connected to a service that is away, so its state tells nothing and no warning blames it.
  void ServiceLost() { fServiceLost = true; }

  // Opens the options dialog on its warnings-and-notifications page, modally (the settings button).
  void SetShowOptions(std::function<void()> aShowOptions) { fShowOptions = std::move(aShowOptions); }

  // The warning while it is shown, else null.
  app::TAppNotification* Notification() const { return fNotification; }
  bool Checking() const { return fTimer->Enabled(); }

 private:
  void Check();
  bool WarningAllowed() const;
  void ShowWarning();
  // The address of the help page about the proxy, empty when the settings name none.
  std::string HelpAddress();
  void Clicked(app::TAppNotification* aNotification, app::TAppNotificationButton aButton, bool& aClose);

  TTyparaNotificationManager& fNotifications;
  TTyparaSettings& fSettings;
  TProxyCheck fIsProxyConnected;
  std::function<void()> fShowOptions;
  std::unique_ptr<app::TWindowTimer> fTimer;
  bool fPrevState = false;
  bool fInitialCheck = true;
  std::atomic<bool> fServiceLost{false};
  app::TAppNotification* fNotification = nullptr;
};

}  // namespace vm::typara
