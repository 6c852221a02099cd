/*
 * Copies a file chunk by chunk, moves one by rename or by copy and delete, and lists a folder's
 * files of one extension. Copying and moving across file systems share one loop, which reports
 * after each chunk and raises with the caller's verb in the text. A process-wide write budget, off
 * by default, can make that loop fail as on a full disk.
 */
#include "config/kdscpl/filecopy.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

#include "common/hashing/crc32.h"
#include "common/utils/strings.h"
#include "platform/filecopy.h"
#include "platform/filesync.h"

namespace vm::config {

namespace fs = std::filesystem;

namespace {

// Bytes the chunked copy may still write before a write fails as on a full disk; -1: no limit.
std::atomic<int64_t> gWriteBudget{-1};

[[noreturn]] void RaiseCopy(const char* aVerb, const fs::path& aSource, const fs::path& aTarget,
                            const std::string& aReason) {
  throw EFileCopyException(std::string("Could not ") + aVerb + " \"" + aSource.string() + "\" to \"" +
                           aTarget.string() + "\" because: " + aReason);
}


bool SameExtension(const fs::path& aFile, std::string_view aExtension) {
  const std::string ext = aFile.extension().string();
  return ext.size() == aExtension.size() &&
         std::equal(ext.begin(), ext.end(), aExtension.begin(), [](char a, char b) {
           // tolower is undefined for negative values, which a plain char may hold for bytes above
           // 127.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The copy itself, by the kernel a chunk at a time; raises with aVerb in the message.
bool Copy(const char* aVerb, const fs::path& aSource, const fs::path& aTarget, bool aSync,
          const TChunkProgress& aProgress, uint32_t* aChecksum) {
  platform::ChunkedFileCopy copy;
  std::string error;
  if (!copy.Open(aSource, aTarget, error)) RaiseCopy(aVerb, aSource, aTarget, error);
  uint32_t crc = 0;
  if (aChecksum) {
    copy.SeeData([&crc](const char* aData, uint64_t aSize) {
      // A null pointer stands for a hole of aSize bytes, hashed as zeros; crc carries the running
      // value from one call to the next.
      crc = aData ? TCRC32Hash::HashBytes(aData, static_cast<size_t>(aSize), crc) : TCRC32Hash::HashZeros(aSize, crc);
    });
  }
  const uint64_t total = copy.SourceSize();
  std::error_code ec;
  // From here on a failure or a stop removes the unfinished target.
  auto discard = [&] {
    // Closing gets a string of its own: the reason given to fail is often error itself and has yet
    // to be reported.
    std::string ignored;
    copy.Close(ignored);
    fs::remove(aTarget, ec);
  };
  auto fail = [&](const std::string& aReason) {
    discard();
    RaiseCopy(aVerb, aSource, aTarget, aReason);
  };
  uint64_t done = 0;
  for (;;) {
    uint64_t chunk = kCopyChunkSize;
    const int64_t budget = gWriteBudget.load();
    // With a budget of 5 MiB and a source of 8 MiB without holes, full chunks run 4 MiB, 1 MiB and
    // then 0, where the copy fails with 5 of 8 MiB done.
    if (budget >= 0) chunk = std::min<uint64_t>(chunk, static_cast<uint64_t>(budget));
    // With no budget left a hole ahead is still passed over (it takes no space); data is not.
    const uint64_t written = copy.Written();
    const int64_t n = copy.CopyChunk(chunk, error);
    if (n < 0) fail(error);
    // Charges the bytes written rather than n, which also counts holes passed over.
    if (budget >= 0) gWriteBudget -= static_cast<int64_t>(copy.Written() - written);
    if (n == 0) {
      // Zero with no budget left and bytes still to come is the simulated full disk; otherwise it
      // is the end of the source.
      if (chunk == 0 && done < total) fail(std::make_error_code(std::errc::no_space_on_device).message());
      break;
    }
    done += static_cast<uint64_t>(n);
    // A source that grows during the copy can take done past total, hence the cap at 1.
    const float fraction = total == 0 ? 1.0f : std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
    if (aProgress && !aProgress(fraction)) {
      discard();
      return false;
    }
  }
  // For an empty file the loop ends before its own report, so the report comes here.
  if (total == 0 && aProgress && !aProgress(1.0f)) {
    discard();
    return false;
  }
  if (aSync && !copy.SyncTarget(error)) fail(error);
  if (!copy.Close(error)) {
    // The copy has just been closed, so discard, which would close it again, is not used.
    fs::remove(aTarget, ec);
    RaiseCopy(aVerb, aSource, aTarget, error);
  }
  fs::permissions(aTarget, static_cast<fs::perms>(copy.SourceMode()), ec);
  // Set on success alone; a stop or a failure leaves the caller's value as it was.
  if (aChecksum) *aChecksum = crc;
  return true;
}

}  // namespace

void InjectWriteFailure(int64_t aAfterBytes) { gWriteBudget = aAfterBytes; }

bool CopyFileInChunks(const fs::path& aSource, const fs::path& aTarget, bool aSync, const TChunkProgress& aProgress,
                      uint32_t* aChecksum) {
  return Copy("copy", aSource, aTarget, aSync, aProgress, aChecksum);
}

bool MoveFileInChunks(const fs::path& aSource, const fs::path& aTarget, const TChunkProgress& aProgress) {
  std::error_code ec;
  fs::rename(aSource, aTarget, ec);
  if (!ec) {
    // The move is already complete, so an answer asking to stop is ignored.
    if (aProgress) aProgress(1.0f);
    return true;
  }
  if (ec != std::errc::cross_device_link) RaiseCopy("move", aSource, aTarget, ec.message());
  // The source is removed last, after the copy's data and then its folder entry have been synced;
  // removing it earlier could lose both copies in a power failure.
  if (!Copy("move", aSource, aTarget, true, aProgress, nullptr)) return false;
  platform::SyncFolder(aTarget.parent_path().string());
  // False without an error means the source is already gone.
  if (!fs::remove(aSource, ec) && ec) RaiseCopy("move", aSource, aTarget, ec.message());
  return true;
}

std::vector<fs::path> ListFolderFiles(const fs::path& aFolder, std::string_view aExtension, bool aMissingOk) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(aFolder, ec)) {
    if (aMissingOk) return files;
    throw EFileCopyException("Directory not found: " + aFolder.string());
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(aFolder, ec)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && SameExtension(entry.path(), aExtension)) files.push_back(entry.path());
  }
  // An iterator that fails to open equals the end, so the loop is skipped and the error shows up
  // here.
  if (ec) throw EFileCopyException("Could not list \"" + aFolder.string() + "\": " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vm::config
