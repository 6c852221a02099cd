#pragma once
// TKerndaleModule, the base of every service module, and the fixed order in which the service's
// modules are created, loaded and started (and, reversed, stopped, unloaded and freed).
//
// A module unit registers its class at its place in that order with one line at namespace scope,
// outside any namespace, in its .cpp:
//
//   VM_KERNDALE_MODULE_UNIT(kerndale_settings, vm::TServiceSettings, vm::kmsServiceSettings)
//
// The unit's procedure registers with the unit initialiser at priority 50 (the view generator at
// 55) with the place as its order among equal priorities, and adds the class to the module registry
// at ieInitialize. The service program links every unit of the service library, so nothing else is
// needed to bring a module into the service.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/utils/initializer.h"
#include "service/kerndale/main.h"

namespace vm {

// The places of the service's modules in the module registry (1 first).
enum TKerndaleModuleSlot : int32_t {
  kmsGroupManager = 1,
  kmsFontIndexer = 2,
  kmsFontOperator = 3,
  kmsUserdataManager = 4,
  kmsLibraryManager = 5,
  kmsIgnoredFontsModule = 6,
  kmsPluginManager = 7,
  kmsFontReIndexer = 8,
  kmsPruner = 9,
  kmsSummaryGenerator = 10,
  kmsStatisticsModule = 11,
  kmsResourceManager = 12,
  kmsPreviewGenerator = 13,
  kmsCycleManager = 14,
  kmsResourceVault = 15,
  kmsServiceSettings = 16,
  kmsFontLocator = 17,
  kmsFontStatusMonitor = 18,
  kmsRegistryFixerModule = 19,
  kmsFontPreIndexer = 20,
  kmsChangeNotifier = 21,
  kmsResourceGrabber = 22,
  kmsViewGenerator = 23,
};

inline constexpr int32_t kModuleUnitPriority = 50;
inline constexpr int32_t kNodeUnitPriority = 55;
// Among the units of priority 55 the view generator's module unit runs fourth: after the nodes
// TVMKDSViewGeneratorNode (1), TPipeUNCLocatorNode (2) and TVMKDSIgnoredFontsNode (3), before the
// other nodes (5 to 15).
inline constexpr int32_t kViewGeneratorUnitOrder = 4;

// The unit initialiser's priority and order for a module of place aSlot.
constexpr int32_t KerndaleModuleUnitPriority(TKerndaleModuleSlot aSlot) {
  return aSlot == kmsViewGenerator ? kNodeUnitPriority : kModuleUnitPriority;
}
constexpr int32_t KerndaleModuleUnitOrder(TKerndaleModuleSlot aSlot) {
  return aSlot == kmsViewGenerator ? kViewGeneratorUnitOrder : static_cast<int32_t>(aSlot);
}

class TKerndaleModule : public TAbstractKerndaleModule {
  VM_CLASS(TKerndaleModule, EKerndaleModuleException)
  // "Modules." followed by the class name; concrete modules give a short name of their own.
  std::string_view LogTagName() const override;

  explicit TKerndaleModule(TKerndaleInstance& aService);
  ~TKerndaleModule() override;

  void Load() override {}
  void Start() override {}
  void Stop() override {}
  void Unload() override {}
  void ModulesStarted() override {}
  void ModulesStopped() override {}

  // The module's own lock (re-entrant), for the module and the objects that work on its state.
  void Acquire() { fLock.lock(); }
  void Release() { fLock.unlock(); }
  std::recursive_mutex& Lock() { return fLock; }

 private:
  std::recursive_mutex fLock;
  mutable std::once_flag fTagOnce;
  mutable std::string fLogTagName;  // set once, on first use (the class is complete by then)
};

namespace kerndale_detail {
template <class T>
void ModuleUnitStep(TInitializerEvent aEvent, TInitializerProc aSelf, TKerndaleModuleSlot aSlot) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(aSelf, KerndaleModuleUnitPriority(aSlot), KerndaleModuleUnitOrder(aSlot));
      break;
    case TInitializerEvent::ieInitialize:
      TAbstractKerndaleModule::Register<T>();
      break;
    case TInitializerEvent::ieFinalize:
      break;
  }
}
}  // namespace kerndale_detail

}  // namespace vm

#define VM_KERNDALE_MODULE_UNIT(name, Cls, slot)                                       \
  namespace {                                                                          \
  void KerndaleModuleUnitProc_##name(::vm::TInitializerEvent aEvent) {                 \
    ::vm::kerndale_detail::ModuleUnitStep<Cls>(aEvent, &KerndaleModuleUnitProc_##name, slot); \
  }                                                                                    \
  }                                                                                    \
  VM_INITIALIZER_UNIT(name, KerndaleModuleUnitProc_##name)
