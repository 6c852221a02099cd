#pragma once
// Registry change notification: watchers (TCustomRegistryChangeNotifier) on registry keys, served
// by one thread per process (TRegistryChangeNotifierThread) that waits on every open watcher at
// once and calls the watcher's DoChange on each change.
//
// A watcher is closed after construction and after Close; Open registers it with the thread,
// which from then on re-arms it after every change. A disabled watcher keeps watching but reports
// nothing. At most 63 watchers may be open in one process at a time.
//
// Threads: DoChange runs on the notifier thread with the thread's list lock held, so a handler
// must not open or close watchers (doing so from the notifier thread raises instead of waiting
// forever). Open and Close return only after the thread has taken the new list, so after Close no
// further callback of that watcher starts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"
#include "platform/event.h"
#include "platform/registry.h"

namespace vm {

VM_EXCEPTION(ERegistryChangeNotifierException, Exception);

// Watchers one process may have open at a time.
inline constexpr int32_t kMaxRegistryChangeNotifiers = 63;

// Change filter bits (those of platform::RegistryNotifyFilter).
inline constexpr uint32_t REG_NOTIFY_CHANGE_NAME = platform::kRegNotifyName;
inline constexpr uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES = platform::kRegNotifyAttributes;
inline constexpr uint32_t REG_NOTIFY_CHANGE_LAST_SET = platform::kRegNotifyValue;
inline constexpr uint32_t REG_NOTIFY_CHANGE_SECURITY = platform::kRegNotifySecurity;

class TRegistryChangeNotifierThread;

class TCustomRegistryChangeNotifier : public TObjectEx {
  VM_CLASS(TCustomRegistryChangeNotifier, ERegistryChangeNotifierException)

  TCustomRegistryChangeNotifier();
  ~TCustomRegistryChangeNotifier() override;
  TCustomRegistryChangeNotifier(const TCustomRegistryChangeNotifier&) = delete;
  TCustomRegistryChangeNotifier& operator=(const TCustomRegistryChangeNotifier&) = delete;

  // Opens aKey of aRootKey (never creating it) and registers the watcher with the notifier
  // thread. False, registering nothing, when the key cannot be opened; raises "Cannot create more
  // than %d registry change notifiers" when 63 watchers are open already. Opening an opened
  // watcher closes it first.
  bool Open(platform::RegistryHive aRootKey, std::string_view aKey, bool aRecursive, uint32_t aEvents);
  // Unregisters and closes the key; nothing when not opened.
  void Close();

  bool Enabled() const { return fEnabled.load(); }
  void SetEnabled(bool aValue) { fEnabled = aValue; }
  bool Opened() const { return fOpened; }
  bool Recursive() const { return fRecursive; }
  uint32_t Events() const { return fEvents; }

 protected:
  // A change of the watched key; runs on the notifier thread, only while enabled.
  virtual void DoChange() = 0;

 private:
  friend class TRegistryChangeNotifierThread;

  std::atomic<bool> fEnabled{false};
  // The open watch; used only by the notifier thread while the watcher is registered.
  std::unique_ptr<platform::RegistryWatch> fRegistry;
  bool fRecursive = false;
  uint32_t fEvents = 0;
  bool fOpened = false;
};

class TRegistryChangeNotifier : public TCustomRegistryChangeNotifier {
  VM_CLASS(TRegistryChangeNotifier, ERegistryChangeNotifierException)

  using TOnChange = std::function<void(TRegistryChangeNotifier& aSender)>;

  ~TRegistryChangeNotifier() override { Close(); }

  // Set while the watcher is closed or disabled.
  TOnChange OnChange;

 protected:
  void DoChange() override {
    if (OnChange) OnChange(*this);
  }
};

class TRegistryChangeNotifierThread : public TThreadEx {
  VM_CLASS(TRegistryChangeNotifierThread, ERegistryChangeNotifierException)
  std::string_view LogTagName() const override { return "TRegistryChangeNotifierThread"; }

  TRegistryChangeNotifierThread();
  ~TRegistryChangeNotifierThread() override;

  void RegisterNotifier(TCustomRegistryChangeNotifier& aNotifier);
  void UnRegisterNotifier(TCustomRegistryChangeNotifier& aNotifier);

  // The process's thread, made at first use (or by the unit's initialisation) and freed by the
  // unit's finalisation (or FreeInstance).
  static TRegistryChangeNotifierThread& Instance();
  static void FreeInstance();

  int32_t NotifierCount();

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void RebuildEventList();
  void SignalListChanged();

  // Waits until the thread has adopted list generation aGeneration (or has ended).
  void WaitListUpdated(std::unique_lock<std::mutex>& aLock, uint64_t aGeneration);

  std::vector<TCustomRegistryChangeNotifier*> fNotifierList;  // not owned, in registration order
  // Guards fNotifierList, fEventList, fEventCount and both generation counters.
  std::mutex fListLock;
  std::mutex fRegisterLock;  // serialises registrations (one list change in flight at a time)
  platform::RegistryWakeEvent fListChanged;
  // The thread's confirmation that it rebuilt its wait list: a registrar waits until the adopted
  // generation reaches the one its change made, so a rebuild that started before the change
  // cannot be taken for its confirmation.
  std::condition_variable fListUpdated;
  uint64_t fListGeneration = 0;
  uint64_t fAdoptedGeneration = 0;
  bool fStopped = false;  // the body has left its loop: nobody rebuilds any more
  std::vector<platform::RegistryWatch*> fEventList;  // the watches of fNotifierList, in its order
  int32_t fEventCount = 0;
};

}  // namespace vm
