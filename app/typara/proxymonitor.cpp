/*
 * Polls the proxy's connection on a timer and keeps at most one warning notification in step with
 * it. Settings reports start the timer and Stop halts it; each tick compares the new state with
 * the last one and shows or cancels the warning on a change. The notification belongs to the
 * notification manager, so this module holds a plain pointer that the destroying event clears.
 */
#include "app/typara/proxymonitor.h"

#include "app/Ncl/languagemanager.h"
#include "app/utils/weblink.h"
#include "clientlib/glintapi/loader.h"

namespace vm::typara {

namespace {
const app::TSnippetRec kProxyWarning{"ProxyMonitorNotConnected",
                                     "There is an issue with Ferrywick. Network support might be unavailable."};
const app::TSnippetRec kClose{"ProxyMonitorClose", "Close"};
const app::TSnippetRec kMoreInfo{"ProxyMonitorMoreInfo", "More Info..."};
}  // namespace

TTyparaProxyMonitor::TTyparaProxyMonitor(TTyparaNotificationManager& aNotifications, TTyparaSettings& aSettings,
                                         TProxyCheck aIsProxyConnected)
    : fNotifications(aNotifications),
      fSettings(aSettings),
      fIsProxyConnected(std::move(aIsProxyConnected)),
      fTimer(std::make_unique<app::TWindowTimer>()) {
  if (!fIsProxyConnected) fIsProxyConnected = [] { return TGlintraryLoader::IsProxyConnected(); };
  fTimer->SetInterval(kInterval);
  // The timer is not enabled here; checks begin with the first SettingsChanged.
  fTimer->SetOnTimer([this] { Check(); });
}

TTyparaProxyMonitor::~TTyparaProxyMonitor() {
  // The timer goes first so that no further Check can run. The event handler is then detached
  // because it would write to this object after its end.
  fTimer.reset();
  // The warning belongs to the notification manager, which may outlive this module.
  if (fNotification != nullptr) fNotification->fOnEvent = nullptr;
}

void TTyparaProxyMonitor::SettingsChanged() {
  Log("Received ModuleSettingsChanged, so (re)starting the timer");
  fTimer->SetEnabled(true);
}

void TTyparaProxyMonitor::Stop() { fTimer->SetEnabled(false); }

bool TTyparaProxyMonitor::WarningAllowed() const {
  try {
    return fSettings.ReadBool(kSection, kKey, true);
  } catch (const std::exception&) {
    return true;  // settings not loaded: the default
  }
}

void TTyparaProxyMonitor::Check() {
  Log("Timer event triggering");
  fTimer->SetInterval(kInterval);
  // Nothing in this class clears the flag again, so from then on a tick only takes down a warning
  // still shown.
  if (fServiceLost) {
    if (fNotification != nullptr) fNotification->Cancel();
    return;
  }
  // A check that throws leaves this false and so counts as not connected.
  bool connected = false;
  try {
    connected = fIsProxyConnected();
  } catch (const std::exception& e) {
    LogError(std::string("The proxy's state cannot be learnt: ") + e.what());
  }
  // fPrevState starts as false, so without fInitialCheck a proxy missing from the start would look
  // unchanged and give no warning.
  if (connected != fPrevState || fInitialCheck) {
    if (connected) {
      if (fNotification != nullptr) fNotification->Cancel();
    } else {
      ShowWarning();
    }
    // Recorded even if no warning was shown. Once closed by the user, the warning returns only
    // after the proxy has connected and dropped again.
    fPrevState = connected;
  }
  fInitialCheck = false;
}

std::string TTyparaProxyMonitor::HelpAddress() {
  try {
    return fSettings.ReadString(kHelpSection, kHelpKey, "");
  } catch (const std::exception&) {
    return {};
  }
}

void TTyparaProxyMonitor::ShowWarning() {
  if (!WarningAllowed() || fNotification != nullptr) return;
  fNotification = fNotifications.CreateNotification(
      app::TAppNotificationStyle::nsWarning, app::TranslateSnippet(kProxyWarning),
      [this](app::TAppNotification* n, app::TAppNotificationButton b, bool& c) { Clicked(n, b, c); });
  using B = app::TAppNotificationButton;
  if (HelpAddress().empty()) fNotification->fButtons = {B::nbSettings, B::nbCancel, B::nbClose, B::nbBar};
  else fNotification->fButtons = {B::nbDefault, B::nbSettings, B::nbCancel, B::nbClose, B::nbBar};
  fNotification->fCancelText = app::TranslateSnippet(kClose);
  fNotification->fDefaultText = app::TranslateSnippet(kMoreInfo);
  fNotification->fOnEvent = [this](app::TAppNotification*, app::TAppNotificationEventType aEvent) {
    // Cancel does not clear the pointer here; this event does. Otherwise ShowWarning would refuse
    // every later warning and Check would use a destroyed object.
    if (aEvent == app::TAppNotificationEventType::neDestroying) fNotification = nullptr;
  };
  fNotification->Show();
}

void TTyparaProxyMonitor::Clicked(app::TAppNotification*, app::TAppNotificationButton aButton, bool& aClose) {
  switch (aButton) {
    case app::TAppNotificationButton::nbDefault: {
      const std::string address = HelpAddress();
      if (!app::OpenSafeWebLink(address)) LogWarning("The proxy's help page cannot be opened: " + address);
      break;
    }
    case app::TAppNotificationButton::nbSettings:
      if (fShowOptions) fShowOptions();
      // The options dialog is modal, so this reads the user's new choice and closes the warning if
      // it was switched off.
      aClose = !WarningAllowed();
      break;
    default: break;
  }
}

}  // namespace vm::typara
