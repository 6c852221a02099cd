#pragma once
// Application notifications: short messages that the main window's notification bar shows one at
// a time, each with up to three buttons and a close box.
//
// A notification is created by the manager (which owns it until it is closed), optionally waits
// for its delay, is queued for display, becomes active when it reaches the head of the display
// queue (the manager then tells OnActiveChange), and is closed by a click or by its producer
// (Cancel), which frees it. A producer that keeps a pointer drops it on neDestroying.
//
// Main thread only, apart from the id counter (atomic).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/utils/timermanager.h"
#include "common/utils/exceptions.h"

namespace vm::app {

enum class TAppNotificationStyle : uint8_t { nsInfo = 0, nsSuccess = 1, nsWarning = 2, nsError = 3 };
enum class TAppNotificationEventType : uint8_t { neTimedTrigger = 0, neDestroying = 1 };
enum class TAppNotificationButton : uint8_t { nbDefault = 0, nbSettings = 1, nbCancel = 2, nbClose = 3, nbBar = 4 };
enum class TAppNotificationQueueType : uint8_t {
  nqtFirstInFirstOut = 0,
  nqtFirstInLastOut = 1,
  nqtFirstInFirstOutPriority = 2,
  nqtFirstInLastPriority = 3,
};

// A set of buttons.
class TAppNotificationButtons {
 public:
  constexpr TAppNotificationButtons() = default;
  constexpr TAppNotificationButtons(std::initializer_list<TAppNotificationButton> aButtons) {
    for (TAppNotificationButton b : aButtons) fBits |= Bit(b);
  }
  constexpr bool Has(TAppNotificationButton aButton) const { return (fBits & Bit(aButton)) != 0; }
  constexpr bool operator==(const TAppNotificationButtons&) const = default;

 private:
  static constexpr uint8_t Bit(TAppNotificationButton aButton) { return uint8_t(1u << static_cast<uint8_t>(aButton)); }
  uint8_t fBits = 0;
};

class TAppNotification;
class TAppNotificationManager;

using TAppNotificationEvent = std::function<void(TAppNotification* aNotification, TAppNotificationEventType aEvent)>;
using TAppNotificationClick =
    std::function<void(TAppNotification* aNotification, TAppNotificationButton aButton, bool& aClose)>;
using TAppNotificationActiveChange = std::function<void(TAppNotification* aNewActive)>;

class TAppNotification : public TObjectEx {
  VM_CLASS(TAppNotification, Exception)

  uint32_t Id() const { return fId; }
  TAppNotificationManager& Manager() const { return fManager; }

  std::string fMessage;
  TAppNotificationStyle fStyle = TAppNotificationStyle::nsInfo;
  TAppNotificationButtons fButtons{TAppNotificationButton::nbDefault, TAppNotificationButton::nbCancel,
                                   TAppNotificationButton::nbClose, TAppNotificationButton::nbBar};
  std::string fDefaultText;
  std::string fCancelText;
  std::string fSettingText;
  TAppNotificationClick fOnClick;
  TAppNotificationEvent fOnEvent;
  // Report nbClose and nbBar as they are, not as nbCancel and nbDefault.
  bool fRawEvent = false;
  void* fUserData = nullptr;

  // The tick (milliseconds) when it was last shown.
  uint32_t TimeStamp() const { return fTimestamp; }

  // Stamps the time and queues it for display.
  void Show();
  // Shows it aTimeOut ms from now (reporting neTimedTrigger first).
  void ShowDelayed(uint32_t aTimeOut);
  // Stops a pending delay and closes it.
  void Cancel();
  bool Delayed() const { return fDelayTimer != nullptr && fDelayTimer->Enabled(); }

 private:
  friend class TAppNotificationManager;
  TAppNotification(uint32_t aId, TAppNotificationManager& aManager);
  void DelayElapsed();

  const uint32_t fId;
  TAppNotificationManager& fManager;
  std::unique_ptr<TWindowTimer> fDelayTimer;
  uint32_t fTimestamp = 0;
};

class TAppNotificationManager : public TObjectEx {
  VM_CLASS(TAppNotificationManager, Exception)
  std::string_view LogTagName() const override { return "Notifications"; }

  explicit TAppNotificationManager(TAppNotificationQueueType aQueueType = TAppNotificationQueueType::nqtFirstInFirstOut);
  // Frees every notification still owned, without events.
  ~TAppNotificationManager() override;
  TAppNotificationManager(const TAppNotificationManager&) = delete;
  TAppNotificationManager& operator=(const TAppNotificationManager&) = delete;

  // A new notification, owned by the manager, not yet shown.
  TAppNotification* CreateNotification();
  // The bar's report of a click.
  void NotificationClicked(TAppNotification* aNotification, TAppNotificationButton aButton);
  // Stores the handler and reports the active notification (or null) to it at once.
  void SetOnActiveChange(TAppNotificationActiveChange aHandler);

  TAppNotificationQueueType QueueType() const { return fQueueType; }
  void SetQueueType(TAppNotificationQueueType aValue) { fQueueType = aValue; }
  // The shown one (head of the display queue), or null.
  TAppNotification* Active() const { return fDisplayQueue.empty() ? nullptr : fDisplayQueue.front(); }
  // The display queue, the active one first.
  const std::vector<TAppNotification*>& DisplayQueue() const { return fDisplayQueue; }
  // Whether aNotification is still open (created and not closed).
  bool Owns(const TAppNotification* aNotification) const;

  // Sort order of the priority queues: true when aLeft goes before aRight. Higher style first;
  // then, last in first (nqtFirstInLastPriority) or first in first (nqtFirstInFirstOutPriority) by
  // time stamp (the difference read as a signed 32-bit value), then by id.
  static bool ShownBefore(const TAppNotification& aLeft, const TAppNotification& aRight, bool aLastInFirst);

 private:
  friend class TAppNotification;
  void Queue(TAppNotification* aNotification);
  void Close(TAppNotification* aNotification);
  void ReportActive();

  std::vector<std::unique_ptr<TAppNotification>> fNotifications;  // every open notification
  std::vector<TAppNotification*> fDisplayQueue;                    // waiting to be shown; head shown
  std::atomic<uint32_t> fIdCounter{0};
  TAppNotificationQueueType fQueueType;
  TAppNotificationActiveChange fOnActiveChange;
};

}  // namespace vm::app
