#pragma once
// The statistics worker: recomputes the active-font and available-font counts whenever woken and
// publishes them in the cycle manager's status report.
#include <atomic>
#include <memory>

#include "common/threading/threadex.h"
#include "platform/event.h"
#include "service/kerndale/main.h"

namespace vm {

class TDBConnection;
class TDBQuery;
class TFontStatisticsStatus;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EStatisticsWorkerException, Exception);

class TStatisticsWorkerThread : public TThreadEx {
  VM_CLASS(TStatisticsWorkerThread, EStatisticsWorkerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.StatisticsModule.Worker"; }

  explicit TStatisticsWorkerThread(TMREWSynchronizer* aSync);
  ~TStatisticsWorkerThread() override;

  void Refresh() { fWakeEvent.Set(); }
  void SetStatusObj(TFontStatisticsStatus* aStatus) { fStatus.store(aStatus); }
  // Updates completed (tests wait on it), and the last figures.
  uint32_t Updates() const { return fUpdates.load(); }
  int32_t ActiveCount() const { return fActive.load(); }
  int32_t FontCount() const { return fFonts.load(); }
  void UpdateStatistics();

 protected:
  void Execute() override;
  void TerminatedSet() override { fWakeEvent.Set(); }

 private:
  platform::Event fWakeEvent{false, false};
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBQuery> fSelFontCount, fSelActiveCount;
  std::atomic<TFontStatisticsStatus*> fStatus{nullptr};
  std::atomic<uint32_t> fUpdates{0};
  std::atomic<int32_t> fActive{0}, fFonts{0};
};

}  // namespace vm
