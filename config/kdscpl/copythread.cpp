/*
 * Copies queued jobs of files one after another on a worker thread and turns the progress of each
 * chunk into a percentage over all jobs. DoWork makes each job's folder and hands its files to
 * CopyFileInChunks, whose progress callback also carries the request to stop. The checksums
 * gathered on the way are kept for the step that runs after the last copy.
 */
#include "config/kdscpl/copythread.h"

#include <cmath>

#include "common/utils/strings.h"
#include "config/kdscpl/filecopy.h"

namespace vm::config {

namespace fs = std::filesystem;

void CreateOwnerFolder(const fs::path& aFolder, const fs::path& aSource) {
  std::error_code ec;
  if (fs::is_directory(aFolder, ec)) return;
  // Parents come first; the recursion ends at a folder that exists or at a root, which is its own
  // parent.
  if (aFolder.has_parent_path() && aFolder.parent_path() != aFolder) CreateOwnerFolder(aFolder.parent_path(), aSource);
  // False without an error means the folder is already there, which is no failure.
  if (!fs::create_directory(aFolder, ec) && ec) {
    throw EFileCopyException("Could not copy \"" + aSource.string() + "\" to \"" + aFolder.string() +
                             "\" because: " + ec.message());
  }
  fs::permissions(aFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

TFileCopyThread::TFileCopyThread(std::string aAction, bool aSync)
    : TProgressThreadEx("TFileCopyThread"), fAction(std::move(aAction)), fSync(aSync) {}

// The thread uses this class's members, so it has to end before they are destroyed.
TFileCopyThread::~TFileCopyThread() { TerminateAndWait(); }

// DoWork walks fJobs without a lock, so jobs have to be added before the thread starts.
void TFileCopyThread::AddJob(std::vector<fs::path> aFiles, const fs::path& aSource, const fs::path& aDest) {
  fTotalFiles += static_cast<int32_t>(aFiles.size());
  fJobs.push_back(std::make_unique<TFileCopyThreadJob>(std::move(aFiles), aSource, aDest));
}

bool TFileCopyThread::ReportFile(const fs::path& aSource, float aFraction) {
  const double n = fTotalFiles;
  // Finished files plus the current one's share: with 5 files, 2 done and the third half copied,
  // 40 + 10 gives 50.
  const int32_t percentage = static_cast<int32_t>(std::lround(fTotalDone / n * 100.0 + 100.0 / n * aFraction));
  const std::string text = fAction + " file " + std::to_string(fTotalDone + 1) + " of " +
                           std::to_string(fTotalFiles) + " \"" + aSource.string() + "\"";
  SetProgress(text, percentage, !fReported);
  fReported = true;
  return !CheckTerminated();
}

bool TFileCopyThread::ReportStep(const std::string& aText, int32_t aPercentage) {
  SetProgress(aText, aPercentage);
  return !CheckTerminated();
}

void TFileCopyThread::DoWork() {
  fTotalDone = 0;
  fChecksums.clear();
  for (const auto& job : fJobs) {
    if (CheckTerminated()) break;
    fCurrentJob = job.get();
    // An empty job still gets its folder; with no first file to name in an error, the folder
    // itself is named.
    CreateOwnerFolder(job->fDest, job->fFiles.empty() ? job->fDest : job->fFiles.front());
    for (size_t i = 0; i < job->fFiles.size(); ++i) {
      fFileIndex = static_cast<int32_t>(i);
      const fs::path& source = job->fFiles[i];
      const fs::path target = job->fDest / source.filename();
      uint32_t checksum = 0;
      const bool done = CopyFileInChunks(source, target, fSync,
                                         [&](float aFraction) { return ReportFile(source, aFraction); }, &checksum);
      if (!done) AbortTask();
      fChecksums[target] = checksum;
      ++fTotalDone;
    }
  }
  if (CheckTerminated()) AbortTask();
  if (fAfterCopy) fAfterCopy(*this);
  if (CheckTerminated()) AbortTask();
}

}  // namespace vm::config
