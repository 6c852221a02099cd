#pragma once
// TSingleton<T>: one lazily created, program-wide instance of T.
//
// The instance is created on the first Instance() under the instantiation's lock and freed by
// FreeInstance() (normally from the owning unit's procedure at ieFinalize, see
// common/utils/initializer.h). The lock is re-entrant, so T's constructor calling Instance() on the
// same thread does not deadlock but is refused; another thread arriving during construction waits
// and then gets the new instance. Use during or after destruction is refused too.
//
// A holder class reaches T through the instantiation and passes itself as THolder, so that the
// refusals of Instance() are raised in the holder's exception class:
//
//   class TThreadManager : public TSingleton<TThreadManagerImpl, TThreadManager> {
//     VM_CLASS(TThreadManager, EThreadManagerException)
//   };
//   TThreadManager::Instance().Foo();
//
// Without a holder the refusals are raised as vm::Exception. If the program ends while the
// instance still lives (FreeInstance never called), it is freed at exit.
//
// A freed singleton stays gone. A host that finalises the program's units and then starts them
// again in the same process (a test program running the whole start-up and shut-down more than
// once) calls ResetFreedSingletons in between.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

namespace singletondetail {
// The reset procedure of every instantiation that has been used, in order of first use.
struct ResetList {
  std::mutex lock;
  std::vector<void (*)()> procs;
};
inline ResetList& Resets() {
  static ResetList* list = new ResetList();  // never destroyed, like the storages
  return *list;
}
}  // namespace singletondetail

// Returns every singleton that FreeInstance has closed, or whose construction failed, to its first
// state: its next Instance() creates a new instance, which the exit clean-up covers again (an
// instance made after an early FreeInstance, which nothing else would free, is freed here). Living
// instances of open singletons are left alone. Only between runs of the program's units, while no
// other thread uses the singletons being reset.
inline void ResetFreedSingletons() {
  std::vector<void (*)()> procs;
  {
    singletondetail::ResetList& list = singletondetail::Resets();
    std::lock_guard<std::mutex> guard(list.lock);
    procs = list.procs;
  }
  for (void (*proc)() : procs) proc();
}

enum class TSingletonState : uint8_t { ssNone = 0, ssCreating = 1, ssCreated = 2, ssFreeing = 3, ssFreed = 4 };

template <class T, class THolder = void>
class TSingleton : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TSingleton";
  std::string_view ClassName() const override { return kClassName; }

  // The one instance of T, created on first use. Refused while it is being freed, after it has
  // been freed, and from T's own constructor (or after that constructor failed).
  static T& Instance() {
    Storage& s = GetStorage();
    TSingletonState state = s.state.load(std::memory_order_acquire);
    if (state == TSingletonState::ssFreeing) Refuse("It is not wise to talk to me while I'm moving out of here!");
    if (state == TSingletonState::ssFreed) Refuse("You are too late, as I'm already gone...");
    // Guards creation: the instance pointer and the state move together under it.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.instance == nullptr) {
      if (s.state.load(std::memory_order_relaxed) == TSingletonState::ssCreating) {
        Refuse("It's me again, so big problem here...");
      }
      s.state.store(TSingletonState::ssCreating, std::memory_order_release);
      T* created = new T();
      s.instance = created;
      s.state.store(TSingletonState::ssCreated, std::memory_order_release);
    }
    return *s.instance;
  }

  // Frees the instance; may be called once. Before any Instance() it only marks the singleton as
  // freed for the exit clean-up (a later Instance() would still create one, and nothing frees it).
  static void FreeInstance() {
    Storage& s = GetStorage();
    if (!s.alive.exchange(false)) throw Exception("This singleton has already been freed!");
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.state.load(std::memory_order_relaxed) != TSingletonState::ssFreed && s.instance != nullptr) {
      s.state.store(TSingletonState::ssFreeing, std::memory_order_release);
      T* victim = s.instance;
      try {
        delete victim;
      } catch (...) {
        s.instance = nullptr;
        s.state.store(TSingletonState::ssFreed, std::memory_order_release);
        throw;
      }
      s.instance = nullptr;
      s.state.store(TSingletonState::ssFreed, std::memory_order_release);
    }
  }

  // Whether the instance exists now (does not create it).
  static bool Assigned() {
    Storage& s = GetStorage();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.instance != nullptr;
  }

  static TSingletonState State() { return GetStorage().state.load(std::memory_order_acquire); }

  // This instantiation's part of ResetFreedSingletons.
  static void ResetFreed() {
    Storage& s = GetStorage();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.instance != nullptr) {
      if (s.alive.load()) return;
      T* orphan = s.instance;
      s.instance = nullptr;
      try {
        delete orphan;
      } catch (...) {
        // Its failure has no one to go to; the singleton starts again regardless.
      }
    }
    s.state.store(TSingletonState::ssNone, std::memory_order_release);
    s.alive.store(true);
  }

 private:
  struct Storage {
    std::recursive_mutex lock;
    std::atomic<TSingletonState> state{TSingletonState::ssNone};
    std::atomic<bool> alive{true};
    T* instance = nullptr;
  };

  using Raiser = std::conditional_t<std::is_void_v<THolder>, TObjectEx, THolder>;

  [[noreturn]] static void Refuse(const char* aText) { RaiseException(Raiser::StaticExceptionClass(), aText); }

  // Never destroyed: a late Instance() from another unit's exit code must find a valid lock and
  // state rather than a destroyed mutex. The exit clean-up frees only the instance.
  static Storage& GetStorage() {
    static Storage* storage = [] {
      Storage* s = new Storage();
      std::atexit(&AtExit);
      singletondetail::ResetList& list = singletondetail::Resets();
      std::lock_guard<std::mutex> guard(list.lock);
      list.procs.push_back(&ResetFreed);
      return s;
    }();
    return *storage;
  }

  static void AtExit() {
    Storage& s = GetStorage();
    if (!s.alive.load()) return;
    try {
      FreeInstance();
    } catch (...) {
      // Nothing can report it at this point; the process is ending anyway.
    }
  }
};

}  // namespace vm
