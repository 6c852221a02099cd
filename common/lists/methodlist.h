#pragma once
// Lists of event callbacks: TMethodList<T> and its locked form TThreadSafeMethodList<T>.
//
// T is the event's method-pointer type, normally a TMethod<Signature>: a callback bound to an
// object, stored as the pair (code, object), so that two entries are equal when both parts are:
//
//   using TOnRouterSocketEvent = TMethod<void(TVMKDSCommandSocket*, TVMKDSSocketEventType)>;
//   fOnSocketEvents.Add(TOnRouterSocketEvent::Of<&TFoo::SocketEvent>(this));
//   fOnSocketEvents.ForEach([&](const TOnRouterSocketEvent& e) { e(socket, setAdd); });
//
// The lists do not call the callbacks by themselves; the owner of the event walks the list.
// Duplicates are allowed; the order is the order of addition; removal closes the gap.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EMethodListException, Exception);

namespace detail {
template <class>
struct TMethodTraits;
template <class R, class Cls, class... A>
struct TMethodTraits<R (Cls::*)(A...)> {
  using Class = Cls;
};
template <class R, class Cls, class... A>
struct TMethodTraits<R (Cls::*)(A...) const> {
  using Class = const Cls;
};
}  // namespace detail

template <class Signature>
class TMethod;

// A procedure bound to an object. The code part is a trampoline generated once per bound member
// function, so equal code means the same member function.
template <class R, class... A>
class TMethod<R(A...)> {
 public:
  using TCode = R (*)(void*, A...);

  TMethod() = default;

  // Binds member function M to aObject.
  template <auto M>
  static TMethod Of(typename detail::TMethodTraits<decltype(M)>::Class* aObject) {
    using Class = typename detail::TMethodTraits<decltype(M)>::Class;
    TCode code = [](void* aSelf, A... aArgs) -> R {
      return (static_cast<Class*>(aSelf)->*M)(std::forward<A>(aArgs)...);
    };
    return TMethod(code, const_cast<void*>(static_cast<const void*>(aObject)));
  }

  // A plain function F with an optional context object passed as its first argument.
  template <R (*F)(void*, A...)>
  static TMethod OfFunction(void* aContext = nullptr) {
    return TMethod(F, aContext);
  }

  R operator()(A... aArgs) const { return fCode(fObject, std::forward<A>(aArgs)...); }
  explicit operator bool() const { return fCode != nullptr; }
  bool operator==(const TMethod&) const = default;

  TCode Code() const { return fCode; }
  void* Object() const { return fObject; }

 private:
  TMethod(TCode aCode, void* aObject) : fCode(aCode), fObject(aObject) {}
  TCode fCode = nullptr;
  void* fObject = nullptr;
};

// Not thread-safe: for owners that add, remove and raise on one thread.
template <class T>
class TMethodList : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TMethodList";
  static const ExceptionClass& StaticExceptionClass() { return ExceptionClassOf<EMethodListException>(); }
  std::string_view ClassName() const override { return kClassName; }
  const ExceptionClass& GetExceptionClass() const override { return StaticExceptionClass(); }

  TMethodList() = default;
  TMethodList(const TMethodList&) = delete;
  TMethodList& operator=(const TMethodList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

  virtual T GetItem(int32_t aIndex) const {
    CheckIndex("GetItem", aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  virtual void SetItem(int32_t aIndex, const T& aItem) {
    CheckIndex("SetItem", aIndex);
    fItems[static_cast<size_t>(aIndex)] = aItem;
  }
  T Items(int32_t aIndex) const { return GetItem(aIndex); }

  // Appends aItem; returns its index.
  virtual int32_t Add(const T& aItem) {
    fItems.push_back(aItem);
    return Count() - 1;
  }
  // Removes the first equal entry; returns its former index, or -1.
  virtual int32_t Remove(const T& aItem) {
    int32_t index = IndexOf(aItem);
    if (index >= 0) fItems.erase(fItems.begin() + index);
    return index;
  }
  virtual int32_t IndexOf(const T& aItem) const {
    for (size_t i = 0; i < fItems.size(); ++i) {
      if (fItems[i] == aItem) return static_cast<int32_t>(i);
    }
    return -1;
  }
  virtual void Delete(int32_t aIndex) {
    CheckIndex("Delete", aIndex);
    fItems.erase(fItems.begin() + aIndex);
  }

 protected:
  void CheckIndex(const char* aOperation, int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) {
      RaiseError(std::string(aOperation) + ": List index out of bounds (" + std::to_string(aIndex) + ")");
    }
  }

  std::vector<T> fItems;
};

// Any thread may add and remove while another raises the event, provided the raiser holds the
// lock for the whole walk (ForEach does). The lock is re-entrant, so a callback may add or remove
// entries of the same list.
template <class T>
class TThreadSafeMethodList : public TMethodList<T> {
  using Base = TMethodList<T>;

 public:
  static constexpr std::string_view kClassName = "TThreadSafeMethodList";
  std::string_view ClassName() const override { return kClassName; }

  int32_t Add(const T& aItem) override {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return Base::Add(aItem);
  }
  int32_t Remove(const T& aItem) override {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return Base::Remove(aItem);
  }
  void Delete(int32_t aIndex) override {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Base::Delete(aIndex);
  }

  void Acquire() { fLock.lock(); }
  void Release() { fLock.unlock(); }
  bool TryAcquire() { return fLock.try_lock(); }

  // Calls aCall for each entry, from the first, holding the lock throughout (also when a callback
  // raises). The walk covers at most the entries present at its start; when a callback removes
  // entries, it stops at the list's new end rather than reading past it.
  template <class F>
  void ForEach(F&& aCall) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    const int32_t count = this->Count();
    for (int32_t i = 0; i < count && i < this->Count(); ++i) {
      T item = this->fItems[static_cast<size_t>(i)];
      aCall(item);
    }
  }

 private:
  // Guards fItems for Add/Remove/Delete and for a raiser's walk.
  std::recursive_mutex fLock;
};

}  // namespace vm
