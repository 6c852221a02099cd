/*
 * Ties the library worker's thread to the module's life: the constructor requires the main
 * database synchroniser, Load hands over the other modules, and Stop joins the thread before
 * Unload drops the pointers it works with.
 */
#include "service/kerndale/librarymanager.h"

#include "service/db.h"

namespace vm {

TLibraryManager::TLibraryManager(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  if (aService.MainDBSync() == nullptr) RaiseError("Create: The main database synchroniser does not exist");
  fWorker = TThreadEx::Create<TLibraryWorker>(*aService.MainDBSync());
}

TLibraryManager::~TLibraryManager() { fWorker.reset(); }

void TLibraryManager::Load() { fWorker->Initialize(Service()); }

void TLibraryManager::ModulesStarted() { fWorker->Start(); }

void TLibraryManager::Stop() {
  fWorker->Terminate();
  fWorker->WaitFor(INFINITE);
}

void TLibraryManager::Unload() { fWorker->Finalize(); }

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_librarymanager, vm::TLibraryManager, vm::kmsLibraryManager)
