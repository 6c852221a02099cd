/*
 * Tells the user what the font service could not do, either in a modal error dialog for a window
 * or in one reusable warning notification. Both take their text from ServiceFailureText, which
 * also registers the snippets. The warning path may start on any thread: the text is made there,
 * then queued to the main thread, where fServiceFailure is read and written.
 */
#include "app/typara/notifications.h"

#include <QTimer>

#include "app/Ncl/languagemanager.h"
#include "common/utils/messagedialog.h"
#include "platform/thread.h"

namespace vm::typara {

namespace {

const app::TSnippetRec kServiceNotSaved{"ServiceFailureNotSaved", "The font service could not save your change: %s"};
const app::TSnippetRec kServiceNotDone{"ServiceFailureNotDone", "The font service could not carry out your request: %s"};
const app::TSnippetRec kServiceFailureClose{"ServiceFailureClose", "Close"};

struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const app::TSnippetRec* s : {&kServiceNotSaved, &kServiceNotDone, &kServiceFailureClose})
      app::RegisterSnippet(*s);
  }
};

}  // namespace

void ShowServiceFailureDialog(QObject* aContext, const std::string& aMessage) {
  const std::string text = TTyparaNotificationManager::ServiceFailureText(true, aMessage);
  // Not inside the delivery, which holds up the module's other answers while it runs.
  QTimer::singleShot(0, aContext, [text] {
    TranslatedMessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  });
}

TTyparaNotificationManager::~TTyparaNotificationManager() {
  *fSelf = nullptr;
  // The handler captures this, and the queue is destroyed only after this body, so a late
  // neDestroying must not reach it.
  if (fServiceFailure != nullptr) fServiceFailure->fOnEvent = nullptr;
}

std::string TTyparaNotificationManager::ServiceFailureText(bool aRequest, const std::string& aMessage) {
  // A function-local static: the snippets are registered once, before the first FormatSnippet,
  // even when several threads arrive together.
  static const TSnippetRegistration registration;
  return app::FormatSnippet(aRequest ? kServiceNotDone : kServiceNotSaved, {aMessage});
}

void TTyparaNotificationManager::ShowServiceFailure(bool aRequest, const std::string& aMessage) {
  const std::string text = ServiceFailureText(aRequest, aMessage);
  // Read on the main thread only: a module gone by then has nothing to show.
  std::weak_ptr<TTyparaNotificationManager*> self = fSelf;
  platform::QueueOnMainThread([self, text] {
    // Locking keeps only the shared pointer cell alive, not the module, hence the second test for
    // the null the destructor stores.
    if (auto alive = self.lock(); alive && *alive != nullptr) (*alive)->ShowServiceFailureNow(text);
  });
}

void TTyparaNotificationManager::ShowServiceFailureNow(const std::string& aText) {
  if (fServiceFailure != nullptr) {
    fServiceFailure->fMessage = aText;
    fServiceFailure->Show();  // shown again, at the head of its style
    return;
  }
  using B = app::TAppNotificationButton;
  fServiceFailure = CreateNotification(app::TAppNotificationStyle::nsWarning, aText,
                                       [](app::TAppNotification*, B, bool&) {});  // every button closes it
  fServiceFailure->fButtons = {B::nbCancel, B::nbClose};
  // Relies on ServiceFailureText having registered this snippet, which ShowServiceFailure ensures
  // by making the text first.
  fServiceFailure->fCancelText = app::TranslateSnippet(kServiceFailureClose);
  fServiceFailure->fOnEvent = [this](app::TAppNotification*, app::TAppNotificationEventType aEvent) {
    // Forgets the closed notification, so that the next failure creates a new one instead of
    // writing to a destroyed object.
    if (aEvent == app::TAppNotificationEventType::neDestroying) fServiceFailure = nullptr;
  };
  fServiceFailure->Show();
}

}  // namespace vm::typara
