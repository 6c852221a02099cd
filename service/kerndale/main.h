#pragma once
// The running service: the instance thread TKerndaleInstance with its status machine, the singleton
// holder TKerndale, the common base of service objects (TKerndaleObject), the abstract module and
// connector classes, their two process-wide class registries and the two lists that drive the live
// objects through their phases.
//
// Start-up: connectors are created, loaded and started; the SQLite library is checked and the three
// databases are checked, upgraded, compacted and paired; the synchronisers "DBMain" and "DBView"
// are made; then the modules are created, loaded and started in the fixed registry order
// (kerndale/modules.h lists the places). Shut-down runs the reverse. A failure of any start step
// becomes the fatal error: the instance then stays up, reports kssFatalError, and still stops
// cleanly.
//
// The service log: every service object writes its log lines through TKerndaleLog (stderr, or a
// sink a test installs). The service program turns it on; elsewhere it is silent.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/lists/threadlist.h"
#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"
#include "common/vmkdsapi/status.h"
#include "common/oop/patterns/singleton.h"
#include "service/kerndale/folderwork.h"

namespace vm {

class TGlobalAtom;
class TNamedMutex;
class TMREWSynchronizer;
class TKerndaleInstance;

VM_EXCEPTION(EKerndaleException, Exception);
VM_EXCEPTION(EKerndaleObjectException, Exception);
VM_EXCEPTION(EKerndaleModuleException, EKerndaleObjectException);
VM_EXCEPTION(EKerndaleConnectorException, EKerndaleObjectException);
VM_EXCEPTION(EKerndaleObjectListException, Exception);

// The statuses of the service instance (one byte).
enum TKerndaleStatus : uint8_t {
  kssCreating = 0,
  kssCreated = 1,
  kssStartingCONObjects = 2,
  kssCreatingSVCObjects = 3,
  kssCreatedSVCObjects = 4,
  kssLoadingSVCObjects = 5,
  kssLoadedSVCObjects = 6,
  kssStartingSVCObjects = 7,
  kssStartedSVCObjects = 8,
  kssStartingService = 9,
  kssStartedService = 10,
  kssStarting = 11,
  kssStarted = 12,
  kssStopping = 13,
  kssStopped = 14,
  kssStoppingService = 15,
  kssStoppedService = 16,
  kssStoppingSVCObjects = 17,
  kssStoppedSVCObjects = 18,
  kssUnloadingSVCObjects = 19,
  kssUnloadedSVCObjects = 20,
  kssDestroyingSVCObjects = 21,
  kssDestroyedSVCObjects = 22,
  kssDestroying = 23,
  kssDestroyed = 24,
  kssFatalError = 25,
};

// The log line of a status ("Unknown status" outside 0 to 25).
std::string_view KerndaleStatusText(uint8_t aStatus);
// The enumeration name ("kssStarted"), for logs and tests; "?" outside 0 to 25.
std::string_view KerndaleStatusName(uint8_t aStatus);

// ---------------------------------------------------------------------------------------------
// The service log.

class TKerndaleLog {
 public:
  using Sink = std::function<void(std::string_view aLevel, std::string_view aTag, std::string_view aText)>;
  // Lines go to stderr ("yyyy-mm-dd hh:nn:ss.zzz LEVEL [tag] text") while enabled.
  static void SetEnabled(bool aEnabled);
  static bool Enabled();
  // An additional receiver of every line (also while stderr output is off); empty to remove.
  static void SetSink(Sink aSink);
  static void Write(std::string_view aLevel, std::string_view aTag, std::string_view aText);
};

// Routes the message hooks of TObjectEx into the service log under the class's log tag name.
#define VM_KERNDALE_LOGGING                                                                          \
  void LogDebug(std::string_view aMessage) const override {                                         \
    ::vm::TKerndaleLog::Write("DEBUG", this->LogTagName(), aMessage);                                      \
  }                                                                                                  \
  void LogInfo(std::string_view aMessage) const override { ::vm::TKerndaleLog::Write("INFO", this->LogTagName(), aMessage); } \
  void LogTagged(std::string_view aFormat, ::vm::FormatArgs aArgs, uint32_t) const override {        \
    ::vm::TKerndaleLog::Write("INFO", this->LogTagName(), ::vm::SafeFormat(aFormat, aArgs));               \
  }                                                                                                  \
  void LogError(std::string_view aMessage) const override { ::vm::TKerndaleLog::Write("ERROR", this->LogTagName(), aMessage); } \
  void LogError(std::string_view aFormat, ::vm::FormatArgs aArgs) const override {                   \
    ::vm::TKerndaleLog::Write("ERROR", this->LogTagName(), ::vm::SafeFormat(aFormat, aArgs));              \
  }                                                                                                  \
  void LogWarning(std::string_view aMessage) const override {                                       \
    ::vm::TKerndaleLog::Write("WARNING", this->LogTagName(), aMessage);                                    \
  }                                                                                                  \
  void LogWarning(std::string_view aFormat, ::vm::FormatArgs aArgs) const override {                 \
    ::vm::TKerndaleLog::Write("WARNING", this->LogTagName(), ::vm::SafeFormat(aFormat, aArgs));            \
  }                                                                                                  \
  bool Check(bool aCondition, std::string_view aMessage) const override {                           \
    if (!aCondition) ::vm::TKerndaleLog::Write("ASSERT", this->LogTagName(), aMessage);                    \
    return aCondition;                                                                               \
  }                                                                                                  \
  bool Check(bool aCondition, std::string_view aFormat, ::vm::FormatArgs aArgs) const override {     \
    if (!aCondition) ::vm::TKerndaleLog::Write("ASSERT", this->LogTagName(), ::vm::SafeFormat(aFormat, aArgs)); \
    return aCondition;                                                                               \
  }

// ---------------------------------------------------------------------------------------------
// Service objects.

// The base of modules and connectors: bound to one instance for its whole life.
class TKerndaleObject : public TObjectEx {
  VM_CLASS(TKerndaleObject, EKerndaleException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return ClassName(); }

  explicit TKerndaleObject(TKerndaleInstance& aService) : fService(aService) {}
  TKerndaleObject(const TKerndaleObject&) = delete;
  TKerndaleObject& operator=(const TKerndaleObject&) = delete;

  // The instance's status has changed; called under the owning list's lock, on the instance
  // thread while it runs.
  virtual void StatusChanged(TKerndaleStatus aNewStatus) { (void)aNewStatus; }

  TKerndaleInstance& Service() const { return fService; }

 protected:
  TKerndaleInstance& fService;
};

class TAbstractKerndaleModule : public TKerndaleObject {
  VM_CLASS(TAbstractKerndaleModule, EKerndaleException)
  using TKerndaleObject::TKerndaleObject;

  virtual void Load() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Unload() = 0;
  virtual void ModulesStarted() = 0;
  virtual void ModulesStopped() = 0;

  // Appends T to the module registry ("Registering module %s"); see kerndale/modules.h for the
  // unit procedure that does it at the module's place.
  template <class T>
  static void Register();
  // Removes the first occurrence of T ("Unregistering module %s"); nothing when absent.
  template <class T>
  static void Unregister();
};

class TAbstractKerndaleConnector : public TKerndaleObject {
  VM_CLASS(TAbstractKerndaleConnector, EKerndaleException)
  using TKerndaleObject::TKerndaleObject;

  virtual void Load() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Unload() = 0;
  virtual void ModulesLoading() = 0;
  virtual void ModulesLoaded() = 0;
  virtual void ModulesStarting() = 0;
  virtual void ModulesStarted() = 0;
  virtual void ModulesStopping() = 0;
  virtual void ModulesStopped() = 0;
  virtual void ModulesUnloading() = 0;
  virtual void ModulesUnloaded() = 0;

  template <class T>
  static void Register();
  template <class T>
  static void Unregister();
};

// A class reference: its name, its identity and its virtual constructor.
template <class TBase>
struct TKerndaleClassRef {
  std::string_view Name;
  const std::type_info* Type = nullptr;
  std::unique_ptr<TBase> (*Create)(TKerndaleInstance& aService) = nullptr;
  bool operator==(const TKerndaleClassRef& aOther) const { return Type == aOther.Type; }

  template <class T>
  static TKerndaleClassRef Of() {
    return {T::kClassName, &typeid(T),
            [](TKerndaleInstance& aService) -> std::unique_ptr<TBase> { return std::make_unique<T>(aService); }};
  }
};

using TKerndaleModuleClass = TKerndaleClassRef<TAbstractKerndaleModule>;
using TKerndaleConnectorClass = TKerndaleClassRef<TAbstractKerndaleConnector>;
using TKerndaleModuleClassList = TThreadList<TKerndaleModuleClass>;
using TKerndaleConnectorClassList = TThreadList<TKerndaleConnectorClass>;

// The two registries of the process: made at ieInitialize of kerndale.main (priority 40) and freed
// at its ieFinalize. Null outside that span. Tests that run no initialiser call
// CreateKerndaleRegistries / FreeKerndaleRegistries themselves.
TKerndaleModuleClassList* KerndaleModuleRegistry();
TKerndaleConnectorClassList* KerndaleConnectorRegistry();
void CreateKerndaleRegistries();
void FreeKerndaleRegistries();

namespace kerndale_detail {
void RegisterModuleClass(const TKerndaleModuleClass& aClass);
void UnregisterModuleClass(const TKerndaleModuleClass& aClass);
void RegisterConnectorClass(const TKerndaleConnectorClass& aClass);
void UnregisterConnectorClass(const TKerndaleConnectorClass& aClass);
}  // namespace kerndale_detail

template <class T>
void TAbstractKerndaleModule::Register() {
  kerndale_detail::RegisterModuleClass(TKerndaleModuleClass::Of<T>());
}
template <class T>
void TAbstractKerndaleModule::Unregister() {
  kerndale_detail::UnregisterModuleClass(TKerndaleModuleClass::Of<T>());
}
template <class T>
void TAbstractKerndaleConnector::Register() {
  kerndale_detail::RegisterConnectorClass(TKerndaleConnectorClass::Of<T>());
}
template <class T>
void TAbstractKerndaleConnector::Unregister() {
  kerndale_detail::UnregisterConnectorClass(TKerndaleConnectorClass::Of<T>());
}

// ---------------------------------------------------------------------------------------------
// The lists of live objects. Each phase loop holds the list's (re-entrant) lock for its whole run.

template <class TItem>
class TKerndaleObjectList : public TThreadList<std::unique_ptr<TItem>> {
 public:
  VM_KERNDALE_LOGGING
  explicit TKerndaleObjectList(TKerndaleInstance& aService) : fService(aService) {}
  ~TKerndaleObjectList() override { this->Clear(); }

  // Every object hears aNewStatus in list order; a failing object is logged and skipped.
  void DispatchStatus(TKerndaleStatus aNewStatus);
  // The first object whose class is exactly aType, or null; the caller holds the lock.
  TItem* FindExact(const std::type_info& aType);

 protected:
  TKerndaleInstance& fService;
};

class TKerndaleModuleList : public TKerndaleObjectList<TAbstractKerndaleModule> {
  VM_CLASS(TKerndaleModuleList, EKerndaleObjectListException)
  std::string_view LogTagName() const override { return "Kerndale.Modules"; }
  using TKerndaleObjectList::TKerndaleObjectList;

  void CreateAll();
  void LoadAll();
  void StartAll();
  void NotifyModulesStarted();
  void StopAll();
  void NotifyModulesStopped();
  void UnloadAll();
  void FreeAll();
};

class TKerndaleConnectorList : public TKerndaleObjectList<TAbstractKerndaleConnector> {
  VM_CLASS(TKerndaleConnectorList, EKerndaleObjectListException)
  std::string_view LogTagName() const override { return "Kerndale.Connectors"; }
  using TKerndaleObjectList::TKerndaleObjectList;

  void CreateAll();
  void LoadAll();
  void StartAll();
  void StopAll();
  void UnloadAll();
  void FreeAll();
  void NotifyModulesLoading();
  void NotifyModulesLoaded();
  void NotifyModulesStarting();
  void NotifyModulesStarted();
  void NotifyModulesStopping();
  void NotifyModulesStopped();
  void NotifyModulesUnloading();
  void NotifyModulesUnloaded();
};

// ---------------------------------------------------------------------------------------------
// The instance.

// The names of the single-instance mutex and the first-start atom are in kerndale/folderwork.h.
// kSQLiteLibraryValue and KerndaleSQLiteLibraryPath, the SQLite library the service loads, are
// declared in kerndale/dbmgr.h.

class TKerndaleInstance : public TThreadEx {
  VM_CLASS(TKerndaleInstance, EKerndaleException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Kerndale"; }

  TKerndaleInstance();
  ~TKerndaleInstance() override;

  // Takes the single-instance mutex and starts the instance thread; raises
  // "Start: Another service is already running" when another service holds the mutex, or, when
  // Dalewright holds it for its work on the service's files, "Start: " and the work's
  // StartRefusal (kerndale/folderwork.h).
  void StartService();
  // Arms the 30-second watchdog, ends the instance thread and waits for it (15 s), then releases
  // the mutex and switches the garbage collector off. When the thread has not ended in time the
  // mutex stays held and the collector keeps running: the thread may still use both.
  void StopService();

  // Records the first fatal error and sets kssFatalError; later ones are only logged. Any thread
  // may call it (see SetStatus for when the status reaches the connectors and modules).
  void SetFatalError(const std::string& aMessage) { SetFatalError(aMessage, ecUnknown); }
  void SetFatalError(const std::string& aMessage, TVMKDSErrorCode aErrorCode);

  // The running module whose class is exactly T; raises "Module "%s" does not exist!".
  template <class T>
  T& GetModule() {
    return static_cast<T&>(GetModuleOfType(typeid(T), T::kClassName));
  }

  bool FirstSessionRun() const { return fFirstSessionRun; }
  TMREWSynchronizer* MainDBSync() const { return fMainDBSync.get(); }
  TMREWSynchronizer* ViewDBSync() const { return fViewDBSync.get(); }
  std::string LastError() const;
  TVMKDSErrorCode LastErrorCode() const { return fLastErrorCode.load(); }
  TKerndaleStatus Status() const { return fIntStatus.load(); }

  // How long StopService waits for the instance thread (15000 ms; tests shorten it).
  void SetStopWaitTimeOut(uint32_t aMilliseconds) { fStopWaitTimeOut = aMilliseconds; }
  // Whether the single-instance mutex is held by this instance now.
  bool MutexHeld() const;

 protected:
  void Execute() override;

 private:
  TAbstractKerndaleModule& GetModuleOfType(const std::type_info& aType, std::string_view aName);
  // Accepts a status (after a fatal error only kssStopping and later) and has the connectors and
  // modules hear it, then logs it. While the instance thread runs, a status set on another thread
  // is queued for the instance thread, which dispatches the queue in order before its own next
  // status and from its idle loop: the instance thread holds a list's lock for a whole phase, and
  // a stopping module may wait there for the very thread that reports (the vault's integrity
  // pass), so that thread must not wait for the lock.
  void SetStatus(TKerndaleStatus aNewStatus);
  void SetStatusLocked(TKerndaleStatus aNewStatus, std::unique_lock<std::mutex>& aLock);
  void AnnounceStatus(TKerndaleStatus aStatus);
  // Dispatches what other threads queued (instance thread, or any thread once it has ended).
  void AnnouncePendingStatuses();
  // Ends the queueing when the instance thread's body ends, however it ends.
  void EndInstanceThreadDispatch();
  bool OpenDatabases();
  void CreateServiceObjects();
  void LoadServiceObjects();
  void StartServiceObjects();
  void StopServiceObjects();
  void UnloadServiceObjects();
  void DestroyServiceObjects();

  std::unique_ptr<TGlobalAtom> fAtom;
  std::unique_ptr<TNamedMutex> fMutex;
  bool fFirstSessionRun = false;
  std::atomic<TKerndaleStatus> fIntStatus{kssCreating};
  // Guards accepting a status (the check against kssFatalError and the store of fIntStatus
  // together), fPendingStatuses and fInstanceThreadDispatches; never held while dispatching.
  std::mutex fStatusLock;
  std::vector<TKerndaleStatus> fPendingStatuses;  // accepted on other threads, not yet dispatched
  bool fInstanceThreadDispatches = false;          // from StartService to the end of the body
  mutable std::mutex fErrorLock;  // guards fLastError (set from any thread, read by the connector)
  std::string fLastError;
  std::atomic<TVMKDSErrorCode> fLastErrorCode{ecUnknown};
  std::unique_ptr<TMREWSynchronizer> fMainDBSync;
  std::unique_ptr<TMREWSynchronizer> fViewDBSync;
  std::unique_ptr<TKerndaleConnectorList> fConnectors;
  std::unique_ptr<TKerndaleModuleList> fModules;
  uint32_t fStopWaitTimeOut = 15000;
  std::atomic<bool> fMutexHeld{false};
};

// The holder of the one instance of the process.
class TKerndale : public TSingleton<TKerndaleInstance, TKerndale> {
  VM_CLASS(TKerndale, EKerndaleException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Kerndale"; }
};

}  // namespace vm
