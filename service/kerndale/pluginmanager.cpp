#include "service/kerndale/pluginmanager.h"

#include <filesystem>
#include <fstream>

#include "common/threading/mrewsync.h"
#include "common/utils/strings.h"
#include "platform/childprocess.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/pluginmanager/appmeta.h"
#include "service/kerndale/pluginmanager/installer.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

// A path stored in the database, relative to the plug-ins folder, as a path under aFolder; empty
// when it is absolute or climbs out of the folder.
std::string UnderFolder(const std::string& aFolder, std::string aRelative) {
  for (char& c : aRelative)
    if (c == '\\') c = '/';
  if (aRelative.empty() || aRelative.front() == '/') return {};
  for (const auto& part : fs::path(aRelative))
    if (part == "..") return {};
  return aFolder + aRelative;
}

std::string FileNameOf(const std::string& aPath) {
  const size_t at = aPath.find_last_of("/\\");
  return at == std::string::npos ? aPath : aPath.substr(at + 1);
}

std::string JoinPath(const std::string& aFolder, const std::string& aName) {
  if (aFolder.empty() || aFolder.back() == '/' || aFolder.back() == '\\') return aFolder + aName;
  return aFolder + "/" + aName;
}

bool HasVersion(const std::string& aPath, TVersionRec& aVersion) {
  std::error_code ec;
  return !aPath.empty() && fs::is_regular_file(aPath, ec) && ReadPluginFileVersion(aPath, aVersion);
}

}  // namespace

struct TPluginManager::TRow {
  std::string DownloadPath, DownloadName, InstallerCrc, UninstallPath, AppInstallPath, AppMetaData, InstallPath;
  std::string Installed;
  uint64_t VersionDownloaded = 0;
};

// Marks a plug-in busy for the length of an operation; a second operation on it is refused.
class TPluginManager::TBusy {
 public:
  TBusy(TPluginManager& aOwner, int32_t aPluginId) : fOwner(aOwner), fId(aPluginId) {
    std::lock_guard g(fOwner.fBusyLock);
    if (!fOwner.fBusy.insert(fId).second)
      fOwner.RaiseError("An operation on plug-in %d is already running", {fId});
  }
  ~TBusy() {
    std::lock_guard g(fOwner.fBusyLock);
    fOwner.fBusy.erase(fId);
  }

 private:
  TPluginManager& fOwner;
  int32_t fId;
};

TPluginManager::TPluginManager(TKerndaleInstance& aService) : TPluginManager(aService, aService.MainDBSync()) {}

TPluginManager::TPluginManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: no database synchroniser");
  fDBSync = aSync->NewClient("TFontPlugin");
  fDBConn = TMainDBMgr::NewConnection("FontPlugin");
  fListQuery = fDBConn->NewQuery();
  if (!fListQuery->Prepare("SELECT * FROM plugins ORDER BY id"))
    RaiseError("Create: Failed to prepare List query: %s", {fDBConn->GetLastError()});
}

TPluginManager::~TPluginManager() {
  fListQuery.reset();
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TPluginManager::Load() { fChangeNotifier = &Service().GetModule<TChangeNotifier>(); }

void TPluginManager::Start() {
  ResetInterrupted();
  Refresh();
}

void TPluginManager::Unload() { fChangeNotifier = nullptr; }

bool TPluginManager::MayAdminister(uint32_t aUid) { return TFontOperator::MayChangeMachine(aUid); }

void TPluginManager::Broadcast() {
  if (fChangeNotifier) fChangeNotifier->BroadcastPluginmanagerChange();
}

std::unique_ptr<TDBResultSet> TPluginManager::ListEntries() {
  std::lock_guard g(fDBLock);
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(0, 5);
  const bool ok = fListQuery->Execute(rs.get());
  fDBSync->EndRead();
  if (!ok) RaiseError("HandleList: Failed to select plugin items: %s", {fDBConn->GetLastError()});
  return rs;
}

void TPluginManager::ResetInterrupted() {
  {
    std::lock_guard g(fDBLock);
    fDBSync->BeginWrite(1, 10);
    const bool ok = fDBConn->Query("UPDATE plugins SET statuscode = 0 WHERE statuscode IN (9, 10)", nullptr);
    const std::string error = ok ? std::string() : fDBConn->GetLastError();
    fDBSync->EndWrite();
    if (!ok) RaiseError("Query error: %s", {error});
  }
}

bool TPluginManager::ReadRow(int32_t aPluginId, TRow& aRow) {
  std::lock_guard g(fDBLock);
  auto q = fDBConn->NewQuery();
  auto rs = fDBConn->NewResultSet();
  // The refresh's write access covers its reads.
  const bool read = !fBatching;
  if (read) fDBSync->BeginRead(1, 1);
  const bool ok = q->Prepare(
                      "SELECT downloadpath, downloadname, version_downloaded, installer_crc, uninstallpath, "
                      "appinstallpath, appmetadata, installed, installpath FROM plugins WHERE id = ?1") &&
                  q->BindInteger(1, aPluginId) && q->Execute(rs.get());
  const std::string error = ok ? std::string() : fDBConn->GetLastError();
  if (read) fDBSync->EndRead();
  if (!ok) RaiseError("Query error: %s", {error});
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row)) return false;
  auto text = [row](int i) { return row->FieldByIndex(i)->IsNull() ? std::string() : row->FieldByIndex(i)->AsWideString(); };
  aRow.DownloadPath = text(0);
  aRow.DownloadName = text(1);
  aRow.VersionDownloaded = row->FieldByIndex(2)->AsUInt64();
  aRow.InstallerCrc = text(3);
  aRow.UninstallPath = text(4);
  aRow.AppInstallPath = text(5);
  aRow.AppMetaData = text(6);
  aRow.Installed = text(7);
  aRow.InstallPath = text(8);
  return true;
}

void TPluginManager::Update(const char* aSQL, const std::function<void(TDBQuery&)>& aBind, const char* aErrorFormat) {
  {
    std::lock_guard g(fDBLock);
    auto q = fDBConn->NewQuery();
    fDBSync->BeginWrite(10, 1);
    bool ok = q->Prepare(aSQL);
    if (ok) {
      aBind(*q);
      ok = q->Execute(nullptr);
    }
    const std::string error = ok ? std::string() : fDBConn->GetLastError();
    fDBSync->EndWrite();
    if (!ok) RaiseError(aErrorFormat, {error});
    if (fBatching) {
      ++fHeldBroadcasts;
      return;
    }
  }
  Broadcast();
}

void TPluginManager::SetAppData(int32_t aPluginId, bool aAvailable, const std::string& aPath) {
  // A row that holds these values already is not written: its modification time (a trigger's)
  // stays, and the refresh at every start writes nothing when nothing changed.
  Update("UPDATE plugins SET appavailable = ?1, appinstallpath = ?2 WHERE id = ?3 AND (appavailable IS NOT ?1 OR "
         "appinstallpath IS NOT ?2)",
         [&](TDBQuery& q) {
           q.BindText(1, aAvailable ? "Y" : "N");
           q.BindText(2, aPath);
           q.BindInteger(3, aPluginId);
         },
         "Query error: %s");
}

void TPluginManager::SetInstalled(int32_t aPluginId, bool aInstalled, const std::string& aInstallPath,
                                  const std::string& aUninstallPath, uint64_t aVersion) {
  Update("UPDATE plugins SET installed = ?1, installpath = ?2, uninstallpath = ?3, version_installed = ?4 WHERE id = ?5",
         [&](TDBQuery& q) {
           q.BindText(1, aInstalled ? "Y" : "N");
           q.BindText(2, aInstallPath);
           q.BindText(3, aUninstallPath);
           q.BindInt64(4, static_cast<int64_t>(aVersion));
           q.BindInteger(5, aPluginId);
         },
         "Query error: %s");
}

void TPluginManager::SetStatus(int32_t aPluginId, int32_t aCode) {
  Update("UPDATE plugins SET statuscode = ?1, statusdate = CAST(strftime('%s','now') AS INTEGER) WHERE id = ?2",
         [&](TDBQuery& q) {
           q.BindInteger(1, aCode);
           q.BindInteger(2, aPluginId);
         },
         "Query failed: %s");
}

bool TPluginManager::EvaluateAppData(int32_t aPluginId, const std::string& aMetaData, TApplicationMetaData& aMeta) {
  if (aMeta.Parse(aMetaData)) {
    SetAppData(aPluginId, aMeta.AppInstalled(), aMeta.AppInstallPath());
    return true;
  }
  SetAppData(aPluginId, false, {});
  LogWarning(SafeFormat("Failed to evaluate meta data for plugin id \"%d\". Plugin not installed?", {aPluginId}));
  return false;
}

bool TPluginManager::StageChecked(const std::string& aFile, const std::string* aDigest, const uint64_t* aVersion,
                                  int32_t aPluginId, std::string& aProgram) {
  std::string bytes, signature, key;
  if (!ReadWholeFile(aFile, bytes)) {
    LogWarning("Cannot read " + aFile);
    return false;
  }
  if (aDigest && LowerCaseAscii(*aDigest) != Sha256Hex(bytes)) {
    LogWarning("The digest of " + aFile + " does not match the recorded one");
    return false;
  }
  const std::string keyPath = ConfiguredSigningKeyPath();
  std::string why;
  if (keyPath.empty()) {
    LogWarning("No plug-in signing key is configured; " + aFile + " is not trusted");
    return false;
  }
  if (!ReadWholeFile(keyPath, key, 1 << 20) || !ReadWholeFile(aFile + std::string(kSignatureSuffix), signature, 1 << 16) ||
      !VerifyDetachedSignature(bytes, signature, key, why)) {
    LogWarning("The signature of " + aFile + " does not verify" + (why.empty() ? std::string() : ": " + why));
    return false;
  }
  // The checked bytes, in a folder only the service can reach: what runs is what was checked.
  const fs::path staging = fs::path(PluginsFolder()) / ".staging";
  const fs::path folder = staging / std::to_string(aPluginId);
  const fs::path program = folder / FileNameOf(aFile);
  std::error_code ec;
  fs::create_directories(staging, ec);
  fs::permissions(staging, fs::perms::owner_all, ec);
  fs::remove_all(folder, ec);
  if (!fs::create_directory(folder, ec)) {
    LogError("Cannot make the folder " + folder.string());
    return false;
  }
  fs::permissions(folder, fs::perms::owner_all, ec);
  {
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      fs::remove_all(folder, ec);
      LogError("Cannot write " + program.string());
      return false;
    }
  }
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec, ec);
  if (aVersion) {
    TVersionRec version;
    if (!ReadPluginFileVersion(program, version) || version.Version() != *aVersion) {
      LogWarning("The version of " + aFile + " is not the recorded one");
      fs::remove_all(folder, ec);
      return false;
    }
  }
  aProgram = program.string();
  return true;
}

int32_t TPluginManager::RunStaged(const std::string& aProgram, const std::vector<std::string>& aArgs, bool aInstaller) {
  const platform::ChildRun run = platform::RunProgramAndWait(aProgram, aArgs, InstallerTimeoutMs.load());
  std::error_code ec;
  fs::remove_all(fs::path(aProgram).parent_path(), ec);
  if (!run.Started) return -1;
  if (run.TimedOut) {
    LogWarning(aInstaller ? "Plugin installer timed out! Terminting process and hoping for the best"
                          : "Plugin uninstaller timed out! Terminting process and hoping for the best");
    return kStillActive;
  }
  return run.ExitCode;
}

int32_t TPluginManager::InstallPlugin(int32_t aPluginId, uint32_t aRequesterUid) {
  if (!MayAdminister(aRequesterUid))
    RaiseError("InstallPlugin: user %d may not install plug-ins", {static_cast<int64_t>(aRequesterUid)});
  TBusy busy(*this, aPluginId);
  return DoInstall(aPluginId);
}

int32_t TPluginManager::UnInstallPlugin(int32_t aPluginId, uint32_t aRequesterUid) {
  if (!MayAdminister(aRequesterUid))
    RaiseError("UnInstallPlugin: user %d may not uninstall plug-ins", {static_cast<int64_t>(aRequesterUid)});
  TBusy busy(*this, aPluginId);
  return DoUnInstall(aPluginId);
}

int32_t TPluginManager::UpdatePlugin(int32_t aPluginId, uint32_t aRequesterUid) {
  if (!MayAdminister(aRequesterUid))
    RaiseError("UpdatePlugin: user %d may not update plug-ins", {static_cast<int64_t>(aRequesterUid)});
  TBusy busy(*this, aPluginId);
  const int32_t result = DoUnInstall(aPluginId);
  if (result != 0) return result;
  return DoInstall(aPluginId);
}

int32_t TPluginManager::DoInstall(int32_t aPluginId) {
  SetStatus(aPluginId, psInstalling);
  TRow row;
  if (!ReadRow(aPluginId, row)) return -1;
  if ((row.DownloadPath + row.DownloadName).empty()) {
    SetStatus(aPluginId, psNoInstaller);
    return -1;
  }
  const std::string installer = UnderFolder(PluginsFolder(), row.DownloadPath + row.DownloadName);
  std::error_code ec;
  if (installer.empty() || !fs::is_regular_file(installer, ec)) {
    SetStatus(aPluginId, psInstallerMissing);
    return -1;
  }
  std::string program;
  if (!StageChecked(installer, &row.InstallerCrc, &row.VersionDownloaded, aPluginId, program)) {
    SetStatus(aPluginId, psInstallerRejected);
    return -1;
  }
  auto drop = [&program] {
    std::error_code e;
    fs::remove_all(fs::path(program).parent_path(), e);
  };
  TApplicationMetaData meta;
  if (!EvaluateAppData(aPluginId, row.AppMetaData, meta)) {
    drop();
    SetStatus(aPluginId, psMetaDataFailed);
    return -1;
  }
  if (!meta.AppInstalled()) {
    drop();
    SetStatus(aPluginId, psAppNotInstalled);
    return -1;
  }
  if (platform::IsProcessRunning(FileNameOf(meta.AppInstallPath()))) {
    drop();
    SetStatus(aPluginId, psAppRunning);
    return -1;
  }
  const int32_t code = RunStaged(program,
                                 {"/SP-", "/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES", "/NOICONS",
                                  "/DIR=" + meta.PlgInstallPath()},
                                 true);
  if (code != 0) {
    SetStatus(aPluginId, psInstallerFailed);
    return code;
  }
  SetInstalled(aPluginId, true, JoinPath(meta.PlgInstallPath(), meta.PlgInstallName()), row.DownloadPath + "unins000.exe",
               row.VersionDownloaded);
  SetStatus(aPluginId, psIdle);
  return 0;
}

int32_t TPluginManager::DoUnInstall(int32_t aPluginId) {
  SetStatus(aPluginId, psUninstalling);
  TRow row;
  if (!ReadRow(aPluginId, row)) return -1;
  const std::string uninstaller = UnderFolder(PluginsFolder(), row.UninstallPath);
  std::error_code ec;
  if (uninstaller.empty() || !fs::is_regular_file(uninstaller, ec)) {
    SetStatus(aPluginId, psUninstallerMissing);
    return -1;
  }
  if (platform::IsProcessRunning(FileNameOf(row.AppInstallPath))) {
    SetStatus(aPluginId, psAppRunning);
    return -1;
  }
  std::string program;
  if (!StageChecked(uninstaller, nullptr, nullptr, aPluginId, program)) {
    SetStatus(aPluginId, psUninstallerFailed);
    return -1;
  }
  const int32_t code = RunStaged(program, {"/SP-", "/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES"}, false);
  if (code != 0) {
    SetStatus(aPluginId, psUninstallerFailed);
    return code;
  }
  SetInstalled(aPluginId, false, {}, {}, 0);
  SetStatus(aPluginId, psIdle);
  return 0;
}

void TPluginManager::Refresh() {
  std::vector<int32_t> ids;
  {
    auto rs = ListEntries();
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) ids.push_back(row->FieldByIndex(0)->AsInteger());
  }
  int32_t broadcasts = 0;
  {
    std::lock_guard g(fDBLock);
    // One write access and one transaction for every row: each update nests in both, and the
    // rows reach the disk with one commit instead of one each.
    fDBSync->BeginWrite(10, 1);
    struct TBatch {
      TPluginManager& Owner;
      bool Open = false;
      ~TBatch() {
        Owner.fBatching = false;
        Owner.fHeldBroadcasts = 0;
        if (Open) {
          try {
            Owner.fDBConn->TransactionRollback();
          } catch (const std::exception&) {
          }
        }
        Owner.fDBSync->EndWrite();
      }
    } batch{*this};
    if (!fDBConn->TransactionBegin()) RaiseError("Query error: %s", {fDBConn->GetLastError()});
    batch.Open = true;
    fBatching = true;
    fHeldBroadcasts = 0;
    for (int32_t id : ids) RefreshRow(id);
    broadcasts = fHeldBroadcasts;
    fBatching = false;
    batch.Open = false;
    bool committed = false;
    try {
      committed = fDBConn->TransactionCommit();
    } catch (const std::exception& e) {
      batch.Open = fDBConn->InTransaction();
      RaiseError("Query error: %s", {std::string(e.what())});
    }
    if (!committed) {
      batch.Open = fDBConn->InTransaction();
      RaiseError("Query error: %s", {fDBConn->GetLastError()});
    }
  }
  // Every committed update is followed by its broadcast, then the refresh's own.
  for (int32_t i = 0; i < broadcasts; ++i) Broadcast();
  Broadcast();
}

void TPluginManager::RefreshRow(int32_t aPluginId) {
  TRow row;
  if (!ReadRow(aPluginId, row)) return;
  TApplicationMetaData meta;
  EvaluateAppData(aPluginId, row.AppMetaData, meta);
  std::string found;
  TVersionRec version;
  if (HasVersion(row.InstallPath, version))
    found = row.InstallPath;
  else if (meta.AppInstalled() && HasVersion(JoinPath(meta.PlgInstallPath(), meta.PlgInstallName()), version))
    found = JoinPath(meta.PlgInstallPath(), meta.PlgInstallName());
  if (row.Installed == "Y") {
    if (found.empty()) {
      // The plug-in went away by other means; nothing is run for it here.
      SetInstalled(aPluginId, false, {}, {}, 0);
      SetStatus(aPluginId, psIdle);
    }
  } else if (!found.empty()) {
    version.Build = 0;
    std::string uninstall = row.DownloadPath;
    const std::string from = VersionUnderscoreText(row.VersionDownloaded);
    if (const size_t at = uninstall.find(from); at != std::string::npos)
      uninstall.replace(at, from.size(), VersionUnderscoreText(version.Version()));
    SetInstalled(aPluginId, true, found, uninstall + "unins000.exe", version.Version());
  }
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_pluginmanager, vm::TPluginManager, vm::kmsPluginManager)
