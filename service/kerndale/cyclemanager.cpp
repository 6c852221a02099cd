#include "service/kerndale/cyclemanager.h"

#include <cmath>
#include <mutex>

#include "platform/clock.h"
#include "service/kerndale/changenotifier.h"

namespace vm {

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

void Section(std::string& aReport, std::string_view aName) {
  aReport += '[';
  aReport += aName;
  aReport += "]\r\n";
}

void Line(std::string& aReport, std::string_view aKey, std::string_view aValue) {
  aReport += aKey;
  aReport += '=';
  aReport += aValue;
  aReport += "\r\n";
}

void Line(std::string& aReport, std::string_view aKey, int64_t aValue) { Line(aReport, aKey, std::to_string(aValue)); }
void LineBool(std::string& aReport, std::string_view aKey, bool aValue) { Line(aReport, aKey, aValue ? "1" : "0"); }

// Rounds to the nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double aValue) { return static_cast<int32_t>(std::nearbyint(aValue)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCycleStatusObject

TCycleStatusObject::TCycleStatusObject(TCycleManager& aManager) : fManager(aManager) {}

TCycleStatusObject::~TCycleStatusObject() {
  if (fRegistered) fManager.UnRegisterStatusObject(*this);
}

void TCycleStatusObject::RegisterWithManager() {
  fManager.RegisterStatusObject(*this);
  fRegistered = true;
}

bool TCycleStatusObject::Active() const {
  TGuard guard(fManager.Lock());
  return fActive;
}

void TCycleStatusObject::SetActive(bool aValue) {
  TGuard guard(fManager.Lock());
  if (aValue == fActive) return;
  fActive = aValue;
  fManager.UpdateCycleState();
}

// ---------------------------------------------------------------------------------------------
// TFontLocatorProviderStatus

void TFontLocatorProviderStatus::SetActive(bool aValue) {
  if (fActive.exchange(aValue) == aValue) return;
  fManager.ProvidersChanged();
}

void TFontLocatorProviderStatus::SetShowStatus(bool aValue) {
  if (!aValue) return;
  fShowStatus = true;
  fManager.ProvidersChanged();
}

void TFontLocatorProviderStatus::AddFileFound() {
  Check(Active(), "TFontLocatorProviderStatus.AddFileFound while not active?!");
  fManager.AddFileFound();
}

void TFontLocatorProviderStatus::AddFilesFound(uint32_t aAmount) {
  Check(Active(), "TFontLocatorProviderStatus.AddFilesFound while not active?!");
  fManager.AddFilesFound(aAmount);
}

void TFontLocatorProviderStatus::AbortFile() { fManager.AbortFile(); }
void TFontLocatorProviderStatus::AbortFiles(uint32_t aAmount) { fManager.AbortFiles(aAmount); }
void TFontLocatorProviderStatus::AddFolderFound() { fManager.AddFolderFound(); }

// ---------------------------------------------------------------------------------------------
// TFontLocatorStatus

TFontLocatorStatus::TFontLocatorStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

TFontLocatorStatus::~TFontLocatorStatus() = default;

TFontLocatorProviderStatus& TFontLocatorStatus::GetNewProviderStatus() {
  TGuard guard(fManager.Lock());
  fProviderStatus.push_back(std::make_unique<TFontLocatorProviderStatus>(*this));
  return *fProviderStatus.back();
}

void TFontLocatorStatus::ProvidersChanged() {
  // Locked, so that two providers changing at once cannot leave a stale answer behind.
  TGuard guard(fManager.Lock());
  bool anyActive = false;
  bool anyShow = false;
  for (const auto& provider : fProviderStatus) {
    anyActive = anyActive || provider->Active();
    anyShow = anyShow || provider->ShowStatus();
  }
  if (anyShow) fShowStatus = true;
  SetActive(anyActive);
}

void TFontLocatorStatus::AddFilesFound(uint32_t aAmount) {
  TGuard guard(fManager.Lock());
  fFilesFound += static_cast<int32_t>(aAmount);
}

void TFontLocatorStatus::AbortFiles(uint32_t aAmount) {
  TGuard guard(fManager.Lock());
  fFilesFound -= static_cast<int32_t>(aAmount);
}

void TFontLocatorStatus::AddFolderFound() {
  TGuard guard(fManager.Lock());
  ++fFoldersFound;
}

int32_t TFontLocatorStatus::FilesFound() const {
  TGuard guard(fManager.Lock());
  return fFilesFound;
}

int32_t TFontLocatorStatus::FoldersFound() const {
  TGuard guard(fManager.Lock());
  return fFoldersFound;
}

bool TFontLocatorStatus::ShowStatus() const {
  TGuard guard(fManager.Lock());
  return fShowStatus;
}

void TFontLocatorStatus::AppendStatus(std::string& aReport) {
  Section(aReport, "locator");
  LineBool(aReport, "active", fActive);
  Line(aReport, "filesfound", fFilesFound);
  LineBool(aReport, "showstatus", fShowStatus);
}

void TFontLocatorStatus::NewCycleStarting() {
  fFilesFound = 0;
  fFoldersFound = 0;
  fShowStatus = false;
  for (auto& provider : fProviderStatus) provider->NewCycleStarting();
}

// ---------------------------------------------------------------------------------------------
// TFontPreIndexerStatus

TFontPreIndexerStatus::TFontPreIndexerStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

void TFontPreIndexerStatus::UpdateKnown() {
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontPreIndexerStatus.UpdateKnown while not active?!");
  ++fKnown;
}

void TFontPreIndexerStatus::UpdateUnknown() {
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontPreIndexerStatus.UpdateUnknown while not active?!");
  ++fUnKnown;
}

void TFontPreIndexerStatus::UpdateQueued(int32_t aQueue, int32_t aUnKnown) {
  TGuard guard(fManager.Lock());
  fQueued += aQueue;
  fUnKnown += aUnKnown;
}

void TFontPreIndexerStatus::UpdateFoldersKnown() {
  TGuard guard(fManager.Lock());
  ++fFoldersKnown;
}

int32_t TFontPreIndexerStatus::Queued() const {
  TGuard guard(fManager.Lock());
  return fQueued;
}
int32_t TFontPreIndexerStatus::Unknown() const {
  TGuard guard(fManager.Lock());
  return fUnKnown;
}
int32_t TFontPreIndexerStatus::Known() const {
  TGuard guard(fManager.Lock());
  return fKnown;
}
int32_t TFontPreIndexerStatus::FoldersKnown() const {
  TGuard guard(fManager.Lock());
  return fFoldersKnown;
}

void TFontPreIndexerStatus::AppendStatus(std::string& aReport) {
  Section(aReport, "preindexer");
  LineBool(aReport, "active", fActive);
  Line(aReport, "queued", fQueued);
  Line(aReport, "unknown", fUnKnown);
  Line(aReport, "known", fKnown);
}

void TFontPreIndexerStatus::NewCycleStarting() {
  fQueued = 0;
  fUnKnown = 0;
  fKnown = 0;
  fFoldersKnown = 0;
}

// ---------------------------------------------------------------------------------------------
// TFontIndexerStatus

TFontIndexerStatus::TFontIndexerStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

void TFontIndexerStatus::UpdateQueueCount(int32_t aQueued, int32_t aReQueued) {
  TGuard guard(fManager.Lock());
  fQueueCount += aQueued;
  fReQueueCount += aReQueued;
}

void TFontIndexerStatus::UpdateDupeCount(int32_t aDupes) {
  TGuard guard(fManager.Lock());
  fDupeCount += aDupes;
}

void TFontIndexerStatus::UpdateErrorCount(int32_t aErrors) {
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontIndexerStatus.UpdateErrorCount while not active?!");
  fErrorCount += aErrors;
}

void TFontIndexerStatus::UpdateFontCounts(int32_t aNewFonts, int32_t aNewResources) {
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontIndexerStatus.UpdateFontCounts while not active?!");
  fNewFonts += aNewFonts;
  fNewResources += aNewResources;
}

void TFontIndexerStatus::UpdateLastFont(const std::string& aFontName, int32_t aIcon) {
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontIndexerStatus.UpdateLastFont while not active?!");
  fLastFontName = aFontName;
  fLastFontIcon = aIcon;
}

void TFontIndexerStatus::UpdateTimePeriod(int32_t aPeriodTime, int64_t aPeriodSize) {
  (void)aPeriodTime;
  (void)aPeriodSize;
  TGuard guard(fManager.Lock());
  Check(fActive, "TFontIndexerStatus.UpdateTimePeriod while not active?!");
}

int32_t TFontIndexerStatus::ReQueueCount() const {
  TGuard guard(fManager.Lock());
  return fReQueueCount;
}

int32_t TFontIndexerStatus::TotalIndexed() const {
  TGuard guard(fManager.Lock());
  return fDupeCount + fErrorCount + fNewResources;
}

void TFontIndexerStatus::AppendStatus(std::string& aReport) {
  Section(aReport, "indexer");
  LineBool(aReport, "active", fActive);
  Line(aReport, "total", fQueueCount);
  Line(aReport, "newfonts", fNewFonts);
  Line(aReport, "newres", fNewResources);
  Line(aReport, "dupes", fDupeCount);
  Line(aReport, "errors", fErrorCount);
  Line(aReport, "lastfont", fLastFontName);
  Line(aReport, "lasticon", fLastFontIcon);
}

void TFontIndexerStatus::NewCycleStarting() {
  fLastFontName.clear();
  fLastFontIcon = -1;
  fDupeCount = 0;
  fErrorCount = 0;
  fNewResources = 0;
  fNewFonts = 0;
  fQueueCount = 0;
  fReQueueCount = 0;
}

// ---------------------------------------------------------------------------------------------
// TFontOperatorStatus

TFontOperatorStatus::TFontOperatorStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

void TFontOperatorStatus::Reset(uint32_t aQueueCount, uint32_t aFailCount, uint32_t aOperationId, uint8_t aOperation) {
  TGuard guard(fManager.Lock());
  fQueueCount = static_cast<int32_t>(aQueueCount);
  fFailCount = static_cast<int32_t>(aFailCount);
  fSucceedCount = 0;
  fLastFontName.clear();
  fLastFontIcon = 0;
  fOperation = aOperation;
  fOperationId = aOperationId;
  SetActive(true);
}

void TFontOperatorStatus::AddFailed(int32_t aAmount) {
  TGuard guard(fManager.Lock());
  Check(fActive, "AddFailed while not active?!");
  fFailCount += aAmount;
}

void TFontOperatorStatus::AddSucceeded(int32_t aAmount) {
  TGuard guard(fManager.Lock());
  Check(fActive, "AddSucceeded while not active?!");
  fSucceedCount += aAmount;
}

void TFontOperatorStatus::SetLastFont(const std::string& aName, int32_t aIcon) {
  TGuard guard(fManager.Lock());
  Check(fActive, "SetLastFont while not active?!");
  fLastFontName = aName;
  fLastFontIcon = static_cast<uint32_t>(aIcon);
}

int32_t TFontOperatorStatus::SucceedCount() const {
  TGuard guard(fManager.Lock());
  return fSucceedCount;
}

void TFontOperatorStatus::AppendStatus(std::string& aReport) {
  Section(aReport, "fontoperator");
  LineBool(aReport, "active", fActive);
  Line(aReport, "operation", static_cast<int64_t>(fOperation));
  Line(aReport, "numqueued", fQueueCount);
  Line(aReport, "numsucceeded", fSucceedCount);
  Line(aReport, "numfailed", fFailCount);
  Line(aReport, "lastfont", fLastFontName);
  Line(aReport, "lasticon", static_cast<int64_t>(fLastFontIcon));
  Line(aReport, "operationid", static_cast<int64_t>(fOperationId));
}

// ---------------------------------------------------------------------------------------------
// TResourceGrabberStatus, TFontStatisticsStatus

TResourceGrabberStatus::TResourceGrabberStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

TFontStatisticsStatus::TFontStatisticsStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) {
  RegisterWithManager();
}

void TFontStatisticsStatus::SetLibraryStats(int32_t aActiveCount, int32_t aFontCount) {
  TGuard guard(fManager.Lock());
  fActiveCount = aActiveCount;
  fFontCount = aFontCount;
}

void TFontStatisticsStatus::SetRegIssueStats(int32_t aLastIssueId, int32_t aIssueCount) {
  TGuard guard(fManager.Lock());
  fLastRegIssueId = aLastIssueId;
  fRegIssueCount = aIssueCount;
}

void TFontStatisticsStatus::AppendStatus(std::string& aReport) {
  Section(aReport, "statistics");
  Line(aReport, "fontcount", fFontCount);
  Line(aReport, "activecount", fActiveCount);
  Section(aReport, "registryfixer");
  Line(aReport, "issuecount", fRegIssueCount);
  Line(aReport, "lastissueid", fLastRegIssueId);
}

// ---------------------------------------------------------------------------------------------
// TCycleManager

TCycleManager::TCycleManager(TKerndaleInstance& aService) : TKerndaleModule(aService) {}

TCycleManager::~TCycleManager() { ConnectChangeNotifier(nullptr); }

uint32_t TCycleManager::GetTickCount() const { return static_cast<uint32_t>(platform::TickMs()); }

void TCycleManager::Load() { ConnectChangeNotifier(&fService.GetModule<TChangeNotifier>()); }

void TCycleManager::Unload() { ConnectChangeNotifier(nullptr); }

void TCycleManager::ConnectChangeNotifier(TChangeNotifier* aChangeNotifier) {
  const auto event = TRegistryIssuesChangedEvent::Of<&TCycleManager::RegistryIssuesChanged>(this);
  if (fChangeNotifier) fChangeNotifier->RemoveRegistryIssuesChangedNotifier(event);
  fChangeNotifier = aChangeNotifier;
  if (fChangeNotifier) fChangeNotifier->AddRegistryIssuesChangedNotifier(event);
}

void TCycleManager::RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues) {
  TGuard guard(Lock());
  fLastRegIssueId = static_cast<int32_t>(aLastIssueId);
  fRegIssueCount = static_cast<int32_t>(aTotalIssues);
  if (fFontStatStatus) fFontStatStatus->SetRegIssueStats(fLastRegIssueId, fRegIssueCount);
}

void TCycleManager::RegisterStatusObject(TCycleStatusObject& aObject) {
  TGuard guard(Lock());
  if (auto* o = dynamic_cast<TFontLocatorStatus*>(&aObject)) {
    fLocatorStatus = o;
  } else if (auto* o = dynamic_cast<TFontPreIndexerStatus*>(&aObject)) {
    fPreIdxStatus = o;
  } else if (auto* o = dynamic_cast<TFontIndexerStatus*>(&aObject)) {
    fIndexStatus = o;
  } else if (auto* o = dynamic_cast<TFontOperatorStatus*>(&aObject)) {
    fFontOpStatus = o;
  } else if (auto* o = dynamic_cast<TResourceGrabberStatus*>(&aObject)) {
    fResGrabStatus = o;
  } else if (auto* o = dynamic_cast<TFontStatisticsStatus*>(&aObject)) {
    fFontStatStatus = o;
    o->SetRegIssueStats(fLastRegIssueId, fRegIssueCount);
  } else {
    RaiseError("I am not familiar with CycleStatusObject \"%s\"", {aObject.ClassName()});
  }
}

void TCycleManager::UnRegisterStatusObject(TCycleStatusObject& aObject) {
  TGuard guard(Lock());
  TCycleStatusObject* object = &aObject;
  if (fLocatorStatus == object) fLocatorStatus = nullptr;
  if (fPreIdxStatus == object) fPreIdxStatus = nullptr;
  if (fIndexStatus == object) fIndexStatus = nullptr;
  if (fFontOpStatus == object) fFontOpStatus = nullptr;
  if (fResGrabStatus == object) fResGrabStatus = nullptr;
  if (fFontStatStatus == object) fFontStatStatus = nullptr;
}

void TCycleManager::UpdateCycleState() {
  TGuard guard(Lock());
  auto active = [](const TCycleStatusObject* aObject) { return aObject && aObject->fActive; };
  const bool cycleActive =
      active(fLocatorStatus) || active(fPreIdxStatus) || active(fIndexStatus) || active(fResGrabStatus);
  if (cycleActive == fCycleActive) return;
  fCycleActive = cycleActive;
  if (cycleActive) {
    fPrevCycleRemain = -1;
    for (TCycleStatusObject* object : std::initializer_list<TCycleStatusObject*>{
             fLocatorStatus, fPreIdxStatus, fIndexStatus, fFontOpStatus, fResGrabStatus, fFontStatStatus}) {
      if (object) object->NewCycleStarting();
    }
    for (int32_t i = 0; i < fStartEvents.Count(); ++i) fStartEvents.Items(i)();
    fCycleStarted = GetTickCount();
  } else {
    for (int32_t i = 0; i < fCompleteEvents.Count(); ++i) fCompleteEvents.Items(i)(fCycleId);
    ++fCycleId;
  }
}

void TCycleManager::RegisterCycleStart(const TOnCycleStartEvent& aCallback) {
  TGuard guard(Lock());
  fStartEvents.Add(aCallback);
}
void TCycleManager::UnRegisterCycleStart(const TOnCycleStartEvent& aCallback) {
  TGuard guard(Lock());
  fStartEvents.Remove(aCallback);
}
void TCycleManager::RegisterCycleComplete(const TOnCycleCompleteEvent& aCallback) {
  TGuard guard(Lock());
  fCompleteEvents.Add(aCallback);
}
void TCycleManager::UnRegisterCycleComplete(const TOnCycleCompleteEvent& aCallback) {
  TGuard guard(Lock());
  fCompleteEvents.Remove(aCallback);
}

uint32_t TCycleManager::CycleId() {
  TGuard guard(Lock());
  return fCycleId;
}

bool TCycleManager::CycleActive() {
  TGuard guard(Lock());
  return fCycleActive;
}

int32_t TCycleManager::ComputeEstimate(int32_t aTotal, int32_t aDone) {
  int32_t estimate = -1;
  if (aTotal <= 0 || aDone <= 0) return estimate;
  const double elapsed = static_cast<uint32_t>(GetTickCount() - fCycleStarted) / 1000.0;
  if (elapsed <= 5.0) return estimate;
  estimate = RoundEven(elapsed / aDone * (aTotal - aDone));
  const bool locatorActive = fLocatorStatus && fLocatorStatus->fActive;
  const bool preIdxActive = fPreIdxStatus && fPreIdxStatus->fActive;
  if (!locatorActive && !preIdxActive && fIndexStatus && fIndexStatus->fActive) {
    const int32_t indexed = fIndexStatus->TotalIndexed();
    if (indexed > 0) {
      const int64_t sum = int64_t(fLocatorStatus ? fLocatorStatus->FilesFound() : 0) + fIndexStatus->ReQueueCount() -
                          (fPreIdxStatus ? fPreIdxStatus->Known() : 0) - indexed;
      const int32_t remaining = static_cast<int32_t>(static_cast<uint32_t>(sum));
      const int32_t second = RoundEven(elapsed * remaining / indexed);
      if (second > estimate) estimate = second;
    }
  }
  if (estimate > 0 && fPrevCycleRemain > 0) estimate = RoundEven(fPrevCycleRemain * 0.9 + estimate * 0.1);
  fPrevCycleRemain = estimate;
  return estimate;
}

void TCycleManager::AbortLocatedFiles(uint32_t aAmount) {
  TGuard guard(Lock());
  if (fLocatorStatus) fLocatorStatus->AbortFiles(aAmount);
}

std::string TCycleManager::GetStatusReport() {
  TGuard guard(Lock());
  const int32_t filesFound = fLocatorStatus ? fLocatorStatus->FilesFound() : 0;
  const int32_t reQueued = fIndexStatus ? fIndexStatus->ReQueueCount() : 0;
  const int32_t indexed = fIndexStatus ? fIndexStatus->TotalIndexed() : 0;
  const int32_t known = fPreIdxStatus ? fPreIdxStatus->Known() : 0;
  const int32_t total = filesFound + reQueued;
  const int32_t done = indexed + known;

  fStringBuilder.clear();
  Section(fStringBuilder, "cycle");
  LineBool(fStringBuilder, "cycleactive", fCycleActive);
  Line(fStringBuilder, "cycleid", static_cast<int64_t>(fCycleId));
  Line(fStringBuilder, "cycletotal", total);
  Line(fStringBuilder, "cycledone", done);
  Line(fStringBuilder, "cycleestimate", ComputeEstimate(total, done));

  // A module that has freed its status object (or never made one) reports its zeros, so the
  // report always holds all seven sections.
  if (fLocatorStatus) {
    fLocatorStatus->AppendStatus(fStringBuilder);
  } else {
    Section(fStringBuilder, "locator");
    Line(fStringBuilder, "active", "0");
    Line(fStringBuilder, "filesfound", "0");
    Line(fStringBuilder, "showstatus", "0");
  }
  if (fPreIdxStatus) {
    fPreIdxStatus->AppendStatus(fStringBuilder);
  } else {
    Section(fStringBuilder, "preindexer");
    for (const char* key : {"active", "queued", "unknown", "known"}) Line(fStringBuilder, key, "0");
  }
  if (fIndexStatus) {
    fIndexStatus->AppendStatus(fStringBuilder);
  } else {
    Section(fStringBuilder, "indexer");
    for (const char* key : {"active", "total", "newfonts", "newres", "dupes", "errors"}) Line(fStringBuilder, key, "0");
    Line(fStringBuilder, "lastfont", "");
    Line(fStringBuilder, "lasticon", "0");
  }
  if (fFontOpStatus) {
    fFontOpStatus->AppendStatus(fStringBuilder);
  } else {
    Section(fStringBuilder, "fontoperator");
    for (const char* key : {"active", "operation", "numqueued", "numsucceeded", "numfailed"})
      Line(fStringBuilder, key, "0");
    Line(fStringBuilder, "lastfont", "");
    Line(fStringBuilder, "lasticon", "0");
    Line(fStringBuilder, "operationid", "0");
  }
  if (fFontStatStatus) {
    fFontStatStatus->AppendStatus(fStringBuilder);
  } else {
    Section(fStringBuilder, "statistics");
    Line(fStringBuilder, "fontcount", "0");
    Line(fStringBuilder, "activecount", "0");
    Section(fStringBuilder, "registryfixer");
    Line(fStringBuilder, "issuecount", fRegIssueCount);
    Line(fStringBuilder, "lastissueid", fLastRegIssueId);
  }
  std::string report = std::move(fStringBuilder);
  fStringBuilder.clear();
  return report;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_cyclemanager, vm::TCycleManager, vm::kmsCycleManager)
