#pragma once
// The service's three folders (databases, vault, cache) as Dalewright works on them while the
// service is stopped: moving their files, backing them up into a dated folder and restoring a
// backup. Each long step runs on a worker behind the progress dialog.
//
// A backup is a folder "kdsbackup<yyyymmdd>" (or "kdsbackup<yyyymmdd>(n)") holding data/ with the
// "*.db3" files of the data folder and vault/ with the "*.vlt" files of the vault folder; it is
// valid when it holds data/fonts.db3, data/views.db3 and vault/vault.vlt. Backup folders are made
// readable by their owner only.
//
// A restore copies the backup into staging folders beside the live ones and puts the files in
// place only once every file has been copied and written to the device: a cancel or a failure
// on the way leaves the live databases and vault as they were.
#include <filesystem>
#include <string>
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
bool IsValidBackup(const std::filesystem::path& aFolder);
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

enum class TBackupResult { Created, Failed, NothingToCopy };
// Copies the data and vault folders' files into a new backup folder under aRoot (its path in
// *aBackupFolder). A backup that fails or is cancelled is removed again.
TBackupResult CreateBackup(const TProgressHost& aHost, const std::filesystem::path& aDataFolder,
                           const std::filesystem::path& aVaultFolder, const std::filesystem::path& aRoot,
                           std::filesystem::path* aBackupFolder = nullptr);
// Replaces the "*.db3" files of the data folder and the "*.vlt" files of the vault folder with
// those of the backup aBackupFolder (see above); true when done. The backup is never changed.
bool RestoreBackup(const TProgressHost& aHost, const std::filesystem::path& aDataFolder,
                   const std::filesystem::path& aVaultFolder, const std::filesystem::path& aBackupFolder);

}  // namespace vm::config
