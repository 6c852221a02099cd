/*
 * Carries out one font operation from request to answer. ConvertRequest turns the request's ids or
 * names into work items, PrepareWorkQueue fills in their data under the read lock, and Perform
 * runs the checks, registry changes, session client calls and database writes. Each item's status
 * and flags carry the state between these steps, so a later failure can tell what to undo. Failed
 * items gather in fErrorQueue, from which SendFeedback reports in portions and the final callback
 * in full. Database writes go into a transaction opened on demand and committed before each wait
 * for the session client.
 */
#include "service/kerndale/fontoperator/job.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>

#include "common/hashing/crc32.h"
#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/filepair.h"
#include "platform/direntries.h"
#include "platform/fontregistration.h"
#include "platform/registry.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/fontoperator/activecache.h"
#include "service/kerndale/fontoperator/jobdata.h"
#include "service/kerndale/fontoperator/pool.h"
#include "service/kerndale/fontstatusmonitor.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

// Full names of fonts that DoUninstall refuses to remove. The lookup is exact, so an entry has to
// be written the way UpperName returns it.
const std::set<std::string> kProtectedNames = {
    "ARIAL", "CALIBRI", "CAMBRIA", "CONSOLAS", "COURIER NEW", "GEORGIA", "MARLETT", "SEGOE MDL2 ASSETS", "SEGOE UI",
    "SEGOE UI EMOJI", "SEGOE UI HISTORIC", "SEGOE UI SYMBOL", "SEGOE FLUENT ICONS", "SEGOE PRINT", "SEGOE SCRIPT",
    "SEGOE UI VARIABLE", "TAHOMA", "TIMES NEW ROMAN", "VERDANA", "EBRIMA", "GADUGI", "LEELAWADEE UI", "MALGUN GOTHIC",
    "MICROSOFT JHENGHEI UI", "MICROSOFT YAHEI UI", "MYANMAR TEXT", "NIRMALA UI", "SIMSUN", "YU GOTHIC UI"};

std::string Extension(int32_t aType) {
  switch (aType) {
    case 1: return "ttf";
    case 2:
    case 3: return "otf";
    case 4: return "ttc";
    case 5: return "pfm";
    default: return "";
  }
}

std::string Field(TDBRow* aRow, int aIndex) {
  TDBField* f = aRow->FieldByIndex(aIndex);
  return f == nullptr || f->IsNull() ? std::string() : f->AsWideString();
}

// Matches a share in both spellings, such as "//server/fonts/a.ttf" and its backslash form.
// DeleteSteps and DoRemoveErrRes pass such files to the session client instead of deleting them
// here.
bool IsNetworkPath(const std::string& aPath) { return aPath.starts_with("\\\\") || aPath.starts_with("//"); }

// Read anew for each remote request, so a changed value works without a restart. A missing or zero
// value gives 60000, since a limit of zero would end the wait at once.
uint32_t ClientTimeoutMs() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  uint32_t ms = 0;
  if (key && key->ReadInteger(kFontClientTimeoutValue, ms) && ms != 0) return ms;
  return 60000;
}

// Resolves links in the part of the path that exists and folds "." and "..", so that paths can be
// compared by component. If the file system reports an error, only the text is folded and links
// stay unresolved.
fs::path Normal(const std::string& aPath) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(aPath), ec);
  if (ec) p = fs::path(aPath).lexically_normal();
  return p;
}

// Compares whole path components, not characters: "/lib/a/x.ttf" lies within "/lib/a", while
// "/lib/ab/x.ttf" does not, because "ab" differs from "a". Both paths are expected to have gone
// through Normal.
bool Within(const fs::path& aPath, const fs::path& aRoot) {
  auto r = aRoot.begin(), p = aPath.begin();
  for (; r != aRoot.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == aPath.end() || *p != *r) return false;
  }
  return true;
}

// Whether the file at aPath holds the first bytes of aData, or all of them: what a failed write of
// aData leaves behind.
bool HoldsStartOf(const std::string& aPath, const std::vector<uint8_t>& aData) {
  std::error_code ec;
  // Examines the link itself, not its target, so a symbolic link is never taken for a leftover
  // file.
  if (!fs::is_regular_file(fs::symlink_status(aPath, ec))) return false;
  const uintmax_t size = fs::file_size(aPath, ec);
  // A file longer than the data cannot be a part of it: with 1000 bytes of data, a file with the
  // first 400 passes and one of 1200 fails. An empty file passes too, as a write can stop before
  // its first byte.
  if (ec || size > aData.size()) return false;
  std::ifstream in(aPath, std::ios::binary);
  std::vector<char> bytes(static_cast<size_t>(size));
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  return std::equal(bytes.begin(), bytes.end(), aData.begin(),
                    [](char aByte, uint8_t aWanted) { return static_cast<uint8_t>(aByte) == aWanted; });
}

}  // namespace

// The listed operations are open to a requester without rights over the whole machine. Everything
// else falls under the default, so a new operation is restricted until it is named here.
bool OperationIsMachineWide(TFontOperation aOperation) {
  switch (aOperation) {
    case foLoad:
    case foLoadTemp:
    case foIgnoreFromTY:
    case foDeleteFromTY:
    case foRemoveFromGroup:
    case foRemoveFromGroupRec: return false;
    default: return true;
  }
}

TWorkItemStatus OperationFailureStatus(TFontOperation aOperation) {
  switch (aOperation) {
    case foInstall:
    case foInstallSmart: return ifsInstallFailed;
    case foLoad:
    case foLoadTemp: return ifsLoadFailed;
    case foUninstall:
    case foRegistryFix: return ifsUninstallFailed;
    case foMoveFonts:
    case foMoveFontsRec: return ifsMoveUnknown;
    case foCopyFonts: return ifsCopyUnknown;
    default: return ifsDeleteUnknown;
  }
}

bool IsProtectedFontName(const std::string& aUpName) { return kProtectedNames.count(aUpName) != 0; }

// Drops control characters and those that Windows forbids in file names, then trims spaces and
// dots at both ends: " A/B: C. " becomes "AB C". A name with nothing left, such as "..", becomes
// "file", so callers always get a stem to put an extension on.
std::string SanitizeFileName(const std::string& aName) {
  std::string r;
  for (char c : aName) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and would be dropped as
    // control characters.
    if (static_cast<unsigned char>(c) < 32) continue;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) continue;
    r.push_back(c);
  }
  size_t b = 0, e = r.size();
  while (b < e && (r[b] == ' ' || r[b] == '.')) ++b;
  while (e > b && (r[e - 1] == ' ' || r[e - 1] == '.')) --e;
  r = r.substr(b, e - b);
  return r.empty() ? "file" : r;
}

TFontOperatorJob::TFontOperatorJob(TFontOperatorPool& aPool, TFontOperatorRequestRef aRequest)
    : fPool(aPool), fRequest(std::move(aRequest)), fWorkQueue(std::make_unique<TFontOperatorWorkQueue>()) {}

TFontOperatorJob::~TFontOperatorJob() = default;

void TFontOperatorJob::BeforeExecute(uint32_t aWorkerId) {
  fJobData = &fPool.JobData()[aWorkerId];
  fJobData->Clear();
}

void TFontOperatorJob::Execute(uint32_t) {
  try {
    Run();
  } catch (const std::exception& e) {
    LogError(SafeFormat("Font operation %d failed: %s", {static_cast<int32_t>(fRequest->fOperation), e.what()}));
    TExceptionHandler::StoreInfo("TFontOperatorJob.Execute Exception", e.what());
    // What the steps wrote before the error stays.
    ReleaseDB();
    // The requester is always answered, also when the job ended by an error.
    if (!fReadyCalled && fRequest->fCallback) {
      fReadyCalled = true;
      try {
        fRequest->fCallback(*fRequest, fErrorQueue, true);
      } catch (const std::exception& e2) {
        LogError(SafeFormat("Ready callback failed: %s", {e2.what()}));
      }
    }
  }
  // Runs after success and failure alike, because files placed or removed before an error have
  // changed the fonts folder too. A failed refresh is logged and does not alter the job's outcome.
  if (fFontsFolderChanged) {
    std::string error;
    if (!platform::RefreshFontCache(error)) LogWarning(SafeFormat("Font cache refresh failed: %s", {error}));
  }
}

// The order matters: the registry cache and the allowed roots are refreshed before any step looks
// something up in them, and the read lock is given back before Perform, whose steps take the write
// lock through LockDB.
void TFontOperatorJob::Run() {
  // Indexed by the value of the operation, so the order has to follow TFontOperation.
  static const char* kDescriptions[] = {"install", "install", "load", "temporary load", "uninstall", "ignore",
                                        "delete", "delete", "delete", "delete", "delete", "fix registry issue",
                                        "delete resource", "move", "move", "copy", "", ""};
  const TFontOperation op = fRequest->fOperation;
  TExceptionHandler::StoreInfo("TFontOperatorJob.Execute Operation", op < kFontOperationCount ? kDescriptions[op] : "");
  ConvertRequest();
  if (fTerminated) return;
  fJobData->fRegistryCache->Update();
  ReadAllowedRoots();
  // A user without the right to change the whole machine gets "Access denied" for every font.
  const bool denied = OperationIsMachineWide(op) && !fRequest->fMachineWide;
  if (!denied) {
    fJobData->fDBSync->BeginRead(127, 5);
    try {
      PrepareWorkQueue(*fWorkQueue, op);
    } catch (...) {
      fJobData->fDBSync->EndRead();
      throw;
    }
    fJobData->fDBSync->EndRead();
  }
  if (fJobData->fOperatorStatus)
    fJobData->fOperatorStatus->Reset(fWorkQueue->GetAbsoluteCount(), fPrepFailCount,
                                     static_cast<uint32_t>(fPool.OperationId()), op);
  if (denied) {
    LogWarning(SafeFormat("User %d may not change the machine's fonts; operation %d refused",
                          {static_cast<int32_t>(fRequest->fPeerUid), static_cast<int32_t>(op)}));
    for (auto* item : *fWorkQueue)
      if (item->fParent == nullptr) MarkFontOpFailed(*item, ifsDeleteAccessDenied);
    SendFeedback();
  } else {
    Perform();
  }
  if (fRequest->fCallback) {
    // Set before the call: if the callback throws, Execute sees the flag and does not answer the
    // requester a second time.
    fReadyCalled = true;
    fRequest->fCallback(*fRequest, fErrorQueue, false);
  }
  // The range stands for the ignore and delete operations and relies on their being consecutive in
  // TFontOperation; FinishPerform uses the same range.
  if (op >= foIgnoreFromTY && op <= foDeleteSelResRec && fJobData->fChangeNotifier)
    fJobData->fChangeNotifier->BroadcastLibraryChange();
}

TFontOperatorWorkQueueItem* TFontOperatorJob::NewItem(int32_t aFontId, TFontOperation aOperation) {
  return new TFontOperatorWorkQueueItem(aFontId, aOperation);
}

void TFontOperatorJob::ConvertRequest() {
  TFontOperatorRequest& r = *fRequest;
  auto& q = *fWorkQueue;
  auto& jd = *fJobData;
  switch (r.fItemType) {
    case itFontIds:
      for (uint32_t id : r.fItemIds) q.Add(NewItem(static_cast<int32_t>(id), r.fOperation));
      break;
    case itFontNames: {
      fJobData->fDBSync->BeginRead(20, 30);
      try {
        for (const auto& name : r.fItemNames) {
          jd.fSelFontByPostName->BindText(1, name);
          jd.fSharedRes->Clear();
          if (!jd.fSelFontByPostName->Execute(jd.fSharedRes.get()))
            RaiseError("Failed to execute query: %s", {jd.fDBConn->GetLastError()});
          TDBRow* row = nullptr;
          // Added before the row is looked at, so an unknown name keeps its place in the queue
          // with id -1. PrepareWorkQueue then gives it ifsNotFound, and the requester hears which
          // name failed.
          auto* item = q.Add(NewItem(-1, r.fOperation));
          if (jd.fSharedRes->FetchRow(row)) item->fFontId = row->FieldByIndex(0)->AsInteger();
          else item->fFontName = name;
        }
      } catch (...) {
        // The read lock has to be given back on the error path too, or writers would stay blocked.
        fJobData->fDBSync->EndRead();
        throw;
      }
      fJobData->fDBSync->EndRead();
      break;
    }
    case itGroupIds: {
      if (r.fItemIds.Count() != 1)
        RaiseError("Installing multiple groups by id at once has some consequences I have not protected in code, so "
                   "it's not supported for now");
      const int32_t id = static_cast<int32_t>(r.fItemIds[0]);
      // A positive id lists the group's own fonts. Other values are negated for the recursive
      // query: the request id 4294967289 is -7 as a signed number, so 7 is bound.
      TDBQuery& query = id > 0 ? *jd.fSelGroupFonts : *jd.fSelGroupFontsRecursive;
      query.BindInteger(1, id > 0 ? id : -id);
      jd.fSharedRes->Clear();
      jd.fDBSync->BeginRead(20, 30);
      const bool ok = query.Execute(jd.fSharedRes.get());
      jd.fDBSync->EndRead();
      if (!ok) RaiseError("Failed to execute query: %s", {jd.fDBConn->GetLastError()});
      TDBRow* row = nullptr;
      while (jd.fSharedRes->FetchRow(row)) q.Add(NewItem(row->FieldByIndex(0)->AsInteger(), r.fOperation));
      break;
    }
    case itGroupNames: RaiseError("Installing groups by name is not supported yet");
    case itRegIssueIds:
    case itResErrIds: {
      const bool reg = r.fItemType == itRegIssueIds;
      jd.fDBSync->BeginRead(20, 30);
      try {
        for (uint32_t id : r.fItemIds) {
          // These items carry an operation of their own, which UnloadStep later tests to choose
          // between FinishRegistryFix and MarkUninstalled.
          auto* item = q.Add(NewItem(-1, reg ? foRegistryFix : foRemoveErrRes));
          TDBQuery& query = reg ? *jd.fSelRegIssueInfo : *jd.fSelResErrorInfo;
          query.BindInteger(1, static_cast<int32_t>(id));
          jd.fSharedRes->Clear();
          if (!query.Execute(jd.fSharedRes.get())) RaiseError("Failed to execute query: %s", {jd.fDBConn->GetLastError()});
          TDBRow* row = nullptr;
          if (!jd.fSharedRes->FetchRow(row)) {
            item->fExtraId = static_cast<int32_t>(id);
            item->fStatus = ifsSucceeded;  // the record is gone already
          } else if (reg) {
            item->GetDataFromRegFixRow(*row);
          } else {
            item->GetDataFromResErrorRow(*row);
          }
        }
      } catch (...) {
        jd.fDBSync->EndRead();
        throw;
      }
      jd.fDBSync->EndRead();
      break;
    }
    case itCollectionIds: {
      auto query = jd.fDBConn->NewQuery();
      if (!query->Prepare("SELECT id FROM fonts WHERE collection_id = ?1 ORDER BY id LIMIT 1"))
        RaiseError("Failed to prepare query: %s", {jd.fDBConn->GetLastError()});
      jd.fDBSync->BeginRead(10, 10);
      // One font stands for its collection: the one with the lowest id is queued, and
      // PrepareWorkQueue reads the others from there. Ids that are negative as signed numbers are
      // skipped.
      for (uint32_t id : r.fItemIds) {
        if (static_cast<int32_t>(id) < 0) continue;
        query->BindInteger(1, static_cast<int32_t>(id));
        jd.fSharedRes->Clear();
        if (!query->Execute(jd.fSharedRes.get())) continue;
        TDBRow* row = nullptr;
        if (jd.fSharedRes->FetchRow(row)) q.Add(NewItem(row->FieldByIndex(0)->AsInteger(), r.fOperation));
      }
      jd.fDBSync->EndRead();
      break;
    }
    case itGroupAndFonts:
    case itGroupsAndFonts: {
      const bool two = r.fItemType == itGroupsAndFonts;
      // The ids end with the source group and, for itGroupsAndFonts, the target group after it:
      // [11, 12, 5, 9] gives fonts 11 and 12 with fExtraId 5 and fExtraId2 9. With too few ids no
      // item is made and the job has nothing to do.
      if (r.fItemIds.Count() < (two ? 3u : 2u)) break;
      TCardinalList ids = r.fItemIds;
      int32_t target = 0;
      if (two) {
        target = static_cast<int32_t>(ids[ids.Count() - 1]);
        ids.Delete(ids.Count() - 1);
      }
      const int32_t group = static_cast<int32_t>(ids[ids.Count() - 1]);
      ids.Delete(ids.Count() - 1);
      for (uint32_t id : ids) {
        auto* item = q.Add(NewItem(static_cast<int32_t>(id), r.fOperation));
        item->fExtraId = group;
        item->fExtraId2 = target;
      }
      break;
    }
    default: RaiseError("Unknown itemtype in FontOperationRequest");
  }
}

// Runs under the caller's read lock. A font that cannot go on gets a status and the loop
// continues, so one missing font does not hold up the others; a failed query ends the job. Queue
// and operation are arguments because DoInstallSmart calls this again for the fonts it has to
// uninstall first.
void TFontOperatorJob::PrepareWorkQueue(TFontOperatorWorkQueue& aQueue, TFontOperation aOperation) {
  auto& jd = *fJobData;
  TDBQuery* statement = nullptr;
  switch (aOperation) {
    case foInstall:
    case foInstallSmart:
    case foLoad:
    case foLoadTemp: statement = jd.fSelInstallInfo.get(); break;
    case foUninstall: statement = jd.fSelUninstallInfo.get(); break;
    case foRegistryFix:
    case foRemoveErrRes: return;
    case foRemoveFromGroup:
    case foRemoveFromGroupRec: RaiseError("Invalid operation for this job");
    default: statement = jd.fSelDeleteInfo.get(); break;
  }
  for (size_t i = 0; i < aQueue.Count(); ++i) {
    if (fTerminated) return;
    auto& item = *aQueue[i];
    // Already covered by another item of the same collection.
    if (item.fParent != nullptr) continue;
    if (item.fFontId < 0) {
      item.fStatus = ifsNotFound;
      continue;
    }
    statement->BindInteger(1, item.fFontId);
    jd.fSharedRes->Clear();
    if (!statement->Execute(jd.fSharedRes.get())) RaiseError("GetFontInfo: Query failed: %s", {jd.fDBConn->GetLastError()});
    const int32_t rows = jd.fSharedRes->NumRows();
    TDBRow* row = nullptr;
    if (rows == 0) {
      // No row for an uninstall means that there is nothing to remove, which is the wanted result;
      // for the other operations the font cannot be used.
      item.fStatus = aOperation == foUninstall ? ifsSucceeded : ifsNotAvailable;
      continue;
    }
    if (rows == 1) {
      jd.fSharedRes->FetchRow(row);
      // The row has to carry the id asked for; a NULL or another id in the first column is treated
      // as no font at all.
      if (Field(row, 0) != std::to_string(item.fFontId)) {
        item.fStatus = ifsNotAvailable;
        continue;
      }
      item.GetDataFromInstallRow(*row);
      if (item.GetIsType1() && aOperation != foInstall && aOperation != foInstallSmart && aOperation != foLoad &&
          aOperation != foLoadTemp) {
        const std::string second = Field(row, 9);
        if (item.fAbsolutePath.empty()) {
          // The delete info carries no paths: the copy, move and delete steps find both files of
          // the pair by the font's group and collection.
        } else if (!second.empty()) {
          item.fAbsolutePath += "|" + second;
        } else if (fs::path(item.fAbsolutePath).extension() == ".dat") {
          std::string b = item.fAbsolutePath;
          // The two files of such a pair differ in the character at index 14 of the name. In
          // "/v/12345678901234a.dat" the last slash is at 2, so at is 3, and the 'a' at 17 becomes
          // 'b' for the second path.
          const size_t at = b.rfind('/') == std::string::npos ? 0 : b.rfind('/') + 1;
          if (b.size() > at + 14 && b[at + 14] == 'a') b[at + 14] = 'b';
          item.fAbsolutePath += "|" + b;
        } else {
          item.fStatus = ifsNotAvailable;
          ++fPrepFailCount;
          MarkFontOpPrepareFailed(item);
          continue;
        }
      }
    } else {
      std::string ownName;
      while (jd.fSharedRes->FetchRow(row)) {
        const int32_t id = row->FieldByIndex(0)->AsInteger();
        if (item.GetDataFromRowTTC(*row)) {
          ownName = item.fFontName;
          continue;
        }
        TFontOperatorWorkQueueItem* other = nullptr;
        // Queue entries for fonts of the same collection are tied to this item, so the steps,
        // which skip items with a parent, handle its file once. The search resumes behind the last
        // match, as an id may be queued several times.
        for (size_t k = 0; aQueue.FindItemByFontId(id, k, other); ++k) {
          if (other != &item) other->fParent = &item;
          k = static_cast<size_t>(std::find(aQueue.begin(), aQueue.end(), other) - aQueue.begin());
        }
      }
      // A collection is registered under its fonts' full names joined by " & ".
      std::string names;
      names = ownName;
      for (const auto& sub : item.fSubItems) names += " & " + sub.fName;
      // The fonts "Foo" and "Foo Bold" give "Foo & Foo Bold", to which InstallFont adds "
      // (TrueType)".
      item.fNewRegistryName = item.fOldRegistryName = names;
    }
    // Kept before PrepareInstall or PrepareLoad puts another path into fAbsolutePath, so the old
    // and the new registration stay apart.
    item.fOldRegistryPath = item.fAbsolutePath;
    try {
      if (aOperation == foInstall || aOperation == foInstallSmart) PrepareInstall(item);
      else if (aOperation == foLoad || aOperation == foLoadTemp) PrepareLoad(item);
    } catch (const std::exception& e) {
      LogError(SafeFormat("Preparing font %d failed: %s", {item.fFontId, e.what()}));
      item.fStatus = ifsNotAvailable;
    }
    if (item.fStatus != ifsProcessing && item.fStatus != ifsSucceeded) {
      ++fPrepFailCount;
      MarkFontOpPrepareFailed(item);
      continue;
    }
    item.fNewRegistryPath = item.fAbsolutePath;
  }
}

// Decides whether the font needs a file of its own in the fonts folder and places it there.
// Nothing is registered yet; that is left to InstallCheck and InstallFont.
void TFontOperatorJob::PrepareInstall(TFontOperatorWorkQueueItem& aItem) {
  auto& cache = *fJobData->fActiveCache;
  bool place = false;
  TActiveCacheItem* c = nullptr;
  // A font whose name is not active is placed, and so is this very font while it is loaded without
  // being installed. If another font holds the name, only foInstallSmart places a file, because
  // DoInstallSmart uninstalls that other font first.
  if (aItem.fFontId == -1) place = false;
  else if (!cache.InCache(aItem.fFontName, c)) place = true;
  else if (c->FontId == aItem.fFontId) place = c->Installed() ? (!c->Loaded() && aItem.fOperation == foInstallSmart) : true;
  else place = aItem.fOperation == foInstallSmart;
  if (!place) {
    aItem.fStatus = ifsSucceeded;
    if (c && c->FontId != aItem.fFontId) aItem.fStatus = ifsProcessing;  // the install check decides
    return;
  }
  if (fJobData->fResourceManager == nullptr) {
    aItem.fStatus = ifsNotAvailable;
    return;
  }
  TResourceData source = fJobData->fResourceManager->GetTempResPathByCollectionId(*fJobData->fDBConn, aItem.fCollectionId);
  if (source.State == TResourceState::rsInvalid || source.State == TResourceState::rsBlobs || source.AbsolutePath.empty()) {
    aItem.fStatus = ifsNotAvailable;
    return;
  }
  std::string first = source.AbsolutePath, second;
  if (aItem.GetIsType1() && !SplitFilePair(source.AbsolutePath, first, second)) second.clear();
  const std::string base = SanitizeFileName(aItem.fFontName);
  const std::string ext = Extension(aItem.fTypeKDS);
  // A name not used in the fonts folder yet.
  std::string name;
  // Tries "Foo", then "Foo_1" up to "Foo_999". A pair needs a stem that is free for both of its
  // files, since they share it. If all 1000 are taken, name stays empty and the placing below
  // counts as failed.
  for (int n = 0; n < 1000; ++n) {
    const std::string stem = n == 0 ? base : base + "_" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(platform::FontsFolderPath(stem + "." + ext), ec)) continue;
    if (!second.empty() && fs::exists(platform::FontsFolderPath(stem + ".pfb"), ec)) continue;
    name = stem;
    break;
  }
  std::string error;
  if (!platform::WriteFontConfig(error)) LogWarning(SafeFormat("Font configuration: %s", {error}));
  fs::path installed, installed2;
  if (name.empty() || !platform::InstallFontFile(first, name + "." + ext, installed, error)) {
    LogError(SafeFormat("Placing font %d in the fonts folder failed: %s", {aItem.fFontId, error}));
    aItem.fStatus = ifsNotAvailable;
    return;
  }
  fFontsFolderChanged = true;
  std::string path = installed.string();
  if (!second.empty()) {
    if (!platform::InstallFontFile(second, name + ".pfb", installed2, error)) {
      platform::RemoveFontFile(path, error);
      aItem.fStatus = ifsNotAvailable;
      return;
    }
    path += "|" + installed2.string();
  }
  // RemovePlacedFile deletes the file only if both flags are set, and fifResFromVault also makes
  // MarkFontActive insert a resources row. The old resource id is dropped, because it belongs to
  // the source and not to the new file.
  aItem.fToPerformFlags |= fifDeleteFromDiskIfInstallFails;
  aItem.fPerformedFlags |= fifResFromVault;
  aItem.fResourceId = -1;
  aItem.fAbsolutePath = path;
}

// Finds a file for the session client to load. An rsResource file keeps its resource id, while
// fifResFromVault on an rsSaved file makes MarkFontActive insert a row for it. A state not listed,
// blobs included, makes the font unavailable.
void TFontOperatorJob::PrepareLoad(TFontOperatorWorkQueueItem& aItem) {
  if (fJobData->fResourceManager == nullptr) {
    aItem.fStatus = ifsNotAvailable;
    return;
  }
  TResourceData d = fJobData->fResourceManager->GetTempResPathByCollectionId(*fJobData->fDBConn, aItem.fCollectionId);
  switch (d.State) {
    case TResourceState::rsCached: aItem.fAbsolutePath = d.AbsolutePath; break;
    case TResourceState::rsResource:
      aItem.fResourceId = d.ResourceId;
      aItem.fAbsolutePath = d.AbsolutePath;
      break;
    case TResourceState::rsSaved:
      aItem.fPerformedFlags |= fifResFromVault;
      aItem.fAbsolutePath = d.AbsolutePath;
      break;
    default: aItem.fStatus = ifsNotAvailable; break;
  }
}

// ---- Frame --------------------------------------------------------------------------------------

void TFontOperatorJob::Perform() {
  const TFontOperation op = fRequest->fOperation;
  try {
    // Registry work comes before the call to the session client: install registers and then loads,
    // uninstall deregisters and then unloads. The feedback in between tells the requester of fonts
    // that failed the first half before the wait for the client begins.
    switch (op) {
      case foInstall: SendFeedback(); DoInstall(); SendFeedback(); LoadStep(); break;
      case foInstallSmart: SendFeedback(); DoInstallSmart(); SendFeedback(); LoadStep(); break;
      case foLoad:
      case foLoadTemp: SendFeedback(); DoLoad(); break;
      case foUninstall: SendFeedback(); DoUninstall(*fWorkQueue); SendFeedback(); UnloadStep(*fWorkQueue); break;
      case foIgnoreFromTY:
      case foDeleteFromFS:
      case foDeleteFromTY:
      case foDeleteFromAll:
      case foDeleteSelRes:
      case foDeleteSelResRec: SendFeedback(); DoDeleteOps(); break;
      case foRegistryFix: SendFeedback(); DoRegistryFix(); break;
      case foRemoveErrRes: SendFeedback(); DoRemoveErrRes(); break;
      case foMoveFonts:
      case foMoveFontsRec:
      case foCopyFonts: SendFeedback(); DoMoveCopy(); break;
      default: RaiseError("Unknown Operation");
    }
  } catch (...) {
    FinishPerform();
    throw;
  }
  FinishPerform();
}

void TFontOperatorJob::FinishPerform() {
  const TFontOperation op = fRequest->fOperation;
  auto* notifier = fJobData->fChangeNotifier;
  // The commit comes first, because listeners that read the database in answer to a broadcast have
  // to find the new state. If no commit of this job succeeded, these broadcasts are left out.
  UnlockDB();
  if (fCommitted) {
    if (notifier) {
      if (fChangeList.Count() > 0) notifier->BroadcastUserDataChange(fChangeList);
      if (op != foRegistryFix && op != foRemoveErrRes) notifier->BroadcastActiveChange();
      if (op >= foIgnoreFromTY && op <= foDeleteSelResRec) notifier->BroadcastGroupChange(static_cast<uint32_t>(-1), 0);
      TChangeNotificationList resources;
      resources.Add(0).SetResources();
      notifier->BroadcastUserDataChange(resources);
    }
  }
  SendFeedback();
}

// Reports the failures added since the last call: with 5 items in fErrorQueue and an offset of 3,
// items 3 and 4 are sent and the offset becomes 5. The partial queue does not own its items, as
// the final answer still uses them.
void TFontOperatorJob::SendFeedback() {
  if (!fRequest->fOnFeedback || fErrorQueue.Count() <= fFeedbackOffset) return;
  TFontOperatorWorkQueue part(false);
  for (size_t i = fFeedbackOffset; i < fErrorQueue.Count(); ++i) part.Add(fErrorQueue[i]);
  fFeedbackOffset = fErrorQueue.Count();
  fRequest->fOnFeedback(*fRequest, part);
}

// Takes the write lock and opens a transaction on the first call and does nothing while they are
// held, so a step can call it for each item before it writes.
void TFontOperatorJob::LockDB() {
  if (fHaveDBLock) return;
  fJobData->fDBSync->BeginWrite(30, 30);
  if (!fJobData->fDBConn->TransactionBegin()) {
    // fHaveDBLock is still false here, so ReleaseDB would not give this lock back.
    fJobData->fDBSync->EndWrite();
    RaiseError("Failed to begin a transaction: %s", {fJobData->fDBConn->GetLastError()});
  }
  fHaveDBLock = true;
}

// Commits, or rolls back if the commit fails; the lock is released either way. A job can commit
// several times, and fCommitted remembers whether any of them succeeded. A failed commit is
// returned and not raised, so Execute can call this while it handles an error.
bool TFontOperatorJob::ReleaseDB() {
  if (!fHaveDBLock) return true;
  fHaveDBLock = false;
  const bool committed = fJobData->fDBConn->TransactionCommit();
  if (!committed) fJobData->fDBConn->TransactionRollback();
  fJobData->fDBSync->EndWrite();
  fCommitted = fCommitted || committed;
  return committed;
}

// The raising form for the normal flow: a failed commit ends the job, after the pending failures
// have been sent.
void TFontOperatorJob::UnlockDB() {
  if (ReleaseDB()) return;
  SendFeedback();
  RaiseError("Commit failed: %s", {fJobData->fDBConn->GetLastError()});
}

void TFontOperatorJob::Exec(TDBQuery& aQuery, const char* aError, TDBResultSet* aResult) {
  if (aResult) aResult->Clear();
  if (!aQuery.Execute(aResult)) RaiseError(aError, {fJobData->fDBConn->GetLastError()});
}

// Puts a failure set by PrepareWorkQueue into the error queue. ifsSucceeded passes, so a step that
// must leave finished items alone has to test for it itself, as DoUninstall does.
bool TFontOperatorJob::CommonCheck(TFontOperatorWorkQueueItem& aItem) {
  if (aItem.fStatus == ifsProcessing || aItem.fStatus == ifsSucceeded) return true;
  MarkFontOpPrepareFailed(aItem);
  return false;
}

// Adds the item without looking for it in the error queue, so it is meant to be called once per
// item. A collection counts with all its fonts: 2 sub-items raise the failure count by 3.
void TFontOperatorJob::MarkFontOpFailed(TFontOperatorWorkQueueItem& aItem, uint32_t aStatus) {
  TExceptionHandler::StoreInfo("TFontOperatorJob.MarkFontOpFailed " + std::string(WorkItemStatusText(aStatus)),
                               aItem.fFontName);
  aItem.fStatus = aStatus;
  fErrorQueue.Add(&aItem);
  if (auto* s = fJobData->fOperatorStatus) {
    s->AddFailed(1 + static_cast<int32_t>(aItem.fSubItems.size()));
    s->SetLastFont(aItem.fFontName, aItem.fTypeKDS);
  }
}

// Several steps may meet the same failed item, so it is added only if it is not queued yet. The
// failure counter is left alone; failed preparations reach the status object through
// fPrepFailCount.
void TFontOperatorJob::MarkFontOpPrepareFailed(TFontOperatorWorkQueueItem& aItem) {
  TExceptionHandler::StoreInfo(
      "TFontOperatorJob.MarkFontOpPrepareFailed " + std::string(WorkItemStatusText(aItem.fStatus)), aItem.fFontName);
  for (auto* e : fErrorQueue)
    if (e == &aItem) return;
  fErrorQueue.Add(&aItem);
  if (auto* s = fJobData->fOperatorStatus) s->SetLastFont(aItem.fFontName, aItem.fTypeKDS);
}

void TFontOperatorJob::Succeeded(TFontOperatorWorkQueueItem& aItem, int32_t aCount) {
  aItem.fStatus = ifsSucceeded;
  if (auto* s = fJobData->fOperatorStatus) {
    if (aCount > 0) s->AddSucceeded(aCount);
    s->SetLastFont(aItem.fFontName, aItem.fTypeKDS);
  }
}

// Turns the session client's asynchronous answer into a result the caller waits for. False means
// that no client took the list, that none answered in time or that the client reported failure as
// a whole. After true the caller still has to look at the status of each item.
bool TFontOperatorJob::RemoteOperation(TRemoteKind aKind, TFontOperatorWorkQueue& aList) {
  TFontLoaderInterfaceRef intf = fJobData->LoadInterface();
  if (!intf) return false;
  // The wait can last a minute by default, so the write lock is not kept through it. What was
  // written to the database before this point is committed and can no longer be rolled back.
  UnlockDB();
  {
    std::lock_guard g(fRemoteLock);
    fSyncDone = false;
    fSyncResult = false;
  }
  // The callback captures this job, so it must not run once the wait is over; the loop below ends
  // only with an answer or after AbandonRequest has returned.
  TIFontLoaderIntfRequestReady ready = [this](TFontOperatorWorkQueue&, bool aResult) {
    std::lock_guard g(fRemoteLock);
    fSyncResult = aResult;
    fSyncDone = true;
    fRemoteCond.notify_all();
  };
  bool sent = false;
  switch (aKind) {
    case rkLoad: sent = intf->LoadFonts(aList, ready); break;
    case rkUnload: sent = intf->UnloadFonts(aList, ready); break;
    case rkDelete: sent = intf->DeleteFiles(aList, ready); break;
    case rkSave: sent = intf->SaveFiles(aList, ready); break;
  }
  if (!sent) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ClientTimeoutMs());
  std::unique_lock g(fRemoteLock);
  while (!fSyncDone) {
    if (fTerminated || std::chrono::steady_clock::now() >= deadline) {
      // The callback needs fRemoteLock, so the lock is opened while the request is abandoned; a
      // callback running at that moment can then finish instead of blocking. For the same reason
      // fSyncDone is tested once more: an answer that came in meanwhile still counts.
      g.unlock();
      intf->AbandonRequest(aList);  // no completion after this returns
      g.lock();
      if (fSyncDone) break;
      LogWarning(fTerminated ? "Stopped while waiting for the session client"
                             : "The session client did not answer in time; giving up on it");
      return false;
    }
    // Waits in slices of 100 ms, so fTerminated is noticed soon even if nothing signals the
    // condition.
    fRemoteCond.wait_for(g, std::chrono::milliseconds(100));
  }
  return fSyncResult;
}

// Takes back what the performed flags say was done and clears them, so a second call changes
// nothing. An added entry is deleted under its new name, a deleted one is added again under the
// old name and path. An error is only logged, because the callers still have to mark the item as
// failed.
void TFontOperatorJob::UndoRegistryChanges(TFontOperatorWorkQueueItem& aItem) {
  auto& reg = *fJobData->fRegistryCache;
  try {
    if (aItem.Did(fifAddToRegistry)) {
      if (aItem.GetIsType1()) reg.DeleteType1(aItem.fNewRegistryName);
      else reg.DeleteTTFByName(aItem.fNewRegistryName);
      aItem.fPerformedFlags &= ~fifAddToRegistry;
    }
    for (TFontOperationFlags f : {fifDelFromRegistryByName, fifDelFromRegistryByFile})
      if (aItem.Did(f)) {
        if (aItem.GetIsType1()) reg.AddType1(aItem.fOldRegistryName, aItem.fOldRegistryPath);
        else reg.AddTTF(aItem.fOldRegistryName, platform::ExcludeFontsFolder(aItem.fOldRegistryPath));
        aItem.fPerformedFlags &= ~f;
      }
  } catch (const std::exception& e) {
    LogError(SafeFormat("Undoing the registry changes of \"%s\" failed: %s", {aItem.fFontName, e.what()}));
  }
}

// Deletes the file that PrepareInstall placed. Both flags are required, since an item from
// PrepareLoad can carry fifResFromVault alone and its file was not placed by this job. Clearing
// the flag makes a further call do nothing.
void TFontOperatorJob::RemovePlacedFile(TFontOperatorWorkQueueItem& aItem) {
  if (!aItem.Has(fifDeleteFromDiskIfInstallFails) || !aItem.Did(fifResFromVault)) return;
  std::string first = aItem.fAbsolutePath, second;
  if (!SplitFilePair(aItem.fAbsolutePath, first, second)) second.clear();
  std::string error;
  for (const auto& p : {first, second})
    if (!p.empty() && !platform::RemoveFontFile(p, error)) LogError(SafeFormat("Removing %s failed: %s", {p, error}));
  fFontsFolderChanged = true;
  aItem.fToPerformFlags &= ~fifDeleteFromDiskIfInstallFails;
}

// Collects the roots that PathAllowed accepts: the fonts folder, the cache and the library paths.
// They are read for each job, so libraries added or removed since the last one are taken into
// account.
void TFontOperatorJob::ReadAllowedRoots() {
  fAllowedRoots.clear();
  fAllowedRoots.push_back(Normal(platform::FontsFolder().string()));
  fAllowedRoots.push_back(Normal(CacheFolder()));
  auto& jd = *fJobData;
  jd.fDBSync->BeginRead(20, 10);
  jd.fSharedRes->Clear();
  const bool ok = jd.fSelLibraryPaths->Execute(jd.fSharedRes.get());
  jd.fDBSync->EndRead();
  if (!ok) RaiseError("Failed to execute query: %s", {jd.fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  while (jd.fSharedRes->FetchRow(row)) {
    const std::string p = Field(row, 0);
    // An empty path must not get into the list: it has no components, so Within would accept every
    // file.
    if (!p.empty()) fAllowedRoots.push_back(Normal(p));
  }
}

// Both files of a pair have to pass. A relative path is refused, since its meaning would depend on
// the working folder. Normal resolves links, so a file reached through a link is judged by where
// the link leads.
bool TFontOperatorJob::PathAllowed(const std::string& aPath) {
  std::string first = aPath, second;
  if (!SplitFilePair(aPath, first, second)) second.clear();
  for (const auto& p : {first, second}) {
    if (p.empty()) continue;
    if (!fs::path(p).is_absolute()) return false;
    const fs::path n = Normal(p);
    bool ok = false;
    for (const auto& root : fAllowedRoots)
      if (Within(n, root)) ok = true;
    if (!ok) {
      LogWarning(SafeFormat("Refusing to touch %s: it lies outside every library, the cache and the fonts folder", {p}));
      return false;
    }
  }
  return true;
}

// Returns whether the file is gone afterwards, not whether this call deleted it, so a missing file
// is a success. The path is used as one file name; a pair has to be split first.
bool TFontOperatorJob::DeleteFileChecked(const std::string& aPath) {
  if (!PathAllowed(aPath)) return false;
  std::error_code ec;
  // Looks at the link itself, so a link whose target is missing still counts as present and is
  // removed.
  if (!fs::exists(fs::symlink_status(aPath, ec))) return true;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (fs::remove(aPath, ec) || !fs::exists(fs::symlink_status(aPath, ec))) break;
    LogError(SafeFormat("Failed %d! to delete file! \"%s\" because: %s", {attempt, aPath, ec.message()}));
  }
  const bool gone = !fs::exists(fs::symlink_status(aPath, ec));
  if (gone && Within(Normal(fs::path(aPath).parent_path().string()), Normal(platform::FontsFolder().string())))
    fFontsFolderChanged = true;
  return gone;
}

}  // namespace vm

namespace vm {

// ---- Install, load, uninstall ---------------------------------------------------------------------

bool TFontOperatorJob::InstallCheck(TFontOperatorWorkQueueItem& aItem) {
  // Decides from the active cache what the item needs. True sends it on to InstallFont. False is
  // not always a failure: a font that is installed and loaded is marked succeeded, and one that is
  // installed but not loaded just gets fifLoad.
  if (!CommonCheck(aItem)) return false;
  auto& cache = *fJobData->fActiveCache;
  bool result = false;
  TActiveCacheItem* c = nullptr;
  if (aItem.fFontId == -1) {
    MarkFontOpFailed(aItem, ifsNotFound);
  } else if (!cache.InCache(aItem.fFontName, c)) {
    aItem.fToPerformFlags |= fifAddToRegistry | fifLoad;
    result = true;
  } else if (c->FontId == aItem.fFontId) {
    if (c->Installed() && !c->Loaded()) {
      aItem.fToPerformFlags |= fifLoad;
    } else if (c->Loaded() && !c->Installed()) {
      aItem.fToPerformFlags |= fifAddToRegistry | fifLoad | fifUnload;
      result = true;
    } else {
      Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
    }
  } else {
    MarkFontOpFailed(aItem, c->Installed() ? ifsSimilarInstalled : ifsSimilarLoaded);
  }
  if (!result) RemovePlacedFile(aItem);
  return result;
}

void TFontOperatorJob::InstallFont(TFontOperatorWorkQueueItem& aItem) {
  auto& reg = *fJobData->fRegistryCache;
  if (!PathAllowed(aItem.fAbsolutePath)) {
    RemovePlacedFile(aItem);
    MarkFontOpFailed(aItem, ifsDeleteAccessDenied);
    return;
  }
  try {
    if (aItem.GetIsType1()) {
      std::string name = aItem.fFontName;
      // "Foo-Bold" is registered as "Foo Bold", subject to GetUniqueType1KeyName. The final name
      // goes into fNewRegistryName, by which UndoRegistryChanges deletes the entry.
      for (char& ch : name)
        if (ch == '-') ch = ' ';
      reg.GetUniqueType1KeyName(name);
      aItem.fNewRegistryName = name;
      aItem.fNewRegistryPath = aItem.fAbsolutePath;
      reg.AddType1(name, aItem.fAbsolutePath);
    } else {
      aItem.fNewRegistryPath = platform::ExcludeFontsFolder(aItem.fAbsolutePath);
      std::string name = aItem.fNewRegistryName + " (TrueType)";
      reg.GetUniqueTTFKeyName(name);
      aItem.fNewRegistryName = name;
      reg.AddTTF(name, aItem.fNewRegistryPath);
    }
    // Set only after the entry was written, so UndoRegistryChanges does not delete an entry that
    // was never added.
    aItem.fPerformedFlags |= fifAddToRegistry;
  } catch (const std::exception& e) {
    // A registration that could not be written is a failure the requester hears of.
    LogError(SafeFormat("Installing \"%s\" failed: %s", {aItem.fFontName, e.what()}));
    RemovePlacedFile(aItem);
    MarkFontOpFailed(aItem, ifsInstallFailed);
    return;
  }
  auto& cache = *fJobData->fActiveCache;
  // An entry from an earlier load goes first, because Add does not look for duplicates. The font
  // counts as loaded although the client has not been asked yet, so InstallCheck refuses another
  // font of the same name later in this queue; LoadStep removes the entry if the loading fails.
  cache.Del(aItem.fFontId);
  cache.Add(aItem.fFontId, static_cast<uint32_t>(aItem.fTypeKDS), asInstalled | asLoaded, aItem.fFontName, aItem.fVersion);
  for (const auto& sub : aItem.fSubItems)
    cache.Add(sub.fFontId, static_cast<uint32_t>(aItem.fTypeKDS), asInstalled | asLoaded, sub.fName, sub.fVersion);
  aItem.fPerformedFlags |= fifAddToCache;
  if (!aItem.Has(fifLoad)) Succeeded(aItem, 1);
}

void TFontOperatorJob::DoInstall() {
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr) continue;
    if (InstallCheck(*item)) InstallFont(*item);
  }
}

// Makes room before it installs: an active font with the same name but another id is uninstalled
// and unloaded through a queue of its own, and DoInstall runs after that.
void TFontOperatorJob::DoInstallSmart() {
  auto& cache = *fJobData->fActiveCache;
  auto similar = std::make_unique<TFontOperatorWorkQueue>();
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr || !CommonCheck(*item)) continue;
    if (item->fFontId == -1) {
      MarkFontOpFailed(*item, ifsNotFound);
      continue;
    }
    TActiveCacheItem* c = nullptr;
    // Fonts that are in the request themselves are not uninstalled, and a font already collected
    // is not collected twice. An entry with a negative id has no font record to prepare the
    // uninstall from.
    if (cache.InCache(item->fFontName, c) && c->FontId != item->fFontId && c->FontId >= 0 &&
        !fWorkQueue->Contains(c->FontId) && !similar->Contains(c->FontId)) {
      auto* u = similar->Add(NewItem(c->FontId, foUninstall));
      u->fFontName = item->fFontName;
    }
  }
  if (!similar->Empty()) {
    // Switched while the other fonts are uninstalled and set back before DoInstall, because
    // MarkFontActive and FinishPerform read the operation from the request.
    fRequest->fOperation = foUninstall;
    fJobData->fDBSync->BeginRead(127, 5);
    try {
      PrepareWorkQueue(*similar, foUninstall);
    } catch (...) {
      fJobData->fDBSync->EndRead();
      fRequest->fOperation = foInstallSmart;
      throw;
    }
    fJobData->fDBSync->EndRead();
    DoUninstall(*similar);
    SendFeedback();
    UnloadStep(*similar);
    fRequest->fOperation = foInstallSmart;
    // The similar fonts' items live as long as the job (failures may point to them).
    for (auto* u : *similar) fExtraItems.Add(u);
    std::vector<TFontOperatorWorkQueueItem*> keep(similar->begin(), similar->end());
    similar = std::make_unique<TFontOperatorWorkQueue>(false);
  }
  DoInstall();
}

void TFontOperatorJob::LoadStep() {
  TFontOperatorWorkQueue list(false);
  auto& cache = *fJobData->fActiveCache;
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr || item->fStatus != ifsProcessing || !item->Has(fifLoad)) continue;
    if (!cache.InCache(item->fFontId)) cache.Add(item->fFontId, item->fTypeKDS, asLoaded, item->fFontName, item->fVersion);
    item->fPerformedFlags |= fifAddToCache;
    list.Add(item);
  }
  if (list.Empty()) return;
  const bool ok = RemoteOperation(rkLoad, list);
  for (auto* item : list) {
    // Nobody loaded the fonts, so registry entry, placed file and cache entry are taken back. The
    // database needs no undoing, as MarkFontActive writes to it only after a successful load.
    if (!ok) {
      UndoRegistryChanges(*item);
      RemovePlacedFile(*item);
      cache.Del(item->fFontId);
      MarkFontOpFailed(*item, ifsNoClientAvailable);
    } else if (item->fStatus != ifsProcessing) {
      const uint32_t status = item->fStatus;
      UndoRegistryChanges(*item);
      RemovePlacedFile(*item);
      cache.Del(item->fFontId);
      MarkFontOpFailed(*item, status);
    } else {
      MarkFontActive(*item);
    }
  }
}

// Returns true if the font still has to be loaded, which includes one that is installed but not
// loaded. One that is loaded already is a success without further work. Another font with the same
// name is not replaced, as DoInstallSmart would do, but reported.
bool TFontOperatorJob::LoadCheck(TFontOperatorWorkQueueItem& aItem) {
  if (!CommonCheck(aItem)) return false;
  TActiveCacheItem* c = nullptr;
  if (aItem.fFontId == -1) {
    MarkFontOpFailed(aItem, ifsNotFound);
    return false;
  }
  if (!fJobData->fActiveCache->InCache(aItem.fFontName, c)) {
    aItem.fToPerformFlags |= fifLoad;
    return true;
  }
  if (c->FontId != aItem.fFontId) {
    MarkFontOpFailed(aItem, ifsSimilarLoaded);
    return false;
  }
  if (c->Installed() && !c->Loaded()) {
    aItem.fToPerformFlags |= fifLoad;
    return true;
  }
  Succeeded(aItem, c->Installed() ? 1 : 1 + static_cast<int32_t>(aItem.fSubItems.size()));
  return false;
}

void TFontOperatorJob::DoLoad() {
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr) continue;
    if (LoadCheck(*item) && !PathAllowed(item->fAbsolutePath)) {
      MarkFontOpFailed(*item, ifsNotAvailable);
      item->fToPerformFlags &= ~fifLoad;
    }
  }
  LoadStep();
}

// Adds the file, or both files of a pair, to resources. If the first row gets id 50, the second is
// stored with parent 50, and the item keeps 50 as its resource; main rows are recognised by
// parent_id = -1.
void TFontOperatorJob::InsertResource(TFontOperatorWorkQueueItem& aItem, bool aCached) {
  auto& jd = *fJobData;
  std::string first = aItem.fAbsolutePath, second;
  if (!SplitFilePair(aItem.fAbsolutePath, first, second)) second.clear();
  int32_t parent = -1;
  for (const std::string& path : {first, second}) {
    if (path.empty()) continue;
    const fs::path p(path);
    platform::FileStat st;
    const bool known = platform::StatPath(path, st) && !st.IsFolder;
    int32_t parentPath = 0;
    bool isNew = false;
    std::string folder = p.parent_path().string();
    if (!folder.ends_with('/')) folder += '/';
    const int32_t pathId = jd.fDBResPathSQL->MakeFullPath(folder, parentPath, isNew, 0);
    const std::string fileName = p.filename().string();
    const std::string upper = UpperName(fileName);
    auto& q = *jd.fInsResource;
    q.BindInteger(1, aItem.fCollectionId);
    q.BindInteger(2, parent);
    q.BindText(3, p.stem().string());
    q.BindText(4, p.extension().string());
    q.BindText(5, upper);
    q.BindInteger(6, pathId);
    // Only the low 32 bits of the size are kept: 5368709120 bytes are stored as 1073741824.
    q.BindInt64(7, known ? static_cast<int64_t>(st.Size & 0xFFFFFFFFu) : 0);
    q.BindInt64(8, known ? st.Created : 0);
    q.BindInt64(9, known ? st.Modified : 0);
    q.BindText(10, aCached ? "Y" : "N");
    // The checksum is made from the same upper-case name as parameter 5, so the two have to be
    // changed together.
    q.BindInteger(11, static_cast<int32_t>(TCRC32Hash::HashString(upper)));
    Exec(q, "Failed to insert new resource: %s");
    const int32_t id = static_cast<int32_t>(jd.fDBConn->LastInsertID());
    if (parent == -1) {
      aItem.fResourceId = id;
      parent = id;
    }
  }
  aItem.fPerformedFlags |= fifResAddedToDb;
}

// Updates first and inserts only if no row was affected, so a repeated call for the same font adds
// no second row. An installed font gets a loaded and an installed record, a font that is only
// loaded just the first.
void TFontOperatorJob::RecordActive(int32_t aFontId, int32_t aResourceId, bool aLoadOnly) {
  auto& jd = *fJobData;
  auto& conn = *jd.fDBConn;
  jd.fUpdLoaded->BindInteger(1, aResourceId);
  jd.fUpdLoaded->BindInteger(2, aLoadOnly ? 1 : 0);
  jd.fUpdLoaded->BindInteger(3, fPool.OperationId());
  jd.fUpdLoaded->BindInteger(4, aFontId);
  Exec(*jd.fUpdLoaded, "fUpdLoaded Query failed! %s");
  // Has to follow the update directly, because another statement would replace the count.
  if (conn.AffectedRows() == 0) {
    jd.fInsLoaded->BindInteger(1, aFontId);
    jd.fInsLoaded->BindInteger(2, aResourceId);
    jd.fInsLoaded->BindInteger(3, aLoadOnly ? 1 : 0);
    jd.fInsLoaded->BindInteger(4, fPool.OperationId());
    Exec(*jd.fInsLoaded, "fInsLoaded Query failed! %s");
  }
  if (!aLoadOnly) {
    jd.fUpdInstalled->BindInteger(1, aResourceId);
    jd.fUpdInstalled->BindInteger(2, aFontId);
    Exec(*jd.fUpdInstalled, "fUpdInstalled Query failed! %s");
    if (conn.AffectedRows() == 0) {
      jd.fInsInstalled->BindInteger(1, aFontId);
      jd.fInsInstalled->BindInteger(2, aResourceId);
      Exec(*jd.fInsInstalled, "fJobData.InsInstalled Query failed! %s");
    }
  }
  jd.fSyncActiveFlags->BindInteger(1, aFontId);
  Exec(*jd.fSyncActiveFlags, "Query failed! %s");
  // Only collected here; FinishPerform broadcasts the list after the commit.
  fChangeList.Add(aFontId).SetInstalledLoaded(!aLoadOnly, true);
}

// Reached only after the client has loaded the font. A file without a resources row gets one
// first, since RecordActive needs its id, and all fonts of a collection are recorded with that one
// id.
void TFontOperatorJob::MarkFontActive(TFontOperatorWorkQueueItem& aItem) {
  LockDB();
  const bool loadOnly = fRequest->fOperation == foLoad || fRequest->fOperation == foLoadTemp;
  if (aItem.Did(fifResFromVault)) InsertResource(aItem, loadOnly);
  if (aItem.fResourceId > 0) {
    RecordActive(aItem.fFontId, aItem.fResourceId, loadOnly);
    for (const auto& sub : aItem.fSubItems) RecordActive(sub.fFontId, aItem.fResourceId, loadOnly);
    Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
  }
}

// Removes entries by the file they point to, whatever they are called, and notes name and path for
// UndoRegistryChanges. A font without an entry is no error; with fifUnload set it still goes on to
// UnloadStep.
void TFontOperatorJob::RemoveRegistryByFile(TFontOperatorWorkQueueItem& aItem) {
  auto& reg = *fJobData->fRegistryCache;
  bool found = false;
  std::vector<TKeyObject> keys;
  if (aItem.GetIsType1()) {
    reg.GetKeysType1(aItem.fNewRegistryPath, keys);
    for (const auto& k : keys) {
      reg.DeleteType1(k.fKey);
      aItem.fPerformedFlags |= fifDelFromRegistryByFile;
      aItem.fOldRegistryName = k.fKey;
      aItem.fOldRegistryPath = aItem.fNewRegistryPath;
      found = true;
    }
  } else {
    const std::string fontsFolder = Normal(platform::FontsFolder().string()).string();
    reg.GetKeysTTF(aItem.fNewRegistryPath, keys);
    for (const auto& k : keys) {
      // The file is marked for deletion only if an entry pointed to it and it lies in the fonts
      // folder, so a font registered from a library folder keeps its file.
      if (Within(Normal(aItem.fAbsolutePath), Normal(fontsFolder))) aItem.fToPerformFlags |= fifDeleteFromDisk;
      reg.DeleteTTF(k);
      aItem.fPerformedFlags |= fifDelFromRegistryByFile;
      aItem.fOldRegistryName = k.fKey;
      aItem.fOldRegistryPath = aItem.fNewRegistryPath;
      found = true;
    }
    reg.GetKeysTTFUser(aItem.fNewRegistryPath, keys);
    for (const auto& k : keys) {
      aItem.fToPerformFlags |= fifDeleteFromDiskUser;
      reg.DeleteTTFUser(k);
      aItem.fPerformedFlags |= fifDelFromRegistryByFile;
      found = true;
    }
  }
  if (found) {
    fJobData->fActiveCache->Del(aItem.fFontId);
    for (const auto& sub : aItem.fSubItems) fJobData->fActiveCache->Del(sub.fFontId);
    aItem.fPerformedFlags |= fifDelFromCache;
    if (!aItem.Has(fifUnload)) Succeeded(aItem, 1);
  }
}

void TFontOperatorJob::RemoveRegistryByName(TFontOperatorWorkQueueItem& aItem) {
  auto& reg = *fJobData->fRegistryCache;
  if (aItem.GetIsType1()) {
    reg.DeleteType1(aItem.fOldRegistryName);
  } else {
    reg.DeleteTTFByName(aItem.fOldRegistryName);
    reg.DeleteTTFUserByName(aItem.fOldRegistryName);
  }
  aItem.fPerformedFlags |= fifDelFromRegistryByName;
}

// First half of an uninstall: the registration goes, while file and database rows stay until
// UnloadStep has heard from the client. That order allows the entry to be put back if no client
// answers.
void TFontOperatorJob::DoUninstall(TFontOperatorWorkQueue& aQueue) {
  for (auto* item : aQueue) {
    if (item->fParent != nullptr || !CommonCheck(*item)) continue;
    if (item->fStatus == ifsSucceeded) {
      Succeeded(*item, 1);
      continue;
    }
    if (IsProtectedFontName(UpperName(item->fFontName))) {
      MarkFontOpFailed(*item, ifsSysProtected);
      continue;
    }
    // Assigned, not added: earlier flags are dropped, and RemoveRegistryByFile adds
    // fifDeleteFromDisk where it applies.
    item->fToPerformFlags = fifDelFromRegistryByFile | fifUnload;
    try {
      RemoveRegistryByFile(*item);
    } catch (const std::exception& e) {
      LogError(SafeFormat("Uninstalling \"%s\" failed: %s", {item->fFontName, e.what()}));
      UndoRegistryChanges(*item);
      MarkFontOpFailed(*item, ifsUninstallFailed);
    }
  }
}

// Second half of an uninstall, also used by DoRegistryFix. After a successful unload the file is
// deleted if asked for, and then the records are updated. Otherwise the registry entry is restored
// and the file stays.
void TFontOperatorJob::UnloadStep(TFontOperatorWorkQueue& aQueue) {
  TFontOperatorWorkQueue list(false);
  for (auto* item : aQueue) {
    if (item->fParent != nullptr || item->fStatus != ifsProcessing || !item->Has(fifUnload)) continue;
    fJobData->fActiveCache->Del(item->fFontId);
    item->fPerformedFlags |= fifDelFromCache;
    list.Add(item);
  }
  if (list.Empty()) return;
  const bool ok = RemoteOperation(rkUnload, list);
  for (auto* item : list) {
    if (!ok) {
      // Nobody unloaded it: the registration is put back, so registry and database agree.
      UndoRegistryChanges(*item);
      MarkFontOpFailed(*item, ifsNoClientAvailable);
      continue;
    }
    if (item->fStatus != ifsProcessing) {
      const uint32_t status = item->fStatus;
      UndoRegistryChanges(*item);
      MarkFontOpFailed(*item, status);
      continue;
    }
    // Not done earlier, because after a failed unload the restored registration would still need
    // the file.
    if (item->Has(fifDeleteFromDisk)) {
      std::string first = item->fAbsolutePath, second;
      if (!SplitFilePair(item->fAbsolutePath, first, second)) second.clear();
      for (const auto& p : {first, second})
        if (!p.empty() && !DeleteFileChecked(p)) LogError(SafeFormat("Could not delete %s", {p}));
      item->fPerformedFlags |= fifDeleteFromDisk;
    }
    if (item->fOperation == foRegistryFix) FinishRegistryFix(*item);
    else MarkUninstalled(*item);
  }
}

// Clears the active state of the font and of its collection's other fonts, counting them one by
// one. For a deleted file ?1 is matched against id and parent_id, so with resource 50 the second
// file of a pair, stored with parent 50, turns unavailable too.
void TFontOperatorJob::MarkUninstalled(TFontOperatorWorkQueueItem& aItem) {
  LockDB();
  auto& jd = *fJobData;
  std::vector<int32_t> ids{aItem.fFontId};
  for (const auto& sub : aItem.fSubItems) ids.push_back(sub.fFontId);
  for (int32_t id : ids) {
    for (TDBQuery* q : {jd.fUpdMarkUninstalled.get(), jd.fUpdMarkUnloadedA.get(), jd.fUpdMarkUnloadedB.get()}) {
      q->BindInteger(1, id);
      Exec(*q, "Query failed! %s");
    }
    jd.fSyncActiveFlags->BindInteger(1, id);
    Exec(*jd.fSyncActiveFlags, "Query failed! %s");
    fChangeList.Add(id).SetInstalledLoaded(false, false);
    if (auto* s = jd.fOperatorStatus) s->AddSucceeded(1);
  }
  if (aItem.Did(fifDeleteFromDisk) && aItem.fResourceId > 0) {
    auto q = jd.fDBConn->NewQuery();
    if (!q->Prepare("UPDATE resources SET available = 'N' WHERE id = ?1 OR parent_id = ?1"))
      RaiseError("Query failed! %s", {jd.fDBConn->GetLastError()});
    q->BindInteger(1, aItem.fResourceId);
    Exec(*q, "Query failed! %s");
    // The error record of this very file, if indexing once failed on it.
    jd.fDelResErrorOfResource->BindInteger(1, aItem.fResourceId);
    Exec(*jd.fDelResErrorOfResource, "Query failed! %s");
  }
  aItem.fStatus = ifsSucceeded;
  if (auto* s = jd.fOperatorStatus) s->SetLastFont(aItem.fFontName, aItem.fTypeKDS);
}

}  // namespace vm

namespace vm {

// ---- Delete, ignore, move, copy -------------------------------------------------------------------

bool TFontOperatorJob::DeleteCheck(TFontOperatorWorkQueueItem& aItem) {
  if (!CommonCheck(aItem)) return false;
  const TFontOperation op = aItem.fOperation;
  // Asks for no deletion from disk, so it returns before the test for active fonts.
  if (op == foDeleteFromTY) {
    aItem.fToPerformFlags = fifDeleteCollectionFromDB;
    return true;
  }
  TActiveCacheItem* c = nullptr;
  if (fJobData->fActiveCache->InCache(aItem.fFontId, c)) {
    if (op == foDeleteSelRes || op == foDeleteSelResRec) {
      // These operations delete only the files of the chosen group, so an active font stops them
      // only if its active file is one of those.
      if (ActiveFileInGroup(aItem, *c, op == foDeleteSelResRec)) {
        MarkFontOpFailed(aItem, ifsDeleteStillActive);
        return false;
      }
      aItem.fToPerformFlags = fifDeleteFromDisk;
      return true;
    }
    MarkFontOpFailed(aItem, ifsDeleteStillActive);
    return false;
  }
  switch (op) {
    case foIgnoreFromTY: aItem.fToPerformFlags = fifAddToIgnoreList; break;
    case foDeleteFromAll: aItem.fToPerformFlags = fifDeleteFromDisk | fifDeleteCollectionFromDB; break;
    default: aItem.fToPerformFlags = fifDeleteFromDisk; break;
  }
  return true;
}

bool TFontOperatorJob::ActiveFileInGroup(TFontOperatorWorkQueueItem& aItem, const TActiveCacheItem& aActive,
                                         bool aRecursive) {
  // Asks whether the resource from which the font is active lies in the group in fExtraId, or
  // below it with the recursive query. A returned row means yes.
  auto& q = aRecursive ? *fJobData->fSelActiveResourceInGroupRec : *fJobData->fSelActiveResourceInGroup;
  q.BindInteger(1, aActive.Resource);
  q.BindInteger(2, aItem.fCollectionId);
  q.BindInteger(3, aItem.fExtraId);
  Exec(q, "Failed to execute query: %s", fJobData->fSharedRes.get());
  return fJobData->fSharedRes->NumRows() > 0;
}

bool TFontOperatorJob::MoveCheck(TFontOperatorWorkQueueItem& aItem) {
  if (!CommonCheck(aItem)) return false;
  TActiveCacheItem* c = nullptr;
  // A move deletes the source files after copying, so it is refused while the active file is one
  // of them.
  if (fJobData->fActiveCache->InCache(aItem.fFontId, c) && ActiveFileInGroup(aItem, *c, aItem.fOperation == foMoveFontsRec)) {
    MarkFontOpFailed(aItem, ifsDeleteStillActive);
    return false;
  }
  aItem.fToPerformFlags = fifDeleteFromDisk;
  return true;
}

// Carries out the steps that DeleteCheck or MoveCheck asked for. aKeep names the folder and
// resource that a move has just created; both are bound to the statements so that the new copy is
// spared.
void TFontOperatorJob::DeleteSteps(TFontOperatorWorkQueueItem& aItem, TFontOperatorWorkQueue& aDeleteList,
                                   const TMoveKeptCopy& aKeep) {
  auto& jd = *fJobData;
  const TFontOperation op = aItem.fOperation;
  if (aItem.Has(fifDeleteFromDisk)) {
    const bool groupOp = op == foDeleteSelRes || op == foDeleteSelResRec || op == foMoveFonts || op == foMoveFontsRec;
    const bool recursive = op == foDeleteSelResRec || op == foMoveFontsRec;
    auto files = jd.fDBConn->NewResultSet();
    TDBQuery& q = !groupOp ? *jd.fSelResByCollectionId : recursive ? *jd.fSelResByGroupIdRecursive : *jd.fSelResByGroupId;
    q.BindInteger(1, aItem.fCollectionId);
    if (groupOp) {
      q.BindInteger(2, aItem.fExtraId);
      q.BindInteger(3, aKeep.FolderId);
    }
    Exec(q, "Failed to execute query: %s", files.get());
    TDBRow* row = nullptr;
    bool allDone = true;
    while (files->FetchRow(row)) {
      // The queries return the paths in different columns: 4 and 6 for a group, 3 and 8 for a
      // whole collection. A change to one of the statements has to be matched here.
      const std::string path = groupOp ? Field(row, 4) : Field(row, 3);
      const std::string second = groupOp ? Field(row, 6) : Field(row, 8);
      if (groupOp) {
        jd.fUpdResUnavailableInFolder->BindInteger(1, aItem.fCollectionId);
        jd.fUpdResUnavailableInFolder->BindInteger(2, row->FieldByIndex(7)->AsInteger());
        Exec(*jd.fUpdResUnavailableInFolder, "Failed to execute query: %s");
        std::vector<int32_t> ids{aItem.fFontId};
        for (const auto& sub : aItem.fSubItems) ids.push_back(sub.fFontId);
        for (int32_t id : ids) {
          jd.fDelGroupFont->BindInteger(1, row->FieldByIndex(0)->AsInteger());
          jd.fDelGroupFont->BindInteger(2, id);
          Exec(*jd.fDelGroupFont, "Query error: %s");
        }
      }
      for (const std::string& p : {path, second}) {
        if (p.empty()) continue;
        if (!PathAllowed(p)) {
          allDone = false;
          continue;
        }
        // Network files, and local ones the service could not delete, go to the session client.
        // Their entries belong to fExtraItems and not to the list, since the error queue may point
        // to them until the final answer.
        if (!IsNetworkPath(p) && DeleteFileChecked(p)) continue;
        auto* entry = fExtraItems.Add(NewItem(aItem.fFontId, op));
        entry->fFontName = entry->fOldRegistryPath = p;
        entry->fStatus = aItem.fStatus;
        entry->fToPerformFlags = aItem.fToPerformFlags;
        aDeleteList.Add(entry);
      }
    }
    if (!allDone) {
      MarkFontOpFailed(aItem, ifsDeleteAccessDenied);
      return;
    }
    // Deleting from a chosen group leaves the collection's other files alone, so the collection as
    // a whole is not marked as deleted.
    if (op != foDeleteSelRes && op != foDeleteSelResRec) {
      jd.fUpdMarkDeleted->BindInteger(1, aItem.fCollectionId);
      jd.fUpdMarkDeleted->BindInteger(2, aKeep.ResourceId);
      Exec(*jd.fUpdMarkDeleted, "Failed to execute query: %s");
    }
    Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
  }
  if (aItem.Has(fifAddToIgnoreList)) IgnoreCollection(aItem);
  if (aItem.Has(fifDeleteCollectionFromDB)) DeleteCollectionFromDB(aItem);
}

void TFontOperatorJob::IgnoreCollection(TFontOperatorWorkQueueItem& aItem) {
  auto& jd = *fJobData;
  jd.fInsIgnored->BindInteger(1, aItem.fCollectionId);
  if (!jd.fInsIgnored->Execute(nullptr))
    RaiseError("Query Failed: %s CollectionID: %d", {jd.fDBConn->GetLastError(), aItem.fCollectionId});
  std::vector<int32_t> ids{aItem.fFontId};
  for (const auto& sub : aItem.fSubItems) ids.push_back(sub.fFontId);
  for (int32_t id : ids) {
    for (TDBQuery* q : {jd.fDelFromGroup.get(), jd.fDelTags.get()}) {
      q->BindInteger(1, id);
      if (!q->Execute(nullptr)) RaiseError("Query Failed: %s FontId: %d", {jd.fDBConn->GetLastError(), id});
    }
    fChangeList.Add(id).SetAvailable(false);
  }
  Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
}

// Works from the outside in: records that refer to the collection, then those of each font, and
// the resources and fonts rows last, because the vault id is still read from fonts just before.
void TFontOperatorJob::DeleteCollectionFromDB(TFontOperatorWorkQueueItem& aItem) {
  auto& jd = *fJobData;
  auto run = [&](const char* aSQL, int32_t aValue) {
    auto q = jd.fDBConn->NewQuery();
    if (!q->Prepare(aSQL)) RaiseError("Query error: %s", {jd.fDBConn->GetLastError()});
    q->BindInteger(1, aValue);
    Exec(*q, "Query error: %s");
  };
  for (const char* sql : {"DELETE FROM fonts_ignored WHERE collection_id = ?1",
                          "DELETE FROM registry_fixer_issues WHERE collection_id = ?1",
                          "DELETE FROM registry_fixer_data WHERE collection_id = ?1"})
    run(sql, aItem.fCollectionId);
  std::vector<int32_t> ids{aItem.fFontId};
  for (const auto& sub : aItem.fSubItems) ids.push_back(sub.fFontId);
  for (int32_t id : ids) {
    for (TDBQuery* q : {jd.fDelFromGroup.get(), jd.fDelTags.get()}) {
      q->BindInteger(1, id);
      if (!q->Execute(nullptr)) RaiseError("Query Failed: %s FontId: %d", {jd.fDBConn->GetLastError(), id});
    }
    fChangeList.Add(id).SetAvailable(false);
    for (const char* sql : {"DELETE FROM features_fonts WHERE font_id = ?1", "DELETE FROM fonts_userdata WHERE font_id = ?1",
                            "DELETE FROM fonts_foundries WHERE font_id = ?1", "DELETE FROM fonts_data WHERE font_id = ?1",
                            "DELETE FROM active_loaded WHERE font_id = ?1", "DELETE FROM active_installed WHERE font_id = ?1"})
      run(sql, id);
  }
  // The vault copy goes with the collection.
  auto vault = jd.fDBConn->NewResultSet();
  auto q = jd.fDBConn->NewQuery();
  // 0 stands for no vault copy: it is the default, the query leaves it out, and the resource
  // manager is not called for it.
  int32_t vaultId = 0;
  if (q->Prepare("SELECT vault_id FROM fonts WHERE collection_id = ?1 AND vault_id <> 0 LIMIT 1")) {
    q->BindInteger(1, aItem.fCollectionId);
    TDBRow* row = nullptr;
    if (q->Execute(vault.get()) && vault->FetchRow(row)) vaultId = row->FieldByIndex(0)->AsInteger();
  }
  for (const char* sql : {"DELETE FROM resources WHERE collection_id = ?1", "DELETE FROM fonts WHERE collection_id = ?1"})
    run(sql, aItem.fCollectionId);
  if (jd.fFontStatusMonitor) jd.fFontStatusMonitor->Installed().DeleteCollection(static_cast<uint32_t>(aItem.fCollectionId));
  if (jd.fResourceManager && vaultId != 0) jd.fResourceManager->DeleteResource(vaultId);
  Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
}

void TFontOperatorJob::SendDeleteList(TFontOperatorWorkQueue& aDeleteList) {
  if (aDeleteList.Empty()) return;
  const bool ok = RemoteOperation(rkDelete, aDeleteList);
  for (auto* entry : aDeleteList) {
    if (!ok) MarkFontOpFailed(*entry, ifsNoClientAvailable);
    else if (entry->fStatus != ifsProcessing && entry->fStatus != ifsSucceeded) MarkFontOpFailed(*entry, entry->fStatus);
    else Succeeded(*entry, 1);
  }
}

void TFontOperatorJob::DoDeleteOps() {
  TFontOperatorWorkQueue deleteList(false);
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr) continue;
    if (!DeleteCheck(*item)) continue;
    // Only the first call opens the transaction; an item that fails DeleteCheck does not start
    // one.
    LockDB();
    DeleteSteps(*item, deleteList);
  }
  // Sent after the loop, so the client gets one list for all fonts. RemoteOperation commits the
  // loop's database changes before it waits.
  SendDeleteList(deleteList);
  const TFontOperation op = fRequest->fOperation;
  if ((op == foDeleteSelRes || op == foDeleteSelResRec) && !fWorkQueue->Empty() && fJobData->fChangeNotifier)
    fJobData->fChangeNotifier->BroadcastGroupChange(static_cast<uint32_t>((*fWorkQueue)[0]->fExtraId), 0);
}

// Copies the font's file into the folder of the target group and records it there. False means
// that the item has been marked as failed, and DoMoveCopy then keeps the source. aCopy, given for
// a move, receives the new folder and resource.
bool TFontOperatorJob::CopySteps(TFontOperatorWorkQueueItem& aItem, TMoveKeptCopy* aCopy) {
  auto& jd = *fJobData;
  std::string preferred = SanitizeFileName(aItem.fFontName) + "." + Extension(aItem.fTypeKDS);
  jd.fSelGroupFolder->BindInteger(1, aItem.fExtraId2);
  auto folder = jd.fDBConn->NewResultSet();
  Exec(*jd.fSelGroupFolder, "Query failed: %s", folder.get());
  TDBRow* row = nullptr;
  if (!folder->FetchRow(row)) {
    MarkFontOpFailed(aItem, ifsCopyUnknown);
    return false;
  }
  const int32_t pathId = row->FieldByIndex(0)->AsInteger();
  const std::string target = Field(row, 1);
  if (aCopy) aCopy->FolderId = pathId;
  if (!PathAllowed(target + preferred)) {
    MarkFontOpFailed(aItem, ifsDeleteAccessDenied);
    return false;
  }
  auto existing = jd.fDBConn->NewResultSet();
  auto q = jd.fDBConn->NewQuery();
  if (!q->Prepare("SELECT id, file_name || file_extension, file_path_id, available FROM resources WHERE collection_id "
                  "= ?1 AND parent_id = -1 ORDER BY id"))
    RaiseError("Query failed: %s", {jd.fDBConn->GetLastError()});
  q->BindInteger(1, aItem.fCollectionId);
  Exec(*q, "Query failed: %s", existing.get());
  bool first = true;
  while (existing->FetchRow(row)) {
    // An available main file of this collection in the target folder means that the copy exists
    // already. Otherwise the name of the first row found is preferred over the one made from the
    // font name.
    if (row->FieldByIndex(2)->AsInteger() == pathId && Field(row, 3) == "Y") {
      MarkFontOpFailed(aItem, ifsAlreadyExists);
      return false;
    }
    if (first) preferred = Field(row, 1);
    first = false;
  }
  TResourceData data;
  if (jd.fResourceManager)
    data = jd.fResourceManager->GetResPathByCollectionId(*jd.fDBConn, aItem.fCollectionId, target, preferred, false);
  if (data.State == TResourceState::rsBlobs) {
    // The service could not write the copy: what its attempt left (a part of a file, or the first
    // file of a pair) goes before the session client is asked to write it.
    for (const auto& [path, blob] : {std::pair{&data.Path1, &data.Blob1}, std::pair{&data.Path2, &data.Blob2}})
      if (!path->empty() && !IsNetworkPath(*path) && HoldsStartOf(*path, *blob) && !DeleteFileChecked(*path))
        LogError(SafeFormat("Could not remove the partial copy %s", {*path}));
    TFontOperatorWorkQueue save(false);
    auto* entry = fExtraItems.Add(NewItem(aItem.fFontId, aItem.fOperation));
    entry->fFontName = aItem.fFontName;
    entry->fToPerformFlags = fifSaveResource;
    entry->SetResourceData(data);
    save.Add(entry);
    // The copy is recorded only once the session client has written it.
    if (!RemoteOperation(rkSave, save)) {
      MarkFontOpFailed(aItem, ifsNoClientAvailable);
      return false;
    }
    if (entry->fStatus != ifsProcessing && entry->fStatus != ifsSucceeded) {
      MarkFontOpFailed(aItem, entry->fStatus);
      return false;
    }
  } else if (data.State != TResourceState::rsSaved) {
    MarkFontOpFailed(aItem, ifsNotFound);
    return false;
  }
  // Record the copy: a resources row in the target folder, and the font in the target group.
  auto main = jd.fDBConn->NewResultSet();
  auto selMain = jd.fDBConn->NewQuery();
  if (!selMain->Prepare("SELECT id FROM resources WHERE collection_id = ?1 AND parent_id = -1 ORDER BY id LIMIT 1"))
    RaiseError("Failed to prepare query: %s", {jd.fDBConn->GetLastError()});
  selMain->BindInteger(1, aItem.fCollectionId);
  Exec(*selMain, "Query error: %s", main.get());
  if (main->FetchRow(row)) {
    const int32_t mainId = row->FieldByIndex(0)->AsInteger();
    auto ins = jd.fDBConn->NewQuery();
    if (!ins->Prepare("INSERT INTO resources (collection_id, signature1, signature2, signature3, parent_id, file_name, "
                      "file_extension, file_full_name, file_path_id, file_size, file_created, file_modified, available, "
                      "cached, touched) SELECT collection_id, signature1, signature2, signature3, -1, ?2, ?3, ?4, ?5, "
                      "file_size, 0, file_modified, 'Y', 'N', touched FROM resources WHERE id = ?1"))
      RaiseError("Failed to prepare query: %s", {jd.fDBConn->GetLastError()});
    const fs::path p(data.Path1.empty() ? data.AbsolutePath : data.Path1);
    ins->BindInteger(1, mainId);
    ins->BindText(2, p.stem().string());
    ins->BindText(3, p.extension().string());
    ins->BindText(4, UpperName(p.filename().string()));
    ins->BindInteger(5, pathId);
    Exec(*ins, "Query error: %s");
    aItem.fResourceId = static_cast<int32_t>(jd.fDBConn->LastInsertID());
    if (aCopy) aCopy->ResourceId = aItem.fResourceId;
    // The second file of a Type 1 pair went into the same folder; its row hangs on the copy's.
    if (!data.Path2.empty()) {
      auto insSecond = jd.fDBConn->NewQuery();
      if (!insSecond->Prepare("INSERT INTO resources (collection_id, signature1, signature2, signature3, parent_id, "
                              "file_name, file_extension, file_full_name, file_path_id, file_size, file_created, "
                              "file_modified, available, cached, touched) SELECT collection_id, signature1, signature2, "
                              "signature3, ?2, ?3, ?4, ?5, ?6, file_size, 0, file_modified, 'Y', 'N', touched FROM "
                              "resources WHERE parent_id = ?1 ORDER BY id LIMIT 1"))
        RaiseError("Failed to prepare query: %s", {jd.fDBConn->GetLastError()});
      const fs::path second(data.Path2);
      // With main row 50, its second file in row 51 and the copy stored as 80, the values are read
      // from the row with parent 50 and inserted with parent 80.
      insSecond->BindInteger(1, mainId);
      insSecond->BindInteger(2, aItem.fResourceId);
      insSecond->BindText(3, second.stem().string());
      insSecond->BindText(4, second.extension().string());
      insSecond->BindText(5, UpperName(second.filename().string()));
      insSecond->BindInteger(6, pathId);
      Exec(*insSecond, "Query error: %s");
    }
  } else {
    LogError("Could not find resource!");
  }
  std::vector<int32_t> ids{aItem.fFontId};
  for (const auto& sub : aItem.fSubItems) ids.push_back(sub.fFontId);
  for (int32_t id : ids) {
    // Deleting first keeps a font that is in the target group already from being listed twice.
    jd.fDelGroupFont->BindInteger(1, aItem.fExtraId2);
    jd.fDelGroupFont->BindInteger(2, id);
    Exec(*jd.fDelGroupFont, "Query error: %s");
    jd.fInsGroupFont->BindInteger(1, aItem.fExtraId2);
    jd.fInsGroupFont->BindInteger(2, id);
    Exec(*jd.fInsGroupFont, "Query error: %s");
  }
  Succeeded(aItem, 1 + static_cast<int32_t>(aItem.fSubItems.size()));
  return true;
}

void TFontOperatorJob::DoMoveCopy() {
  TFontOperatorWorkQueue deleteList(false);
  const TFontOperation op = fRequest->fOperation;
  for (auto* item : *fWorkQueue) {
    if (item->fParent != nullptr) continue;
    if (op == foCopyFonts) {
      if (!CommonCheck(*item)) continue;
      LockDB();
      CopySteps(*item);
    } else if (MoveCheck(*item)) {
      LockDB();
      // The copy first: a move whose copy fails leaves the source where it was.
      TMoveKeptCopy copy;
      if (CopySteps(*item, &copy)) {
        // CopySteps has left the item succeeded. The delete half starts from processing again, and
        // the entries for the client take over this status.
        item->fStatus = ifsProcessing;
        DeleteSteps(*item, deleteList, copy);
      }
    }
  }
  SendDeleteList(deleteList);
  if (!fWorkQueue->Empty() && fJobData->fChangeNotifier)
    fJobData->fChangeNotifier->BroadcastGroupChange(static_cast<uint32_t>((*fWorkQueue)[0]->fExtraId),
                                                    static_cast<uint32_t>((*fWorkQueue)[0]->fExtraId2));
}

// ---- Registry fixes and error resources -----------------------------------------------------------

void TFontOperatorJob::DoRegistryFix() {
  LogInfo("  + BeginRegistryFixOp");
  auto& jd = *fJobData;
  // Issues that need no unloading are finished in this loop; the others wait for UnloadStep, which
  // ends with FinishRegistryFix as well.
  for (auto* item : *fWorkQueue) {
    // Tested before CommonCheck, which would let the item pass: its record was gone when the
    // request was converted, so nothing is left to do.
    if (item->fStatus == ifsSucceeded) {
      Succeeded(*item, 1);
      continue;
    }
    if (!CommonCheck(*item)) continue;
    // Type 0 removes the entry by name and the file, 1 and 5 the entry alone, 2 the entries that
    // point to the file, and 3 and 4 the entry by name, followed by an unload for 4 and under a
    // condition for 3. Another type fails the item.
    switch (item->fRegIssueType) {
      case 0: item->fToPerformFlags = fifDelFromRegistryByName | fifDeleteFromDisk; break;
      case 1:
      case 5: item->fToPerformFlags = fifDelFromRegistryByName; break;
      case 2: item->fToPerformFlags = fifDelFromRegistryByFile; break;
      case 3: {
        item->fToPerformFlags = fifDelFromRegistryByName;
        auto q = jd.fDBConn->NewQuery();
        if (!q->Prepare("SELECT 1 FROM fonts WHERE resource_id = ?1 LIMIT 1"))
          RaiseError("Query failed: %s", {jd.fDBConn->GetLastError()});
        q->BindInteger(1, item->fResourceId);
        Exec(*q, "Query failed: %s", jd.fSharedRes.get());
        // The client is asked to unload the file only if no font record uses this resource.
        if (jd.fSharedRes->NumRows() == 0) item->fToPerformFlags |= fifUnload;
        break;
      }
      case 4: item->fToPerformFlags = fifDelFromRegistryByName | fifUnload; break;
      default: MarkFontOpFailed(*item, ifsNotAvailable); continue;
    }
    try {
      if (item->Has(fifDelFromRegistryByName)) RemoveRegistryByName(*item);
      if (item->Has(fifDelFromRegistryByFile)) {
        item->fNewRegistryPath = platform::IncludeFontsFolder(item->fOldRegistryPath);
        item->fAbsolutePath = item->fNewRegistryPath;
        const bool unload = item->Has(fifUnload);
        item->fToPerformFlags |= fifUnload;  // keeps the by-file step from counting a success
        RemoveRegistryByFile(*item);
        if (!unload) item->fToPerformFlags &= ~fifUnload;
      }
    } catch (const std::exception& e) {
      LogError(SafeFormat("Fixing registry issue %d failed: %s", {item->fExtraId, e.what()}));
      UndoRegistryChanges(*item);
      MarkFontOpFailed(*item, ifsUninstallFailed);
      continue;
    }
    if (!item->Has(fifUnload)) {
      // RemoveRegistryByFile may have added fifDeleteFromDisk, so type 2 can get here as well as
      // type 0.
      if (item->Has(fifDeleteFromDisk)) {
        item->fAbsolutePath = platform::IncludeFontsFolder(item->fOldRegistryPath);
        std::string first = item->fAbsolutePath, second;
        if (!SplitFilePair(item->fAbsolutePath, first, second)) second.clear();
        for (const auto& p : {first, second})
          if (!p.empty() && !IsNetworkPath(p)) DeleteFileChecked(p);
      }
      FinishRegistryFix(*item);
    }
  }
  SendFeedback();
  for (auto* item : *fWorkQueue)
    if (item->fStatus == ifsProcessing && item->Has(fifUnload) && item->fAbsolutePath.empty())
      item->fAbsolutePath = platform::IncludeFontsFolder(item->fOldRegistryPath);
  UnloadStep(*fWorkQueue);
}

// Deletes the issue record, whose id is in fExtraId, and the active and loaded records of its
// resource. LockDB is needed here because a call from UnloadStep comes after RemoteOperation has
// closed the transaction.
void TFontOperatorJob::FinishRegistryFix(TFontOperatorWorkQueueItem& aItem) {
  LockDB();
  auto& jd = *fJobData;
  jd.fDelRegIssue->BindInteger(1, aItem.fExtraId);
  Exec(*jd.fDelRegIssue, "Query failed: %s");
  for (TDBQuery* q : {jd.fDelActiveOfResource.get(), jd.fDelLoadedOfResource.get()}) {
    q->BindInteger(1, aItem.fResourceId);
    Exec(*q, "Failed to execute query: %s");
  }
  aItem.fStatus = ifsSucceeded;
  if (auto* s = jd.fOperatorStatus) {
    s->AddSucceeded(1);
    s->SetLastFont(aItem.fFontName, 0);
  }
}

void TFontOperatorJob::DoRemoveErrRes() {
  LogInfo("  + BeginRemoveErrResOp");
  auto& jd = *fJobData;
  // Shared by the local deletion and the client's. It calls LockDB itself, as RemoteOperation
  // closes the transaction between the two.
  auto removeRecord = [&](TFontOperatorWorkQueueItem& aItem) {
    LockDB();
    jd.fDelResError->BindInteger(1, aItem.fResourceId);
    Exec(*jd.fDelResError, "Query failed: %s");
    Succeeded(aItem, 1);
  };
  for (auto* item : *fWorkQueue) {
    if (item->fStatus == ifsSucceeded) {
      Succeeded(*item, 1);
      continue;
    }
    if (!CommonCheck(*item)) continue;
    item->fToPerformFlags = fifDeleteFromDisk | fifDeleteResourceFromDB;
    if (!PathAllowed(item->fOldRegistryPath)) {
      MarkFontOpFailed(*item, ifsDeleteAccessDenied);
      continue;
    }
    // The item stays in processing with fifDeleteFromDisk set, by which the second loop picks it
    // for the client.
    if (IsNetworkPath(item->fOldRegistryPath)) continue;
    if (DeleteFileChecked(item->fOldRegistryPath)) {
      // A Type 1 font consists of two files, so "x.pfm" takes "x.pfb" beside it along. The test of
      // the extension ignores case.
      if (UpperName(fs::path(item->fOldRegistryPath).extension().string()) == ".PFM") {
        fs::path pfb(item->fOldRegistryPath);
        pfb.replace_extension(".pfb");
        DeleteFileChecked(pfb.string());
      }
      item->fPerformedFlags |= fifDeleteFromDisk;
    }
    removeRecord(*item);
  }
  SendFeedback();
  TFontOperatorWorkQueue list(false);
  for (auto* item : *fWorkQueue)
    if (item->fStatus == ifsProcessing && item->Has(fifDeleteFromDisk)) list.Add(item);
  if (list.Empty()) return;
  const bool ok = RemoteOperation(rkDelete, list);
  for (auto* item : list) {
    if (!ok) MarkFontOpFailed(*item, ifsNoClientAvailable);
    else if (item->fStatus != ifsProcessing) MarkFontOpFailed(*item, item->fStatus);
    else removeRecord(*item);
  }
}

}  // namespace vm
