// Dalewright's backup of the service's folders (the copy worker, in chunks with progress, each copy
// synced to the device, then the record of every file with its size and the checksum taken as it
// was copied, synced, and the folders synced; its end reported to the main thread as the dialog's
// event loop receives it) beside `cp -a` of the same folders followed by `sync` of every file and
// folder it made (the same work: a backup is durable when it reports success), round by round in
// the same run; after the runs it prints the backup's time over cp's (target:
// at most 1.2). The vault's size is VELMORA_BENCH_VAULT_MB megabytes (256 unless set; 1024 for
// the full figure), in files of 64 MB, beside two small databases and the service's first
// archive: 512 MB reserved, sparse, holding 8 MB (both copies keep it sparse). Each round's copy
// is removed and the disks are synced after its timing, so that no round pays for another's
// write-back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
#include "config/kdscpl/copythread.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/servicefolders.h"
#include "platform/testsupport/process.h"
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

// The copy's files written back and gone, outside the time.
void Clear(const fs::path& aTarget) {
  fs::remove_all(aTarget);
  if (std::system("sync") != 0) throw vm::bench::ERoundFailed("sync failed");
}

// The backup, timed from the worker's start to its end as the main thread hears of it.
double Backup() {
  const fs::path target = gBase / "backup";
  const std::unique_ptr<vm::config::TFileCopyThread> backup = vm::config::NewBackupWorker();
  vm::config::TFileCopyThread& worker = *backup;
  vm::config::AddBackupJobs(worker, gBase / "live" / "data", gBase / "live" / "vault", target);
  bool finished = false;
  worker.SetOnFinished([&](vm::app::TProgressThreadEx*, vm::app::TProgressThreadState, const std::string&) { finished = true; });
  const double ms = vm::bench::TimeMs([&] {
    worker.Start();
    // Serves the worker's progress calls and its end as soon as they are queued, as the dialog's
    // event loop does: the wait ends with the end's call, not on a poll.
    while (!finished) vm::platform::CheckSynchronize(60000);
  });
  worker.WaitFor();
  if (worker.FinishedState() != vm::app::TProgressThreadState::tfCompleted) throw vm::bench::ERoundFailed("backup failed");
  Clear(target);
  return ms;
}

double CpA() {
  const fs::path target = gBase / "backup";
  fs::create_directories(target);
  int status = -1;
  const double ms = vm::bench::TimeMs([&] {
    // Waited for in the system's wait for its end, without a poll; then every file and folder the
    // copy made is synced, as the backup syncs its own.
    vm::testing::TestProcess cp({"/bin/sh", "-c", "cp -a \"$1\" \"$2\" \"$3\" && sync \"$3\"/*/* \"$3\"/* \"$3\"", "sh",
                                 (gBase / "live" / "data").string(), (gBase / "live" / "vault").string(), target.string()},
                                {});
    status = cp.Wait();
  });
  if (status != 0) throw vm::bench::ERoundFailed("cp failed");
  Clear(target);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  vm::platform::SetMainThreadId(vm::platform::CurrentThreadId());
  MakeFolders();
  vm::bench::TComparison c;
  c.Label = "backup of the service's folders (target at most 1.2)";
  c.EngineName = "backup";
  c.PeerName = "cp -a, sync";
  c.Kind = vm::bench::TRatioKind::EngineOverPeer;
  c.Rounds = 5;
  c.Engine = Backup;
  c.Peer = CpA;
  vm::bench::Compare("BM_DalewrightBackup", std::move(c));
  const int result = vm::bench::RunComparisons(argc, argv);
  fs::remove_all(gBase);
  return result;
}
