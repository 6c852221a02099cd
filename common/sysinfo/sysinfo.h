#pragma once
// System-information modules: small objects that collect facts about the machine and write them
// into an INI document as sections and keys. Each kind registers itself by name in
// TSystemInfoFactory ("os", "memory"), so a report can create all of them without knowing the
// classes:
//   for (auto& c : registered classes) TSystemInfoFactory::CreateInstance(c.Name)->ToIni(ini);
#include <memory>
#include <string_view>

#include "common/helpers/inifiles.h"
#include "common/oop/patterns/classfactory.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(ESystemInfoException, Exception);

class TSystemInfoModule;

// A module class as a value: its name and its virtual constructor.
struct TSystemInfoModuleClassInfo {
  std::string_view Name;
  std::unique_ptr<TSystemInfoModule> (*Construct)();
  std::unique_ptr<TSystemInfoModule> Create() const { return Construct(); }
};
using TSystemInfoModuleClass = const TSystemInfoModuleClassInfo*;

// The class value of module class M (one per class, so it compares by identity).
template <class M>
TSystemInfoModuleClass SystemInfoClassOf() {
  static const TSystemInfoModuleClassInfo info{M::kClassName,
                                               []() -> std::unique_ptr<TSystemInfoModule> { return std::make_unique<M>(); }};
  return &info;
}

class TSystemInfoModule : public TObjectEx {
  VM_CLASS(TSystemInfoModule, ESystemInfoException)

  // Writes the module's facts into aIniFile.
  virtual void ToIni(TIniFile& aIniFile) = 0;
  // Refreshes the facts; the base has nothing to refresh.
  virtual void Update() {}
};

class TSystemInfoFactory
    : public TClassFactory<TSystemInfoModuleClass, TSystemInfoModule, TSystemInfoFactory> {
 public:
  static std::unique_ptr<TSystemInfoModule> DoCreateInstance(TSystemInfoModuleClass aClass) { return aClass->Create(); }
};

}  // namespace vm
