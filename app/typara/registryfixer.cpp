/*
 * Tells the user about newly found registry issues and carries requests for the issue list to the
 * service. The module creates the notification object in Load, but that object ignores events
 * until the first settings report initializes it. An issue id the user has reacted to is saved in
 * the settings, so the same finding is not announced again after a restart. List and rescan
 * requests share one answer path, where the request id tells them apart.
 */
#include "app/typara/registryfixer.h"

namespace vm::typara {

namespace {
constexpr const char* kSyncName = "TViewGenerator.RequestReady";
constexpr const char* kSection = "registryfixer";
constexpr const char* kLastIssueKey = "lastissueid";
}  // namespace

// Returns string literals, which the caller must not free; an unlisted type gives a placeholder
// instead of an error.
const char* RegistryIssueActionText(int32_t aIssueType) {
  switch (aIssueType) {
    case 0:
    case 1:
    case 2:
    case 5: return "Remove from registry";
    case 3: return "Remove duplicate";
    case kIssueReplaceForLocal: return "Replace for local font";
    default: return "<unknown>";
  }
}

// ---------------------------------------------------------------------------------------------

TRegistryFixerNotification::TRegistryFixerNotification(const TShellServices& aServices, TAbstractSettings* aSettings)
    : fServices(aServices), fCurrent(aServices), fSettings(aSettings) {
  // Subscribed from construction on, though IssuesChanged does nothing before Initialize. The
  // destructor must name the same method and object to unsubscribe.
  if (fServices.Events)
    fServices.Events->AddRegistryIssuesChangeNotifier(
        TRegistryIssuesEvent::Of<&TRegistryFixerNotification::IssuesChanged>(this));
}

TRegistryFixerNotification::~TRegistryFixerNotification() {
  if (fServices.Events)
    fServices.Events->RemoveRegistryIssuesChangeNotifier(
        TRegistryIssuesEvent::Of<&TRegistryFixerNotification::IssuesChanged>(this));
  // The notice's handlers capture this object, so the notice must not outlive it. The exchange
  // zeroes the id before CancelNotice runs.
  if (fNoticeId != 0 && fServices.Notices) fServices.Notices->CancelNotice(std::exchange(fNoticeId, 0));
}

void TRegistryFixerNotification::Initialize() {
  // The settings hold a signed integer, and the casts keep all 32 bits: id 3000000000 is stored as
  // -1294967296 and reads back as 3000000000.
  fLastActionId = fSettings ? static_cast<uint32_t>(fSettings->ReadInteger(kSection, kLastIssueKey, 0)) : 0;
  fInitialized = true;
}

std::string TRegistryFixerNotification::Message() const {
  return SafeFormat(fNewIssueCount == 1 ? "Typara has detected %u registry issue" : "Typara has detected %u registry issues",
                    {fNewIssueCount});
}

void TRegistryFixerNotification::Acknowledge() {
  fLastActionId = fLastIssueId;
  if (fSettings) fSettings->WriteInteger(kSection, kLastIssueKey, static_cast<int32_t>(fLastActionId));
}

void TRegistryFixerNotification::IssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  // Ids are compared for equality only, so a lower id also counts as news. Returning before
  // fLastIssueId is set lets an id that arrived too early be announced later.
  if (!fInitialized || aLastIssueId == fLastIssueId || aLastIssueId == fLastActionId || aTotalIssues == 0) return;
  fLastIssueId = aLastIssueId;
  fNewIssueCount = aTotalIssues;
  // With notices switched off the id is still acknowledged, so switching them on later does not
  // bring up this old finding.
  if (fSettings && !fSettings->ReadBool("notifications", "registryissues", true)) {
    Acknowledge();
    return;
  }
  if (fServices.Notices == nullptr) return;
  // One notice serves all changes: while it is open, only its count is rewritten.
  if (fNoticeId != 0) {
    fServices.Notices->UpdateNotice(fNoticeId, Message());
    return;
  }
  TNotice notice;
  notice.Style = TNoticeStyle::nsWarning;
  notice.Message = Message();
  notice.Buttons = NoticeButtons({TNoticeButton::nbDefault, TNoticeButton::nbSettings, TNoticeButton::nbCancel,
                                  TNoticeButton::nbClose, TNoticeButton::nbBar});
  notice.DefaultText = "Fix Now...";
  notice.CancelText = "Ignore";
  notice.OnClick = [this](TNoticeButton aButton, bool& aClose) { Clicked(aButton, aClose); };
  // Without this reset the next change would update a notice that no longer exists instead of
  // showing a new one.
  notice.OnDestroying = [this] { fNoticeId = 0; };
  fNoticeId = fServices.Notices->ShowNotice(std::move(notice));
}

void TRegistryFixerNotification::Clicked(TNoticeButton aButton, bool& aClose) {
  // Every button acknowledges, even the one that only opens the settings.
  Acknowledge();
  if (aButton == TNoticeButton::nbDefault) {
    aClose = false;
    // Taken down before the fixer starts, which is why aClose asks for no second closing.
    if (fNoticeId != 0) fServices.Notices->CancelNotice(fNoticeId);
    if (fCurrent.Actions) fCurrent.Actions->ExecuteRegistryFixer();
  } else if (aButton == TNoticeButton::nbSettings) {
    if (fCurrent.Actions) fCurrent.Actions->ShowWarningsAndNotificationsOptions();
    // Read again after the options call, so that switching the warning off there also closes this
    // notice.
    if (fSettings && !fSettings->ReadBool("notifications", "registryissues", true)) aClose = true;
  }
}

// ---------------------------------------------------------------------------------------------

TTyparaRegistryFixer::TTyparaRegistryFixer(std::function<TAbstractSettings*()> aSettings)
    : fSettings(std::move(aSettings)) {}

// Covers a module destroyed without Unload; after Unload the pointer is already empty and this
// does nothing.
TTyparaRegistryFixer::~TTyparaRegistryFixer() { fIssueNotification.reset(); }

void TTyparaRegistryFixer::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintRegistryFixer, fRegistryFixer);
  // The settings are fetched at this point through the function given to the constructor; without
  // one the notification works with null settings and its defaults.
  fIssueNotification = std::make_unique<TRegistryFixerNotification>(fServices, fSettings ? fSettings() : nullptr);
}

void TTyparaRegistryFixer::SettingsChanged() {
  // Each settings report reloads the acknowledged id. Before Load and after Unload there is
  // nothing to initialize.
  if (fIssueNotification) fIssueNotification->Initialize();
}

void TTyparaRegistryFixer::Stop() { fAnswers.Abort({}); }

void TTyparaRegistryFixer::Unload() {
  fIssueNotification.reset();
  fRegistryFixer.reset();
}

int32_t TTyparaRegistryFixer::RequestIssueList(const TRegistryFixerReadyCallBack& aCallBack) {
  IGlintRegistryFixer* fixer = Bound(fRegistryFixer, "RequestIssueList");
  // The lambda makes the library call and returns its request id, under which ListReady later
  // hands in the answer.
  const int32_t id = fAnswers.Submit(aCallBack, [&] { return fixer->IRequestList(&HandleListReady, this); });
  Log("Requested registry issue list. RequestId: %d", {id});
  return id;
}

int32_t TTyparaRegistryFixer::ReScanForIssues(const TRegistryFixerReadyCallBack& aCallBack) {
  IGlintRegistryFixer* fixer = Bound(fRegistryFixer, "ReScanForIssues");
  const int32_t id = fAnswers.Submit(aCallBack, [&] { return fixer->IReScanForIssues(&HandleListReady, this); });
  Log("Requested registry rescan. RequestId: %d", {id});
  return id;
}

void TTyparaRegistryFixer::AbortRequests(const TRegistryFixerReadyCallBack& aCallBack) {
  // Stop passes an empty callback to abort without naming a caller, so an empty one from a caller
  // must not get through here.
  if (aCallBack) fAnswers.Abort(aCallBack);
}

void TTyparaRegistryFixer::HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  // The user data is the module pointer passed with both kinds of request.
  static_cast<TTyparaRegistryFixer*>(aUserData)->ListReady(aRequestId, aData, aDataSize);
}

void TTyparaRegistryFixer::ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  // Both kinds of answer are read with the same issue columns; the lambda takes over the result
  // set and passes its ownership on to KeepSetOf.
  fAnswers.Ready(aRequestId, aData, aDataSize, kSyncName,
                 [](TTyparaRegistryFixerReadyParms& aParms, std::unique_ptr<TVirtualResultSet> aSet) {
                   return KeepSetOf(aParms, std::move(aSet), kRegistryIssueColumns);
                 });
}

}  // namespace vm::typara
