#include "common/utils/initializer.h"

#include <algorithm>
#include <memory>

namespace vm {

namespace {

struct InitializerData {
  std::unique_ptr<std::vector<TInitializerEntry>> entries = std::make_unique<std::vector<TInitializerEntry>>();
  TUnitInitializerState state = TUnitInitializerState::usRegistering;
  uint32_t nextSequence = 0;
};

// Created on first use, so that units registering from their static initialisers find it whatever
// the order of static initialisation; never destroyed, since procedures may still be registered
// or looked at while other units are torn down.
InitializerData& Data() {
  static InitializerData* data = new InitializerData();
  return *data;
}

}  // namespace

void TUnitInitializer::Register(TInitializerProc aInitializerProc, int32_t aPriority, int32_t aOrder) {
  InitializerData& d = Data();
  if (d.state != TUnitInitializerState::usRegistering) {
    throw Exception(
        "TUnitInitializer.RegisterFinalizer : You are too late, register process already completed!\"");
  }
  d.entries->push_back(TInitializerEntry{aPriority, aInitializerProc, aOrder, d.nextSequence++});
}

void TUnitInitializer::RegisterDone() {
  InitializerData& d = Data();
  if (d.state != TUnitInitializerState::usRegistering) {
    throw Exception("TUnitInitializer.RegisterDone : Invalid State Change!\"");
  }
  d.state = TUnitInitializerState::usRegistered;
}

void TUnitInitializer::Initialize() {
  InitializerData& d = Data();
  if (d.state != TUnitInitializerState::usRegistering && d.state != TUnitInitializerState::usRegistered) {
    throw Exception("TUnitInitializer.Initialize : Already initialized!\"");
  }
  d.state = TUnitInitializerState::usInitializing;
  std::sort(d.entries->begin(), d.entries->end(), [](const TInitializerEntry& a, const TInitializerEntry& b) {
    if (a.fPriority != b.fPriority) return a.fPriority < b.fPriority;
    if (a.fOrder != b.fOrder) return a.fOrder < b.fOrder;
    return a.fSequence < b.fSequence;
  });
  // By index: a procedure that (wrongly) registers during Initialize is refused, so the list
  // cannot grow under the walk, but indexing stays safe regardless.
  for (size_t i = 0; i < d.entries->size(); ++i) {
    TInitializerProc proc = (*d.entries)[i].fProc;
    try {
      if (proc) proc(TInitializerEvent::ieInitialize);
    } catch (...) {
      // A unit that fails to start must not keep the others from starting.
    }
  }
  d.state = TUnitInitializerState::usInitialized;
}

void TUnitInitializer::Finalize() {
  InitializerData& d = Data();
  if (d.state != TUnitInitializerState::usInitialized) {
    throw Exception("TUnitInitializer.Finalize : State != initialized!");
  }
  d.state = TUnitInitializerState::usFinalizing;
  for (size_t i = d.entries->size(); i-- > 0;) {
    TInitializerProc proc = (*d.entries)[i].fProc;
    try {
      if (proc) proc(TInitializerEvent::ieFinalize);
    } catch (...) {
      // Shut-down goes on past a failing unit.
    }
  }
  d.state = TUnitInitializerState::usFinalized;
}

void TUnitInitializer::Destroy() {
  InitializerData& d = Data();
  if (d.state != TUnitInitializerState::usFinalized) {
    throw Exception("TUnitInitializer.Destroy : State != finalized");
  }
  d.entries.reset();
  d.entries = std::make_unique<std::vector<TInitializerEntry>>();
}

void TUnitInitializer::Reset(std::vector<TInitializerEntry> aEntries) {
  InitializerData& d = Data();
  if (d.state == TUnitInitializerState::usInitializing || d.state == TUnitInitializerState::usFinalizing) {
    throw Exception("TUnitInitializer.Reset : Procedures are running!");
  }
  uint32_t next = 0;
  for (const TInitializerEntry& e : aEntries) next = std::max(next, e.fSequence + 1);
  *d.entries = std::move(aEntries);
  d.nextSequence = next;
  d.state = TUnitInitializerState::usRegistering;
}

TUnitInitializerState TUnitInitializer::State() { return Data().state; }

std::vector<TInitializerEntry> TUnitInitializer::Entries() { return *Data().entries; }

TUnitRegistrar::TUnitRegistrar(TInitializerProc aProc) {
  try {
    if (aProc) aProc(TInitializerEvent::ieRegister);
  } catch (...) {
    // A refused registration during static initialisation must not end the program before main.
  }
}

}  // namespace vm
