#pragma once
// What a backup holds, and the checks that the service's files must pass before a restore puts
// them in place.
//
// A backup records its files in "backup.manifest" beside its data/ and vault/ folders, written
// last, once every file has been copied: the line "Velmora backup manifest 2", then one line per
// file with its size in bytes, the CRC-32 of its bytes (8 lower-case hexadecimal digits, taken
// as the copy read them) and its path in the backup ("data/fonts.db3"), separated by single
// blanks. The first manifests ("Velmora backup manifest 1") held each file's SHA-512 (128 digits)
// instead; they are read as before. A restore takes exactly the files the manifest records, and
// checks each against its record as it copies it, before anything live is touched. A backup made
// before backups had a manifest is taken as it is: its files are the "*.db3" of data/ and the
// "*.vlt" of vault/, and only their content vouches for them.
//
// The databases of a backup are whole without their journals: a database whose journal (the hot
// journal a killed service leaves) or write-ahead log is copied with it is opened in the backup
// so that the engine settles it there, and the backup keeps neither.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::config {

// A backup that cannot be restored, or service files that the service would not start on; the
// text says why.
VM_EXCEPTION(EBackupRefused, Exception);

inline constexpr std::string_view kManifestName = "backup.manifest";
inline constexpr std::string_view kManifestHeader = "Velmora backup manifest 2";
inline constexpr std::string_view kManifestHeaderSha512 = "Velmora backup manifest 1";
// The files every backup holds: the service does not start without them.
inline constexpr std::string_view kRequiredBackupFiles[] = {"data/fonts.db3", "data/views.db3", "vault/vault.vlt"};

struct TBackupFile {
  std::string Path;  // in the backup, with "/": "data/fonts.db3"
  uint64_t Size = 0;
  // The CRC-32 (ChecksumText), or the SHA-512 in lower-case hexadecimal for a manifest of the
  // first kind; empty for a backup without a manifest.
  std::string Hash;
};

enum class TBackupChecksum { None, Crc32, Sha512 };

struct TBackupContent {
  bool HasManifest = false;
  TBackupChecksum Checksum = TBackupChecksum::None;  // what the manifest's Hash texts are
  std::vector<TBackupFile> Files;  // those of data/ first, then those of vault/, each by name
  // The full paths of the files of the backup aBackup in its folder aSub ("data" or "vault").
  std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& aBackup, std::string_view aSub) const;
};

// What the backup folder aFolder holds, checked by what can be seen without reading the files:
// raises EBackupRefused with the reason when one of kRequiredBackupFiles is missing, when the
// manifest cannot be read or names anything but "*.db3" files in data/ and "*.vlt" files in
// vault/, or when a file it names is missing or of another size.
TBackupContent ReadBackupContent(const std::filesystem::path& aFolder);

// Writes the manifest of the backup aBackup (replacing one), on the storage device before it takes
// its name; raises EFileCopyException.
void WriteManifest(const std::filesystem::path& aBackup, const std::vector<TBackupFile>& aFiles);

// A CRC-32 as the manifest writes it: 8 lower-case hexadecimal digits.
std::string ChecksumText(uint32_t aCrc);
// The CRC-32 of aFile's bytes as ChecksumText, read in blocks like HashFile (which see).
std::string ChecksumFile(const std::filesystem::path& aFile, const std::function<bool(float aFraction)>& aProgress);
// The SHA-512 of aFile's bytes in lower-case hexadecimal. aProgress gets the part read after each
// block; when it answers false the hashing stops and the answer is empty. Raises EBackupRefused
// when the file cannot be read.
std::string HashFile(const std::filesystem::path& aFile, const std::function<bool(float aFraction)>& aProgress);

// Whether aName is the name of a file the engine keeps beside the database aDatabaseName: its
// journal ("-journal"), write-ahead log ("-wal"), shared memory ("-shm") or a super-journal
// ("-mj" and more).
bool IsDatabaseCompanion(std::string_view aName, std::string_view aDatabaseName);
// The journal and write-ahead log beside the database file aDatabase that hold something.
std::vector<std::filesystem::path> DatabaseJournals(const std::filesystem::path& aDatabase);
// aFiles, each followed by its DatabaseJournals: a database copied or moved without the journal
// that a killed writer left would be read with that writer's half-written pages.
std::vector<std::filesystem::path> WithJournals(const std::vector<std::filesystem::path>& aFiles);
// Opens the database aDatabase, so that the engine rolls back a journal or takes in a write-ahead
// log lying beside it, and removes what is left of them; raises EBackupRefused when that fails.
void SettleDatabase(const std::filesystem::path& aDatabase);

// Checks the databases of aData and the vault of aVault (one folder may be both) as the service
// checks them when it starts, and more thoroughly: every "*.db3" and the vault database pass the
// engine's integrity check; the main, views and vault databases have a version the service takes;
// every archive the vault database records is there. A vault database of the version the service
// expects (it upgrades older ones first) also has each archive pass the vault's opening checks and
// its structural walk, and, with the main database at its version too, the two must belong
// together. Raises EBackupRefused with
// the first problem, the folders' paths in its text written as aShownData and aShownVault.
// aReport is told the name of each file before it is checked; when it answers false the check
// stops and answers false.
bool CheckServiceFiles(const std::filesystem::path& aData, const std::filesystem::path& aVault,
                       const std::filesystem::path& aShownData, const std::filesystem::path& aShownVault,
                       const std::function<bool(const std::string& aName)>& aReport);

// Loads the SQLite library that the service loads, when no SQLite library is loaded yet; raises
// EBackupRefused with the library's problem.
void LoadServiceSQLite();

}  // namespace vm::config
