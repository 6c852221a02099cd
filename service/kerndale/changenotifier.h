#pragma once
// TChangeNotifier: the module through which a module that changed font data tells every other
// interested module. It keeps one listener list per kind of change; a broadcast calls every
// listener of that kind, in order of registration, on the broadcasting thread.
//
// Threads: any thread may add, remove or broadcast. Each kind's list has its own re-entrant lock,
// held by a broadcast for its whole pass, so listeners of one kind run one at a time. A listener
// that raises ends its broadcast (the lock is released) and the exception reaches the
// broadcaster. A listener must not wait for a thread that registers a listener of its own kind.
#include <cstdint>

#include "common/lists/methodlist.h"
#include "common/tallowmere/changenotifier.h"
#include "service/kerndale/modules.h"

namespace vm {

VM_EXCEPTION(EChangeNotifierException, EKerndaleModuleException);

using TActiveChangedEvent = TMethod<void()>;
using TGroupChangedEvent = TMethod<void(uint32_t aSourceGroup, uint32_t aDestGroup)>;
using TLibraryChangedEvent = TMethod<void()>;
using TLibraryManagerChangedEvent = TMethod<void()>;
using TPluginManagerChangedEvent = TMethod<void()>;
using TRegistryIssuesChangedEvent = TMethod<void(uint32_t aLastIssueId, uint32_t aTotalIssues)>;
// The list belongs to the broadcaster; a listener keeps no reference to it.
using TUserDataChangedEvent = TMethod<void(const TChangeNotificationList& aChanges)>;
using TTagManagerChangedEvent = TMethod<void()>;

using TActiveChangedEvents = TThreadSafeMethodList<TActiveChangedEvent>;
using TGroupChangeEvents = TThreadSafeMethodList<TGroupChangedEvent>;
using TLibraryChangedEvents = TThreadSafeMethodList<TLibraryChangedEvent>;
using TLibraryManagerChangedEvents = TThreadSafeMethodList<TLibraryManagerChangedEvent>;
using TPluginManagerChangedEvents = TThreadSafeMethodList<TPluginManagerChangedEvent>;
using TRegistryIssuesChangedEvents = TThreadSafeMethodList<TRegistryIssuesChangedEvent>;
using TUserDataChangedEvents = TThreadSafeMethodList<TUserDataChangedEvent>;
using TTagManagerChangedEvents = TThreadSafeMethodList<TTagManagerChangedEvent>;

class TChangeNotifier : public TKerndaleModule {
  VM_CLASS(TChangeNotifier, EChangeNotifierException)
  std::string_view LogTagName() const override { return "Modules.ChangeNotifier"; }

  explicit TChangeNotifier(TKerndaleInstance& aService);
  ~TChangeNotifier() override;

  void AddActiveChangeNotifier(const TActiveChangedEvent& aEvent);
  void RemoveActiveChangeNotifier(const TActiveChangedEvent& aEvent);
  void BroadcastActiveChange();

  void AddGroupChangeNotifier(const TGroupChangedEvent& aEvent);
  void RemoveGroupChangeNotifier(const TGroupChangedEvent& aEvent);
  void BroadcastGroupChange(uint32_t aSourceGroup, uint32_t aDestGroup);

  void AddLibraryChangeNotifier(const TLibraryChangedEvent& aEvent);
  void RemoveLibraryChangeNotifier(const TLibraryChangedEvent& aEvent);
  void BroadcastLibraryChange();

  void AddLibraryManagerChangeNotifier(const TLibraryManagerChangedEvent& aEvent);
  void RemoveLibraryManagerChangeNotifier(const TLibraryManagerChangedEvent& aEvent);
  void BroadcastLibraryManagerChange();

  void AddPluginManagerChangeNotifier(const TPluginManagerChangedEvent& aEvent);
  void RemovePluginManagerChangeNotifier(const TPluginManagerChangedEvent& aEvent);
  void BroadcastPluginmanagerChange();

  void AddRegistryIssuesChangedNotifier(const TRegistryIssuesChangedEvent& aEvent);
  void RemoveRegistryIssuesChangedNotifier(const TRegistryIssuesChangedEvent& aEvent);
  void BroadcastRegistryIssuesChange(uint32_t aLastIssueId, uint32_t aTotalIssues);

  void AddTagManagerChangedNotifier(const TTagManagerChangedEvent& aEvent);
  void RemoveTagManagerChangedNotifier(const TTagManagerChangedEvent& aEvent);
  void BroadcastTagManagerChanged();

  void AddUserDataChangeNotifier(const TUserDataChangedEvent& aEvent);
  void RemoveUserDataChangeNotifier(const TUserDataChangedEvent& aEvent);
  void BroadcastUserDataChange(const TChangeNotificationList& aChanges);

 private:
  TActiveChangedEvents fActiveChangedEvents;
  TGroupChangeEvents fGroupChangeEvents;
  TLibraryChangedEvents fLibraryChangedEvents;
  TLibraryManagerChangedEvents fLibraryManagerChangedEvents;
  TPluginManagerChangedEvents fPluginManagerChangedEvents;
  TRegistryIssuesChangedEvents fRegistryIssuesChangedEvents;
  TUserDataChangedEvents fUserDataChangedEvents;
  TTagManagerChangedEvents fTagManagerChangedEvents;
};

}  // namespace vm
