/*
 * Waits out a delay, decides from the stored time of the last check whether a pass is due, and
 * then walks the archives slice by slice. A pass holds one pool worker throughout but the read
 * lock only during a slice, so stores can get in between. A stop request ends the wait early and
 * is looked at again before each slice. Damage arrives as EVaultDataIntegrity and is turned into
 * the fatal-error callback.
 */
#include "service/kerndale/resourcevault/integrity.h"

#include "common/Ncl/System.h"

namespace vm {

TVaultIntegrityThread::TVaultIntegrityThread(TVaultWorkerDataPool& aPool, TReadWriteLock& aLock,
                                             std::function<void(const std::string&)> aOnFatalError,
                                             uint32_t aDelayMs, int64_t aInterval)
    : TThreadEx("TVaultIntegrityThread", true),
      fPool(aPool),
      fLock(aLock),
      fOnFatalError(std::move(aOnFatalError)),
      fDelayMs(aDelayMs),
      fInterval(aInterval),
      fEvent(CreateEvent(this, "fEvent")) {}

// Joins the thread here, while the event, the flag and the TerminatedSet override still exist.
TVaultIntegrityThread::~TVaultIntegrityThread() { TerminateAndWait(); }

void TVaultIntegrityThread::TerminatedSet() {
  fAbort = true;
  fEvent->Set();
}

void TVaultIntegrityThread::Execute() {
  if (fEvent->Wait(fDelayMs) || fAbort) {
    fOutcome = TOutcome::ioStopped;
    return;
  }
  if (!fSettings) return;
  int64_t lastCheck = 0;
  // A stored 0 counts as no value. The first run only records the present time, so the first real
  // pass comes a full interval later.
  if (!fSettings->ReadInt64Ex(kSettingsSection, kSettingsKey, lastCheck) || lastCheck == 0) {
    LogInfo("No LastCheck value found, assuming first time run of service");
    fSettings->WriteInt64(kSettingsSection, kSettingsKey, NowUTCUnixTime());
    fOutcome = TOutcome::ioFirstRun;
    return;
  }
  const int64_t now = NowUTCUnixTime();
  // With the default interval, a last check at 1000000 makes the next one due from 1604800 on.
  if (now < 0 || now < lastCheck + fInterval) {
    LogInfo("No integrity check necessary");
    fOutcome = TOutcome::ioNotNeeded;
    return;
  }
  LogInfo("Integrity check required! Doing it now");

  TVaultWorkerData* worker = nullptr;
  fPool.Aquire(worker);
  try {
    // The worker's list grows under the write lock when the vault adds an archive: take the
    // archives of this pass under the read lock.
    std::vector<TVaultDataFile*> files;
    {
      TReadWriteLockRequest* request = nullptr;
      if (fLock.BeginRead(request)) {
        // Only these archives are walked; one added later waits for the next pass.
        for (auto& file : worker->DataFiles()) files.push_back(&file->ZipFile());
      }
      request->EndRead();
    }
    for (size_t i = 0; i < files.size() && !fAbort; ++i) {
      TVaultDataFile& archive = *files[i];
      uint32_t offset = 0;
      bool eod = false;
      while (!eod) {
        if (fAbort) {
          // No guard holds the worker, so every way out of this block must release it, or the pool
          // has one fewer for good.
          fPool.Release(worker);
          fOutcome = TOutcome::ioStopped;
          return;
        }
        TReadWriteLockRequest* request = nullptr;
        if (!fLock.BeginRead(request)) {
          request->EndRead();
          fPool.Release(worker);
          fOutcome = TOutcome::ioStopped;
          return;
        }
        bool walked = false;
        try {
          // The offset carries the position from one slice to the next, so an archive of 120
          // entries takes at least three turns.
          walked = archive.CheckIntegrity(fAbort, offset, 50, eod);
        } catch (...) {
          // The read lock must be given back before the exception leaves, or writers would wait
          // forever.
          request->EndRead();
          throw;
        }
        request->EndRead();
        // A file that ends right after an entry has lost its end marker: walking it again would
        // read the same bytes forever, so it counts as damage.
        if (!walked) {
          throw EVaultDataIntegrity(SafeFormat("TVaultDataFile.Vault file \"%s\" ends without an end-of-data marker",
                                               {archive.Name()}));
        }
        LogInfo(SafeFormat("[INTEGRITY] - File: %d - Offset: %d - %d", {int32_t(i), int64_t(offset), eod}));
      }
      LogInfo(SafeFormat("Integrity Check for vault file %d succeeded!", {int32_t(i)}));
    }
    fSettings->WriteInt64(kSettingsSection, kSettingsKey, NowUTCUnixTime());
    fPool.Release(worker);
    fOutcome = TOutcome::ioChecked;
  } catch (const EVaultDataIntegrity& e) {
    // The stored time is left alone on failure, so the check is still due at the next start.
    fPool.Release(worker);
    fOutcome = TOutcome::ioFailed;
    if (fOnFatalError) {
      fOnFatalError(
          std::string("Vault integrity check failed.\r\n\r\nPlease restore your most recent backup, or contact customer "
                      "support.\r\n\r\nThe error returned was: ") +
          e.what());
    }
  } catch (...) {
    fPool.Release(worker);
    throw;
  }
}

}  // namespace vm
