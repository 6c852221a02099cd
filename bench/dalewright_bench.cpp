// Dalewright's backup of the service's folders (the copy worker, in chunks with progress, then the
// record of every file with its SHA-512) beside the system's tools doing the same work in the same
// run: `cp -a` of the folders, and `cp -a` followed by `sha512sum` of the copies; the ratios are
// printed at the end (target: at most 1.2 against the tools that do the same work). The vault's
// size is VELMORA_BENCH_VAULT_MB megabytes (256 unless set; 1024 for the full figure), in files of
// 64 MB, beside two small databases and the service's first archive: 512 MB reserved, sparse,
// holding 8 MB (both copies keep it sparse).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
#include "config/kdscpl/copythread.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/servicefolders.h"
#include "platform/thread.h"

namespace {

namespace fs = std::filesystem;

fs::path gBase;

void MakeFile(const fs::path& aFile, size_t aBytes) {
  std::ofstream out(aFile, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (size_t done = 0; done < aBytes; done += block.size()) {
    block[0] = static_cast<char>(done >> 20);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), aBytes - done)));
  }
}

void MakeFolders() {
  const char* mb = std::getenv("VELMORA_BENCH_VAULT_MB");
  const size_t vaultMb = mb ? std::strtoul(mb, nullptr, 10) : 256;
  gBase = fs::temp_directory_path() / ("dalewright-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(gBase / "live" / "data");
  fs::create_directories(gBase / "live" / "vault");
  MakeFile(gBase / "live" / "data" / "fonts.db3", 8 << 20);
  MakeFile(gBase / "live" / "data" / "views.db3", 1 << 20);
  for (size_t i = 0, left = vaultMb; left > 0; ++i) {
    const size_t part = std::min<size_t>(left, 64);
    MakeFile(gBase / "live" / "vault" / ((i == 0 ? std::string("vault") : "vault" + std::to_string(i)) + ".vlt"),
             part << 20);
    left -= part;
  }
  const fs::path reserved = gBase / "live" / "vault" / "vault000.vlt";
  MakeFile(reserved, 8 << 20);
  fs::resize_file(reserved, 512 << 20);
}

void Backup(const fs::path& aTarget, benchmark::State* aState) {
  vm::config::TFileCopyThread worker("Backup");
  vm::config::AddBackupJobs(worker, gBase / "live" / "data", gBase / "live" / "vault", aTarget);
  worker.Start();
  // Serves the worker's progress calls as soon as they are queued, as the dialog's event loop
  // does, so the copy never stands waiting on this thread.
  while (!worker.Finished()) vm::platform::CheckSynchronize(50);
  worker.WaitFor();
  if (worker.FinishedState() != vm::app::TProgressThreadState::tfCompleted && aState) aState->SkipWithError("backup failed");
}

void BM_DalewrightBackup(benchmark::State& aState) {
  for (auto _ : aState) {
    const fs::path target = gBase / "backup";
    Backup(target, &aState);
    aState.PauseTiming();
    fs::remove_all(target);
    aState.ResumeTiming();
  }
}
BENCHMARK(BM_DalewrightBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpA(benchmark::State& aState) {
  for (auto _ : aState) {
    const fs::path target = gBase / "backup";
    fs::create_directories(target);
    const std::string command = "cp -a '" + (gBase / "live" / "data").string() + "' '" +
                                (gBase / "live" / "vault").string() + "' '" + target.string() + "'";
    if (std::system(command.c_str()) != 0) aState.SkipWithError("cp failed");
    aState.PauseTiming();
    fs::remove_all(target);
    aState.ResumeTiming();
  }
}
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpAAndSha512sum(benchmark::State& aState) {
  for (auto _ : aState) {
    const fs::path target = gBase / "backup";
    fs::create_directories(target);
    const std::string command = "cp -a '" + (gBase / "live" / "data").string() + "' '" +
                                (gBase / "live" / "vault").string() + "' '" + target.string() + "' && cd '" +
                                target.string() + "' && sha512sum data/* vault/* > backup.sums";
    if (std::system(command.c_str()) != 0) aState.SkipWithError("cp or sha512sum failed");
    aState.PauseTiming();
    fs::remove_all(target);
    aState.ResumeTiming();
  }
}
BENCHMARK(BM_CpAAndSha512sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vm::platform::SetMainThreadId(vm::platform::CurrentThreadId());
  benchmark::Initialize(&argc, argv);
  MakeFolders();
  // The new files' write-back and the page cache's first growth would otherwise fall on
  // whichever copy runs first: one untimed backup first, then all written back.
  Backup(gBase / "warm-up", nullptr);
  fs::remove_all(gBase / "warm-up");
  if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
  vm::bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Time("BM_DalewrightBackup"), copy = reporter.Time("BM_CpA"),
               same = reporter.Time("BM_CpAAndSha512sum");
  if (ours > 0 && copy > 0) std::printf("backup / cp -a: %.2fx (the backup also records its files)\n", ours / copy);
  if (ours > 0 && same > 0) std::printf("backup / cp -a and sha512sum: %.2fx (target at most 1.2x)\n", ours / same);
  fs::remove_all(gBase);
  benchmark::Shutdown();
  return 0;
}
