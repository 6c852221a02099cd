#pragma once
// TClassFactory<C, T, TDerived>: a program-wide registry that maps names to classes and creates
// an instance of a registered class by name.
//
// C is the class-reference type (anything copyable and comparable with ==, for example a pointer
// to a class descriptor or a creation function), T the base class of the products. All operations
// are class-level; each instantiation has one registry of its own. A concrete factory derives
// from the instantiation, passes itself as TDerived and supplies the creation step:
//
//   class TSystemInfoFactory
//       : public TClassFactory<TSystemInfoModuleClass, TSystemInfoModule, TSystemInfoFactory> {
//    public:
//     static std::unique_ptr<TSystemInfoModule> DoCreateInstance(TSystemInfoModuleClass aClass) {
//       return aClass->Create();
//     }
//   };
//   auto module = TSystemInfoFactory::CreateInstance("os");
//
// Names keep registration order and are compared ignoring (ASCII) letter case unless the
// instantiation is switched with SetCaseSensitive(true). The registry exists from the first
// registration until its last name is removed or UnRegisterAll. Errors are raised as
// EClassFactoryException (or the exception class of TDerived, if it declares one) with the texts
// below and change nothing.
//
// Not locked: registration happens during single-threaded start-up and shut-down; lookups in
// between only read.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/utils/exceptions.h"
#include "common/utils/strings.h"

namespace vm {

VM_EXCEPTION(EClassFactoryException, Exception);

template <class C, class T, class TDerived = void>
class TClassFactory : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TClassFactory";
  static const ExceptionClass& StaticExceptionClass() { return ExceptionClassOf<EClassFactoryException>(); }
  std::string_view ClassName() const override { return kClassName; }
  const ExceptionClass& GetExceptionClass() const override { return StaticExceptionClass(); }

  using TClassRef = C;
  using TProduct = T;
  struct TRegisteredClass {
    std::string Name;
    C Class;
  };
  using TRegisteredClassList = std::vector<TRegisteredClass>;

  static void RegisterClass(std::string_view aName, C aClass) {
    if (IndexOfName(aName) >= 0) Fail("RegisterClass: Class already registered \"" + std::string(aName) + "\"");
    Data& d = GetData();
    if (!d.registry) d.registry = std::make_unique<TRegisteredClassList>();
    d.registry->push_back(TRegisteredClass{std::string(aName), aClass});
  }

  // Registers aClass under each name in order (stops at the first refused name).
  static void RegisterClass(std::initializer_list<std::string_view> aNames, C aClass) {
    for (std::string_view name : aNames) RegisterClass(name, aClass);
  }

  static void UnRegisterClass(std::string_view aName) {
    Data& d = GetData();
    if (!d.registry) Fail("UnRegisterClass: Empty factory, cannot unregister");
    int index = IndexOfName(aName);
    if (index < 0) Fail("UnRegisterClass: Class not registered, cannot unregister");
    d.registry->erase(d.registry->begin() + index);
    if (d.registry->empty()) d.registry.reset();
  }

  // Removes every name registered for aClass (none is no error).
  static void UnRegisterClassOf(C aClass) {
    Data& d = GetData();
    if (!d.registry) Fail("UnRegisterClass: Empty factory, cannot unregister");
    std::erase_if(*d.registry, [&](const TRegisteredClass& e) { return e.Class == aClass; });
    if (d.registry->empty()) d.registry.reset();
  }
  template <class X>
    requires(std::is_convertible_v<X, C> && !std::is_convertible_v<X, std::string_view>)
  static void UnRegisterClass(X aClass) {
    UnRegisterClassOf(aClass);
  }

  static void UnRegisterAll() { GetData().registry.reset(); }

  static bool Registered(std::string_view aName) { return IndexOfName(aName) >= 0; }
  static bool RegisteredClass(C aClass) {
    const Data& d = GetData();
    if (!d.registry) return false;
    for (const TRegisteredClass& e : *d.registry) {
      if (e.Class == aClass) return true;
    }
    return false;
  }
  template <class X>
    requires(std::is_convertible_v<X, C> && !std::is_convertible_v<X, std::string_view>)
  static bool Registered(X aClass) {
    return RegisteredClass(aClass);
  }

  // Clears aList and copies the registry into it.
  static void RegisteredClasses(TRegisteredClassList* aList) {
    if (aList == nullptr) Fail("RegisteredClasses: Cannot store registered classes into a nil pointer");
    aList->clear();
    const Data& d = GetData();
    if (d.registry) *aList = *d.registry;
  }

  static C FindClassType(std::string_view aName) {
    const Data& d = GetData();
    if (!d.registry) Fail("FindClassType: Empty factory, cannot create instance");
    int index = IndexOfName(aName);
    if (index < 0) Fail("FindClassType: Class not registered \"" + std::string(aName) + "\"");
    return (*d.registry)[static_cast<size_t>(index)].Class;
  }

  // A new product of the class registered under aName; the caller owns it.
  static std::unique_ptr<T> CreateInstance(std::string_view aName) { return Self::DoCreateInstance(FindClassType(aName)); }

  // The creation step; a concrete factory declares its own.
  static std::unique_ptr<T> DoCreateInstance(C /*aClass*/) {
    Fail("DoCreateInstance: Implement DoCreateInstance in the descendant class");
  }

  static void SetCaseSensitive(bool aCaseSensitive) { GetData().caseSensitive = aCaseSensitive; }

 private:
  using Self = std::conditional_t<std::is_void_v<TDerived>, TClassFactory, TDerived>;

  struct Data {
    std::unique_ptr<TRegisteredClassList> registry;
    bool caseSensitive = false;
  };

  // Never destroyed, so that a product unit unregistering late at exit still finds it.
  static Data& GetData() {
    static Data* data = new Data();
    return *data;
  }

  [[noreturn]] static void Fail(std::string aMessage) {
    RaiseException(Self::StaticExceptionClass(), std::move(aMessage));
  }

  static bool SameName(std::string_view a, std::string_view b, bool aCaseSensitive) {
    return aCaseSensitive ? a == b : SameTextAscii(a, b);
  }

  static int IndexOfName(std::string_view aName) {
    const Data& d = GetData();
    if (!d.registry) return -1;
    for (size_t i = 0; i < d.registry->size(); ++i) {
      if (SameName((*d.registry)[i].Name, aName, d.caseSensitive)) return static_cast<int>(i);
    }
    return -1;
  }
};

}  // namespace vm
