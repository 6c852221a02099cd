// The writes of one finished indexer job, on the indexer pool's writer inside its open batch:
// error and no-access rows, a new file with its resource rows, vault entry and fonts, and the
// update of re-indexed fonts. Every failure raises EFontIndexerPoolException.
//
// Each place (folder, upper-case name) keeps at most one available row across resources and
// resources_error: whatever is written for a place marks the place's other rows unavailable, so
// that the pre-indexer sees one row per file and a later change of the file is noticed.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/hashing/crc32.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"
#include "service/db.h"
#include "service/indexer/foundrydetector.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/fontindexer/pool.h"
#include "service/kerndale/fontlocator.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

namespace {

// A zero character stands for a flag that was left unset. It is stored as kFlagUnknown, so the
// column gets one real character and not a NUL.
std::u16string Flag(char16_t aFlag) { return std::u16string(1, aFlag == 0 ? kFlagUnknown : aFlag); }

// Keeps the 32 bits and changes only their reading, because the integer parameters are signed:
// 4294967295 is bound as -1. Values stored this way must be looked up this way too, or a signature
// with its top bit set would not be found again.
int32_t AsBits(uint32_t aValue) { return static_cast<int32_t>(aValue); }

// A copy of one row found at a file's place, held so that the shared result set is read to its end
// before the rows are updated. Created and Modified stay signed as the database returns them; the
// comparison with the file's unsigned times checks the sign first.
struct TResourceRow {
  int64_t Id = 0;
  std::string Available;
  uint32_t Signature2 = 0;
  int64_t Created = 0;
  int64_t Modified = 0;
  std::string Cached;
};

}  // namespace

// aFailure is a format text whose %s takes the connection's last error. Raising here leaves the
// rest of the job unwritten, and the pool then rolls the whole batch back, so callers need no
// clean-up of rows they wrote earlier.
void TFontIndexerPool::Exec(TDBQuery& aQuery, TDBResultSet* aResult, std::string_view aFailure) {
  if (!aQuery.Execute(aResult)) RaiseError(aFailure, {fDbConn->GetLastError()});
}

// The table name goes into the SQL text because a bound parameter cannot stand for a table.
// Callers pass the literals "resources" and "resources_error"; keep it to such constants.
void TFontIndexerPool::SetResourceAvailable(const char* aTable, int64_t aId, bool aAvailable) {
  if (!fDbConn->Query(SafeFormat("UPDATE %s SET available = '%s' WHERE id = %d", {aTable, aAvailable ? "Y" : "N", aId}),
                      nullptr))
    RaiseError("Query failed: %s", {fDbConn->GetLastError()});
}

// Called for each resource of a good file, so that an error row left at the same folder and
// upper-case name no longer counts as the file there. The parameters are bound by position, so
// their order must follow the prepared statement.
void TFontIndexerPool::MarkOlderErrorRows(const TResourceInformation& aRes) {
  fUpdErrorsAtPlace->BindInteger(aRes.fPathId);
  fUpdErrorsAtPlace->BindInteger(AsBits(Signature3OfResource(aRes)));
  fUpdErrorsAtPlace->BindText(aRes.fFileUpName);
  Exec(*fUpdErrorsAtPlace, nullptr, "Query failed: %s");
}

// The counterpart for the resources table, used when a bad file is written; it also passes the
// file's fSignature2. InsertIndexData does not call it, because it walks the rows of the place
// itself and decides for each one.
void TFontIndexerPool::MarkOlderResourceRows(const TResourceInformation& aRes) {
  fUpdResourcesAtPlace->BindInteger(aRes.fPathId);
  fUpdResourcesAtPlace->BindInteger(AsBits(Signature3OfResource(aRes)));
  fUpdResourcesAtPlace->BindText(aRes.fFileUpName);
  fUpdResourcesAtPlace->BindInteger(AsBits(aRes.fSignature2));
  Exec(*fUpdResourcesAtPlace, nullptr, "Query failed: %s");
}

// ---------------------------------------------------------------------------------------------
// A file that failed validation; a file that could not be read.

void TFontIndexerPool::InsertErrorData(TFontIndexData& aData) {
  // Element 0 is read next, so a job without resource information writes nothing. Otherwise the
  // rows already at the file's place decide: one with the same fSignature2 is made available
  // again, and a new row is inserted when there is none.
  if (aData.fResInfo.empty()) return;
  const TResourceInformation& r = *aData.fResInfo[0];
  const int32_t signature3 = AsBits(Signature3OfResource(r));
  fSelectErrorRes->BindInteger(r.fPathId);
  fSelectErrorRes->BindInteger(signature3);
  fSelectErrorRes->BindText(r.fFileUpName);
  Exec(*fSelectErrorRes, fSharedRes.get(), "Query failed: %s");
  // The ids are copied out first, so that no fetch from the shared result set is pending while the
  // loop below updates the same table.
  std::vector<std::pair<int64_t, uint32_t>> rows;
  TDBRow* row = nullptr;
  while (fSharedRes->FetchRow(row))
    rows.emplace_back(row->FieldByIndex(0)->AsInt64(), row->FieldByIndex(1)->AsCardinal());
  bool seen = false;
  // At most one row ends up available. With rows 7, 9 and 12 whose signatures are A, B and A, and
  // a file with signature A, row 7 becomes "Y", rows 9 and 12 become "N", and the file counts as
  // one duplicate.
  for (const auto& [id, signature2] : rows) {
    if (!seen && signature2 == r.fSignature2) {
      SetResourceAvailable("resources_error", id, true);
      if (fStatus) fStatus->UpdateDupeCount(1);
      seen = true;
    } else {
      SetResourceAvailable("resources_error", id, false);
    }
  }
  // The good file that lay here before is gone.
  MarkOlderResourceRows(r);
  // Stands after the marking of the resource rows, because a good file's row at this place has to
  // go even when the error row was already known.
  if (seen) return;
  // Without an analysed font there is no integrity report: the row then gets an empty reason, an
  // issue count of 0 and the general code recIntegrityError.
  const TFontIntegrity* integrity = aData.fFont ? &aData.fFont->Integrity() : nullptr;
  TDBQuery& q = *fInsertErrRes;
  q.BindText(r.fSignature1);
  q.BindInteger(AsBits(r.fSignature2));
  q.BindInteger(signature3);
  q.BindText(r.fPathInfo.Name);
  q.BindText(r.fPathInfo.Extension);
  q.BindText(r.fFileUpName);
  q.BindInteger(r.fPathId);
  q.BindInt64(r.fSize);
  q.BindInt64(static_cast<int64_t>(r.fCreated));
  q.BindInt64(static_cast<int64_t>(r.fModified));
  q.BindText("Y");
  q.BindText(integrity ? integrity->Reason() : std::string());
  q.BindInteger(integrity ? static_cast<int32_t>(integrity->IssueCount()) : 0);
  q.BindInteger(integrity ? static_cast<int32_t>(integrity->ErrorCode())
                          : static_cast<int32_t>(TIntegrityErrorCode::recIntegrityError));
  Exec(q, nullptr, "Query failed: %s");
  // Reached for a newly inserted row alone; a failure already on record was counted as a duplicate
  // above.
  if (fStatus) fStatus->UpdateErrorCount(1);
}

void TFontIndexerPool::InsertNotAccessibleData(TFontIndexData& aData) {
  if (aData.fResInfo.empty()) return;
  const TResourceInformation& r = *aData.fResInfo[0];
  LogInfo(SafeFormat("InsertNotAccessibleData: \"%s\"", {r.fPathInfo.Path + r.fPathInfo.FullName}));
  // Records which kind of locator supplied the file. The '?' stays when the pool has no locator,
  // the job names no grab procedure, or no provider is found for it.
  char locator = '?';
  if (fLocator != nullptr && aData.fGrabProc) {
    if (TAbstractFontLocatorProvider* provider = fLocator->GetProvider(aData.fGrabProc))
      locator = provider->ProvidedLocation();
  }
  TDBQuery& q = *fInsertNoAccRes;
  q.BindText(r.fFileUpName);
  q.BindInteger(r.fPathId);
  q.BindInteger(AsBits(Signature3OfResource(r)));
  q.BindText(std::string(1, locator));
  Exec(q, nullptr, "Query failed: %s");
  if (fStatus) fStatus->UpdateErrorCount(1);
}

// ---------------------------------------------------------------------------------------------
// Fonts.

int32_t TFontIndexerPool::GetFamilyId(const std::string& aName) {
  // An empty name gets no family row; 0 is the id that stands for no family. For other names this
  // may run a select into fSharedRes, so callers must have taken what they need from that result
  // set before calling.
  if (aName.empty()) return 0;
  // The lookup ignores ASCII case: "Arial" and "ARIAL" give the same upper-case text and the same
  // CRC-32, hence one family. The row keeps the spelling of the name that created it.
  const std::string up = UpperCaseAscii(aName);
  const int32_t signature = AsBits(TCRC32Hash::HashString(up));
  fSelectFamily->BindInteger(signature);
  fSelectFamily->BindText(up);
  Exec(*fSelectFamily, fSharedRes.get(), "GetFamilyId: Failed to select family: %s");
  if (fSharedRes->NumRows() == 1) {
    TDBRow* row = nullptr;
    fSharedRes->FetchRow(row);
    return row->FieldByIndex(0)->AsInteger();
  }
  fInsertFamily->BindText(aName);
  fInsertFamily->BindText(up);
  fInsertFamily->BindInteger(signature);
  if (!fInsertFamily->Execute(nullptr)) {
    LogError(SafeFormat("GetFamilyId: %s", {fDbConn->GetLastError()}));
    RaiseError("GetFamilyId: Failed to insert new family");
  }
  // The id belongs to the connection's latest insert, so it is read before any other statement can
  // insert a row.
  return static_cast<int32_t>(fDbConn->LastInsertID());
}

// May insert up to two family rows through GetFamilyId. Both foundry ids start at 0 and stay so
// when there is no detector.
void TFontIndexerPool::CalculateIds(const TFontFormatInformation& aInfo, TFontSQLInsertIds& aIds) {
  aIds.FamilyId = GetFamilyId(aInfo.fFamily);
  aIds.FamilyPrefId = GetFamilyId(aInfo.fFamilyPref);
  aIds.FileFoundryId = 0;
  aIds.SysFoundryId = 0;
  if (fFoundryDetector) fFoundryDetector->CalculateFoundry(aInfo, aIds.FileFoundryId, aIds.SysFoundryId);
}

namespace {
// The foundry in SysFoundryId wins when it was found, and 0 means not found: 5 and 12 give 5,
// while 0 and 12 give 12.
int32_t FoundryOf(const TFontSQLInsertIds& aIds) {
  return aIds.SysFoundryId >= 1 ? aIds.SysFoundryId : aIds.FileFoundryId;
}
// Reads the structure as raw memory, so TPanose must remain ten single-byte members in the
// statement's order, without padding. It fills ten consecutive parameters.
void BindPanose(TDBQuery& aQuery, const TPanose& aPanose) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&aPanose);
  for (int k = 0; k < 10; ++k) aQuery.BindInteger(bytes[k]);
}
}  // namespace

// Writes a row in fonts, then the details under its new id, then the features. The collection,
// resource and vault ids are taken from aData, so the caller must have set them before the first
// call; aIndex is the font's position in the file, by which a later re-indexing finds it again.
int32_t TFontIndexerPool::InsertFont(TFontIndexData& aData, size_t aIndex, int64_t aOriginalSize) {
  const TFontFormatInformation& info = *aData.fFontInfo[aIndex];
  TFontSQLInsertIds ids;
  // Comes before the insert into fonts because it may insert families: run between that insert and
  // LastInsertID, it would make a family's id pass for the font's.
  CalculateIds(info, ids);
  TDBQuery& q = *fInsertFont;
  q.BindInteger(aData.fCollectionId);
  // An id of 0 or less means no resource and is stored as NULL. InsertReIndexData turns NULL back
  // into -1, so the two agree.
  if (aData.fResourceId <= 0)
    q.BindNull();
  else
    q.BindInteger(aData.fResourceId);
  q.BindInteger(aData.fVaultId);
  if (!q.Execute(nullptr)) {
    LogError(SafeFormat("Failed to insert font: %s", {fDbConn->GetLastError()}));
    RaiseError("Failed to insert font");
  }
  const auto fontId = static_cast<int32_t>(fDbConn->LastInsertID());

  // The binds have no index, so each one fills the next parameter of the statement. Adding,
  // dropping or moving one shifts all that follow, and BindPanose alone accounts for ten.
  TDBQuery& d = *fInsertFontData;
  d.BindInteger(fontId);
  d.BindInteger(static_cast<int32_t>(aIndex));
  d.BindInteger(static_cast<int32_t>(info.fFontType));
  d.BindText(Flag(info.fVariation));
  d.BindText(info.fFullFontName);
  d.BindText(info.fPostScriptName);
  d.BindText(Flag(info.fRegular));
  d.BindText(Flag(info.fItalic));
  d.BindText(Flag(info.fSymbol));
  d.BindText(Flag(info.fMonospaced));
  d.BindInteger(info.fWeight);
  d.BindInteger(info.fWidth);
  d.BindInteger(info.fEmbedding);
  d.BindInteger(AsBits(info.fGlyphCount));
  d.BindInteger(AsBits(info.fCharCount));
  BindPanose(d, info.fPanose);
  d.BindInteger(info.fClassification);
  d.BindText(Flag(info.fHasFeatures));
  d.BindText(Flag(info.fKerning));
  d.BindInteger(info.fColor);
  d.BindText(info.fSampleText);
  d.BindDouble(static_cast<double>(info.fVersion));
  // Keeps the low 32 bits of the creation time and stores them as signed: 3000000000 becomes
  // -1294967296. The modification time below is bound with 64 bits.
  d.BindInteger(static_cast<int32_t>(static_cast<uint32_t>(info.fCreated)));
  d.BindInt64(info.fModified);
  d.BindInteger(ids.FamilyPrefId);
  d.BindText(info.fSubFamilyPref);
  d.BindInteger(ids.FamilyId);
  d.BindText(info.fSubFamily);
  d.BindInteger(FoundryOf(ids));
  // The first two signatures come from the file's first resource and are equal for all fonts of
  // the file. The third is computed from the font itself, not from the resource as in the
  // resources table.
  d.BindText(aData.fResInfo[0]->fSignature1);
  d.BindInteger(AsBits(aData.fResInfo[0]->fSignature2));
  d.BindInteger(AsBits(Signature3OfFont(info)));
  d.BindInt64(aOriginalSize);
  d.BindInteger(0);
  if (!d.Execute(nullptr)) {
    // Fetched first, so that the text raised below is that of the failed insert, whatever the
    // calls in between do.
    const std::string error = fDbConn->GetLastError();
    TExceptionHandler::StoreInfo("TFontIndexerPool.InsertFontData",
                                 SafeFormat("aIndex: %d, FullFontName: %s, aSQLIds.SysFoundryId: %d, "
                                            "aSQLIds.FileFoundryId: %d",
                                            {static_cast<int32_t>(aIndex), info.fFullFontName, ids.SysFoundryId,
                                             ids.FileFoundryId}));
    RaiseError("InsertFontData: Failed to execute: %s", {error});
  }
  ++fNewFonts;
  InsertFontFeatures(info, fontId);
  return fontId;
}

// Thirty-five features, for example, go in as statements of 16, 16 and 3 rows. A font without
// features runs no statement.
void TFontIndexerPool::InsertFontFeatures(const TFontFormatInformation& aInfo, int32_t aFontId) {
  // Several rows a statement, in the features' order: the same rows, made in the same order, as
  // with a statement a feature, for a fraction of the statements.
  const std::vector<uint32_t>& features = aInfo.Features().Items();
  for (size_t at = 0; at < features.size();) {
    const size_t rows = std::min(features.size() - at, kFeatureRowsAtOnce);
    // A reference to the slot, so that a statement prepared below stays in the pool for later
    // fonts. Three rows use entry 2; a single row uses fAddFeature, which leaves entry 0 unused.
    std::unique_ptr<TDBQuery>& query = rows == 1 ? fAddFeature : fAddFeatureRows[rows - 1];
    if (!query) {
      // OR REPLACE lets a re-indexed font write a feature it already has without failing on a
      // unique key.
      std::string sql = "INSERT OR REPLACE INTO features_fonts (font_id, feature_id) VALUES (?, ?)";
      for (size_t k = 1; k < rows; ++k) sql += ", (?, ?)";
      PrepareQuery(query, "fAddFeatureRows", sql);
    }
    // Two parameters per row, font id then feature id, matching the (?, ?) groups built above.
    for (size_t k = 0; k < rows; ++k) {
      query->BindInteger(aFontId);
      query->BindInteger(AsBits(features[at + k]));
    }
    Exec(*query, nullptr, "AddEntry: Insert query failed: %s");
    at += rows;
  }
}

// ---------------------------------------------------------------------------------------------
// A new file.

void TFontIndexerPool::InsertIndexData(TFontIndexData& aData) {
  // Works in three steps: find or create the collection for the contents, write one resource row
  // per file, then, for contents not seen before, store them in the vault and insert the fonts.
  // The order matters, since the font rows carry the collection, resource and vault ids set on the
  // way.
  if (aData.fResInfo.empty()) return;
  TResourceInformation& r0 = *aData.fResInfo[0];

  // The collection of the contents.
  fSelectCollection->BindInteger(AsBits(r0.fSignature2));
  fSelectCollection->BindText(r0.fSignature1);
  Exec(*fSelectCollection, fSharedRes.get(), "Failed to query for fSelectCollection: %s");
  bool existing = false;
  bool ignored = false;
  int32_t collectionId = 0;
  {
    TDBRow* row = nullptr;
    // An ignored collection is preferred to the first one found. Rows 5 "N", 8 "Y" and 9 "Y" give
    // collection 8 and ignored; rows 5 "N" and 8 "N" give 5. Being ignored therefore implies
    // existing.
    std::optional<int32_t> first;
    std::optional<int32_t> firstIgnored;
    while (fSharedRes->FetchRow(row)) {
      const int32_t id = row->FieldByIndex(0)->AsInteger();
      if (!first) first = id;
      if (!firstIgnored && row->FieldByIndex(1)->AsWideString() == "Y") firstIgnored = id;
    }
    existing = first.has_value();
    ignored = firstIgnored.has_value();
    collectionId = ignored ? *firstIgnored : existing ? *first : 0;
  }
  // Drawn for new contents alone; a further copy of known contents joins the collection already
  // there.
  if (!existing) collectionId = GetNextCollectionId();
  aData.fCollectionId = collectionId;

  if (fStatus && !aData.fFontInfo.empty())
    fStatus->UpdateLastFont(aData.fFontInfo[0]->fFullFontName, static_cast<int32_t>(aData.fFontInfo[0]->fFontType));

  // Resource rows.
  int32_t parent = -1;
  // Together with parent, this carries over from the first file to the second. If the first
  // matches row 40 with cached "Y", a row inserted for the second gets parent 40 and "Y"; the
  // first file's own new row gets parent -1 and "N".
  std::string cached = "N";
  // After a failed insert no further one is tried, and the error is raised once the loop ends.
  bool ok = true;
  for (size_t i = 0; i < aData.fResInfo.size(); ++i) {
    TResourceInformation& r = *aData.fResInfo[i];
    const int32_t signature3 = AsBits(Signature3OfResource(r));
    fSelectResource->BindInteger(r.fPathId);
    fSelectResource->BindInteger(signature3);
    fSelectResource->BindText(r.fFileUpName);
    Exec(*fSelectResource, fSharedRes.get(), "Query failed: %s");
    std::vector<TResourceRow> rows;
    TDBRow* row = nullptr;
    while (fSharedRes->FetchRow(row)) {
      TResourceRow rr;
      rr.Id = row->FieldByIndex(0)->AsInt64();
      rr.Available = row->FieldByIndex(1)->AsWideString();
      rr.Signature2 = row->FieldByIndex(2)->AsCardinal();
      rr.Created = row->FieldByIndex(3)->AsInt64();
      rr.Modified = row->FieldByIndex(4)->AsInt64();
      rr.Cached = row->FieldByIndex(5)->AsWideString();
      rows.push_back(std::move(rr));
    }
    bool matched = false;
    for (const TResourceRow& rr : rows) {
      // The sign is tested before the cast, because a stored -1 would otherwise turn into
      // 18446744073709551615 and be compared as a real time. A match needs equal contents and both
      // times equal.
      const bool same = rr.Signature2 == r.fSignature2 && rr.Created >= 0 &&
                        static_cast<uint64_t>(rr.Created) == r.fCreated && rr.Modified >= 0 &&
                        static_cast<uint64_t>(rr.Modified) == r.fModified;
      // The first matching row is refreshed and reused. A second identical row falls to the branch
      // below and is made unavailable, so that duplicates in the table do not leave two available
      // rows.
      if (same && !matched) {
        fUpdResource->BindInt64(aData.fTouchTime);
        fUpdResource->BindInt64(rr.Id);
        Exec(*fUpdResource, nullptr, "Query failed: %s");
        parent = static_cast<int32_t>(rr.Id);
        // An empty column counts as "N", and no more than the first character is taken over.
        cached = rr.Cached.empty() ? "N" : rr.Cached.substr(0, 1);
        if (i == 0) aData.fResourceId = static_cast<int32_t>(rr.Id);
        matched = true;
      } else if (rr.Available != "N") {
        // An older record of the file at this place.
        SetResourceAvailable("resources", rr.Id, false);
      }
    }
    // Done before the jump for matched rows, since an earlier error at this place is out of date
    // in both cases.
    MarkOlderErrorRows(r);
    if (matched) continue;
    if (ok) {
      TDBQuery& q = *fInsertRes;
      q.BindInteger(aData.fCollectionId);
      q.BindText(r.fSignature1);
      q.BindInteger(AsBits(r.fSignature2));
      q.BindInteger(signature3);
      q.BindInteger(parent);
      q.BindText(r.fPathInfo.Name);
      q.BindText(r.fPathInfo.Extension);
      q.BindText(r.fFileUpName);
      q.BindInteger(r.fPathId);
      q.BindInt64(r.fSize);
      q.BindInt64(static_cast<int64_t>(r.fCreated));
      q.BindInt64(static_cast<int64_t>(r.fModified));
      q.BindText("Y");
      q.BindText(cached);
      q.BindInt64(aData.fTouchTime);
      ok = q.Execute(nullptr);
      if (!ok) LogError(SafeFormat("Failed to insert resource: %s", {fDbConn->GetLastError()}));
      // The fonts refer to the first file's row, so the id of a second file's row is not kept
      // here.
      if (ok && i == 0) aData.fResourceId = static_cast<int32_t>(fDbConn->LastInsertID());
    }
    parent = aData.fResourceId;
  }
  if (!ok) RaiseError("Failed to insert resources");

  // Known contents need just their resource row: the collection's fonts and vault entry are
  // already on record, so neither is written again. The contents stay with the job and are freed
  // along with it.
  if (existing || ignored) {
    if (fStatus) fStatus->UpdateDupeCount(1);
    return;
  }
  if (fStatus) fStatus->UpdateFontCounts(static_cast<int32_t>(aData.fFontInfo.size()), 1);

  // The contents go into the vault; they are dropped whatever happens.
  if (fResourceManager == nullptr) {
    aData.fResInfo.ClearStreams();
    RaiseError("No resource manager to store the file in");
  }
  try {
    // The vault takes one or two files per entry; with exactly two resources the second goes in
    // beside the first, otherwise the first goes in alone.
    const bool pair = aData.fResInfo.size() == 2;
    const TResourceInformation* r1 = pair ? aData.fResInfo[1].get() : nullptr;
    // Opened by the first job that has something to store, so a batch made up of duplicates and
    // errors does not take the vault's write access. Later jobs of the batch reuse it.
    if (!fVaultBatch) {
      fVaultBatch = fResourceManager->BeginVaultBatch();
      if (!fUnusedEntriesFound) {
        // Inside the batch: the fonts it has written so far count as users.
        if (!fDbConn->Query("SELECT DISTINCT vault_id FROM fonts", fSharedRes.get()))
          RaiseError("Failed to query for the vault entries in use: %s", {fDbConn->GetLastError()});
        std::unordered_set<int32_t> used;
        TDBRow* row = nullptr;
        while (fSharedRes->FetchRow(row)) used.insert(row->FieldByIndex(0)->AsInteger());
        // The flag is set after this call has succeeded; if the query or the search raises, the
        // next vault batch tries again.
        fVaultBatch->FindUnused(used);
        fUnusedEntriesFound = true;
      }
    }
    // Needs the contents still in memory, which is why they are dropped afterwards. The id
    // returned goes into each font row of the file.
    aData.fVaultId = fVaultBatch->AddResource(r0.Data(), r1 ? r1->Data() : nullptr, r0.DataSize(),
                                              r1 ? r1->DataSize() : 0, r0.fCRC32, r1 ? r1->fCRC32 : std::nullopt);
    // A rolled-back batch deletes the entries it stored; one it took again only becomes unused.
    if (!fVaultBatch->LastReused()) fBatchVaultIds.push_back(aData.fVaultId);
  } catch (const EDiskFullException& e) {
    aData.fResInfo.ClearStreams();
    LogError(SafeFormat("The vault's disk is full, indexing stops: %s", {e.Message()}));
    fIAmStopping = true;
    Terminate();
    return;
  } catch (...) {
    // The failure is passed on to roll the batch back, but the contents are given up first, so
    // that a failed job does not hold on to them.
    aData.fResInfo.ClearStreams();
    throw;
  }
  // Freed on the releaser with the job: giving a file's memory back to the system stalls every
  // thread of the service that maps memory meanwhile, and the next write need not wait for it.
  aData.fResInfo.ClearStreams(fDroppedContents);

  // Summed from the recorded sizes, since the contents are gone by now. Files of 60,000 and 4,000
  // bytes give 64,000, and each font of the file is stored with that total.
  int64_t totalSize = 0;
  for (auto& r : aData.fResInfo) totalSize += r->fSize;
  for (size_t j = 0; j < aData.fFontInfo.size(); ++j) InsertFont(aData, j, totalSize);
}

// ---------------------------------------------------------------------------------------------
// A stored collection read again from the vault.

void TFontIndexerPool::InsertReIndexData(TFontIndexData& aData) {
  // Pairs each font read now with the stored one of the same collection and position, and updates
  // it in place so that its id stays valid. A position without a stored row gets a new font.
  if (fStatus) fStatus->UpdateFontCounts(static_cast<int32_t>(aData.fFontInfo.size()), 1);
  // Keeps its value from one pass to the next, as do baseSize and the resource id. With three
  // stored fonts and five read, positions 0 to 2 are updated, and 3 and 4 are inserted with the
  // size and resource of position 2. As long as no stored font has been found it stays -1 and
  // nothing is inserted.
  int32_t font = -1;
  int64_t baseSize = 0;
  for (size_t j = 0; j < aData.fFontInfo.size(); ++j) {
    const TFontFormatInformation& info = *aData.fFontInfo[j];
    fSelFontId->BindInteger(aData.fCollectionId);
    fSelFontId->BindInteger(static_cast<int32_t>(j));
    Exec(*fSelFontId, fSharedRes.get(), "Failed to select fontid: %s");
    TDBRow* row = nullptr;
    if (fSharedRes->FetchRow(row)) {
      // The three columns are read out before GetFamilyId, which puts its own select into the same
      // result set.
      font = row->FieldByIndex(0)->AsInteger();
      baseSize = row->FieldByIndex(1)->AsInt64();
      aData.fResourceId = row->FieldByIndex(2)->IsNull() ? -1 : row->FieldByIndex(2)->AsInteger();
      TFontSQLInsertIds ids;
      ids.FamilyPrefId = GetFamilyId(info.fFamilyPref);
      ids.FamilyId = GetFamilyId(info.fFamily);
      if (fFoundryDetector) fFoundryDetector->CalculateFoundry(info, ids.FileFoundryId, ids.SysFoundryId);
      // Binds fewer values than InsertFont: the regular, italic, symbol and monospaced flags,
      // weight, width, embedding, glyph and character counts, times, file signatures and size are
      // not passed. The font's id comes last.
      TDBQuery& q = *fUpdFontData;
      q.BindInteger(static_cast<int32_t>(info.fFontType));
      q.BindText(Flag(info.fVariation));
      q.BindText(info.fFullFontName);
      q.BindText(info.fPostScriptName);
      BindPanose(q, info.fPanose);
      q.BindInteger(info.fClassification);
      q.BindText(Flag(info.fHasFeatures));
      q.BindText(Flag(info.fKerning));
      q.BindInteger(info.fColor);
      q.BindText(info.fSampleText);
      q.BindDouble(static_cast<double>(info.fVersion));
      q.BindInteger(ids.FamilyPrefId);
      q.BindText(info.fSubFamilyPref);
      q.BindInteger(ids.FamilyId);
      q.BindText(info.fSubFamily);
      q.BindInteger(FoundryOf(ids));
      q.BindInteger(AsBits(Signature3OfFont(info)));
      q.BindInteger(font);
      Exec(q, nullptr, "Failed to insert reindex data: %s");
      InsertFontFeatures(info, font);
      fUpdFontRToY->BindInteger(font);
      Exec(*fUpdFontRToY, nullptr, "Failed to update font status: %s");
      // Refers to the statement just run, so nothing may be executed in between. The second status
      // change is tried when the first found no row to change.
      if (fDbConn->AffectedRows() == 0) {
        fUpdFontSToN->BindInteger(font);
        Exec(*fUpdFontSToN, nullptr, "Failed to update font status: %s");
      }
    } else if (font > 0) {
      // A font the earlier reading did not have (a named instance, say).
      font = InsertFont(aData, j, baseSize);
    }
  }
}

}  // namespace vm
