#include "config/kdscpl/backupset.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "common/hashing/crc32.h"
#include "common/hashing/sha512.h"
#include "common/utils/strings.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/servicefolders.h"
#include "platform/filesync.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbmgr/check.h"
#include "service/kerndale/resourcevault/datafiles.h"

namespace vm::config {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(std::string aReason) { throw EBackupRefused(std::move(aReason)); }

// The folder of the backup that holds files of the kind of aExtension.
std::string_view FolderOfKind(std::string_view aExtension) { return aExtension == kDatabaseExtension ? "data" : "vault"; }

// Whether aPath is a path the manifest may name: "data/<name>.db3" or "vault/<name>.vlt", the name
// a plain file name.
bool IsBackupPath(std::string_view aPath) {
  const size_t slash = aPath.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = aPath.substr(0, slash), name = aPath.substr(slash + 1);
  if (name.empty() || name.find_first_of(std::string_view("/\\\n\r\0", 5)) != std::string_view::npos || name == "." ||
      name == "..") {
    return false;
  }
  for (std::string_view extension : {kDatabaseExtension, kVaultExtension}) {
    if (folder == FolderOfKind(extension) && name.size() > extension.size() &&
        LowerCaseAscii(name.substr(name.size() - extension.size())) == extension) {
      return true;
    }
  }
  return false;
}

bool ParseNumber(std::string_view aText, uint64_t& aValue) {
  auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), aValue);
  return !aText.empty() && ec == std::errc() && end == aText.data() + aText.size();
}

// Whether aText is a checksum of aKind: lower-case hexadecimal of its length.
bool IsHash(std::string_view aText, TBackupChecksum aKind) {
  return aText.size() == (aKind == TBackupChecksum::Crc32 ? 8u : 128u) &&
         std::all_of(aText.begin(), aText.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The manifest's records and the kind of its checksums; raises EBackupRefused for one that
// cannot be read.
std::vector<TBackupFile> ReadManifest(const fs::path& aFile, TBackupChecksum& aKind) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) Refuse("Its list of files (\"" + aFile.string() + "\") cannot be read.");
  std::string line;
  if (!std::getline(in, line) || (line != kManifestHeader && line != kManifestHeaderSha512)) {
    Refuse("Its list of files (\"" + aFile.string() + "\") is not one this program can read.");
  }
  aKind = line == kManifestHeader ? TBackupChecksum::Crc32 : TBackupChecksum::Sha512;
  std::vector<TBackupFile> files;
  std::set<std::string> seen;
  for (int number = 2; std::getline(in, line); ++number) {
    const size_t first = line.find(' '), second = first == std::string::npos ? first : line.find(' ', first + 1);
    TBackupFile file;
    if (second == std::string::npos || !ParseNumber(std::string_view(line).substr(0, first), file.Size) ||
        !IsHash(std::string_view(line).substr(first + 1, second - first - 1), aKind) ||
        !IsBackupPath(std::string_view(line).substr(second + 1)) || !seen.insert(line.substr(second + 1)).second) {
      Refuse("Its list of files (\"" + aFile.string() + "\") is damaged at line " + std::to_string(number) + ".");
    }
    file.Hash = line.substr(first + 1, second - first - 1);
    file.Path = line.substr(second + 1);
    files.push_back(std::move(file));
  }
  if (in.bad()) Refuse("Its list of files (\"" + aFile.string() + "\") cannot be read.");
  return files;
}

std::mutex gSQLiteLock;  // one load of the library

}  // namespace

std::vector<fs::path> TBackupContent::FilesIn(const fs::path& aBackup, std::string_view aSub) const {
  std::vector<fs::path> paths;
  for (const TBackupFile& file : Files) {
    if (std::string_view(file.Path).substr(0, file.Path.find('/')) == aSub) paths.push_back(aBackup / file.Path);
  }
  return paths;
}

TBackupContent ReadBackupContent(const fs::path& aFolder) {
  TBackupContent content;
  std::error_code ec;
  const fs::path manifest = aFolder / kManifestName;
  content.HasManifest = fs::exists(manifest, ec);
  if (content.HasManifest) {
    content.Files = ReadManifest(manifest, content.Checksum);
  } else {
    for (std::string_view extension : {kDatabaseExtension, kVaultExtension}) {
      const std::string folder(FolderOfKind(extension));
      for (const fs::path& file : ListFolderFiles(aFolder / folder, extension, true)) {
        content.Files.push_back({folder + "/" + file.filename().string(), fs::file_size(file, ec), {}});
      }
    }
  }
  std::stable_sort(content.Files.begin(), content.Files.end(), [](const TBackupFile& aA, const TBackupFile& aB) {
    return std::make_pair(aA.Path.rfind("data/", 0) != 0, aA.Path) < std::make_pair(aB.Path.rfind("data/", 0) != 0, aB.Path);
  });
  for (std::string_view required : kRequiredBackupFiles) {
    const bool listed = std::any_of(content.Files.begin(), content.Files.end(),
                                    [&](const TBackupFile& aFile) { return aFile.Path == required; });
    if (!listed || !fs::is_regular_file(aFolder / required, ec)) Refuse("\"" + std::string(required) + "\" is missing.");
  }
  for (const TBackupFile& file : content.Files) {
    const fs::path path = aFolder / file.Path;
    if (!fs::is_regular_file(path, ec)) Refuse("\"" + file.Path + "\" is missing.");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) Refuse("\"" + file.Path + "\" cannot be read: " + ec.message() + ".");
    if (content.HasManifest && size != file.Size) {
      Refuse("\"" + file.Path + "\" holds " + std::to_string(size) + " bytes; the backup recorded " +
             std::to_string(file.Size) + " bytes.");
    }
  }
  return content;
}

void WriteManifest(const fs::path& aBackup, const std::vector<TBackupFile>& aFiles) {
  const fs::path target = aBackup / kManifestName;
  auto fail = [&](const std::string& aReason) {
    throw EFileCopyException("Could not write \"" + target.string() + "\" because: " + aReason);
  };
  std::ostringstream text;
  text << kManifestHeader << '\n';
  for (const TBackupFile& file : aFiles) {
    if (!IsBackupPath(file.Path)) fail("\"" + file.Path + "\" is not a name a backup can record");
    if (!IsHash(file.Hash, TBackupChecksum::Crc32)) fail("\"" + file.Hash + "\" is not a CRC-32 for \"" + file.Path + "\"");
    text << file.Size << ' ' << file.Hash << ' ' << file.Path << '\n';
  }
  // On the device before its name: the manifest is either the old one (none) or all of the new.
  int error = 0;
  if (!platform::WriteFileDurably(target.string(), text.str(), error)) fail(std::error_code(error, std::generic_category()).message());
}

namespace {

// Reads aFile in blocks, each given to aBlock, with aProgress told the part read after each;
// false when aProgress stopped it. Raises EBackupRefused when the file cannot be read.
bool ReadBlocks(const fs::path& aFile, const std::function<bool(float)>& aProgress,
                const std::function<void(const char* aData, size_t aSize)>& aBlock) {
  std::ifstream in(aFile, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(aFile, ec);
  if (!in || ec) Refuse("\"" + aFile.string() + "\" cannot be read.");
  std::vector<char> block(kCopyChunkSize);
  uint64_t done = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    aBlock(block.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
    if (aProgress && !aProgress(size == 0 ? 1.0f : std::min(1.0f, float(done) / float(size)))) return false;
  }
  if (in.bad()) Refuse("\"" + aFile.string() + "\" cannot be read.");
  return true;
}

}  // namespace

std::string ChecksumText(uint32_t aCrc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(aCrc));
  return text;
}

std::string ChecksumFile(const fs::path& aFile, const std::function<bool(float)>& aProgress) {
  uint32_t crc = 0;
  if (!ReadBlocks(aFile, aProgress, [&](const char* aData, size_t aSize) { crc = TCRC32Hash::HashBytes(aData, aSize, crc); }))
    return {};
  return ChecksumText(crc);
}

std::string HashFile(const fs::path& aFile, const std::function<bool(float)>& aProgress) {
  TSHA512Context context;
  if (!ReadBlocks(aFile, aProgress, [&](const char* aData, size_t aSize) { context.Update(aData, aSize); })) return {};
  return TSHA512Hash::ToHex(context.Final());
}

bool IsDatabaseCompanion(std::string_view aName, std::string_view aDatabaseName) {
  if (aName.size() <= aDatabaseName.size() || aName.substr(0, aDatabaseName.size()) != aDatabaseName) return false;
  const std::string_view suffix = aName.substr(aDatabaseName.size());
  return suffix == "-journal" || suffix == "-wal" || suffix == "-shm" || suffix.rfind("-mj", 0) == 0;
}

std::vector<fs::path> DatabaseJournals(const fs::path& aDatabase) {
  std::vector<fs::path> journals;
  for (const char* suffix : {"-journal", "-wal"}) {
    const fs::path file = aDatabase.string() + suffix;
    std::error_code ec;
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec) journals.push_back(file);
  }
  return journals;
}

std::vector<fs::path> WithJournals(const std::vector<fs::path>& aFiles) {
  std::vector<fs::path> files;
  for (const fs::path& file : aFiles) {
    files.push_back(file);
    for (const fs::path& journal : DatabaseJournals(file)) files.push_back(journal);
  }
  return files;
}

void LoadServiceSQLite() {
  std::lock_guard guard(gSQLiteLock);
  if (TSQLite3ModuleLoader::Loaded()) return;
  const TSQLiteLibraryCheck check = CheckAndLoadSQLiteLibrary(KerndaleSQLiteLibraryPath());
  if (!check.Ok) Refuse(check.Error + " <" + check.DllName + ">");
}

void SettleDatabase(const fs::path& aDatabase) {
  LoadServiceSQLite();
  {
    TSQLite3Connection conn("Settle backup");
    conn.SetCreateIfMissing(false);
    std::unique_ptr<TDBResultSet> rows = conn.NewResultSet();
    // The first read of the schema is what makes the engine roll back or take in what lies beside.
    if (!conn.Connect(aDatabase.string()) || !conn.Query("SELECT COUNT(*) FROM sqlite_master", rows.get())) {
      Refuse("The database \"" + aDatabase.string() + "\" and its journal cannot be made whole: " + conn.GetLastError());
    }
    rows.reset();
    conn.Disconnect();
  }
  if (!DatabaseJournals(aDatabase).empty()) {
    Refuse("The journal of the database \"" + aDatabase.string() + "\" could not be rolled back.");
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(aDatabase.string() + suffix, ec);
  }
}

bool CheckServiceFiles(const fs::path& aData, const fs::path& aVault, const fs::path& aShownData,
                       const fs::path& aShownVault, const std::function<bool(const std::string&)>& aReport) {
  // The service's texts name the files where they lie now; the user knows them by where they go.
  auto refuse = [&](std::string aText) {
    for (const auto& [from, to] : {std::pair(aData, aShownData), std::pair(aVault, aShownVault)}) {
      const std::string staged = from.string() + "/", shown = to.string() + "/";
      for (size_t at = aText.find(staged); at != std::string::npos; at = aText.find(staged, at + shown.size())) {
        aText.replace(at, staged.size(), shown);
      }
    }
    Refuse(std::move(aText));
  };
  LoadServiceSQLite();
  const fs::path vaultDatabase = aVault / "vault.vlt";
  std::vector<std::pair<fs::path, double>> databases;
  for (const fs::path& file : ListFolderFiles(aData, kDatabaseExtension, false)) {
    const std::string name = file.filename().string();
    databases.emplace_back(file, name == "fonts.db3" ? kMainDatabaseVersion : name == "views.db3" ? kViewsDatabaseVersion : -1);
  }
  databases.emplace_back(vaultDatabase, kVaultDatabaseVersion);
  // The databases at the version the service expects; it upgrades older ones before it checks
  // the vault's records and the pair's signatures, so those checks are for these only.
  std::set<fs::path> current;
  for (const auto& [file, expected] : databases) {
    if (!aReport(file.filename().string())) return false;
    std::string error;
    if (!CheckDatabaseContent(file.string(), error, true)) refuse(error);
    if (expected < 0) continue;
    TSQLite3Connection conn("Version check");
    conn.SetCreateIfMissing(false);
    if (!conn.Connect(file.string())) refuse("The database \"" + file.string() + "\" cannot be opened: " + conn.GetLastError());
    const double version = ReadDatabaseVersionOf(conn);
    conn.Disconnect();
    if (CheckDatabaseVersion(version, expected, error) != dbcOk) refuse("The database \"" + file.string() + "\": " + error);
    if (version == expected) current.insert(file);
  }
  const bool currentVault = current.count(vaultDatabase) != 0;

  TSQLite3Connection conn("Vault check");
  conn.SetCreateIfMissing(false);
  if (!conn.Connect(vaultDatabase.string())) {
    refuse("The database \"" + vaultDatabase.string() + "\" cannot be opened: " + conn.GetLastError());
  }
  struct TClose {
    TSQLite3Connection& Conn;
    ~TClose() { Conn.Disconnect(); }
  } close{conn};
  std::vector<TVaultDataFileRow> rows;
  {
    // An older vault database has not all of the columns yet, but the names of its archives.
    std::unique_ptr<TDBResultSet> result = conn.NewResultSet();
    if (!conn.Query(currentVault ? kVaultDataFilesQuery : std::string_view("SELECT name FROM datafiles ORDER BY id"),
                    result.get())) {
      refuse("Failed to execute query: " + conn.GetLastError());
    }
    if (currentVault) {
      rows = VaultDataFileRows(*result);
    } else {
      TDBRow* row = nullptr;
      while (result->FetchRow(row)) rows.push_back({row->FieldByIndex(0)->AsString(), {}, 0, 0, 0});
    }
  }
  const std::atomic<bool> never{false};
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!aReport(rows[i].Name)) return false;
    try {
      CheckVaultDataFilePresent(aVault.string() + "/", rows[i].Name, ExceptionClassOf<EBackupRefused>());
      if (!currentVault) continue;
      TVaultDataFileCheck check =
          OpenVaultDataFile(aVault.string() + "/", rows[i], i + 1 == rows.size(), ExceptionClassOf<EBackupRefused>());
      // The vault's integrity pass, all of it at once: a damaged entry anywhere stops it.
      uint32_t offset = 0;
      for (bool end = false; !end;) {
        if (!check.File->CheckIntegrity(never, offset, 1000, end)) {
          refuse("Vault file \"" + rows[i].Name + "\" ends without an end-of-data marker");
        }
      }
    } catch (const EBackupRefused&) {
      throw;
    } catch (const std::exception& e) {
      refuse(e.what());
    }
  }
  if (!currentVault || current.count(aData / "fonts.db3") == 0) return true;
  if (!aReport("vault.vlt")) return false;
  std::unique_ptr<TDBQuery> attach = conn.NewQuery();
  if (!attach->Prepare("ATTACH DATABASE ? AS maindb") || !attach->BindText((aData / "fonts.db3").string()) ||
      !attach->Execute(nullptr)) {
    refuse("Failed to attach main database!");
  }
  attach.reset();
  const bool matches = TSignatureChecker::PairMatches(conn);
  conn.Query("DETACH maindb", nullptr);
  if (!matches) refuse("Main database and vault signatures do not match or are invalid");
  return true;
}

}  // namespace vm::config
