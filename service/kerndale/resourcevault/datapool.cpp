/*
 * Sets up and tears down one vault worker: the connection, the statements prepared on it and its
 * result set. The constructor raises at the first failure, so a finished worker has every
 * statement ready. Its list of archive handles starts empty and is filled from outside.
 */
#include "service/kerndale/resourcevault/datapool.h"

namespace vm {

TVaultWorkerDataFile::TVaultWorkerDataFile(TVaultDataFile& aDataFile)
    : fDataFile(aDataFile),
      fShadow(std::make_unique<TVaultFileStream>(aDataFile.FullPath(), TVaultFileStream::TMode::fmOpenRead)) {}

TVaultWorkerData::TVaultWorkerData(int32_t aIndex, const TVaultConnectionFactory& aFactory) : fIndex(aIndex) {
  fDBConn = aFactory(SafeFormat("vault_worker_data(%d)", {aIndex}));
  if (!fDBConn) RaiseError("Failed to connect to the vault database");
  auto prepare = [this](std::unique_ptr<TDBQuery>& aQuery, std::string_view aSQL) {
    aQuery = fDBConn->NewQuery();
    if (!aQuery->Prepare(aSQL)) RaiseError("Failed to prepare query: %s", {fDBConn->GetLastError()});
  };
  // The files of an entry are the rows startindex .. startindex + numfiles - 1.
  prepare(fSelFileInfo,
          "SELECT e.numfiles, f.datafile_id - 1, f.file_offset, f.file_size, f.available, f.file_hash FROM entries e "
          "INNER JOIN files f ON f.id >= e.startindex AND f.id < e.startindex + e.numfiles "
          "WHERE e.id = :vaultid ORDER BY f.id");
  // Adds back the 1 that the select above takes off: callers count archives from 0, the table from
  // 1, so archive 0 is stored as datafile_id 1.
  prepare(fInsFileInfo,
          "INSERT INTO files (datafile_id, header_offset, file_offset, available, internal_name, original_name, "
          "file_size, file_hash) VALUES (:datafile_id + 1, :header_offset, :file_offset, :available, :internal_name, "
          ":original_name, :file_size, :file_hash)");
  prepare(fInsEntryInfo, "INSERT INTO entries (numfiles, startindex) VALUES (:numfiles, :startindex)");
  fResultSet = fDBConn->NewResultSet();
}

TVaultWorkerData::~TVaultWorkerData() {
  // The result set and queries were made by the connection, so they go before it is disconnected.
  fDataFiles.clear();
  fResultSet.reset();
  fSelFileInfo.reset();
  fInsFileInfo.reset();
  fInsEntryInfo.reset();
  if (fDBConn) fDBConn->Disconnect();
}

}  // namespace vm
