#include "config/kdscpl/servicefolders.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

#include "app/dialogs/progress.h"
#include "common/metrics/bytes.h"
#include "common/utils/messagedialog.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/copythread.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/folderlock.h"
#include "config/kdscpl/movethread.h"
#include "config/kdscpl/restoreswap.h"
#include "platform/filecopy.h"
#include "platform/filesync.h"
#include "platform/sysinfo.h"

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

void CheckFreeSpace(const std::vector<std::pair<fs::path, fs::path>>& aCopies, const std::string& aWhat) {
  struct TNeed {
    fs::path Folder;
    uint64_t Bytes = 0;
  };
  std::map<uint64_t, TNeed> needs;  // by file system
  for (const auto& [file, folder] : aCopies) {
    uint64_t bytes = 0, fileSystem = 0;
    std::error_code ec;
    if (!platform::AllocatedSize(file, bytes)) bytes = fs::file_size(file, ec);
    if (!platform::FileSystemOf(folder, fileSystem)) continue;  // it says why when the copy begins
    TNeed& need = needs[fileSystem];
    if (need.Folder.empty()) need.Folder = folder;
    // A copy may take a block more than its source where the file systems' blocks differ.
    need.Bytes += bytes + kCopyBlockMargin;
  }
  for (const auto& [fileSystem, need] : needs) {
    platform::DiskTotals totals;
    if (platform::GetDiskTotals(need.Folder, totals) && totals.Available < need.Bytes) {
      throw EFileCopyException("There is not enough free space in \"" + need.Folder.string() + "\" for the " + aWhat +
                               ": it needs " + BytesToText(need.Bytes) + " and " + BytesToText(totals.Available) +
                               " are free.");
    }
  }
}

namespace {

std::vector<std::pair<fs::path, fs::path>> CopiesInto(const std::vector<fs::path>& aFiles, const fs::path& aFolder) {
  std::vector<std::pair<fs::path, fs::path>> copies;
  for (const fs::path& file : aFiles) copies.emplace_back(file, aFolder);
  return copies;
}

// "Checking file 3 of 7 \"...\"" with the part of the whole done, for each file of a check.
bool ReportCheck(TFileCopyThread& aWorker, size_t aIndex, size_t aCount, const fs::path& aFile, float aFraction) {
  const double n = static_cast<double>(aCount);
  const auto percentage = static_cast<int32_t>(std::lround(aIndex / n * 100.0 + 100.0 / n * aFraction));
  return aWorker.ReportStep("Checking file " + std::to_string(aIndex + 1) + " of " + std::to_string(aCount) + " \"" +
                                aFile.string() + "\"",
                            percentage);
}

// The CRC-32 the worker took of the file it copied to aCopy, as ChecksumText; empty when it
// copied none there.
std::string CopiedChecksum(const TFileCopyThread& aWorker, const fs::path& aCopy) {
  const auto it = aWorker.Checksums().find(aCopy);
  return it == aWorker.Checksums().end() ? std::string() : ChecksumText(it->second);
}

// The end of a backup: its databases made whole, then the record of its files aFiles with the
// checksums the copy took (a database that a journal changed in the backup is read again).
void RecordBackup(TFileCopyThread& aWorker, const fs::path& aFolder, const std::vector<fs::path>& aFiles) {
  std::vector<bool> settled;
  for (const fs::path& file : aFiles) {
    settled.push_back(!DatabaseJournals(file).empty());
    if (settled.back()) SettleDatabase(file);
  }
  std::vector<TBackupFile> records;
  for (size_t i = 0; i < aFiles.size(); ++i) {
    std::string hash = settled[i] ? std::string() : CopiedChecksum(aWorker, aFiles[i]);
    if (hash.empty()) {
      hash = ChecksumFile(aFiles[i], [&](float aFraction) { return ReportCheck(aWorker, i, aFiles.size(), aFiles[i], aFraction); });
    }
    if (hash.empty()) return;  // stopped
    std::error_code ec;
    records.push_back({aFiles[i].parent_path().filename().string() + "/" + aFiles[i].filename().string(),
                       fs::file_size(aFiles[i], ec), hash});
  }
  WriteManifest(aFolder, records);
  // The copies are on the device (the worker synced each); now their names, the manifest's too,
  // and the backup folder's own in the root: only then is the backup there after a power cut.
  for (const fs::path& folder : {aFolder / "data", aFolder / "vault", aFolder, aFolder.parent_path()}) {
    std::error_code ec;
    if (fs::is_directory(folder, ec) && !platform::SyncFolder(folder.string())) {
      throw EFileCopyException("Could not write \"" + folder.string() + "\" to its device.");
    }
  }
}

}  // namespace

std::vector<std::pair<fs::path, fs::path>> AddBackupJobs(TFileCopyThread& aWorker, const fs::path& aDataFolder,
                                                         const fs::path& aVaultFolder, const fs::path& aFolder) {
  const std::vector<fs::path> dataFiles = ListFolderFiles(aDataFolder, kDatabaseExtension, false);
  const std::vector<fs::path> vaultFiles = ListFolderFiles(aVaultFolder, kVaultExtension, false);
  std::vector<fs::path> recorded;  // the backup's files, where they are copied to
  for (const fs::path& file : dataFiles) recorded.push_back(aFolder / "data" / file.filename());
  for (const fs::path& file : vaultFiles) recorded.push_back(aFolder / "vault" / file.filename());
  const std::vector<fs::path> data = WithJournals(dataFiles), vault = WithJournals(vaultFiles);
  aWorker.AddJob(data, aDataFolder, aFolder / "data");
  aWorker.AddJob(vault, aVaultFolder, aFolder / "vault");
  aWorker.SetAfterCopy([aFolder, recorded](TFileCopyThread& aCopier) { RecordBackup(aCopier, aFolder, recorded); });
  const fs::path root = aFolder.parent_path();
  std::vector<std::pair<fs::path, fs::path>> copies = CopiesInto(data, root);
  for (auto& copy : CopiesInto(vault, root)) copies.push_back(std::move(copy));
  return copies;
}

std::string BackupDriveRefusal(int32_t aDriveType) {
  switch (aDriveType) {
    case 0: return "The selected folder is on a drive of an unknown type and cannot be used to store the backup.";
    case 5:
      return "The selected folder is on a CD-ROM drive, whose discs cannot be written, and cannot be used to store "
             "the backup.";
    case 6:
      return "The selected folder is on a RAM disk, which the next restart empties, and cannot be used to store the "
             "backup.";
    default: return {};
  }
}

std::unique_ptr<TFileCopyThread> NewBackupWorker() { return std::make_unique<TFileCopyThread>("Backup", true); }

TBackupResult CreateBackup(const TProgressHost& aHost, const fs::path& aDataFolder, const fs::path& aVaultFolder,
                           const fs::path& aRoot, fs::path* aBackupFolder) {
  const TServiceFolderLock lock(TFolderWork::Backup);
  const std::unique_ptr<TFileCopyThread> backup = NewBackupWorker();
  TFileCopyThread& worker = *backup;
  const fs::path folder = GetUniqueFolderName(aRoot, BackupFolderName());
  if (aBackupFolder) *aBackupFolder = folder;
  const std::vector<std::pair<fs::path, fs::path>> copies = AddBackupJobs(worker, aDataFolder, aVaultFolder, folder);
  if (worker.TotalFiles() == 0) return TBackupResult::NothingToCopy;
  CheckFreeSpace(copies, "backup");
  if (RunWithProgress(aHost, worker, "Creating backup", true)) return TBackupResult::Created;
  // What was begun is no backup: a later restore must not find half of one.
  std::error_code ec;
  fs::remove_all(folder, ec);
  return TBackupResult::Failed;
}

namespace {

// The end of a restore's copy, before anything live is touched: the staged files are the ones
// the backup recorded, and the service will start on them.
void CheckStaged(TFileCopyThread& aWorker, const TBackupContent& aContent, const fs::path& aBackup,
                 const TRestoreStaging& aStaging) {
  try {
    if (aContent.HasManifest) {
      for (size_t i = 0; i < aContent.Files.size(); ++i) {
        const TBackupFile& file = aContent.Files[i];
        const bool data = file.Path.rfind("data/", 0) == 0;
        const fs::path staged = (data ? aStaging.DataStage() : aStaging.VaultStage()) / fs::path(file.Path).filename();
        // The copy took the CRC-32 of the backup's bytes as it read them; the first manifests'
        // SHA-512 is taken of the staged copy.
        std::string hash = aContent.Checksum == TBackupChecksum::Crc32 ? CopiedChecksum(aWorker, staged) : std::string();
        if (hash.empty()) {
          const auto progress = [&](float aFraction) {
            return ReportCheck(aWorker, i, aContent.Files.size(), aBackup / file.Path, aFraction);
          };
          hash = aContent.Checksum == TBackupChecksum::Crc32 ? ChecksumFile(staged, progress) : HashFile(staged, progress);
        }
        if (hash.empty()) return;  // stopped
        if (hash != file.Hash) throw EBackupRefused("\"" + file.Path + "\" is not the file the backup recorded.");
      }
    }
    CheckServiceFiles(aStaging.DataStage(), aStaging.VaultStage(), aBackup / "data", aBackup / "vault",
                      [&](const std::string& aName) { return aWorker.ReportStep("Checking \"" + aName + "\"", 100); });
  } catch (const EBackupRefused& e) {
    throw EBackupRefused(std::string("The backup cannot be restored: ") + e.what() +
                         "\nThe current databases and vault have not been changed.");
  }
}

}  // namespace

bool RestoreBackup(const TProgressHost& aHost, const fs::path& aDataFolder, const fs::path& aVaultFolder,
                   const fs::path& aBackupFolder) {
  // From the first staged copy to the end of the swap no service starts on the folders.
  const TServiceFolderLock lock(TFolderWork::Restore);
  const TBackupContent content = ReadBackupContent(aBackupFolder);
  // Inside the live folders, on their file systems, so that the files are renamed into place.
  TRestoreStaging staging(aDataFolder, aVaultFolder);
  const std::vector<fs::path> data = content.FilesIn(aBackupFolder, "data");
  const std::vector<fs::path> vault = content.FilesIn(aBackupFolder, "vault");
  std::vector<std::pair<fs::path, fs::path>> copies = CopiesInto(data, aDataFolder);
  for (auto& copy : CopiesInto(vault, aVaultFolder)) copies.push_back(std::move(copy));
  CheckFreeSpace(copies, "restore");

  TFileCopyThread worker("Restore", true);
  worker.AddJob(data, aBackupFolder / "data", staging.DataStage());
  worker.AddJob(vault, aBackupFolder / "vault", staging.VaultStage());
  worker.SetAfterCopy([&](TFileCopyThread& aWorker) { CheckStaged(aWorker, content, aBackupFolder, staging); });
  if (!RunWithProgress(aHost, worker, "Restoring backup", true)) return false;
  staging.Swap();
  return true;
}

}  // namespace vm::config
