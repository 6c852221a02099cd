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
// on another thread always finds it. An answer looks its request up, turns the buffers into
// results on the library thread, and then, one answer per module at a time (the module's delivery
// lock), runs the callback on the main thread through TThreadEx::Synchronize. Aborting clears
// callbacks (code and object must both match) and leaves the requests until their answers come.
//
// Locks: the module list's lock is held for a whole pass. A request list's lock is held only to
// create, look up, remove or abort requests, never across a delivery. A delivery lock is taken
// only on library threads, after the lookup, and held across the hand-over to the main thread.
#include <cstdint>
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

  // Log lines of the module (formatted with the classic format language); overridable so that a
  // host can collect them.
  void Log(std::string_view aFormat, FormatArgs aArgs = {}) const;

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

// The pending requests of one module. R has the fields RequestId (int32_t) and Callback (a
// TMethod, empty when the caller gave none or aborted). The list owns its requests.
template <class R>
class TModuleRequestList : public TThreadList<std::unique_ptr<R>> {
  using Base = TThreadList<std::unique_ptr<R>>;

 public:
  using TCallback = decltype(R::Callback);

  ~TModuleRequestList() override { Base::Clear(); }

  // Calls aLibraryCall (which returns the library's request id) under the list's lock and appends
  // the request with that id before the lock is let go. A request the library refused (id -1)
  // is not kept: no answer comes for it.
  template <class F>
  int32_t Submit(std::unique_ptr<R> aRequest, F&& aLibraryCall) {
    auto guard = Base::LockGuard();
    const int32_t id = aLibraryCall();
    if (id == -1) return id;
    aRequest->RequestId = id;
    Base::Add(std::move(aRequest));
    return id;
  }

  // The first request with that id, or null; it stays in the list.
  R* Find(int32_t aRequestId) {
    auto guard = Base::LockGuard();
    for (int32_t i = 0; i < Base::Count(); ++i) {
      if (Base::Items(i)->RequestId == aRequestId) return Base::Items(i).get();
    }
    return nullptr;
  }

  // The request's callback now (read under the lock, since aborts clear it from other threads).
  TCallback CallbackOf(const R* aRequest) {
    auto guard = Base::LockGuard();
    return aRequest->Callback;
  }

  // Removes and frees aRequest.
  void Free(const R* aRequest) {
    auto guard = Base::LockGuard();
    for (int32_t i = 0; i < Base::Count(); ++i) {
      if (Base::Items(i).get() == aRequest) {
        Base::Delete(i);
        return;
      }
    }
  }

  // Clears the callback of every request whose callback equals aCallback (code and object), or of
  // every request when aCallback is empty; aLog gets the index of each cleared request.
  template <class L>
  void Abort(const TCallback& aCallback, L&& aLog) {
    auto guard = Base::LockGuard();
    for (int32_t i = 0; i < Base::Count(); ++i) {
      R& request = *Base::Items(i);
      if (!request.Callback) continue;
      if (aCallback && !(request.Callback == aCallback)) continue;
      aLog(i);
      request.Callback = TCallback();
    }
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
