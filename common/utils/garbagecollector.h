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

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // Frees one object; a failure is reported and does not stop the caller.
  static void FreeObject(TObjectEx* aObject);

  std::mutex fCriticalSection;  // guards fGarbage and fWorkLoad
  std::vector<TObjectEx*> fGarbage;
  std::unique_ptr<platform::Event> fEventObject;  // objects have arrived
  std::atomic<bool> fActive{true};
  int32_t fWorkLoad = 0;
  std::atomic<uint32_t> fTotal{0};
  std::atomic<int64_t> fMax{0};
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
