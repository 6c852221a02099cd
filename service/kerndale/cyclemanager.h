#pragma once
// The cycle manager: follows the indexing cycle (the stretch of time in which the font locator,
// the pre-indexer, the indexer or the resource grabber is busy) through the status objects of
// those modules, resets their counters when a cycle starts, tells listeners when a cycle starts
// and completes, and writes the service's status report.
//
// The status objects of the modules live here too: TFontLocatorStatus with its
// TFontLocatorProviderStatus per provider, TFontPreIndexerStatus, TFontIndexerStatus,
// TFontOperatorStatus, TResourceGrabberStatus and TFontStatisticsStatus. Each module creates its
// object with the manager while it loads and frees it when it unloads; the object registers in
// its class's slot when made and leaves it when freed, so a report never reads a freed object (a
// missing object reports zeros).
//
// The report is an INI text with CR LF line ends and the sections [cycle], [locator],
// [preindexer], [indexer], [fontoperator], [statistics] and [registryfixer]. The registry-fixer
// figures are the last issue id and issue total of the change notifier's registry-issues
// broadcasts.
//
// Threads: the manager's module lock (re-entrant) guards every field of the manager and every
// counter of every status object; cycle listeners run with it held, on the thread whose SetActive
// changed the cycle state, and must not wait for a thread that updates a status object. The
// listener lists have no lock of their own: register and unregister only while no cycle can start
// or complete (module load and unload, thread start and end).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/lists/methodlist.h"
#include "service/kerndale/modules.h"

namespace vm {

VM_EXCEPTION(ECycleManagerException, EKerndaleModuleException);

class TCycleManager;
class TChangeNotifier;
class TFontLocatorStatus;

using TOnCycleStartEvent = TMethod<void()>;
using TOnCycleCompleteEvent = TMethod<void(uint32_t aCycleId)>;
using TCycleStartEvents = TMethodList<TOnCycleStartEvent>;
using TCycleCompleteEvents = TMethodList<TOnCycleCompleteEvent>;

class TCycleStatusObject : public TObjectEx {
  VM_CLASS(TCycleStatusObject, ECycleManagerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.CycleManager"; }

  ~TCycleStatusObject() override;
  TCycleStatusObject(const TCycleStatusObject&) = delete;
  TCycleStatusObject& operator=(const TCycleStatusObject&) = delete;

  bool Active() const;
  // Locked: a change lets the manager recompute the cycle state.
  virtual void SetActive(bool aValue);
  // Appends the object's sections to the report (called locked).
  virtual void AppendStatus(std::string& aReport) { (void)aReport; }
  // Resets the counters at the start of a cycle (called locked).
  virtual void NewCycleStarting() {}

  TCycleManager& Manager() const { return fManager; }

 protected:
  explicit TCycleStatusObject(TCycleManager& aManager);
  // Puts the object into its class's slot; called at the end of the constructor of each final
  // class. Raises "I am not familiar with CycleStatusObject "%s"" for any other class.
  void RegisterWithManager();

  TCycleManager& fManager;
  bool fActive = false;

 private:
  friend class TCycleManager;
  bool fRegistered = false;
};

// One per locator provider; keeps no counters of its own.
class TFontLocatorProviderStatus : public TObjectEx {
  VM_CLASS(TFontLocatorProviderStatus, ECycleManagerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.CycleManager"; }

  explicit TFontLocatorProviderStatus(TFontLocatorStatus& aManager) : fManager(aManager) {}

  bool Active() const { return fActive.load(); }
  bool ShowStatus() const { return fShowStatus.load(); }
  void SetActive(bool aValue);
  // Only true is taken; a new cycle clears it.
  void SetShowStatus(bool aValue);
  void NewCycleStarting() { fShowStatus = false; }

  void AddFileFound();
  void AddFilesFound(uint32_t aAmount);
  void AbortFile();
  void AbortFiles(uint32_t aAmount);
  void AddFolderFound();

 private:
  std::atomic<bool> fActive{false};
  std::atomic<bool> fShowStatus{false};
  TFontLocatorStatus& fManager;
};

class TFontLocatorStatus final : public TCycleStatusObject {
  VM_CLASS(TFontLocatorStatus, ECycleManagerException)

  explicit TFontLocatorStatus(TCycleManager& aManager);
  ~TFontLocatorStatus() override;

  // A new provider status, owned by this object.
  TFontLocatorProviderStatus& GetNewProviderStatus();

  void AddFileFound() { AddFilesFound(1); }
  void AddFilesFound(uint32_t aAmount);
  void AbortFile() { AbortFiles(1); }
  void AbortFiles(uint32_t aAmount);
  void AddFolderFound();

  int32_t FilesFound() const;
  int32_t FoldersFound() const;
  bool ShowStatus() const;

  void AppendStatus(std::string& aReport) override;
  void NewCycleStarting() override;

 private:
  friend class TFontLocatorProviderStatus;
  // Active when any provider is; ShowStatus when any provider's is (locked).
  void ProvidersChanged();

  int32_t fFilesFound = 0;
  int32_t fFoldersFound = 0;
  bool fShowStatus = false;
  std::vector<std::unique_ptr<TFontLocatorProviderStatus>> fProviderStatus;
};

class TFontPreIndexerStatus final : public TCycleStatusObject {
  VM_CLASS(TFontPreIndexerStatus, ECycleManagerException)

  explicit TFontPreIndexerStatus(TCycleManager& aManager);

  void UpdateKnown();
  void UpdateUnknown();
  void UpdateQueued(int32_t aQueue, int32_t aUnKnown);
  void UpdateFoldersKnown();

  int32_t Queued() const;
  int32_t Unknown() const;
  int32_t Known() const;
  int32_t FoldersKnown() const;

  void AppendStatus(std::string& aReport) override;
  void NewCycleStarting() override;

 private:
  int32_t fQueued = 0;
  int32_t fUnKnown = 0;
  int32_t fKnown = 0;
  int32_t fFoldersKnown = 0;
};

class TFontIndexerStatus final : public TCycleStatusObject {
  VM_CLASS(TFontIndexerStatus, ECycleManagerException)

  explicit TFontIndexerStatus(TCycleManager& aManager);

  void UpdateQueueCount(int32_t aQueued, int32_t aReQueued);
  void UpdateDupeCount(int32_t aDupes);
  void UpdateErrorCount(int32_t aErrors);
  void UpdateFontCounts(int32_t aNewFonts, int32_t aNewResources);
  void UpdateLastFont(const std::string& aFontName, int32_t aIcon);
  void UpdateTimePeriod(int32_t aPeriodTime, int64_t aPeriodSize);

  int32_t ReQueueCount() const;
  // Duplicates, errors and new resources.
  int32_t TotalIndexed() const;

  void AppendStatus(std::string& aReport) override;
  void NewCycleStarting() override;

 private:
  std::string fLastFontName;
  int32_t fLastFontIcon = 0;
  int32_t fDupeCount = 0;
  int32_t fErrorCount = 0;
  int32_t fNewResources = 0;
  int32_t fNewFonts = 0;
  int32_t fQueueCount = 0;
  int32_t fReQueueCount = 0;
};

class TFontOperatorStatus final : public TCycleStatusObject {
  VM_CLASS(TFontOperatorStatus, ECycleManagerException)

  explicit TFontOperatorStatus(TCycleManager& aManager);

  // A new request: counters from the arguments, then active. aOperation is the ordinal of the
  // font operator's operation.
  void Reset(uint32_t aQueueCount, uint32_t aFailCount, uint32_t aOperationId, uint8_t aOperation);
  void AddFailed(int32_t aAmount);
  void AddSucceeded(int32_t aAmount);
  void SetLastFont(const std::string& aName, int32_t aIcon);

  int32_t SucceedCount() const;

  void AppendStatus(std::string& aReport) override;

 private:
  int32_t fQueueCount = 0;
  int32_t fSucceedCount = 0;
  int32_t fFailCount = 0;
  std::string fLastFontName;
  uint32_t fLastFontIcon = 0;
  uint8_t fOperation = 0;
  uint32_t fOperationId = 0;
};

class TResourceGrabberStatus final : public TCycleStatusObject {
  VM_CLASS(TResourceGrabberStatus, ECycleManagerException)
  explicit TResourceGrabberStatus(TCycleManager& aManager);
};

class TFontStatisticsStatus final : public TCycleStatusObject {
  VM_CLASS(TFontStatisticsStatus, ECycleManagerException)

  explicit TFontStatisticsStatus(TCycleManager& aManager);

  void SetLibraryStats(int32_t aActiveCount, int32_t aFontCount);
  void SetRegIssueStats(int32_t aLastIssueId, int32_t aIssueCount);

  void AppendStatus(std::string& aReport) override;

 private:
  int32_t fActiveCount = 0;
  int32_t fFontCount = 0;
  int32_t fRegIssueCount = 0;
  int32_t fLastRegIssueId = 0;
};

class TCycleManager : public TKerndaleModule {
  VM_CLASS(TCycleManager, ECycleManagerException)
  std::string_view LogTagName() const override { return "Modules.CycleManager"; }

  explicit TCycleManager(TKerndaleInstance& aService);
  ~TCycleManager() override;

  // Load listens to the change notifier's registry-issues broadcasts; Unload stops.
  void Load() override;
  void Unload() override;
  // The listening itself (nullptr stops it); for Load/Unload and for tests without a running
  // instance.
  void ConnectChangeNotifier(TChangeNotifier* aChangeNotifier);

  // The whole report (UTF-8; the node sends it as UTF-16).
  std::string GetStatusReport();
  // Files that the locator found and that were dropped later (their library's scan was aborted):
  // they leave the cycle's total.
  void AbortLocatedFiles(uint32_t aAmount);

  void RegisterCycleStart(const TOnCycleStartEvent& aCallback);
  void UnRegisterCycleStart(const TOnCycleStartEvent& aCallback);
  void RegisterCycleComplete(const TOnCycleCompleteEvent& aCallback);
  void UnRegisterCycleComplete(const TOnCycleCompleteEvent& aCallback);

  uint32_t CycleId();
  bool CycleActive();

 protected:
  // The system tick count in milliseconds (a hook for tests).
  virtual uint32_t GetTickCount() const;

 private:
  friend class TCycleStatusObject;

  void RegisterStatusObject(TCycleStatusObject& aObject);
  void UnRegisterStatusObject(TCycleStatusObject& aObject);
  // Locked, after any status object's Active flag changed.
  void UpdateCycleState();
  int32_t ComputeEstimate(int32_t aTotal, int32_t aDone);
  void RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues);

  TCycleCompleteEvents fCompleteEvents;
  TCycleStartEvents fStartEvents;
  uint32_t fCycleId = 0;
  bool fCycleActive = false;
  uint32_t fCycleStarted = 0;
  int32_t fPrevCycleRemain = -1;
  TFontLocatorStatus* fLocatorStatus = nullptr;
  TFontPreIndexerStatus* fPreIdxStatus = nullptr;
  TFontIndexerStatus* fIndexStatus = nullptr;
  TFontOperatorStatus* fFontOpStatus = nullptr;
  TResourceGrabberStatus* fResGrabStatus = nullptr;
  TFontStatisticsStatus* fFontStatStatus = nullptr;
  // The registry fixer's figures, as last broadcast; handed to every statistics status.
  int32_t fLastRegIssueId = 0;
  int32_t fRegIssueCount = 0;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::string fStringBuilder;
};

}  // namespace vm
