/*
 * Compares the recorded font registrations with the font tables and keeps registry_fixer_issues in
 * step with them by marking and sweeping. Each scan takes a new stamp, Record puts it on every
 * issue found again or newly added, and rows left with another stamp are deleted at the end, all
 * in one transaction under the write lock. The thread runs a scan per wake-up and counts passes,
 * which is what waiting callers watch.
 */
#include "service/kerndale/registryfixer/worker.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"

namespace vm {

namespace {
// The scans here record types 0 to 4; the text is stored with the issue as its error message.
const char* IssueText(int32_t aType) {
  switch (aType) {
    case 0: return "Corrupt Font";
    case 1: return "File not found";
    case 2: return "Installed, but not loaded";
    case 3: return "Duplicate installed";
    case 4:
    case 5: return "Located on network";
    default: return "Unknown error";
  }
}
// A missing column and a NULL both give an empty text, so callers test for empty alone.
std::string Text(TDBRow* aRow, int aIndex) {
  TDBField* f = aRow->FieldByIndex(aIndex);
  return f == nullptr || f->IsNull() ? std::string() : f->AsWideString();
}
// A subquery pasted into the SQL text, so coll must be a string literal naming a column of the
// outer query. It joins the full names of a collection's fonts, meant in file index order: fonts A
// and B give "A & B". The aliases f2 and d2 keep it apart from the f and d outside.
#define NAMES_OF(coll) \
  "(SELECT group_concat(n, ' & ') FROM (SELECT d2.fullfontname AS n FROM fonts f2 JOIN fonts_data d2 ON d2.font_id = f2.id WHERE f2.collection_id = " coll " ORDER BY d2.file_index))"
}  // namespace

// For "[user] Arial" the bracket is found at 5 and the text from 7 on, "Arial", is returned. A
// name without "] " after its opening bracket, such as "[x]Arial", comes back unchanged.
std::string RegistryKeyOfEntry(const std::string& aName) {
  if (aName.starts_with("[")) {
    const size_t at = aName.find("] ", 1);
    if (at != std::string::npos) return aName.substr(at + 2);
  }
  return aName;
}

TRegistryFixerWorker::TRegistryFixerWorker(TMREWSynchronizer* aSync) : TThreadEx("TRegistryFixerWorker", true) {
  if (aSync == nullptr) RaiseError("Create: no database synchroniser");
  fDBConn = TMainDBMgr::NewConnection("TRegistryFixer");
  fDBSync = aSync->NewClient("TRegistryFixer");
  Prepare(fInsNewIssue, "fInsNewIssue",
          "INSERT INTO registry_fixer_issues (status, issuetype, errormsg, collection_id, fontname, resid, regkey, regpath, "
          "checked) VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // The issue type is not part of the match. An entry that two scans report therefore stays one
  // row with the type of the first, which makes the order of the scans in ScanForIssues their
  // order of precedence.
  Prepare(fUpdKnownIssue, "fUpdKnownIssue",
          "UPDATE registry_fixer_issues SET checked = ?1 WHERE collection_id = ?2 AND resid = ?3 AND regkey = ?4");
  Prepare(fDelNonExisting, "fDelNonExisting", "DELETE FROM registry_fixer_issues WHERE checked <> ?1");
  Prepare(fSelFontErrors, "fScanFontErrors",
          "SELECT d.collection_id, d.resource_id, d.name, d.path, e.error_code FROM registry_fixer_data d JOIN "
          "resources_error e ON e.id = d.resource_id WHERE d.valid = 'E' AND e.error_code <> 3");
  // Gives one row per collection and file. The last column is the path of a child resource for
  // font type 5 and NULL for the others, which Text turns into an empty string.
  Prepare(fSelNotLoaded, "fSelNotLoaded",
          "SELECT f.collection_id, f.resource_id, " NAMES_OF("f.collection_id") ", p.path || r.file_name || "
          "r.file_extension, CASE WHEN d.fonttype_id = 5 THEN (SELECT cp.path || c.file_name || c.file_extension FROM "
          "resources c JOIN resource_paths cp ON cp.id = c.file_path_id WHERE c.parent_id = r.id LIMIT 1) END FROM fonts "
          "f JOIN fonts_data d ON d.font_id = f.id JOIN resources r ON r.id = f.resource_id JOIN resource_paths p ON "
          "p.id = r.file_path_id WHERE f.installed = 'Y' AND f.loaded = 'N' GROUP BY f.collection_id, f.resource_id "
          "ORDER BY f.collection_id");
  Prepare(fSelDuplicates, "fSelDuplicates",
          "SELECT collection_id FROM registry_fixer_data WHERE valid = 'Y' GROUP BY collection_id HAVING COUNT(*) > 1");
  // The entry whose file the collection's own fonts use sorts first, then the order of insertion
  // decides. ScanForDuplicates relies on this, as it treats the first row as the one to keep.
  Prepare(fSelDuplicate, "fSelDuplicate",
          "SELECT x.name, x.path, x.resource_id, " NAMES_OF("x.collection_id") ", CASE WHEN x.resource_id IN (SELECT "
          "resource_id FROM fonts WHERE collection_id = x.collection_id AND resource_id IS NOT NULL) THEN 1 ELSE 0 END "
          "AS own FROM registry_fixer_data x WHERE x.collection_id = ?1 AND x.valid = 'Y' ORDER BY own DESC, x.rowid");
  Prepare(fSelNetworkFonts, "fSelNetworkFonts",
          "SELECT collection_id, resource_id, name, path FROM registry_fixer_data WHERE unclocation = 'Y'");
  // Fills the counters from the issues stored by earlier runs, so they have values before the
  // first scan.
  ReadCounters();
}

// The thread has to end before its queries go, and the queries before their connection.
TRegistryFixerWorker::~TRegistryFixerWorker() {
  TerminateAndWait();
  for (auto* q : {&fInsNewIssue, &fDelNonExisting, &fSelDuplicate, &fSelDuplicates, &fSelFontErrors, &fSelNetworkFonts,
                  &fSelNotLoaded, &fUpdKnownIssue})
    q->reset();
  if (fDBConn) fDBConn->Disconnect();
}

// aName serves the error message alone.
void TRegistryFixerWorker::Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, const char* aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL)) RaiseError(std::string("Failed to prepare query ") + aName + ": %s", {fDBConn->GetLastError()});
}

void TRegistryFixerWorker::TerminatedSet() {
  fWaitEvent.Set();
  std::lock_guard g(fPassLock);
  ++fPasses;  // a caller waiting for a pass is released
  fPassCond.notify_all();
}

// The count is read and the event set while fPassLock is held, so a pass cannot be counted between
// the two and be missed. With 7 passes counted, the call returns true once the count reaches 8.
// Termination raises the count as well, so a caller released by it also gets true.
bool TRegistryFixerWorker::UpdateNowAndWaitFor(uint32_t aTimeoutMs) {
  std::unique_lock waiter(fWaiterLock);
  if (Terminated()) return false;
  std::unique_lock g(fPassLock);
  const uint64_t before = fPasses;
  fWaitEvent.Set();
  return fPassCond.wait_for(g, std::chrono::milliseconds(aTimeoutMs), [&] { return fPasses > before; });
}

void TRegistryFixerWorker::Execute() {
  fWaitEvent.Wait(60000);
  while (!CheckTerminated()) {
    if (LoadedFontsCrossMatched.load()) ScanForIssues();
    {
      std::lock_guard g(fPassLock);
      ++fPasses;
      fPassCond.notify_all();
    }
    // Five minutes at most; UpdateNow, a waiting caller or termination sets the event and ends the
    // wait early.
    fWaitEvent.Wait(300000);
  }
}

// Tries the update first: an affected row means the issue was known and now carries this scan's
// stamp, which saves it from the sweep. An unknown issue is inserted if aMayAdd allows it. The
// stamp is cast to int32_t in the same way here and in the sweep, so the comparison for equality
// holds for large values too.
bool TRegistryFixerWorker::Record(int32_t aType, int32_t aCollectionId, int32_t aResourceId,
                                  const std::string& aFontName, const std::string& aRegKey,
                                  const std::string& aRegPath, bool aMayAdd) {
  fUpdKnownIssue->BindInteger(1, static_cast<int32_t>(fCheckedStamp));
  fUpdKnownIssue->BindInteger(2, aCollectionId);
  fUpdKnownIssue->BindInteger(3, aResourceId);
  fUpdKnownIssue->BindText(4, aRegKey);
  if (!fUpdKnownIssue->Execute(nullptr)) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
  if (fDBConn->AffectedRows() > 0 || !aMayAdd) return false;
  fInsNewIssue->BindInteger(1, aType);
  fInsNewIssue->BindText(2, std::string(IssueText(aType)));
  fInsNewIssue->BindInteger(3, aCollectionId);
  if (aFontName.empty()) fInsNewIssue->BindNull(4);
  else fInsNewIssue->BindText(4, aFontName);
  fInsNewIssue->BindInteger(5, aResourceId);
  fInsNewIssue->BindText(6, aRegKey);
  fInsNewIssue->BindText(7, aRegPath);
  fInsNewIssue->BindInteger(8, static_cast<int32_t>(fCheckedStamp));
  if (!fInsNewIssue->Execute(nullptr)) {
    // Stores the ids and the key, which the message raised below does not contain.
    TExceptionHandler::StoreInfo("AddNewIssue", SafeFormat("ColId: %d, ResId: %d, aRegKey: %s, Msg: %s",
                                                           {aCollectionId, aResourceId, aRegKey, IssueText(aType)}));
    RaiseError("Failed to execute query fInsNewIssue: %s", {fDBConn->GetLastError()});
  }
  return true;
}

// Error code 1 becomes type 1, a file not found; the other codes the query lets through become
// type 0.
void TRegistryFixerWorker::ScanForFontErrors() {
  auto rs = fDBConn->NewResultSet();
  if (!fSelFontErrors->Execute(rs.get())) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  while (rs->FetchRow(row))
    Record(row->FieldByIndex(4)->AsInteger() == 1 ? 1 : 0, row->FieldByIndex(0)->AsInteger(),
           row->FieldByIndex(1)->AsInteger(), "", RegistryKeyOfEntry(Text(row, 2)), Text(row, 3), true);
}

void TRegistryFixerWorker::ScanForInstalledNotLoaded() {
  auto rs = fDBConn->NewResultSet();
  if (!fSelNotLoaded->Execute(rs.get())) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  int added = 0;
  while (rs->FetchRow(row)) {
    std::string path = Text(row, 3);
    // A file with a child resource is stored as both paths with a bar between them.
    if (!Text(row, 4).empty()) path += "|" + Text(row, 4);
    // Known issues do not use up the cap, as Record returns true for inserted rows alone. With
    // five new issues the first scan adds three; the next refreshes those three and adds the other
    // two.
    if (Record(2, row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger(), "",
               RegistryKeyOfEntry(Text(row, 2)), path, added < kMaxNewNotLoaded))
      ++added;
  }
}

void TRegistryFixerWorker::ScanForDuplicates() {
  auto collections = fDBConn->NewResultSet();
  if (!fSelDuplicates->Execute(collections.get())) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
  TDBRow* c = nullptr;
  auto rs = fDBConn->NewResultSet();
  while (collections->FetchRow(c)) {
    const int32_t coll = c->FieldByIndex(0)->AsInteger();
    fSelDuplicate->BindInteger(1, coll);
    rs->Clear();
    if (!fSelDuplicate->Execute(rs.get())) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
    TDBRow* row = nullptr;
    bool first = true;
    while (rs->FetchRow(row)) {
      // The first row is the registration to keep and is not an issue, so three valid entries of
      // one collection give two duplicates.
      if (first) {
        first = false;
        continue;
      }
      Record(3, coll, row->FieldByIndex(2)->AsInteger(), Text(row, 3), RegistryKeyOfEntry(Text(row, 0)), Text(row, 1),
             true);
    }
  }
}

void TRegistryFixerWorker::ScanForNetworkFonts() {
  auto rs = fDBConn->NewResultSet();
  if (!fSelNetworkFonts->Execute(rs.get())) RaiseError("Query Failed: %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  while (rs->FetchRow(row))
    Record(4, row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger(), "",
           RegistryKeyOfEntry(Text(row, 2)), Text(row, 3), true);
}

// The lock encloses the transaction: the inner handler rolls back before the outer one releases
// the lock, so no other user of the synchroniser gets in between. A failed begin reaches just the
// outer handler, as there is nothing to roll back. Two scans in second 1000 get the stamps 1000
// and 1001.
void TRegistryFixerWorker::ScanForIssues() {
  // Each scan has its own stamp, also two scans within one second.
  fCheckedStamp = std::max(static_cast<uint32_t>(std::time(nullptr)), fCheckedStamp + 1);
  fDBSync->BeginWrite(100, 40);
  try {
    if (!fDBConn->TransactionBegin()) RaiseError("Failed to begin a transaction: %s", {fDBConn->GetLastError()});
    try {
      ScanForFontErrors();
      ScanForInstalledNotLoaded();
      ScanForDuplicates();
      ScanForNetworkFonts();
      // The sweep has to follow all four scans; run earlier, it would delete issues that a later
      // scan was still to confirm. It goes by the stamp alone and takes rows of any status.
      fDelNonExisting->BindInteger(1, static_cast<int32_t>(fCheckedStamp));
      if (!fDelNonExisting->Execute(nullptr)) RaiseError("Failed to execute query: %s", {fDBConn->GetLastError()});
      if (!fDBConn->TransactionCommit()) RaiseError("Failed to commit: %s", {fDBConn->GetLastError()});
    } catch (...) {
      fDBConn->TransactionRollback();
      throw;
    }
  } catch (...) {
    fDBSync->EndWrite();
    throw;
  }
  fDBSync->EndWrite();
  // Read after the commit, so that the counters and the broadcast below describe the stored
  // issues.
  ReadCounters();
  ++fScans;
  // The pointer is loaded once, so a SetServiceModules(nullptr) on another thread cannot come
  // between the test and the call.
  if (auto* n = fChangeNotifier.load()) n->BroadcastRegistryIssuesChange(fLastIssueId.load(), fIssueCount.load());
}

// SQLite keeps the highest id given out in sqlite_sequence, so the last id does not fall when
// issues are deleted. Before the first insert there is no such row and fLastIssueId keeps its
// value. Both outcomes are checked after the read lock is released.
void TRegistryFixerWorker::ReadCounters() {
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(1, 10);
  const bool ok1 = fDBConn->Query("SELECT seq FROM sqlite_sequence WHERE name = 'registry_fixer_issues'", rs.get());
  TDBRow* row = nullptr;
  if (ok1 && rs->FetchRow(row)) fLastIssueId = row->FieldByIndex(0)->AsCardinal();
  rs->Clear();
  const bool ok2 = fDBConn->Query("SELECT COUNT(*) FROM registry_fixer_issues", rs.get());
  if (ok2 && rs->FetchRow(row)) fIssueCount = row->FieldByIndex(0)->AsCardinal();
  fDBSync->EndRead();
  if (!ok1 || !ok2) RaiseError("Failed to execute query: %s", {fDBConn->GetLastError()});
}

}  // namespace vm
