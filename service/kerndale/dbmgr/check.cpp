/*
 * Decides whether the main and the vault database are partners by comparing two numbers stored in
 * both, and moves the shared counter on when they are. SignaturesValid opens a vault connection,
 * attaches the main database to it as maindb and runs CheckAndAdvance in one transaction, so both
 * files are read and updated through a single connection. CheckAndAdvance takes the verdict from
 * PairMatches and writes only after a match. fDBConn merely borrows the connection that
 * SignaturesValid owns, so CheckAndAdvance can run only from there.
 */
#include "service/kerndale/dbmgr/check.h"

#include <charconv>
#include <memory>
#include <optional>

#include "common/hashing/random.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace {

// The single value of "SELECT value FROM <table> WHERE name='<name>'"; none when there is not
// exactly one row or the value is no integer.
std::optional<int64_t> ReadValue(TDBConnection& aConn, std::string_view aTable, std::string_view aName) {
  std::unique_ptr<TDBResultSet> rs = aConn.NewResultSet();
  if (!aConn.Query(std::string("SELECT value FROM ") + std::string(aTable) + " WHERE name='" + std::string(aName) + "'",
                   rs.get()) ||
      rs->NumRows() != 1) {
    return std::nullopt;
  }
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row) || row->FieldCount() < 1) return std::nullopt;
  TDBField* field = row->FieldByIndex(0);
  switch (field->DataType()) {
    case ddtInteger:
    case ddtInt64:
      return field->AsInt64();
    case ddtString: {
      const std::string text = field->AsWideString();
      int64_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text has to be a number: "12" gives 12, while "12a" stops early and " 12" fails
      // at once, and both count as no value.
      if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
      return value;
    }
    default:
      return std::nullopt;
  }
}

// None means that the query failed; an empty table, where MAX yields NULL, gives 0 instead. That
// lets a vault without entries match a main database that refers to none.
std::optional<int64_t> ReadMax(TDBConnection& aConn, std::string_view aSQL) {
  std::unique_ptr<TDBResultSet> rs = aConn.NewResultSet();
  if (!aConn.Query(aSQL, rs.get())) return std::nullopt;
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row) || row->FieldCount() < 1 || row->FieldByIndex(0)->IsNull()) return 0;
  return row->FieldByIndex(0)->AsInt64();
}

}  // namespace

bool TSignatureChecker::PairMatches(TDBConnection& aConn, int64_t* aSignature, int64_t* aSigId) {
  std::optional<int64_t> mainSig = ReadValue(aConn, "maindb.system", "signature");
  std::optional<int64_t> vaultSig = ReadValue(aConn, "system", "signature");
  std::optional<int64_t> mainId = ReadValue(aConn, "maindb.system", "sigid");
  std::optional<int64_t> vaultId = ReadValue(aConn, "system", "sigid");
  // A value missing on either side refuses the pair just as a difference does. With signature 7 in
  // both, sigid 41 against 40 is refused.
  if (!mainSig || !vaultSig || !mainId || !vaultId || *mainSig != *vaultSig || *mainId != *vaultId) return false;
  if (*mainSig == 0) {
    // A new pair: the vault must hold every entry that the main database refers to.
    std::optional<int64_t> lastEntry = ReadMax(aConn, "SELECT MAX(id) FROM entries");
    std::optional<int64_t> lastReferenced = ReadMax(aConn, "SELECT MAX(vault_id) FROM maindb.fonts");
    // With entries up to 10, a highest reference of 10 passes and 11 is refused.
    if (!lastEntry || !lastReferenced || *lastEntry < *lastReferenced) return false;
  }
  if (aSignature) *aSignature = *mainSig;
  if (aSigId) *aSigId = *mainId;
  return true;
}

bool TSignatureChecker::CheckAndAdvance() {
  TDBConnection& conn = *fDBConn;
  int64_t mainSig = 0, mainId = 0;
  if (!PairMatches(conn, &mainSig, &mainId)) return false;
  if (mainSig == 0) {
    // Zero marks a new pair, so it can't serve as a signature. The cast below may store a large
    // value as a negative number, which still matches because both tables get the same one.
    uint32_t signature = 0;
    while (signature == 0) signature = RandomCardinal();
    for (const char* table : {"maindb.system", "system"}) {
      if (!conn.Query(std::string("UPDATE ") + table + " SET value=%d WHERE name='signature'",
                      {static_cast<int32_t>(signature)}, nullptr)) {
        return false;
      }
    }
  }
  // Both sides are set from the one value read before: 41 becomes 42 in both. A failed update
  // gives false, on which SignaturesValid rolls back, so a new signature isn't kept without its
  // advance.
  for (const char* table : {"maindb.system", "system"}) {
    if (!conn.Query(std::string("UPDATE ") + table + " SET value=%d WHERE name='sigid'", {mainId + 1}, nullptr)) {
      return false;
    }
  }
  return true;
}

bool TSignatureChecker::SignaturesValid() {
  try {
    std::unique_ptr<TDBConnection> conn = TVaultDBMgr::NewConnection(std::string("Vault.UpdateDatabaseSignatures"));
    fDBConn = conn.get();
    std::unique_ptr<TDBQuery> attach = conn->NewQuery();
    if (!attach->Prepare("ATTACH DATABASE ? AS maindb") || !attach->BindText(MainDatabaseFile()) ||
        !attach->Execute(nullptr)) {
      RaiseError("Failed to attach main database!");
    }
    attach.reset();
    bool result = false;
    // Begun after the attach and ended before the DETACH below, because SQLite doesn't detach a
    // database inside a transaction.
    if (!conn->TransactionBegin()) RaiseError("TransactionBegin: " + conn->GetLastError());
    try {
      result = CheckAndAdvance();
      if (result) {
        if (!conn->TransactionCommit()) RaiseError("TransactionCommit: " + conn->GetLastError());
      } else {
        conn->TransactionRollback();
      }
    } catch (...) {
      conn->TransactionRollback();
      throw;
    }
    if (!conn->Query("DETACH maindb", nullptr)) RaiseError("Failed to detach main database!");
    conn->Disconnect();
    fDBConn = nullptr;
    return result;
  } catch (const std::exception& e) {
    // Every raise above ends here as a logged error and false, so the caller can't tell a failed
    // check from a mismatch.
    LogError(e.what());
    fDBConn = nullptr;
    return false;
  }
}

}  // namespace vm
