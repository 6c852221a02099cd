#pragma once
// Typara's client modules: each wraps one feature interface of the client library, offers the
// application typed operations, and hands the service's answers to the main thread.
//
// Lifecycle: created with the client object -> Load (library ready; interface bound, on a library
// thread) -> Start -> SettingsChanged (main thread) -> Stop -> Unload (main thread) -> freed.
// TTyparaClientModuleList drives every module through these passes; one module that raises is
// logged and the pass goes on with the next.
//
// The request pattern (TModuleRequestList): a request records the caller's callback; the library
// call that creates it runs under the list's lock until the request is in the list, so an answer
// on another thread always finds it. An answer looks its request up and turns the buffers into
// results on the library thread. Then either Deliver runs the callback on the main thread through
// TThreadEx::Synchronize, one answer per module at a time (the module's delivery lock), the
// library thread waiting; or DeliverLater moves the request with its answer into the modules'
// answer queue (TAnswerQueue) and the library thread goes on: one hand-over to the main thread
// delivers every answer queued by then, in the order they came, without touching the request
// list. Aborting clears callbacks (code and object must both match), of the requests in the list
// and of the answers queued, and leaves the requests until their answers come.
//
// Locks: the module list's lock is held for a whole pass. A request list's lock is held only to
// create, look up, remove or abort requests and to queue an answer, never across a delivery. A
// delivery lock is taken only on library threads, after the lookup, and held across the hand-over
// to the main thread. The answer queue's lock comes after a request list's lock and is never held
// while an answer is delivered or freed.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clientlib/glintapi/client.h"
#include "common/lists/methodlist.h"
#include "common/lists/threadlist.h"
#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaClientModuleException, Exception);

class TTyparaClientModule : public TObjectEx {
  VM_CLASS(TTyparaClientModule, ETyparaClientModuleException)

  TTyparaClientModule();
  ~TTyparaClientModule() override;
  TTyparaClientModule(const TTyparaClientModule&) = delete;
  TTyparaClientModule& operator=(const TTyparaClientModule&) = delete;

  // "Modules." followed by the class name.
  std::string_view LogTagName() const override;

  // The lifecycle; the base operations do nothing.
  virtual void Start() {}
  virtual void Load(IVMKDSClient* /*aClient*/) {}
  virtual void SettingsChanged() {}
  virtual void Stop() {}
  virtual void Unload() {}

  // Raises the module's exception class: "GUID dependency error. "<class>" requires "<id>"".
  [[noreturn]] void RaiseDependencyError(const TGlintGuid& aInterfaceId) const;

  // Log lines of the module (formatted with the classic format language), passed to LogInfo,
  // which a host overrides to collect them. When the first line shows that nobody collects them,
  // later lines are not formatted at all.
  void Log(std::string_view aFormat, FormatArgs aArgs = {}) const;
  void LogInfo(std::string_view aMessage) const override;

 protected:
  // Releases aField, then asks aClient for the interface aIID; raises the dependency error when
  // the client has none.
  template <class T>
  void BindInterface(IVMKDSClient* aClient, const TGlintGuid& aIID, TGlintPtr<T>& aField) {
    aField.reset();
    if (aClient == nullptr || !aClient->GetInterface(aIID, aField.put_void()) || !aField) {
      aField.reset();
      RaiseDependencyError(aIID);
    }
  }
  // The bound interface; raises the module's error when it is not bound (before Load, after a
  // failed Load or after Unload), so that no call reaches a missing interface.
  template <class T>
  T* Bound(const TGlintPtr<T>& aField, std::string_view aOperation) const {
    if (!aField) RaiseError(std::string(aOperation) + ": " + std::string(ClassName()) + " is not loaded");
    return aField.get();
  }

 private:
  mutable std::once_flag fLogTagOnce;
  mutable std::string fLogTagName;
  // Set when a line of Log reached this class's own LogInfo: no derived class collects them.
  mutable std::atomic<bool> fInfoUncollected{false};
};

// Owns the modules; frees them in list order.
class TTyparaClientModuleList : public TThreadList<std::unique_ptr<TTyparaClientModule>> {
  VM_CLASS(TTyparaClientModuleList, ETyparaClientModuleException)
  std::string_view LogTagName() const override { return "Modules"; }

  TTyparaClientModuleList() = default;
  ~TTyparaClientModuleList() override;

  template <class T>
  T* AddModule(std::unique_ptr<T> aModule) {
    T* module = aModule.get();
    Add(std::move(aModule));
    return module;
  }

  void Load(IVMKDSClient* aClient);
  void Start();
  void SettingsChanged();
  void Stop();
  void Unload();

 private:
  struct TPass;
  void RunPass(const TPass& aPass, bool aDownward, void (*aCall)(TTyparaClientModule&, IVMKDSClient*),
               IVMKDSClient* aClient);
};

// One answer on its way to the main thread, owned by the answer queue until its turn. Freeing it
// undelivered drops it.
class TQueuedAnswer {
 public:
  TQueuedAnswer(const void* aOwner, std::string aName) : fOwner(aOwner), fName(std::move(aName)) {}
  virtual ~TQueuedAnswer() = default;
  TQueuedAnswer(const TQueuedAnswer&) = delete;
  TQueuedAnswer& operator=(const TQueuedAnswer&) = delete;
  // Main thread.
  virtual void Deliver() = 0;
  const void* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }

 private:
  const void* fOwner;
  std::string fName;
};

// The answers of every module on their way to the main thread, in the order they came. A library
// thread queues an answer and returns; the first answer queued while no hand-over is pending asks
// the main thread for one (platform::QueueOnMainThread, which the Qt event loop and the main
// thread's waits serve), and that hand-over delivers every answer queued by the time it starts.
// Answers queued meanwhile get a hand-over of their own, so other events run in between.
class TAnswerQueue final : public TObjectEx {
  VM_CLASS(TAnswerQueue, ETyparaClientModuleException)
  std::string_view LogTagName() const override { return "Modules.Answers"; }

  // The one queue of the program (never freed: library threads may queue until the end).
  static TAnswerQueue& Instance();

  // Any thread.
  void Post(std::unique_ptr<TQueuedAnswer> aAnswer);
  // Frees aOwner's queued answers undelivered. Main thread (or while no hand-over can run).
  void Drop(const void* aOwner);
  // Calls aVisit with each queued answer of aOwner, under the queue's lock.
  template <class F>
  void ForEachOf(const void* aOwner, F&& aVisit) {
    std::lock_guard<std::mutex> guard(fLock);
    for (const std::unique_ptr<TQueuedAnswer>& answer : fAnswers)
      if (answer->Owner() == aOwner) aVisit(*answer);
  }
  int32_t Count();

 private:
  TAnswerQueue() = default;
  // Main thread: delivers the answers queued when it starts; one that raises is logged.
  void HandOver();

  std::mutex fLock;  // guards fAnswers and fHandOverPending
  std::deque<std::unique_ptr<TQueuedAnswer>> fAnswers;
  bool fHandOverPending = false;  // a hand-over is asked for and has not yet taken the queue
};

// The pending requests of one module. R has the fields RequestId (int32_t) and Callback (a
// TMethod, empty when the caller gave none or aborted). The list owns its requests, in the order
// they were made; answers mostly come in that order, so a request is looked up from the front and
// taking one off the front costs the same however many wait behind it.
//
// Count and Items do not take the lock: a caller that walks the list holds it (LockGuard()).
template <class R>
class TModuleRequestList : public TObjectEx {
  VM_CLASS(TModuleRequestList, EThreadListException)

  using TCallback = decltype(R::Callback);

  TModuleRequestList() = default;
  TModuleRequestList(const TModuleRequestList&) = delete;
  TModuleRequestList& operator=(const TModuleRequestList&) = delete;
  ~TModuleRequestList() override {
    CloseDeliveries();
    std::deque<std::unique_ptr<R>> requests;
    auto guard = LockGuard();
    requests.swap(fItems);
  }

  [[nodiscard]] std::unique_lock<std::recursive_mutex> LockGuard() { return std::unique_lock(fLock); }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  std::unique_ptr<R>& Items(int32_t aIndex) {
    if (aIndex < 0 || aIndex >= Count())
      RaiseError("Items: List index out of bounds (" + std::to_string(aIndex) + ")");
    return fItems[static_cast<size_t>(aIndex)];
  }

  // Calls aLibraryCall (which returns the library's request id) under the list's lock and appends
  // the request with that id before the lock is let go. A request the library refused (id -1)
  // is not kept: no answer comes for it.
  template <class F>
  int32_t Submit(std::unique_ptr<R> aRequest, F&& aLibraryCall) {
    auto guard = LockGuard();
    const int32_t id = aLibraryCall();
    if (id == -1) return id;
    aRequest->RequestId = id;
    fItems.push_back(std::move(aRequest));
    return id;
  }

  // The first request with that id, or null; it stays in the list.
  R* Find(int32_t aRequestId) {
    auto guard = LockGuard();
    for (const std::unique_ptr<R>& request : fItems)
      if (request->RequestId == aRequestId) return request.get();
    return nullptr;
  }

  // The request's callback now (read under the lock, since aborts clear it from other threads).
  TCallback CallbackOf(const R* aRequest) {
    auto guard = LockGuard();
    return aRequest->Callback;
  }

  // Removes and frees aRequest.
  void Free(const R* aRequest) {
    std::unique_ptr<R> request;
    auto guard = LockGuard();  // let go before the request is freed
    request = Extract(aRequest);
  }

  // Clears the callback of every request whose callback equals aCallback (code and object), or of
  // every request when aCallback is empty, in the list (aLog gets the index of each) and among
  // the answers queued by DeliverLater. On the main thread, nothing reaches the callback after.
  template <class L>
  void Abort(const TCallback& aCallback, L&& aLog) {
    AbortWhere([&](const TCallback& aOther) { return !aCallback || aOther == aCallback; }, aLog);
  }
  // The same for every set callback for which aMatch(callback) holds.
  template <class M, class L>
  void AbortWhere(M&& aMatch, L&& aLog) {
    auto guard = LockGuard();
    const auto clear = [&](R& aRequest) {
      if (!aRequest.Callback || !aMatch(aRequest.Callback)) return false;
      aRequest.Callback = TCallback();
      return true;
    };
    for (int32_t i = 0; i < Count(); ++i)
      if (clear(*fItems[static_cast<size_t>(i)])) aLog(i);
    TAnswerQueue::Instance().ForEachOf(this, [&](TQueuedAnswer& aAnswer) {
      clear(*static_cast<TRequestAnswer&>(aAnswer).fRequest);
    });
  }

  // The requests in the list and the answers queued by DeliverLater that have not had their turn.
  int32_t PendingCount() {
    auto guard = LockGuard();
    int32_t queued = 0;
    TAnswerQueue::Instance().ForEachOf(this, [&](TQueuedAnswer&) { ++queued; });
    return Count() + queued;
  }

  // Hands one answer to the main thread: under aSyncLock, when the request's callback is still
  // set, runs aDeliver(callback) on the main thread (which calls it if it is still set then).
  // The request is removed and freed afterwards, also when the delivery raised. False when the
  // callback had been cleared and nothing was delivered.
  template <class D>
  bool Deliver(std::mutex& aSyncLock, R* aRequest, const std::string& aName, D&& aDeliver) {
    struct TFreeRequest {
      TModuleRequestList* list;
      R* request;
      ~TFreeRequest() { list->Free(request); }
    } freeRequest{this, aRequest};
    std::lock_guard<std::mutex> sync(aSyncLock);
    if (!CallbackOf(aRequest)) return false;
    TThreadEx::Synchronize(
        [&] {
          if (TCallback callback = CallbackOf(aRequest)) aDeliver(callback);
        },
        aName);
    return true;
  }

  // Hands one answer to the main thread without waiting for it: takes the request out of the list
  // and queues it with aDeliver in the answer queue, where on its turn aDeliver(callback) runs if
  // the request's callback is still set then. The request, aDeliver and what it holds are freed
  // after the answer's turn, or when it is dropped. False, and the request freed now, when the
  // callback has been cleared or deliveries are closed.
  template <class D>
  bool DeliverLater(R* aRequest, std::string aName, D aDeliver) {
    std::unique_ptr<R> request;
    auto guard = LockGuard();  // let go before an answer not queued is freed
    request = Extract(aRequest);
    if (!request || !fDeliveriesOpen || !request->Callback) return false;
    TAnswerQueue::Instance().Post(
        std::make_unique<TListAnswer<D>>(this, std::move(request), std::move(aName), std::move(aDeliver)));
    return true;
  }

  // Closed (the module unloaded), the answers still queued are dropped and later ones are not
  // queued, until deliveries open again. Main thread.
  void CloseDeliveries() {
    {
      auto guard = LockGuard();
      fDeliveriesOpen = false;
    }
    TAnswerQueue::Instance().Drop(this);
  }
  void OpenDeliveries() {
    auto guard = LockGuard();
    fDeliveriesOpen = true;
  }

 private:
  // A queued answer of this list, with its request.
  class TRequestAnswer : public TQueuedAnswer {
   public:
    TRequestAnswer(TModuleRequestList* aList, std::unique_ptr<R> aRequest, std::string aName)
        : TQueuedAnswer(aList, std::move(aName)), fRequest(std::move(aRequest)) {}
    std::unique_ptr<R> fRequest;  // its callback is cleared under the answer queue's lock
  };
  template <class D>
  class TListAnswer final : public TRequestAnswer {
   public:
    TListAnswer(TModuleRequestList* aList, std::unique_ptr<R> aRequest, std::string aName, D aDeliver)
        : TRequestAnswer(aList, std::move(aRequest), std::move(aName)), fDeliver(std::move(aDeliver)) {}
    void Deliver() override {
      if (TCallback callback = this->fRequest->Callback) fDeliver(callback);
    }

   private:
    D fDeliver;
  };

  // Takes aRequest out of the list (null when it is not there). Under the lock.
  std::unique_ptr<R> Extract(const R* aRequest) {
    for (auto it = fItems.begin(); it != fItems.end(); ++it) {
      if (it->get() != aRequest) continue;
      std::unique_ptr<R> request = std::move(*it);
      fItems.erase(it);  // at the front, where answers mostly take it from, no other entry moves
      return request;
    }
    return nullptr;
  }

  std::recursive_mutex fLock;  // guards fItems, the requests' callbacks and fDeliveriesOpen
  std::deque<std::unique_ptr<R>> fItems;
  bool fDeliveriesOpen = true;
};

// Calls each listener of a copy taken beforehand with aArgs, so that one that removes itself does
// not make the next one skipped; one that raises is logged by aOwner with aFormat (its index and
// the error's message) and the next one is called.
template <class L, class... A>
void CallListeners(const TObjectEx& aOwner, const std::vector<L>& aListeners, std::string_view aFormat,
                   A&&... aArgs) {
  for (size_t i = 0; i < aListeners.size(); ++i) {
    try {
      aListeners[i](aArgs...);
    } catch (const std::exception& e) {
      aOwner.LogError(SafeFormat(aFormat, {static_cast<int32_t>(i), std::string(e.what())}));
    }
  }
}

// The entries of a method list now.
template <class List>
auto ListenersOf(const List& aList) {
  std::vector<std::remove_cvref_t<decltype(aList.Items(0))>> items;
  for (int32_t i = 0; i < aList.Count(); ++i) items.push_back(aList.Items(i));
  return items;
}

// Calls the listeners of aList with aArgs, from a copy taken under the list's lock, without the
// lock held (so a listener may add or remove listeners, and the main thread never holds it while
// a listener waits). An entry removed before its turn is skipped; one added meanwhile waits for the
// next call; one that raises is logged by aOwner with aFormat (its index and the message) and the
// next one is called.
template <class T, class... A>
void CallListeners(const TObjectEx& aOwner, TThreadSafeMethodList<T>& aList, std::string_view aFormat, A&&... aArgs) {
  aList.Acquire();
  const std::vector<T> listeners = ListenersOf(aList);
  aList.Release();
  for (size_t i = 0; i < listeners.size(); ++i) {
    aList.Acquire();
    const bool registered = aList.IndexOf(listeners[i]) >= 0;
    aList.Release();
    if (!registered) continue;
    try {
      listeners[i](aArgs...);
    } catch (const std::exception& e) {
      aOwner.LogError(SafeFormat(aFormat, {static_cast<int32_t>(i), std::string(e.what())}));
    }
  }
}

}  // namespace vm::typara
