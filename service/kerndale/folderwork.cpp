/*
 * Looks up folder work in the kFolderWorks table, by its value or by the mutex that is held, and
 * builds the path of a restore's commit record.
 */
#include "service/kerndale/folderwork.h"

#include "platform/mutexprobe.h"

namespace vm {

const TFolderWorkInfo& FolderWorkInfo(TFolderWork aWork) {
  for (const TFolderWorkInfo& info : kFolderWorks) {
    if (info.Work == aWork) return info;
  }
  // A value without a row gets the first entry, Backup, so the reference is valid for every input.
  return kFolderWorks[0];
}

std::optional<TFolderWork> FolderWorkUnderWay() {
  for (const TFolderWorkInfo& info : kFolderWorks) {
    if (platform::NamedMutexHeld(info.MutexName)) return info.Work;
  }
  return std::nullopt;
}

std::filesystem::path RestoreCommitRecord(const std::filesystem::path& aDataFolder) {
  std::filesystem::path folder = aDataFolder.lexically_normal();
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();
  return folder / kRestoreStagingFolderName / kRestoreCommitName;
}

}  // namespace vm
