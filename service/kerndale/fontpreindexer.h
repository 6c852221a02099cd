#pragma once
// The pre-indexer: between the font locator and the resource grabber. Files the database already
// knows (same folder, upper-case name, size and times) only get their touched stamp and available
// flag refreshed; unknown and changed files go on to the grabber; folder notifications become the
// final mark on the folder's row. See fontpreindexer/pool.h for the threads.
#include <memory>

#include "service/kerndale/fontindexer/indexdata.h"
#include "service/kerndale/fontpreindexer/pool.h"
#include "service/kerndale/modules.h"

namespace vm {

class TCycleManager;
class TFontPreIndexerStatus;
class TResourceGrabber;

VM_EXCEPTION(EFontPreIndexerException, EKerndaleModuleException);

class TFontPreIndexer : public TKerndaleModule {
  VM_CLASS(TFontPreIndexer, EFontPreIndexerException)
  std::string_view LogTagName() const override { return "Modules.FontPreIndexer"; }

  explicit TFontPreIndexer(TKerndaleInstance& aService);
  TFontPreIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TFontPreIndexer() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests).
  void SetServiceObjects(TResourceGrabber* aResGrabber, TCycleManager* aCycleManager);

  // One file; ownership passes.
  void AddFontIndexData(std::unique_ptr<TFontIndexData> aIndexData);
  // A batch from a locator provider: the index data pass, the list object stays the caller's
  // (emptied).
  void AddFontIndexData(TFontIndexDataList& aIndexData);

  TFontPreIndexerPool& Pool() { return *fPool; }
  TFontPreIndexerStatus* Status() const { return fStatus.get(); }

 private:
  TResourceGrabber* fResGrabber = nullptr;
  TCycleManager* fCycleManager = nullptr;
  std::unique_ptr<TFontPreIndexerStatus> fStatus;
  std::unique_ptr<TFontPreIndexerPool> fPool;
};

}  // namespace vm
