/*
 * Loads the known vendor rows into a vector and finds a font's foundry by scanning it from the
 * front, so of two rows with one signature the lower id wins. A text tag becomes a signature
 * first.
 */
#include "service/indexer/foundrydetector/known.h"

#include "service/db.h"

namespace vm {

// The old entries go before the query runs, so a failed query leaves the list empty.
void TKnownFoundryList::LoadFromDatabase(TDBConnection& aConn) {
  Clear();
  std::unique_ptr<TDBResultSet> rows = aConn.NewResultSet();
  std::unique_ptr<TDBQuery> query = aConn.NewQuery();
  if (!query->Prepare("SELECT foundry_id, signature, process FROM foundries_known ORDER BY id")) {
    RaiseError("Failed to prepare query: %s", {aConn.GetLastError()});
  }
  if (!query->Execute(rows.get())) RaiseError("Failed to execute query: %s", {aConn.GetLastError()});
  TDBRow* row = nullptr;
  while (rows->FetchRow(row)) {
    TKnownFoundryEntry entry;
    // A NULL foundry gets 1, the id that FoundryIdOf also gives for an unlisted signature.
    entry.FoundryId = row->FieldByIndex(0)->IsNull() ? 1 : row->FieldByIndex(0)->AsInteger();
    // Stored as the unsigned number; older rows may hold the signed form of the same bits.
    entry.Signature = static_cast<uint32_t>(row->FieldByIndex(1)->AsInt64());
    entry.Process = row->FieldByIndex(2)->AsWideString() == "Y";
    Add(entry);
  }
}

bool TKnownFoundryList::GetFoundry(uint32_t aSignature, const TKnownFoundryEntry*& aEntry) const {
  for (const TKnownFoundryEntry& e : fItems) {
    if (e.Signature == aSignature) {
      // Points into the vector, so a later Add, Clear or reload can invalidate it.
      aEntry = &e;
      return true;
    }
  }
  aEntry = nullptr;
  return false;
}

int32_t TKnownFoundryList::FoundryIdOf(uint32_t aSignature) const {
  const TKnownFoundryEntry* entry = nullptr;
  return GetFoundry(aSignature, entry) ? entry->FoundryId : 1;
}

int32_t TKnownFoundryList::FoundryIdOf(std::string_view aTag) const {
  TFontFoundry foundry;
  foundry.SetTag(aTag);
  return FoundryIdOf(foundry);
}

}  // namespace vm
