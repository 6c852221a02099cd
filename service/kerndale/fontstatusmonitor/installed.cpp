#include "service/kerndale/fontstatusmonitor/installed.h"

#include <algorithm>
#include <filesystem>

#include "common/filesystem.h"
#include "common/hashing/crc32.h"
#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/filepair.h"
#include "common/utils/strings.h"
#include "platform/fontregistration.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontlocator.h"

namespace vm {

namespace {

int32_t Sig(std::string_view aText) { return static_cast<int32_t>(TCRC32Hash::HashString(aText)); }

bool FileExists(const std::string& aPath) {
  std::error_code ec;
  return std::filesystem::exists(aPath, ec);
}

// The entry every snapshot holds besides the registry's values.
constexpr const char* kFixedEntryName = "[TTF_NONE] Marlett (TrueType)";

// Runs a write step under the lock client and one transaction: committed when aStep returns,
// rolled back (and raised again) when it raises.
template <class F>
void WriteStep(TMREWSClient* aSync, TDBConnection& aConn, uint8_t aPriority, uint8_t aDuration, F&& aStep) {
  if (aSync) aSync->BeginWrite(aPriority, aDuration);
  try {
    if (!aConn.TransactionBegin()) throw EFontInstallerInstalledMonitorException("Query failed: " + aConn.GetLastError());
    aStep();
    if (!aConn.TransactionCommit()) {
      const std::string error = aConn.GetLastError();
      aConn.TransactionRollback();
      throw EFontInstallerInstalledMonitorException("Query failed: " + error);
    }
  } catch (...) {
    if (aConn.InTransaction()) aConn.TransactionRollback();
    if (aSync) aSync->EndWrite();
    throw;
  }
  if (aSync) aSync->EndWrite();
}

// Collapses runs of "/" after the first two characters (a path that begins with two stays so).
std::string NormalisePath(std::string aPath) {
  if (aPath.size() <= 2) return aPath;
  std::string out = aPath.substr(0, 2);
  for (size_t i = 2; i < aPath.size(); ++i) {
    if (aPath[i] == '/' && out.back() == '/' && out.size() >= 2) continue;
    out += aPath[i];
  }
  return out;
}

std::string Trim(const std::string& aText) {
  const size_t b = aText.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = aText.find_last_not_of(" \t\r\n");
  return aText.substr(b, e - b + 1);
}

}  // namespace

TInstalledFontsMonitor::TInstalledFontsMonitor(TKerndaleInstance& aService)
    : TFontStatusMonitorThread(aService, "TInstalledFontsMonitor") {
  if (aService.MainDBSync()) fDBSync = aService.MainDBSync()->NewClient("TInstalledFontsMonitor");
  fDBConn = TMainDBMgr::NewConnection("TInstalledFontsMonitor");
  fSharedRes1 = fDBConn->NewResultSet();
  fSharedRes2 = fDBConn->NewResultSet();
  fDBResPathSQL = std::make_unique<TDBResPathSQL>(fDBConn.get());
  // The machine's keys exist from now on, so they can be watched.
  for (std::string_view key : {platform::kFontsKeyPath, platform::kType1FontsKeyPath})
    if (!platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, key))
      LogWarning(SafeFormat("Cannot create the registry key \"%s\"", {std::string(key)}));
  OpenWatches();
  // The marks of the fonts follow: nothing is installed until the passes find it, and nothing is
  // loaded but the fonts that load operations put into the user's session. Those stay loaded
  // across a restart of the service (the session keeps them; the loaded-fonts monitor confirms
  // them with the session's next list, or drops them when the session has ended), so that a
  // session font stays a known font of the library instead of turning into an unknown one.
  // All in one transaction under the write lock.
  const std::vector<std::string> resets = ResetAllMarksSql();
  WriteStep(fDBSync.get(), *fDBConn, 20, 20, [&] {
    for (const std::string& sql : resets)
      if (!fDBConn->Query(sql, nullptr)) RaiseError("Failed to execute query: %s", {fDBConn->GetLastError()});
  });

  if (!CreateTempTable("registry", *fDBConn))
    RaiseError("Create: Failed to create temporary table \"registry\": %s", {fDBConn->GetLastError()});
  if (!CreateTempTable("active_installed", *fDBConn))
    RaiseError("Create: Failed to create temporary table \"active_installed\": %s", {fDBConn->GetLastError()});
  Prepare(fInsertTemp, "fInsertTemp", "INSERT INTO __temp__registry (name, path, signature) VALUES (?1, ?2, ?3)");
  Prepare(fInsTempAct, "fInsRegistry",
          "INSERT INTO __temp__active_installed (collection_id, resource_id, valid, name, path, signature, unclocation) "
          "SELECT -1, -1, 'N', r.name, r.path, r.signature, 'N' FROM __temp__registry r WHERE NOT EXISTS (SELECT 1 "
          "FROM __temp__active_installed a WHERE a.signature = r.signature AND a.name = r.name)");
  Prepare(fDelTempAct, "fDelRegistry",
          "DELETE FROM __temp__active_installed WHERE NOT EXISTS (SELECT 1 FROM __temp__registry r WHERE "
          "r.signature = __temp__active_installed.signature AND r.name = __temp__active_installed.name)");
  Prepare(fUpdTempAct, "fUpdRegistry",
          "UPDATE __temp__active_installed SET valid = 'N', path = (SELECT r.path FROM __temp__registry r WHERE "
          "r.signature = __temp__active_installed.signature AND r.name = __temp__active_installed.name) WHERE "
          "EXISTS (SELECT 1 FROM __temp__registry r WHERE r.signature = __temp__active_installed.signature AND "
          "r.name = __temp__active_installed.name AND r.path <> __temp__active_installed.path)");
  Prepare(fSelUnresolved, "fSelUnresolved",
          "SELECT id, path, valid, name FROM __temp__active_installed WHERE valid IN ('N', 'W') ORDER BY id");
  Prepare(fUpdUnresolved, "fUpdUnresolved",
          "UPDATE __temp__active_installed SET collection_id = ?1, resource_id = ?2, valid = ?3, unclocation = ?4, "
          "pending_collection = ?6 WHERE id = ?5");
  Prepare(fSelResource, "fSelResource",
          "SELECT src, id, cid FROM (SELECT 0 AS ord, 'res' AS src, id, collection_id AS cid FROM resources WHERE "
          "file_path_id = ?1 AND signature3 = ?2 AND file_full_name = ?3 AND available = 'Y' UNION ALL SELECT 1, "
          "'nac', id, -1 FROM resources_noaccess WHERE file_path_id = ?1 AND signature3 = ?2 AND file_full_name = ?3 "
          "UNION ALL SELECT 2, 'err', id, -1 FROM resources_error WHERE file_path_id = ?1 AND signature3 = ?2 AND "
          "file_full_name = ?3 AND available = 'Y') ORDER BY ord, id LIMIT 1");
  Prepare(fUpdResource, "fUpdResource",
          "UPDATE resources SET available = 'N' WHERE file_path_id = ?1 AND signature3 = ?2 AND file_full_name = ?3");
  Prepare(fUpdResourceErr, "fUpdResourceErr",
          "UPDATE resources_error SET available = 'N' WHERE file_path_id = ?1 AND signature3 = ?2 AND "
          "file_full_name = ?3");
  // Kinds: 1 installed (the font has no row yet), 2 changed (rows, but none of the entry's file),
  // -1 uninstalled (no entry holds the font's collection, or the font is gone). A font whose file
  // an entry still waits on the locator for stays as it is: a new registration of a file the
  // database knew (the font operator's own installs) must not read as uninstalled meanwhile.
  Prepare(fSelChanges, "fSelChanges",
          "SELECT 1, f.id, MIN(e.resource_id) FROM __temp__active_installed e JOIN fonts f ON f.collection_id = "
          "e.collection_id WHERE e.collection_id >= 0 AND NOT EXISTS (SELECT 1 FROM active_installed a WHERE "
          "a.font_id = f.id) GROUP BY f.id "
          "UNION ALL SELECT 2, f.id, MIN(e.resource_id) FROM __temp__active_installed e JOIN fonts f ON "
          "f.collection_id = e.collection_id WHERE e.collection_id >= 0 AND EXISTS (SELECT 1 FROM active_installed "
          "a WHERE a.font_id = f.id) AND NOT EXISTS (SELECT 1 FROM active_installed a JOIN __temp__active_installed "
          "e2 ON e2.resource_id = a.resource_id AND e2.collection_id = f.collection_id WHERE a.font_id = f.id) "
          "GROUP BY f.id "
          "UNION ALL SELECT -1, a.font_id, 0 FROM active_installed a LEFT JOIN fonts f ON f.id = a.font_id WHERE "
          "f.id IS NULL OR (NOT EXISTS (SELECT 1 FROM __temp__active_installed e WHERE e.collection_id = "
          "f.collection_id) AND NOT EXISTS (SELECT 1 FROM __temp__active_installed w WHERE w.valid = 'W' AND "
          "w.pending_collection = f.collection_id)) GROUP BY a.font_id");
  Prepare(fInsActive, "fInsActive", "INSERT INTO active_installed (font_id, resource_id) VALUES (?1, ?2)");
  Prepare(fDelActive, "fDelActive", "DELETE FROM active_installed WHERE font_id = ?1");
  Prepare(fUpdActive, "fUpdActive", "UPDATE active_installed SET resource_id = ?2 WHERE font_id = ?1");
  Prepare(fDelCollection, "fDelCollection", "DELETE FROM __temp__active_installed WHERE collection_id = ?1");
  // The font's installed mark and resource follow its active_installed rows.
  Prepare(fSyncInstalled, "fSyncInstalled",
          "UPDATE fonts SET installed = CASE WHEN EXISTS (SELECT 1 FROM active_installed a WHERE a.font_id = fonts.id) "
          "THEN 'Y' ELSE 'N' END, resource_id = COALESCE((SELECT a.resource_id FROM active_installed a WHERE "
          "a.font_id = fonts.id ORDER BY a.id LIMIT 1), resource_id) WHERE id = ?1");
}

TInstalledFontsMonitor::~TInstalledFontsMonitor() {
  TerminateAndWait();
  {
    std::lock_guard g(fWatchLock);
    fRegWatchTTF.reset();
    fRegWatchTTFUser.reset();
    fRegWatchType1.reset();
  }
  fDBResPathSQL.reset();
  fSharedRes1.reset();
  fSharedRes2.reset();
  for (auto* q : {&fInsertTemp, &fDelTempAct, &fInsTempAct, &fUpdTempAct, &fSelUnresolved, &fUpdUnresolved,
                  &fSelResource, &fUpdResource, &fUpdResourceErr, &fSelChanges, &fInsActive, &fDelActive, &fUpdActive,
                  &fDelCollection, &fSyncInstalled})
    q->reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TInstalledFontsMonitor::Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, std::string_view aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL)) RaiseError("Create: Failed to prepare query %s: %s", {aName, fDBConn->GetLastError()});
}

void TInstalledFontsMonitor::OpenWatches() {
  std::lock_guard g(fWatchLock);
  const uint32_t filter = platform::kRegNotifyValue | platform::kRegNotifyName;
  if (!fRegWatchTTF)
    fRegWatchTTF = platform::RegistryWatch::Open(platform::RegistryHive::LocalMachine, platform::kFontsKeyPath, true, filter);
  if (!fRegWatchType1)
    fRegWatchType1 =
        platform::RegistryWatch::Open(platform::RegistryHive::LocalMachine, platform::kType1FontsKeyPath, true, filter);
  if (!fUsedDirtyUserSID2.empty() && !fRegWatchTTFUser) {
    const std::string key = platform::UserFontsKeyPath(fUsedDirtyUserSID2);
    platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, key);
    fRegWatchTTFUser = platform::RegistryWatch::Open(platform::RegistryHive::LocalMachine, key, true, filter);
  }
}

std::vector<platform::RegistryWatch*> TInstalledFontsMonitor::Watches() {
  std::lock_guard g(fWatchLock);
  std::vector<platform::RegistryWatch*> r;
  for (auto* w : {fRegWatchTTF.get(), fRegWatchTTFUser.get(), fRegWatchType1.get()})
    if (w) r.push_back(w);
  return r;
}

void TInstalledFontsMonitor::Load() {
  TFontStatusMonitorThread::Load();
  fLocator = &fService.GetModule<TFontLocator>();
  fCycleManager = &fService.GetModule<TCycleManager>();
  fCycleManager->RegisterCycleComplete(TOnCycleCompleteEvent::Of<&TInstalledFontsMonitor::CycleComplete>(this));
}

void TInstalledFontsMonitor::Unload() {
  if (fCycleManager)
    fCycleManager->UnRegisterCycleComplete(TOnCycleCompleteEvent::Of<&TInstalledFontsMonitor::CycleComplete>(this));
  fCycleManager = nullptr;
  fLocator = nullptr;
  TFontStatusMonitorThread::Unload();
}

void TInstalledFontsMonitor::CycleComplete(uint32_t) { Wake(); }

void TInstalledFontsMonitor::DeleteCollection(uint32_t aCollectionId) {
  fDelCollections.Add(aCollectionId);
  fFontDeleted = true;
  Wake();
}

void TInstalledFontsMonitor::ProviderAvailable(char aProvider) {
  if (aProvider != 'N') return;
  fUNCAvailable = true;
  Wake();
}

void TInstalledFontsMonitor::UserSIDChanged(const std::string& aUserSID) {
  SetCurrentUserSID(aUserSID);
  {
    std::lock_guard g(fWatchLock);
    if (fUsedDirtyUserSID2 == aUserSID) return;
    // Only a user id names a key: anything else leaves the user's keys unread.
    if (!aUserSID.empty() && !platform::IsUserId(aUserSID)) {
      LogWarning(SafeFormat("Ignoring the user \"%s\": not a user id", {aUserSID}));
      return;
    }
    fUsedDirtyUserSID2 = aUserSID;
    if (!aUserSID.empty()) fRegWatchTTFUser.reset();
  }
  OpenWatches();
  Wake();
}

void TInstalledFontsMonitor::SetEnabled(bool aValue) {
  if (fEnabled.exchange(aValue) == aValue) return;
  if (aValue) Wake();
}

void TInstalledFontsMonitor::TerminatedSet() {
  TFontStatusMonitorThread::TerminatedSet();
  fEnabled = false;
  Wake();
}

void TInstalledFontsMonitor::Exec(TDBQuery& aQuery, const char* aWhat, TDBResultSet* aResult) {
  if (!aQuery.Execute(aResult)) RaiseError("%s: Query failed: %s", {aWhat, fDBConn->GetLastError()});
}

void TInstalledFontsMonitor::ExecSQL(const char* aSQL, const char* aWhat) {
  if (!fDBConn->Query(aSQL, nullptr)) RaiseError("%s: Query failed: %s", {aWhat, fDBConn->GetLastError()});
}

void TInstalledFontsMonitor::Execute() {
  TPassWaitersGuard ended{*this};
  while (!CheckTerminated()) {
    ReadRegistrySnapshot();
    if (CheckTerminated()) break;
    if (fUNCAvailable.exchange(false)) DoUNCAvailable();
    if (fFontDeleted.exchange(false)) ProcessDeletedCollections();
    if (CheckTerminated()) break;
    ResolveResources();
    ParseChanges();
    DoChange();
    // Wait for a wake-up: the event, or a watched key while enabled (changes while disabled are
    // consumed; enabling again wakes the thread).
    for (;;) {
      if (CheckTerminated()) break;
      std::vector<platform::RegistryWatch*> watches = Watches();
      const int r = platform::RegistryWatch::WaitAny(watches, -1, &fWakeEvent);
      if (r == static_cast<int>(watches.size())) {
        fWakeEvent.Consume();
        break;
      }
      if (r >= 0 && fEnabled.load()) break;
    }
  }
}

// ---- Registry snapshot ----

void TInstalledFontsMonitor::InsertSnapshot(const std::string& aName, const std::string& aPath) {
  fInsertTemp->BindText(1, aName);
  fInsertTemp->BindText(2, aPath);
  fInsertTemp->BindInteger(3, Sig(aName));
  if (!fInsertTemp->Execute(nullptr))
    RaiseError("ReadFontsFromRegistry: Failed to insert record into active_registry: %s", {fDBConn->GetLastError()});
}

void TInstalledFontsMonitor::ReadRegistrySnapshot() {
  std::string user;
  {
    std::lock_guard g(fWatchLock);
    user = fUsedDirtyUserSID2;
  }
  WriteStep(fDBSync.get(), *fDBConn, 20, 20, [&] {
    ExecSQL("DELETE FROM __temp__registry", "ReadFontsFromRegistry");
    if (CheckTerminated()) return;
    InsertSnapshot(kFixedEntryName, platform::FontsFolderPath("marlett.ttf").string());
    ReadTrueTypeKey("[TTF_HKLM]", std::string(platform::kFontsKeyPath));
    if (!user.empty()) ReadTrueTypeKey("[TTF_HKU]", platform::UserFontsKeyPath(user));
    if (CheckTerminated()) return;
    ReadType1Key("[TYPE1_HKLM]", std::string(platform::kType1FontsKeyPath), true);
    if (!user.empty()) ReadType1Key("[TYPE1_HKU]", platform::UserType1FontsKeyPath(user), false);
    if (CheckTerminated()) return;
    ParseRegistryFonts();
  });
}

void TInstalledFontsMonitor::ReadTrueTypeKey(const std::string& aTag, const std::string& aKeyPath) {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, aKeyPath);
  if (!key) return;
  for (const std::string& sub : key->GetKeyNames()) ReadTrueTypeKey(aTag + sub, aKeyPath + "\\" + sub);
  for (const std::string& name : key->GetValueNames()) {
    if (CheckTerminated()) return;
    if (key->ValueType(name) != platform::RegistryValueType::String) continue;
    std::string data;
    if (!key->ReadString(name, data)) continue;
    data = Trim(data);
    if (data.empty()) continue;
    data = platform::IncludeFontsFolder(data);
    if (LowerCaseAscii(pathparts::ExtractFileExt(data)) == ".compositefont") continue;
    InsertSnapshot(aTag + " " + name, NormalisePath(data));
  }
}

void TInstalledFontsMonitor::ReadType1Key(const std::string& aTag, const std::string& aKeyPath, bool aCreate) {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, aKeyPath,
                                         platform::RegistryAccess::Read, aCreate);
  if (!key) return;
  for (const std::string& name : key->GetValueNames()) {
    if (CheckTerminated()) return;
    if (key->ValueType(name) != platform::RegistryValueType::MultiString) continue;
    std::vector<std::string> parts;
    if (!key->ReadMultiString(name, parts)) continue;
    if (parts.size() == 3 && (parts[0] == "T" || parts[0] == "t")) parts.erase(parts.begin());
    else if (parts.size() != 2) continue;
    InsertSnapshot(aTag + " " + name,
                   platform::IncludeFontsFolder(parts[0]) + "|" + platform::IncludeFontsFolder(parts[1]));
  }
}

void TInstalledFontsMonitor::ParseRegistryFonts() {
  Exec(*fInsTempAct, "ParseRegistryFonts");
  Exec(*fDelTempAct, "ParseRegistryFonts");
  Exec(*fUpdTempAct, "ParseRegistryFonts");
}

void TInstalledFontsMonitor::DoUNCAvailable() {
  WriteStep(fDBSync.get(), *fDBConn, 10, 10, [&] {
    ExecSQL("UPDATE __temp__active_installed SET valid = 'N' WHERE valid = 'A' AND resource_id IN (SELECT id FROM "
            "resources_noaccess WHERE locator = 'N')",
            "DoUNCAvailable");
    ExecSQL("DELETE FROM resources_noaccess WHERE locator = 'N'", "DoUNCAvailable");
  });
}

void TInstalledFontsMonitor::ProcessDeletedCollections() {
  const std::vector<uint32_t> ids = fDelCollections.TakeAll();
  WriteStep(fDBSync.get(), *fDBConn, 10, 10, [&] {
    for (uint32_t id : ids) {
      fDelCollection->BindInteger(1, static_cast<int32_t>(id));
      Exec(*fDelCollection, "Query error");
    }
  });
}

// ---- Resolution ----

void TInstalledFontsMonitor::MarkUnavailable(const std::string& aPath) {
  std::string first, second;
  if (!SplitFilePair(aPath, first, second)) first = aPath;
  const TPathInfo info = TPathInfo::FromPath(first);
  int32_t pathId = 0;
  if (!fDBResPathSQL->FindFullPath(info.Path, pathId)) return;
  const std::string up = info.FullNameUpperCase();
  for (TDBQuery* q : {fUpdResource.get(), fUpdResourceErr.get()}) {
    q->BindInteger(1, pathId);
    q->BindInteger(2, Sig(up));
    q->BindText(3, up);
    Exec(*q, q == fUpdResource.get() ? "fUpdResource" : "fUpdResourceErr");
  }
}

std::string TInstalledFontsMonitor::ResolveResource(const std::string& aFile, int32_t& aId, int32_t& aCollection) {
  const TPathInfo info = TPathInfo::FromPath(aFile);
  int32_t pathId = 0;
  if (info.FullName.empty() || !fDBResPathSQL->FindFullPath(info.Path, pathId)) return {};
  const std::string up = info.FullNameUpperCase();
  fSelResource->BindInteger(1, pathId);
  fSelResource->BindInteger(2, Sig(up));
  fSelResource->BindText(3, up);
  fSharedRes2->Clear();
  Exec(*fSelResource, "ResolveResource", fSharedRes2.get());
  TDBRow* row = nullptr;
  if (!fSharedRes2->FetchRow(row)) return {};
  aId = row->FieldByIndex(1)->AsInteger();
  aCollection = row->FieldByIndex(2)->AsInteger();
  return row->FieldByIndex(0)->AsWideString();
}

bool TInstalledFontsMonitor::ParseResource(int32_t aEntryId, const std::string& aPath) {
  std::string first, second;
  if (!SplitFilePair(aPath, first, second)) {
    first = aPath;
    second.clear();
  }
  int32_t id = -1, collection = -1;
  std::string source = ResolveResource(first, id, collection);
  if (source.empty()) return false;
  if (source == "res" && !second.empty()) {
    int32_t id2 = -1, collection2 = -1;
    source = ResolveResource(second, id2, collection2);
    if (source.empty()) return false;
  }
  const char* valid = source == "err" ? "E" : source == "nac" ? "A" : "Y";
  if (source != "res") collection = -1;
  fUpdUnresolved->BindInteger(1, collection);
  fUpdUnresolved->BindInteger(2, id);
  fUpdUnresolved->BindText(3, valid);
  fUpdUnresolved->BindText(4, IsNetworkPath(first) ? "Y" : "N");
  fUpdUnresolved->BindInteger(5, aEntryId);
  fUpdUnresolved->BindInteger(6, -1);
  Exec(*fUpdUnresolved, "ParseResources");
  return true;
}

void TInstalledFontsMonitor::ResolveResources() {
  struct TEntry {
    int32_t Id;
    std::string Path;
    std::string Valid;
    std::string Name;
  };
  std::vector<TEntry> entries;
  if (fDBSync) fDBSync->BeginRead(0, 100);
  fSharedRes1->Clear();
  const bool ok = fSelUnresolved->Execute(fSharedRes1.get());
  if (ok) {
    TDBRow* row = nullptr;
    while (fSharedRes1->FetchRow(row))
      entries.push_back({row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsWideString(),
                         row->FieldByIndex(2)->AsWideString(), row->FieldByIndex(3)->AsWideString()});
  }
  fSharedRes1->Clear();
  if (fDBSync) fDBSync->EndRead();
  if (!ok) RaiseError("ParseResources: Query failed: %s", {fDBConn->GetLastError()});
  if (entries.empty()) return;

  std::vector<std::string> toLocate;
  WriteStep(fDBSync.get(), *fDBConn, 0, 100, [&] {
    for (const TEntry& e : entries) {
      if (CheckTerminated()) return;
      TExceptionHandler::StoreInfo(SafeFormat("ResolveResources Row %s", {e.Valid}), SafeFormat("%d - %s", {e.Id, e.Path}));
      if (e.Valid == "N") {
        // The fixed system entry names a file that a fonts folder here rarely holds: while it is
        // missing it is only looked up again (like any entry the locator cannot index), so that
        // it leaves no no-access or error record behind on every start.
        const bool skipLocator = e.Name == kFixedEntryName && !FileExists(e.Path);
        // The collection the file belonged to until now, remembered while the locator looks.
        int32_t pending = -1;
        if (!skipLocator) {
          std::string first, second;
          if (!SplitFilePair(e.Path, first, second)) first = e.Path;
          int32_t id = -1, collection = -1;
          if (ResolveResource(first, id, collection) == "res") pending = collection;
          MarkUnavailable(e.Path);
          toLocate.push_back(e.Path);
        }
        fUpdUnresolved->BindInteger(1, -1);
        fUpdUnresolved->BindInteger(2, -1);
        fUpdUnresolved->BindText(3, "W");
        fUpdUnresolved->BindText(4, "N");
        fUpdUnresolved->BindInteger(5, e.Id);
        fUpdUnresolved->BindInteger(6, pending);
        Exec(*fUpdUnresolved, "ParseResources");
      } else {
        ParseResource(e.Id, e.Path);
      }
    }
  });
  if (!toLocate.empty() && fLocator) fLocator->IndexFiles(toLocate, false);
}

void TInstalledFontsMonitor::ParseChanges() {
  TChangeNotificationList changes;
  if (fDBSync) fDBSync->BeginWrite(3, 10);
  try {
    if (!fDBConn->TransactionBegin()) RaiseError("ParseChanges: Query failed: %s", {fDBConn->GetLastError()});
    // A failed copy leaves the previous one for the registry fixer.
    if (!fDBConn->Query("SAVEPOINT fixer_copy", nullptr) ||
        !fDBConn->Query("DELETE FROM registry_fixer_data", nullptr) ||
        !fDBConn->Query("INSERT INTO registry_fixer_data (collection_id, resource_id, valid, name, path, signature, "
                        "unclocation) SELECT collection_id, resource_id, valid, name, path, signature, unclocation FROM "
                        "__temp__active_installed",
                        nullptr)) {
      LogError(SafeFormat("CopyTempToStaticTable: %s", {fDBConn->GetLastError()}));
      fDBConn->Query("ROLLBACK TO fixer_copy", nullptr);
    }
    fDBConn->Query("RELEASE fixer_copy", nullptr);

    struct TChange {
      int32_t Kind, FontId, ResourceId;
    };
    std::vector<TChange> rows;
    fSharedRes1->Clear();
    Exec(*fSelChanges, "ParseChanges", fSharedRes1.get());
    TDBRow* row = nullptr;
    while (fSharedRes1->FetchRow(row))
      rows.push_back({row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger(),
                      row->FieldByIndex(2)->AsInteger()});
    fSharedRes1->Clear();

    bool activeChange = false;
    if (!rows.empty() && !CheckTerminated()) {
      for (const TChange& c : rows) {
        TChangeNotification& n = changes.Add(c.FontId);
        n.SetInstalled(c.Kind != -1);
        if (c.Kind == -1) {
          fDelActive->BindInteger(1, c.FontId);
          Exec(*fDelActive, "ParseChanges");
        } else if (c.Kind == 2) {
          fUpdActive->BindInteger(1, c.FontId);
          fUpdActive->BindInteger(2, c.ResourceId);
          Exec(*fUpdActive, "ParseChanges");
          activeChange = true;
        } else {
          fInsActive->BindInteger(1, c.FontId);
          fInsActive->BindInteger(2, c.ResourceId);
          if (!fInsActive->Execute(nullptr))
            TExceptionHandler::StoreInfo(SafeFormat("TInstalledFontsMonitor.ParseChanges %d", {c.FontId}),
                                         "InsActive.Execute failed!");
          activeChange = true;
        }
        fSyncInstalled->BindInteger(1, c.FontId);
        Exec(*fSyncInstalled, "ParseChanges");
      }
    }
    if (!fDBConn->TransactionCommit()) RaiseError("ParseChanges: Query failed: %s", {fDBConn->GetLastError()});
    // Told after the commit (still under the lock, so passes stay in order): a client that reads
    // on a push sees the change.
    if (!changes.Count() == 0 && fChangeNotifier) {
      if (activeChange) fChangeNotifier->BroadcastActiveChange();
      fChangeNotifier->BroadcastUserDataChange(changes);
    }
  } catch (...) {
    if (fDBConn->InTransaction()) fDBConn->TransactionRollback();
    if (fDBSync) fDBSync->EndWrite();
    throw;
  }
  if (fDBSync) fDBSync->EndWrite();
}

}  // namespace vm
