/*
 * Answers requests for font lists, tag counts and stored views on a pool of workers, each with its
 * own connections and lock clients for the font and the views database. A public method wraps the
 * request in a job and queues it; the worker fills result sets or one transfer buffer and ends in
 * Done, which calls the request's callback. Named and compiled views are kept as tables of font
 * ids that later requests may reuse, while active and group lists go through temporary tables.
 * Where both databases are locked together, the font database comes first.
 */
#include "service/kerndale/viewgenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <span>

#include "common/threading/mrewsync.h"
#include "common/threading/sidebyside.h"
#include "common/utils/exceptionhandler.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/viewgenerator/compiler.h"

namespace vm {

namespace {

// The static font data of the fonts in a one-column table of ids (placeholder %T).
constexpr std::string_view kStaticColumns =
    "d.font_id AS font_id, d.fonttype_id, d.fullfontname, d.family_id, IFNULL(fa.name, '') AS family, d.style, "
    "d.regular, d.italic, d.symbol, d.monospaced, d.embedding, d.glyphs, d.chars, d.width, d.weight, d.version, "
    "d.created, d.inserted, d.modified, d.original_size, d.variation, d.kerning, d.features, d.classification, "
    "d.color, d.sampletext";
// Dynamic data: tags and group membership are gathered once for all fonts of the table (one pass
// over tags_fonts and groups_fonts), not looked up per font.
constexpr std::string_view kDynamicColumns =
    "f.id AS font_id, f.collection_id, f.available, f.installed, f.loaded, d.foundry_id, IFNULL(fo.name, '') AS foundry, "
    "IFNULL(u.rating, 0) AS rating, CASE WHEN gr.font_id IS NULL THEN 'N' ELSE 'Y' END AS grouped, "
    "IFNULL(tg.tags, '') AS tags, IFNULL(u.comment, '') AS comment";

// The joins to fonts and fonts_data are inner, so an id without a row in either drops out, while a
// font without a family stays with an empty family name. The text ends without ORDER BY so that
// callers can append a UNION ALL part or their own order.
std::string StaticSql(const std::string& aTable) {
  return "SELECT " + std::string(kStaticColumns) + " FROM " + aTable +
         " AS v JOIN fonts AS f ON f.id = v.font_id JOIN fonts_data AS d ON d.font_id = v.font_id "
         "LEFT JOIN families AS fa ON fa.id = d.family_id";
}
// Uses the same two inner joins as StaticSql, so both statements keep the same fonts and their row
// counts can be compared. The tag and group subqueries are reduced to one row per font first;
// joined directly, a font in three groups would come out three times.
std::string DynamicSql(const std::string& aTable) {
  return "SELECT " + std::string(kDynamicColumns) + " FROM " + aTable +
         " AS v JOIN fonts AS f ON f.id = v.font_id JOIN fonts_data AS d ON d.font_id = v.font_id "
         "LEFT JOIN foundries AS fo ON fo.id = d.foundry_id LEFT JOIN fonts_userdata AS u ON u.font_id = f.id "
         "LEFT JOIN (SELECT font_id, group_concat(tag_id, ',') AS tags FROM tags_fonts WHERE font_id IN (SELECT font_id FROM " +
         aTable + ") GROUP BY font_id) AS tg ON tg.font_id = f.id "
         "LEFT JOIN (SELECT DISTINCT font_id FROM groups_fonts WHERE font_id IN (SELECT font_id FROM " + aTable +
         ")) AS gr ON gr.font_id = f.id";
}
// Counts how many fonts of the table carry each tag. A tag that none of them carries has no row,
// rather than a row with 0.
std::string TagSql(const std::string& aTable) {
  return "SELECT tag_id, COUNT(*) AS num FROM tags_fonts WHERE font_id IN (SELECT font_id FROM " + aTable +
         ") GROUP BY tag_id";
}

// The static columns followed by the dynamic ones that the font tables hold (kCombinedExtra), in one
// statement; ReadTransfer writes the extra columns into the dynamic set.
constexpr std::string_view kCombinedExtra =
    "f.collection_id, f.available, f.installed, f.loaded, d.foundry_id, IFNULL(fo.name, '') AS foundry, "
    "IFNULL(u.rating, 0) AS rating, IFNULL(u.comment, '') AS comment";
// Must match the number of columns in kStaticColumns, because ReadTransfer cuts each row here:
// indexes 0 to 25 are static, 26 to 32 dynamic and 33 is the comment. Only the sum of 34 is
// checked at run time, so moving a column between the lists means changing both counts.
constexpr size_t kStaticColumnCount = 26;
constexpr size_t kCombinedExtraCount = 8;

// The order by font id is a precondition of ReadTransfer, which walks the sorted tag memberships
// alongside these rows and never steps back.
std::string CombinedSql(const std::string& aTable) {
  return "SELECT " + std::string(kStaticColumns) + ", " + std::string(kCombinedExtra) + " FROM " + aTable +
         " AS v JOIN fonts AS f ON f.id = v.font_id JOIN fonts_data AS d ON d.font_id = v.font_id "
         "LEFT JOIN families AS fa ON fa.id = d.family_id LEFT JOIN foundries AS fo ON fo.id = d.foundry_id "
         "LEFT JOIN fonts_userdata AS u ON u.font_id = f.id ORDER BY v.font_id";
}

// UTF-16LE bytes of an ASCII text, as text fields hold it.
std::string AsciiUtf16LE(std::string_view aText) {
  std::string out;
  out.reserve(aText.size() * 2);
  for (char c : aText) {
    out.push_back(c);
    // A zero high byte is right only for characters below 128. The text "12" becomes the four
    // bytes 31 00 32 00.
    out.push_back('\0');
  }
  return out;
}

// Runs aSQL on aConn and hands each row to aVisitor.
void EachRow(TDBConnection& aConn, const std::string& aSQL, const TDBRowVisitor& aVisitor) {
  auto q = aConn.NewQuery();
  // ExecuteEach hands rows over as they are read, so the visitor may already have seen some when a
  // failure raises here; callers must treat what they collected as void.
  if (!q->Prepare(aSQL) || !q->ExecuteEach(aVisitor))
    RaiseErrorOf<TViewGeneratorJob>(SafeFormat("Failed to execute query: %s", {aConn.GetLastError()}));
}

// The precision pads to at least three digits and never cuts: id 7 gives view007 and id 1234 gives
// view1234. ExecuteNamedView compares the stored table name with this result, so a change of
// format makes it rebuild existing views.
std::string TableName(int32_t aViewId) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "view%.3d", aViewId);
  return buf;
}

// Ends the read lock when the scope is left, by return or by exception alike; the queries here
// report failure by raising. It keeps a reference, so the client must outlive it.
class TReadLock {
 public:
  TReadLock(TMREWSClient& aClient, uint8_t aPriority, uint8_t aDuration) : fClient(aClient) { fClient.BeginRead(aPriority, aDuration); }
  ~TReadLock() { fClient.EndRead(); }
 private:
  TMREWSClient& fClient;
};
// The writing counterpart of TReadLock, with the same release on every way out of the scope.
class TWriteLock {
 public:
  TWriteLock(TMREWSClient& aClient, uint8_t aPriority, uint8_t aDuration) : fClient(aClient) { fClient.BeginWrite(aPriority, aDuration); }
  ~TWriteLock() { fClient.EndWrite(); }
 private:
  TMREWSClient& fClient;
};

// Builds the internal name of a new view: lower case, with blanks, percent signs and quotes
// replaced by underscores, then a pseudo-random suffix. "Bold Caps" gives bold_caps plus four hex
// digits; an empty display name gives the four digits alone.
std::string MakeViewName(const std::string& aDisplayName) {
  std::string name;
  for (char c : aDisplayName) {
    if (c == ' ' || c == '%' || c == '"' || c == '\'') name.push_back('_');
    else name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::mt19937 rng(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char hex[8];
  // The remainder lies between 0 and 65534, so the result always has four digits and fits the
  // buffer; 255 is written as 00FF.
  std::snprintf(hex, sizeof hex, "%.4X", static_cast<unsigned>(rng() % 65535));
  return name + hex;
}

}  // namespace

// Writes the sets one after the other as static, dynamic, tags. The three lengths are the only
// marks of where one ends and the next begins, so Deliver has to read them in the same order.
std::shared_ptr<const TViewTransfer> MakeViewTransfer(TViewGeneratorRequest& aRequest) {
  auto transfer = std::make_shared<TViewTransfer>();
  auto append = [&transfer](TDBResultSet* aSet) -> uint32_t {
    if (aSet == nullptr) return 0;
    // The length of a set is the growth of the shared buffer, since SerializeTo appends to what
    // the earlier sets left there. A set that is absent adds nothing and has length 0.
    const size_t before = transfer->Bytes.size();
    TStringDBResultSet::SerializeTo(*aSet, transfer->Bytes);
    return static_cast<uint32_t>(transfer->Bytes.size() - before);
  };
  transfer->StaticLength = append(aRequest.fStaticSet.get());
  transfer->DynamicLength = append(aRequest.fDynamicSet.get());
  transfer->TagLength = append(aRequest.fTagSet.get());
  return transfer;
}

// Checks that the static and the dynamic set describe equally many fonts. Answers without a
// dynamic set, such as the list of views, pass unchecked.
bool TViewGeneratorRequest::CheckRowCounts() {
  const int32_t s = fStaticSet ? fStaticSet->NumRows() : 0;
  const int32_t d = fDynamicSet ? fDynamicSet->NumRows() : 0;
  if (fDynamicSet && s != d) {
    // Cannot happen with the outer joins above; an answer is sent all the same.
    fStaticSet->Clear();
    fDynamicSet->Clear();
    fResult = false;
    return false;
  }
  return true;
}

void TViewGeneratorRequest::Done() {
  // An answer in transfer form was checked before it was written.
  if (!fTransfer) CheckRowCounts();
  // Set before the callback runs, so that the callback already sees the request as processed.
  fProcessed = true;
  if (fCallBack) fCallBack(*this);
}

// Connections and lock clients belong to one worker and carry its index in their name. Temporary
// tables are private to a connection, so two workers can build the same view at once without
// meeting in them.
TViewGeneratorJobData::TViewGeneratorJobData(uint32_t aIndex, TMREWSynchronizer& aMainSync, TMREWSynchronizer& aViewSync) {
  const std::string name = "view_generator_" + std::to_string(aIndex);
  fMainConn = TMainDBMgr::NewConnection(name);
  fMainSync = aMainSync.NewClient(name);
  fViewConn = TViewDBMgr::NewConnection(name);
  fViewSync = aViewSync.NewClient(name);
  // Views read the whole font table: a larger page cache and memory-mapped reads keep its pages at
  // hand between requests instead of reading them again each time.
  for (const char* pragma : {"PRAGMA cache_size = -65536", "PRAGMA mmap_size = 1073741824"})
    fMainConn->Query(pragma, nullptr);
  // This connection reaches the font database as the schema fonts, which is tuned apart from its
  // own main schema. A negative cache_size counts KiB: -16384 is 16 MiB and -65536 is 64 MiB; the
  // mmap size is 1 GiB. Results are ignored because the settings affect speed only.
  for (const char* pragma : {"PRAGMA main.cache_size = -16384", "PRAGMA fonts.cache_size = -65536",
                             "PRAGMA fonts.mmap_size = 1073741824"})
    fViewConn->Query(pragma, nullptr);
}

TViewGeneratorJobData::~TViewGeneratorJobData() {
  if (fMainConn) fMainConn->Disconnect();
  if (fViewConn) fViewConn->Disconnect();
}

// SQLite changes data_version when another connection has committed to the database. The number
// means something only against earlier values from the same connection, so it must not be compared
// between workers; each keeps it in its own fBuiltViews.
int64_t TViewGeneratorJobData::FontsDataVersion() {
  auto rs = fViewConn->NewResultSet();
  TDBRow* row = nullptr;
  if (!fViewConn->Query("PRAGMA fonts.data_version", rs.get()) || !rs->FetchRow(row) || row->FieldCount() < 1)
    return -1;  // unknown: nothing is reused
  return row->FieldByIndex(0)->AsInt64();
}

// Records a table that has just been built, replacing what was known about that id, and evicts the
// least recently used entries beyond kBuiltViewsKept. The entry for aId is exempt, so the returned
// reference stays valid.
TViewGeneratorJobData::TBuiltView& TViewGeneratorJobData::RememberBuilt(int32_t aId, const std::string& aQuery,
                                                                         const std::string& aSource, int64_t aDataVersion) {
  TBuiltView& view = fBuiltViews[aId];
  view.Query = aQuery;
  view.Source = aSource;
  view.DataVersion = aDataVersion;
  // A kept answer was read from the table as it was before the rebuild.
  view.Transfer.reset();
  view.LastUse = ++fUseCounter;
  while (fBuiltViews.size() > kBuiltViewsKept) {
    auto oldest = fBuiltViews.end();
    // LastUse comes from a counter that only grows, so the smallest value is the oldest use: of
    // entries used at 5 and 9, with the new one at 10, the one at 5 goes.
    for (auto it = fBuiltViews.begin(); it != fBuiltViews.end(); ++it)
      if (it->first != aId && (oldest == fBuiltViews.end() || it->second.LastUse < oldest->second.LastUse)) oldest = it;
    fBuiltViews.erase(oldest);
  }
  return view;
}

// Keeps an answer for the next request within a byte budget shared by all views of this worker. An
// answer larger than the whole budget is not kept and pushes nothing out.
void TViewGeneratorJobData::KeepTransfer(TBuiltView& aView, std::shared_ptr<const TViewTransfer> aTransfer) {
  // Dropped first so that the view's former answer is neither counted in the total nor picked for
  // eviction below.
  aView.Transfer.reset();
  if (!aTransfer || aTransfer->Bytes.size() > kTransferBytesKept) return;
  size_t total = aTransfer->Bytes.size();
  for (const auto& [id, view] : fBuiltViews)
    if (view.Transfer) total += view.Transfer->Bytes.size();
  // The total already includes the new answer. With a budget of 100, a new answer of 40 and kept
  // ones of 50 and 30, it starts at 120; if the one of 50 is the older, dropping it leaves 70 and
  // the loop ends.
  while (total > kTransferBytesKept) {
    TBuiltView* oldest = nullptr;
    for (auto& [id, view] : fBuiltViews)
      if (view.Transfer && (oldest == nullptr || view.LastUse < oldest->LastUse)) oldest = &view;
    if (oldest == nullptr) break;
    total -= oldest->Transfer->Bytes.size();
    // Only the bytes go; the entry stays, so the view's table can still be reused and just has to
    // be read again. Requests that share this answer keep it alive for themselves.
    oldest->Transfer.reset();
  }
  aView.Transfer = std::move(aTransfer);
}

// ---------------------------------------------------------------------------------------------

TViewGeneratorPool::TViewGeneratorPool(TMREWSynchronizer& aMainSync, TMREWSynchronizer& aViewSync)
    : TThreadPool(kPoolSize, 0, kClassName) {
  // Each worker's connections are made side by side.
  fJobData = MakeSideBySide<TViewGeneratorJobData>(kPoolSize, [&aMainSync, &aViewSync](std::size_t i) {
    // The index makes the connection and lock client names differ from worker to worker.
    return std::make_unique<TViewGeneratorJobData>(static_cast<uint32_t>(i), aMainSync, aViewSync);
  });
}

TViewGeneratorPool::~TViewGeneratorPool() {
  // Has to come before the job data is cleared, because a running job works on its worker's
  // connections and lock clients.
  Shutdown();
  fJobData.clear();
}

// Returns true in every case: even a superseded job must run, since Execute is what answers its
// request. The decision is passed on through fAborted.
bool TViewGeneratorPool::JobCanStart(TPoolJob* aJob) {
  // A list that its client has asked for anew more than once since is answered empty at once (the
  // client only shows the newest). Requests of other kinds, and those of other clients, never
  // stand for one another: each is built and answered.
  auto& job = *static_cast<TViewGeneratorJob*>(aJob);
  // Kind 0 marks a job that replaces no other, and with fewer than two jobs there is nothing to
  // compare with.
  const int kind = job.Supersedes();
  if (kind == 0 || JobCount() < 2) return true;
  int newer = 0;
  ForEachWaitingJob([&](const TPoolJob& aWaiting) {
    const auto& waiting = static_cast<const TViewGeneratorJob&>(aWaiting);
    if (waiting.Supersedes() == kind && waiting.fRequest->fSocketId == job.fRequest->fSocketId) ++newer;
  });
  // One matching job in the queue is not enough. With two waiting from the same socket this one is
  // given up; with one it is still built, so a client that keeps asking still gets lists in
  // between.
  if (newer > 1) job.fRequest->fAborted = true;
  return true;
}

// ---------------------------------------------------------------------------------------------

void TViewGeneratorJob::Execute(uint32_t aWorkerId) {
  TViewGeneratorRequest& request = *fRequest;
  if (request.fAborted) {
    LogInfo("I was about to process a view request, but the view was aborted!");
    // The aborted request still goes through Done, so whoever waits for the callback gets an
    // answer, marked as failed.
    request.fResult = false;
    request.Done();
    return;
  }
  TViewGeneratorJobData& data = fPool.JobData(aWorkerId);
  try {
    Run(data);
  } catch (const std::exception& e) {
    LogError("View request %d failed: %s", {request.fViewId, std::string(e.what())});
    // Rows read before the failure must not go out as if they were the whole answer. With the
    // transfer dropped as well, Done takes the path that compares the sets, which are now both
    // empty.
    if (request.fStaticSet) request.fStaticSet->Clear();
    if (request.fDynamicSet) request.fDynamicSet->Clear();
    if (request.fTagSet) request.fTagSet->Clear();
    request.fTransfer.reset();
    request.fResult = false;
  }
  // Stands outside the try block, so an exception from the callback is not mistaken for a failed
  // view and answered a second time.
  request.Done();
}

// Carries out the job on this worker's connections. A failed query raises and is turned into an
// answer by Execute; expected misses, such as an unknown view or a source that does not compile,
// only set fResult to false.
void TViewGeneratorJob::Run(TViewGeneratorJobData& aData) {
  TViewGeneratorRequest& request = *fRequest;
  switch (fKind) {
    case vjNamed:
      request.fStaticSet = aData.fViewConn->NewResultSet();
      request.fDynamicSet = aData.fViewConn->NewResultSet();
      request.fTagSet = aData.fViewConn->NewResultSet();
      request.fResult = ExecuteNamedView(aData, fName);
      break;
    case vjCompile: {
      request.fStaticSet = aData.fViewConn->NewResultSet();
      request.fDynamicSet = aData.fViewConn->NewResultSet();
      request.fTagSet = aData.fViewConn->NewResultSet();
      TViewCompiler compiler;
      TCompiledView compiled;
      if (!compiler.Compile(fSource, compiled)) {
        LogWarning("Failed to compile view!");
        request.fResult = false;
        return;
      }
      std::string name;
      {
        // The inner scope releases the write lock before ExecuteNamedView asks the same client for
        // a read lock.
        TWriteLock lock(*aData.fViewSync, 10, 10);
        name = SaveView(aData, compiler.DisplayName(), fSource, compiled.Sql);
      }
      LogInfo(SafeFormat("Saved view: %s", {name}));
      // The saved view takes the same path as a request by name, so compiling an unchanged source
      // again can be answered from what this worker kept.
      request.fResult = ExecuteNamedView(aData, name);
      break;
    }
    case vjActive:
      ActiveView(aData);
      break;
    case vjGroup:
      GroupView(aData);
      break;
    case vjViewList:
      ViewList(aData, fSection);
      break;
    case vjDelete:
    case vjRename:
      // Its write lock ends with the call, before ViewList takes a read lock. The reply is the
      // list of user views after the change, and it is sent even if no view matched.
      DeleteOrRename(aData);
      ViewList(aData, tglUser);
      break;
    case vjViewSource: {
      request.fStaticSet = aData.fViewConn->NewResultSet();
      TReadLock lock(*aData.fViewSync, 20, 4);
      auto q = aData.fViewConn->NewQuery();
      // Only user views give out their source. For another type or an unknown name the set stays
      // empty while the result is still true.
      if (!q->Prepare("SELECT source FROM views WHERE type = 'U' AND name = ?1") || !q->BindText(1, fName) ||
          !q->Execute(request.fStaticSet.get()))
        RaiseError("Failed to execute query: %s", {aData.fViewConn->GetLastError()});
      request.fResult = true;
      break;
    }
    case vjResError:
      ResErrorView(aData);
      break;
  }
}

// Hands over an answer in transfer form. The bytes may be shared with the worker's cache and with
// other requests, hence the pointer to const.
void TViewGeneratorJob::Deliver(std::shared_ptr<const TViewTransfer> aTransfer) {
  TViewGeneratorRequest& request = *fRequest;
  if (!request.fTransferOnly) {
    // Callers in the service get the sets themselves, read back from the same bytes.
    const std::string_view bytes(aTransfer->Bytes);
    // Cuts one set out of the joined bytes; offsets follow from the lengths of the sets before it.
    auto read = [&bytes](size_t aOffset, uint32_t aLength) {
      auto set = std::make_unique<TVirtualResultSet>();
      if (!set->DeSerialize(bytes.substr(aOffset, aLength))) RaiseErrorOf<TViewGeneratorJob>("The view's answer is damaged");
      return set;
    };
    request.fStaticSet = read(0, aTransfer->StaticLength);
    request.fDynamicSet = read(aTransfer->StaticLength, aTransfer->DynamicLength);
    // Widened before the addition, so that the sum is formed in size_t and not in 32 bits.
    request.fTagSet = read(static_cast<size_t>(aTransfer->StaticLength) + aTransfer->DynamicLength, aTransfer->TagLength);
  }
  // Set for callers inside the service too, which makes Done skip its row comparison for them as
  // well.
  request.fTransfer = std::move(aTransfer);
}

// Answers a view by its internal name in the cheapest way that still holds: with the bytes kept
// from last time, by reading the existing table again, or by rebuilding the table first. Returns
// false only when the name is unknown; other failures raise.
bool TViewGeneratorJob::ExecuteNamedView(TViewGeneratorJobData& aData, const std::string& aName) {
  int32_t id = 0;
  std::string query, source;
  bool marked = false;  // the views database holds the view's table as built
  {
    TReadLock lock(*aData.fViewSync, 20, 4);
    auto q = aData.fViewConn->NewQuery();
    auto rs = aData.fViewConn->NewResultSet();
    if (!q->Prepare("SELECT id, query, source, tablename, valid, created FROM views WHERE name = ?1"))
      RaiseError("Failed to prepare query: %s", {aData.fViewConn->GetLastError()});
    q->BindText(1, aName);
    if (!q->Execute(rs.get())) RaiseError("Failed to execute query: %s", {aData.fViewConn->GetLastError()});
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) {
      LogWarning("View not found! \"%s\"", {aName});
      return false;
    }
    id = row->FieldByIndex(0)->AsInteger();
    query = row->FieldByIndex(1)->AsWideString();
    source = row->FieldByIndex(2)->AsWideString();
    // These marks lie in the database and are seen by every worker, unlike fBuiltViews. After a
    // rename by one worker they tell the others that the table is gone, whatever they remember of
    // it.
    marked = row->FieldByIndex(3)->AsWideString() == TableName(id) && row->FieldByIndex(4)->AsWideString() == "Y" &&
             row->FieldByIndex(5)->AsWideString() == "Y";
  }
  // A view compiled from a source reads the font database only, so its table (and answer) stay
  // good while that database is unchanged. The version is read before the build: a change
  // committed meanwhile makes the next request build again.
  const bool reusable = !source.empty();
  // Stays -1 for a view without a source, and is also what a failed version query returns; either
  // way the table is rebuilt.
  int64_t version = -1;
  if (reusable) {
    TReadLock mainLock(*aData.fMainSync, 20, 4);
    version = aData.FontsDataVersion();
  }
  TViewGeneratorJobData::TBuiltView* built = nullptr;
  if (reusable && version >= 0 && marked) {
    // Version, query and source must all match. A table built at version 12 is not used at version
    // 13, and one built from an earlier source under the same id is not used either.
    auto it = aData.fBuiltViews.find(id);
    if (it != aData.fBuiltViews.end() && it->second.DataVersion == version && it->second.Query == query &&
        it->second.Source == source)
      built = &it->second;
  }
  if (built != nullptr) {
    built->LastUse = ++aData.fUseCounter;
    // With the bytes still at hand, neither the fonts nor the view's table is read.
    if (built->Transfer) {
      Deliver(built->Transfer);
      LogInfo(SafeFormat("Named view %s unchanged since it was last answered", {aName}));
      return true;
    }
  } else {
    std::string table;
    RebuildTable(aData, id, query, source, table);
    // Reached only when the rebuild succeeded, since a failure raises past it. A view without a
    // source is not remembered and is rebuilt on each request.
    if (reusable && version >= 0) built = &aData.RememberBuilt(id, query, source, version);
  }
  std::shared_ptr<const TViewTransfer> transfer;
  {
    // Both locks are needed because the query joins the view's table with the font tables.
    TReadLock mainLock(*aData.fMainSync, 20, 40);
    TReadLock viewLock(*aData.fViewSync, 20, 40);
    transfer = ReadTransfer(*aData.fViewConn, "main." + TableName(id));
  }
  LogInfo(SafeFormat("Named view %s contains %d items", {aName, transfer->Fonts}));
  // Takes its own share of the pointer and must come before Deliver, which moves it away.
  if (built != nullptr) aData.KeepTransfer(*built, transfer);
  Deliver(std::move(transfer));
  return true;
}

// Works in two stages: the view's query fills a temporary table under a read lock on the font
// database, then a transaction copies the ids into the real table under the write lock on the
// views. Other users of the views database thus wait for the copy, not for the query.
void TViewGeneratorJob::RebuildTable(TViewGeneratorJobData& aData, int32_t aViewId, const std::string& aQuery,
                                     const std::string& aSource, std::string& aTable) {
  TDBConnection& conn = *aData.fViewConn;
  aTable = TableName(aViewId);
  const std::string temp = "temp.__temp__" + aTable;
  TCompiledView compiled;
  // A source is compiled afresh because its SQL takes bound parameters, and SaveView stores the
  // SQL without them. The stored query alone serves only views that have no source.
  if (!aSource.empty()) {
    TViewCompiler compiler;
    if (!compiler.Compile(aSource, compiled)) RaiseError("Failed to compile the stored source of view %d", {aViewId});
  } else {
    compiled.Sql = aQuery;
  }
  // Clears what an earlier failed build on this connection may have left; CREATE would fail on an
  // existing table.
  conn.Query("DROP TABLE IF EXISTS " + temp, nullptr);
  {
    TReadLock lock(*aData.fMainSync, 1, 20);
    auto q = conn.NewQuery();
    bool ok = q->Prepare("CREATE TEMPORARY TABLE __temp__" + aTable + " AS " + compiled.Sql);
    // Parameters are bound in the order in which the compiler lists them, and the first failure
    // stops the rest.
    for (const std::string& p : compiled.Params) ok = ok && q->BindText(p);
    if (!ok || !q->Execute(nullptr)) {
      TExceptionHandler::StoreInfo(SafeFormat("TViewGeneratorJob.RebuildTable Error %d",
                                              {static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count())}),
                                   compiled.Sql);
      RaiseError("Failed to create temporary resultview!: %s", {conn.GetLastError()});
    }
  }
  {
    TWriteLock lock(*aData.fViewSync, 40, 40);
    if (!conn.TransactionBegin()) RaiseError("Failed to clear view table: %s", {conn.GetLastError()});
    try {
      auto upd = conn.NewQuery();
      // The primary key together with OR IGNORE folds repeated ids into one. NULL has to be
      // filtered out because SQLite would give it a new number of its own in an INTEGER PRIMARY
      // KEY column. Ids 5, 5, NULL, 9 end up as 5 and 9.
      if (!conn.Query("DROP TABLE IF EXISTS main." + aTable, nullptr) ||
          !conn.Query("CREATE TABLE main." + aTable + " (font_id INTEGER PRIMARY KEY)", nullptr) ||
          !conn.Query("INSERT OR IGNORE INTO main." + aTable + " (font_id) SELECT font_id FROM " + temp +
                          " WHERE font_id IS NOT NULL",
                      nullptr))
        RaiseError("Failed to clear view table: %s", {conn.GetLastError()});
      // Part of the same transaction as the table, so the marks cannot claim a table whose build
      // was rolled back.
      if (!upd->Prepare("UPDATE views SET tablename = ?1, valid = 'Y', created = 'Y' WHERE id = ?2") ||
          !upd->BindText(1, aTable) || !upd->BindInteger(2, aViewId) || !upd->Execute(nullptr))
        RaiseError("Failed to clear view table: %s", {conn.GetLastError()});
      if (!conn.TransactionCommit()) RaiseError("Failed to clear view table: %s", {conn.GetLastError()});
    } catch (...) {
      // SQLite may already have rolled back by itself after some errors, so the state is asked
      // first.
      if (conn.InTransaction()) conn.TransactionRollback();
      conn.Query("DROP TABLE IF EXISTS " + temp, nullptr);
      throw;
    }
  }
  if (!conn.Query("DROP TABLE IF EXISTS " + temp, nullptr))
    RaiseError("Failed to create temporary resultview!: %s", {conn.GetLastError()});
}

// Reads the view's fonts and returns the complete answer. The caller holds the read locks on both
// databases for the whole call, so that the separate queries see the same memberships and fonts.
std::shared_ptr<TViewTransfer> TViewGeneratorJob::ReadTransfer(TDBConnection& aConn, const std::string& aTable) {
  // The tag lists, the group flags and the tag counts come from one read of the memberships each;
  // one pass over the view's fonts gives the static and the dynamic columns at once, written in
  // transfer form as the rows come.
  std::vector<std::pair<int64_t, int64_t>> memberships;  // font id, tag id
  EachRow(aConn, "SELECT font_id, tag_id FROM tags_fonts WHERE font_id IN (SELECT font_id FROM " + aTable + ")",
          [&](std::span<const TDBValue> aRow) { memberships.emplace_back(aRow[0].IntegerValue(), aRow[1].IntegerValue()); });
  // Sorted by font, then by tag: the first makes the walk below possible, the second puts each
  // font's tags in ascending order.
  std::sort(memberships.begin(), memberships.end());
  std::vector<int64_t> grouped;
  EachRow(aConn, "SELECT DISTINCT font_id FROM groups_fonts WHERE font_id IN (SELECT font_id FROM " + aTable + ")",
          [&](std::span<const TDBValue> aRow) { grouped.push_back(aRow[0].IntegerValue()); });
  // The binary search per row depends on this order.
  std::sort(grouped.begin(), grouped.end());

  auto q = aConn.NewQuery();
  if (!q->Prepare(CombinedSql(aTable))) RaiseError("Failed to execute query: %s", {aConn.GetLastError()});
  const std::vector<std::string> names = q->ColumnNames();
  // Guards the fixed indexes below against a column list that was changed without its count.
  if (names.size() != kStaticColumnCount + kCombinedExtraCount)
    RaiseError("Unexpected column count %d of the font data", {static_cast<int64_t>(names.size())});
  // Dynamic columns: font_id, the seven columns of the font tables, grouped, tags, comment.
  const size_t last = kStaticColumnCount + kCombinedExtraCount - 1;
  std::vector<std::string> dynamicNames{"font_id"};
  // Takes indexes 26 to 32. With font_id in front and grouped, tags and comment behind, the set
  // has the eleven columns of kDynamicColumns in the same order, so both kinds of answer look
  // alike to a reader.
  dynamicNames.insert(dynamicNames.end(), names.begin() + kStaticColumnCount, names.begin() + last);
  dynamicNames.insert(dynamicNames.end(), {"grouped", "tags", names[last]});

  auto transfer = std::make_shared<TViewTransfer>();
  // Both sets grow with every row, but each must lie in one piece in the answer. The static one is
  // written in place and the dynamic one is collected here until the other is finished.
  std::string dynamicBytes;
  TTransferSetWriter fonts(transfer->Bytes, std::vector<std::string>(names.begin(), names.begin() + kStaticColumnCount));
  TTransferSetWriter dynamic(dynamicBytes, dynamicNames);
  const std::string yes = AsciiUtf16LE("Y");
  const std::string no = AsciiUtf16LE("N");
  const std::string comma = AsciiUtf16LE(",");
  std::string tags;
  auto pair = memberships.begin();
  const bool ok = q->ExecuteEach([&](std::span<const TDBValue> aRow) {
    for (size_t i = 0; i < kStaticColumnCount; ++i) fonts.Value(aRow[i]);
    fonts.EndRow();
    const int64_t id = aRow[0].IntegerValue();
    dynamic.Value(aRow[0]);
    for (size_t i = kStaticColumnCount; i < last; ++i) dynamic.Value(aRow[i]);
    dynamic.Text(std::binary_search(grouped.begin(), grouped.end(), id) ? yes : no);
    tags.clear();
    while (pair != memberships.end() && pair->first < id) ++pair;
    // The position in the memberships only moves forward. With pairs (4,2), (7,1), (7,3) and fonts
    // 4, 5, 7, font 4 gets "2", font 5 an empty text and font 7 "1,3".
    for (; pair != memberships.end() && pair->first == id; ++pair) {
      if (!tags.empty()) tags.append(comma);
      tags.append(AsciiUtf16LE(std::to_string(pair->second)));
    }
    dynamic.Text(tags);
    dynamic.Value(aRow[last]);
    dynamic.EndRow();
  });
  if (!ok) RaiseError("Failed to execute query: %s", {aConn.GetLastError()});
  transfer->Fonts = fonts.Rows();
  transfer->StaticLength = fonts.Finish();
  transfer->DynamicLength = dynamic.Finish();
  // Must follow the end of the static set and precede the tag counts, which are written to the
  // same buffer next.
  transfer->Bytes.append(dynamicBytes);

  // One row (tag_id, num) per tag of the memberships, by tag id.
  std::vector<int64_t> tagIds;
  tagIds.reserve(memberships.size());
  for (const auto& [font, tag] : memberships) tagIds.push_back(tag);
  // The memberships are in font order, so the tag ids need a sort of their own before equal ones
  // stand together.
  std::sort(tagIds.begin(), tagIds.end());
  TTransferSetWriter counts(transfer->Bytes, {"tag_id", "num"});
  // Each turn takes one run of equal ids, and j - i is its length: 1, 1, 3 gives the rows (1, 2)
  // and (3, 1).
  for (size_t i = 0; i < tagIds.size();) {
    size_t j = i;
    while (j < tagIds.size() && tagIds[j] == tagIds[i]) ++j;
    counts.Integer(tagIds[i]);
    counts.Integer(static_cast<int64_t>(j - i));
    counts.EndRow();
    i = j;
  }
  transfer->TagLength = counts.Finish();
  return transfer;
}

// Stores a compiled view under its display name and returns its internal name. The caller holds
// the write lock on the views, so no other worker can insert the same display name between the
// search and the insert.
std::string TViewGeneratorJob::SaveView(TViewGeneratorJobData& aData, const std::string& aDisplayName,
                                        const std::string& aSource, const std::string& aQuery) {
  TDBConnection& conn = *aData.fViewConn;
  auto q = conn.NewQuery();
  auto rs = conn.NewResultSet();
  // Searching hidden views as well lets each source without a display name overwrite the same row
  // instead of adding another.
  if (!q->Prepare("SELECT id, name FROM views WHERE type IN ('H', 'U') AND displayname = ?1"))
    RaiseError("Failed to prepare query: %s", {conn.GetLastError()});
  q->BindText(1, aDisplayName);
  if (!q->Execute(rs.get())) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  TDBRow* row = nullptr;
  if (rs->FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    std::string name = row->FieldByIndex(1)->AsWideString();
    auto u = conn.NewQuery();
    // The marks valid and created are left alone, so saving an unchanged view does not cost it its
    // table. A changed source is noticed by ExecuteNamedView when it compares the texts.
    if (!u->Prepare("UPDATE views SET displayname = ?1, autoupdate = 'N', source = ?2, query = ?3 WHERE id = ?4"))
      RaiseError("Failed to prepare query: %s", {conn.GetLastError()});
    u->BindText(1, aDisplayName);
    u->BindText(2, aSource);
    u->BindText(3, aQuery);
    u->BindInteger(4, id);
    if (!u->Execute(nullptr)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
    // An existing view keeps its internal name, so requests by that name go on working after its
    // source has changed.
    return name;
  }
  const std::string name = MakeViewName(aDisplayName);
  auto i = conn.NewQuery();
  // A source without a display name (a preview, a quick or tag search) is kept as the one hidden
  // view, out of the user's list.
  if (!i->Prepare("INSERT INTO views (name, displayname, type, autoupdate, source, query, flags) "
                  "VALUES (?1, ?2, ?5, 'N', ?3, ?4, 0)"))
    RaiseError("Failed to prepare query: %s", {conn.GetLastError()});
  i->BindText(1, name);
  i->BindText(2, aDisplayName);
  i->BindText(3, aSource);
  i->BindText(4, aQuery);
  i->BindText(5, aDisplayName.empty() ? "H" : "U");
  if (!i->Execute(nullptr)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  return name;
}

// Lists the views of one section. Only the static set is filled, so Done has nothing to compare it
// with.
void TViewGeneratorJob::ViewList(TViewGeneratorJobData& aData, uint8_t aSection) {
  // Indexed by the section, so the order has to follow the section constants, of which tglUser is
  // the last one let through. Hidden views have type H, which is missing here, and so they appear
  // in no list.
  static const char* kTypes[] = {"S", "D", "U"};
  TViewGeneratorRequest& request = *fRequest;
  request.fStaticSet = aData.fViewConn->NewResultSet();
  if (aSection > tglUser) {
    // Not a section: answered with an empty list.
    request.fResult = false;
    return;
  }
  TReadLock lock(*aData.fViewSync, 20, 4);
  auto q = aData.fViewConn->NewQuery();
  if (!q->Prepare("SELECT name, displayname FROM views WHERE type = ?1 ORDER BY orderid") ||
      !q->BindText(1, kTypes[aSection]) || !q->Execute(request.fStaticSet.get()))
    RaiseError("Failed to execute query: %s", {aData.fViewConn->GetLastError()});
  request.fResult = true;
}

// Removes the view's table in both cases, then deletes its row or changes its display name. A view
// to delete is looked up by internal name, one to rename by display name.
void TViewGeneratorJob::DeleteOrRename(TViewGeneratorJobData& aData) {
  TDBConnection& conn = *aData.fViewConn;
  TWriteLock lock(*aData.fViewSync, 20, 2);
  auto q = conn.NewQuery();
  auto rs = conn.NewResultSet();
  // System views stay as they are.
  const std::string find = fKind == vjDelete ? "SELECT id FROM views WHERE name = ?1 AND type <> 'S'"
                                             : "SELECT id FROM views WHERE displayname = ?1 AND type <> 'S'";
  if (!q->Prepare(find) || !q->BindText(1, fName) || !q->Execute(rs.get()))
    RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  TDBRow* row = nullptr;
  // An unknown name or a system view is passed over without an error; the client sees from the
  // list that follows that nothing changed.
  if (!rs->FetchRow(row)) return;
  const int32_t id = row->FieldByIndex(0)->AsInteger();
  // Reaches only this worker's memory. The others learn of the change from the views table, where
  // the row is gone or its marks are reset.
  aData.fBuiltViews.erase(id);
  if (!conn.Query("DROP TABLE IF EXISTS main." + TableName(id), nullptr))
    RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  auto w = conn.NewQuery();
  bool ok;
  if (fKind == vjDelete) {
    ok = w->Prepare("DELETE FROM views WHERE id = ?1") && w->BindInteger(1, id);
  } else {
    // The marks go to 'N' because the table was dropped just above. Name, query and source stay,
    // so the next request for the view builds it again.
    ok = w->Prepare("UPDATE views SET displayname = ?1, valid = 'N', created = 'N' WHERE id = ?2") &&
         w->BindText(1, fNewName) && w->BindInteger(2, id);
  }
  if (!ok || !w->Execute(nullptr)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
}

// Lists the loaded fonts together with those in active_unknown, which have no id of their own and
// appear with font id -1. One read lock covers all queries, so the three sets describe the same
// state.
void TViewGeneratorJob::ActiveView(TViewGeneratorJobData& aData) {
  TViewGeneratorRequest& request = *fRequest;
  TDBConnection& conn = *aData.fMainConn;
  request.fStaticSet = conn.NewResultSet();
  request.fDynamicSet = conn.NewResultSet();
  request.fTagSet = conn.NewResultSet();
  TReadLock lock(*aData.fMainSync, 20, 2);
  conn.Query("DROP TABLE IF EXISTS temp.__temp__view_active", nullptr);
  try {
    if (!conn.Query("CREATE TEMPORARY TABLE __temp__view_active AS SELECT id AS font_id FROM fonts WHERE loaded = 'Y'", nullptr))
      RaiseError("Failed to execute query: %s", {conn.GetLastError()});
    const std::string t = "temp.__temp__view_active";
    // UNION ALL matches columns by position, so this list needs one value for each of the 26 in
    // kStaticColumns, in their order. A change there has to be repeated here.
    const std::string unknownStatic =
        " UNION ALL SELECT -1, au.fonttype, au.fullfontname, au.family_id, IFNULL(fa.name, au.family), au.style, '-', "
        "au.italic, au.symbol, au.monospaced, -1, -1, -1, 0, au.weight, -1, 0, 0, 0, 0, '-', '-', '-', -1, 0, '-' "
        "FROM active_unknown AS au LEFT JOIN families AS fa ON fa.id = au.family_id";
    // Gives one row per unknown font, like the static part. These rows are all identical, so a
    // plain UNION would fold them into one and the row counts would no longer agree.
    const std::string unknownDynamic =
        " UNION ALL SELECT -1, -1, 'Y', 'N', 'Y', 0, '--', 0, 'N', '', '' FROM active_unknown";
    // The order applies to the whole union, which puts the rows with -1 ahead of any positive id.
    // Tags are counted for the loaded known fonts alone, since the temporary table holds no
    // others.
    if (!conn.Query(StaticSql(t) + unknownStatic + " ORDER BY 1", request.fStaticSet.get()) ||
        !conn.Query(DynamicSql(t) + unknownDynamic + " ORDER BY 1", request.fDynamicSet.get()) ||
        !conn.Query(TagSql(t), request.fTagSet.get()))
      RaiseError("Failed to execute query: %s", {conn.GetLastError()});
    LogInfo(SafeFormat("Active view contains %d items", {request.fStaticSet->NumRows()}));
  } catch (...) {
    // The connection lives on for later jobs and would carry the temporary table with it.
    conn.Query("DROP TABLE IF EXISTS temp.__temp__view_active", nullptr);
    throw;
  }
  conn.Query("DROP TABLE IF EXISTS temp.__temp__view_active", nullptr);
  request.fResult = true;
}

// Lists the fonts of one group or, if recursive, of its whole subtree, through a temporary table
// on the font database's own connection.
void TViewGeneratorJob::GroupView(TViewGeneratorJobData& aData) {
  TViewGeneratorRequest& request = *fRequest;
  TDBConnection& conn = *aData.fMainConn;
  request.fStaticSet = conn.NewResultSet();
  request.fDynamicSet = conn.NewResultSet();
  request.fTagSet = conn.NewResultSet();
  TReadLock lock(*aData.fMainSync, 20, 4);
  conn.Query("DROP TABLE IF EXISTS temp.__temp__view000", nullptr);
  try {
    // Groups are numbered as a nested set: a group whose bounds are 2 and 9 covers itself and
    // every group with tree_l from 2 to 9. DISTINCT matters because a font may lie in several of
    // them, and a repeated id would repeat its rows in both sets.
    const std::string sql =
        fRecursive ? "CREATE TEMPORARY TABLE __temp__view000 AS SELECT DISTINCT gf.font_id AS font_id FROM groups_fonts AS gf, "
                     "groups AS g, groups AS p WHERE p.id = " + std::to_string(fGroupId) +
                         " AND g.tree_l BETWEEN p.tree_l AND p.tree_r AND gf.group_id = g.id"
                   : "CREATE TEMPORARY TABLE __temp__view000 AS SELECT DISTINCT font_id FROM groups_fonts WHERE group_id = " +
                         std::to_string(fGroupId);
    if (!conn.Query(sql, nullptr)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
    const std::string t = "temp.__temp__view000";
    if (!conn.Query(StaticSql(t) + " ORDER BY 1", request.fStaticSet.get()) ||
        !conn.Query(DynamicSql(t) + " ORDER BY 1", request.fDynamicSet.get()))
      RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  } catch (...) {
    conn.Query("DROP TABLE IF EXISTS temp.__temp__view000", nullptr);
    throw;
  }
  conn.Query("DROP TABLE IF EXISTS temp.__temp__view000", nullptr);
  request.fResult = true;
}

// Lists available files recorded with an error, leaving out three error codes. The join is inner,
// so an entry whose path is not in resource_paths does not appear. Like a list of views, the
// answer has a static set only.
void TViewGeneratorJob::ResErrorView(TViewGeneratorJobData& aData) {
  TViewGeneratorRequest& request = *fRequest;
  TDBConnection& conn = *aData.fMainConn;
  request.fStaticSet = conn.NewResultSet();
  TReadLock lock(*aData.fMainSync, 20, 4);
  if (!conn.Query("SELECT e.id, e.file_name || e.file_extension AS file_name, p.path, e.file_size, e.file_modified, "
                  "e.error_count, e.error_reason, e.error_code, e.inserted FROM resources_error AS e "
                  "JOIN resource_paths AS p ON p.id = e.file_path_id WHERE e.available = 'Y' "
                  "AND e.error_code NOT IN (0, 1, 3)",
                  request.fStaticSet.get()))
    RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  request.fResult = true;
}

// ---------------------------------------------------------------------------------------------

TViewGenerator::TViewGenerator(TKerndaleInstance& aService)
    : TViewGenerator(aService, aService.MainDBSync(), aService.ViewDBSync()) {}

// The checks come before the pool is made, because creating it opens the connections of all
// workers.
TViewGenerator::TViewGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aMainSync, TMREWSynchronizer* aViewSync)
    : TKerndaleModule(aService) {
  if (aMainSync == nullptr || aViewSync == nullptr) RaiseError("Create: The database synchronisers do not exist");
  if (!TViewDBMgr::CanUseDatabase()) {
    // Recorded with the service before raising, so that the detailed reason is kept there; the
    // exception itself carries only the general message.
    aService.SetFatalError("The views database cannot be used: " + TViewDBMgr::CheckError());
    RaiseError("The views database cannot be used");
  }
  fPool = TThreadEx::Create<TViewGeneratorPool>(*aMainSync, *aViewSync);
}

TViewGenerator::~TViewGenerator() { fPool.reset(); }

void TViewGenerator::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

// The pool's destructor calls Shutdown as well, so it runs twice when the module is stopped and
// then destroyed.
void TViewGenerator::Stop() { fPool->Shutdown(); }

// Ownership passes to the pool here. A worker may take the job at once, so its fields must be
// filled in before this call and not touched after it.
void TViewGenerator::Queue(std::unique_ptr<TViewGeneratorJob> aJob) { fPool->InsertJob(aJob.release()); }

void TViewGenerator::GetActiveView(TViewGeneratorRequestRef aRequest) {
  LogInfo("GetActiveView");
  Queue(std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjActive, std::move(aRequest)));
}

// The source is not checked here; if it does not compile, the caller learns so from the request's
// result in the callback.
void TViewGenerator::GetCompileView(TViewGeneratorRequestRef aRequest, const std::string& aSource) {
  LogInfo("GetCompileView");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjCompile, std::move(aRequest));
  job->fSource = aSource;
  Queue(std::move(job));
}

void TViewGenerator::GetGroupView(TViewGeneratorRequestRef aRequest, int32_t aGroupId, bool aRecursive) {
  LogInfo("GetGroupView");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjGroup, std::move(aRequest));
  job->fGroupId = aGroupId;
  job->fRecursive = aRecursive;
  Queue(std::move(job));
}

void TViewGenerator::GetNamedView(TViewGeneratorRequestRef aRequest, const std::string& aName) {
  LogInfo("GetNamedView");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjNamed, std::move(aRequest));
  job->fName = aName;
  Queue(std::move(job));
}

// The section is passed on as it is; ViewList answers a value beyond tglUser with an empty list
// and a false result.
void TViewGenerator::GetViewList(TViewGeneratorRequestRef aRequest, uint8_t aSection) {
  LogInfo("GetViewList");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjViewList, std::move(aRequest));
  job->fSection = aSection;
  Queue(std::move(job));
}

void TViewGenerator::GetViewSource(TViewGeneratorRequestRef aRequest, const std::string& aName) {
  LogInfo("GetViewSource");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjViewSource, std::move(aRequest));
  job->fName = aName;
  Queue(std::move(job));
}

void TViewGenerator::GetResErrorView(TViewGeneratorRequestRef aRequest) {
  LogInfo("GetResErrorView");
  Queue(std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjResError, std::move(aRequest)));
}

// Expects the internal name, and the callback receives the remaining user views.
void TViewGenerator::DeleteView(TViewGeneratorRequestRef aRequest, const std::string& aName) {
  LogInfo("DeleteView");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjDelete, std::move(aRequest));
  job->fName = aName;
  Queue(std::move(job));
}

// Unlike DeleteView, this expects the old display name; the internal name stays the same after the
// change.
void TViewGenerator::RenameView(TViewGeneratorRequestRef aRequest, const std::string& aOldName, const std::string& aNewName) {
  LogInfo("RenameView");
  auto job = std::make_unique<TViewGeneratorJob>(*fPool, TViewGeneratorJob::vjRename, std::move(aRequest));
  job->fName = aOldName;
  job->fNewName = aNewName;
  Queue(std::move(job));
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_viewgenerator, vm::TViewGenerator, vm::kmsViewGenerator)
