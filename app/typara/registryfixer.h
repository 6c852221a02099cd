#pragma once
// The registry fixer module: the service's list of problems in the system's font registration
// (missing, corrupt, duplicate or network files), and a new scan. Its notification announces new
// issues once each: the last issue id the user acted on is kept in the settings, so the same
// issues are not announced again, also after a restart.
//
// Threads: requests and the notification on the main thread; answers on a library thread, read
// there and handed to the caller's callback on the main thread (TListAnswers).
#include <cstdint>
#include <memory>

#include "app/typara/listanswers.h"
#include "app/typara/shellservices.h"
#include "clientlib/glintapi/registryfixer.h"
#include "common/utils/settings.h"

namespace vm::typara {

VM_EXCEPTION(ERegistryFixerException, ETyparaClientModuleException);

class TTyparaRegistryFixer;
using TTyparaRegistryFixerReadyParms = TListSetParms<TTyparaRegistryFixer>;
using TRegistryFixerAnswers = TListAnswers<TTyparaRegistryFixerReadyParms>;
using TRegistryFixerReadyCallBack = TRegistryFixerAnswers::TCallBack;

// Columns of the issue list.
enum TRegistryIssueColumn : int32_t {
  ricId = 0,
  ricStatus = 1,
  ricIssueType = 2,
  ricErrorMsg = 3,
  ricCollectionId = 4,
  ricFontName = 5,
  ricRegKey = 6,
  ricRegPath = 7,
  ricInserted = 8,
  kRegistryIssueColumns = 9,
};

// The action the dialog names for an issue type.
const char* RegistryIssueActionText(int32_t aIssueType);
// Issue type 4: the registered font is replaced by the collection it names.
inline constexpr int32_t kIssueReplaceForLocal = 4;

// Announces new registry issues on the notification bar.
class TRegistryFixerNotification {
 public:
  // Listens to registry issue changes from now on. aServices: the module's, which outlive the
  // notification (their actions may come later).
  TRegistryFixerNotification(const TShellServices& aServices, TAbstractSettings* aSettings);
  ~TRegistryFixerNotification();
  TRegistryFixerNotification(const TRegistryFixerNotification&) = delete;
  TRegistryFixerNotification& operator=(const TRegistryFixerNotification&) = delete;

  // Every settings change: reads the last acknowledged issue id; from the first call on, changes
  // are announced.
  void Initialize();
  // A registry issue change event (main thread).
  void IssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues);

  uint32_t NoticeId() const { return fNoticeId; }
  uint32_t LastActionId() const { return fLastActionId; }

 private:
  void Acknowledge();
  std::string Message() const;
  void Clicked(TNoticeButton aButton, bool& aClose);

  TShellServices fServices;
  // The module's services as they are now: the shared actions are handed over once the main
  // window's shared module exists, after the modules have started.
  const TShellServices& fCurrent;
  TAbstractSettings* fSettings;
  uint32_t fNoticeId = 0;
  uint32_t fNewIssueCount = 0;
  uint32_t fLastActionId = 0;
  uint32_t fLastIssueId = 0;
  bool fInitialized = false;
};

class TTyparaRegistryFixer : public TTyparaClientModule {
  VM_CLASS(TTyparaRegistryFixer, ERegistryFixerException)

  // aSettings: where the notification keeps its bookkeeping (the settings module's store once it
  // is loaded; may be null).
  explicit TTyparaRegistryFixer(std::function<TAbstractSettings*()> aSettings = {});
  ~TTyparaRegistryFixer() override;

  void SetServices(const TShellServices& aServices) { fServices = aServices; }

  void Load(IVMKDSClient* aClient) override;
  void SettingsChanged() override;
  void Stop() override;
  void Unload() override;

  int32_t RequestIssueList(const TRegistryFixerReadyCallBack& aCallBack);
  int32_t ReScanForIssues(const TRegistryFixerReadyCallBack& aCallBack);
  void AbortRequests(const TRegistryFixerReadyCallBack& aCallBack);

  TRegistryFixerNotification* Notification() const { return fIssueNotification.get(); }

  // The library's answer (library thread).
  void ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize);

 private:
  static void HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintRegistryFixer> fRegistryFixer;
  TRegistryFixerAnswers fAnswers{*this};
  std::function<TAbstractSettings*()> fSettings;
  TShellServices fServices;
  std::unique_ptr<TRegistryFixerNotification> fIssueNotification;
};

}  // namespace vm::typara
