#pragma once
// The copy worker of backups and restores: jobs of files, each copied into its job's folder in
// order, with one progress text over all jobs ("Backup file 3 of 7 \"...\"").
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/progressthread.h"

namespace vm::config {

struct TFileCopyThreadJob {
  // aSource is the folder the files were listed in; it is not kept.
  TFileCopyThreadJob(std::vector<std::filesystem::path> aFiles, const std::filesystem::path& aSource,
                     std::filesystem::path aDest)
      : fFiles(std::move(aFiles)), fDest(std::move(aDest)) {
    (void)aSource;
  }
  std::vector<std::filesystem::path> fFiles;
  std::filesystem::path fDest;
};

class TFileCopyThread final : public app::TProgressThreadEx {
  VM_CLASS(TFileCopyThread, EThreadExException)

  // aAction opens every progress text ("Backup", "Restore"). With aSync each copied file is on the
  // storage device before the worker reports completion. Destination folders are made with
  // aFolderMode (owner only by default).
  explicit TFileCopyThread(std::string aAction, bool aSync = false);
  ~TFileCopyThread() override;

  void AddJob(std::vector<std::filesystem::path> aFiles, const std::filesystem::path& aSource,
              const std::filesystem::path& aDest);
  int32_t TotalFiles() const { return fTotalFiles; }
  int32_t TotalDone() const { return fTotalDone; }
  // Work for the worker's thread once every job has been copied (a backup's record of its files,
  // a restore's check of what it copied): an error it raises ends the worker in the error state
  // with that text; a stop asked for meanwhile ends it as aborted.
  using TAfterCopy = std::function<void(TFileCopyThread& aWorker)>;
  void SetAfterCopy(TAfterCopy aStep) { fAfterCopy = std::move(aStep); }
  // The CRC-32 of each file copied, taken as its bytes passed (config/kdscpl/filecopy.h), by the
  // path it was copied to; read by the work after the copy.
  const std::map<std::filesystem::path, uint32_t>& Checksums() const { return fChecksums; }
  // For that work: reports aText and aPercentage; false when the worker has been told to stop.
  bool ReportStep(const std::string& aText, int32_t aPercentage);

 protected:
  void DoWork() override;

 private:
  bool ReportFile(const std::filesystem::path& aSource, float aFraction);

  TAfterCopy fAfterCopy;
  std::map<std::filesystem::path, uint32_t> fChecksums;
  std::vector<std::unique_ptr<TFileCopyThreadJob>> fJobs;
  TFileCopyThreadJob* fCurrentJob = nullptr;
  int32_t fTotalFiles = 0;
  int32_t fFileIndex = 0;
  int32_t fTotalDone = 0;
  std::string fAction;
  bool fSync;
  bool fReported = false;
};

// Makes aFolder and its missing parents; the folders it makes get the owner's permissions only.
// Raises "Could not copy \"%s\" to \"%s\" because: %s" with aSource for the first name.
void CreateOwnerFolder(const std::filesystem::path& aFolder, const std::filesystem::path& aSource);

}  // namespace vm::config
