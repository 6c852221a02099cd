/*
 * Turns calls for the plug-in list, an install, an uninstall or an update into requests to the
 * bound service interface, and turns the rows of the answer into entries for the caller. The
 * request methods go through Submit, which ties the caller's callback to the request in fAnswers;
 * the answer comes back through the static HandleListReady to the module's ListReady, which reads
 * the rows. The notification uses the same path: its timer asks for the list, and its own
 * ListReady shows a notice when an entry can be updated. Load binds the interface that the
 * requests need.
 */
#include "app/typara/pluginmanager.h"

#include <charconv>

#include "common/utils/strings.h"

namespace vm::typara {

namespace {
constexpr const char* kSyncName = "TTyparaLibraryManager.RequestReady";

// Part 0 is the lowest 16 bits. aIndex must be 0 to 3, as a shift by 64 bits or more is undefined.
// For 0x50001 part 0 is 1 and part 1 is 5.
uint32_t Part(uint64_t aVersion, int aIndex) { return static_cast<uint32_t>((aVersion >> (16 * aIndex)) & 0xFFFF); }

// The whole text has to be a number: "12" gives 12, while "12a", " 12", an empty text or a value
// beyond int32_t gives 0.
int32_t IntegerText(const std::string& aText) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  return error == std::errc() && end == aText.data() + aText.size() ? value : 0;
}
}  // namespace

// The build is left out, so two versions that differ only there give the same text, although
// PluginVersionOrder tells them apart.
std::string PluginVersionText(uint64_t aVersion) {
  return std::to_string(Part(aVersion, 0)) + "." + std::to_string(Part(aVersion, 1)) + "." +
         std::to_string(Part(aVersion, 2));
}

// Raw values do not compare as versions, because the major part sits lowest: 1.5 is 0x50001 and
// 2.1 is 0x10002, so 1.5 would count as the newer. Reversed they are 0x0001000500000000 and
// 0x0002000100000000.
uint64_t PluginVersionOrder(uint64_t aVersion) {
  return (uint64_t{Part(aVersion, 0)} << 48) | (uint64_t{Part(aVersion, 1)} << 32) |
         (uint64_t{Part(aVersion, 2)} << 16) | Part(aVersion, 3);
}

// Fields are read by fixed position, the highest being 21, so a change of the column order has to
// be followed here and in kPluginListColumns.
TPluginManagerEntry TPluginManagerEntry::CreateFromRow(TDBRow& aRow) {
  auto field = [&](int32_t aIndex) { return aRow.GetFieldByIndex(aIndex); };
  TPluginManagerEntry e;
  e.ID = field(0)->GetAsInteger();
  e.Name = field(1)->GetAsWideString();
  e.Description = field(2)->GetAsWideString();
  e.ShortName = field(3)->GetAsWideString();
  e.Author = field(4)->GetAsWideString();
  e.IconIndex = IntegerText(field(5)->GetAsWideString());
  e.VerInstalled = field(6)->GetAsUInt64();
  e.VerInternet = field(7)->GetAsUInt64();
  e.VerDownload = field(8)->GetAsUInt64();
  e.Installed = field(11)->GetAsWideString() == "Y";
  e.ProdAvail = field(18)->GetAsWideString() == "Y";
  e.StatusCode = field(20)->GetAsInteger();
  e.StatusDate = field(21)->GetAsUInt64();
  // Uses the flags and versions read above. Installed 1.5.0 with download 2.1.0 can be updated;
  // equal versions cannot.
  e.CanUpdate = e.Installed && e.ProdAvail && PluginVersionOrder(e.VerInstalled) < PluginVersionOrder(e.VerDownload);
  return e;
}

bool TPluginManagerEntry::Busy() const {
  return StatusCode == static_cast<int32_t>(TPluginStatusCode::pscStatusInstalling) ||
         StatusCode == static_cast<int32_t>(TPluginStatusCode::pscStatusUninstalling);
}

// ---------------------------------------------------------------------------------------------

TPluginManagerNotification::TPluginManagerNotification(TTyparaPluginManager& aModule, const TShellServices& aServices)
    : fModule(aModule), fServices(aServices), fCurrent(aServices), fTimer(std::make_unique<app::TThreadedTimer>()) {
  // Interval and handler are set before the timer is enabled, because Check then runs on another
  // thread.
  fTimer->SetInterval(kCheckDelay);
  fTimer->SetOnTimer([this](app::TThreadedTimer*) { Check(); });
  fTimer->SetEnabled(true);
}

// The order matters: the timer goes first so that it cannot start another request, then open
// requests with this callback are aborted so that no answer reaches a destroyed object. A notice
// still shown is withdrawn last, since its handlers hold this.
TPluginManagerNotification::~TPluginManagerNotification() {
  Stop();
  fTimer.reset();
  fModule.AbortRequests(TPluginManagerReadyCallBack::Of<&TPluginManagerNotification::ListReady>(this));
  if (fNoticeId != 0 && fServices.Notices) fServices.Notices->CancelNotice(std::exchange(fNoticeId, 0));
}

void TPluginManagerNotification::Stop() {
  fTimer->SetOnTimer(nullptr);
  fTimer->SetEnabled(false);
}

void TPluginManagerNotification::Check() {
  fTimer->SetEnabled(false);
  // The tick has no caller that could handle an exception, so a failure is only logged. The timer
  // is already off, so the check is not repeated.
  try {
    fModule.RequestPluginList(TPluginManagerReadyCallBack::Of<&TPluginManagerNotification::ListReady>(this));
  } catch (const std::exception& e) {
    fModule.LogError(std::string("The plug-in update check could not ask for the list: ") + e.what());
  }
}

void TPluginManagerNotification::ListReady(TPluginManagerReadyParams* aParms, bool& aAccepted) {
  aAccepted = false;
  bool updates = false;
  for (const TPluginManagerEntry& e : aParms->fItemList) updates = updates || e.CanUpdate;
  // A non-zero id means that a notice is still shown, and a second one is not added.
  if (!updates || fServices.Notices == nullptr || fNoticeId != 0) return;
  TNotice notice;
  notice.Style = TNoticeStyle::nsInfo;
  notice.Message = "There are updates available for one or more installed plugins.";
  notice.Buttons = NoticeButtons({TNoticeButton::nbDefault, TNoticeButton::nbClose});
  notice.DefaultText = "More info...";
  notice.OnClick = [this](TNoticeButton aButton, bool& aClose) {
    if (aButton != TNoticeButton::nbDefault) return;
    aClose = false;
    if (fNoticeId != 0) fServices.Notices->CancelNotice(fNoticeId);
    // Read through fCurrent at the time of the click, because the copy in fServices dates from
    // Load and may still lack the actions.
    if (fCurrent.Actions) fCurrent.Actions->ExecutePlugins();
  };
  // Clearing the id lets ListReady show a notice again and keeps the destructor from cancelling
  // one that is gone.
  notice.OnDestroying = [this] { fNoticeId = 0; };
  fNoticeId = fServices.Notices->ShowNotice(std::move(notice));
}

// ---------------------------------------------------------------------------------------------

TTyparaPluginManager::TTyparaPluginManager() = default;

// The notification's destructor calls AbortRequests, so it has to run while fAnswers still exists.
TTyparaPluginManager::~TTyparaPluginManager() { fNotification.reset(); }

void TTyparaPluginManager::Load(IVMKDSClient* aClient) {
  // Bound before the notification is made, because that starts its timer at once and Check needs
  // the interface.
  BindInterface(aClient, IID_IGlintPluginManager, fPlgManager);
  fNotification = std::make_unique<TPluginManagerNotification>(*this, fServices);
}

void TTyparaPluginManager::Stop() {
  // The timer stops before the requests are aborted, so that it does not add a new one afterwards.
  if (fNotification) fNotification->Stop();
  fAnswers.Abort({});
}

void TTyparaPluginManager::Unload() {
  fPlgManager.reset();
  fNotification.reset();
}

// The interface is looked up before the callback is handed to fAnswers. aCall makes the service
// call and returns the request id.
template <class F>
int32_t TTyparaPluginManager::Submit(const char* aOperation, const TPluginManagerReadyCallBack& aCallBack, F&& aCall) {
  IGlintPluginManager* plugins = Bound(fPlgManager, aOperation);
  return fAnswers.Submit(aCallBack, [&] { return aCall(plugins); });
}

int32_t TTyparaPluginManager::RequestPluginList(const TPluginManagerReadyCallBack& aCallBack) {
  const int32_t id = Submit("RequestPluginList", aCallBack,
                            [&](IGlintPluginManager* p) { return p->IRequestList(&HandleListReady, this); });
  Log("Requested plugin list. RequestId: %d", {id});
  return id;
}

int32_t TTyparaPluginManager::InstallPlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId) {
  const int32_t id = Submit("InstallPlugin", aCallBack, [&](IGlintPluginManager* p) {
    return p->IInstallPlugin(aPluginId, &HandleListReady, this);
  });
  Log("Requested install of plugin %d. RequestId: %d", {aPluginId, id});
  return id;
}

int32_t TTyparaPluginManager::UnInstallPlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId) {
  const int32_t id = Submit("UnInstallPlugin", aCallBack, [&](IGlintPluginManager* p) {
    return p->IUnInstallPlugin(aPluginId, &HandleListReady, this);
  });
  Log("Requested uninstall of plugin %d. RequestId: %d", {aPluginId, id});
  return id;
}

int32_t TTyparaPluginManager::UpdatePlugin(const TPluginManagerReadyCallBack& aCallBack, int32_t aPluginId) {
  const int32_t id = Submit("UpdatePlugin", aCallBack, [&](IGlintPluginManager* p) {
    return p->IUpdatePlugin(aPluginId, &HandleListReady, this);
  });
  Log("Requested update of plugin %d. RequestId: %d", {aPluginId, id});
  return id;
}

void TTyparaPluginManager::AbortRequests(const TPluginManagerReadyCallBack& aCallBack) {
  // Stop passes an empty callback to abort without naming a caller, so an empty one from outside
  // is ignored here and cannot end the requests of others.
  if (aCallBack) fAnswers.Abort(aCallBack);
}

void TTyparaPluginManager::HandleListReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaPluginManager*>(aUserData)->ListReady(aRequestId, aData, aDataSize);
}

void TTyparaPluginManager::ListReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  fAnswers.Ready(aRequestId, aData, aDataSize, kSyncName,
                 [](TPluginManagerReadyParams& aParms, std::unique_ptr<TVirtualResultSet> aSet) -> std::string {
                   // Tested before the column count, so an answer without rows or columns is an
                   // empty list and not an error.
                   if (aSet->ColumnCount() == 0 || aSet->GetNumRows() == 0) return {};
                   // A narrower set is refused as a whole, before CreateFromRow reads past its
                   // end: 20 columns give the error text "it has 20 columns". An empty text means
                   // success.
                   if (aSet->ColumnCount() < kPluginListColumns)
                     return "it has " + std::to_string(aSet->ColumnCount()) + " columns";
                   TDBRow* row = nullptr;
                   while (aSet->FetchRow(row)) aParms.fItemList.push_back(TPluginManagerEntry::CreateFromRow(*row));
                   return {};
                 });
}

}  // namespace vm::typara
