#include "service/kerndale/settings.h"

namespace vm {

TServiceSettings::TServiceSettings(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  TKerndaleDBSettings::SetLogTag(std::string(LogTagName()));
  if (!aService.MainDBSync()) RaiseError("Create: The main database synchroniser does not exist");
  fSettings = std::make_unique<TKerndaleDBSettings>(*aService.MainDBSync());
}

TServiceSettings::~TServiceSettings() { fSettings.reset(); }

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_settings, vm::TServiceSettings, vm::kmsServiceSettings)
