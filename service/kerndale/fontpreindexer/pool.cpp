#include "service/kerndale/fontpreindexer/pool.h"

#include "common/threading/mrewsync.h"
#include "common/utils/garbagecollector.h"
#include "platform/clock.h"
#include "service/db.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcegrabber.h"

namespace vm {

namespace {
// Error rows are looked up whatever their availability: an unchanged file that failed to index is
// known by its row even after a refresh marked the row unavailable, and the commit makes it
// available again with the walk's stamp instead of handing the file to the indexer, which would
// write the row after the folder's completion. Resource rows come first, then available rows.
constexpr std::string_view kLookup =
    "SELECT 'res', id, collection_id, file_size, file_modified, file_created, available, touched FROM resources "
    "WHERE file_path_id = :file_path_id AND signature3 = :signature3 AND file_full_name = :file_full_name "
    "AND available = 'Y' "
    "UNION ALL "
    "SELECT 'err', id, -1, file_size, file_modified, file_created, available, touched FROM resources_error "
    "WHERE file_path_id = :file_path_id AND signature3 = :signature3 AND file_full_name = :file_full_name "
    "ORDER BY 1 DESC, 7 DESC, 2";
}  // namespace

TFontPreIndexerJobData::TFontPreIndexerJobData(int32_t aIndex) {
  fDBConn = TMainDBMgr::NewConnection("TFontPreIndexer:%d", {aIndex});
  fQuery = fDBConn->NewQuery();
  if (!fQuery->Prepare(kLookup)) RaiseError("Create: Query prepare failed: %s", {fDBConn->GetLastError()});
  fResult = fDBConn->NewResultSet();
}

TFontPreIndexerJobData::~TFontPreIndexerJobData() {
  fResult.reset();
  fQuery.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TFontPreIndexerJob::BeforeExecute(uint32_t aWorkerId) { fJobData = &fPool.JobData(aWorkerId); }

void TFontPreIndexerJob::Execute(uint32_t) {
  if (dynamic_cast<TPreIndexerNotification*>(fIndexData.get()) != nullptr) {
    fResult = jrFolderFinished;
    return;
  }
  if (fIndexData->fResInfo.empty()) RaiseError("No resources? WTF?");
  fResult = jrNotIndexed;
  for (auto& res : fIndexData->fResInfo) {
    TDBQuery& q = *fJobData->fQuery;
    q.BindInteger(res->fPathId);
    q.BindInteger(static_cast<int32_t>(Signature3OfResource(*res)));
    q.BindText(res->fFileUpName);
    if (!q.Execute(fJobData->fResult.get()))
      RaiseError("Failed to select resource in database! %s", {fJobData->fDBConn->GetLastError()});
    TDBResultSet& rs = *fJobData->fResult;
    const int32_t rows = rs.NumRows();
    if (rows == 0) {
      fResult = jrNotIndexed;
      return;
    }
    // Known when one of the rows has the file's size and times (a negative stored value never
    // matches); an error row that matches leaves no resources row to refresh.
    bool known = false;
    for (int32_t i = 0; i < rows && !known; ++i) {
      TDBRow* row = nullptr;
      rs.SelectRow(i);
      if (!rs.FetchRow(row)) break;
      const int64_t size = row->FieldByIndex(3)->AsInt64();
      const int64_t modified = row->FieldByIndex(4)->AsInt64();
      const int64_t created = row->FieldByIndex(5)->AsInt64();
      if (size >= 0 && modified >= 0 && created >= 0 && size == static_cast<int64_t>(res->fSize) &&
          modified == static_cast<int64_t>(res->fModified) && created == static_cast<int64_t>(res->fCreated)) {
        known = true;
        const bool resource = row->FieldByIndex(0)->AsWideString() == "res";
        res->fResId = resource ? static_cast<int32_t>(row->FieldByIndex(1)->AsInt64()) : 0;
        if (!resource) fKnownErrorIds.push_back(static_cast<int32_t>(row->FieldByIndex(1)->AsInt64()));
      }
    }
    if (!known) {
      fResult = jrChangedIndexed;
      return;
    }
    fResult = jrAlreadyIndexed;
  }
}

TFontPreIndexerPool::TFontPreIndexerPool(TMREWSynchronizer* aSync) : TThreadPool(kPoolSize, 0, kClassName) {
  if (aSync != nullptr) fMainDBSync = aSync->NewClient("TFontPreIndexer");
  for (uint32_t i = 0; i < kPoolSize; ++i) fJobData.push_back(std::make_unique<TFontPreIndexerJobData>(static_cast<int32_t>(i)));
  fDBConn = TMainDBMgr::NewConnection("TFontPreIndexer");
  fUpdResource = fDBConn->NewQuery();
  if (!fUpdResource->Prepare("UPDATE resources SET available = 'Y', touched = MAX(IFNULL(touched, 0), :touched) WHERE id = :id"))
    RaiseError("Create: Query prepare failed: %s", {fDBConn->GetLastError()});
  fUpdError = fDBConn->NewQuery();
  if (!fUpdError->Prepare(
          "UPDATE resources_error SET available = 'Y', touched = MAX(IFNULL(touched, 0), :touched) WHERE id = :id"))
    RaiseError("Failed to prepare query: %s", {fDBConn->GetLastError()});
  fUpdFolder = fDBConn->NewQuery();
  if (!fUpdFolder->Prepare(
          "UPDATE resource_paths SET touched = MAX(IFNULL(touched, 0), :touched), available = 'Y', flags_1 = flags_1 | 5 WHERE id = :id"))
    RaiseError("Create: Query prepare failed: %s", {fDBConn->GetLastError()});
}

TFontPreIndexerPool::~TFontPreIndexerPool() {
  Shutdown();
  if (fReadAccess && fMainDBSync) fMainDBSync->EndRead();
  fReadAccess = false;
  fFiles.clear();
  fCommitList.clear();
  fJobData.clear();
  fUpdResource.reset();
  fUpdFolder.reset();
  fUpdError.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TFontPreIndexerPool::SetServiceObjects(TFontPreIndexerStatus* aStatus, TResourceGrabber* aResGrabber) {
  fStatus = aStatus;
  fResGrabber = aResGrabber;
}

void TFontPreIndexerPool::HandFilesToGrabber() {
  if (!fFiles.empty()) {
    if (fResGrabber != nullptr)
      fResGrabber->AddFontIndexData(fFiles);
    else
      LogWarning("No resource grabber: %d files dropped", {static_cast<int32_t>(fFiles.size())});
    fFiles.clear();
  }
  fCommitTime = platform::TickMs();
}

void TFontPreIndexerPool::FreeJob(TPoolJob* aJob) {
  std::unique_ptr<TFontPreIndexerJob> job(static_cast<TFontPreIndexerJob*>(aJob));
  switch (job->fResult) {
    case jrAlreadyIndexed:
      if (fStatus) fStatus->UpdateKnown();
      for (auto& res : job->fIndexData->fResInfo)
        if (res->fResId > 0) fCommitList.push_back(std::make_unique<TFileCommitItem>(res->fResId, job->fIndexData->fTouchTime));
      for (int32_t id : job->fKnownErrorIds)
        fCommitList.push_back(std::make_unique<TErrorCommitItem>(id, job->fIndexData->fTouchTime));
      break;
    case jrFolderFinished:
      if (fStatus) fStatus->UpdateFoldersKnown();
      fCommitList.push_back(std::make_unique<TCommitItem>(job->fIndexData->fResourceId, job->fIndexData->fTouchTime));
      break;
    case jrNotIndexed:
    case jrChangedIndexed:
      if (fStatus) fStatus->UpdateUnknown();
      if (job->fResult == jrChangedIndexed) job->fIndexData->fMarkedDirty = true;
      fFiles.push_back(std::move(job->fIndexData));
      if (fFiles.size() >= kGrabberBatch || static_cast<uint32_t>(platform::TickMs() - fCommitTime) > kGrabberMs)
        HandFilesToGrabber();
      break;
  }
}

void TFontPreIndexerPool::PoolActivated() {
  // Starting the pool without work (the module's start) begins no busy period.
  if (JobCount() > 0 && fStatus) fStatus->SetActive(true);
}

void TFontPreIndexerPool::PoolStarted() {
  if (fMainDBSync && !fReadAccess) fMainDBSync->BeginRead(10, 50);
  fReadAccess = true;
  if (fStatus) fStatus->SetActive(true);
  fCommitTime = platform::TickMs();
}

bool TFontPreIndexerPool::CommitPending() {
  if (fCommitList.empty()) return true;
  if (!fDBConn->TransactionBegin()) {
    LogError("Commit: cannot begin a transaction: %s", {fDBConn->GetLastError()});
    return false;
  }
  try {
    for (const auto& item : fCommitList) {
      TDBQuery& q = dynamic_cast<TFileCommitItem*>(item.get()) != nullptr    ? *fUpdResource
                    : dynamic_cast<TErrorCommitItem*>(item.get()) != nullptr ? *fUpdError
                                                                             : *fUpdFolder;
      q.BindInt64(item->fTouched);
      q.BindInteger(item->fResId);
      if (!q.Execute(nullptr)) RaiseError("Query Error: %s", {fDBConn->GetLastError()});
    }
    if (!fDBConn->TransactionCommit()) RaiseError("Query Error: %s", {fDBConn->GetLastError()});
    fCommitList.clear();
    return true;
  } catch (const std::exception& e) {
    LogError("Commit failed, kept for the next pass: %s", {e.what()});
    fDBConn->TransactionRollback();
    return false;
  }
}

void TFontPreIndexerPool::PoolFinished() {
  HandFilesToGrabber();
  if (fMainDBSync) {
    if (fReadAccess) fMainDBSync->EndRead();
    fReadAccess = false;
    fMainDBSync->BeginWrite(1, 30);
  }
  fReadAccess = false;
  CommitPending();
  if (fMainDBSync) fMainDBSync->EndWrite();
  if (fStatus) WhenNoJobWaits([&] { fStatus->SetActive(false); });
}

void TFontPreIndexerPool::PoolTerminated() {
  if (fReadAccess && fMainDBSync) fMainDBSync->EndRead();
  fReadAccess = false;
}

}  // namespace vm
