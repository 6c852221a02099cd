#pragma once
// The registry fixer's worker: scans for problems with the fonts the system's font registration
// lists (faulty or missing files, installed but not loaded, registered twice, on the network) and
// keeps them as issues in registry_fixer_issues. A scan runs a minute after the start, then every
// five minutes and whenever woken, once the loaded fonts have been cross-matched.
//
// Installed-but-not-loaded issues are added at most three per scan, but issues already known are
// refreshed by every scan whatever the cap, so a known issue never disappears and comes back.
// Callers waiting for a scan are released after every wake-up (also when the scan is skipped) and
// at termination, and wait at most the time they give.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/threading/threadex.h"
#include "platform/event.h"
#include "service/kerndale/main.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(ERegistryFixerWorkerException, Exception);

// The registry key of an entry name: the text after a leading "[tag] ", else the name.
std::string RegistryKeyOfEntry(const std::string& aName);

class TRegistryFixerWorker : public TThreadEx {
  VM_CLASS(TRegistryFixerWorker, ERegistryFixerWorkerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.RegistryFixer.Worker"; }

  static constexpr int kMaxNewNotLoaded = 3;

  explicit TRegistryFixerWorker(TMREWSynchronizer* aSync);
  ~TRegistryFixerWorker() override;

  void SetServiceModules(TChangeNotifier* aChangeNotifier) { fChangeNotifier.store(aChangeNotifier); }
  void UpdateNow() { fWaitEvent.Set(); }
  // Wakes the worker and waits until it has finished a pass (a scan, or a skip before the loaded
  // fonts were cross-matched); false on time-out.
  bool UpdateNowAndWaitFor(uint32_t aTimeoutMs);
  // One scan on the calling thread (tests; the worker calls it too).
  void ScanForIssues();
  void ReadCounters();

  uint32_t LastIssueId() const { return fLastIssueId.load(); }
  uint32_t IssueCount() const { return fIssueCount.load(); }
  uint32_t Scans() const { return fScans.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, const char* aSQL);
  // True when the issue was new.
  bool Record(int32_t aType, int32_t aCollectionId, int32_t aResourceId, const std::string& aFontName,
              const std::string& aRegKey, const std::string& aRegPath, bool aMayAdd);
  void ScanForFontErrors();
  void ScanForInstalledNotLoaded();
  void ScanForDuplicates();
  void ScanForNetworkFonts();

  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TMREWSClient> fDBSync;
  platform::Event fWaitEvent{false, false};
  std::mutex fWaiterLock;  // one waiting caller at a time
  std::mutex fPassLock;    // guards fPasses
  std::condition_variable fPassCond;
  uint64_t fPasses = 0;
  uint32_t fCheckedStamp = 0;
  std::unique_ptr<TDBQuery> fInsNewIssue, fDelNonExisting, fSelDuplicate, fSelDuplicates, fSelFontErrors,
      fSelNetworkFonts, fSelNotLoaded, fUpdKnownIssue;
  std::atomic<uint32_t> fLastIssueId{0}, fIssueCount{0}, fScans{0};
  std::atomic<TChangeNotifier*> fChangeNotifier{nullptr};
};

}  // namespace vm
