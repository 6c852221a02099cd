#pragma once
// The unit initialiser: start-up and shut-down of the program-wide services in a fixed order.
//
// Every unit that needs start-up or shut-down work defines one procedure and registers it with a
// priority. The program runs all procedures once with ieInitialize in ascending priority
// (TUnitInitializer::Initialize) and once more with ieFinalize in the exact reverse order
// (TUnitInitializer::Finalize). Priorities in use: 0 logging, 1 thread manager, 2 performance
// manager, 4 garbage collector, 5 watchdog, 6/7/9 user-interface programs, 40 the program's main
// object, 41 font-locator providers, 45 pipe-server connector, 50 modules / client nodes, 55 the
// service's command nodes and the view generator.
//
// Order within one priority: entries are sorted by (priority, order, registration sequence), a
// stable order. Units whose relative order matters at equal priority (the service's modules,
// whose registry order is fixed) pass their place as aOrder; the others leave it at 0 and keep
// the order in which they registered.
//
// How a unit takes part (in its .cpp):
//
//   namespace {
//   void LoggingUnitProc(vm::TInitializerEvent aEvent) {
//     switch (aEvent) {
//       case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&LoggingUnitProc, 0); break;
//       case vm::TInitializerEvent::ieInitialize: break;
//       case vm::TInitializerEvent::ieFinalize: TLogCollector::FreeInstance(); break;
//     }
//   }
//   }  // namespace
//   VM_INITIALIZER_UNIT(debug_logging, LoggingUnitProc)
//
// VM_INITIALIZER_UNIT calls the procedure with ieRegister during static initialisation.
//
// Linking: the units live in static libraries, and the linker leaves out an object file that
// nothing references, together with its registration. A unit whose only entry point is its
// procedure is therefore pulled in by the program: VM_USE_INITIALIZER_UNIT(debug_logging) at
// namespace scope in one of the program's own source files (usually the one with main). Units
// whose classes the program uses anyway are linked through those uses; naming them with
// VM_USE_INITIALIZER_UNIT as well does no harm and makes the program's unit list explicit.
#include <cstdint>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

enum class TInitializerEvent : uint8_t { ieRegister = 0, ieInitialize = 1, ieFinalize = 2 };

using TInitializerProc = void (*)(TInitializerEvent aEvent);

enum class TUnitInitializerState : uint8_t {
  usRegistering = 0,
  usRegistered = 1,
  usInitializing = 2,
  usInitialized = 3,
  usFinalizing = 4,
  usFinalized = 5,
};

struct TInitializerEntry {
  int32_t fPriority = 0;
  TInitializerProc fProc = nullptr;
  int32_t fOrder = 0;      // place among entries of equal priority (lower first)
  uint32_t fSequence = 0;  // registration sequence, the last tie-breaker
};

// Only class-level operations; the state is program-wide. Not locked: registration happens during
// single-threaded start-up, and Initialize/Finalize are called once by one thread.
class TUnitInitializer : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TUnitInitializer";
  std::string_view ClassName() const override { return kClassName; }

  // Appends an entry; only while registration is open (usRegistering).
  static void Register(TInitializerProc aInitializerProc, int32_t aPriority, int32_t aOrder = 0);
  // Closes registration (optional: Initialize also accepts an open registration).
  static void RegisterDone();
  // Runs every procedure with ieInitialize, lowest priority first; a failing procedure is skipped.
  static void Initialize();
  // Runs every procedure with ieFinalize in the reverse order; a failing procedure is skipped.
  static void Finalize();
  // Frees the entry list; refused unless finalised. Nothing calls it at program end (a C++
  // program cannot report a failure from its static tear-down), the list is then simply left.
  static void Destroy();

  static TUnitInitializerState State();
  // The entries in their current order (sorted once Initialize has run).
  static std::vector<TInitializerEntry> Entries();

  // Opens registration again with aEntries as the whole list (from Entries), for a host that runs
  // the units' start-up and shut-down more than once in one process, such as a test program; the
  // singletons that the units freed come back with ResetFreedSingletons (oop/patterns/singleton.h).
  // Refused while the procedures run.
  static void Reset(std::vector<TInitializerEntry> aEntries);
};

// Calls aProc with ieRegister when constructed; see VM_INITIALIZER_UNIT. A refusal (registration
// already closed) is swallowed here, since nothing could catch it during static initialisation.
class TUnitRegistrar {
 public:
  explicit TUnitRegistrar(TInitializerProc aProc);
};

}  // namespace vm

// Registers a unit's procedure at static initialisation and defines the link anchor that
// VM_USE_INITIALIZER_UNIT(name) references. Use at namespace scope, outside any namespace.
#define VM_INITIALIZER_UNIT(name, proc)                                  \
  namespace {                                                            \
  const ::vm::TUnitRegistrar vmUnitRegistrar_##name(&proc);              \
  }                                                                      \
  void VmInitializerUnitAnchor_##name() {}

// Makes the linker keep the unit `name` (and so its registration) in this program.
#define VM_USE_INITIALIZER_UNIT(name)                                    \
  void VmInitializerUnitAnchor_##name();                                 \
  [[gnu::used]] static void (*const vmUseInitializerUnit_##name)() = &VmInitializerUnitAnchor_##name;
