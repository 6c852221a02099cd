/*
 * Turns a list of font ids into font summaries, with one pool job per id. GetSummaries sizes the
 * result lists and queues the jobs; a job borrows the connection and statements of the worker it
 * runs on, fills the requested blocks inside one read section and moves its summary to its own
 * place in the request. The pool's FreeJob counts finished jobs and calls back when the count
 * reaches the number of ids. A job holds a counted reference on its request, which therefore
 * outlives it. Reading font files also needs the resource manager that Load hands to the workers.
 */
#include "service/kerndale/summarygenerator.h"

#include <cstring>

#include "common/streams/pointerstream.h"
#include "common/threading/mrewsync.h"
#include "common/threading/sidebyside.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/serialization.h"
#include "service/db.h"
#include "service/fontformats/formatinformation.h"
#include "service/fontformats/invalid.h"
#include "service/fontinformation/ttc.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontindexer/job.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

namespace {

// Status of an available font. A font without a user-data row is still available: its rating is
// 0 and its comment empty.
constexpr std::string_view kSelFontStatus =
    "SELECT f.collection_id, f.installed, f.loaded, d.original_size, d.file_index, IFNULL(u.rating, 0), "
    "IFNULL(u.comment, '') FROM fonts f JOIN fonts_data d ON d.font_id = f.id "
    "LEFT JOIN fonts_userdata u ON u.font_id = f.id WHERE f.id = :font_id AND f.available = 'Y' LIMIT 1";

// Starts from top-level resources (parent_id -1) and joins a child as the second file of the same
// row. A NULL in cached counts as not cached.
constexpr std::string_view kSelResources =
    "SELECT r.id, r.available, p.path || r.file_name || r.file_extension, r2.available, "
    "p2.path || r2.file_name || r2.file_extension "
    "FROM fonts f JOIN resources r ON r.collection_id = f.collection_id "
    "JOIN resource_paths p ON p.id = r.file_path_id "
    "LEFT JOIN resources r2 ON r2.parent_id = r.id LEFT JOIN resource_paths p2 ON p2.id = r2.file_path_id "
    "WHERE f.id = :font_id AND f.available = 'Y' AND r.parent_id = -1 AND r.available = 'Y' "
    "AND IFNULL(r.cached, 'N') = 'N' ORDER BY r.id";

// The third column is the group's path. A group's ancestors are the rows whose tree_l to tree_r
// range encloses its own, itself included: a group at 5 to 6 inside one at 2 to 9 gives "Outer >
// Inner", since the smaller tree_l comes first. Group 0 is left out of the path.
constexpr std::string_view kSelGroups =
    "SELECT g.id, g.name, IFNULL((SELECT group_concat(n.name, ' > ') FROM (SELECT a.name FROM groups a "
    "WHERE a.tree_l <= g.tree_l AND a.tree_r >= g.tree_r AND a.id <> 0 ORDER BY a.tree_l) n), '') "
    "FROM groups_fonts gf JOIN groups g ON g.id = gf.group_id WHERE gf.font_id = :font_id ORDER BY g.tree_l";

// The inner ORDER BY puts the ids in rising order, so tags 7 and 3 give "3,7". group_concat over
// no rows is NULL, which IFNULL turns into an empty text.
constexpr std::string_view kSelTags =
    "SELECT IFNULL(group_concat(t.tag_id, ','), '') FROM (SELECT tag_id FROM tags_fonts WHERE font_id = :font_id "
    "ORDER BY tag_id) t";

constexpr std::string_view kSelFoundry =
    "SELECT fo.name FROM fonts_data d JOIN foundries fo ON fo.id = d.foundry_id WHERE d.font_id = :font_id LIMIT 1";

// Copies aSize bytes without checking them against the vector, so the caller must make sure that
// aBlock holds that many. Size 0 still gets a one-byte buffer and copies nothing.
std::unique_ptr<uint8_t[]> CopyBlock(const std::vector<uint8_t>& aBlock, uint32_t aSize) {
  auto bytes = std::make_unique<uint8_t[]>(aSize == 0 ? 1 : aSize);
  if (aSize != 0) std::memcpy(bytes.get(), aBlock.data(), aSize);
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TSummaryGeneratorRequest::Place(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary, bool aFailed) {
  // GetSummaries sizes both lists to the number of font ids, so an index outside them belongs to
  // no queued job.
  if (aIndex >= fSummaries.size()) {
    Check(false, "Index out of bounds... ?");
    return;
  }
  fSummaries[aIndex] = std::move(aSummary);
  fFailed[aIndex] = aFailed ? 1 : 0;
}

void TSummaryGeneratorRequest::SummaryDone(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary) {
  Place(aIndex, std::move(aSummary), false);
}

void TSummaryGeneratorRequest::SummaryFailed(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary) {
  Place(aIndex, std::move(aSummary), true);
}

// Writes the count first and then one record per place, in the order of the font ids, so a reader
// can match records to ids by position.
std::string TSummaryGeneratorRequest::SerializeSummaries() const {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(fSummaries.size()));
  for (size_t i = 0; i < fSummaries.size(); ++i) {
    if (fSummaries[i]) {
      fSummaries[i]->Serialize(s);
    } else {
      // A place without a summary still gets a record, holding just the font id, so that the
      // number of records agrees with the count written first.
      TFontSummary empty;
      empty.SetFontId(static_cast<int32_t>(i < fFontIds.Count() ? fFontIds[i] : 0));
      empty.Serialize(s);
    }
  }
  return s.AsRawByteString();
}

// ---------------------------------------------------------------------------------------------

TSummaryGeneratorJobData::TSummaryGeneratorJobData(TMREWSynchronizer& aSync, uint32_t aIndex) {
  // The index makes the names distinct: worker 2 uses "summary_generator_2" for both its
  // connection and its lock client.
  fDBConn = TMainDBMgr::NewConnection("summary_generator_%d", {aIndex});
  fSync = aSync.NewClient("summary_generator_%d", {aIndex});
  auto prepare = [&](std::unique_ptr<TDBQuery>& aQuery, std::string_view aSQL) {
    aQuery = fDBConn->NewQuery();
    if (!aQuery->Prepare(aSQL)) {
      throw ESummaryGeneratorException(SafeFormat("Failed to prepare query: %s", {fDBConn->GetLastError()}));
    }
  };
  prepare(fSelFoundry, kSelFoundry);
  prepare(fSelFontStatus, kSelFontStatus);
  prepare(fSelGroups, kSelGroups);
  prepare(fSelResources, kSelResources);
  prepare(fSelTags, kSelTags);
}

TSummaryGeneratorJobData::~TSummaryGeneratorJobData() {
  // The statements belong to the connection, so they go before it is disconnected and freed.
  fSelFoundry.reset();
  fSelFontStatus.reset();
  fSelGroups.reset();
  fSelResources.reset();
  fSelTags.reset();
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fSync.reset();
}

// ---------------------------------------------------------------------------------------------

TSummaryGeneratorJob::TSummaryGeneratorJob(TSummaryGeneratorPool& aPool, TSummaryGeneratorRequest& aRequest,
                                           uint32_t aIndex, int32_t aFontId, TSummaryBlocks aBlocks)
    : fSummary(std::make_unique<TFontSummary>()), fIndex(aIndex), fPool(aPool), fRequest(&aRequest) {
  // The font id and the wanted blocks travel in the summary itself; the job keeps no copy, so they
  // are out of reach once the summary has been handed over.
  fSummary->SetFontId(aFontId);
  fSummary->SetBlocks(aBlocks);
  fRequest->_AddRef();
}

TSummaryGeneratorJob::~TSummaryGeneratorJob() {
  fFont.reset();
  fRequest->_Release();
}

// Picks the data of the worker that will run this job. Execute raises when this has not happened
// first.
void TSummaryGeneratorJob::BeforeExecute(uint32_t aWorkerId) {
  fWorkerId = aWorkerId;
  fJobData = &fPool.JobData(aWorkerId);
}

// Fills the requested blocks one after the other and hands the summary over exactly once, as done
// or as failed. An exception that leaves a block stops the later ones but keeps what is already
// filled.
void TSummaryGeneratorJob::Execute(uint32_t) {
  if (fJobData == nullptr) RaiseError("Execute: no job data");
  const uint32_t count = static_cast<uint32_t>(fRequest->fFontIds.Count());
  LogInfo(SafeFormat("Starting TSummaryGeneratorJob.Execute: %d of %d with FontId %d using worker index %d",
                     {fIndex, count, fSummary->FontId(), fWorkerId}));
  // One read section spans the whole job, so its blocks describe the same state of the database.
  fJobData->fSync->BeginRead(100, 10);
  const TSummaryBlocks blocks = fSummary->Blocks();
  using B = TSummaryBlock;
  try {
    // The status comes first because FillFontInfo takes FileIndex from it to choose the face
    // within a collection.
    if (blocks.Contains(B::sbFontStatus)) FillFontStatus();
    if (blocks.Contains(B::sbFontInfo)) {
      FillFontInfo();
      // The foundry name is written into the font information, so this must follow FillFontInfo.
      FillFoundry();
    }
    if (blocks.Contains(B::sbIntegrity)) FillIntegrity();
    if (blocks.Contains(B::sbResources)) FillResources();
    if (blocks.Contains(B::sbGroupInfo)) FillGroups();
    if (blocks.Contains(B::sbTagInfo)) FillTags();
    if (blocks.Contains(B::sbResPath)) RaiseError("Respaths thru summary are not yet supported");
    if (blocks.Contains(B::sbResBlob)) LoadResourceBlobs();
    fRequest->SummaryDone(fIndex, std::move(fSummary));
  } catch (const std::exception& e) {
    LogError("Failed to generate summary, exception was raised: %s", {std::string(e.what())});
    fRequest->SummaryFailed(fIndex, std::move(fSummary));
  }
  fJobData->fSync->EndRead();
  // The summary has been moved into the request by now and fSummary is empty, so the font id is
  // read from the request's list instead.
  LogInfo(SafeFormat("Finished TSummaryGeneratorJob.Execute: %d of %d with FontId %d using worker index %d",
                     {fIndex, count, fRequest->fFontIds.Count() > fIndex ? fRequest->fFontIds[fIndex] : 0u,
                      fWorkerId}));
}

// The statements are shared by the successive jobs of a worker, so the last run is reset before
// the new id is bound. The font id is their single parameter.
bool TSummaryGeneratorJob::Run(TDBQuery& aQuery, TDBResultSet& aResult) {
  aQuery.Reset();
  return aQuery.BindInteger(fSummary->FontId()) && aQuery.Execute(&aResult);
}

// Reads the font's files into the summary. When the first blob is already there it returns at
// once, so LoadFont and the sbResBlob step share one read. Without a resource manager, or when the
// read fails, it returns false and sets no blob.
bool TSummaryGeneratorJob::LoadResourceBlobs() {
  if (fSummary->ResBlob1() != nullptr) return true;
  TResourceManager* resources = fJobData->fResourceManager.load();
  if (resources == nullptr) return false;
  std::vector<uint8_t> blob1, blob2;
  uint32_t size1 = 0, size2 = 0;
  fReadFile = true;
  if (!resources->GetResInMemByFontId(*fJobData->fDBConn, fSummary->FontId(), blob1, blob2, size1, size2)) return false;
  // CopyBlock trusts the sizes. A reported size of 100 with 80 bytes in the vector would read past
  // its end, so that case counts as a failed read.
  if (size1 > blob1.size() || size2 > blob2.size()) return false;
  fSummary->SetResBlob1(CopyBlock(blob1, size1), size1);
  // A font with a single file leaves the second blob unset, and LoadFont then loads one stream.
  if (size2 != 0) fSummary->SetResBlob2(CopyBlock(blob2, size2), size2);
  return true;
}

// Tries to load the font at most once per job and remembers a failure too, so FillFontInfo and
// FillIntegrity can both call it in either order and get the same answer.
bool TSummaryGeneratorJob::LoadFont() {
  if (fTryLoadFont) return fFontLoaded;
  fTryLoadFont = true;
  const TSummaryBlocks blocks = fSummary->Blocks();
  TFontFormatLoadFlags flags;
  // The flags follow the requested blocks: a request for sbFontInfo without sbCMAPData loads the
  // character count but not the character information.
  if (blocks.Contains(TSummaryBlock::sbFontInfo)) flags.Include(TFontFormatLoadFlag::lfCharacterCount);
  if (blocks.Contains(TSummaryBlock::sbCMAPData)) flags.Include(TFontFormatLoadFlag::lfCharacterInformation);
  if (blocks.Contains(TSummaryBlock::sbExtendedNaming)) flags.Include(TFontFormatLoadFlag::lfExtendedNaming);
  if (!LoadResourceBlobs()) return false;
  try {
    TPointerStream stream(fSummary->ResBlob1(), fSummary->ResSize1());
    const TFontFormatClass format = TFontFormats::FindSuitableFormat(stream);
    // When no format recognises the data, a TInvalidFont stands in, so there is still an object to
    // load and to ask for its integrity.
    fFont = format ? format->Create() : std::make_unique<TInvalidFont>();
    fFont->LoadFromStream(stream, 0, flags);
    // The second file goes into the same font object as part 1, after the first was loaded as part
    // 0.
    if (fSummary->ResBlob2() != nullptr && fSummary->ResSize2() != 0) {
      TPointerStream second(fSummary->ResBlob2(), fSummary->ResSize2());
      fFont->LoadFromStream(second, 1, flags);
    }
    fFontLoaded = true;
  } catch (const std::exception& e) {
    // A read error ends here: the partly loaded font is dropped, false is returned, and the
    // callers leave their blocks unset.
    LogWarning(SafeFormat("The font of FontId %d could not be read: %s", {fSummary->FontId(), std::string(e.what())}));
    fFont.reset();
  }
  return fFontLoaded;
}

// Valid tells that the query ran, Available that it found a row. An id that is not in the library
// ends as Valid and not Available; a failed query leaves both false. The field indexes below
// follow the column order of kSelFontStatus, so change the two together.
void TSummaryGeneratorJob::FillFontStatus() {
  TFontStatus& status = fSummary->FontStatus();
  if (status.Valid) return;
  status.Available = false;
  try {
    auto rs = fJobData->fDBConn->NewResultSet();
    if (!Run(*fJobData->fSelFontStatus, *rs)) return;
    status.Valid = true;
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row) || row == nullptr) return;
    status.Available = true;
    status.CollectionId = row->FieldByIndex(0)->AsCardinal();
    status.Installed = !row->FieldByIndex(1)->IsNull() && row->FieldByIndex(1)->AsString() == "Y";
    status.Loaded = !row->FieldByIndex(2)->IsNull() && row->FieldByIndex(2)->AsString() == "Y";
    status.FileSize = row->FieldByIndex(3)->IsNull() ? 0 : static_cast<int32_t>(row->FieldByIndex(3)->AsInt64());
    status.FileIndex = row->FieldByIndex(4)->IsNull() ? 0 : row->FieldByIndex(4)->AsInteger();
    status.Rating = static_cast<uint32_t>(row->FieldByIndex(5)->AsInt64());
    status.Comment = row->FieldByIndex(6)->AsString();
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("FillFontStatus: %s", {std::string(e.what())}));
  }
}

void TSummaryGeneratorJob::FillFontInfo() {
  if (!LoadFont()) return;
  // This exception is not caught here; it reaches Execute, which hands the summary over as failed.
  if (!TFontFormatInformationFactory::Registered(fFont->ClassName()))
    RaiseError("FontInformation class not available for %s", {std::string(fFont->ClassName())});
  TFontFormatInformationList list;
  list.push_back(TFontFormatInformationFactory::CreateInstance(fFont->ClassName()));
  list.front()->ExtractFromFont(*fFont);
  if (auto* collection = dynamic_cast<TTTCInformation*>(list.front().get())) {
    // A collection is replaced by its members. The owner variable keeps it alive meanwhile,
    // because clearing the list would otherwise destroy it before its members are moved out.
    std::unique_ptr<TFontFormatInformation> owner = std::move(list.front());
    list.clear();
    for (auto& member : collection->Infos()) list.push_back(std::move(member));
    collection->Infos().clear();
  }
  ExpandNamedInstances(list);
  if (list.empty()) return;
  const int32_t fileIndex = fSummary->FontStatus().FileIndex;
  // FileIndex selects from the list as it stands after ExpandNamedInstances. With four entries, 2
  // picks the third, while -1 or 4 falls back to the first.
  const size_t at = (fileIndex >= 0 && static_cast<size_t>(fileIndex) < list.size()) ? static_cast<size_t>(fileIndex) : 0;
  std::unique_ptr<TFontInformation> info = std::move(list[at]);
  // The pointer is taken before the move, which leaves info empty. Both setters then refer to the
  // same object, and SetFontInfoEx receives the ownership.
  TFontInformation* raw = info.get();
  fSummary->SetFontInfoEx(std::move(info));
  fSummary->SetFontInfo(raw);
}

// The name is stored inside the font information, so without that there is nothing to fill. A
// missing foundry keeps whatever name is already there.
void TSummaryGeneratorJob::FillFoundry() {
  if (fSummary->FontInfo() == nullptr) return;
  try {
    auto rs = fJobData->fDBConn->NewResultSet();
    if (!Run(*fJobData->fSelFoundry, *rs)) return;
    TDBRow* row = nullptr;
    if (rs->FetchRow(row) && row != nullptr && !row->FieldByIndex(0)->IsNull())
      fSummary->FontInfo()->fFoundryStr = row->FieldByIndex(0)->AsString();
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("FillFoundry: %s", {std::string(e.what())}));
  }
}

// Reuses the font that FillFontInfo may have loaded. If it could not be loaded, the integrity is
// not set.
void TSummaryGeneratorJob::FillIntegrity() {
  if (LoadFont()) fSummary->SetIntegrity(fFont->Integrity().Issues());
}

void TSummaryGeneratorJob::FillResources() {
  try {
    auto rs = fJobData->fDBConn->NewResultSet();
    if (!Run(*fJobData->fSelResources, *rs)) return;
    TDBRow* row = nullptr;
    while (rs->FetchRow(row) && row != nullptr) {
      const bool available = row->FieldByIndex(1)->AsString() == "Y";
      std::string path = row->FieldByIndex(2)->AsString();
      // NULL comes from the LEFT JOIN when the resource has no child, and the path then stands
      // alone.
      if (row->FieldByIndex(3)->IsNull()) {
        fSummary->Resources().Add(row->FieldByIndex(0)->AsInteger(), std::move(path), available);
      } else {
        // Two files make one entry, such as "/f/a.one|/f/a.two", which counts as available only
        // when both are.
        const bool both = available && row->FieldByIndex(3)->AsString() == "Y";
        path += "|";
        if (!row->FieldByIndex(4)->IsNull()) path += row->FieldByIndex(4)->AsString();
        fSummary->Resources().Add(row->FieldByIndex(0)->AsInteger(), std::move(path), both);
      }
    }
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("FillResources: %s", {std::string(e.what())}));
  }
}

void TSummaryGeneratorJob::FillGroups() {
  try {
    auto rs = fJobData->fDBConn->NewResultSet();
    if (!Run(*fJobData->fSelGroups, *rs)) return;
    TDBRow* row = nullptr;
    while (rs->FetchRow(row) && row != nullptr) {
      fSummary->Groups().Add(row->FieldByIndex(0)->AsCardinal(), row->FieldByIndex(1)->AsString(),
                             row->FieldByIndex(2)->AsString());
    }
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("FillGroups: %s", {std::string(e.what())}));
  }
}

void TSummaryGeneratorJob::FillTags() {
  // Cleared before the query, so a failure leaves an empty text and not an older one.
  fSummary->TagString.clear();
  try {
    auto rs = fJobData->fDBConn->NewResultSet();
    if (!Run(*fJobData->fSelTags, *rs)) return;
    TDBRow* row = nullptr;
    if (rs->FetchRow(row) && row != nullptr && !row->FieldByIndex(0)->IsNull())
      fSummary->TagString = row->FieldByIndex(0)->AsString();
  } catch (const std::exception& e) {
    LogWarning(SafeFormat("FillTags: %s", {std::string(e.what())}));
  }
}

// ---------------------------------------------------------------------------------------------

TSummaryGeneratorPool::TSummaryGeneratorPool(TMREWSynchronizer& aSync) : TThreadPool(kPoolSize, 0, kClassName) {
  // Each worker's connection and statements are made side by side.
  fJobData = MakeSideBySide<TSummaryGeneratorJobData>(
      PoolSize(), [&aSync](std::size_t i) { return std::make_unique<TSummaryGeneratorJobData>(aSync, static_cast<uint32_t>(i)); });
}

TSummaryGeneratorPool::~TSummaryGeneratorPool() {
  // The workers must have stopped before their job data is cleared, since running jobs point into
  // it.
  Shutdown();
  fJobData.clear();
}

void TSummaryGeneratorPool::SetResourceManager(TResourceManager* aResourceManager) {
  for (auto& data : fJobData) data->fResourceManager = aResourceManager;
}

// Counts the job and, on the last one, calls back: with three ids that is the third call, whatever
// order the jobs finished in. Failed summaries count as well.
void TSummaryGeneratorPool::FreeJob(TPoolJob* aJob) {
  auto* job = static_cast<TSummaryGeneratorJob*>(aJob);
  TSummaryGeneratorRequest& request = job->Request();
  ++request.fDoneCount;
  if (static_cast<size_t>(request.fDoneCount) == request.fFontIds.Count() && request.fCallback) {
    try {
      request.fCallback(request);
    } catch (const std::exception& e) {
      // A callback that throws is logged and goes no further, so the job below is still collected.
      LogError("The summary request's callback failed: %s", {std::string(e.what())});
    }
  }
  // Collected after the callback, because the job's reference keeps the request alive while the
  // callback uses it.
  TGarbageCollector::Collect(aJob);
}

// ---------------------------------------------------------------------------------------------

TSummaryGenerator::TSummaryGenerator(TKerndaleInstance& aService) : TSummaryGenerator(aService, aService.MainDBSync()) {}

TSummaryGenerator::TSummaryGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: no main-database synchroniser");
  fPool = TThreadEx::Create<TSummaryGeneratorPool>(*aSync);
}

TSummaryGenerator::~TSummaryGenerator() { fPool.reset(); }

void TSummaryGenerator::Load() { SetResourceManager(&Service().GetModule<TResourceManager>()); }

// Passes the pointer on to each worker's data. With nullptr, as Unload sets it, jobs can still
// fill their database blocks but read no font files.
void TSummaryGenerator::SetResourceManager(TResourceManager* aResourceManager) {
  fResourceManager = aResourceManager;
  fPool->SetResourceManager(aResourceManager);
}

void TSummaryGenerator::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

void TSummaryGenerator::Stop() { fPool->Shutdown(); }

void TSummaryGenerator::Unload() { SetResourceManager(nullptr); }

// Use a fresh request for each call, since fDoneCount is not set back here. With no font ids no
// job is queued, and the callback does not run.
void TSummaryGenerator::GetSummaries(TSummaryGeneratorRequest& aRequest, TSummaryBlocks aBlocks) {
  const size_t count = aRequest.fFontIds.Count();
  aRequest.fSummaries.clear();
  // The lists get their full size before the first job is queued. Workers write to their own
  // places without a lock, so a later resize would move the places under them.
  aRequest.fSummaries.resize(count);
  aRequest.fFailed.assign(count, 0);
  LogInfo(SafeFormat("Received a summary request with %d items", {static_cast<uint32_t>(count)}));
  for (size_t i = 0; i < count; ++i) {
    fPool->AddJob(new TSummaryGeneratorJob(*fPool, aRequest, static_cast<uint32_t>(i),
                                           static_cast<int32_t>(aRequest.fFontIds[i]), aBlocks));
  }
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_summarygenerator, vm::TSummaryGenerator, vm::kmsSummaryGenerator)
