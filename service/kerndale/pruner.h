#pragma once
// The pruner: removes file records that nothing uses any more and the resource manager's leftover
// cache files. At the service's first start since the machine started it deletes cached file
// records that no installed, loaded or indexed font references and the "*.dat" files directly in
// the cache folder; then, every hour, it deletes unavailable file records untouched for seven days
// that nothing references. Its clock can be replaced (tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/threading/threadex.h"
#include "platform/event.h"
#include "service/kerndale/modules.h"

namespace vm {

class TDBConnection;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EPrunerException, EKerndaleModuleException);

class TPrunerWorker : public TThreadEx {
  VM_CLASS(TPrunerWorker, EPrunerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.Pruner"; }

  static constexpr uint32_t kIntervalMs = 3600000;
  static constexpr int64_t kOutdatedSeconds = 604800;  // seven days

  // Suspended; aCacheFolder is the resource manager's cache folder.
  TPrunerWorker(TMREWSynchronizer& aSync, std::string aCacheFolder);
  ~TPrunerWorker() override;

  // The first-run pruning when aFirstSessionRun, else nothing.
  void PerformInitialPruning(bool aFirstSessionRun);
  void FirstSessionRunPrune();
  void PruneTempCache();
  void PruneCache();
  void PruneResources();

  // Unix seconds now; replaceable before the thread starts.
  std::function<int64_t()> NowUnix;
  uint32_t Passes() const { return fPasses.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::unique_ptr<platform::Event> fWakeEvent;
  std::unique_ptr<TMREWSClient> fSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::string fCacheFolder;
  std::atomic<uint32_t> fPasses{0};
};

class TPruner : public TKerndaleModule {
  VM_CLASS(TPruner, EPrunerException)
  std::string_view LogTagName() const override { return "Modules.Pruner"; }

  explicit TPruner(TKerndaleInstance& aService);
  ~TPruner() override;

  void Start() override;
  void Stop() override;

  TPrunerWorker& Worker() { return *fWorker; }

 private:
  std::unique_ptr<TPrunerWorker> fWorker;
};

}  // namespace vm
