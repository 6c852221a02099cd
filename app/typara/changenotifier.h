#pragma once
// The change notifier module: hears the service's change pushes through the library's change
// notifier and fans each out, on the main thread, to the listeners that windows and modules
// registered for its kind.
//
// Threads: pushes arrive on library threads and are handed to the main thread with
// TThreadEx::Synchronize (the library thread waits). The pushes that carry values (group, user
// data, registry issues) hold their kind's sync lock across the hand-over, so two deliveries of
// one kind never overlap. A broadcast takes a copy of its list under the list's lock and calls
// the listeners without it: a listener may add or remove listeners, one removed meanwhile is
// skipped, and one that raises is logged while the others still run.
//
// Lock order: a kind's sync lock (library thread), then a list's lock (briefly, any thread).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/changenotifier.h"
#include "common/lists/methodlist.h"
#include "common/tallowmere/changenotifier.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaExampleException, ETyparaClientModuleException);

using TActiveChangedEvent = TMethod<void()>;
using TLibraryChangedEvent = TMethod<void()>;
using TLibraryManagerChangedEvent = TMethod<void()>;
using TPluginManagerChangedEvent = TMethod<void()>;
using TGroupChangedEvent = TMethod<void(uint32_t aSourceGroup, uint32_t aDestGroup)>;
// aChanges is valid only during the call.
using TUserDataChangedEvent = TMethod<void(const TChangeNotificationList& aChanges)>;
using TRegistryIssuesChangedEvent = TMethod<void(uint32_t aLastIssueId, uint32_t aTotalIssues)>;
using TTagManagerChangedEvent = TMethod<void()>;

using TActiveChangedEvents = TThreadSafeMethodList<TActiveChangedEvent>;
using TLibraryChangedEvents = TThreadSafeMethodList<TLibraryChangedEvent>;
using TLibraryManagerChangedEvents = TThreadSafeMethodList<TLibraryManagerChangedEvent>;
using TPluginManagerChangedEvents = TThreadSafeMethodList<TPluginManagerChangedEvent>;
using TGroupChangeEvents = TThreadSafeMethodList<TGroupChangedEvent>;
using TUserDataChangedEvents = TThreadSafeMethodList<TUserDataChangedEvent>;
using TRegistryIssuesChangedEvents = TThreadSafeMethodList<TRegistryIssuesChangedEvent>;
using TTagManagerChangedEvents = TThreadSafeMethodList<TTagManagerChangedEvent>;

// Whether any change of aChanges (not only the first) is of kind aField.
bool HasChange(const TChangeNotificationList& aChanges, TChangeNotificationField aField);

class TTyparaChangeNotifier : public TTyparaClientModule {
  VM_CLASS(TTyparaChangeNotifier, ETyparaExampleException)
  std::string_view LogTagName() const override { return "Module.ChangeNotifier"; }

  TTyparaChangeNotifier() = default;
  ~TTyparaChangeNotifier() override;

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // Any thread, at any time of the module's life. A listener added twice is called twice; Remove
  // takes out the first entry equal in code and object and ignores one that is not there.
  void AddActiveChangeNotifier(const TActiveChangedEvent& aEvent) { fActiveChangedEvents.Add(aEvent); }
  void RemoveActiveChangeNotifier(const TActiveChangedEvent& aEvent) { fActiveChangedEvents.Remove(aEvent); }
  void AddLibraryChangeNotifier(const TLibraryChangedEvent& aEvent) { fLibraryChangedEvents.Add(aEvent); }
  void RemoveLibraryChangeNotifier(const TLibraryChangedEvent& aEvent) { fLibraryChangedEvents.Remove(aEvent); }
  void AddLibraryManagerChangeNotifier(const TLibraryManagerChangedEvent& aEvent) {
    fLibraryManagerChangedEvents.Add(aEvent);
  }
  void RemoveLibraryManagerChangeNotifier(const TLibraryManagerChangedEvent& aEvent) {
    fLibraryManagerChangedEvents.Remove(aEvent);
  }
  void AddPluginManagerChangeNotifier(const TPluginManagerChangedEvent& aEvent) {
    fPluginManagerChangedEvents.Add(aEvent);
  }
  void RemovePluginManagerChangeNotifier(const TPluginManagerChangedEvent& aEvent) {
    fPluginManagerChangedEvents.Remove(aEvent);
  }
  void AddGroupChangeNotifier(const TGroupChangedEvent& aEvent) { fGroupChangeEvents.Add(aEvent); }
  void RemoveGroupChangeNotifier(const TGroupChangedEvent& aEvent) { fGroupChangeEvents.Remove(aEvent); }
  void AddUserDataChangeNotifier(const TUserDataChangedEvent& aEvent) { fUserDataChangedEvents.Add(aEvent); }
  void RemoveUserDataChangeNotifier(const TUserDataChangedEvent& aEvent) { fUserDataChangedEvents.Remove(aEvent); }
  void AddRegistryIssuesChangeNotifier(const TRegistryIssuesChangedEvent& aEvent) {
    fRegistryIssuesChangedEvents.Add(aEvent);
  }
  void RemoveRegistryIssuesChangeNotifier(const TRegistryIssuesChangedEvent& aEvent) {
    fRegistryIssuesChangedEvents.Remove(aEvent);
  }
  // Only the tag manager module listens here.
  void AddTagManagerChangeNotifier(const TTagManagerChangedEvent& aEvent) { fTagManagerChangedEvents.Add(aEvent); }
  void RemoveTagManagerChangeNotifier(const TTagManagerChangedEvent& aEvent) {
    fTagManagerChangedEvents.Remove(aEvent);
  }

  // The library's pushes (library threads; also the way tests deliver them). None raises: a push
  // that cannot be read is logged and dropped.
  void ActiveChanged();
  void LibraryChanged();
  void LibraryManagerChanged();
  void PluginManagerChanged();
  void TagManagerChanged();
  void GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup);
  void UserDataChanged(const void* aData, int32_t aDataSize);
  void RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues);

 private:
  template <class T, class... A>
  void Deliver(TThreadSafeMethodList<T>& aList, const char* aStep, A&&... aArgs);
  void SetCallbacks(bool aOn);

  TActiveChangedEvents fActiveChangedEvents;
  TLibraryChangedEvents fLibraryChangedEvents;
  TLibraryManagerChangedEvents fLibraryManagerChangedEvents;
  TPluginManagerChangedEvents fPluginManagerChangedEvents;
  TGroupChangeEvents fGroupChangeEvents;
  TUserDataChangedEvents fUserDataChangedEvents;
  TRegistryIssuesChangedEvents fRegistryIssuesChangedEvents;
  TTagManagerChangedEvents fTagManagerChangedEvents;

  TGlintPtr<IGlintChangeNotifier> fChangeNotifier;
  std::mutex fGroupSyncLock;     // one group change delivered at a time
  std::mutex fUserDataSyncLock;  // one user-data change delivered at a time
  std::mutex fRegIssueSyncLock;  // one registry-issue change delivered at a time
  // Between Load and Stop: a push that reaches the main thread after Stop calls nobody.
  std::atomic<bool> fListening{false};
};

}  // namespace vm::typara
