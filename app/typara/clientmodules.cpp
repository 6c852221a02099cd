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
  fTagManager = list.AddModule(std::make_unique<TTyparaTagManager>());
  fNotificationManager = list.AddModule(std::make_unique<TTyparaNotificationManager>());
  fLibraryManager = list.AddModule(std::make_unique<TTyparaLibraryManager>());
  fPluginManager = list.AddModule(std::make_unique<TTyparaPluginManager>());
  fPreviewGenerator = list.AddModule(std::make_unique<TTyparaPreviewGenerator>());
  fSettings = list.AddModule(std::make_unique<TTyparaSettings>());
  fViewGenerator = list.AddModule(std::make_unique<TTyparaViewGenerator>());
  fCycleManager = list.AddModule(std::make_unique<TTyparaCycleManager>());
  fStatistics = list.AddModule(std::make_unique<TTyparaStatistics>(*fCycleManager, *fSettings));
  fGroupManager = list.AddModule(std::make_unique<TTyparaGroupManager>());
  fStatusMonitor = list.AddModule(std::make_unique<TTyparaFontStatusMonitor>());
  fIgnoredFonts = list.AddModule(std::make_unique<TTyparaIgnoredFonts>());
  fFontOperator = list.AddModule(std::make_unique<TTyparaFontOperator>());
  fSummaryGenerator = list.AddModule(std::make_unique<TTyparaSummaryGenerator>());
  fChangeNotifier = list.AddModule(std::make_unique<TTyparaChangeNotifier>());
  fTagManager->SetChangeNotifier(fChangeNotifier);
  fRegistryFixer = list.AddModule(std::make_unique<TTyparaRegistryFixer>([this] { return fSettings->Wrapper(); }));
  fProxyMonitor = list.AddModule(std::make_unique<TTyparaProxyMonitor>(*fNotificationManager, *fSettings));
  fFontCache = list.AddModule(std::make_unique<TTyparaFontCache>(*fPreviewGenerator));
  fSelectedFontHandler = list.AddModule(std::make_unique<TTyparaSelectedFontHandler>(*fSummaryGenerator, fFontCache));
  fSelectedFontHandler->SetChangeNotifier(fChangeNotifier);
  fFontGrabber = list.AddModule(std::make_unique<TTyparaFontGrabber>(*fSummaryGenerator, fFontCache));
  list.LogInfo("+ Modules created");
  fChangeEvents = std::make_unique<TChangeNotifierEvents>(*fChangeNotifier);
  fNoticeBoard = std::make_unique<TNotificationBoard>(*fNotificationManager);
  SetServices({});
}

void TTyparaClientModules::SetServices(const TShellServices& aServices) {
  fServices = aServices;
  if (fServices.Events == nullptr) fServices.Events = fChangeEvents.get();
  if (fServices.Notices == nullptr) fServices.Notices = fNoticeBoard.get();
  fPluginManager->SetServices(fServices);
  fRegistryFixer->SetServices(fServices);
  // The proxy notification's settings link opens the options on their page.
  IShellActions* actions = fServices.Actions;
  fProxyMonitor->SetShowOptions([actions] {
    if (actions) actions->ShowWarningsAndNotificationsOptions();
  });
}

TTyparaClientModules::~TTyparaClientModules() { fModules.reset(); }

}  // namespace vm::typara
