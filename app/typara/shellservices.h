#pragma once
// What the plug-in, registry fixer and ignored fonts modules and their windows ask of the rest of
// the program: the change events they listen to, the notification bar they announce on, and the
// main window's shared actions (opening a dialog, the options page, a confirmation). The client
// object hands its implementations to the modules (TShellServices); windows are given them when
// they are made. The change events and the notification bar are served by the change notifier and
// notification manager modules (TChangeNotifierEvents, TNotificationBoard); only the actions come
// from the main window. Everything here is used on the main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "common/lists/methodlist.h"

namespace vm::typara {

using TChangeEvent = TMethod<void()>;
using TRegistryIssuesEvent = TMethod<void(uint32_t aLastIssueId, uint32_t aTotalIssues)>;

// The change notifier's listener lists for the kinds these windows follow. Remove takes out the
// first entry equal in code and object and ignores one that is not there.
class IChangeEvents {
 public:
  virtual ~IChangeEvents() = default;
  virtual void AddLibraryChangeNotifier(const TChangeEvent& aEvent) = 0;
  virtual void RemoveLibraryChangeNotifier(const TChangeEvent& aEvent) = 0;
  virtual void AddPluginManagerChangeNotifier(const TChangeEvent& aEvent) = 0;
  virtual void RemovePluginManagerChangeNotifier(const TChangeEvent& aEvent) = 0;
  virtual void AddRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) = 0;
  virtual void RemoveRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) = 0;
};

enum class TNoticeStyle : uint8_t { nsInfo = 0, nsSuccess = 1, nsWarning = 2, nsError = 3 };
enum class TNoticeButton : uint8_t { nbDefault = 0, nbSettings = 1, nbCancel = 2, nbClose = 3, nbBar = 4 };

// One notification as a producer describes it.
struct TNotice {
  TNoticeStyle Style = TNoticeStyle::nsInfo;
  std::string Message;
  // Bits of 1 << TNoticeButton.
  uint8_t Buttons = 0;
  std::string DefaultText;
  std::string CancelText;
  // A click (the bar and the close box reported as nbDefault and nbCancel); aClose starts true for
  // every button but nbSettings.
  std::function<void(TNoticeButton aButton, bool& aClose)> OnClick;
  // The notification is closed and about to be freed.
  std::function<void()> OnDestroying;
};

constexpr uint8_t NoticeButtons(std::initializer_list<TNoticeButton> aButtons) {
  uint8_t bits = 0;
  for (TNoticeButton b : aButtons) bits = static_cast<uint8_t>(bits | (1u << static_cast<uint8_t>(b)));
  return bits;
}

// The application's notification bar.
class INoticeBoard {
 public:
  virtual ~INoticeBoard() = default;
  // Creates and shows a notification; its id.
  virtual uint32_t ShowNotice(TNotice aNotice) = 0;
  // A new message for a notification still open, shown again.
  virtual void UpdateNotice(uint32_t aId, const std::string& aMessage) = 0;
  // Closes it (OnDestroying follows); nothing when it is closed already.
  virtual void CancelNotice(uint32_t aId) = 0;
};

// The main window's shared actions.
class IShellActions {
 public:
  virtual ~IShellActions() = default;
  virtual void ExecutePlugins() = 0;
  virtual void ExecuteRegistryFixer() = 0;
  // The options dialog on its warnings-and-notifications page, modal.
  virtual void ShowWarningsAndNotificationsOptions() = 0;
  // True when the user agrees (or switched the question off under "warnings" / aKey).
  virtual bool ConfirmAction(const std::string& aKey, const std::string& aCaption, const std::string& aQuestion) = 0;
};

// What the client object gives the modules; any may be null (the module then skips what needs it).
struct TShellServices {
  IChangeEvents* Events = nullptr;
  INoticeBoard* Notices = nullptr;
  IShellActions* Actions = nullptr;
};

class TTyparaChangeNotifier;
class TTyparaNotificationManager;

// The change events of the change notifier module.
class TChangeNotifierEvents final : public IChangeEvents {
 public:
  explicit TChangeNotifierEvents(TTyparaChangeNotifier& aNotifier) : fNotifier(aNotifier) {}
  void AddLibraryChangeNotifier(const TChangeEvent& aEvent) override;
  void RemoveLibraryChangeNotifier(const TChangeEvent& aEvent) override;
  void AddPluginManagerChangeNotifier(const TChangeEvent& aEvent) override;
  void RemovePluginManagerChangeNotifier(const TChangeEvent& aEvent) override;
  void AddRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) override;
  void RemoveRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) override;

 private:
  TTyparaChangeNotifier& fNotifier;
};

// The notices as application notifications of the notification manager module, whose queue the
// main window's notification bar shows; a notice's id is its notification's.
class TNotificationBoard final : public INoticeBoard {
 public:
  explicit TNotificationBoard(TTyparaNotificationManager& aManager) : fManager(aManager) {}
  uint32_t ShowNotice(TNotice aNotice) override;
  void UpdateNotice(uint32_t aId, const std::string& aMessage) override;
  void CancelNotice(uint32_t aId) override;

 private:
  TTyparaNotificationManager& fManager;
};

}  // namespace vm::typara
