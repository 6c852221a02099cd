// Cost of an uncontended read through the multi-reader, exclusive-writer synchroniser (BeginRead
// and EndRead on an idle synchroniser: one round trip through the arbiter thread).
#include <benchmark/benchmark.h>

#include "common/threading/mrewsync.h"

namespace {

void BM_MREWUncontendedRead(benchmark::State& state) {
  auto sync = vm::TThreadEx::Create<vm::TMREWSynchronizer>("Bench");
  auto client = sync->NewClient("reader");
  for (auto _ : state) {
    client->BeginRead(127, 20);
    client->EndRead();
  }
}
BENCHMARK(BM_MREWUncontendedRead);

void BM_MREWNestedRead(benchmark::State& state) {
  auto sync = vm::TThreadEx::Create<vm::TMREWSynchronizer>("Bench");
  auto client = sync->NewClient("reader");
  client->BeginRead(127, 20);
  for (auto _ : state) {
    client->BeginRead(127, 20);
    client->EndRead();
  }
  client->EndRead();
}
BENCHMARK(BM_MREWNestedRead);

}  // namespace

BENCHMARK_MAIN();
