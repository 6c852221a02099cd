#pragma once
// The archives that the vault database records (its table datafiles), opened and checked against
// their rows as the vault does when it starts. The vault uses it, and so do tools that must know
// whether the vault will take a vault folder before they put it in place (a restore of a backup).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/db.h"
#include "service/zip.h"

namespace vm {

// The rows of datafiles in archive order, with the columns VaultDataFileRows reads.
inline constexpr std::string_view kVaultDataFilesQuery =
    "SELECT name, reserved, sizeused, metaoffset, guid, file_count, finalize_sig FROM datafiles ORDER BY id";

struct TVaultDataFileRow {
  std::string Name;
  std::string GUID;
  int64_t SizeUsed = 0;
  int64_t FileCount = 0;
  int64_t FinalizeSig = 0;
};

// The rows of a result of kVaultDataFilesQuery, read from its first row on.
std::vector<TVaultDataFileRow> VaultDataFileRows(TDBResultSet& aRows);

struct TVaultDataFileCheck {
  std::unique_ptr<TVaultDataFile> File;
  // The archive is closed while its row records no signature yet (the process stopped between
  // closing it and recording that): the row is to take File's close signature.
  bool RecordSignature = false;
};

// Raises through aRaiser "Vault file \"%s\" is missing!" unless aName, as the vault database
// records it, is the name of a file in aVaultFolder (ending in "/").
void CheckVaultDataFilePresent(const std::string& aVaultFolder, const std::string& aName, const ExceptionClass& aRaiser);

// Opens the archive that aRow names in aVaultFolder (ending in "/"); aLast tells whether it is
// the vault's newest. Raises through aRaiser what keeps the vault from starting on it: a missing
// file (CheckVaultDataFilePresent), a used size or count that
// cannot be, a different GUID, a closed archive the row records as open with another signature,
// an older archive that is not closed, and the archive's own errors (EVaultDataFileException).
// Opening puts back the end marker of an append that was cut short, as the vault's start does.
TVaultDataFileCheck OpenVaultDataFile(const std::string& aVaultFolder, const TVaultDataFileRow& aRow, bool aLast,
                                      const ExceptionClass& aRaiser);

}  // namespace vm
