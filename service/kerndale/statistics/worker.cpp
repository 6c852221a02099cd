/*
 * Counts active and available fonts on its own thread, once at the start and again after each
 * wake, and hands both figures to the status object when one is set. Both counts are read inside
 * one read section, so a writer using the same synchroniser cannot change the tables between them.
 */
#include "service/kerndale/statistics/worker.h"

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

TStatisticsWorkerThread::TStatisticsWorkerThread(TMREWSynchronizer* aSync) : TThreadEx("TStatisticsWorkerThread", true) {
  if (aSync == nullptr) RaiseError("Create: no database synchroniser");
  fDBConn = TMainDBMgr::NewConnection("TStatisticsWorkerThread");
  fDBSync = aSync->NewClient("TStatisticsWorkerThread");
  fSelFontCount = fDBConn->NewQuery();
  fSelActiveCount = fDBConn->NewQuery();
  if (!fSelFontCount->Prepare("SELECT COUNT(*) FROM fonts WHERE available = 'Y'") ||
      !fSelActiveCount->Prepare(
          "SELECT (SELECT COUNT(*) FROM fonts WHERE loaded = 'Y') + (SELECT COUNT(*) FROM active_unknown)"))
    RaiseError(std::string());
}

TStatisticsWorkerThread::~TStatisticsWorkerThread() {
  TerminateAndWait();
  fSelFontCount.reset();
  fSelActiveCount.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TStatisticsWorkerThread::UpdateStatistics() {
  int32_t counts[2] = {0, 0};
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(10, 10);
  std::string error;
  int i = 0;
  // The order of this list fixes the slots: the active count lands in counts[0], the available
  // count in counts[1]. With 7 loaded and 2 unknown fonts, counts[0] is 9.
  for (TDBQuery* q : {fSelActiveCount.get(), fSelFontCount.get()}) {
    rs->Clear();
    if (!q->Execute(rs.get())) {
      error = fDBConn->GetLastError();
      break;
    }
    TDBRow* row = nullptr;
    counts[i++] = rs->FetchRow(row) ? row->FieldByIndex(0)->AsInteger() : 0;
  }
  // Read access ends before the error is raised, so a failed query does not keep writers out.
  fDBSync->EndRead();
  if (!error.empty()) RaiseError("Failed to execute query: %s", {error});
  fActive = counts[0];
  fFonts = counts[1];
  if (auto* s = fStatus.load()) s->SetLibraryStats(counts[0], counts[1]);
  ++fUpdates;
}

void TStatisticsWorkerThread::Execute() {
  while (!CheckTerminated()) {
    UpdateStatistics();
    fWakeEvent.Wait(INFINITE);
  }
}

}  // namespace vm
