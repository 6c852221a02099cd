#pragma once
// The client object's modules: the 20 client modules, created in their fixed order and kept in one
// owning list, each also reachable through its own field. Modules reach one another through these
// fields; a module may rely only on modules created before it being loaded when its Load runs.
// Slots whose module is not built yet hold a module that does nothing under the slot's class name.
#include <memory>
#include <string>
#include <string_view>

#include "app/typara/changenotifier.h"
#include "app/typara/cyclemanager.h"
#include "app/typara/fontcache.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/fontoperator.h"
#include "app/typara/fontstatusmonitor.h"
#include "app/typara/groupmanager.h"
#include "app/typara/ignoredfonts.h"
#include "app/typara/librarymanager.h"
#include "app/typara/notifications.h"
#include "app/typara/pluginmanager.h"
#include "app/typara/previewgenerator.h"
#include "app/typara/proxymonitor.h"
#include "app/typara/registryfixer.h"
#include "app/typara/selectedfont.h"
#include "app/typara/settings.h"
#include "app/typara/shellservices.h"
#include "app/typara/statistics.h"
#include "app/typara/summarygenerator.h"
#include "app/typara/tagmanager.h"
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

  // A packet the service could not carry out (the library's failure callback, with the modules as
  // its user data; library thread): a waiting group, library or tag request goes to its module,
  // whose caller hears why; what reaches no caller is shown on the notification bar.
  static void HandleServiceFailure(void* aModules, uint32_t aNodeId, uint32_t aCommand, int32_t aRequestId,
                                   bool aWasPending, const char16_t* aText, int32_t aLength);
  void ServiceFailed(uint32_t aNodeId, uint32_t aCommand, int32_t aRequestId, bool aWasPending,
                     const std::string& aMessage);
  // The main window's services, handed to the modules that announce on the notification bar or
  // open its dialogs (before Load). Events and Notices left null are served by the change
  // notifier and notification manager modules. Services() is what the windows are given.
  void SetServices(const TShellServices& aServices);
  const TShellServices& Services() const { return fServices; }

  TTyparaTagManager* fTagManager = nullptr;
  TTyparaNotificationManager* fNotificationManager = nullptr;
  TTyparaLibraryManager* fLibraryManager = nullptr;
  TTyparaPluginManager* fPluginManager = nullptr;
  TTyparaPreviewGenerator* fPreviewGenerator = nullptr;
  TTyparaSettings* fSettings = nullptr;
  TTyparaViewGenerator* fViewGenerator = nullptr;
  TTyparaCycleManager* fCycleManager = nullptr;
  TTyparaStatistics* fStatistics = nullptr;
  TTyparaGroupManager* fGroupManager = nullptr;
  TTyparaFontStatusMonitor* fStatusMonitor = nullptr;
  TTyparaIgnoredFonts* fIgnoredFonts = nullptr;
  TTyparaFontOperator* fFontOperator = nullptr;
  TTyparaSummaryGenerator* fSummaryGenerator = nullptr;
  TTyparaChangeNotifier* fChangeNotifier = nullptr;
  TTyparaRegistryFixer* fRegistryFixer = nullptr;
  TTyparaProxyMonitor* fProxyMonitor = nullptr;
  TTyparaFontCache* fFontCache = nullptr;
  TTyparaSelectedFontHandler* fSelectedFontHandler = nullptr;
  TTyparaFontGrabber* fFontGrabber = nullptr;

 private:
  std::unique_ptr<TTyparaClientModuleList> fModules;
  std::unique_ptr<TChangeNotifierEvents> fChangeEvents;
  std::unique_ptr<TNotificationBoard> fNoticeBoard;
  TShellServices fServices;
};

}  // namespace vm::typara
