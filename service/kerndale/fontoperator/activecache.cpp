/*
 * Reads the active fonts into a list in memory and answers lookups by id or upper-case name with a
 * linear search. Update replaces the list, while Add and Del change the list alone and never write
 * to the database. A pointer handed out by InCache stays valid across Add, as each item has its
 * own allocation, but not across Update or the Del of that item.
 */
#include "service/kerndale/fontoperator/activecache.h"

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

// Bytes outside a to z stay as they are, so "Köln" gives "KöLN".
std::string UpperName(std::string_view aName) {
  std::string r(aName);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

TFontOperatorActiveCache::TFontOperatorActiveCache(TMREWSynchronizer* aSynchronizer) {
  if (aSynchronizer == nullptr) RaiseError("Create: no database synchroniser");
  fDBSync = aSynchronizer->NewClient("fontoperator.activecache");
  fDBConn = TMainDBMgr::NewConnection("FontOperator.ActiveCache");
  if (!CreateTempView("install_cache", *fDBConn))
    RaiseError("Failed to prepare view \"install_cache\": %s", {fDBConn->GetLastError()});
}

TFontOperatorActiveCache::~TFontOperatorActiveCache() {
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fDBSync.reset();
}

void TFontOperatorActiveCache::Update() {
  // Cleared before the query, so a failed query leaves the list empty rather than stale.
  fList.clear();
  auto rs = fDBConn->NewResultSet();
  // The lock covers just the query; the list is built after it is released.
  fDBSync->BeginRead(40, 20);
  bool ok = false;
  try {
    ok = fDBConn->Query("SELECT * FROM __temp__install_cache", rs.get());
  } catch (...) {
    fDBSync->EndRead();
    throw;
  }
  fDBSync->EndRead();
  if (!ok) RaiseError("Query failed %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    auto item = std::make_unique<TActiveCacheItem>();
    item->FontId = row->FieldByIndex(0)->AsInteger();
    item->FontType = static_cast<uint32_t>(row->FieldByIndex(1)->AsInteger());
    if (row->FieldByIndex(2)->AsWideString() == "Y") item->Status |= asInstalled;
    if (row->FieldByIndex(3)->AsWideString() == "Y") item->Status |= asLoaded;
    item->Resource = row->FieldByIndex(4)->IsNull() ? -1 : row->FieldByIndex(4)->AsInteger();
    item->UpName = row->FieldByIndex(5)->AsWideString();
    // Turns the version into 16.16 fixed point: 1.5 * 65536 gives 98304.
    item->Version = static_cast<uint32_t>(row->FieldByIndex(6)->AsFloat() * 65536.0);
    fList.push_back(std::move(item));
  }
}

bool TFontOperatorActiveCache::InCache(int32_t aFontId, TActiveCacheItem*& aItem) {
  for (auto& i : fList)
    if (i->FontId == aFontId) {
      aItem = i.get();
      return true;
    }
  aItem = nullptr;
  return false;
}

bool TFontOperatorActiveCache::InCache(const std::string& aFontName, TActiveCacheItem*& aItem) {
  const std::string up = UpperName(aFontName);
  for (auto& i : fList)
    if (i->UpName == up) {
      aItem = i.get();
      return true;
    }
  aItem = nullptr;
  return false;
}

// Does not look for duplicates: a caller that replaces an entry calls Del first.
void TFontOperatorActiveCache::Add(int32_t aFontId, uint32_t aFontType, uint8_t aStatus, const std::string& aName,
                                   uint32_t aVersion) {
  auto item = std::make_unique<TActiveCacheItem>();
  item->FontId = aFontId;
  item->FontType = aFontType;
  item->Status = aStatus;
  item->UpName = UpperName(aName);
  item->Version = aVersion;
  fList.push_back(std::move(item));
}

// Removes the first entry with this id; an unknown id changes nothing.
void TFontOperatorActiveCache::Del(int32_t aFontId) {
  for (auto it = fList.begin(); it != fList.end(); ++it)
    if ((*it)->FontId == aFontId) {
      fList.erase(it);
      return;
    }
}

}  // namespace vm
