#pragma once
// What keeps the service from starting while Dalewright works on its files, and what tells it that
// a restore of a backup was left unfinished.
//
// While Dalewright backs up, restores or moves the service's databases and vault it holds the
// service's own single-instance mutex (kKerndaleMutexName), so that no service starts meanwhile,
// and keeps the mutex of its work open (created, never owned): a service that finds its mutex
// taken learns from it why. Both are file locks that the kernel gives back when the process ends,
// so a Dalewright that dies leaves neither behind.
//
// A restore whose swap has begun keeps its record, "<data folder>/.kdsrestore/commit", until the
// swap has ended: until then the live folders may hold part of the old set of files and part of
// the restored one, so the service does not start while the record is there; Dalewright finishes
// the restore when it starts.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vm {

// Names of the single-instance mutex and the first-start atom.
inline constexpr std::string_view kKerndaleMutexName = "Global\\{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}";
inline constexpr std::string_view kKerndaleAtomName = "{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}";

enum class TFolderWork { Backup, Restore, Move };

struct TFolderWorkInfo {
  TFolderWork Work;
  std::string_view MutexName;  // open while Dalewright does the work
  std::string_view StartRefusal;  // why the service does not start meanwhile
};

inline constexpr TFolderWorkInfo kFolderWorks[] = {
    {TFolderWork::Backup, "Global\\{C3D1A0F4-5B2E-4C7A-9E61-0D8B7F3A2C15}",
     "Dalewright is backing up the service's databases and vault; start the service once the backup has finished"},
    {TFolderWork::Restore, "Global\\{C3D1A0F4-5B2E-4C7A-9E61-0D8B7F3A2C16}",
     "Dalewright is restoring a backup into the service's folders; start the service once the restore has finished"},
    {TFolderWork::Move, "Global\\{C3D1A0F4-5B2E-4C7A-9E61-0D8B7F3A2C17}",
     "Dalewright is moving the service's files to another folder; start the service once the move has finished"},
};

const TFolderWorkInfo& FolderWorkInfo(TFolderWork aWork);
// The work another process (Dalewright) is doing on the service's files now, when there is one.
std::optional<TFolderWork> FolderWorkUnderWay();

// The staging folder of a restore inside each live folder, and the commit record of its swap in
// the data folder's.
inline constexpr std::string_view kRestoreStagingFolderName = ".kdsrestore";
inline constexpr std::string_view kRestoreCommitName = "commit";
std::filesystem::path RestoreCommitRecord(const std::filesystem::path& aDataFolder);
// The service's fatal error while that record is there.
inline constexpr std::string_view kInterruptedRestoreText =
    "A restore of a backup was interrupted: start Dalewright to finish it.";

}  // namespace vm
