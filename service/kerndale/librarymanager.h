#pragma once
// The library manager: the module through which clients manage font libraries (the folders whose
// fonts the service indexes). It owns the library worker (kerndale/librarymanager/worker.h), passes
// every operation to it and ties the worker's thread to the module's life: the thread starts when
// every module has started and ends before any module unloads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/kerndale/librarymanager/worker.h"
#include "service/kerndale/modules.h"

namespace vm {

class TDBResultSet;

VM_EXCEPTION(TLibraryManagerException, EKerndaleModuleException);

class TLibraryManager : public TKerndaleModule {
  VM_CLASS(TLibraryManager, TLibraryManagerException)
  std::string_view LogTagName() const override { return "Modules.LibraryManager"; }

  explicit TLibraryManager(TKerndaleInstance& aService);
  ~TLibraryManager() override;

  void Load() override;
  void ModulesStarted() override;
  void Stop() override;
  void Unload() override;

  std::unique_ptr<TDBResultSet> ListEntries() { return fWorker->ListEntries(); }
  // aRequester: the user asking (TLibraryWorker::AddEntry).
  void AddEntry(const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                std::optional<uint32_t> aRequester = std::nullopt) {
    fWorker->AddEntry(aPath, aFlags, aInterval, aRequester);
  }
  void ModEntry(int32_t aLibraryIndex, const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                std::optional<uint32_t> aRequester = std::nullopt) {
    fWorker->ModEntry(aLibraryIndex, aPath, aFlags, aInterval, aRequester);
  }
  void RemoveEntry(int32_t aLibraryIndex) { fWorker->RemoveEntry(aLibraryIndex); }
  void RefreshLibraryEntry(int32_t aLibraryIndex) { fWorker->RefreshItem(aLibraryIndex); }
  void RefreshFullLibrary() { fWorker->RefreshAllItems(); }
  void ConvertEntryToGroups(int32_t aLibraryIndex) { fWorker->FilePathIdToGroups(aLibraryIndex); }
  void ProviderAvail(char aProvider) { fWorker->ProviderAvail(aProvider); }
  void ProviderLost(char aProvider) { fWorker->ProviderLost(aProvider); }

  TLibraryWorker& Worker() const { return *fWorker; }

 private:
  std::unique_ptr<TLibraryWorker> fWorker;
};

}  // namespace vm
