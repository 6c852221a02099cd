#pragma once
// The plug-in manager module: asks the service for its plug-in catalogue and to install, uninstall
// or update a plug-in. Only the list is answered; the outcome of an operation comes as a plug-in
// change event, after which windows ask for the list again. Its notification checks once, 15
// seconds after the module is loaded, whether an installed plug-in can be updated.
//
// Threads: requests from any thread; answers on a library thread, read there and handed to the
// caller's callback on the main thread (TListAnswers). The update check's timer runs on the
// timer thread and only sends the request; the notification is made on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/typara/listanswers.h"
#include "app/typara/shellservices.h"
#include "app/utils/timermanager.h"
#include "clientlib/glintapi/pluginmanager.h"

namespace vm::typara {

VM_EXCEPTION(EPluginManagerException, ETyparaClientModuleException);

enum class TPluginStatusCode : int32_t {
  pscStatusOk = 0,
  pscStatusPluginNotDownloaded = 1,
  pscStatusFileNotFound = 2,
  pscStatusSigCheckFailed = 3,
  pscStatusInstallFailed = 4,
  pscStatusUninstallFailed = 5,
  pscStatusAppNotAvailable = 6,
  pscStatusAppIsRunning = 7,
  pscStatusUninstallerNotFound = 8,
  pscStatusInstalling = 9,
  pscStatusUninstalling = 10,
  pscStatusUpdating = 12,
  pscUnknownError = 13,
};

// A plug-in version: four 16-bit parts, the major one in the lowest bits, then minor, release and
// build.
std::string PluginVersionText(uint64_t aVersion);
// The version with its parts reversed (major most significant), so that versions order as numbers.
uint64_t PluginVersionOrder(uint64_t aVersion);

// The number of columns of the service's plug-in list that an entry reads (through statusdate).
inline constexpr int32_t kPluginListColumns = 22;

struct TPluginManagerEntry {
  int32_t ID = 0;
  std::string Name;
  std::string Description;
  std::string ShortName;
  std::string Author;
  int32_t IconIndex = 0;
  uint64_t VerInstalled = 0;
  uint64_t VerInternet = 0;
  uint64_t VerDownload = 0;
  bool Installed = false;
  bool CanUpdate = false;
  bool ProdAvail = false;
  int32_t StatusCode = 0;  // a TPluginStatusCode; the service may send others
  uint64_t StatusDate = 0;

  // From a row of the service's list (at least kPluginListColumns fields).
  static TPluginManagerEntry CreateFromRow(TDBRow& aRow);
  // An installation or removal is running.
  bool Busy() const;
};

using TPluginManagerItemList = std::vector<TPluginManagerEntry>;

class TPluginManagerReadyParams {
 public:
  explicit TPluginManagerReadyParams(int32_t aRequestId) : fRequestId(aRequestId) {}
  int32_t RequestId() const { return fRequestId; }
  void Accepted(bool aAccepted) { fKeepData = aAccepted; }

  // A callback that keeps the list moves it out and sets aAccepted.
  TPluginManagerItemList fItemList;

 private:
  int32_t fRequestId;
  bool fKeepData = false;
};

using TPluginAnswers = TListAnswers<TPluginManagerReadyParams>;
using TPluginManagerReadyCallBack = TPluginAnswers::TCallBack;

class TTyparaPluginManager;

// The one update check after start.
class TPluginManagerNotification {
 public:
  static constexpr uint32_t kCheckDelay = 15000;

  // aServices: the module's, which outlive the notification (their actions may come later).
  TPluginManagerNotification(TTyparaPluginManager& aModule, const TShellServices& aServices);
  ~TPluginManagerNotification();
  TPluginManagerNotification(const TPluginManagerNotification&) = delete;
  TPluginManagerNotification& operator=(const TPluginManagerNotification&) = delete;

  void Initialize() {}
  void Stop();
  // The timer's tick (timer thread): the check runs once, so the timer stops for good.
  void Check();
  app::TThreadedTimer& Timer() { return *fTimer; }
  // The shown notification's id, or 0.
  uint32_t NoticeId() const { return fNoticeId; }

 private:
  void ListReady(TPluginManagerReadyParams* aParms, bool& aAccepted);

  TTyparaPluginManager& fModule;
  TShellServices fServices;
  // The module's services as they are now: the shared actions are handed over once the main
  // window's shared module exists, after the modules have started.
  const TShellServices& fCurrent;
  std::unique_ptr<app::TThreadedTimer> fTimer;
  uint32_t fNoticeId = 0;  // main thread
};

class TTyparaPluginManager : public TTyparaClientModule {
  VM_CLASS(TTyparaPluginManager, EPluginManagerException)

  TTyparaPluginManager();
  ~TTyparaPluginManager() override;

  // The client object's services, set before Load.
  void SetServices(const TShellServices& aServices) { fServices = aServices; }

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  int32_t RequestPluginList(const TPluginManagerReadyCallBack& aCallBack);
  int32_t InstallPlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId);
  int32_t UnInstallPlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId);
  int32_t UpdatePlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId);
  void AbortRequests(const TPluginManagerReadyCallBack& aCallBack);

  // Between Load and Unload.
  TPluginManagerNotification* Notification() const { return fNotification.get(); }

  // The library's answer (library thread).
  void ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize);

 private:
  template <class F>
  int32_t Submit(const char* aOperation, const TPluginManagerReadyCallBack& aCallBack, F&& aCall);
  static void HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintPluginManager> fPlgManager;
  TPluginAnswers fAnswers{*this};
  TShellServices fServices;
  std::unique_ptr<TPluginManagerNotification> fNotification;
};

}  // namespace vm::typara
