#include "service/kerndale/changenotifier.h"

namespace vm {

namespace {
template <class T>
void* CodeOf(const T& aEvent) {
  return reinterpret_cast<void*>(aEvent.Code());
}
}  // namespace

TChangeNotifier::TChangeNotifier(TKerndaleInstance& aService) : TKerndaleModule(aService) {}

TChangeNotifier::~TChangeNotifier() = default;

#define VM_CHANGE_KIND(AddName, RemoveName, Type, List, AddText, RemoveText) \
  void TChangeNotifier::AddName(const Type& aEvent) {                        \
    LogDebug(SafeFormat(AddText, {CodeOf(aEvent)}));                         \
    List.Add(aEvent);                                                        \
  }                                                                          \
  void TChangeNotifier::RemoveName(const Type& aEvent) {                     \
    LogDebug(SafeFormat(RemoveText, {CodeOf(aEvent)}));                      \
    List.Remove(aEvent);                                                     \
  }

VM_CHANGE_KIND(AddActiveChangeNotifier, RemoveActiveChangeNotifier, TActiveChangedEvent, fActiveChangedEvents,
               "Adding active change notifier @0x%p", "Removing active change notifier @0x%p")
VM_CHANGE_KIND(AddGroupChangeNotifier, RemoveGroupChangeNotifier, TGroupChangedEvent, fGroupChangeEvents,
               "Adding group change notifier @0x%p", "Removing group change notifier @0x%p")
VM_CHANGE_KIND(AddLibraryChangeNotifier, RemoveLibraryChangeNotifier, TLibraryChangedEvent, fLibraryChangedEvents,
               "Adding library change notifier @0x%p", "Removing library change notifier @0x%p")
VM_CHANGE_KIND(AddLibraryManagerChangeNotifier, RemoveLibraryManagerChangeNotifier, TLibraryManagerChangedEvent,
               fLibraryManagerChangedEvents, "Adding library manager change notifier @0x%p",
               "Removing library manager change notifier @0x%p")
VM_CHANGE_KIND(AddPluginManagerChangeNotifier, RemovePluginManagerChangeNotifier, TPluginManagerChangedEvent,
               fPluginManagerChangedEvents, "Adding plugin manager change notifier @0x%p",
               "Removing plugin manager change notifier @0x%p")
VM_CHANGE_KIND(AddRegistryIssuesChangedNotifier, RemoveRegistryIssuesChangedNotifier, TRegistryIssuesChangedEvent,
               fRegistryIssuesChangedEvents, "Adding registry issue change notifier @0x%p",
               "Removing registry issues change notifier @0x%p")
VM_CHANGE_KIND(AddTagManagerChangedNotifier, RemoveTagManagerChangedNotifier, TTagManagerChangedEvent,
               fTagManagerChangedEvents, "Adding tagmanager change notifier @0x%p",
               "Removing tag manager change notifier @0x%p")
VM_CHANGE_KIND(AddUserDataChangeNotifier, RemoveUserDataChangeNotifier, TUserDataChangedEvent, fUserDataChangedEvents,
               "Adding user data change notifier @0x%p", "Removing user data change notifier @0x%p")

#undef VM_CHANGE_KIND

// ForEach holds the list's lock for the whole pass (released also when a listener raises) and
// walks the entries present at its start.

void TChangeNotifier::BroadcastActiveChange() {
  LogDebug("Broadcasting active change");
  fActiveChangedEvents.ForEach([](const TActiveChangedEvent& e) { e(); });
}

void TChangeNotifier::BroadcastGroupChange(uint32_t aSourceGroup, uint32_t aDestGroup) {
  LogDebug(SafeFormat("Broadcasting group change source %d dest %d",
                      {static_cast<int32_t>(aSourceGroup), static_cast<int32_t>(aDestGroup)}));
  fGroupChangeEvents.ForEach([&](const TGroupChangedEvent& e) { e(aSourceGroup, aDestGroup); });
}

void TChangeNotifier::BroadcastLibraryChange() {
  LogDebug("Broadcasting library change");
  fLibraryChangedEvents.ForEach([](const TLibraryChangedEvent& e) { e(); });
}

void TChangeNotifier::BroadcastLibraryManagerChange() {
  LogDebug("Broadcasting library manager change");
  fLibraryManagerChangedEvents.ForEach([](const TLibraryManagerChangedEvent& e) { e(); });
}

void TChangeNotifier::BroadcastPluginmanagerChange() {
  LogDebug("Broadcasting plugin manager change");
  fPluginManagerChangedEvents.ForEach([](const TPluginManagerChangedEvent& e) { e(); });
}

void TChangeNotifier::BroadcastRegistryIssuesChange(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  LogDebug("Broadcasting registry issue change");
  fRegistryIssuesChangedEvents.ForEach(
      [&](const TRegistryIssuesChangedEvent& e) { e(aLastIssueId, aTotalIssues); });
}

void TChangeNotifier::BroadcastTagManagerChanged() {
  LogDebug("Broadcasting tagmanager change");
  fTagManagerChangedEvents.ForEach([](const TTagManagerChangedEvent& e) { e(); });
}

void TChangeNotifier::BroadcastUserDataChange(const TChangeNotificationList& aChanges) {
  LogDebug(SafeFormat("Broadcasting userdata changes %d items", {static_cast<int32_t>(aChanges.Count())}));
  fUserDataChangedEvents.ForEach([&](const TUserDataChangedEvent& e) { e(aChanges); });
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_changenotifier, vm::TChangeNotifier, vm::kmsChangeNotifier)
