#include "service/kerndale/fontreindexer.h"

#include "common/threading/mrewsync.h"
#include "common/utils/settings.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcegrabber.h"
#include "service/kerndale/resourcevault.h"
#include "service/kerndale/settings.h"
#include "service/sfntfont/tables/name/lcid.h"

namespace vm {

namespace {
constexpr std::string_view kSection = "system";
constexpr std::string_view kLCID = "lcid";
}  // namespace

TFontReIndexer::TFontReIndexer(TKerndaleInstance& aService) : TFontReIndexer(aService, aService.MainDBSync()) {}

TFontReIndexer::TFontReIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: The main database synchroniser does not exist");
  fDBConn = TMainDBMgr::NewConnection("TFontReIndexer");
  fDBSync = aSync->NewClient("TFontReIndexer");
}

TFontReIndexer::~TFontReIndexer() {
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TFontReIndexer::SetServiceObjects(TResourceVault* aVault, TResourceGrabber* aGrabber,
                                       TAbstractSettings* aSettings) {
  fResourceVault = aVault;
  fResourceGrabber = aGrabber;
  fSettings = aSettings;
}

void TFontReIndexer::Load() {
  SetServiceObjects(&Service().GetModule<TResourceVault>(), &Service().GetModule<TResourceGrabber>(),
                    &Service().GetModule<TServiceSettings>().Settings());
  const bool lcidChanged = CheckLCID();
  const bool forced = CheckForcedReIndex();
  if (lcidChanged) LogInfo("System LCID change detected, marking database for re-indexing");
  if (forced) LogInfo("ForcedReIndex detected, marking database for re-indexing");
  if (lcidChanged || forced) InvalidateDatabase();
}

void TFontReIndexer::Start() { ResumeReIndexing(); }

void TFontReIndexer::Unload() { SetServiceObjects(nullptr, nullptr, nullptr); }

std::string TFontReIndexer::CurrentLCID() { return std::to_string(sfntfont::SystemLocaleId()); }

bool TFontReIndexer::CheckLCID() {
  if (fSettings == nullptr) return false;
  const std::string current = CurrentLCID();
  std::string stored;
  if (!fSettings->ReadStringEx(kSection, kLCID, stored)) {
    fSettings->BeginUpdate();
    fSettings->WriteString(kSection, kLCID, current);
    fSettings->EndUpdate();
    stored = current;
  }
  if (stored == current) return false;
  LogInfo("[ StartServiceObjects ] Change of LCID found, marking database for reindexing");
  fSettings->BeginUpdate();
  fSettings->WriteString(kSection, kLCID, current);
  fSettings->EndUpdate();
  return true;
}

bool TFontReIndexer::CheckForcedReIndex() {
  fDBSync->BeginWrite(1, 10);
  bool forced = false;
  try {
    auto rs = fDBConn->NewResultSet();
    TDBRow* row = nullptr;
    if (fDBConn->Query("SELECT value FROM system WHERE name = 'reindex'", rs.get()) && rs->FetchRow(row) &&
        !row->FieldByIndex(0)->IsNull() && row->FieldByIndex(0)->AsWideString() == "1") {
      forced = fDBConn->Query("UPDATE system SET value = 0 WHERE name = 'reindex'", nullptr);
      if (!forced) LogError("Failed to reset the re-index request: " + fDBConn->GetLastError());
    }
  } catch (const std::exception& e) {
    LogError(std::string("CheckForcedReIndex: ") + e.what());
    forced = false;
  }
  fDBSync->EndWrite();
  return forced;
}

bool TFontReIndexer::InvalidateDatabase() {
  fDBSync->BeginWrite(10, 128);
  bool done = false;
  try {
    if (!fDBConn->TransactionBegin()) RaiseError("Failed to invalidate database: %s", {fDBConn->GetLastError()});
    try {
      for (std::string_view sql : {"UPDATE fonts SET available = 'R' WHERE available = 'Y'",
                                   "UPDATE fonts SET available = 'S' WHERE available = 'N'",
                                   "DELETE FROM features_fonts"}) {
        if (!fDBConn->Query(sql, nullptr)) RaiseError("Failed to invalidate database: %s", {fDBConn->GetLastError()});
      }
      if (!fDBConn->TransactionCommit()) RaiseError("Failed to invalidate database: %s", {fDBConn->GetLastError()});
      done = true;
    } catch (...) {
      fDBConn->TransactionRollback();
      throw;
    }
  } catch (const std::exception& e) {
    LogError(e.what());
  }
  fDBSync->EndWrite();
  return done;
}

int32_t TFontReIndexer::ResumeReIndexing() {
  std::vector<std::pair<int32_t, int32_t>> waiting;
  fDBSync->BeginRead(13, 127);
  try {
    auto rs = fDBConn->NewResultSet();
    // One scan of the table and a sort of the few rows found ("+" keeps the planner from walking
    // the whole collection index to save that sort).
    if (!fDBConn->Query("SELECT DISTINCT vault_id, collection_id FROM fonts WHERE available IN ('R', 'S') ORDER BY "
                        "+collection_id",
                        rs.get()))
      RaiseError("Failed to resume indexing: %s", {fDBConn->GetLastError()});
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) waiting.emplace_back(row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger());
  } catch (...) {
    fDBSync->EndRead();
    throw;
  }
  // The grabber may hold its caller; the read access is not needed for that.
  fDBSync->EndRead();
  if (waiting.empty()) return 0;
  LogInfo(SafeFormat("Resuming Re-Indexing, %d items waiting", {static_cast<int32_t>(waiting.size())}));
  for (const auto& [vaultId, collectionId] : waiting) {
    auto data = std::make_unique<TFontIndexData>([this](TFontIndexData& aData) { return GrabResource(aData); });
    data->fVaultId = vaultId;
    data->fCollectionId = collectionId;
    if (fResourceGrabber != nullptr) fResourceGrabber->AddFontReIndexData(std::move(data));
  }
  return static_cast<int32_t>(waiting.size());
}

bool TFontReIndexer::GrabResource(TFontIndexData& aIndexData) {
  if (fResourceVault == nullptr) return false;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  const bool found = fResourceVault->GetResourceInMem(aIndexData.fVaultId, first, second, size1, size2);
  // No path, times or size on disk: a re-index job checks contents only.
  auto add = [&aIndexData](std::vector<uint8_t>& aBuffer, uint32_t aSize) {
    auto r = std::make_unique<TResourceInformation>();
    if (aSize > 0 && aBuffer.size() >= aSize) r->SetData(aBuffer.data(), aSize);
    aIndexData.fResInfo.push_back(std::move(r));
  };
  add(first, size1);
  if (size2 > 0) add(second, size2);
  return found;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontreindexer, vm::TFontReIndexer, vm::kmsFontReIndexer)
