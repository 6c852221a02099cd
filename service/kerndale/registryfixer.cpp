/*
 * Ties the scanning worker to the service's life cycle and reads the list of open issues. The
 * module has a connection, a lock client and a prepared query apart from the worker's, so a list
 * can be read from any thread while the worker keeps its own.
 */
#include "service/kerndale/registryfixer.h"

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontstatusmonitor.h"

namespace vm {

TRegistryFixerModule::TRegistryFixerModule(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  fDBSync = aService.MainDBSync()->NewClient("RegistryFixer");
  fDBConn = TMainDBMgr::NewConnection("RegistryFixer");
  fSelRegIssues = fDBConn->NewQuery();
  if (!fSelRegIssues->Prepare("SELECT id, status, issuetype, errormsg, collection_id, fontname, regkey, regpath, "
                              "inserted FROM registry_fixer_issues WHERE status = 0 ORDER BY id"))
    RaiseError("Failed to prepare query fSelIssues: " + fDBConn->GetLastError());
  fWorker = TThreadEx::Create<TRegistryFixerWorker>(aService.MainDBSync());
}

// The worker goes first, which ends its thread; the query is released before the connection it was
// prepared on is closed.
TRegistryFixerModule::~TRegistryFixerModule() {
  fWorker.reset();
  fSelRegIssues.reset();
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TRegistryFixerModule::Load() {
  fStatusMonitor = &Service().GetModule<TFontStatusMonitor>();
  fChangeNotifier = &Service().GetModule<TChangeNotifier>();
  fWorker->SetServiceModules(fChangeNotifier);
}

void TRegistryFixerModule::Start() { fWorker->Start(); }

void TRegistryFixerModule::Stop() { fWorker->TerminateAndWait(); }

// The worker gets a null notifier before the module forgets its own pointers; a scan after this
// point broadcasts nothing.
void TRegistryFixerModule::Unload() {
  fWorker->SetServiceModules(nullptr);
  fStatusMonitor = nullptr;
  fChangeNotifier = nullptr;
}

std::unique_ptr<TDBResultSet> TRegistryFixerModule::GetIssueList() {
  // Callers share one prepared query and one lock client, so they take turns.
  std::lock_guard g(fLock);
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(40, 20);
  // The outcome is kept until the read lock is released; raising at once would leave the lock
  // held.
  const bool ok = fSelRegIssues->Execute(rs.get());
  fDBSync->EndRead();
  if (!ok) RaiseError("Query execute failed: " + fDBConn->GetLastError());
  return rs;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_registryfixer, vm::TRegistryFixerModule, vm::kmsRegistryFixerModule)
