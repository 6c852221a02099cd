#pragma once
// The client object's modules: the 20 client modules, created in their fixed order and kept in one
// owning list, each also reachable through its own field. Modules reach one another through these
// fields; a module may rely only on modules created before it being loaded when its Load runs.
// Slots whose module is not built yet hold a module that does nothing under the slot's class name.
#include <memory>
#include <string>
#include <string_view>

#include "app/typara/cyclemanager.h"
#include "app/typara/fontoperator.h"
#include "app/typara/groupmanager.h"
#include "app/typara/librarymanager.h"
#include "app/typara/settings.h"
#include "app/typara/statistics.h"
#include "app/typara/tymodule.h"
#include "app/typara/viewgenerator.h"

namespace vm::typara {

// A module that does nothing, named after the slot it holds.
class TTyparaEmptyModule final : public TTyparaClientModule {
 public:
  explicit TTyparaEmptyModule(std::string aClassName) : fClassName(std::move(aClassName)) {}
  std::string_view ClassName() const override { return fClassName; }

 private:
  std::string fClassName;
};

class TTyparaClientModules {
 public:
  // Creates the modules in their order and adds each to the list.
  TTyparaClientModules();
  // Frees the list and with it every module (list order).
  ~TTyparaClientModules();
  TTyparaClientModules(const TTyparaClientModules&) = delete;
  TTyparaClientModules& operator=(const TTyparaClientModules&) = delete;

  TTyparaClientModuleList& Modules() { return *fModules; }

  TTyparaClientModule* fTagManager = nullptr;
  TTyparaClientModule* fNotificationManager = nullptr;
  TTyparaLibraryManager* fLibraryManager = nullptr;
  TTyparaClientModule* fPluginManager = nullptr;
  TTyparaClientModule* fPreviewGenerator = nullptr;
  TTyparaSettings* fSettings = nullptr;
  TTyparaViewGenerator* fViewGenerator = nullptr;
  TTyparaCycleManager* fCycleManager = nullptr;
  TTyparaStatistics* fStatistics = nullptr;
  TTyparaGroupManager* fGroupManager = nullptr;
  TTyparaClientModule* fStatusMonitor = nullptr;
  TTyparaClientModule* fIgnoredFonts = nullptr;
  TTyparaFontOperator* fFontOperator = nullptr;
  TTyparaClientModule* fSummaryGenerator = nullptr;
  TTyparaClientModule* fChangeNotifier = nullptr;
  TTyparaClientModule* fRegistryFixer = nullptr;
  TTyparaClientModule* fProxyMonitor = nullptr;
  TTyparaClientModule* fFontCache = nullptr;
  TTyparaClientModule* fSelectedFontHandler = nullptr;
  TTyparaClientModule* fFontGrabber = nullptr;

 private:
  std::unique_ptr<TTyparaClientModuleList> fModules;
};

}  // namespace vm::typara
