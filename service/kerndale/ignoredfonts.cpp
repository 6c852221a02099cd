/*
 * Reads and deletes rows of fonts_ignored through two statements prepared once on the module's own
 * connection. Both operations take fLock first and the database lock second, because they share
 * that connection and its statements. A removal runs as one transaction and is announced to the
 * change notifier only after both locks have been released.
 */
#include "service/kerndale/ignoredfonts.h"

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

TIgnoredFontsModule::TIgnoredFontsModule(TKerndaleInstance& aService)
    : TIgnoredFontsModule(aService, aService.MainDBSync()) {}

TIgnoredFontsModule::TIgnoredFontsModule(TKerndaleInstance& aService, TMREWSynchronizer* aSync)
    : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: no database synchroniser");
  fDBSync = aSync->NewClient("IgnoredFontsModule");
  fDBConn = TMainDBMgr::NewConnection("IgnoredFontsModule");
  fSelIgnored = fDBConn->NewQuery();
  if (!fSelIgnored->Prepare("SELECT id, description, fonttype_id, inserted FROM fonts_ignored ORDER BY id"))
    RaiseError("Failed to prepare query fSelIgnored: " + fDBConn->GetLastError());
  fDelIgnored = fDBConn->NewQuery();
  if (!fDelIgnored->Prepare("DELETE FROM fonts_ignored WHERE id = ?1"))
    RaiseError("Failed to prepare query fDelIgnored: " + fDBConn->GetLastError());
}

// The statements are released before Disconnect closes the connection they were prepared on.
TIgnoredFontsModule::~TIgnoredFontsModule() {
  fSelIgnored.reset();
  fDelIgnored.reset();
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TIgnoredFontsModule::Load() { fChangeNotifier = &Service().GetModule<TChangeNotifier>(); }

void TIgnoredFontsModule::Unload() { fChangeNotifier = nullptr; }

std::unique_ptr<TDBResultSet> TIgnoredFontsModule::GetIgnoredList() {
  std::lock_guard g(fLock);
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(40, 20);
  const bool ok = fSelIgnored->Execute(rs.get());
  fDBSync->EndRead();
  // Raised only after EndRead, since nothing else would release the read lock once the exception
  // leaves.
  if (!ok) RaiseError("Query execute failed: " + fDBConn->GetLastError());
  return rs;
}

// All or nothing: if 4 fails in the list 3, 4, 5, the deletion of 3 is rolled back as well. An id
// that is not on the list matches no row and is no failure.
void TIgnoredFontsModule::UnIngoreItems(const TCardinalList& aItemIds) {
  {
    std::lock_guard g(fLock);
    fDBSync->BeginWrite(40, 20);
    if (!fDBConn->TransactionBegin()) {
      fDBSync->EndWrite();
      RaiseError("Failed to execute query: %s", {fDBConn->GetLastError()});
    }
    for (uint32_t id : aItemIds) {
      fDelIgnored->BindInteger(1, static_cast<int32_t>(id));
      if (!fDelIgnored->Execute(nullptr)) {
        // Copied before the rollback, which may replace the connection's last error.
        const std::string error = fDBConn->GetLastError();
        fDBConn->TransactionRollback();
        fDBSync->EndWrite();
        RaiseError("Failed to execute query: %s", {error});
      }
    }
    const bool committed = fDBConn->TransactionCommit();
    const std::string error = committed ? std::string() : fDBConn->GetLastError();
    if (!committed) fDBConn->TransactionRollback();
    fDBSync->EndWrite();
    if (!committed) RaiseError("Failed to execute query: %s", {error});
  }
  // A failure has already left by exception. An empty list commits a transaction without changes
  // and announces nothing.
  if (aItemIds.Count() > 0 && fChangeNotifier) fChangeNotifier->BroadcastLibraryChange();
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_ignoredfonts, vm::TIgnoredFontsModule, vm::kmsIgnoredFontsModule)
