#include "app/typara/clientmodules.h"

namespace vm::typara {

namespace {
TTyparaClientModule* Empty(TTyparaClientModuleList& aList, const char* aClassName) {
  return aList.AddModule(std::make_unique<TTyparaEmptyModule>(aClassName));
}
}  // namespace

TTyparaClientModules::TTyparaClientModules() : fModules(std::make_unique<TTyparaClientModuleList>()) {
  TTyparaClientModuleList& list = *fModules;
  list.LogInfo("+ Creating modules");
  fTagManager = Empty(list, "TTyparaTagManager");
  fNotificationManager = Empty(list, "TTyparaNotificationManager");
  fLibraryManager = list.AddModule(std::make_unique<TTyparaLibraryManager>());
  fPluginManager = Empty(list, "TTyparaPluginManager");
  fPreviewGenerator = Empty(list, "TTyparaPreviewGenerator");
  fSettings = list.AddModule(std::make_unique<TTyparaSettings>());
  fViewGenerator = list.AddModule(std::make_unique<TTyparaViewGenerator>());
  fCycleManager = list.AddModule(std::make_unique<TTyparaCycleManager>());
  fStatistics = list.AddModule(std::make_unique<TTyparaStatistics>(*fCycleManager, *fSettings));
  fGroupManager = list.AddModule(std::make_unique<TTyparaGroupManager>());
  fStatusMonitor = Empty(list, "TTyparaFontStatusMonitor");
  fIgnoredFonts = Empty(list, "TTyparaIgnoredFonts");
  fFontOperator = list.AddModule(std::make_unique<TTyparaFontOperator>());
  fSummaryGenerator = Empty(list, "TTyparaSummaryGenerator");
  fChangeNotifier = Empty(list, "TTyparaChangeNotifier");
  fRegistryFixer = Empty(list, "TTyparaRegistryFixer");
  fProxyMonitor = Empty(list, "TTyparaProxyMonitor");
  fFontCache = Empty(list, "TTyparaFontCache");
  fSelectedFontHandler = Empty(list, "TTyparaSelectedFontHandler");
  fFontGrabber = Empty(list, "TTyparaFontGrabber");
  list.LogInfo("+ Modules created");
}

TTyparaClientModules::~TTyparaClientModules() { fModules.reset(); }

}  // namespace vm::typara
