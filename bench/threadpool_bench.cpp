// Thread-pool job throughput: jobs added, run and collected per second.
#include <benchmark/benchmark.h>

#include <atomic>

#include "common/threading/threadpool.h"

namespace {

// Does no work, so a batch's time is the cost of allocating, queueing, running and freeing jobs.
class EmptyJob : public vm::TPoolJob {
 public:
  void Execute(uint32_t) override {}
};

class CountingPool : public vm::TThreadPool {
 public:
  explicit CountingPool(uint32_t aSize) : TThreadPool(aSize, 0, "CountingPool") {}
  // Shut down here, while done and the overrides still exist; the base destructor would run after
  // they are gone.
  ~CountingPool() override { Shutdown(); }
  vm::platform::Event done{false, false};

 protected:
  // Frees the jobs the benchmark allocates with new; the benchmark itself deletes none.
  void FreeJob(vm::TPoolJob* aJob) override { delete aJob; }
  void PoolFinished() override { done.Set(); }
};

void BM_ThreadPoolThroughput(benchmark::State& state) {
  const auto workers = static_cast<uint32_t>(state.range(0));
  constexpr int kJobs = 1000;
  auto pool = vm::TThreadEx::Create<CountingPool>(workers);
  for (auto _ : state) {
    std::vector<vm::TPoolJob*> jobs;
    for (int i = 0; i < kJobs; ++i) jobs.push_back(new EmptyJob);
    pool->AddJobs(jobs);
    pool->StartPool();
    pool->done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
}
// Wall time is used because the jobs run on the pool's threads.
BENCHMARK(BM_ThreadPoolThroughput)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
