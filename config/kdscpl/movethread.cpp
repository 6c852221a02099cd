/*
 * Moves a list of files one by one into a folder on a worker thread, reporting one percentage over
 * the whole list. A stop leaves the files already moved in their new place.
 */
#include "config/kdscpl/movethread.h"

#include <cmath>

#include "config/kdscpl/filecopy.h"

namespace vm::config {

namespace fs = std::filesystem;

TFileMoveThread::TFileMoveThread(std::vector<fs::path> aFiles, fs::path aTo)
    : TProgressThreadEx("MoveThread"), fFiles(std::move(aFiles)), fTo(std::move(aTo)) {}

TFileMoveThread::~TFileMoveThread() { TerminateAndWait(); }

void TFileMoveThread::DoWork() {
  const double n = static_cast<double>(fFiles.size());
  for (size_t i = 0; i < fFiles.size(); ++i) {
    if (CheckTerminated()) break;
    fFileIndex = static_cast<int32_t>(i);
    const fs::path& source = fFiles[i];
    const std::string text =
        "Moving file " + std::to_string(i + 1) + " of " + std::to_string(fFiles.size()) + " \"" + source.string() + "\"";
    const bool done = MoveFileInChunks(source, fTo / source.filename(), [&](float aFraction) {
      // With 4 files and the second half done, 25 + 12.5 rounds to 38. An empty list does not get
      // here, so n is not zero.
      SetProgress(text, static_cast<int32_t>(std::lround(i / n * 100.0 + 100.0 / n * aFraction)), !fReported);
      fReported = true;
      return !CheckTerminated();
    });
    if (!done) AbortTask();
  }
  if (CheckTerminated()) AbortTask();
}

}  // namespace vm::config
