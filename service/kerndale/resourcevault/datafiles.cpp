/*
 * Turns the rows of datafiles into plain records and opens the archive a record names, comparing
 * what the archive says about itself with what its row says. The name is checked first, then the
 * numbers, and only then is the file opened and its GUID and close signature compared. Mismatches
 * raise through the caller's exception class, while a signature the row lacks is reported back for
 * the caller to record.
 */
#include "service/kerndale/resourcevault/datafiles.h"

#include <filesystem>
#include <system_error>

namespace vm {

namespace {

// A name recorded in the vault database must name a file in the vault folder, nothing else.
bool IsPlainFileName(std::string_view aName) {
  // Both separators are refused on every platform, and a NUL would cut the path short where it is
  // passed on as a C string.
  return !aName.empty() && aName != "." && aName != ".." && aName.find('/') == std::string_view::npos &&
         aName.find('\\') == std::string_view::npos && aName.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<TVaultDataFileRow> VaultDataFileRows(TDBResultSet& aRows) {
  std::vector<TVaultDataFileRow> rows;
  aRows.Rewind();
  TDBRow* row = nullptr;
  while (aRows.FetchRow(row)) {
    TVaultDataFileRow r;
    // The indexes follow the column order of kVaultDataFilesQuery; 1 (reserved) and 3 (metaoffset)
    // are skipped.
    r.Name = row->FieldByIndex(0)->AsString();
    r.SizeUsed = row->FieldByIndex(2)->AsInt64();
    r.GUID = row->FieldByIndex(4)->AsString();
    r.FileCount = row->FieldByIndex(5)->AsInt64();
    r.FinalizeSig = row->FieldByIndex(6)->AsInt64();
    rows.push_back(std::move(r));
  }
  return rows;
}

void CheckVaultDataFilePresent(const std::string& aVaultFolder, const std::string& aName, const ExceptionClass& aRaiser) {
  std::error_code ec;
  // With the error code, a failing file system query counts as a missing file instead of throwing
  // past aRaiser.
  if (!IsPlainFileName(aName) || !std::filesystem::is_regular_file(aVaultFolder + aName, ec)) {
    RaiseException(aRaiser, SafeFormat("Vault file \"%s\" is missing!", {aName}));
  }
}

TVaultDataFileCheck OpenVaultDataFile(const std::string& aVaultFolder, const TVaultDataFileRow& aRow, bool aLast,
                                      const ExceptionClass& aRaiser) {
  auto raise = [&aRaiser](std::string_view aFormat, FormatArgs aArgs) {
    RaiseException(aRaiser, SafeFormat(aFormat, aArgs));
  };
  CheckVaultDataFilePresent(aVaultFolder, aRow.Name, aRaiser);
  const std::string path = aVaultFolder + aRow.Name;
  // Must precede the casts below: 4294967296 cast to uint32_t would become 0.
  if (aRow.SizeUsed < 0 || aRow.SizeUsed > int64_t(UINT32_MAX) || aRow.FileCount < 0 ||
      aRow.FileCount > int64_t(UINT32_MAX)) {
    raise("Archive is corrupted (EOD marker not at expected position)", {});
  }

  TVaultDataFileCheck check;
  check.File = std::make_unique<TVaultDataFile>();
  check.File->QuickLoadFromFile(path, static_cast<uint32_t>(aRow.SizeUsed), aLast,
                                static_cast<uint32_t>(aRow.FileCount));
  if (check.File->GUIDString() != aRow.GUID) {
    raise("Vault file \"%s\" has a different GUID than expected!!", {aRow.Name});
  }
  // Zero means not closed. The row's 64-bit value may hold the signature signed or unsigned, so it
  // is also compared as uint32_t: a signature of -1 matches a recorded 4294967295.
  const int32_t closeSig = check.File->MetaData().CloseSig;
  if (aLast) {
    // Closed while the row still reads open: the archive's signature is the one to keep.
    if (closeSig != 0 && aRow.FinalizeSig != 0 && aRow.FinalizeSig != closeSig &&
        static_cast<uint32_t>(aRow.FinalizeSig) != static_cast<uint32_t>(closeSig)) {
      raise("Vault file <> Database mismatch. \"%s\" has been finalized but database assumes it's still open.",
            {aRow.Name});
    }
  } else if (closeSig == 0) {
    raise("Vault file should be finalized, but no signature found", {});
  }
  check.RecordSignature = closeSig != 0 && aRow.FinalizeSig == 0;
  return check;
}

}  // namespace vm
