/*
 * Builds the client's modules, joins them to each other and to the shell's services, and routes
 * failures reported by the service. The module list owns the modules, and the class keeps plain
 * pointers to them that are valid as long as the list. Construction ends with a SetServices call
 * that installs default services, which a later call can replace. A failure goes first to the
 * manager that made the request and becomes a notification only if no manager takes it.
 */
#include "app/typara/clientmodules.h"

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "common/vmkdsapi/packets.h"

namespace vm::typara {

namespace {
TTyparaClientModule* Empty(TTyparaClientModuleList& aList, const char* aClassName) {
  return aList.AddModule(std::make_unique<TTyparaEmptyModule>(aClassName));
}
}  // namespace

// The order of creation matters: a module passed by reference to another's constructor has to
// exist already, as the cycle manager and settings do before the statistics.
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
  // The tag manager is created before the change notifier, so it gets the pointer through a
  // setter.
  fTagManager->SetChangeNotifier(fChangeNotifier);
  // The function reads fSettings each time it is called, so the wrapper is fetched at the moment
  // of use.
  fRegistryFixer = list.AddModule(std::make_unique<TTyparaRegistryFixer>([this] { return fSettings->Wrapper(); }));
  fProxyMonitor = list.AddModule(std::make_unique<TTyparaProxyMonitor>(*fNotificationManager, *fSettings));
  fFontCache = list.AddModule(std::make_unique<TTyparaFontCache>(*fPreviewGenerator));
  fSelectedFontHandler = list.AddModule(std::make_unique<TTyparaSelectedFontHandler>(*fSummaryGenerator, fFontCache));
  fSelectedFontHandler->SetChangeNotifier(fChangeNotifier);
  fFontGrabber = list.AddModule(std::make_unique<TTyparaFontGrabber>(*fSummaryGenerator, fFontCache));
  list.LogInfo("+ Modules created");
  fChangeEvents = std::make_unique<TChangeNotifierEvents>(*fChangeNotifier);
  fNoticeBoard = std::make_unique<TNotificationBoard>(*fNotificationManager);
  // Must come after the two adapters above, which serve as the defaults for events and notices.
  SetServices({});
}

void TTyparaClientModules::SetServices(const TShellServices& aServices) {
  fServices = aServices;
  // A service left null falls back to the built-in adapter, so modules receive non-null Events and
  // Notices. Actions has no such default and can stay null.
  if (fServices.Events == nullptr) fServices.Events = fChangeEvents.get();
  if (fServices.Notices == nullptr) fServices.Notices = fNoticeBoard.get();
  fPluginManager->SetServices(fServices);
  fRegistryFixer->SetServices(fServices);
  // The proxy notification's settings link opens the options on their page.
  IShellActions* actions = fServices.Actions;
  // The pointer is captured by value, so each SetServices call has to install a new function. The
  // actions object must outlive its use here.
  fProxyMonitor->SetShowOptions([actions] {
    if (actions) actions->ShowWarningsAndNotificationsOptions();
  });
}

// Modules hold services that point to fChangeEvents and fNoticeBoard. Resetting the list in the
// body destroys the modules while those members still exist.
TTyparaClientModules::~TTyparaClientModules() { fModules.reset(); }

// A static entry point for a callback: aModules must be the TTyparaClientModules object itself.
// The text is taken by its length, without relying on a terminator, and null or an empty length
// becomes an empty message.
void TTyparaClientModules::HandleServiceFailure(void* aModules, uint32_t aNodeId, uint32_t aCommand,
                                                int32_t aRequestId, bool aWasPending, const char16_t* aText,
                                                int32_t aLength) {
  const std::u16string text = aText && aLength > 0 ? std::u16string(aText, static_cast<size_t>(aLength)) : std::u16string();
  static_cast<TTyparaClientModules*>(aModules)->ServiceFailed(aNodeId, aCommand, aRequestId, aWasPending,
                                                              Utf16ToUtf8(text));
}

void TTyparaClientModules::ServiceFailed(uint32_t aNodeId, uint32_t aCommand, int32_t aRequestId, bool aWasPending,
                                         const std::string& aMessage) {
  // Unpacks a four-character code from the lowest byte up, so 0x52474D47 reads "GMGR" in the log.
  const auto code = [](uint32_t aValue) {
    std::string text(4, ' ');
    for (size_t i = 0; i < 4; ++i) text[i] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
    return text;
  };
  fModules->LogError(SafeFormat("The service could not carry out %s \"%s\" (request %d): %s",
                                {code(aNodeId), code(aCommand), aRequestId, aMessage}));
  // Only a pending request has a caller waiting, and the node id tells which manager holds it.
  if (aWasPending) {
    bool told = false;
    try {
      if (aNodeId == MakeSignature("GMGR") && fGroupManager) told = fGroupManager->RequestFailed(aRequestId, aMessage);
      else if (aNodeId == MakeSignature("LIBM") && fLibraryManager)
        told = fLibraryManager->RequestFailed(aRequestId, aMessage);
      else if (aNodeId == MakeSignature("UDMG") && fTagManager)
        told = fTagManager->RequestFailed(aRequestId, aMessage);
    } catch (const std::exception& e) {
      // If the manager throws, told is still false, so the failure goes on to the notification
      // below and isn't lost.
      fModules->LogError(std::string("Telling the caller of the failure failed: ") + e.what());
    }
    if (told) return;
  }
  // Only answered requests carry an id: a command sent on its own failed to change something.
  if (fNotificationManager) fNotificationManager->ShowServiceFailure(aWasPending || aRequestId != 0, aMessage);
}

}  // namespace vm::typara
