#pragma once
// The vault's workers: each has its own connection to the vault database with its prepared
// statements, and its own read handle on every archive, so readers never share a file position.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/db.h"
#include "service/kerndale/resourcevault/objectpool.h"
#include "service/zip.h"

namespace vm {

VM_EXCEPTION(EVaultWorkerDataException, Exception);

// A worker's view of one archive: the archive (borrowed) and the worker's own read-only handle.
class TVaultWorkerDataFile : public TObjectEx {
  VM_CLASS(TVaultWorkerDataFile, EVaultWorkerDataException)
  // Opens a read handle on aDataFile's file; raises when it cannot be opened.
  explicit TVaultWorkerDataFile(TVaultDataFile& aDataFile);
  TVaultDataFile& ZipFile() const { return fDataFile; }
  TVaultFileStream& Shadow() const { return *fShadow; }

 private:
  TVaultDataFile& fDataFile;
  std::unique_ptr<TVaultFileStream> fShadow;
};

using TVaultWorkerDataFiles = std::vector<std::unique_ptr<TVaultWorkerDataFile>>;

// Makes a new connection to the vault database under the given name.
using TVaultConnectionFactory = std::function<std::unique_ptr<TDBConnection>(const std::string& aName)>;

class TVaultWorkerData : public TObjectEx {
  VM_CLASS(TVaultWorkerData, EVaultWorkerDataException)
  // Opens the connection "vault_worker_data(%d)" and prepares the statements; raises
  // "Failed to prepare query: %s" when one cannot be prepared.
  TVaultWorkerData(int32_t aIndex, const TVaultConnectionFactory& aFactory);
  ~TVaultWorkerData() override;

  TDBConnection& DBConn() const { return *fDBConn; }
  TDBQuery& SelFileInfo() const { return *fSelFileInfo; }
  TDBQuery& InsFileInfo() const { return *fInsFileInfo; }
  TDBQuery& InsEntryInfo() const { return *fInsEntryInfo; }
  int32_t Index() const { return fIndex; }
  TDBResultSet& ResultSet() const { return *fResultSet; }
  TVaultWorkerDataFiles& DataFiles() { return fDataFiles; }

 private:
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fSelFileInfo;
  std::unique_ptr<TDBQuery> fInsFileInfo;
  std::unique_ptr<TDBQuery> fInsEntryInfo;
  int32_t fIndex;
  std::unique_ptr<TDBResultSet> fResultSet;
  TVaultWorkerDataFiles fDataFiles;
};

class TVaultWorkerDataPool : public TObjectPool<TVaultWorkerData> {
  VM_CLASS(TVaultWorkerDataPool, EObjectPoolException)
};

}  // namespace vm
