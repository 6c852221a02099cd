#include "app/utils/appnotifications.h"

#include <algorithm>

#include "app/Ncl/languagemanager.h"

namespace vm::app {

namespace {
const TSnippetRec kDefaultText{"AppNotificationDefault", "Default"};
const TSnippetRec kCancelText{"AppNotificationCancel", "Cancel"};
const TSnippetRec kSettingText{"AppNotificationSettings", "Settings"};
}  // namespace

// ---- TAppNotification ----

TAppNotification::TAppNotification(uint32_t aId, TAppNotificationManager& aManager)
    : fDefaultText(TranslateSnippet(kDefaultText)),
      fCancelText(TranslateSnippet(kCancelText)),
      fSettingText(TranslateSnippet(kSettingText)),
      fId(aId),
      fManager(aManager) {}

void TAppNotification::Show() {
  fTimestamp = static_cast<uint32_t>(TTimerClock::NowMs());
  fManager.Queue(this);
}

void TAppNotification::ShowDelayed(uint32_t aTimeOut) {
  fDelayTimer = std::make_unique<TWindowTimer>();
  fDelayTimer->SetInterval(aTimeOut);
  fDelayTimer->SetOnTimer([this] { DelayElapsed(); });
  fDelayTimer->SetEnabled(true);
}

void TAppNotification::DelayElapsed() {
  fDelayTimer->SetEnabled(false);
  fTimestamp = static_cast<uint32_t>(TTimerClock::NowMs());
  if (fOnEvent) fOnEvent(this, TAppNotificationEventType::neTimedTrigger);
  // The handler may have closed it.
  if (fManager.Owns(this)) Show();
}

void TAppNotification::Cancel() {
  if (fDelayTimer) fDelayTimer->SetEnabled(false);
  fManager.Close(this);
}

// ---- TAppNotificationManager ----

TAppNotificationManager::TAppNotificationManager(TAppNotificationQueueType aQueueType) : fQueueType(aQueueType) {}

TAppNotificationManager::~TAppNotificationManager() {
  fDisplayQueue.clear();
  fNotifications.clear();
}

TAppNotification* TAppNotificationManager::CreateNotification() {
  const uint32_t id = ++fIdCounter;
  fNotifications.push_back(std::unique_ptr<TAppNotification>(new TAppNotification(id, *this)));
  return fNotifications.back().get();
}

bool TAppNotificationManager::Owns(const TAppNotification* aNotification) const {
  return std::any_of(fNotifications.begin(), fNotifications.end(),
                     [&](const auto& n) { return n.get() == aNotification; });
}

bool TAppNotificationManager::ShownBefore(const TAppNotification& aLeft, const TAppNotification& aRight,
                                          bool aLastInFirst) {
  if (aLeft.fStyle != aRight.fStyle) return aLeft.fStyle > aRight.fStyle;
  const int32_t age = static_cast<int32_t>(aLeft.fTimestamp - aRight.fTimestamp);
  if (age != 0) return aLastInFirst ? age > 0 : age < 0;
  return aLastInFirst ? aLeft.fId > aRight.fId : aLeft.fId < aRight.fId;
}

void TAppNotificationManager::Queue(TAppNotification* aNotification) {
  TAppNotification* const before = Active();
  std::erase(fDisplayQueue, aNotification);
  switch (fQueueType) {
    case TAppNotificationQueueType::nqtFirstInFirstOut: fDisplayQueue.push_back(aNotification); break;
    case TAppNotificationQueueType::nqtFirstInLastOut: fDisplayQueue.insert(fDisplayQueue.begin(), aNotification); break;
    case TAppNotificationQueueType::nqtFirstInFirstOutPriority:
    case TAppNotificationQueueType::nqtFirstInLastPriority: {
      const bool lastInFirst = fQueueType == TAppNotificationQueueType::nqtFirstInLastPriority;
      fDisplayQueue.push_back(aNotification);
      std::stable_sort(fDisplayQueue.begin(), fDisplayQueue.end(),
                       [&](const TAppNotification* a, const TAppNotification* b) { return ShownBefore(*a, *b, lastInFirst); });
      break;
    }
  }
  // The bar hears of every change of the head (also when a re-shown active one moved back).
  if (Active() != before) ReportActive();
}

void TAppNotificationManager::Close(TAppNotification* aNotification) {
  auto owned = std::find_if(fNotifications.begin(), fNotifications.end(),
                            [&](const auto& n) { return n.get() == aNotification; });
  if (owned == fNotifications.end()) return;  // closed already
  const bool wasActive = Active() == aNotification;
  std::erase(fDisplayQueue, aNotification);
  if (wasActive) ReportActive();
  if (aNotification->fOnEvent) aNotification->fOnEvent(aNotification, TAppNotificationEventType::neDestroying);
  // Looked up again: the handler may have created notifications meanwhile.
  std::erase_if(fNotifications, [&](const auto& n) { return n.get() == aNotification; });
}

void TAppNotificationManager::NotificationClicked(TAppNotification* aNotification, TAppNotificationButton aButton) {
  if (!Owns(aNotification)) return;
  if (!aNotification->fOnClick) {
    LogWarning(SafeFormat("Notification %d has no click handler; closed", {static_cast<int32_t>(aNotification->Id())}));
    Close(aNotification);
    return;
  }
  if (!aNotification->fRawEvent) {
    if (aButton == TAppNotificationButton::nbClose) aButton = TAppNotificationButton::nbCancel;
    else if (aButton == TAppNotificationButton::nbBar) aButton = TAppNotificationButton::nbDefault;
  }
  bool close = aButton != TAppNotificationButton::nbSettings;
  // A handler may close its own notification, which frees the handler: it runs from a copy.
  const auto onClick = aNotification->fOnClick;
  onClick(aNotification, aButton, close);
  if (close) Close(aNotification);
}

void TAppNotificationManager::SetOnActiveChange(TAppNotificationActiveChange aHandler) {
  fOnActiveChange = std::move(aHandler);
  ReportActive();
}

void TAppNotificationManager::ReportActive() {
  if (fOnActiveChange) fOnActiveChange(Active());
}

}  // namespace vm::app
