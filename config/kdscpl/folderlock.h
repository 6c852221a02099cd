#pragma once
// Dalewright's hold on the service's files while it backs them up, restores a backup or moves them:
// the service's own single-instance mutex, taken, and the mutex of the work, open, for as long as
// the object lives (service/kerndale/folderwork.h), so that the service cannot start meanwhile and,
// asked to, says why. The kernel gives both back should Dalewright die.
#include <memory>
#include <string>

#include "common/utils/exceptions.h"
#include "service/kerndale/folderwork.h"

namespace vm {
class TNamedMutex;
}

namespace vm::config {

// The service (or another program holding its mutex) runs; the text says what to do.
VM_EXCEPTION(EServiceRunning, Exception);

class TServiceFolderLock {
 public:
  // Takes the hold for aWork; raises EServiceRunning with RunningRefusal(aWork) when the
  // service's mutex is held elsewhere.
  explicit TServiceFolderLock(TFolderWork aWork);
  ~TServiceFolderLock();
  TServiceFolderLock(const TServiceFolderLock&) = delete;
  TServiceFolderLock& operator=(const TServiceFolderLock&) = delete;

  // The hold for aWork, or null when the service's mutex is held elsewhere.
  static std::unique_ptr<TServiceFolderLock> TryTake(TFolderWork aWork);

  // "The Kerndale is running. Stop it before a backup is created." and the like.
  static std::string RunningRefusal(TFolderWork aWork);

 private:
  TServiceFolderLock() = default;
  bool Take(TFolderWork aWork);

  std::unique_ptr<TNamedMutex> fWorkMutex;     // open, never owned
  std::unique_ptr<TNamedMutex> fServiceMutex;  // owned while the object lives
};

}  // namespace vm::config
