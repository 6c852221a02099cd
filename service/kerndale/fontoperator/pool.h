#pragma once
// The font operator's pool: exactly one worker, so font operations never overlap and each sees the
// registry, the active cache and the database as the previous one left them. Jobs run in the order
// in which they were inserted. While operations are queued or run, the installed-fonts monitor is
// paused; after a job with a success the font status module is asked for a font-change broadcast
// tagged with the operation id.
#include <atomic>
#include <memory>

#include "common/threading/threadpool.h"
#include "service/kerndale/fontoperator/activecache.h"
#include "service/kerndale/fontoperator/jobdata.h"

namespace vm {

VM_EXCEPTION(EFontOperatorPoolException, Exception);

class TFontOperatorPool : public TThreadPool {
  VM_CLASS(TFontOperatorPool, EFontOperatorPoolException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.FontOperator.Pool"; }

  TFontOperatorPool(TKerndaleInstance& aService, uint32_t aPoolSize, int32_t aPriority);
  TFontOperatorPool(TMREWSynchronizer* aSync, uint32_t aPoolSize, int32_t aPriority);
  ~TFontOperatorPool() override;

  void Init(TFontOperatorInitObject& aInitData);
  int32_t OperationId() const { return fOperationId.load(); }
  TFontOperatorJobDataList& JobData() { return *fJobData; }
  TFontOperatorActiveCache& ActiveCache() { return *fActiveCache; }
  // Jobs finished since the start (tests wait on it).
  uint32_t JobsFinished() const { return fJobsFinished.load(); }

 protected:
  bool JobCanStart(TPoolJob* aJob) override;
  void FreeJob(TPoolJob* aJob) override;
  void PoolStarted() override;
  void PoolFinished() override;

 private:
  std::unique_ptr<TFontOperatorActiveCache> fActiveCache;
  std::unique_ptr<TFontOperatorJobDataList> fJobData;
  TFontOperatorStatus* fStatus = nullptr;
  TFontStatusMonitor* fStatusMonitor = nullptr;
  std::atomic<int32_t> fOperationId{0};
  std::atomic<uint32_t> fJobsFinished{0};
};

}  // namespace vm
