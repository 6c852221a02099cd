#pragma once
// The notification manager module: owns the application's one notification queue (newest of the
// highest style shown first) and creates notifications for the rest of the program. It uses no
// library interface.
//
// It also tells the user of what the font service could not do (ShowServiceFailure): one warning
// with the service's message, which a later failure updates while it is open.
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/tymodule.h"
#include "app/utils/appnotifications.h"

class QObject;

namespace vm::typara {

// For a window whose request the service could not carry out: the error dialog with
// ServiceFailureText (a request), shown once the delivery of the answer is over, while aContext
// lives. Main thread.
void ShowServiceFailureDialog(QObject* aContext, const std::string& aMessage);

class TTyparaNotificationManager : public TTyparaClientModule {
  VM_CLASS(TTyparaNotificationManager, ETyparaClientModuleException)

  TTyparaNotificationManager()
      : fAppNotifications(std::make_unique<app::TAppNotificationManager>(
            app::TAppNotificationQueueType::nqtFirstInLastPriority)) {}

  app::TAppNotificationManager& AppNotifications() { return *fAppNotifications; }

  ~TTyparaNotificationManager() override;

  // What a failure of the service is told as: "could not save your change" for a change sent on
  // its own (aRequest false), "could not carry out your request" for a request nobody waits for
  // any more; with the service's message.
  static std::string ServiceFailureText(bool aRequest, const std::string& aMessage);
  // Shows ServiceFailureText as a warning on the main thread (any thread may call): a new
  // notification, or the open one with the new text.
  void ShowServiceFailure(bool aRequest, const std::string& aMessage);
  // The open failure warning (main thread); null when there is none.
  app::TAppNotification* ServiceFailureNotification() const { return fServiceFailure; }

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
  void ShowServiceFailureNow(const std::string& aText);

  std::unique_ptr<app::TAppNotificationManager> fAppNotifications;
  app::TAppNotification* fServiceFailure = nullptr;  // main thread
  // Calls queued onto the main thread find out through it whether the module still lives.
  std::shared_ptr<TTyparaNotificationManager*> fSelf = std::make_shared<TTyparaNotificationManager*>(this);
};

}  // namespace vm::typara
