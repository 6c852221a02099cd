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
  fLibraryManager = Empty(list, "TTyparaLibraryManager");
  fPluginManager = list.AddModule(std::make_unique<TTyparaPluginManager>());
  fPreviewGenerator = Empty(list, "TTyparaPreviewGenerator");
  fSettings = list.AddModule(std::make_unique<TTyparaSettings>());
  fViewGenerator = list.AddModule(std::make_unique<TTyparaViewGenerator>());
  fCycleManager = list.AddModule(std::make_unique<TTyparaCycleManager>());
  fStatistics = list.AddModule(std::make_unique<TTyparaStatistics>(*fCycleManager, *fSettings));
  fGroupManager = Empty(list, "TTyparaGroupManager");
  fStatusMonitor = Empty(list, "TTyparaFontStatusMonitor");
  fIgnoredFonts = list.AddModule(std::make_unique<TTyparaIgnoredFonts>());
  fFontOperator = list.AddModule(std::make_unique<TTyparaFontOperator>());
  fSummaryGenerator = Empty(list, "TTyparaSummaryGenerator");
  fChangeNotifier = Empty(list, "TTyparaChangeNotifier");
  fRegistryFixer = list.AddModule(std::make_unique<TTyparaRegistryFixer>([this] { return fSettings->Wrapper(); }));
  fProxyMonitor = Empty(list, "TTyparaProxyMonitor");
  fFontCache = Empty(list, "TTyparaFontCache");
  fSelectedFontHandler = Empty(list, "TTyparaSelectedFontHandler");
  fFontGrabber = Empty(list, "TTyparaFontGrabber");
  list.LogInfo("+ Modules created");
}

TTyparaClientModules::~TTyparaClientModules() { fModules.reset(); }

}  // namespace vm::typara
