#pragma once
// The garbage collector: a thread that frees objects for others. Code that must not free an object
// on its own thread (or should not spend the time) hands it over with Collect and returns at once;
// the collector frees it soon after, in hand-over order, on its own thread. Handing over passes
// ownership: the caller must not touch the object again. The collector's thread is background work
// for the scheduler.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/oop/patterns/singleton.h"
#include "common/threading/threadex.h"

namespace vm {

VM_EXCEPTION(EGarbageCollectorException, Exception);

class TGarbageCollectorInstance final : public TThreadEx {
  VM_CLASS(TGarbageCollectorInstance, EGarbageCollectorException)
  TGarbageCollectorInstance();
  ~TGarbageCollectorInstance() override;

  void Collect(TObjectEx* aObject);
  // Takes every object of aList; the list itself (now holding stale pointers) stays with the caller.
  void CollectList(const std::vector<TObjectEx*>& aList);
  void LogResults();
  // Off: frees everything pending on the calling thread and waits until the thread is idle; from
  // then on every Collect frees at once on the caller's thread.
  void SetActive(bool aActive);
  bool Active() const { return fActive.load(); }
  bool IsBusy();
  uint32_t Total() const { return fTotal.load(); }
  int64_t Max() const { return fMax.load(); }
  // The hand-overs that had to wake the thread (it was parked with nothing listed); the others
  // found it freeing, lingering after a batch or already woken.
  uint32_t Wakes() const { return fWakes.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // Frees one object; a failure is reported and does not stop the caller.
  static void FreeObject(TObjectEx* aObject);

  // What the thread is doing: parked until woken, waiting out the linger time after a batch (it
  // looks at the list when that is over), or freeing (it looks at the list before it waits again).
  enum class TState : uint8_t { csParked, csLingering, csFreeing };
  // How long the thread waits after a batch before it looks for more: the longest an object handed
  // over meanwhile waits to be freed.
  static constexpr uint32_t kLingerMs = 5;
  // A hand-over must wake the thread: it is parked and no earlier hand-over woke it for the objects
  // still listed. Called under fCriticalSection before the objects are listed.
  bool NeedsWaking() const { return fState == TState::csParked && fGarbage.empty(); }

  std::mutex fCriticalSection;  // guards fGarbage, fWorkLoad and fState
  std::vector<TObjectEx*> fGarbage;
  TState fState = TState::csParked;
  std::unique_ptr<platform::Event> fEventObject;  // objects have arrived
  std::atomic<bool> fActive{true};
  int32_t fWorkLoad = 0;
  std::atomic<uint32_t> fTotal{0};
  std::atomic<int64_t> fMax{0};
  std::atomic<uint32_t> fWakes{0};
};

class TGarbageCollector : public TSingleton<TGarbageCollectorInstance, TGarbageCollector> {
  VM_CLASS(TGarbageCollector, EGarbageCollectorException)

  static void Collect(TObjectEx* aObject) { Instance().Collect(aObject); }
  template <class T>
  static void Collect(std::unique_ptr<T> aObject) {
    Instance().Collect(aObject.release());
  }
  static void CollectList(const std::vector<TObjectEx*>& aList) { Instance().CollectList(aList); }
  static void LogResults() { Instance().LogResults(); }
  static void SetActive(bool aActive) { Instance().SetActive(aActive); }
};

}  // namespace vm
