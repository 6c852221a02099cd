/*
 * Turns a list of loaded fonts into row changes of the main database and the notifications that
 * announce them. SetLoadedFonts, on the caller's thread, replaces the temporary copy of the list
 * and sets the wake event. Execute, on the monitor's own thread, matches that copy with the
 * indexed fonts, writes the differences in one transaction and broadcasts after the commit. Both
 * use the same connection, so fTempTableLock is held for the whole of either transaction.
 * ResolveLoadedFonts has to run before ResolveUnknownFonts, which takes the list rows left without
 * a match.
 */
#include "service/kerndale/fontstatusmonitor/loaded.h"

#include "common/hashing/crc32.h"
#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontstatusmonitor/installed.h"

namespace vm {

namespace {
// The hash is kept as a signed 32-bit number, so values from 0x80000000 up come out negative:
// 0xFFFFFFFF becomes -1. Stored signatures are compared with this result, so another hash or cast
// here would stop the lookups from matching.
int32_t Sig(std::string_view aText) { return static_cast<int32_t>(TCRC32Hash::HashString(aText)); }
const char* YN(bool aValue) { return aValue ? "Y" : "N"; }
}  // namespace

TLoadedFontsMonitor::TLoadedFontsMonitor(TKerndaleInstance& aService)
    : TFontStatusMonitorThread(aService, "TLoadedFontsMonitor") {
  if (aService.MainDBSync()) fDBClient = aService.MainDBSync()->NewClient("TLoadedFontsMonitor");
  fDBConn = TMainDBMgr::NewConnection("TLoadedFontsMonitor");
  fSharedRes1 = fDBConn->NewResultSet();
  fSharedRes2 = fDBConn->NewResultSet();
  // The statements below name these temporary tables, so the tables have to exist before the first
  // Prepare.
  for (const char* table : {"wm_fontchange", "active_unknown", "active_loaded"})
    if (!CreateTempTable(table, *fDBConn))
      RaiseError("Create: Failed to create temporary table \"%s\": %s", {table, fDBConn->GetLastError()});
  Prepare(fInsertTemp, "fInsertTemp",
          "INSERT INTO __temp__wm_fontchange (fullfontname, signature, family, style, italic, symbol, monospaced, "
          "weight, fonttype, wintype) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  // Drops a family such as "@Foo" when "Foo" is in the same list, and keeps it when it stands
  // alone. The comparison takes 30 characters after the "@", so a name cut off at 31 characters
  // still finds its longer partner.
  Prepare(fDelVertical, "fDelVertical",
          "DELETE FROM __temp__wm_fontchange WHERE substr(family, 1, 1) = '@' AND EXISTS (SELECT 1 FROM "
          "__temp__wm_fontchange w WHERE substr(w.family, 1, 30) = substr(__temp__wm_fontchange.family, 2, 30))");
  // One list row can match several indexed fonts, which RemoveDuplicateMatches thins out, and
  // several list rows can match one font, which the GROUP BY in fSelectChanges folds together. A
  // font without a resource gets resource_id -1.
  Prepare(fResolveLoaded, "fResolveLoaded",
          "INSERT INTO __temp__active_loaded (fontchange_id, font_id, resource_id) SELECT w.id, f.id, "
          "IFNULL(f.resource_id, -1) FROM __temp__wm_fontchange w JOIN fonts_data d ON d.fullfontname = "
          "w.fullfontname AND d.signature3 = w.signature JOIN fonts f ON f.id = d.font_id WHERE (f.installed = 'Y' "
          "OR f.loaded = 'Y') AND EXISTS (SELECT 1 FROM types t WHERE t.id = d.fonttype_id)");
  // Kinds: 1 newly loaded, 0 to confirm (origin 1), -1 no longer loaded.
  Prepare(fSelectChanges, "fSelectChanges",
          "SELECT 1, MIN(t.id), t.font_id, 0, 0, MIN(t.resource_id) FROM __temp__active_loaded t WHERE NOT EXISTS "
          "(SELECT 1 FROM active_loaded a WHERE a.font_id = t.font_id) GROUP BY t.font_id "
          "UNION ALL SELECT 0, a.id, a.font_id, a.origin, a.uid, a.resource_id FROM active_loaded a WHERE a.origin = 1 "
          "UNION ALL SELECT -1, a.id, a.font_id, a.origin, a.uid, a.resource_id FROM active_loaded a WHERE a.origin "
          "<> 1 AND NOT EXISTS (SELECT 1 FROM __temp__active_loaded t WHERE t.font_id = a.font_id)");
  // Rows found through a list get uid 0, below the id of any operation, so the uid test in
  // ResolveLoadedFonts does not hold them back once a list no longer shows the font.
  Prepare(fInsertLoaded, "fInsertLoaded",
          "INSERT INTO active_loaded (font_id, resource_id, origin, uid) VALUES (?1, ?2, 0, 0)");
  Prepare(fDeleteLoaded, "fDeleteLoaded", "DELETE FROM active_loaded WHERE id = ?1");
  Prepare(fUpdateLoaded, "fUpdateLoaded", "UPDATE active_loaded SET origin = 2 WHERE id = ?1");
  // Compares the two sides by full name and signature. Kind 1 carries the id of a row in
  // __temp__wm_fontchange, kind -1 the id of a row in active_unknown, so the two ids must not be
  // mixed up.
  Prepare(fSelectUnknown, "fSelectUnknown",
          "SELECT 1, w.id, w.family FROM __temp__active_unknown u JOIN __temp__wm_fontchange w ON w.id = "
          "u.fontchange_id WHERE NOT EXISTS (SELECT 1 FROM active_unknown m WHERE m.fullfontname = w.fullfontname AND "
          "m.signature = w.signature) "
          "UNION ALL SELECT -1, m.id, '' FROM active_unknown m WHERE NOT EXISTS (SELECT 1 FROM __temp__active_unknown "
          "u JOIN __temp__wm_fontchange w ON w.id = u.fontchange_id WHERE w.fullfontname = m.fullfontname AND "
          "w.signature = m.signature)");
  Prepare(fInsertUnknown, "fInsertUnknown",
          "INSERT INTO active_unknown (fullfontname, signature, family_id, family, style, italic, symbol, monospaced, "
          "weight, fonttype, wintype) SELECT fullfontname, signature, ?2, family, style, italic, symbol, monospaced, "
          "weight, fonttype, wintype FROM __temp__wm_fontchange WHERE id = ?1");
  Prepare(fDeleteUnknown, "fDeleteUnknown", "DELETE FROM active_unknown WHERE id = ?1");
  Prepare(fSelectFamily, "fSelectFamily", "SELECT id FROM families WHERE signature = ?1 AND upname = ?2");
  Prepare(fInsertFamily, "fInsertFamily", "INSERT INTO families (name, upname, signature) VALUES (?1, ?2, ?3)");
  Prepare(fSelectDupes, "fSelectDupes",
          "SELECT fontchange_id FROM __temp__active_loaded GROUP BY fontchange_id HAVING COUNT(*) > 1");
  // The left join leaves origin null for a font that has no active_loaded row. Installed fonts
  // sort first, so looking at the first row tells whether the group has one.
  Prepare(fSelectDupe, "fSelectDupe",
          "SELECT t.id, a.origin, f.loaded, f.installed FROM __temp__active_loaded t JOIN fonts f ON f.id = "
          "t.font_id LEFT JOIN active_loaded a ON a.font_id = t.font_id WHERE t.fontchange_id = ?1 ORDER BY "
          "f.installed = 'Y' DESC, t.id");
  Prepare(fDeleteMatch, "fDeleteMatch", "DELETE FROM __temp__active_loaded WHERE id = ?1");
  // The font's loaded mark follows its active_loaded rows.
  Prepare(fSyncLoaded, "fSyncLoaded", std::string("UPDATE fonts SET loaded = ") + kLoadedMarkOfFont + " WHERE id = ?1");
  // Operation ids left from an earlier run would be compared with the tags of new lists: a row
  // with uid 57 would outrank a list tagged 3 and stay although the font is gone.
  if (!fDBConn->Query("UPDATE active_loaded SET uid = 0", nullptr))
    RaiseError("Create: Failed to execute query %s", {fDBConn->GetLastError()});
}

TLoadedFontsMonitor::~TLoadedFontsMonitor() {
  // The thread uses the queries and the connection, so it has to end before they are released; the
  // queries then go before the connection they were prepared on.
  TerminateAndWait();
  for (auto* q : {&fInsertTemp, &fDelVertical, &fResolveLoaded, &fSelectChanges, &fInsertLoaded, &fDeleteLoaded,
                  &fUpdateLoaded, &fSelectUnknown, &fInsertUnknown, &fDeleteUnknown, &fSelectFamily, &fInsertFamily,
                  &fSelectDupes, &fSelectDupe, &fDeleteMatch, &fSyncLoaded})
    q->reset();
  fSharedRes1.reset();
  fSharedRes2.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TLoadedFontsMonitor::Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, std::string_view aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL)) RaiseError("Create: Failed to prepare query %s: %s", {aName, fDBConn->GetLastError()});
}

void TLoadedFontsMonitor::Exec(TDBQuery& aQuery, const char* aWhat, TDBResultSet* aResult) {
  if (!aQuery.Execute(aResult)) RaiseError("%s: %s", {aWhat, fDBConn->GetLastError()});
}

void TLoadedFontsMonitor::Load() {
  TFontStatusMonitorThread::Load();
  // Needs SetInstalled to have been called before; without an installed-fonts monitor, only new
  // lists and termination wake this thread.
  if (fInstalled) fInstalled->OnChange = TMonitorChangeEvent::Of<&TLoadedFontsMonitor::InstalledChanged>(this);
}

void TLoadedFontsMonitor::Unload() {
  // The callback holds a pointer to this object, so it is taken back before the rest is unloaded.
  if (fInstalled) fInstalled->OnChange = {};
  TFontStatusMonitorThread::Unload();
}

void TLoadedFontsMonitor::TerminatedSet() {
  TFontStatusMonitorThread::TerminatedSet();
  // Execute may be blocked in Wait, where it would not see the termination flag until the event is
  // set.
  fWakeEvent.Set();
}

// Returns -1 until a list has been taken. The mutex is not recursive, so code that already holds
// fTempTableLock reads fUpdateId directly instead of calling this.
int32_t TLoadedFontsMonitor::UpdateId() {
  std::lock_guard g(fTempTableLock);
  return fUpdateId;
}

void TLoadedFontsMonitor::SetLoadedFonts(int32_t aUpdateId, TDBResultSet& aData) {
  std::unique_lock g(fTempTableLock);
  // With 7 as the last id, a list tagged 6 is dropped, while 7 and 8 are taken. A list tagged 0 is
  // taken too and sets the id back to 0, so any later non-negative tag passes again. An empty list
  // changes nothing and does not wake the thread.
  if (!((aUpdateId >= fUpdateId || aUpdateId == 0) && aData.NumRows() > 0)) return;
  fUpdateId = aUpdateId;
  // Declared after the lock, so its destructor sets the event while the lock is still held; a
  // woken pass waits at the lock until the transaction here has been committed or rolled back.
  struct TWake {
    platform::Event& e;
    ~TWake() { e.Set(); }
  } wake{fWakeEvent};
  try {
    // Clearing and refilling share one transaction, so a failure halfway leaves the previous
    // list's rows in place.
    if (!fDBConn->TransactionBegin()) RaiseError("HandleList: %s", {fDBConn->GetLastError()});
    if (!fDBConn->Query("DELETE FROM __temp__wm_fontchange", nullptr))
      RaiseError("HandleList: Failed to clear temp active loaded: %s", {fDBConn->GetLastError()});
    aData.Rewind();
    TDBRow* row = nullptr;
    bool first = true;
    while (aData.FetchRow(row)) {
      if (row->FieldCount() < 9) RaiseError("HandleList: a row of the list has %d columns", {row->FieldCount()});
      const std::string name = row->FieldByIndex(0)->AsWideString();
      // Only the very first row can name the user; a later row whose name is "UserSID" is stored
      // as a font. The column check above applies to the user row as well.
      if (first && name == "UserSID") {
        first = false;
        if (fInstalled) fInstalled->UserSIDChanged(row->FieldByIndex(1)->AsWideString());
        continue;
      }
      first = false;
      fInsertTemp->BindText(1, name);
      fInsertTemp->BindInteger(2, Sig(name));
      fInsertTemp->BindText(3, row->FieldByIndex(1)->AsWideString());
      fInsertTemp->BindText(4, row->FieldByIndex(2)->AsWideString());
      fInsertTemp->BindText(5, YN(row->FieldByIndex(3)->AsBool()));
      fInsertTemp->BindText(6, YN(row->FieldByIndex(4)->AsBool()));
      fInsertTemp->BindText(7, YN(row->FieldByIndex(5)->AsBool()));
      fInsertTemp->BindInteger(8, row->FieldByIndex(6)->AsInteger());
      fInsertTemp->BindInteger(9, row->FieldByIndex(7)->AsInteger());
      fInsertTemp->BindInteger(10, row->FieldByIndex(8)->AsInteger());
      Exec(*fInsertTemp, "HandleList: Failed to insert into temp.active_loaded");
    }
    // Runs after the last insert, because a vertical family can come before its partner in the
    // list.
    Exec(*fDelVertical, "HandleList: Failed to remove vertical fonts");
    if (!fDBConn->TransactionCommit()) RaiseError("HandleList: %s", {fDBConn->GetLastError()});
  } catch (const std::exception& e) {
    TExceptionHandler::StoreException(std::string("TLoadedFontsMonitor.SetLoadedFonts exception : ") + e.what());
    if (fDBConn->InTransaction()) fDBConn->TransactionRollback();
    throw;
  }
}

void TLoadedFontsMonitor::Execute() {
  TPassWaitersGuard ended{*this};
  // Rows of origin 0 stay and are checked against the next list. The marks are recomputed after
  // the delete because fResolveLoaded accepts fonts whose loaded mark is 'Y', so a stale mark
  // would keep a font matchable.
  if (fService.FirstSessionRun()) {
    if (fDBClient) fDBClient->BeginWrite(10, 10);
    // The session that the operations loaded fonts into has ended: they are loaded no more.
    fDBConn->Query("DELETE FROM active_loaded WHERE origin <> 0", nullptr);
    for (const std::string& sql : SyncAllLoadedMarksSql()) fDBConn->Query(sql, nullptr);
    if (fDBClient) fDBClient->EndWrite();
  }
  bool firstCrossMatch = false;
  {
    if (fDBClient) fDBClient->BeginWrite(10, 10);
    fSharedRes1->Clear();
    const bool ok = fDBConn->Query("SELECT 1 FROM system WHERE name = 'crossmatched'", fSharedRes1.get());
    // True as long as the system table has no 'crossmatched' row, which ResetUsed inserts. The
    // write lock is given back before a failed query raises.
    firstCrossMatch = ok && fSharedRes1->NumRows() == 0;
    fSharedRes1->Clear();
    if (fDBClient) fDBClient->EndWrite();
    if (!ok) RaiseError("FirstCrossMatch: Failed to query for crossmatched: %s", {fDBConn->GetLastError()});
  }
  while (!CheckTerminated()) {
    fWakeEvent.Wait();
    if (CheckTerminated()) break;
    // The installed-fonts monitor can wake this thread before a list has arrived. Comparing
    // against the empty temporary table would then delete the active_unknown rows as no longer
    // loaded. Such a wake-up does not count as a pass, since DoChange is skipped.
    if (UpdateId() == -1) continue;
    if (fDBClient) fDBClient->BeginWrite(127, 40);
    {
      std::lock_guard g(fTempTableLock);
      try {
        if (!fDBConn->TransactionBegin()) RaiseError("Execute: %s", {fDBConn->GetLastError()});
        fUpdateNeeded = false;
        fPendingChanges.reset();
        // False means that no row differed, so the one-time ResetUsed waits for a pass that has
        // changes. It runs inside this transaction, so the cleared counters and the 'crossmatched'
        // row are committed together.
        if (ResolveLoadedFonts()) {
          if (firstCrossMatch) {
            ResetUsed();
            firstCrossMatch = false;
          }
          LoadedFontsCrossMatched = true;
        }
        ResolveUnknownFonts();
        if (!fDBConn->TransactionCommit()) RaiseError("Execute: %s", {fDBConn->GetLastError()});
        // Told after the commit (still under the lock, so passes stay in order): a client that
        // reads on a push sees the change.
        if (fChangeNotifier) {
          if (fPendingChanges && fPendingChanges->Count() > 0)
            fChangeNotifier->BroadcastUserDataChange(*fPendingChanges);
          if (fUpdateNeeded) fChangeNotifier->BroadcastActiveChange();
        }
        fPendingChanges.reset();
      } catch (...) {
        fPendingChanges.reset();
        if (fDBConn->InTransaction()) fDBConn->TransactionRollback();
        // EndWrite is called here because the rethrow leaves the loop and skips the normal one
        // below. The exception also ends Execute, so no further pass follows.
        if (fDBClient) fDBClient->EndWrite();
        throw;
      }
    }
    if (fDBClient) fDBClient->EndWrite();
    // Called after both locks are released, so the listener and the waiters do not run against a
    // held database lock.
    DoChange();
  }
}

// Thins out list rows that matched more than one indexed font by deleting the weaker matches from
// __temp__active_loaded. A font whose last match goes this way counts as not listed when
// fSelectChanges runs, so this has to come before that query.
void TLoadedFontsMonitor::RemoveDuplicateMatches() {
  fSharedRes1->Clear();
  Exec(*fSelectDupes, "RemoveDuplicateMatches", fSharedRes1.get());
  // The ids are collected first because the loop below deletes from the table that fSelectDupes
  // reads.
  std::vector<int32_t> listRows;
  TDBRow* row = nullptr;
  while (fSharedRes1->FetchRow(row)) listRows.push_back(row->FieldByIndex(0)->AsInteger());
  fSharedRes1->Clear();
  for (int32_t listRow : listRows) {
    struct TMatch {
      int32_t Id;
      bool HasOrigin;
      int32_t Origin;
      bool Installed;
    };
    std::vector<TMatch> matches;
    fSelectDupe->BindInteger(1, listRow);
    fSharedRes2->Clear();
    Exec(*fSelectDupe, "RemoveDuplicateMatches", fSharedRes2.get());
    while (fSharedRes2->FetchRow(row))
      matches.push_back({row->FieldByIndex(0)->AsInteger(), !row->FieldByIndex(1)->IsNull(),
                         row->FieldByIndex(1)->IsNull() ? 0 : row->FieldByIndex(1)->AsInteger(),
                         row->FieldByIndex(3)->AsWideString() == "Y"});
    fSharedRes2->Clear();
    std::vector<int32_t> drop;
    // With an installed match, a font that is not installed loses its match when its active_loaded
    // row has origin 0, that is, when it was only inferred from a list. Fonts with origin 1 or 2,
    // or without a row, keep theirs.
    if (!matches.empty() && matches.front().Installed) {
      for (const TMatch& m : matches)
        if (!m.Installed && m.HasOrigin && m.Origin == 0) drop.push_back(m.Id);
    } else {
      // Without an installed match, those with a non-zero origin stay and the others go; if none
      // has one, the last match stays. Origins null, 0, 2 leave the third; 1, null leave the
      // first; null, 0 leave the second.
      bool nonZeroBefore = false;
      for (size_t i = 0; i < matches.size(); ++i) {
        const TMatch& m = matches[i];
        if (m.HasOrigin && m.Origin != 0) {
          nonZeroBefore = true;
          continue;
        }
        if (nonZeroBefore || i + 1 < matches.size()) drop.push_back(m.Id);
      }
      // A later match with a non-zero origin takes the place of the earlier ones, which go too.
    }
    for (int32_t id : drop) {
      fDeleteMatch->BindInteger(1, id);
      Exec(*fDeleteMatch, "RemoveDuplicateMatches");
    }
  }
}

bool TLoadedFontsMonitor::ResolveLoadedFonts() {
  if (!fDBConn->Query("DELETE FROM __temp__active_loaded", nullptr))
    RaiseError("ResolveLoadedFonts: Failed to clear active_loaded: %s", {fDBConn->GetLastError()});
  Exec(*fResolveLoaded, "ResolveLoadedFonts: Failed resolve fonts ");
  RemoveDuplicateMatches();
  struct TChange {
    int32_t Kind, Id, FontId, Origin, Uid, ResourceId;
  };
  // The changes are copied out before they are applied, since the loop writes to active_loaded,
  // which fSelectChanges reads.
  std::vector<TChange> rows;
  fSharedRes1->Clear();
  Exec(*fSelectChanges, "ResolveLoadedFonts: Failed to select changed fonts ", fSharedRes1.get());
  TDBRow* row = nullptr;
  while (fSharedRes1->FetchRow(row))
    rows.push_back({row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger(),
                    row->FieldByIndex(2)->AsInteger(), row->FieldByIndex(3)->AsInteger(),
                    row->FieldByIndex(4)->AsInteger(), row->FieldByIndex(5)->AsInteger()});
  fSharedRes1->Clear();
  if (rows.empty()) return false;
  fPendingChanges = std::make_unique<TChangeNotificationList>();
  TChangeNotificationList& changes = *fPendingChanges;
  for (const TChange& c : rows) {
    // A row the font operator wrote (an install, origin 0, or a confirmed load, origin 2) carries
    // its operation's id: a list tagged with an older id was taken before that operation's
    // broadcast reached the session and cannot show the font yet, so the row stays, and clients
    // are not told that the font was unloaded.
    if (c.Kind == -1 && (c.Origin == 0 || c.Origin == 2) && c.Uid > fUpdateId) continue;
    changes.Add(c.FontId).SetLoaded(c.Kind != -1);
    if (c.Kind == -1) {
      fDeleteLoaded->BindInteger(1, c.Id);
      Exec(*fDeleteLoaded, "ResolveLoadedFonts: Failed to select delete unloaded font ");
      fUpdateNeeded = true;
    } else if (c.Kind == 1) {
      fInsertLoaded->BindInteger(1, c.FontId);
      fInsertLoaded->BindInteger(2, c.ResourceId);
      Exec(*fInsertLoaded, "ResolveLoadedFonts: Failed to insert loaded font ");
      fUpdateNeeded = true;
    } else if (c.Kind == 0) {
      // Origin 1 rows are selected whether or not the list names the font; the id alone decides.
      // With uid 12, a list tagged 10 leaves the row at origin 1, to be selected again on the next
      // pass, and a list tagged 12 moves it to origin 2.
      if (c.Uid <= fUpdateId) {
        fUpdateLoaded->BindInteger(1, c.Id);
        Exec(*fUpdateLoaded, "ResolveLoadedFonts: Failed to update loaded font ");
      }
      fUpdateNeeded = true;
    } else {
      RaiseError("ParseLoadedFonts: Database inconsistency, unexpected action");
    }
    // Comes after the row change, because the mark is computed from the font's active_loaded rows
    // as they are now.
    fSyncLoaded->BindInteger(1, c.FontId);
    Exec(*fSyncLoaded, "ResolveLoadedFonts: Failed to update loaded font ");
  }
  return true;
}

// Brings active_unknown in line with the list rows that have no match in __temp__active_loaded.
// Fonts present on both sides are left alone, so their rows keep their ids.
void TLoadedFontsMonitor::ResolveUnknownFonts() {
  const char* failure = "ResolveLoadedFonts: Failed resolve unknown fonts ";
  if (!fDBConn->Query("DELETE FROM __temp__active_unknown", nullptr) ||
      !fDBConn->Query("INSERT INTO __temp__active_unknown (fontchange_id) SELECT w.id FROM __temp__wm_fontchange w "
                      "WHERE NOT EXISTS (SELECT 1 FROM __temp__active_loaded t WHERE t.fontchange_id = w.id)",
                      nullptr))
    RaiseError("%s: %s", {failure, fDBConn->GetLastError()});
  struct TChange {
    int32_t Kind, Id;
    std::string Family;
  };
  std::vector<TChange> rows;
  fSharedRes1->Clear();
  Exec(*fSelectUnknown, failure, fSharedRes1.get());
  TDBRow* row = nullptr;
  while (fSharedRes1->FetchRow(row))
    rows.push_back({row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger(),
                    row->FieldByIndex(2)->AsWideString()});
  fSharedRes1->Clear();
  if (rows.empty()) return;
  for (const TChange& c : rows) {
    // Stopping early is harmless to the result: the query compares whole tables, so changes left
    // undone show up as differences again on a later pass.
    if (CheckTerminated()) break;
    if (c.Kind == -1) {
      fDeleteUnknown->BindInteger(1, c.Id);
      Exec(*fDeleteUnknown, "Query failed");
    } else {
      fInsertUnknown->BindInteger(1, c.Id);
      fInsertUnknown->BindInteger(2, GetFamilyId(c.Family));
      Exec(*fInsertUnknown, "Query failed");
    }
  }
  fUpdateNeeded = true;
}

// Returns the id of the family, adding it when the lookup finds none, and 0 for an empty name. The
// lookup goes by the upper-case name, so "Arial" and "ARIAL" share a row, which keeps the spelling
// that came first. The signature narrows the search and the name comparison rules out hash
// collisions.
int32_t TLoadedFontsMonitor::GetFamilyId(const std::string& aFamily) {
  if (aFamily.empty()) return 0;
  const std::string up = UpperCaseAscii(aFamily);
  fSelectFamily->BindInteger(1, Sig(up));
  fSelectFamily->BindText(2, up);
  fSharedRes2->Clear();
  if (!fSelectFamily->Execute(fSharedRes2.get())) RaiseError("GetFamilyId: Failed to select family");
  TDBRow* row = nullptr;
  if (fSharedRes2->NumRows() == 1 && fSharedRes2->FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    fSharedRes2->Clear();
    return id;
  }
  fSharedRes2->Clear();
  fInsertFamily->BindText(1, aFamily);
  fInsertFamily->BindText(2, up);
  fInsertFamily->BindInteger(3, Sig(up));
  if (!fInsertFamily->Execute(nullptr)) RaiseError("GetFamilyId: Failed to insert new family");
  // Has to be read before another insert on this connection replaces the value.
  return static_cast<int32_t>(fDBConn->LastInsertID());
}

// Sets the used counters to zero and records that this was done. The NOT EXISTS keeps a repeated
// call from adding a second 'crossmatched' row.
void TLoadedFontsMonitor::ResetUsed() {
  if (!fDBConn->Query("UPDATE fonts SET used = 0", nullptr) ||
      !fDBConn->Query("INSERT INTO system (name, value) SELECT 'crossmatched', 1 WHERE NOT EXISTS (SELECT 1 FROM "
                      "system WHERE name = 'crossmatched')",
                      nullptr))
    RaiseError("ResetUsed: Failed to reset used: %s", {fDBConn->GetLastError()});
}

}  // namespace vm
