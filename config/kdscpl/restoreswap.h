#pragma once
// How a restore puts a backup in place of the service's files so that a crash at any moment
// leaves one whole set of them: the live one or the restored one.
//
// The set of a folder is every file of its kinds ("*.db3" for the data folder, "*.vlt" for the
// vault folder) with the files the engine keeps beside each (journal, write-ahead log, shared
// memory, super-journals): a restore replaces all of them, so no journal of the old set is ever
// rolled into a restored database.
//
// The backup is first copied into a staging folder inside each live folder, "<live>/.kdsrestore/
// new" (on the live folder's own file system, so that files are renamed into place, never
// copied). Once every staged file is on the device and checked, the commit record
// "<data folder>/.kdsrestore/commit" names the live folders and the staged files' names; from
// then on the restore is finished, by this process or, should it die, by the next one
// (FinishInterruptedRestore): the live set moves aside into "<live>/.kdsrestore/old", the staged
// set moves in, the record goes, and with it the staging folders and the old set. The main
// database leaves first and comes back last, so the service cannot start while the sets are
// mixed, and does not start at all while the commit record is there (service/kerndale/folderwork.h).
// A failure of the swap itself puts the live set back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/kerndale/folderwork.h"

namespace vm::config {

inline constexpr std::string_view kStagingFolderName = kRestoreStagingFolderName;

// Raised where InjectSwapStop stops a swap.
VM_EXCEPTION(ESwapStopped, Exception);

// Whether aName belongs to the set of a folder of the kinds aExtensions (".db3", ".vlt"; ASCII
// case does not count): a file of such a kind or one that the engine keeps beside it.
bool InServiceSet(std::string_view aName, const std::vector<std::string_view>& aExtensions);

class TRestoreStaging {
 public:
  // Makes the empty staging folders of the data folder aData and the vault folder aVault (one
  // folder may be both; each live folder is made when missing). A restore that a commit began
  // and that was not finished is finished first; staging folders no commit names are removed.
  TRestoreStaging(const std::filesystem::path& aData, const std::filesystem::path& aVault);
  // Removes the staging folders unless the restore has been committed.
  ~TRestoreStaging();
  TRestoreStaging(const TRestoreStaging&) = delete;
  TRestoreStaging& operator=(const TRestoreStaging&) = delete;

  // Where the files of the data folder and of the vault folder are staged.
  std::filesystem::path DataStage() const;
  std::filesystem::path VaultStage() const;

  // Commits the staged files (which must be on the device) and swaps them in. Raises
  // EFileCopyException when the swap fails; the live files are then as they were.
  void Swap();

 private:
  std::vector<std::filesystem::path> fLive;  // the data folder, then the vault folder unless the same
  bool fCommitted = false;
};

// Finishes the restore whose commit record lies in the staging folder of the data folder aData,
// and removes the staging folders of aData and aVault that no commit names (a restore that died
// while it was copying). True when a restore was finished. Raises EFileCopyException when a
// rename fails (the commit record stays for the next attempt).
bool FinishInterruptedRestore(const std::filesystem::path& aData, const std::filesystem::path& aVault);

// For tests of a crash in the middle of a swap: the next swap stops dead before its step number
// aStep (0 is the first rename), raising ESwapStopped and leaving everything as the death of the
// process would. Negative: never (the default).
void InjectSwapStop(int aStep);

}  // namespace vm::config
