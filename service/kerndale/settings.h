#pragma once
// TServiceSettings: the module that owns the service's settings store (kerndale/settings/
// dbsettings.h). The store is loaded when the module is created and lives until it is freed;
// modules reach it through TKerndaleInstance::GetModule<TServiceSettings>().Settings().
#include <memory>

#include "service/kerndale/modules.h"
#include "service/kerndale/settings/dbsettings.h"

namespace vm {

VM_EXCEPTION(EServiceSettingsException, EKerndaleModuleException);

class TServiceSettings : public TKerndaleModule {
  VM_CLASS(TServiceSettings, EServiceSettingsException)
  std::string_view LogTagName() const override { return "Modules.ServiceSettings"; }

  // Raises "Create: The main database synchroniser does not exist" when the instance has none.
  explicit TServiceSettings(TKerndaleInstance& aService);
  ~TServiceSettings() override;

  TKerndaleDBSettings& Settings() const { return *fSettings; }

 private:
  std::unique_ptr<TKerndaleDBSettings> fSettings;
};

}  // namespace vm
