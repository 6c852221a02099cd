/*
 * Deletes file records that nothing references and leftover cache files. TPruner creates the
 * worker suspended; its Start first runs the initial pruning on the calling thread and then lets
 * the thread run, so the worker's connection and lock client are not used by two threads at once.
 * The thread then repeats PruneResources, and each database deletion happens under the write lock
 * of the main database's synchroniser.
 */
#include "service/kerndale/pruner.h"

#include <filesystem>

#include "common/threading/mrewsync.h"
#include "platform/clock.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace {

// A resources row is referenced while an installed, loaded or indexed font names it.
constexpr std::string_view kNotReferenced =
    "NOT EXISTS (SELECT 1 FROM active_installed a WHERE a.resource_id = resources.id) "
    "AND NOT EXISTS (SELECT 1 FROM active_loaded l WHERE l.resource_id = resources.id) "
    "AND NOT EXISTS (SELECT 1 FROM fonts f WHERE f.resource_id = resources.id)";

}  // namespace

TPrunerWorker::TPrunerWorker(TMREWSynchronizer& aSync, std::string aCacheFolder)
    : TThreadEx(kClassName, true),
      NowUnix([] { return static_cast<int64_t>(platform::NowUnixMs() / 1000); }),
      fWakeEvent(std::make_unique<platform::Event>(false, false)),
      fSync(aSync.NewClient("TPruneThread")),
      fDBConn(TMainDBMgr::NewConnection("PruneThread")),
      fCacheFolder(std::move(aCacheFolder)) {}

// The thread has to end before the connection and the lock client go, since a running pass uses
// both.
TPrunerWorker::~TPrunerWorker() {
  Terminate();
  fWakeEvent->Set();
  TerminateAndWait();
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fSync.reset();
}

// Wakes Execute, which would otherwise sit out the rest of its hour before it saw the termination.
void TPrunerWorker::TerminatedSet() {
  TThreadEx::TerminatedSet();
  fWakeEvent->Set();
}

void TPrunerWorker::PerformInitialPruning(bool aFirstSessionRun) {
  if (aFirstSessionRun) FirstSessionRunPrune();
}

// The write lock covers the database part alone; the files are deleted after its release, so a
// slow folder holds up no other database user. If the deletion of records fails, the lock is given
// back and the cache files stay.
void TPrunerWorker::FirstSessionRunPrune() {
  fSync->BeginWrite(255, 100);
  try {
    PruneTempCache();
  } catch (...) {
    fSync->EndWrite();
    throw;
  }
  fSync->EndWrite();
  PruneCache();
}

void TPrunerWorker::PruneTempCache() {
  if (!fDBConn->Query("DELETE FROM resources WHERE cached = 'Y' AND " + std::string(kNotReferenced), nullptr))
    RaiseError("Failed to perform query: %s", {fDBConn->GetLastError()});
}

// A folder that is missing or cannot be read sets ec and ends the loop without an error.
// Subfolders, symbolic links and other extensions are left alone, and a file that cannot be
// deleted is logged while the loop goes on.
void TPrunerWorker::PruneCache() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(fCacheFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    if (it->path().extension() != ".dat") continue;
    std::error_code removeError;
    if (!fs::remove(it->path(), removeError)) LogWarning("Could not delete %s", {it->path().string()});
  }
}

void TPrunerWorker::PruneResources() {
  fSync->BeginWrite(255, 100);
  try {
    if (!fDBConn->TransactionBegin()) RaiseError("Failed to delete outdated resources: %s", {fDBConn->GetLastError()});
    auto q = fDBConn->NewQuery();
    // The comparison is strict: with a clock of 1700000000 the limit is 1699395200, and a record
    // touched at exactly that second stays.
    if (!q->Prepare("DELETE FROM resources WHERE available = 'N' AND touched < ?1 AND " + std::string(kNotReferenced)) ||
        !q->BindInt64(1, NowUnix() - kOutdatedSeconds) || !q->Execute(nullptr) || !fDBConn->TransactionCommit()) {
      // The error text is taken before the rollback, which could replace it, and the query is
      // released before its transaction is undone.
      const std::string error = fDBConn->GetLastError();
      q.reset();
      if (fDBConn->InTransaction()) fDBConn->TransactionRollback();
      RaiseError("Failed to delete outdated resources: %s", {error});
    }
  } catch (...) {
    fSync->EndWrite();
    throw;
  }
  fSync->EndWrite();
  ++fPasses;
}

void TPrunerWorker::Execute() {
  while (!CheckTerminated()) {
    // The wait comes first, so the first pass runs an hour after the start; the check behind it
    // keeps a wake-up for termination from starting another pass.
    fWakeEvent->Wait(kIntervalMs);
    if (CheckTerminated()) break;
    PruneResources();
  }
}

// ---------------------------------------------------------------------------------------------

TPruner::TPruner(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  if (aService.MainDBSync() == nullptr) RaiseError("Create: no main-database synchroniser");
  fWorker = TThreadEx::Create<TPrunerWorker>(*aService.MainDBSync(), CacheFolder());
}

TPruner::~TPruner() { fWorker.reset(); }

void TPruner::Start() {
  fWorker->PerformInitialPruning(Service().FirstSessionRun());
  fWorker->Start();
}

void TPruner::Stop() {
  fWorker->Terminate();
  fWorker->TerminateAndWait();
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_pruner, vm::TPruner, vm::kmsPruner)
