#pragma once
// One font operation request carried out on the font operator's single worker: the request's items
// become a work queue of fonts, the database tells what is known of each, the job decides per font
// which steps are needed and performs them (registry writes, file placement and deletion, database
// updates, and lists the session client must load, unload, save or delete), reports the failures
// while it works and hands the request's ready callback every failure at the end. A job that
// raises still calls the ready callback (with aRaised set), so the requester always hears of it.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/tallowmere/changenotifier.h"
#include "common/threading/threadpool/job.h"
#include "service/kerndale/fontoperator/request.h"
#include "service/kerndale/main.h"

namespace vm {

class TDBQuery;
class TDBResultSet;
class TFontOperatorJobData;
class TFontOperatorPool;
struct TActiveCacheItem;

VM_EXCEPTION(EFontOperatorJobException, Exception);

// Whether an operation changes the whole machine (and so needs the right to).
bool OperationIsMachineWide(TFontOperation aOperation);
// The status a request of aOperation ends with when its job fails as a whole.
TWorkItemStatus OperationFailureStatus(TFontOperation aOperation);
// Whether the upper-case full name aUpName is one of the system's protected fonts.
bool IsProtectedFontName(const std::string& aUpName);
// A file name made of aName: characters not allowed in file names removed, trimmed; "file" when
// nothing is left.
std::string SanitizeFileName(const std::string& aName);

// A move's new copy, which the move's delete steps leave alone: its folder is not selected for
// deletion and its resources row (with the row of its second file) stays available.
struct TMoveKeptCopy {
  int32_t ResourceId = 0;  // 0: no row to keep
  int32_t FolderId = -1;   // the target folder's resource_paths id; -1: none
};

class TFontOperatorJob : public TPoolJob {
  VM_CLASS(TFontOperatorJob, EFontOperatorJobException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.FontOperator.Job"; }

  TFontOperatorJob(TFontOperatorPool& aPool, TFontOperatorRequestRef aRequest);
  ~TFontOperatorJob() override;

  void BeforeExecute(uint32_t aWorkerId) override;
  void Execute(uint32_t aWorkerId) override;
  void Terminate() { fTerminated = true; }

 private:
  enum TRemoteKind { rkLoad, rkUnload, rkDelete, rkSave };

  void Run();
  void ConvertRequest();
  void PrepareWorkQueue(TFontOperatorWorkQueue& aQueue, TFontOperation aOperation);
  void PrepareInstall(TFontOperatorWorkQueueItem& aItem);
  void PrepareLoad(TFontOperatorWorkQueueItem& aItem);
  void Perform();
  void FinishPerform();

  // Steps.
  bool InstallCheck(TFontOperatorWorkQueueItem& aItem);
  void InstallFont(TFontOperatorWorkQueueItem& aItem);
  void DoInstall();
  void DoInstallSmart();
  void LoadStep();
  void DoLoad();
  bool LoadCheck(TFontOperatorWorkQueueItem& aItem);
  void MarkFontActive(TFontOperatorWorkQueueItem& aItem);
  void RecordActive(int32_t aFontId, int32_t aResourceId, bool aLoadOnly);
  void InsertResource(TFontOperatorWorkQueueItem& aItem, bool aCached);
  void DoUninstall(TFontOperatorWorkQueue& aQueue);
  void RemoveRegistryByFile(TFontOperatorWorkQueueItem& aItem);
  void RemoveRegistryByName(TFontOperatorWorkQueueItem& aItem);
  void UnloadStep(TFontOperatorWorkQueue& aQueue);
  void MarkUninstalled(TFontOperatorWorkQueueItem& aItem);
  void DoDeleteOps();
  bool DeleteCheck(TFontOperatorWorkQueueItem& aItem);
  bool MoveCheck(TFontOperatorWorkQueueItem& aItem);
  // Whether the active file of aActive lies in the item's source group (with its nested groups
  // when aRecursive).
  bool ActiveFileInGroup(TFontOperatorWorkQueueItem& aItem, const TActiveCacheItem& aActive, bool aRecursive);
  void DeleteSteps(TFontOperatorWorkQueueItem& aItem, TFontOperatorWorkQueue& aDeleteList, const TMoveKeptCopy& aKeep = {});
  // True when the copy was written (by the service or the session client); aCopy then names it.
  // A failed copy leaves nothing at the target.
  bool CopySteps(TFontOperatorWorkQueueItem& aItem, TMoveKeptCopy* aCopy = nullptr);
  void IgnoreCollection(TFontOperatorWorkQueueItem& aItem);
  void DeleteCollectionFromDB(TFontOperatorWorkQueueItem& aItem);
  void SendDeleteList(TFontOperatorWorkQueue& aDeleteList);
  void DoMoveCopy();
  void DoRegistryFix();
  void FinishRegistryFix(TFontOperatorWorkQueueItem& aItem);
  void DoRemoveErrRes();

  // Helpers.
  bool CommonCheck(TFontOperatorWorkQueueItem& aItem);
  void MarkFontOpFailed(TFontOperatorWorkQueueItem& aItem, uint32_t aStatus);
  void MarkFontOpPrepareFailed(TFontOperatorWorkQueueItem& aItem);
  void Succeeded(TFontOperatorWorkQueueItem& aItem, int32_t aCount);
  void SendFeedback();
  void LockDB();
  // Commits the job's transaction (rolls it back when that fails) and lets the database go;
  // whether it was committed. UnlockDB raises when it was not.
  bool ReleaseDB();
  void UnlockDB();
  void Exec(TDBQuery& aQuery, const char* aError, TDBResultSet* aResult = nullptr);
  // Sends aList to the session client and waits for its answer (bounded); false when it was not
  // sent, the client went away, the wait timed out or the answer was a failure. The database is
  // let go first: requests the client sent before its answer are handled ahead of it, and some of
  // them read the database.
  bool RemoteOperation(TRemoteKind aKind, TFontOperatorWorkQueue& aList);
  void UndoRegistryChanges(TFontOperatorWorkQueueItem& aItem);
  // Removes a file this operation placed in the fonts folder.
  void RemovePlacedFile(TFontOperatorWorkQueueItem& aItem);
  bool DeleteFileChecked(const std::string& aPath);
  // Whether aPath lies in a library, the vault's cache or the fonts folder.
  bool PathAllowed(const std::string& aPath);
  void ReadAllowedRoots();
  TFontOperatorWorkQueueItem* NewItem(int32_t aFontId, TFontOperation aOperation);

  TChangeNotificationList fChangeList;
  TFontOperatorWorkQueue fErrorQueue{false};
  size_t fFeedbackOffset = 0;
  bool fHaveDBLock = false;
  bool fCommitted = false;  // a transaction of this job has been committed
  TFontOperatorJobData* fJobData = nullptr;
  TFontOperatorPool& fPool;
  TFontOperatorRequestRef fRequest;
  std::atomic<bool> fTerminated{false};
  std::unique_ptr<TFontOperatorWorkQueue> fWorkQueue;
  TFontOperatorWorkQueue fExtraItems;  // owns items made during the job (delete and save lists)
  std::mutex fRemoteLock;              // guards fSyncDone and fSyncResult
  std::condition_variable fRemoteCond;
  bool fSyncDone = false;
  bool fSyncResult = false;
  uint32_t fPrepFailCount = 0;
  bool fReadyCalled = false;
  bool fFontsFolderChanged = false;
  std::vector<std::filesystem::path> fAllowedRoots;
};

}  // namespace vm
