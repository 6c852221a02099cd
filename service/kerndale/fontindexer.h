#pragma once
// The indexer module: owns the indexer pool (fontindexer/pool.h), gives it the modules it needs,
// keeps the indexer's status report, and takes index data from the resource grabber: located files
// with their contents (AddFontIndexData) and stored collections read back from the vault
// (AddFontReIndexData). It attaches itself to the grabber when it loads. Each time an indexing
// cycle is complete, and once the modules have started unless a library is due to be refreshed
// (the end of its cycle does it then), its pool reclaims the vault entries no font uses, in the
// background on the pool's writer.
#include <memory>

#include "service/kerndale/fontindexer/pool.h"
#include "service/kerndale/modules.h"
#include "service/kerndale/resourcegrabber.h"

namespace vm {

class TChangeNotifier;
class TCycleManager;
class TFontIndexerStatus;
class TFontLocator;
class TResourceManager;

VM_EXCEPTION(EFontIndexerException, EKerndaleModuleException);

class TFontIndexer : public TKerndaleModule, public IFontIndexDataReceiver {
  VM_CLASS(TFontIndexer, EFontIndexerException)
  std::string_view LogTagName() const override { return "Modules.FontIndexer"; }

  explicit TFontIndexer(TKerndaleInstance& aService);
  // With an explicit synchroniser (tests without a running instance).
  TFontIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TFontIndexer() override;

  void Load() override;
  void Start() override;
  void ModulesStarted() override;
  void Stop() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests); aLocator and aGrabber may be null.
  void SetServiceObjects(TCycleManager* aCycleManager, TResourceManager* aResourceManager,
                         TChangeNotifier* aChangeNotifier, TFontLocator* aLocator, TResourceGrabber* aGrabber);

  // A located file; the index data passes to a job (the pointer is emptied) and true is answered,
  // or false when it has no resource records (the caller keeps it) or the pool is stopping. May
  // hold the caller up to 2.5 s while more than 256 MiB of file data wait.
  bool AddFontIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) override;
  // A stored collection read back from the vault (not counted by the memory brake).
  bool AddFontReIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) override;
  void ReserveReadSize(uint64_t aSize, platform::Event* aAbortEvent) override;
  void ReleaseReadSize(uint64_t aSize) override;

  TFontIndexerPool& Pool() { return *fPool; }
  TFontIndexerStatus* Status() const { return fStatus.get(); }

 private:
  // The cycle manager's listener: the cycle is complete.
  void CycleCompleted(uint32_t aCycleId);
  bool Queue(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent, bool aReIndex);

  std::unique_ptr<TFontIndexerPool> fPool;
  std::unique_ptr<TFontIndexerStatus> fStatus;
  TResourceManager* fResourceManager = nullptr;
  TFontLocator* fLocator = nullptr;
  TCycleManager* fCycleManager = nullptr;
  TChangeNotifier* fChangeNotifier = nullptr;
  TResourceGrabber* fGrabber = nullptr;
};

}  // namespace vm
