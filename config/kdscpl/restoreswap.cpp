/*
 * Replaces the live database and vault files with a restored set in such a way that an interrupted
 * swap can be finished later. New files are staged inside the live folders; Swap writes a commit
 * record, then RollForward moves the old set aside, brings the new one in and clears up, and
 * RollBack undoes it if a move fails. Until the record exists the staging is disposable. Once it
 * does, FinishInterruptedRestore rebuilds the folders from it and runs RollForward again, so each
 * step there has to tolerate having been done before.
 */
#include "config/kdscpl/restoreswap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/utils/strings.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/copythread.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/servicefolders.h"
#include "platform/filesync.h"

namespace vm::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCommitHeader = "Velmora restore 1";
// The main database: the service does not start without it, so it is the last to come in.
constexpr const char* kGateName = "fonts.db3";

// The zero-based step to stop before; negative means no stop. It resets itself when it fires.
std::atomic<int> gSwapStop{-1};

// A live folder and what the commit record says of it.
struct TSetFolder {
  fs::path Live;
  std::vector<std::string_view> Extensions;
  std::vector<std::string> Names;  // the staged files, by name
  // Staging lies inside the live folder, so that the moves between them are plain renames.
  fs::path Stage() const { return Live / kStagingFolderName; }
  fs::path New() const { return Stage() / "new"; }
  fs::path Old() const { return Stage() / "old"; }
  bool Staged(const std::string& aName) const {
    std::error_code ec;
    return fs::exists(New() / aName, ec);
  }
};

fs::path WithoutSlash(const fs::path& aFolder) {
  fs::path folder = aFolder.lexically_normal();
  // "/a/b/" has an empty last part and becomes "/a/b"; the root is its own parent and stays "/".
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();
  return folder;
}

std::vector<TSetFolder> SetFolders(const fs::path& aData, const fs::path& aVault) {
  // The data folder comes first and the vault folder last. When both are one folder there is a
  // single entry with both extensions, so front() and back() still work.
  if (SameFolder(aData, aVault)) return {{WithoutSlash(aData), {kDatabaseExtension, kVaultExtension}, {}}};
  return {{WithoutSlash(aData), {kDatabaseExtension}, {}}, {WithoutSlash(aVault), {kVaultExtension}, {}}};
}


[[noreturn]] void RaiseMove(const fs::path& aFrom, const fs::path& aTo, const std::string& aReason) {
  throw EFileCopyException("Could not move \"" + aFrom.string() + "\" to \"" + aTo.string() + "\" because: " + aReason);
}

void Sync(const fs::path& aFolder) { platform::SyncFolder(aFolder.string()); }

// The names of the files of aFolder's set that lie in it now, sorted (the main database first).
std::vector<std::string> LiveSet(const TSetFolder& aFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(aFolder.Live, ec)) {
    std::error_code typeError;
    // Skips the staging folder among others, which must not be moved into itself.
    if (entry.is_directory(typeError)) continue;
    const std::string name = entry.path().filename().string();
    if (InServiceSet(name, aFolder.Extensions)) names.push_back(name);
  }
  if (ec) throw EFileCopyException("Could not list \"" + aFolder.Live.string() + "\": " + ec.message());
  std::sort(names.begin(), names.end(), [](const std::string& aA, const std::string& aB) {
    // False sorts before true, so "fonts.db3" precedes "a.db3". It thus leaves the live folder
    // first, and the service cannot start on a half-emptied set.
    return std::make_pair(aA != kGateName, aA) < std::make_pair(aB != kGateName, aB);
  });
  return names;
}

// The steps of one swap, each a rename that the test hook may stop before.
class TSwapSteps {
 public:
  void Move(const fs::path& aFrom, const fs::path& aTo) {
    Step();
    std::error_code ec;
    fs::rename(aFrom, aTo, ec);
    if (ec) RaiseMove(aFrom, aTo, ec.message());
  }
  void Step() {
    const int stop = gSwapStop.load();
    // Steps are counted while a stop is set: with a stop at 2, steps 0 and 1 run and the third
    // call raises.
    if (stop >= 0 && fStep++ == stop) {
      gSwapStop = -1;
      throw ESwapStopped("The swap was stopped before step " + std::to_string(stop));
    }
  }

 private:
  int fStep = 0;
};

// Everything after the commit; again from the start whatever part of it was done before.
void RollForward(std::vector<TSetFolder>& aFolders) {
  TSwapSteps steps;
  // While staged files wait, the live set has not been replaced (the main database comes in
  // last): whatever of the set lies in a live folder and was not staged there is of the old set.
  const bool waiting = std::any_of(aFolders.begin(), aFolders.end(), [](const TSetFolder& aFolder) {
    // One staged file in one of the folders is enough. With none left, a repeated run skips the
    // moves and goes straight to clearing up.
    return std::any_of(aFolder.Names.begin(), aFolder.Names.end(), [&](const std::string& aName) { return aFolder.Staged(aName); });
  });
  if (waiting) {
    for (const TSetFolder& folder : aFolders) {
      CreateOwnerFolder(folder.Old(), folder.Live);
      for (const std::string& name : LiveSet(folder)) {
        // A listed file that is live and no longer staged came in during an earlier run and has to
        // stay. Say "a.db3" and "fonts.db3" were staged and the run ended after "a.db3" came in:
        // now "a.db3" is left alone, while "fonts.db3" is still staged and moves in below. Without
        // this test "a.db3" would be put away with the old set.
        const bool restored = std::find(folder.Names.begin(), folder.Names.end(), name) != folder.Names.end() &&
                              !folder.Staged(name);
        if (!restored) steps.Move(folder.Live / name, folder.Old() / name);
      }
      // Both ends of the moves are synced before new files come in, so the old set is on record in
      // its new place first.
      Sync(folder.Live);
      Sync(folder.Old());
    }
    for (const TSetFolder& folder : aFolders) {
      for (const std::string& name : folder.Names) {
        if (name != kGateName && folder.Staged(name)) steps.Move(folder.New() / name, folder.Live / name);
      }
    }
    // A pass of its own, after the other files of all folders, since the main database may arrive
    // only when the rest is complete.
    for (const TSetFolder& folder : aFolders) {
      if (folder.Staged(kGateName)) steps.Move(folder.New() / kGateName, folder.Live / kGateName);
    }
    // The new set has to be on the device before the record that could repeat the moves is
    // removed.
    for (const TSetFolder& folder : aFolders) Sync(folder.Live);
  }
  // Counted without a rename, so that a stop can also fall between the last move and the removal
  // of the record.
  steps.Step();
  const fs::path record = aFolders.front().Stage() / kRestoreCommitName;
  std::error_code ec;
  if (!fs::remove(record, ec) && ec) RaiseMove(record, record, ec.message());
  Sync(aFolders.front().Stage());
  for (const TSetFolder& folder : aFolders) {
    // This deletes the old set, after which there is no way back. If the process ends before this
    // is done, FinishInterruptedRestore finds no record and removes what remains.
    fs::remove_all(folder.Stage(), ec);
    Sync(folder.Live);
  }
}

// Puts the live set back after a failed swap: the restored files go back to staging, the old
// ones back in place; then the commit is void.
void RollBack(const std::vector<TSetFolder>& aFolders) {
  for (const TSetFolder& folder : aFolders) {
    for (const std::string& name : folder.Names) {
      std::error_code ec;
      // Live and not staged means the restored file came in. If it is still staged, the live file
      // of that name is the old one and stays. Restored files leave first, because an old file
      // renamed into place would otherwise replace them.
      if (fs::exists(folder.Live / name, ec) && !folder.Staged(name)) {
        fs::rename(folder.Live / name, folder.New() / name, ec);
        if (ec) RaiseMove(folder.Live / name, folder.New() / name, ec.message());
      }
    }
  }
  for (const TSetFolder& folder : aFolders) {
    std::error_code ec;
    // The folder is missing if the failure came before it was made; then nothing was put aside
    // here.
    if (!fs::is_directory(folder.Old(), ec)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Old(), ec)) {
      std::error_code moveError;
      fs::rename(entry.path(), folder.Live / entry.path().filename(), moveError);
      if (moveError) RaiseMove(entry.path(), folder.Live / entry.path().filename(), moveError.message());
    }
    Sync(folder.Live);
  }
  std::error_code ec;
  // The record goes after the moves: should the process end during the way back, it is still there
  // and the restore is rolled forward next time.
  fs::remove(aFolders.front().Stage() / kRestoreCommitName, ec);
  Sync(aFolders.front().Stage());
}

void WriteCommitRecord(const std::vector<TSetFolder>& aFolders) {
  const fs::path record = aFolders.front().Stage() / kRestoreCommitName;
  const fs::path partial = record.string() + ".new";
  std::string text = std::string(kCommitHeader) + "\n";
  for (const TSetFolder& folder : aFolders) {
    text += "folder " + folder.Live.string() + "\n";
    for (std::string_view extension : folder.Extensions) text += "kind " + std::string(extension) + "\n";
    for (const std::string& name : folder.Names) text += "file " + name + "\n";
  }
  // One line per entry: a name or folder with a line break in it cannot be recorded.
  size_t lines = 1;
  // The header counts as one line. One folder with two extensions and two files gives 1 + 1 + 2 +
  // 2 = 6 lines; a line break inside a name would make it 7, and the reader would take the rest of
  // the name for another entry.
  for (const TSetFolder& folder : aFolders) lines += 1 + folder.Extensions.size() + folder.Names.size();
  if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) != lines) {
    throw EFileCopyException("Could not restore into \"" + aFolders.front().Live.string() +
                             "\" because: a folder or file name holds a line break");
  }
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size() && platform::SyncFileData(out);
  if (out) std::fclose(out);
  std::error_code ec;
  // The text is written and synced under another name first, so the record appears whole or not at
  // all. This rename is the moment of commit, made durable by the folder sync below.
  if (written) fs::rename(partial, record, ec);
  if (!written || ec) {
    fs::remove(partial, ec);
    throw EFileCopyException("Could not write \"" + record.string() + "\" because: " +
                             (ec ? ec.message() : std::make_error_code(std::errc::io_error).message()));
  }
  Sync(aFolders.front().Stage());
}

std::vector<TSetFolder> ReadCommitRecord(const fs::path& aRecord) {
  std::ifstream in(aRecord, std::ios::binary);
  std::string line;
  std::vector<TSetFolder> folders;
  bool ok = std::getline(in, line) && line == kCommitHeader;
  while (ok && std::getline(in, line)) {
    // Splits at the first blank, so names may hold blanks: "file my fonts.db3" gives "file" and
    // "my fonts.db3". A line without a blank gets an empty value and is refused.
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank), value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "folder" && !value.empty()) {
      folders.push_back({value, {}, {}});
    } else if (key == "kind" && !folders.empty() && (value == kDatabaseExtension || value == kVaultExtension)) {
      // Extensions holds views, so it must point at the constants; value is gone after this pass
      // of the loop.
      folders.back().Extensions.push_back(value == kDatabaseExtension ? kDatabaseExtension : kVaultExtension);
    } else if (key == "file" && !folders.empty() && InServiceSet(value, folders.back().Extensions) &&
               value.find('/') == std::string::npos) {
      // The name was checked against the kinds read so far, so a folder's "kind" lines have to
      // precede its "file" lines. A slash is refused, which keeps each name directly inside its
      // folder.
      folders.back().Names.push_back(value);
    } else {
      // One line out of form voids the whole record, since acting on half a list would put
      // restored files away as old ones.
      ok = false;
    }
  }
  if (!ok || folders.empty() || in.bad()) {
    throw EFileCopyException("The record of an unfinished restore \"" + aRecord.string() +
                             "\" cannot be read; the files of that restore are left as they are.");
  }
  return folders;
}

}  // namespace

bool InServiceSet(std::string_view aName, const std::vector<std::string_view>& aExtensions) {
  // Only the name is lowered, so the extensions have to be given in lower case. The name must be
  // longer than the extension: ".db3" alone does not count.
  const std::string lower = LowerCaseAscii(aName);
  for (std::string_view extension : aExtensions) {
    if (lower.size() > extension.size() && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
      return true;
    }
    // A companion: the database's own name, then the engine's suffix.
    const std::string marked = std::string(extension) + "-";
    // In "a.db3-x" the mark ".db3-" is found at 1, and the name up to 1 + 4 = 5, "a.db3", is tried
    // as the database. The search goes on because the mark may be part of that name:
    // "a.db3-b.db3-x" is tried with "a.db3", then with "a.db3-b.db3".
    for (size_t at = lower.find(marked); at != std::string::npos; at = lower.find(marked, at + 1)) {
      if (at > 0 && IsDatabaseCompanion(aName, aName.substr(0, at + extension.size()))) return true;
    }
  }
  return false;
}

TRestoreStaging::TRestoreStaging(const fs::path& aData, const fs::path& aVault) {
  // Has to run before the new staging folders are made: it finishes a committed restore or deletes
  // leftover staging, and would delete the new folders too.
  FinishInterruptedRestore(aData, aVault);
  for (const TSetFolder& folder : SetFolders(aData, aVault)) {
    fLive.push_back(folder.Live);
    CreateOwnerFolder(folder.New(), folder.Live);
  }
}

TRestoreStaging::~TRestoreStaging() {
  // After the commit the staging may hold the sole copy of old or new files and is needed to
  // finish the restore.
  if (fCommitted) return;
  std::error_code ec;
  for (const fs::path& live : fLive) fs::remove_all(live / kStagingFolderName, ec);
}

// With data and vault in one folder, both calls give the same path.
fs::path TRestoreStaging::DataStage() const { return fLive.front() / kStagingFolderName / "new"; }
fs::path TRestoreStaging::VaultStage() const { return fLive.back() / kStagingFolderName / "new"; }

void TRestoreStaging::Swap() {
  std::vector<TSetFolder> folders = SetFolders(fLive.front(), fLive.back());
  for (TSetFolder& folder : folders) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.New(), ec)) {
      folder.Names.push_back(entry.path().filename().string());
    }
    if (ec) throw EFileCopyException("Could not list \"" + folder.New().string() + "\": " + ec.message());
    std::sort(folder.Names.begin(), folder.Names.end());
    Sync(folder.New());
  }
  WriteCommitRecord(folders);
  // Set once the record is written. If writing it raises, the flag is still false and the
  // destructor discards the staging.
  fCommitted = true;
  try {
    RollForward(folders);
  } catch (const ESwapStopped&) {
    // Passed on without rolling back: record and staging stay as if the process had ended at that
    // step, ready for FinishInterruptedRestore.
    throw;
  } catch (const std::exception& e) {
    const std::string failure = e.what();
    // If this fails too, fCommitted stays true, so the destructor keeps the staging and the record
    // for a later run.
    try {
      RollBack(folders);
    } catch (const std::exception& back) {
      throw EFileCopyException(failure + ". The files could not be put back either (" + back.what() +
                               "); the restore is finished the next time a backup is restored or created.");
    }
    // The old set is live again and the record void, so the destructor may remove the staging.
    fCommitted = false;
    throw EFileCopyException(failure);
  }
}

bool FinishInterruptedRestore(const fs::path& aData, const fs::path& aVault) {
  if (aData.empty() || aVault.empty()) return false;  // no folders known yet: nothing to look at
  std::error_code ec;
  const fs::path record = RestoreCommitRecord(aData);
  if (fs::exists(record, ec)) {
    // The folders and extensions come from the record; the arguments serve to locate it.
    std::vector<TSetFolder> folders = ReadCommitRecord(record);
    RollForward(folders);
    return true;
  }
  // Without a record the swap had not begun or was already over, so what is staged is of no more
  // use.
  for (const TSetFolder& folder : SetFolders(aData, aVault)) fs::remove_all(folder.Stage(), ec);
  return false;
}

// 0 stops before the first move, and a negative value clears a stop that is pending.
void InjectSwapStop(int aStep) { gSwapStop = aStep; }

}  // namespace vm::config
