/*
 * Carries change pushes from library threads to the registered listeners on the main thread.
 * Loading binds the library's notifier and hands it one callback per kind of change; each callback
 * recovers the module object from its user data and calls the matching push method, which ends in
 * the shared delivery template. User data is first decoded and filtered. A flag that is set on
 * load and cleared on stop decides, on the main thread, whether listeners are still called.
 */
#include "app/typara/changenotifier.h"

#include <algorithm>
#include <memory>

namespace vm::typara {

// An empty list gives false.
bool HasChange(const TChangeNotificationList& aChanges, TChangeNotificationField aField) {
  for (size_t i = 0; i < aChanges.Count(); ++i) {
    if (aChanges[i].Field() == aField) return true;
  }
  return false;
}

namespace {
// The cast is exact because SetCallbacks registers this very class's pointer as the user data.
TTyparaChangeNotifier& Self(void* aUserData) { return *static_cast<TTyparaChangeNotifier*>(aUserData); }
}  // namespace

TTyparaChangeNotifier::~TTyparaChangeNotifier() {
  // Leftover listeners only cause a log entry: one warning per list that is not empty, so three
  // forgotten entries in one list still give a single line.
  for (auto [count, name] : {std::pair{fActiveChangedEvents.Count(), "fActiveChangedEvents"},
                             {fGroupChangeEvents.Count(), "fGroupChangeEvents"},
                             {fLibraryChangedEvents.Count(), "fLibraryChangedEvents"},
                             {fLibraryManagerChangedEvents.Count(), "fLibraryManagerChangedEvents"},
                             {fPluginManagerChangedEvents.Count(), "fPluginManagerChangedEvents"},
                             {fUserDataChangedEvents.Count(), "fUserDataChangedEvents"},
                             {fRegistryIssuesChangedEvents.Count(), "fRegistryIssuesChangedEvents"},
                             {fTagManagerChangedEvents.Count(), "fTagManagerChangedEvents"}}) {
    if (count != 0) LogWarning(std::string("Forgot to unregister ") + name);
  }
}

// Needs a bound fChangeNotifier. Turning off passes a null object together with an empty callback
// for every kind. The lambdas capture nothing, so the object can reach them only through the user
// data.
void TTyparaChangeNotifier::SetCallbacks(bool aOn) {
  IGlintChangeNotifier& intf = *fChangeNotifier.get();
  void* self = aOn ? this : nullptr;
  intf.SetActiveChanged(self, aOn ? [](void* u) { Self(u).ActiveChanged(); } : TGlintNotifyCallback{});
  intf.SetLibraryChanged(self, aOn ? [](void* u) { Self(u).LibraryChanged(); } : TGlintNotifyCallback{});
  intf.SetLibraryManagerChanged(self, aOn ? [](void* u) { Self(u).LibraryManagerChanged(); } : TGlintNotifyCallback{});
  intf.SetPluginManagerChanged(self, aOn ? [](void* u) { Self(u).PluginManagerChanged(); } : TGlintNotifyCallback{});
  intf.SetGroupChanged(self, aOn ? [](void* u, int32_t aSource, int32_t aDest) {
    // The ids arrive signed and are reinterpreted as unsigned, so -1 becomes 4294967295.
    Self(u).GroupChanged(static_cast<uint32_t>(aSource), static_cast<uint32_t>(aDest));
  } : TGlintGroupChangedCallback{});
  intf.SetUserDataChanged(self, aOn ? [](void* u, const void* aData, int32_t aSize) {
    Self(u).UserDataChanged(aData, aSize);
  } : TGlintUserDataChangedCallback{});
  intf.SetRegistryFixerChanged(self, aOn ? [](void* u, int32_t aLast, int32_t aTotal) {
    Self(u).RegistryIssuesChanged(static_cast<uint32_t>(aLast), static_cast<uint32_t>(aTotal));
  } : TGlintRegistryFixerChangedCallback{});
  intf.SetTagManagerChanged(self, aOn ? [](void* u) { Self(u).TagManagerChanged(); } : TGlintNotifyCallback{});
}

void TTyparaChangeNotifier::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintChangeNotifier, fChangeNotifier);
  // Set before the callbacks are registered, otherwise a push arriving at once would be dropped in
  // Deliver.
  fListening = true;
  SetCallbacks(true);
}

void TTyparaChangeNotifier::Stop() {
  // Cleared first, so a push already waiting for the main thread finds it false even though its
  // callback was still registered.
  fListening = false;
  if (fChangeNotifier) SetCallbacks(false);
}

// Must follow Stop, which needs the interface to take the callbacks back.
void TTyparaChangeNotifier::Unload() { fChangeNotifier.reset(); }

// The arguments are captured by reference, which holds because Synchronize returns only after the
// closure has run; the callers' locals stay alive that long.
template <class T, class... A>
void TTyparaChangeNotifier::Deliver(TThreadSafeMethodList<T>& aList, const char* aStep, A&&... aArgs) {
  try {
    TThreadEx::Synchronize(
        [&] {
          // Tested here rather than before the hand-over, since Stop may run while the push waits.
          if (!fListening) return;
          CallListeners(*this, aList, std::string(aStep) + ": listener at index %d raised: %s", aArgs...);
        },
        aStep);
  } catch (const std::exception& e) {
    // The library's thread must not see it.
    LogError(std::string(aStep) + " failed: " + e.what());
  }
}

void TTyparaChangeNotifier::ActiveChanged() { Deliver(fActiveChangedEvents, "DoBroadcastActiveChange"); }
void TTyparaChangeNotifier::LibraryChanged() { Deliver(fLibraryChangedEvents, "DoBroadcastLibraryChange"); }
void TTyparaChangeNotifier::LibraryManagerChanged() {
  Deliver(fLibraryManagerChangedEvents, "DoBroadcastLibraryManagerChange");
}
void TTyparaChangeNotifier::PluginManagerChanged() {
  Deliver(fPluginManagerChangedEvents, "DoBroadcastPluginManagerChange");
}
void TTyparaChangeNotifier::TagManagerChanged() { Deliver(fTagManagerChangedEvents, "DoBroadcastTagManagerChange"); }

void TTyparaChangeNotifier::GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup) {
  // The mutex is not recursive, so a group listener must not call this method itself.
  std::lock_guard<std::mutex> sync(fGroupSyncLock);
  Deliver(fGroupChangeEvents, "DoBroadcastGroupChange", aSourceGroup, aDestGroup);
}

void TTyparaChangeNotifier::RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  std::lock_guard<std::mutex> sync(fRegIssueSyncLock);
  Deliver(fRegistryIssuesChangedEvents, "DoBroadcastRegistryIssuesChanged", aLastIssueId, aTotalIssues);
}

void TTyparaChangeNotifier::UserDataChanged(const void* aData, int32_t aDataSize) {
  TChangeNotificationList changes;
  // A null pointer with size 0 passes this check and goes on to DeSerialize.
  if (aDataSize < 0 || (aData == nullptr && aDataSize > 0)) {
    LogError(SafeFormat("A user-data change of %d bytes cannot be read; dropped", {aDataSize}));
    return;
  }
  try {
    changes.DeSerialize(aData, aDataSize);
  } catch (const std::exception& e) {
    LogError(SafeFormat("A user-data change of %d bytes is damaged (%s); dropped", {aDataSize, std::string(e.what())}));
    return;
  }
  // Changes of a kind this program does not know carry nothing a listener can use.
  TChangeNotificationList known;
  for (size_t i = 0; i < changes.Count(); ++i) {
    if (changes[i].Field() == TChangeNotificationField::nfUnknown) {
      LogWarning(SafeFormat("A change of an unknown kind for font %d was dropped", {changes[i].FontId()}));
      continue;
    }
    // Copies the change, keeping the order: of three changes with an unknown second, listeners get
    // the first and third. If none is known, they are still called, with an empty list.
    known.Add(std::make_unique<TChangeNotification>(changes[i]));
  }
  // Taken only after decoding, so a damaged push is dropped without waiting for a delivery in
  // progress.
  std::lock_guard<std::mutex> sync(fUserDataSyncLock);
  const TChangeNotificationList& delivered = known;
  Deliver(fUserDataChangedEvents, "DoBroadcastUserDataChange", delivered);
}

}  // namespace vm::typara
