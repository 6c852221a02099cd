#include "config/kdscpl/filecopy.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "common/utils/strings.h"
#include "platform/filesync.h"

namespace vm::config {

namespace fs = std::filesystem;

namespace {

struct TFileCloser {
  void operator()(std::FILE* aFile) const { std::fclose(aFile); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

[[noreturn]] void RaiseCopy(const char* aVerb, const fs::path& aSource, const fs::path& aTarget,
                            const std::string& aReason) {
  throw EFileCopyException(std::string("Could not ") + aVerb + " \"" + aSource.string() + "\" to \"" +
                           aTarget.string() + "\" because: " + aReason);
}

std::string ErrnoText(int aError) { return std::error_code(aError, std::generic_category()).message(); }

bool SameExtension(const fs::path& aFile, std::string_view aExtension) {
  const std::string ext = aFile.extension().string();
  return ext.size() == aExtension.size() &&
         std::equal(ext.begin(), ext.end(), aExtension.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The copy itself; raises with aVerb in the message.
bool Copy(const char* aVerb, const fs::path& aSource, const fs::path& aTarget, bool aSync,
          const TChunkProgress& aProgress) {
  TFile in(std::fopen(aSource.c_str(), "rb"));
  if (!in) RaiseCopy(aVerb, aSource, aTarget, ErrnoText(errno));
  std::error_code ec;
  const uintmax_t total = fs::file_size(aSource, ec);
  if (ec) RaiseCopy(aVerb, aSource, aTarget, ec.message());
  const fs::perms mode = fs::status(aSource, ec).permissions();
  TFile out(std::fopen(aTarget.c_str(), "wb"));
  if (!out) RaiseCopy(aVerb, aSource, aTarget, ErrnoText(errno));
  std::setvbuf(out.get(), nullptr, _IONBF, 0);
  // From here on a failure removes the unfinished target.
  auto fail = [&](const std::string& aReason) {
    out.reset();
    fs::remove(aTarget, ec);
    RaiseCopy(aVerb, aSource, aTarget, aReason);
  };
  std::vector<char> buffer(kCopyChunkSize);
  uintmax_t done = 0;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n == 0) {
      if (std::ferror(in.get())) fail(ErrnoText(errno));
      break;
    }
    if (std::fwrite(buffer.data(), 1, n, out.get()) != n) fail(ErrnoText(errno));
    done += n;
    const float fraction = total == 0 ? 1.0f : std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
    if (aProgress && !aProgress(fraction)) {
      out.reset();
      fs::remove(aTarget, ec);
      return false;
    }
  }
  if (total == 0 && aProgress && !aProgress(1.0f)) {
    out.reset();
    fs::remove(aTarget, ec);
    return false;
  }
  if (aSync && !platform::SyncFileData(out.get())) fail(ErrnoText(errno));
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0) {
    const int error = errno;
    fs::remove(aTarget, ec);
    RaiseCopy(aVerb, aSource, aTarget, ErrnoText(error));
  }
  fs::permissions(aTarget, mode, ec);
  return true;
}

}  // namespace

bool CopyFileInChunks(const fs::path& aSource, const fs::path& aTarget, bool aSync, const TChunkProgress& aProgress) {
  return Copy("copy", aSource, aTarget, aSync, aProgress);
}

bool MoveFileInChunks(const fs::path& aSource, const fs::path& aTarget, const TChunkProgress& aProgress) {
  std::error_code ec;
  fs::rename(aSource, aTarget, ec);
  if (!ec) {
    if (aProgress) aProgress(1.0f);
    return true;
  }
  if (ec != std::errc::cross_device_link) RaiseCopy("move", aSource, aTarget, ec.message());
  if (!Copy("move", aSource, aTarget, true, aProgress)) return false;
  platform::SyncFolder(aTarget.parent_path().string());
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
  if (ec) throw EFileCopyException("Could not list \"" + aFolder.string() + "\": " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vm::config
