#pragma once
// The resource grabber: reads the bytes of the files to be indexed through the grab procedure of
// the provider that found them, on four workers, and hands each file to the indexer on the pool's
// dispatcher, one at a time, in completion order. The indexer may hold the dispatcher while it
// carries too much file data, so at most four further files are read meanwhile.
//
// The indexer is reached through IFontIndexDataReceiver, which the indexer module implements and
// attaches with AttachIndexer (from its Load). Until one is attached, located files wait here,
// unread.
//
// A refused file does not end indexing: a file without resources is dropped alone; any other
// refusal (the indexer stopping) drops the rest of the current busy period, and the next files
// added afterwards are grabbed again.
#include <atomic>
#include <memory>
#include <mutex>

#include "common/threading/threadpool.h"
#include "platform/event.h"
#include "service/kerndale/fontindexer/indexdata.h"
#include "service/kerndale/modules.h"

namespace vm {

class TCycleManager;
class TResourceGrabberStatus;
class TResourceGrabberPool;

VM_EXCEPTION(EResourceGrabberException, EKerndaleModuleException);

// What the grabber needs of the indexer.
class IFontIndexDataReceiver {
 public:
  virtual ~IFontIndexDataReceiver() = default;
  // Takes aIndexData (and empties the pointer) and answers true; or refuses it (stopping, or no
  // resource information) with false, leaving it with the caller. May block while the receiver
  // holds too much data; aAbortEvent (may be null) is set when the grabber goes away.
  virtual bool AddFontIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) = 0;
  virtual bool AddFontReIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) = 0;
  // A file of aSize bytes is about to be read for AddFontIndexData: the receiver counts it against
  // what it may hold and may block the reader meanwhile. ReleaseReadSize gives the amount back
  // once the file was handed over (or was not).
  virtual void ReserveReadSize(uint64_t /*aSize*/, platform::Event* /*aAbortEvent*/) {}
  virtual void ReleaseReadSize(uint64_t /*aSize*/) {}
};

class TResourceGrabberJob : public TPoolJob {
  VM_CLASS(TResourceGrabberJob, EResourceGrabberException)
  TResourceGrabberJob(TResourceGrabberPool& aPool, std::unique_ptr<TFontIndexData> aIndexData)
      : fPool(aPool), fIndexData(std::move(aIndexData)) {}
  ~TResourceGrabberJob() override;
  void Execute(uint32_t aWorkerId) override;

  TResourceGrabberPool& fPool;
  std::unique_ptr<TFontIndexData> fIndexData;
  bool fGrabResult = false;
  // Bytes reserved with the indexer before the read, and the indexer they were reserved with.
  uint64_t fReserved = 0;
  IFontIndexDataReceiver* fReservedWith = nullptr;
};

// A re-index request (its index data carry their own grab procedure).
class TVaultGrabberJob : public TResourceGrabberJob {
  VM_CLASS(TVaultGrabberJob, EResourceGrabberException)
  using TResourceGrabberJob::TResourceGrabberJob;
};

class TResourceGrabberPool : public TThreadPool {
  VM_CLASS(TResourceGrabberPool, EResourceGrabberException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.ResourceGrabber.Pool"; }

  static constexpr uint32_t kPoolSize = 4;
  static constexpr uint32_t kReIndexYieldJobs = 400;
  static constexpr uint32_t kReIndexYieldMs = 100;

  TResourceGrabberPool();
  ~TResourceGrabberPool() override;

  void SetServiceModules(TResourceGrabberStatus* aStatus, IFontIndexDataReceiver* aIndexer);
  IFontIndexDataReceiver* Indexer() const { return fIndexer.load(); }
  bool Aborting() const { return fAborting.load(); }
  platform::Event& AbortEvent() { return *fAbortEvent; }

 protected:
  bool JobCanStart(TPoolJob* aJob) override;
  void FreeJob(TPoolJob* aJob) override;
  // Active from the moment files are added, so that the cycle never looks idle between the
  // pre-indexer handing files over and this pool's dispatcher taking them.
  void PoolActivated() override;
  void PoolStarted() override;
  void PoolFinished() override;

 private:
  std::atomic<IFontIndexDataReceiver*> fIndexer{nullptr};
  TResourceGrabberStatus* fStatus = nullptr;
  std::unique_ptr<platform::Event> fAbortEvent;
  std::atomic<bool> fAborting{false};
};

class TResourceGrabber : public TKerndaleModule {
  VM_CLASS(TResourceGrabber, EResourceGrabberException)
  std::string_view LogTagName() const override { return "Modules.ResourceGrabber"; }

  explicit TResourceGrabber(TKerndaleInstance& aService);
  ~TResourceGrabber() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests).
  void SetServiceObjects(TCycleManager* aCycleManager);
  // Connects the indexer (null disconnects); files that waited for it are queued now.
  void AttachIndexer(IFontIndexDataReceiver* aIndexer);

  void AddFontIndexData(std::unique_ptr<TFontIndexData> aIndexData);
  // The index data pass; the list object stays the caller's (emptied).
  void AddFontIndexData(TFontIndexDataList& aIndexData);
  void AddFontReIndexData(std::unique_ptr<TFontIndexData> aIndexData);

  TResourceGrabberPool& Pool() { return *fPool; }
  // Files waiting for an indexer (diagnostics, tests).
  size_t WaitingCount();

 private:
  TCycleManager* fCycleManager = nullptr;
  std::unique_ptr<TResourceGrabberStatus> fStatus;
  std::unique_ptr<TResourceGrabberPool> fPool;
  std::mutex fIndexerLock;  // guards fIndexer and fWaiting
  IFontIndexDataReceiver* fIndexer = nullptr;
  std::vector<std::pair<std::unique_ptr<TFontIndexData>, bool>> fWaiting;  // (data, re-index)
};

}  // namespace vm
