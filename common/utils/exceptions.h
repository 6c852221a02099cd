#pragma once
// The base object of the system's classes and the exceptions they raise.
//
// Class-level operations (the class's name, its log tag and its exception class) are virtual
// members answered by the object's class, paired with static members of the same meaning for
// calls that have no instance (VM_CLASS below declares both). A class raises through RaiseError,
// which throws its own exception class with the caller's text unchanged; RaiseErrorClass and
// RaiseFormattedErrorClass put the class name and a period in front.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "common/utils/strings.h"

namespace vm {

// The root of the system's exception family.
class Exception : public std::exception {
 public:
  static constexpr std::string_view kClassName = "Exception";
  explicit Exception(std::string aMessage) : fMessage(std::move(aMessage)) {}
  const char* what() const noexcept override { return fMessage.c_str(); }
  const std::string& Message() const noexcept { return fMessage; }
  virtual std::string_view ClassName() const noexcept { return kClassName; }

 private:
  std::string fMessage;
};

// Declares an exception class Name derived from Base.
#define VM_EXCEPTION(Name, Base)                                                  \
  class Name : public Base {                                                      \
   public:                                                                        \
    static constexpr std::string_view kClassName = #Name;                         \
    using Base::Base;                                                             \
    std::string_view ClassName() const noexcept override { return kClassName; } \
  }

VM_EXCEPTION(EConvertError, Exception);
// The drive of the resource vault lacks free space.
VM_EXCEPTION(EDiskFullException, Exception);

// An exception class as a value: its name and how to raise it.
struct ExceptionClass {
  std::string_view name;
  void (*raise)(std::string aMessage);  // never returns
  bool operator==(const ExceptionClass& aOther) const { return raise == aOther.raise; }
};

template <class E>
const ExceptionClass& ExceptionClassOf() {
  static const ExceptionClass cls{E::kClassName, [](std::string aMessage) { throw E(std::move(aMessage)); }};
  return cls;
}

// Raises aClass with aMessage.
[[noreturn]] void RaiseException(const ExceptionClass& aClass, std::string aMessage);

// Declares the class-level operations of class Cls, whose exception class is Exc. Put it first in
// the class body; what follows it is public.
#define VM_CLASS(Cls, Exc)                                                                        \
 public:                                                                                          \
  static constexpr std::string_view kClassName = #Cls;                                            \
  static const ::vm::ExceptionClass& StaticExceptionClass() { return ::vm::ExceptionClassOf<Exc>(); } \
  std::string_view ClassName() const override { return kClassName; }                              \
  const ::vm::ExceptionClass& GetExceptionClass() const override { return StaticExceptionClass(); }

class TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TObjectEx";
  static const ExceptionClass& StaticExceptionClass() { return ExceptionClassOf<Exception>(); }

  virtual ~TObjectEx() = default;

  // Class-level operations, answered by the object's class.
  virtual std::string_view ClassName() const { return kClassName; }
  virtual const ExceptionClass& GetExceptionClass() const { return StaticExceptionClass(); }
  // The name under which the class registers its log tag ("Default" here).
  virtual std::string_view LogTagName() const { return "Default"; }
  // The tag under which the class logs: RegLogTag of LogTagName, asked again while it answers 0.
  virtual uint32_t GetLogTag() const { return RegLogTag(LogTagName()); }
  uint32_t LogTag() const { return GetLogTag(); }
  virtual uint32_t RegLogTag(std::string_view aName) const;

  // Message hooks; the base does nothing with them.
  virtual void LogDebug(std::string_view aMessage) const;
  virtual void LogInfo(std::string_view aMessage) const;
  virtual void LogTagged(std::string_view aFormat, FormatArgs aArgs, uint32_t aLogTag) const;
  virtual void LogError(std::string_view aMessage) const;
  virtual void LogError(std::string_view aFormat, FormatArgs aArgs) const;
  virtual void LogFatal(std::string_view aMessage) const;
  virtual void LogFatal(std::string_view aFormat, FormatArgs aArgs) const;
  virtual void LogWarning(std::string_view aMessage) const;
  virtual void LogWarning(std::string_view aFormat, FormatArgs aArgs) const;
  virtual void LogCommand(std::string_view aCommand) const;
  // Assertion hooks: answer aCondition and do nothing else.
  virtual bool Check(bool aCondition, std::string_view aMessage) const;
  virtual bool Check(bool aCondition, std::string_view aFormat, FormatArgs aArgs) const;

  // Always false: objects are not compared by value.
  virtual bool Equals(const TObjectEx* aObject) const;
  // Always empty.
  virtual std::string ToString() const;

  // Hook for diagnostic builds; called first by methods of objects shared between threads.
  void CheckValidInstance() const {}
  static void DebugLog(std::string_view) {}
  static void DebugLogFmt(std::string_view, FormatArgs) {}

  // Raises the class's exception class with aError unchanged.
  [[noreturn]] void RaiseError(std::string aError) const;
  [[noreturn]] void RaiseError(std::string_view aFormat, FormatArgs aArgs) const;
  // Raises aClass with "<ClassName>." + aText, after passing that text to LogError.
  [[noreturn]] void RaiseErrorClass(std::string_view aText, const ExceptionClass& aClass) const;
  [[noreturn]] void RaiseFormattedErrorClass(std::string_view aFormat, FormatArgs aArgs,
                                             const ExceptionClass& aClass) const;
};

// Class-level raising for code that has no instance: RaiseErrorOf<TVaultDataFile>("...").
template <class C>
[[noreturn]] void RaiseErrorOf(std::string aError) {
  RaiseException(C::StaticExceptionClass(), std::move(aError));
}
template <class C>
[[noreturn]] void RaiseErrorClassOf(std::string_view aText, const ExceptionClass& aClass) {
  RaiseException(aClass, std::string(C::kClassName) + "." + std::string(aText));
}

// A base for objects that implement interfaces whose lifetime the owner controls: reference
// counting is a no-op and the object is freed only by its owner.
class TIObjectExNonRef : public TObjectEx {
 public:
  static constexpr uint32_t E_NOINTERFACE_CODE = 0x80004002u;
  int32_t AddRef() { return -1; }
  int32_t Release() { return -1; }
};

}  // namespace vm
