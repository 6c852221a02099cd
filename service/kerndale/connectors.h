#pragma once
// TKerndaleConnector, the base of the service's connectors (the objects that expose the modules to
// the outside): every phase operation and module-phase notification does nothing, so a connector
// overrides only what it needs. A connector unit registers its class at ieInitialize with
// TAbstractKerndaleConnector::Register<TMyConnector>() (priority 45).
#include <mutex>
#include <string>

#include "service/kerndale/main.h"

namespace vm {

class TKerndaleConnector : public TAbstractKerndaleConnector {
  VM_CLASS(TKerndaleConnector, EKerndaleConnectorException)
  // "Connector." followed by the class name.
  std::string_view LogTagName() const override;

  using TAbstractKerndaleConnector::TAbstractKerndaleConnector;

  void Load() override {}
  void Start() override {}
  void Stop() override {}
  void Unload() override {}
  void ModulesLoading() override {}
  void ModulesLoaded() override {}
  void ModulesStarting() override {}
  void ModulesStarted() override {}
  void ModulesStopping() override {}
  void ModulesStopped() override {}
  void ModulesUnloading() override {}
  void ModulesUnloaded() override {}

 private:
  mutable std::once_flag fTagOnce;
  mutable std::string fLogTagName;
};

}  // namespace vm
