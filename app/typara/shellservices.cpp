#include "app/typara/shellservices.h"

#include <bit>

#include "app/typara/changenotifier.h"
#include "app/typara/notifications.h"

namespace vm::typara {

void TChangeNotifierEvents::AddLibraryChangeNotifier(const TChangeEvent& aEvent) {
  fNotifier.AddLibraryChangeNotifier(aEvent);
}
void TChangeNotifierEvents::RemoveLibraryChangeNotifier(const TChangeEvent& aEvent) {
  fNotifier.RemoveLibraryChangeNotifier(aEvent);
}
void TChangeNotifierEvents::AddPluginManagerChangeNotifier(const TChangeEvent& aEvent) {
  fNotifier.AddPluginManagerChangeNotifier(aEvent);
}
void TChangeNotifierEvents::RemovePluginManagerChangeNotifier(const TChangeEvent& aEvent) {
  fNotifier.RemovePluginManagerChangeNotifier(aEvent);
}
void TChangeNotifierEvents::AddRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) {
  fNotifier.AddRegistryIssuesChangeNotifier(aEvent);
}
void TChangeNotifierEvents::RemoveRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) {
  fNotifier.RemoveRegistryIssuesChangeNotifier(aEvent);
}

namespace {
// A notice's button bits are those of the application's button set (1 << the same numbers).
static_assert(sizeof(app::TAppNotificationButtons) == sizeof(uint8_t));
static_assert(static_cast<uint8_t>(TNoticeButton::nbBar) == static_cast<uint8_t>(app::TAppNotificationButton::nbBar));
static_assert(std::bit_cast<app::TAppNotificationButtons>(NoticeButtons({TNoticeButton::nbSettings})) ==
              app::TAppNotificationButtons{app::TAppNotificationButton::nbSettings});

app::TAppNotification* Open(TTyparaNotificationManager& aManager, uint32_t aId) {
  for (app::TAppNotification* n : aManager.AppNotifications().DisplayQueue()) {
    if (n->Id() == aId) return n;
  }
  return nullptr;
}
}  // namespace

uint32_t TNotificationBoard::ShowNotice(TNotice aNotice) {
  auto onClick = std::move(aNotice.OnClick);
  app::TAppNotification* n = fManager.CreateNotification(
      static_cast<app::TAppNotificationStyle>(aNotice.Style), std::move(aNotice.Message),
      [onClick](app::TAppNotification*, app::TAppNotificationButton aButton, bool& aClose) {
        if (onClick) onClick(static_cast<TNoticeButton>(aButton), aClose);
      });
  n->fButtons = std::bit_cast<app::TAppNotificationButtons>(aNotice.Buttons);
  n->fDefaultText = std::move(aNotice.DefaultText);
  n->fCancelText = std::move(aNotice.CancelText);
  if (aNotice.OnDestroying) {
    n->fOnEvent = [onDestroying = std::move(aNotice.OnDestroying)](app::TAppNotification*,
                                                                   app::TAppNotificationEventType aEvent) {
      if (aEvent == app::TAppNotificationEventType::neDestroying) onDestroying();
    };
  }
  n->Show();
  return n->Id();
}

void TNotificationBoard::UpdateNotice(uint32_t aId, const std::string& aMessage) {
  if (app::TAppNotification* n = Open(fManager, aId)) {
    n->fMessage = aMessage;
    n->Show();
  }
}

void TNotificationBoard::CancelNotice(uint32_t aId) {
  if (app::TAppNotification* n = Open(fManager, aId)) n->Cancel();
}

}  // namespace vm::typara
