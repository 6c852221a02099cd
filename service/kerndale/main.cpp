/*
 * Runs the life of the service: classes of modules and connectors are put into two registries, and
 * a service instance creates one object of each registered class and takes them all through load,
 * start, stop, unload and destruction. StartService claims a named mutex and starts the instance's
 * thread; Execute does the start-up on that thread, idles until termination is asked for and then
 * shuts down in the opposite order. Every step sets a status, which SetStatusLocked either queues
 * for the instance's thread or announces to connectors, modules and the log. A failed start leaves
 * the thread running with a fatal error recorded, so the shut-down steps must also cope with a
 * half-built service. The registries have to exist before a class registers itself and must
 * outlive the instance.
 */
#include "service/kerndale/main.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "common/Ncl/System.h"
#include "common/threading/mrewsync.h"
#include "common/threading/synchronisation.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/initializer.h"
#include "common/utils/watchdog.h"
#include "common/windows/atom.h"
#include "common/debug/logging.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbmgr/check.h"
#include "service/connectors/pipeserver.h"

namespace vm {

namespace {

struct StatusRow {
  std::string_view Name;
  std::string_view Text;
};

// Indexed directly by the status value, so the rows must stand in the order of the status
// constants, with kssFatalError last. A status added in the middle needs its row at the same
// place, or every later status is logged under a wrong name.
constexpr StatusRow kStatusRows[] = {
    {"kssCreating", "-- Creating TKerndaleInstance"},
    {"kssCreated", "-- Created TKerndaleInstance"},
    {"kssStartingCONObjects", "-- Starting connector objects"},
    {"kssCreatingSVCObjects", "-- Creating service objects"},
    {"kssCreatedSVCObjects", "-- Created service objects"},
    {"kssLoadingSVCObjects", "-- Loading service objects"},
    {"kssLoadedSVCObjects", "-- Loaded service objects"},
    {"kssStartingSVCObjects", "-- Starting service objects"},
    {"kssStartedSVCObjects", "-- Started service objects"},
    {"kssStartingService", "-- Starting service"},
    {"kssStartedService", "-- Started service"},
    {"kssStarting", "-- Starting"},
    {"kssStarted", "----- RUNNING -----"},
    {"kssStopping", "-- Stopping"},
    {"kssStopped", "-- Stopped"},
    {"kssStoppingService", "-- Stopping service"},
    {"kssStoppedService", "-- Stopped service"},
    {"kssStoppingSVCObjects", "-- Stopping service objects"},
    {"kssStoppedSVCObjects", "-- Stopped service objects"},
    {"kssUnloadingSVCObjects", "-- Unloading service objects"},
    {"kssUnloadedSVCObjects", "-- Unloaded service objects"},
    {"kssDestroyingSVCObjects", "-- Destroying service objects"},
    {"kssDestroyedSVCObjects", "-- Destroyed service objects"},
    {"kssDestroying", "-- Destroying TKerndaleInstance"},
    {"kssDestroyed", "-- Destroyed TKerndaleInstance"},
    {"kssFatalError", "-- FATAL ERROR"},
};

// ---- service log ----

struct LogState {
  std::mutex lock;  // guards sink and serialises whole lines on stderr
  TKerndaleLog::Sink sink;
  // Atomic because Enabled and SetEnabled work without taking the lock.
  std::atomic<bool> enabled{false};
};

LogState& Log() {
  static LogState* state = new LogState();  // never destroyed: threads may log during exit
  return *state;
}

// The time is that of system_clock, which counts in UTC, not local time. The day is cut off first
// and the rest split into hours, minutes, seconds and milliseconds: 3,723,004 ms after midnight
// gives "01:02:03.004".
std::string TimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<milliseconds>(now - day)};
  // An ordinary stamp takes 23 characters and the closing zero; snprintf cuts off anything longer
  // than the buffer.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.%03ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()), static_cast<long>(hms.subseconds().count()));
  return text;
}

// ---- registries ----

// Guards the two registry pointers (the registries themselves have their own locks).
std::mutex gRegistryLock;
std::unique_ptr<TKerndaleModuleClassList> gModuleRegistry;
std::unique_ptr<TKerndaleConnectorClassList> gConnectorRegistry;

// RegisterModuleClass and RegisterConnectorClass raise as long as there is no registry, so the
// ieInitialize step has to run before the first class is registered.
void KerndaleMainUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(&KerndaleMainUnitProc, 40);
      break;
    case TInitializerEvent::ieInitialize:
      CreateKerndaleRegistries();
      break;
    case TInitializerEvent::ieFinalize:
      try {
        // The instance goes before the registries because its thread reads them in CreateAll.
        TKerndale::FreeInstance();
      } catch (...) {
        // The instance's destructor failing must not keep the registries alive.
      }
      FreeKerndaleRegistries();
      break;
  }
}

// ---- list loops ----

enum class Direction { Forward, Backward };
// Stop passes the first std::exception on to the caller after logging it, so the remaining items
// are not reached; GoOn logs it and continues with the next item.
enum class OnError { Stop, GoOn };

// Before and After are formats that take the index and the class name; Error takes the index and
// the exception's text. Header and Footer are logged as they are. The fields are views, so the
// strings behind them must live until RunLoop returns.
struct LoopLines {
  std::string_view Header;
  std::string_view Footer;
  std::string_view Before;
  std::string_view After;
  std::string_view Error;
};

// Runs aCall on every item of aList under its lock, with the lines of aLines; see the callers.
template <class TList, class TCall>
void RunLoop(TList& aList, const LoopLines& aLines, Direction aDirection, OnError aOnError, TCall aCall) {
  auto guard = aList.LockGuard();
  aList.LogInfo(aLines.Header);
  // Read once for the whole loop: aCall must not add items to the list or take any out.
  const int32_t count = aList.Count();
  for (int32_t n = 0; n < count; ++n) {
    // With three items, Forward visits 0, 1, 2 and Backward 2, 1, 0. The index in the log lines is
    // the place in the list, not the number of the round.
    const int32_t i = aDirection == Direction::Forward ? n : count - 1 - n;
    auto& item = *aList.Items(i);
    // Copied before the call, so that the line written afterwards does not depend on the item any
    // more.
    const std::string name(item.ClassName());
    aList.LogInfo(SafeFormat(aLines.Before, {i, name}));
    try {
      aCall(item);
    } catch (const std::exception& e) {
      aList.LogError(aLines.Error, {i, e.what()});
      // The guard is released on the way out and the footer is not logged, so a header without its
      // footer in the log marks a loop that was broken off.
      if (aOnError == OnError::Stop) throw;
      continue;
    }
    aList.LogInfo(SafeFormat(aLines.After, {i, name}));
  }
  aList.LogInfo(aLines.Footer);
}

// Puts the event name into the formats themselves and leaves the index and the class name to
// RunLoop: for "ModulesLoaded" and the first connector the line starts "[ModulesLoaded][0]
// Notifying Connector". The event name must therefore hold no percent sign. The built strings are
// locals that outlive the RunLoop call, as LoopLines needs.
template <class TList, class TCall>
void NotifyConnectors(TList& aList, std::string_view aEvent, OnError aOnError, TCall aCall) {
  const std::string header = SafeFormat("Notifying connectors of event \"%s\"", {aEvent});
  const std::string before = "[" + std::string(aEvent) + "][%d] Notifying Connector \"%s\"";
  const std::string after = "[" + std::string(aEvent) + "][%d] Connector \"%s\" has been notified";
  RunLoop(aList,
          {header, "Connectors notified", before, after,
           "Notifying connector at index %d caused an exception: %s"},
          Direction::Forward, aOnError, aCall);
}

}  // namespace

// The parameter is unsigned, so the one comparison with the last status keeps the index inside the
// table; larger values get a fixed text.
std::string_view KerndaleStatusText(uint8_t aStatus) {
  return aStatus <= kssFatalError ? kStatusRows[aStatus].Text : std::string_view("Unknown status");
}

std::string_view KerndaleStatusName(uint8_t aStatus) {
  return aStatus <= kssFatalError ? kStatusRows[aStatus].Name : std::string_view("?");
}

// ---------------------------------------------------------------------------------------------

void TKerndaleLog::SetEnabled(bool aEnabled) { Log().enabled = aEnabled; }
bool TKerndaleLog::Enabled() { return Log().enabled.load(); }

// Waits for a Write in progress, so once this returns the former sink is no longer being called.
// An empty sink turns the forwarding off.
void TKerndaleLog::SetSink(Sink aSink) {
  std::lock_guard guard(Log().lock);
  Log().sink = std::move(aSink);
}

// The lock is held while the sink runs and is not recursive: a sink must not write to this log or
// call SetSink, or its thread would wait for itself.
void TKerndaleLog::Write(std::string_view aLevel, std::string_view aTag, std::string_view aText) {
  LogState& log = Log();
  std::lock_guard guard(log.lock);
  if (log.sink) {
    try {
      log.sink(aLevel, aTag, aText);
    } catch (...) {
      // A failing receiver must not break the caller's work.
    }
  }
  if (!log.enabled.load()) return;
  // The line is put together completely and handed over in one call, then flushed, so that it is
  // out even if the process ends right after.
  std::string line = TimeStamp();
  line += ' ';
  line += aLevel;
  line += " [";
  line += aTag;
  line += "] ";
  line += aText;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------

TKerndaleModuleClassList* KerndaleModuleRegistry() {
  // The lock covers only the reading of the pointer. What is returned is null before
  // CreateKerndaleRegistries and after FreeKerndaleRegistries, and a pointer fetched earlier is
  // valid only until the latter runs.
  std::lock_guard guard(gRegistryLock);
  return gModuleRegistry.get();
}

TKerndaleConnectorClassList* KerndaleConnectorRegistry() {
  std::lock_guard guard(gRegistryLock);
  return gConnectorRegistry.get();
}

// May be called repeatedly: a registry that already exists is kept with the classes in it.
void CreateKerndaleRegistries() {
  std::lock_guard guard(gRegistryLock);
  if (!gModuleRegistry) gModuleRegistry = std::make_unique<TKerndaleModuleClassList>();
  if (!gConnectorRegistry) gConnectorRegistry = std::make_unique<TKerndaleConnectorClassList>();
}

// Both pointers are moved out under the lock and the registries destroyed after it is released.
// Code that runs during their destruction and asks for a registry then gets null instead of
// blocking on gRegistryLock.
void FreeKerndaleRegistries() {
  std::unique_ptr<TKerndaleConnectorClassList> connectors;
  std::unique_ptr<TKerndaleModuleClassList> modules;
  {
    std::lock_guard guard(gRegistryLock);
    connectors = std::move(gConnectorRegistry);
    modules = std::move(gModuleRegistry);
  }
}

namespace kerndale_detail {

void RegisterModuleClass(const TKerndaleModuleClass& aClass) {
  TKerndaleLog::Write("INFO", "Kerndale", SafeFormat("Registering module %s", {aClass.Name}));
  TKerndaleModuleClassList* registry = KerndaleModuleRegistry();
  // A missing registry is an error here, since the class would be lost without notice. The
  // unregister functions accept it silently, because at exit the registries may already be gone.
  if (registry == nullptr) RaiseErrorOf<TKerndale>("Register: The module registry does not exist");
  registry->Add(aClass);
}

void UnregisterModuleClass(const TKerndaleModuleClass& aClass) {
  TKerndaleLog::Write("INFO", "Kerndale", SafeFormat("Unregistering module %s", {aClass.Name}));
  if (TKerndaleModuleClassList* registry = KerndaleModuleRegistry()) registry->Remove(aClass);
}

void RegisterConnectorClass(const TKerndaleConnectorClass& aClass) {
  TKerndaleLog::Write("INFO", "Kerndale", SafeFormat("Registering connector %s", {aClass.Name}));
  TKerndaleConnectorClassList* registry = KerndaleConnectorRegistry();
  if (registry == nullptr) RaiseErrorOf<TKerndale>("Register: The connector registry does not exist");
  registry->Add(aClass);
}

void UnregisterConnectorClass(const TKerndaleConnectorClass& aClass) {
  if (TKerndaleConnectorClassList* registry = KerndaleConnectorRegistry()) registry->Remove(aClass);
}

}  // namespace kerndale_detail

// ---------------------------------------------------------------------------------------------

template <class TItem>
void TKerndaleObjectList<TItem>::DispatchStatus(TKerndaleStatus aNewStatus) {
  // Unlike RunLoop, this has no way to stop early: a listener that raises is logged and the others
  // still hear of the status. SetStatus can thus be called in the middle of a start or stop step
  // without a listener's exception breaking that step.
  auto guard = this->LockGuard();
  for (int32_t i = 0; i < this->Count(); ++i) {
    TItem& item = *this->Items(i);
    const std::string name(item.ClassName());
    try {
      LogInfo(SafeFormat("[DispatchStatus][%d] Notifying object \"%s\" of status change", {i, name}));
      item.StatusChanged(aNewStatus);
      LogInfo(SafeFormat("[DispatchStatus][%d] Module \"%s\" has been notified of status change", {i, name}));
    } catch (const std::exception& e) {
      LogError("Dispatching a status change to object at index %d caused an exceptoion: %s", {i, e.what()});
    }
  }
}

// Compares the dynamic type for equality, so an object of a class derived from aType is not found.
// The first match wins, and null means there is none. The caller holds the list's lock, as
// GetModuleOfType does.
template <class TItem>
TItem* TKerndaleObjectList<TItem>::FindExact(const std::type_info& aType) {
  for (int32_t i = 0; i < this->Count(); ++i) {
    TItem* item = this->Items(i).get();
    if (typeid(*item) == aType) return item;
  }
  return nullptr;
}

// The two member functions above are defined in this source file, so other translation units can
// link against them only for the item types instantiated here. A list of a third item type needs a
// line of its own.
template class TKerndaleObjectList<TAbstractKerndaleModule>;
template class TKerndaleObjectList<TAbstractKerndaleConnector>;

// ---- modules ----

void TKerndaleModuleList::CreateAll() {
  auto guard = LockGuard();
  TKerndaleModuleClassList* registry = KerndaleModuleRegistry();
  LogInfo("Creating modules");
  if (registry != nullptr) {
    // Held for the whole loop, so that other threads cannot change the registry between reading
    // its count and its last class. The module list's lock is taken first, then the registry's.
    auto registryGuard = registry->LockGuard();
    for (int32_t i = 0; i < registry->Count(); ++i) {
      const TKerndaleModuleClass cls = registry->Items(i);
      LogInfo("[ModulesCreate] Creating Module");
      try {
        // The index returned is the place in the module list, while i is the place in the
        // registry. The success line shows the former and the error line the latter.
        const int32_t index = Add(cls.Create(fService));
        LogInfo(SafeFormat("[ModulesCreate][%d] Module \"%s\" created at index [%d]", {index, cls.Name, index}));
      } catch (const std::exception& e) {
        LogError("Creating module at index %d caused an exception: %s", {i, e.what()});
        // Ends the start; Execute turns the exception into the fatal error. Modules created before
        // this one stay in the list, where the shut-down finds them and FreeAll destroys them.
        throw;
      }
    }
  }
  LogInfo("Modules created");
}

// Runs in the order of registration and ends at the first failure, so a module can count on those
// registered before it having been loaded.
void TKerndaleModuleList::LoadAll() {
  RunLoop(*this,
          {"Loading modules", "Modules loaded", "[ModulesLoad][%d] Loading Module \"%s\"",
           "[ModulesLoad][%d] Module \"%s\" has been loaded", "Loading module at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleModule& m) { m.Load(); });
}

void TKerndaleModuleList::StartAll() {
  RunLoop(*this,
          {"Starting modules", "Modules started", "[ModulesStart][%d] Starting Module \"%s\"",
           "[ModulesStart][%d] Module \"%s\" has been started", "Starting module at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleModule& m) { m.Start(); });
}

// A second round after StartAll: when a module gets this call, Start has returned for every module
// in the list, including those that come after it.
void TKerndaleModuleList::NotifyModulesStarted() {
  RunLoop(*this,
          {"Notifying ModulesStarted", "Notified ModulesStarted",
           "[ModulesStarted][%d] Notifying \"Modules Started\" Module \"%s\"",
           "[ModulesStarted][%d] Notified \"Modules Started\" Module \"%s\"",
           "Notifying \"Modules Started\" at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleModule& m) { m.ModulesStarted(); });
}

// Backward, so that a module is stopped before the ones registered ahead of it, which it may rely
// on. A failure is only logged, since the modules still to come have to be stopped as well.
void TKerndaleModuleList::StopAll() {
  RunLoop(*this,
          {"Stoppping modules", "Modules stopped", "[ModulesStop][%d] Stopping Module \"%s\"",
           "[ModulesStop][%d] Module \"%s\" has been stopped", "Stopping module at index %d caused an exception: %s"},
          Direction::Backward, OnError::GoOn, [](TAbstractKerndaleModule& m) { m.Stop(); });
}

void TKerndaleModuleList::NotifyModulesStopped() {
  RunLoop(*this,
          {"Notifying ModulesStopped", "Notified ModulesStopped",
           "[ModulesStopped][%d] Notifying \"Modules Stopped\" Module \"%s\"",
           "[ModulesStopped][%d] Notified \"Modules Stopped\" Module \"%s\"",
           "Notifying \"Modules Stopped\" at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleModule& m) { m.ModulesStopped(); });
}

void TKerndaleModuleList::UnloadAll() {
  RunLoop(*this,
          {"Unloading modules", "Modules unloaded", "[ModulesUnload][%d] Unloading Module \"%s\"",
           "[ModulesUnload][%d] Module \"%s\" has been unloaded",
           "Unloading module at index %d caused an exception: %s"},
          Direction::Backward, OnError::GoOn, [](TAbstractKerndaleModule& m) { m.Unload(); });
}

void TKerndaleModuleList::FreeAll() {
  auto guard = LockGuard();
  LogInfo("Destroying modules");
  // Taking items from the end leaves the indexes of the remaining ones as they are: with three
  // modules the indexes are 2, 1, 0.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    // Out of the list first, so the list never holds a freed object.
    std::unique_ptr<TAbstractKerndaleModule> item = ExtractAt(i);
    const std::string before = SafeFormat("[ModulesFree][%d] Destroying module \"%s\"", {i, item->ClassName()});
    LogInfo(before);
    try {
      TExceptionHandler::StoreInfo(before, "Freeing");
      item.reset();
      TExceptionHandler::StoreInfo(SafeFormat("[ModulesFree][%d] Destroying module", {i}), "Freed");
      // The object is gone by now and its class name can no longer be asked for, hence the
      // question mark; the line before the destruction names the module.
      LogInfo(SafeFormat("[ModulesFree][%d] Module \"?\" has been destroyed", {i}));
    } catch (const std::exception& e) {
      LogError("Destroying module at index %d caused an exception: %s", {i, e.what()});
    }
  }
  LogInfo("Modules destroyed");
}

// ---- connectors ----

void TKerndaleConnectorList::CreateAll() {
  auto guard = LockGuard();
  TKerndaleConnectorClassList* registry = KerndaleConnectorRegistry();
  LogInfo("Creating connectors");
  if (registry != nullptr) {
    auto registryGuard = registry->LockGuard();
    for (int32_t i = 0; i < registry->Count(); ++i) {
      const TKerndaleConnectorClass cls = registry->Items(i);
      LogInfo("[ConnectorsCreate] Creating Connector");
      try {
        const int32_t index = Add(cls.Create(fService));
        LogInfo(SafeFormat("[ConnectorsCreate][%d] Connector \"%s\" created at index [%d]", {index, cls.Name, index}));
      } catch (const std::exception& e) {
        LogError("Creating connector at index %d caused an exception: %s", {i, e.what()});
        throw;
      }
    }
  }
  LogInfo("Connectors created");
}

void TKerndaleConnectorList::LoadAll() {
  RunLoop(*this,
          {"Loading connectors", "Connectors loaded", "[ConnectorsLoad][%d] Loading Connector \"%s\"",
           "[ConnectorsLoad][%d] Connector \"%s\" has been loaded",
           "Loading connector at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleConnector& c) { c.Load(); });
}

void TKerndaleConnectorList::StartAll() {
  RunLoop(*this,
          {"Starting connectors", "Connectors started", "[ConnectorsStart][%d] Starting Connector \"%s\"",
           "[ConnectorsStart][%d] Connector \"%s\" has been started",
           "Starting connector at index %d caused an exception: %s"},
          Direction::Forward, OnError::Stop, [](TAbstractKerndaleConnector& c) { c.Start(); });
}

// Called after the modules have been destroyed, so a connector's Stop can no longer reach one.
void TKerndaleConnectorList::StopAll() {
  RunLoop(*this,
          {"Stoppping connectors", "Connectors stopped", "[ConnectorsStop][%d] Stopping Connector \"%s\"",
           "[ConnectorsStop][%d] Connector \"%s\" has been stopped",
           "Stopping connector at index %d caused an exception: %s"},
          Direction::Backward, OnError::GoOn, [](TAbstractKerndaleConnector& c) { c.Stop(); });
}

void TKerndaleConnectorList::UnloadAll() {
  RunLoop(*this,
          {"Unloading connectors", "Connectors unloaded", "[ConnectorsUnload][%d] Unloading Connector \"%s\"",
           "[ConnectorsUnload][%d] Connector \"%s\" has been unloaded",
           "Unloading connector at index %d caused an exception: %s"},
          Direction::Backward, OnError::GoOn, [](TAbstractKerndaleConnector& c) { c.Unload(); });
}

void TKerndaleConnectorList::FreeAll() {
  auto guard = LockGuard();
  LogInfo("Destroying connectors");
  for (int32_t i = Count() - 1; i >= 0; --i) {
    // Ownership moves out of the list before the destruction, so the list does not show a
    // connector that is half destroyed.
    std::unique_ptr<TAbstractKerndaleConnector> item = ExtractAt(i);
    LogInfo(SafeFormat("[ConnectorsFree][%d] Destroying connector \"%s\"", {i, item->ClassName()}));
    try {
      item.reset();
      LogInfo(SafeFormat("[ConnectorsFree][%d] Connector \"?\" has been destroyed", {i}));
    } catch (const std::exception& e) {
      LogError("Destroying connector at index %d caused an exception: %s", {i, e.what()});
    }
  }
  LogInfo("Connectors destroyed");
}

// On the way up a connector that raises in one of these notifications ends the start: the
// exception passes through to Execute, which records it as the fatal error.
void TKerndaleConnectorList::NotifyModulesLoading() {
  NotifyConnectors(*this, "ModulesLoading", OnError::Stop, [](TAbstractKerndaleConnector& c) { c.ModulesLoading(); });
}
void TKerndaleConnectorList::NotifyModulesLoaded() {
  NotifyConnectors(*this, "ModulesLoaded", OnError::Stop, [](TAbstractKerndaleConnector& c) { c.ModulesLoaded(); });
}
void TKerndaleConnectorList::NotifyModulesStarting() {
  NotifyConnectors(*this, "ModulesStarting", OnError::Stop, [](TAbstractKerndaleConnector& c) { c.ModulesStarting(); });
}
void TKerndaleConnectorList::NotifyModulesStarted() {
  NotifyConnectors(*this, "ModulesStarted", OnError::Stop, [](TAbstractKerndaleConnector& c) { c.ModulesStarted(); });
}
// From here on the notifications belong to the shut-down: a connector that raises is logged, the
// others are still told, and the modules are stopped and unloaded all the same.
void TKerndaleConnectorList::NotifyModulesStopping() {
  NotifyConnectors(*this, "ModulesStopping", OnError::GoOn, [](TAbstractKerndaleConnector& c) { c.ModulesStopping(); });
}
void TKerndaleConnectorList::NotifyModulesStopped() {
  NotifyConnectors(*this, "ModulesStopped", OnError::GoOn, [](TAbstractKerndaleConnector& c) { c.ModulesStopped(); });
}
void TKerndaleConnectorList::NotifyModulesUnloading() {
  NotifyConnectors(*this, "ModulesUnloading", OnError::GoOn,
                   [](TAbstractKerndaleConnector& c) { c.ModulesUnloading(); });
}
void TKerndaleConnectorList::NotifyModulesUnloaded() {
  NotifyConnectors(*this, "ModulesUnloaded", OnError::GoOn, [](TAbstractKerndaleConnector& c) { c.ModulesUnloaded(); });
}

// ---------------------------------------------------------------------------------------------
// The instance.

TKerndaleInstance::TKerndaleInstance() : TThreadEx("TKerndaleInstance", true, false) {
  SetStatus(kssCreating);
  try {
    std::error_code ec;
    // Relative paths then resolve against the application's folder, wherever the process was
    // started. The error code takes a failure, which does not stop the creation.
    std::filesystem::current_path(TSystemUtils::AppPath(), ec);
    // The single-instance mutex, the first-start marker and the pipe's socket live in the runtime
    // folder: a folder that another user made or can write to is refused before anything is put
    // there.
    std::filesystem::path runtime;
    std::string runtimeError;
    if (!platform::PrepareRuntimeFolder(runtime, runtimeError)) {
      LogError(runtimeError);
      RaiseError("Create: %s", {runtimeError});
    }
    // Only made here; StartService is what tries to acquire it. An instance can therefore be
    // created while another service is running, but not started.
    fMutex = std::make_unique<TNamedMutex>(kKerndaleMutexName);
    fAtom = std::make_unique<TGlobalAtom>(kKerndaleAtomName, true);
    // Asked before Open, because afterwards this instance's own use of the atom would count too.
    fFirstSessionRun = !fAtom->Exists();
    fAtom->Open();
    fModules = std::make_unique<TKerndaleModuleList>(*this);
    fConnectors = std::make_unique<TKerndaleConnectorList>(*this);
  } catch (...) {
    // The thread part was made already and waits at its gate; it must not outlive the object.
    TerminateAndWait();
    throw;
  }
  AfterConstruction();
  SetStatus(kssCreated);
}

TKerndaleInstance::~TKerndaleInstance() {
  // The thread uses both lists and the mutex until Execute returns, so it has to end before
  // anything below is taken apart.
  TerminateAndWait();
  SetStatus(kssDestroying);
  // Execute normally empties this list itself. The call matters when the thread was never started
  // or its shut-down broke off; on an empty list the loop does nothing.
  if (fConnectors) fConnectors->FreeAll();
  fConnectors.reset();
  if (fModules) {
    // Modules are not freed here, unlike connectors: DestroyServiceObjects does that at the end of
    // Execute, on the thread that created them.
    Check(fModules->Count() == 0, "A ServiceModule did not unregister itself!");
    fModules.reset();
  }
  try {
    // The exchange lets only one caller release the mutex. It is still held here when StopService
    // was not called, timed out, or returned early because termination had already been asked for.
    if (fMutexHeld.exchange(false)) fMutex->Release();
  } catch (...) {
  }
  try {
    fMutex.reset();
  } catch (...) {
  }
  try {
    if (fAtom) fAtom->Close();
    fAtom.reset();
  } catch (...) {
  }
  SetStatus(kssDestroyed);
}

std::string TKerndaleInstance::LastError() const {
  std::lock_guard guard(fErrorLock);
  return fLastError;
}

bool TKerndaleInstance::MutexHeld() const { return fMutexHeld.load(); }

// Returns once the thread is started, not once the service is up. Failures during the start-up
// itself do not raise here; they arrive as kssFatalError and in LastError.
void TKerndaleInstance::StartService() {
  TExceptionHandler::StoreInfo("Kerndale", "Starting");
  if (!fMutex->TryAcquire()) {
    // Dalewright holds the mutex while it works on the service's files.
    if (const std::optional<TFolderWork> work = FolderWorkUnderWay()) {
      const std::string reason(FolderWorkInfo(*work).StartRefusal);
      TLogCollector::LogError(reason);
      LogError(reason);
      RaiseError("Start: %s", {reason});
    }
    TLogCollector::LogError("Service already exists!");
    LogError("Service already exists!");
    RaiseError("Start: Another service is already running");
  }
  fMutexHeld = true;
  SetStatus(kssStartingService);
  {
    std::lock_guard guard(fStatusLock);
    // Set before Start, so that from its first status on the new thread is the only one to
    // announce. kssStartingService above is still announced on the calling thread;
    // kssStartedService below is queued while the new thread does the dispatching.
    fInstanceThreadDispatches = true;
  }
  try {
    Start();
  } catch (...) {
    // Without a running thread nobody would empty the queue, so dispatching returns to whichever
    // thread sets a status.
    EndInstanceThreadDispatch();
    throw;
  }
  SetStatus(kssStartedService);
  TExceptionHandler::StoreInfo("Kerndale", "Started");
}

void TKerndaleInstance::StopService() {
  TExceptionHandler::StoreInfo("Kerndale", "Stopping");
  TExceptionHandler::SetTerminateOnError(true);
  TWatchDog::WatchIt(true, 30);
  // The watchdog is armed before this test, so it also covers a shut-down that something else has
  // begun. A second call ends here without waiting.
  if (Terminated()) return;
  SetStatus(kssStoppingService);
  Terminate();
  if (!WaitFor(fStopWaitTimeOut)) {
    // The thread still runs its shut-down and may still use the mutex's protection and hand
    // objects to the garbage collector: both stay as they are. The watchdog ends the process if
    // the thread never finishes.
    LogError("StopService WaitFor KerndaleInstance failed");
    TExceptionHandler::StoreInfo("Kerndale", "StopTimedOut");
    return;
  }
  // Reached only after the thread has finished, so no other service can acquire the mutex while
  // this one is still closing its files.
  if (fMutexHeld.exchange(false)) fMutex->Release();
  TGarbageCollector::SetActive(false);
  // Execute has handed dispatching back by now, so this status is announced right here on the
  // calling thread.
  SetStatus(kssStoppedService);
  TExceptionHandler::StoreInfo("Kerndale", "Stopped");
}

// The first fatal error wins: later messages are only logged and leave LastError alone. The test
// and the change of status happen under one hold of fStatusLock, so two threads failing at the
// same moment cannot both pass. The lock is released before logging.
void TKerndaleInstance::SetFatalError(const std::string& aMessage, TVMKDSErrorCode aErrorCode) {
  std::unique_lock lock(fStatusLock);
  if (fIntStatus.load() == kssFatalError) {
    lock.unlock();
    LogInfo(SafeFormat("SetFatalError while already in an errorstate: \"%s\"", {aMessage}));
    return;
  }
  {
    // The error lock is taken inside the status lock, in this order only. LastError takes just the
    // inner one, so a listener may call it at any time.
    std::lock_guard guard(fErrorLock);
    fLastError = aMessage;
  }
  fLastErrorCode = aErrorCode;
  SetStatusLocked(kssFatalError, lock);
}

void TKerndaleInstance::SetStatus(TKerndaleStatus aNewStatus) {
  std::unique_lock lock(fStatusLock);
  SetStatusLocked(aNewStatus, lock);
}

// Expects aLock to be held. It is released before anything is announced, while on the early
// returns it stays with the caller, whose unique_lock lets go of it.
void TKerndaleInstance::SetStatusLocked(TKerndaleStatus aNewStatus, std::unique_lock<std::mutex>& aLock) {
  // A fatal error outlasts the rest of the start. When OpenDatabases fails, Execute still goes on
  // to set kssStarted, which is dropped here; kssStopping ranks higher and is accepted, so the
  // shut-down is visible again.
  if (fIntStatus.load() == kssFatalError && aNewStatus <= kssStarted) return;
  // Takes effect at once, even when the announcement below is queued: GetModuleOfType and the test
  // above go by the new status before the listeners have heard of it.
  fIntStatus = aNewStatus;
  if (fInstanceThreadDispatches && TThreadEx::Current() != this) {
    fPendingStatuses.push_back(aNewStatus);
    return;
  }
  // Whatever other threads queued was accepted first and is heard first.
  std::vector<TKerndaleStatus> statuses;
  statuses.swap(fPendingStatuses);
  statuses.push_back(aNewStatus);
  // Listeners run without the lock, because one that sets a status or reports a fatal error from
  // StatusChanged would otherwise block on it. What is queued meanwhile goes into the member
  // again, not into this local list.
  aLock.unlock();
  for (TKerndaleStatus status : statuses) AnnounceStatus(status);
}

void TKerndaleInstance::AnnouncePendingStatuses() {
  std::vector<TKerndaleStatus> statuses;
  {
    std::lock_guard guard(fStatusLock);
    statuses.swap(fPendingStatuses);
  }
  for (TKerndaleStatus status : statuses) AnnounceStatus(status);
}

void TKerndaleInstance::EndInstanceThreadDispatch() {
  {
    std::lock_guard guard(fStatusLock);
    // Cleared before the queue is emptied: a status set in between is then announced by its own
    // thread. The other way round, one could be queued after the last emptying and never be heard.
    fInstanceThreadDispatches = false;
  }
  AnnouncePendingStatuses();
}

void TKerndaleInstance::AnnounceStatus(TKerndaleStatus aStatus) {
  // For the first and the last status the lists do not exist yet or any more. For the others
  // connectors hear first, then modules, and the log line comes last.
  if (aStatus != kssCreating && aStatus != kssDestroyed) {
    if (fConnectors) fConnectors->DispatchStatus(aStatus);
    if (fModules) fModules->DispatchStatus(aStatus);
  }
  LogInfo(KerndaleStatusText(aStatus));
}

TAbstractKerndaleModule& TKerndaleInstance::GetModuleOfType(const std::type_info& aType, std::string_view aName) {
  // Modules are freed on the instance's own thread, so code running on it can keep the returned
  // reference without the list's lock; on another thread the module could vanish under it.
  Check(TThreadEx::Current() == this, "Use GetModule only in the TKerndaleInstance context!");
  const TKerndaleStatus status = fIntStatus.load();
  // The range runs in the order of kStatusRows, from loading to unloading, and leaves out creation
  // and destruction: a module must not look up another in its constructor or destructor. It also
  // takes in statuses such as kssStartedService, which StartService may set while modules are
  // still loading. A fatal error is let through because modules may exist then and still have to
  // be stopped.
  Check((status >= kssLoadingSVCObjects && status <= kssUnloadingSVCObjects) || status == kssFatalError,
        "GetModule only works if the modules are actually there...");
  if (fModules) {
    auto guard = fModules->LockGuard();
    if (TAbstractKerndaleModule* module = fModules->FindExact(aType)) return *module;
  }
  RaiseError("Module \"%s\" does not exist!", {aName});
}

// Connectors are up before the databases are opened and go down after the modules are destroyed,
// so they can pass on every status in between, a database failure included.
void TKerndaleInstance::Execute() {
  // Also when a shut-down step raises: statuses set later on other threads must not stay queued.
  struct TDispatchHandBack {
    TKerndaleInstance& Instance;
    ~TDispatchHandBack() { Instance.EndInstanceThreadDispatch(); }
  } handBack{*this};
  SetStatus(kssStarting);
  try {
    fConnectors->CreateAll();
    fConnectors->LoadAll();
    SetStatus(kssStartingCONObjects);
    fConnectors->StartAll();
    // False means that the fatal error has been set already. The service then stays up with its
    // connectors but without any module.
    if (OpenDatabases()) {
      CreateServiceObjects();
      LoadServiceObjects();
      StartServiceObjects();
    }
    SetStatus(kssStarted);
  } catch (const std::exception& e) {
    SetFatalError(e.what(), ecUnknown);
  } catch (...) {
    SetFatalError("Unknown exception", ecUnknown);
  }
  // A failed start ends up here too: the thread stays until it is told to terminate, so the
  // connectors can go on reporting the error. Between short sleeps it announces what other threads
  // have queued.
  while (!CheckTerminated()) {
    AnnouncePendingStatuses();
    Sleep(10);
  }
  // The same steps run after a failed start, so Stop and Unload can reach a module or connector
  // that was never started or loaded. Lists that stayed empty are simply passed through.
  SetStatus(kssStopping);
  StopServiceObjects();
  UnloadServiceObjects();
  DestroyServiceObjects();
  fConnectors->StopAll();
  fConnectors->UnloadAll();
  fConnectors->FreeAll();
  SetStatus(kssStopped);
}

namespace {

// The threads that open connections ahead while the modules are created, and how many each
// database keeps ready.
constexpr int kStockWorkers = 4;
constexpr int kStockAhead = 3;

// Failures are collected in aProblems, not raised; OpenDatabases logs them as warnings and the
// start continues.
void RestrictServiceData(std::vector<std::string>& aProblems) {
  // The group whose members the command pipe admits may read the data too; no one else may.
  std::string groupName;
  if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey))
    key->ReadString(kPipeAdmittedGroupValue, groupName);
  std::optional<uint32_t> group = platform::GroupIdByName(groupName);
  // Only a name that is configured but unknown to the system counts as a problem. With no name
  // configured there is no group, and nothing is reported.
  if (!groupName.empty() && !group) {
    aProblems.push_back(SafeFormat("The group \"%s\" does not exist; only the service's user reads its data",
                                   {groupName}));
  }
  platform::SetDataGroup(group);
  const std::filesystem::path common = platform::FolderPath(platform::Folder::CommonAppData);
  std::vector<std::filesystem::path> trees = {common / "Velmora Kerndale", common / "Velmora"};
  for (const std::string& folder : {DataFolder(), VaultFolder(), CacheFolder()}) trees.emplace_back(folder);
  std::string error;
  // The cache folder is made here, private from the start, before a module fills it.
  if (!platform::EnsureDataFolder(CacheFolder(), error)) aProblems.push_back(error);
  // One folder that cannot be restricted does not keep the others from being done; each failure
  // adds its own message.
  for (const auto& tree : trees)
    if (!platform::RestrictDataTree(tree, error)) aProblems.push_back(error);
  const std::filesystem::path hive = platform::RegistryHivePath(platform::RegistryHive::LocalMachine);
  // The "-wal" and "-shm" files are SQLite's write-ahead log and its index, which hold or describe
  // the same data as the database file. They may be absent, so a missing one is skipped without a
  // message.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path file = hive.string() + suffix;
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !platform::RestrictDataPath(file, error)) aProblems.push_back(error);
  }
}

}  // namespace

// Each step relies on the ones before it: no file is touched during an unfinished restore, no
// database is opened without a checked library, and the signatures are compared only after both
// databases have passed. A step that fails sets the fatal error itself before false is returned;
// an exception leaves that to Execute.
bool TKerndaleInstance::OpenDatabases() {
  // A restore whose swap began and did not end may have left part of each set of files: the
  // service does not touch them until Dalewright has finished it.
  std::error_code recordError;
  if (std::filesystem::exists(RestoreCommitRecord(DataFolder()), recordError)) {
    const std::string text(kInterruptedRestoreText);
    LogError(text);
    SetFatalError(text, ecUnknown);
    return false;
  }
  // Data that an older installation, an administrator or another tool left open to every user is
  // closed before the service reads or writes any of it.
  std::vector<std::string> problems;
  RestrictServiceData(problems);
  for (const std::string& problem : problems) LogWarning(problem);
  const std::string library = KerndaleSQLiteLibraryPath();
  TSQLiteLibraryCheck check;
  if (TSQLite3ModuleLoader::Loaded()) {
    // Loaded earlier in this process (tests, or a second instance): only the checks remain.
    check.Ok = true;
    check.DllName = library;
  } else {
    check = CheckAndLoadSQLiteLibrary(library);
  }
  TExceptionHandler::StoreInfo("sqlite_dll_name", check.DllName);
  TExceptionHandler::StoreInfo("sqlite_dll_real_version", check.DllRealVersion);
  TExceptionHandler::StoreInfo("sqlite_dll_version", check.DllVersion.empty() ? "failed" : check.DllVersion);
  if (!check.Ok) {
    // For this one error the log line also names the library's path, while the fatal error below
    // keeps the plain text. The comparison is on the exact wording, so the text has to change here
    // together with the place that produces it.
    if (check.Error == "SQLite 3 library problem (0x64722498)") {
      LogError(check.Error + " <" + library + ">");
    } else {
      LogError(check.Error);
    }
    SetFatalError(check.Error, ecUnknown);
    return false;
  }
  if (!TMainDBMgr::CanUseDatabase()) {
    const std::string text = TMainDBMgr::CheckError();
    LogError("Database manager reports database has a serious problem!: %s", {text});
    SetFatalError("Database manager reports database has a serious problem!: " + text, ecUnknown);
    return false;
  }
  // The check of the vault database touches a file of its own: it runs beside the compaction of
  // the main and the views database (which sees the main one attached), and its outcome is taken
  // in the order of the steps.
  std::future<bool> vault = std::async(std::launch::async, [] { return TVaultDBMgr::CanUseDatabase(); });
  // Compaction only tidies the file; if it fails, the database is used as it is and the start goes
  // on.
  try {
    TMainDBMgr::Vacuum();
  } catch (...) {
  }
  try {
    TViewDBMgr::Vacuum();
  } catch (...) {
  }
  // A failed upgrade step of the vault database passes on, as on this thread.
  if (!vault.get()) {
    // Read after get has returned, when the task is finished and no longer writes the error text.
    const std::string text = TVaultDBMgr::CheckError();
    LogError("Database manager reports database has a serious problem!: %s", {text});
    SetFatalError("Database manager reports database has a serious problem!: " + text, ecUnknown);
    return false;
  }
  TSignatureChecker checker;
  if (!checker.SignaturesValid()) {
    LogError("Main database and vault signatures do not match or are invalid");
    SetFatalError("Main database and vault signatures do not match or are invalid", ecUnknown);
    return false;
  }
  return true;
}

void TKerndaleInstance::CreateServiceObjects() {
  SetStatus(kssCreatingSVCObjects);
  // Made before the modules, which may ask for them as soon as they are created, and released
  // after them in DestroyServiceObjects.
  fMainDBSync = std::make_unique<TMREWSynchronizer>("DBMain");
  fViewDBSync = std::make_unique<TMREWSynchronizer>("DBView");
  {
    // Every module opens connections of its own as it is created; they are opened ahead, side by
    // side, while the modules are created one after another.
    TDBConnectionStock stock({TMainDBMgr::StockSource(), TViewDBMgr::StockSource(), TVaultDBMgr::StockSource()},
                             kStockWorkers, kStockAhead);
    // The stock exists only for this call; the block ends it as soon as the last module is created
    // or one of them fails.
    fModules->CreateAll();
  }
  SetStatus(kssCreatedSVCObjects);
}

void TKerndaleInstance::LoadServiceObjects() {
  SetStatus(kssLoadingSVCObjects);
  fConnectors->NotifyModulesLoading();
  fModules->LoadAll();
  fConnectors->NotifyModulesLoaded();
  SetStatus(kssLoadedSVCObjects);
}

void TKerndaleInstance::StartServiceObjects() {
  SetStatus(kssStartingSVCObjects);
  fConnectors->NotifyModulesStarting();
  fModules->StartAll();
  // Modules are told before connectors, so by the time a connector opens up to requests on this
  // notice, the modules have finished their second start round.
  fModules->NotifyModulesStarted();
  fConnectors->NotifyModulesStarted();
  SetStatus(kssStartedSVCObjects);
}

void TKerndaleInstance::StopServiceObjects() {
  SetStatus(kssStoppingSVCObjects);
  // Connectors are warned while all modules still run, so they can stop passing work on before the
  // first module goes down.
  fConnectors->NotifyModulesStopping();
  fModules->StopAll();
  fModules->NotifyModulesStopped();
  fConnectors->NotifyModulesStopped();
  SetStatus(kssStoppedSVCObjects);
}

void TKerndaleInstance::UnloadServiceObjects() {
  SetStatus(kssUnloadingSVCObjects);
  fConnectors->NotifyModulesUnloading();
  fModules->UnloadAll();
  fConnectors->NotifyModulesUnloaded();
  SetStatus(kssUnloadedSVCObjects);
}

void TKerndaleInstance::DestroyServiceObjects() {
  SetStatus(kssDestroyingSVCObjects);
  fModules->FreeAll();
  try {
    // Only after FreeAll, since modules hold lock clients on these synchronisers; the later one
    // goes first. An exception is swallowed so that the closing status is still set and Execute
    // goes on to the connectors.
    fViewDBSync.reset();
    fMainDBSync.reset();
  } catch (...) {
  }
  SetStatus(kssDestroyedSVCObjects);
}

}  // namespace vm

VM_INITIALIZER_UNIT(kerndale_main, vm::KerndaleMainUnitProc)
