#include "service/kerndale/modules.h"

namespace vm {

TKerndaleModule::TKerndaleModule(TKerndaleInstance& aService) : TAbstractKerndaleModule(aService) {
  LogInfo("Module created");
}

TKerndaleModule::~TKerndaleModule() { LogInfo("Module Destroyed"); }

std::string_view TKerndaleModule::LogTagName() const {
  std::call_once(fTagOnce, [this] { fLogTagName = "Modules." + std::string(ClassName()); });
  return fLogTagName;
}

}  // namespace vm
