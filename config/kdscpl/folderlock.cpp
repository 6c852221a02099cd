/*
 * Holds the service's single-instance mutex while its files are worked on, and keeps a second
 * mutex open that tells the kind of work. The raising constructor and TryTake both go through
 * Take, which leaves either both mutexes in place or neither.
 */
#include "config/kdscpl/folderlock.h"

#include "common/threading/synchronisation.h"

namespace vm::config {

TServiceFolderLock::TServiceFolderLock(TFolderWork aWork) {
  if (!Take(aWork)) throw EServiceRunning(RunningRefusal(aWork));
}

TServiceFolderLock::~TServiceFolderLock() {
  // The service's mutex goes first: while Dalewright holds it, the work's mutex tells why.
  if (fServiceMutex && fServiceMutex->Acquired()) fServiceMutex->Release();
  fServiceMutex.reset();
  fWorkMutex.reset();
}

std::unique_ptr<TServiceFolderLock> TServiceFolderLock::TryTake(TFolderWork aWork) {
  // The default constructor is private, out of reach of make_unique.
  std::unique_ptr<TServiceFolderLock> lock(new TServiceFolderLock());
  if (!lock->Take(aWork)) return nullptr;
  return lock;
}

bool TServiceFolderLock::Take(TFolderWork aWork) {
  fWorkMutex = std::make_unique<TNamedMutex>(FolderWorkInfo(aWork).MutexName);
  // The work's mutex is opened before the service's is taken, so that whoever finds the latter
  // held can already see the reason.
  fServiceMutex = std::make_unique<TNamedMutex>(kKerndaleMutexName);
  if (fServiceMutex->TryAcquire()) return true;
  fServiceMutex.reset();
  fWorkMutex.reset();
  return false;
}

std::string TServiceFolderLock::RunningRefusal(TFolderWork aWork) {
  switch (aWork) {
    case TFolderWork::Backup: return "The Kerndale is running. Stop it before a backup is created.";
    case TFolderWork::Restore: return "The Kerndale is running. Stop it before a backup is restored.";
    case TFolderWork::Move: return "The Kerndale is running. Stop it before its files are moved.";
  }
  return {};
}

}  // namespace vm::config
