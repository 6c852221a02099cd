#pragma once
// The notification manager module: owns the application's one notification queue (newest of the
// highest style shown first) and creates notifications for the rest of the program. It uses no
// library interface.
#include <memory>
#include <string>

#include "app/typara/tymodule.h"
#include "app/utils/appnotifications.h"

namespace vm::typara {

class TTyparaNotificationManager : public TTyparaClientModule {
  VM_CLASS(TTyparaNotificationManager, ETyparaClientModuleException)

  TTyparaNotificationManager()
      : fAppNotifications(std::make_unique<app::TAppNotificationManager>(
            app::TAppNotificationQueueType::nqtFirstInLastPriority)) {}

  app::TAppNotificationManager& AppNotifications() { return *fAppNotifications; }

  // A notification with this style, message and click handler, not shown yet: the producer sets
  // its buttons, texts and event handler, then shows it.
  app::TAppNotification* CreateNotification(app::TAppNotificationStyle aStyle, std::string aMessage,
                                            app::TAppNotificationClick aOnClick) {
    app::TAppNotification* n = fAppNotifications->CreateNotification();
    n->fStyle = aStyle;
    n->fMessage = std::move(aMessage);
    n->fOnClick = std::move(aOnClick);
    return n;
  }

 private:
  std::unique_ptr<app::TAppNotificationManager> fAppNotifications;
};

}  // namespace vm::typara
