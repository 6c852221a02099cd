#pragma once
// The registry fixer module: owns the worker that finds registry issues (registryfixer/worker.h)
// and answers the list of open issues and requests for a scan now. Fixing is the font operator's.
#include <memory>
#include <mutex>

#include "service/kerndale/modules.h"
#include "service/kerndale/registryfixer/worker.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TFontStatusMonitor;
class TMREWSClient;

VM_EXCEPTION(ERegistryFixerException, Exception);

class TRegistryFixerModule : public TKerndaleModule {
  VM_CLASS(TRegistryFixerModule, ERegistryFixerException)
  std::string_view LogTagName() const override { return "Modules.RegistryFixer"; }

  // How long UpdateNowAndWaitFor waits for a scan at most.
  static constexpr uint32_t kScanWaitMs = 120000;

  explicit TRegistryFixerModule(TKerndaleInstance& aService);
  ~TRegistryFixerModule() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  // Open issues (status 0): id, status, issuetype, errormsg, collection_id, fontname, regkey,
  // regpath, inserted. The caller owns the result.
  std::unique_ptr<TDBResultSet> GetIssueList();
  void UpdateNow() { fWorker->UpdateNow(); }
  bool UpdateNowAndWaitFor(uint32_t aTimeoutMs = kScanWaitMs) { return fWorker->UpdateNowAndWaitFor(aTimeoutMs); }
  uint32_t IssueCount() const { return fWorker->IssueCount(); }
  uint32_t LastIssueId() const { return fWorker->LastIssueId(); }
  TRegistryFixerWorker& Worker() { return *fWorker; }

 private:
  TFontStatusMonitor* fStatusMonitor = nullptr;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TRegistryFixerWorker> fWorker;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::mutex fLock;  // one issue list at a time
  std::unique_ptr<TDBQuery> fSelRegIssues;
};

}  // namespace vm
