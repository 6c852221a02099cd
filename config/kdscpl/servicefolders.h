#pragma once
// The service's three folders (databases, vault, cache) as Dalewright works on them while the
// service is stopped: moving their files, backing them up into a dated folder and restoring a
// backup. Each long step runs on a worker behind the progress dialog.
//
// A backup is a folder "kdsbackup<yyyymmdd>" (or "kdsbackup<yyyymmdd>(n)") holding data/ with the
// "*.db3" files of the data folder, vault/ with the "*.vlt" files of the vault folder, and the
// manifest that records them (kdscpl/backupset.h); it must hold data/fonts.db3, data/views.db3
// and vault/vault.vlt. Backup folders are made readable by their owner only. A copy of a sparse
// file is sparse, and a copy begins only when the file system it goes to has room for the blocks
// it takes.
//
// A restore copies the backup into staging folders inside the live ones, checks there that the
// copies are the files the backup recorded and that the service will start on them, and then
// replaces the whole set of the live files with them (kdscpl/restoreswap.h): a cancel, a
// refusal or a failure on the way leaves the live databases and vault as they were, and a crash
// leaves one whole set, finished by the next restore or backup.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace vm::app {
class TApplicationProgress;
class TProgressThreadEx;
}  // namespace vm::app

namespace vm::config {

// Where the dialogs go and what they report to.
struct TProgressHost {
  QWidget* Owner = nullptr;
  app::TApplicationProgress* Progress = nullptr;
};

// Runs aWorker behind a modal progress dialog captioned aCaption (with the percentage in the
// caption when aCaptionProgress); true when the worker completed.
bool RunWithProgress(const TProgressHost& aHost, app::TProgressThreadEx& aWorker, const std::string& aCaption,
                     bool aCaptionProgress);

// aBase + aName when no folder of that name exists, else aBase + aName + "(n)" for the smallest n.
std::filesystem::path GetUniqueFolderName(const std::filesystem::path& aBase, const std::string& aName);
// "kdsbackup" and the local date as yyyymmdd.
std::string BackupFolderName();
// Whether two paths name the same folder, after resolving ".", "..", doubled and trailing
// separators and symbolic links (for the parts that exist).
bool SameFolder(const std::filesystem::path& aA, const std::filesystem::path& aB);

// Moves aFiles into aDestination behind a dialog captioned aCaption; true when all were moved
// (an empty list at once, without a dialog).
bool MoveFilesWithProgress(const TProgressHost& aHost, const std::vector<std::filesystem::path>& aFiles,
                           const std::filesystem::path& aDestination, const std::string& aCaption);
// The files of each folder kind: "*.db3", "*.vlt", "*.dat" directly in the folder.
inline constexpr std::string_view kDatabaseExtension = ".db3";
inline constexpr std::string_view kVaultExtension = ".vlt";
inline constexpr std::string_view kCacheExtension = ".dat";

// Refuses (EFileCopyException: "There is not enough free space in \"%s\" for the %s: ...", aWhat
// in the second place) copies of files into folders (each a file and the folder its copy goes
// to) when a file system holding such folders has fewer bytes available than the copies take
// there: the blocks their sources take (so a sparse file counts what it holds, not its length),
// each with kCopyBlockMargin more.
inline constexpr uint64_t kCopyBlockMargin = 4096;
void CheckFreeSpace(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& aCopies,
                    const std::string& aWhat);

class TFileCopyThread;
// The work of a backup into the new folder aFolder, given to aWorker: the jobs that copy the data
// and vault folders' files (each database with the journals beside it that hold something), and
// then the databases settled and the files recorded in the backup's manifest. Answers each copy
// with the folder its free space is counted in (aFolder's parent), for CheckFreeSpace.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> AddBackupJobs(
    TFileCopyThread& aWorker, const std::filesystem::path& aDataFolder, const std::filesystem::path& aVaultFolder,
    const std::filesystem::path& aFolder);

// Where a backup may not go. A folder on a drive of an unknown kind (0), on a CD-ROM (5) or on a
// RAM disk (6, a folder in memory, which the next restart empties) is refused, each with its own
// reason (BackupDriveRefusal; empty for the kinds that are accepted, network drives among them);
// a folder that takes no files, on a read-only file system for one, with kBackupReadOnlyRefusal.
std::string BackupDriveRefusal(int32_t aDriveType);
inline constexpr std::string_view kBackupReadOnlyRefusal =
    "The selected folder is on a read-only drive and cannot be used to store the backup.";

// The worker of a backup: each file it copies is on the storage device before it completes.
std::unique_ptr<TFileCopyThread> NewBackupWorker();

enum class TBackupResult { Created, Failed, NothingToCopy };
// Copies the data and vault folders' files into a new backup folder under aRoot (its path in
// *aBackupFolder), a database with a journal beside it settled in the backup, and records them
// in its manifest; the files, the manifest and the folders are on the storage device before it
// answers Created. A backup that fails or is cancelled is removed again. Raises
// EFileCopyException when aRoot lacks the room, EServiceRunning (kdscpl/folderlock.h) when the
// service runs: it cannot start while the backup is made.
TBackupResult CreateBackup(const TProgressHost& aHost, const std::filesystem::path& aDataFolder,
                           const std::filesystem::path& aVaultFolder, const std::filesystem::path& aRoot,
                           std::filesystem::path* aBackupFolder = nullptr);
// Replaces the set of the data folder's "*.db3" files and the vault folder's "*.vlt" files, with
// their journals, by the files of the backup aBackupFolder (see above); true when done. The
// backup is never changed. A backup found wanting (its manifest, its databases or its vault)
// ends the progress dialog with the reason. Raises EBackupRefused for a backup that is not whole
// (ReadBackupContent), EFileCopyException when the live folders lack the room and EServiceRunning
// when the service runs; the service cannot start from the first staged copy to the end of the
// swap.
bool RestoreBackup(const TProgressHost& aHost, const std::filesystem::path& aDataFolder,
                   const std::filesystem::path& aVaultFolder, const std::filesystem::path& aBackupFolder);

}  // namespace vm::config
