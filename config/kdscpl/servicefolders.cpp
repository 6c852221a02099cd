#include "config/kdscpl/servicefolders.h"

#include <chrono>
#include <ctime>
#include <memory>

#include "app/dialogs/progress.h"
#include "common/utils/messagedialog.h"
#include "config/kdscpl/copythread.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/movethread.h"
#include "platform/filesync.h"

namespace vm::config {

namespace fs = std::filesystem;

bool RunWithProgress(const TProgressHost& aHost, app::TProgressThreadEx& aWorker, const std::string& aCaption,
                     bool aCaptionProgress) {
  app::TProgressDialog dialog(aHost.Owner, *aHost.Progress, aWorker);
  dialog.setWindowTitle(QString::fromStdString(aCaption));
  dialog.SetCaptionProgress(aCaptionProgress);
  return dialog.ShowModal() == vm::mrOk;
}

fs::path GetUniqueFolderName(const fs::path& aBase, const std::string& aName) {
  std::error_code ec;
  fs::path candidate = aBase / aName;
  for (int n = 1; fs::exists(candidate, ec); ++n) candidate = aBase / (aName + "(" + std::to_string(n) + ")");
  return candidate;
}

std::string BackupFolderName() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return std::string("kdsbackup") + date;
}

bool IsValidBackup(const fs::path& aFolder) {
  std::error_code ec;
  return fs::is_regular_file(aFolder / "data" / "fonts.db3", ec) && fs::is_regular_file(aFolder / "data" / "views.db3", ec) &&
         fs::is_regular_file(aFolder / "vault" / "vault.vlt", ec);
}

bool SameFolder(const fs::path& aA, const fs::path& aB) {
  std::error_code ec;
  auto canonical = [&](const fs::path& aPath) {
    fs::path p = fs::weakly_canonical(fs::absolute(aPath, ec), ec);
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
    return p.lexically_normal();
  };
  return !aA.empty() && !aB.empty() && canonical(aA) == canonical(aB);
}

bool MoveFilesWithProgress(const TProgressHost& aHost, const std::vector<fs::path>& aFiles, const fs::path& aDestination,
                           const std::string& aCaption) {
  if (aFiles.empty()) return true;
  TFileMoveThread worker(aFiles, aDestination);
  return RunWithProgress(aHost, worker, aCaption, false);
}

TBackupResult CreateBackup(const TProgressHost& aHost, const fs::path& aDataFolder, const fs::path& aVaultFolder,
                           const fs::path& aRoot, fs::path* aBackupFolder) {
  TFileCopyThread worker("Backup");
  const fs::path folder = GetUniqueFolderName(aRoot, BackupFolderName());
  if (aBackupFolder) *aBackupFolder = folder;
  worker.AddJob(ListFolderFiles(aDataFolder, kDatabaseExtension, false), aDataFolder, folder / "data");
  worker.AddJob(ListFolderFiles(aVaultFolder, kVaultExtension, false), aVaultFolder, folder / "vault");
  if (worker.TotalFiles() == 0) return TBackupResult::NothingToCopy;
  if (RunWithProgress(aHost, worker, "Creating backup", true)) return TBackupResult::Created;
  // What was begun is no backup: a later restore must not find half of one.
  std::error_code ec;
  fs::remove_all(folder, ec);
  return TBackupResult::Failed;
}

namespace {

// A staging folder beside aLive ("<parent>/.<name>.restore", numbered when taken), on the same
// file system, so that its files can be renamed into place.
fs::path StagingFolderFor(const fs::path& aLive) {
  fs::path live = aLive;
  if (live.filename().empty()) live = live.parent_path();
  return GetUniqueFolderName(live.parent_path(), "." + live.filename().string() + ".restore");
}

// Removes the staging folders whatever happens.
struct TStaging {
  std::vector<fs::path> Folders;
  ~TStaging() {
    std::error_code ec;
    for (const fs::path& folder : Folders) fs::remove_all(folder, ec);
  }
};

// Puts the staged files of one folder in place: every live file of the kind that the backup does
// not have goes, each staged file replaces its live namesake in one rename.
void SwapIn(const fs::path& aStage, const fs::path& aLive, std::string_view aExtension) {
  const std::vector<fs::path> staged = ListFolderFiles(aStage, aExtension, true);
  std::error_code ec;
  for (const fs::path& file : ListFolderFiles(aLive, aExtension, true)) {
    if (!fs::exists(aStage / file.filename(), ec)) fs::remove(file, ec);
  }
  for (const fs::path& file : staged) {
    fs::rename(file, aLive / file.filename(), ec);
    if (ec) {
      throw EFileCopyException("Could not copy \"" + file.string() + "\" to \"" + (aLive / file.filename()).string() +
                               "\" because: " + ec.message());
    }
  }
  platform::SyncFolder(aLive.string());
}

}  // namespace

bool RestoreBackup(const TProgressHost& aHost, const fs::path& aDataFolder, const fs::path& aVaultFolder,
                   const fs::path& aBackupFolder) {
  // The live folders are made first (a restore into a missing folder is fine), so that their
  // staging folders sit beside them on the same file system.
  CreateOwnerFolder(aDataFolder, aBackupFolder / "data");
  CreateOwnerFolder(aVaultFolder, aBackupFolder / "vault");
  TStaging staging;
  const fs::path dataStage = StagingFolderFor(aDataFolder);
  staging.Folders.push_back(dataStage);
  const fs::path vaultStage = SameFolder(aDataFolder, aVaultFolder) ? dataStage : StagingFolderFor(aVaultFolder);
  if (vaultStage != dataStage) staging.Folders.push_back(vaultStage);

  TFileCopyThread worker("Restore", true);
  worker.AddJob(ListFolderFiles(aBackupFolder / "data", kDatabaseExtension, false), aBackupFolder / "data", dataStage);
  worker.AddJob(ListFolderFiles(aBackupFolder / "vault", kVaultExtension, false), aBackupFolder / "vault", vaultStage);
  if (!RunWithProgress(aHost, worker, "Restoring backup", true)) return false;
  SwapIn(dataStage, aDataFolder, kDatabaseExtension);
  SwapIn(vaultStage, aVaultFolder, kVaultExtension);
  return true;
}

}  // namespace vm::config
