/*
 * Reads the contents of font files on a thread pool and passes them on to the indexer. The module
 * wraps each piece of index data in a job, the job's Execute runs the grab procedure, and FreeJob
 * offers the result to the indexer. Data that arrives while no indexer is attached waits in
 * fWaiting and is queued by AttachIndexer. A refused file with resources sets fAborting, which
 * holds back and drops the queued jobs until the pool has finished.
 */
#include "service/kerndale/resourcegrabber.h"

#include "common/threading/threadex.h"
#include "common/utils/garbagecollector.h"
#include "service/kerndale/cyclemanager.h"

namespace vm {

TResourceGrabberJob::~TResourceGrabberJob() {
  // The indexer counts the contents itself once it took them; the reservation ends only now, so
  // that no other reader takes its place before they are counted. An indexer detached meanwhile
  // is not told (it may be gone).
  if (fReservedWith != nullptr && fReservedWith == fPool.Indexer()) fReservedWith->ReleaseReadSize(fReserved);
}

// Data without a grab procedure is not read here, but FreeJob still offers it to the indexer.
void TResourceGrabberJob::Execute(uint32_t) {
  if (!fIndexData || !fIndexData->fGrabProc) return;
  if (TLibraryScanAborts::Aborted(*fIndexData)) return;  // not read: dropped once the job is freed
  // A new file's contents count against the indexer's memory brake from before they are read, so
  // that the files being read and those queued stay within it together.
  IFontIndexDataReceiver* indexer = fPool.Indexer();
  // Vault jobs, which carry files to be indexed again, reserve nothing. For other jobs the sizes
  // of all their resources are reserved in one call: 10, 20 and 30 bytes make one reservation of
  // 60.
  if (indexer != nullptr && dynamic_cast<TVaultGrabberJob*>(this) == nullptr) {
    for (auto& r : fIndexData->fResInfo) fReserved += r->fSize;
    fReservedWith = indexer;
    indexer->ReserveReadSize(fReserved, &fPool.AbortEvent());
  }
  fGrabResult = fIndexData->fGrabProc(*fIndexData);
}

TResourceGrabberPool::TResourceGrabberPool() : TThreadPool(kPoolSize, 0, kClassName) {
  fAbortEvent = std::make_unique<platform::Event>(true, false, "TResourceGrabberPool.fAbortEvent");
}

TResourceGrabberPool::~TResourceGrabberPool() {
  // Set before Shutdown, so that a worker held in an indexer call that watches this event can
  // return.
  fAbortEvent->Set();
  Shutdown();
}

void TResourceGrabberPool::SetServiceModules(TResourceGrabberStatus* aStatus, IFontIndexDataReceiver* aIndexer) {
  fStatus = aStatus;
  fIndexer = aIndexer;
}

bool TResourceGrabberPool::JobCanStart(TPoolJob*) { return !fAborting.load(); }

void TResourceGrabberPool::FreeJob(TPoolJob* aJob) {
  // The job is destroyed on every way out of this method, after the indexer has been offered the
  // data; its destructor then ends the read reservation.
  std::unique_ptr<TResourceGrabberJob> job(static_cast<TResourceGrabberJob*>(aJob));
  IFontIndexDataReceiver* indexer = fIndexer.load();
  if (job->fIndexData && TLibraryScanAborts::Aborted(*job->fIndexData)) {
    // Its library was removed while the file waited here.
    if (fStatus) fStatus->Manager().AbortLocatedFiles(1);
    TGarbageCollector::Collect(job->fIndexData.release());
    return;
  }
  if (job->fIndexData && indexer != nullptr && !fAborting.load()) {
    const bool reindex = dynamic_cast<TVaultGrabberJob*>(job.get()) != nullptr;
    // Noted before the hand-over, because the indexer may take the data out of the job and leave
    // nothing to look at.
    const bool empty = job->fIndexData->fResInfo.empty();
    const bool taken = reindex ? indexer->AddFontReIndexData(job->fIndexData, fAbortEvent.get())
                               : indexer->AddFontIndexData(job->fIndexData, fAbortEvent.get());
    if (!taken) {
      if (empty) {
        LogWarning("The indexer refused a file without resources; dropped");
      } else {
        // The indexer is stopping: the rest of this busy period is dropped.
        LogWarning("The indexer refused a file; dropping the queued files");
        fAborting = true;
      }
    }
    // While many jobs are queued, a worker pauses after each file indexed again.
    if (reindex && JobCount() > kReIndexYieldJobs) TThreadEx::Sleep(kReIndexYieldMs);
  }
  // Whatever still belongs to the job goes to the garbage collector: data the indexer did not
  // take, and data that was not offered because no indexer was attached or the pool was aborting.
  if (job->fIndexData) TGarbageCollector::Collect(job->fIndexData.release());
}

void TResourceGrabberPool::PoolActivated() {
  // Starting the pool without files (the module's start) begins no busy period.
  if (JobCount() > 0 && fStatus) fStatus->SetActive(true);
}

void TResourceGrabberPool::PoolStarted() {
  if (fStatus) fStatus->SetActive(true);
}

void TResourceGrabberPool::PoolFinished() {
  // A refusal ends with the busy period: files added from now on are grabbed again.
  fAborting = false;
  if (fStatus) WhenNoJobWaits([&] { fStatus->SetActive(false); });
}

TResourceGrabber::TResourceGrabber(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  fPool = TThreadEx::Create<TResourceGrabberPool>();
}

TResourceGrabber::~TResourceGrabber() { fPool.reset(); }

void TResourceGrabber::Load() { SetServiceObjects(&Service().GetModule<TCycleManager>()); }

// A null manager leaves the present status object in place; Unload is what removes it.
void TResourceGrabber::SetServiceObjects(TCycleManager* aCycleManager) {
  fCycleManager = aCycleManager;
  if (aCycleManager != nullptr) fStatus = std::make_unique<TResourceGrabberStatus>(*aCycleManager);
  std::lock_guard g(fIndexerLock);
  fPool->SetServiceModules(fStatus.get(), fIndexer);
}

void TResourceGrabber::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

// The event comes first for the same reason as in the pool's destructor.
void TResourceGrabber::Stop() {
  fPool->AbortEvent().Set();
  fPool->Shutdown();
}

// The pool holds a plain pointer to the status object, so it is cleared there before the object is
// destroyed.
void TResourceGrabber::Unload() {
  AttachIndexer(nullptr);
  fPool->SetServiceModules(nullptr, nullptr);
  fStatus.reset();
  fCycleManager = nullptr;
}

// The waiting data is swapped out under the lock and queued after its release, because the Add
// methods take fIndexerLock themselves. Arrival order is kept, and the flag of each entry tells
// which method it goes back through. Detaching with null leaves the waiting data where it is.
void TResourceGrabber::AttachIndexer(IFontIndexDataReceiver* aIndexer) {
  std::vector<std::pair<std::unique_ptr<TFontIndexData>, bool>> waiting;
  {
    std::lock_guard g(fIndexerLock);
    fIndexer = aIndexer;
    fPool->SetServiceModules(fStatus.get(), aIndexer);
    if (aIndexer != nullptr) waiting.swap(fWaiting);
  }
  for (auto& [data, reindex] : waiting) {
    if (reindex)
      AddFontReIndexData(std::move(data));
    else
      AddFontIndexData(std::move(data));
  }
}

size_t TResourceGrabber::WaitingCount() {
  std::lock_guard g(fIndexerLock);
  return fWaiting.size();
}

void TResourceGrabber::AddFontIndexData(std::unique_ptr<TFontIndexData> aIndexData) {
  if (!aIndexData) return;
  IFontIndexDataReceiver* indexer = nullptr;
  {
    std::lock_guard g(fIndexerLock);
    if (fIndexer == nullptr) {
      fWaiting.emplace_back(std::move(aIndexData), false);
      return;
    }
    indexer = fIndexer;
  }
  if (!aIndexData->fResInfo.empty())
    LogInfo("Grabber: AddFontIndexData \"" + aIndexData->fResInfo[0]->fPathInfo.Path +
            aIndexData->fResInfo[0]->fPathInfo.FullName + "\"");
  // There are no contents to read, so the data skips the pool and goes to the indexer on the
  // calling thread.
  if (aIndexData->fNotAccessible) {
    if (!indexer->AddFontIndexData(aIndexData, nullptr)) LogWarning("The indexer refused a not-accessible file");
    if (aIndexData) TGarbageCollector::Collect(aIndexData.release());
    return;
  }
  fPool->AddJob(new TResourceGrabberJob(*fPool, std::move(aIndexData)));
}

// Takes over all entries and leaves the caller's list empty on both paths; null entries are
// skipped. The jobs are handed to the pool in one call.
void TResourceGrabber::AddFontIndexData(TFontIndexDataList& aIndexData) {
  LogInfo("Grabber: AddFontIndexDataList \"" + std::to_string(aIndexData.size()) + "\"");
  {
    std::lock_guard g(fIndexerLock);
    if (fIndexer == nullptr) {
      for (auto& d : aIndexData)
        if (d) fWaiting.emplace_back(std::move(d), false);
      aIndexData.clear();
      return;
    }
  }
  std::vector<TPoolJob*> jobs;
  jobs.reserve(aIndexData.size());
  for (auto& d : aIndexData)
    if (d) jobs.push_back(new TResourceGrabberJob(*fPool, std::move(d)));
  aIndexData.clear();
  fPool->AddJobs(jobs);
}

void TResourceGrabber::AddFontReIndexData(std::unique_ptr<TFontIndexData> aIndexData) {
  if (!aIndexData) return;
  {
    std::lock_guard g(fIndexerLock);
    if (fIndexer == nullptr) {
      fWaiting.emplace_back(std::move(aIndexData), true);
      return;
    }
  }
  // The job's class is what marks the file as one to index again: Execute and FreeJob recognise it
  // by a dynamic_cast. It enters through InsertJob, unlike the new files, which use AddJob or
  // AddJobs.
  fPool->InsertJob(new TVaultGrabberJob(*fPool, std::move(aIndexData)));
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_resourcegrabber, vm::TResourceGrabber, vm::kmsResourceGrabber)
