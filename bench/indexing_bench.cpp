// The indexing road over real folders, from an empty database until the cycle is complete: the
// file-system locator, the pre-indexer, the resource grabber, the indexer pool with its storage,
// the resource manager and the vault (every file hashed, analysed, stored and archived).
//
// The peers, in the same run and over the same folder, are the two jobs the service must do
// before it stores and archives anything: `fc-scan` (every face read) and `sha512sum` (every file
// hashed), once one after the other and once each 16 processes at a time (32 files a process).
// The service and the peers run in turn every round (VELMORA_BENCH_ROUNDS, 3 by default), each
// service run from a fresh root; each round prints the peers' time over the service's, and the
// end the minimum and median of both ratios (targets: 2.0 over the two one after the other, 1.0
// over the two 16 at a time). `fc-cache --really-force` is printed for information only: its
// wall time includes a fixed pause after it writes its cache.
//
// BM_IndexSystemFonts indexes a private copy of /usr/share/fonts. BM_IndexSystemFontsFromStart
// has the real service program index such a copy from its start: a root of its own, installed and
// started once, gets a library row for the copy that is due to be refreshed; each round starts
// `kerndale /foreground` on a fresh such root and ends when the service's database holds a row for
// every file (read every 20 ms through the sqlite3 program), beside fc-scan then sha512sum over
// the same copy (target: the service 1.5 times as fast). BM_IndexDistinctCorpus indexes
// 16 copies of every TrueType, OpenType and collection file of /usr/share/fonts, each copy made
// distinct by the creation date in its 'head' tables (about 5,800 files that are all stored), and
// prints the time at a quarter, half and all of the files (a linear road keeps the second half as
// fast as the first). Both print the peak resident memory of the indexing (limit: the indexer's
// 256 MiB brake plus 64 MiB), and the rate at which the vault stored and synced its bytes over the
// service's time beside `dd conv=fdatasync` writing as many bytes to the same disk right after the
// service's run (target: the vault at least 80% of dd's rate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchservice.h"
#include "common/filesystem.h"
#include "common/threading/mrewsync.h"
#include "common/utils/strings.h"
#include "platform/heap.h"
#include "platform/testsupport/fontcorpus.h"
#include "platform/testsupport/process.h"
#include "service/db.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/fontlocators/filesystem.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontindexer.h"
#include "service/kerndale/fontlocator.h"
#include "service/kerndale/fontpreindexer.h"
#include "service/kerndale/main.h"
#include "service/kerndale/resourcegrabber.h"
#include "service/kerndale/resourcemanager.h"
#include "service/kerndale/resourcevault.h"

using namespace vm;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Quote(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double Seconds(Clock::time_point aFrom) { return std::chrono::duration<double>(Clock::now() - aFrom).count(); }

// The process's peak resident memory in MiB; ResetPeakRss starts a new peak from the current
// resident size, so that a phase is measured without what came before it.
long PeakRssMiB() { return static_cast<long>(vm::platform::PeakResidentMemory() >> 20); }
long RssMiB() { return static_cast<long>(vm::platform::ResidentMemory() >> 20); }
void ResetPeakRss() { vm::platform::ResetPeakResidentMemory(); }

// A root of its own with the service's databases at their current versions, made afresh for each
// benchmark. Every benchmark uses the same name: the service fixes its folders at their first use
// in a process, so a root of another name would leave the service's files behind.
class TBenchRoot {
 public:
  explicit TBenchRoot(const std::string& aName) {
    Path = fs::temp_directory_path() / (aName + "." + std::to_string(getpid()));
    fs::remove_all(Path);
    fs::create_directories(Path);
    setenv("VELMORA_ROOT", Path.c_str(), 1);
    if (!TSQLite3ModuleLoader::Loaded()) TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary);
    std::string error;
    Ok = CreateBaseDatabases() == 3 &&
         TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error) == dbcOk &&
         TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error) == dbcOk;
    Error = error;
  }
  ~TBenchRoot() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
  bool Ok = false;
  std::string Error;
};

// The modules of the indexing road, as the service wires them.
class TRoad {
 public:
  TRoad() {
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fCycles = std::make_unique<TCycleManager>(fInstance);
    fNotifier = std::make_unique<TChangeNotifier>(fInstance);
    TResourceVaultOptions options = TResourceVault::ServiceOptions();
    options.OnFatalError = [](const std::string& aText, TVMKDSErrorCode) {
      std::fprintf(stderr, "vault: %s\n", aText.c_str());
    };
    fVault = std::make_unique<TResourceVault>(fInstance, options);
    fVault->Start();
    fResMan = std::make_unique<TResourceManager>(fInstance, fSync.get(), CacheFolder());
    fResMan->SetVault(fVault.get());
    fGrabber = std::make_unique<TResourceGrabber>(fInstance);
    fGrabber->SetServiceObjects(fCycles.get());
    fIndexer = std::make_unique<TFontIndexer>(fInstance, fSync.get());
    fIndexer->SetServiceObjects(fCycles.get(), fResMan.get(), fNotifier.get(), nullptr, fGrabber.get());
    fGrabber->Start();
    fIndexer->Start();
    fPre = std::make_unique<TFontPreIndexer>(fInstance, fSync.get());
    fPre->SetServiceObjects(fGrabber.get(), fCycles.get());
    fPre->Start();
    TFontLocator::RegisterProvider(TFontLocatorProviderClass::Of<TFileSystemProvider>());
    fLocator = std::make_unique<TFontLocator>(fInstance, fSync.get());
    fLocator->SetServiceObjects(fPre.get(), fCycles.get());
    fLocator->Start();
    fConn = TMainDBMgr::NewConnection("bench");
  }
  ~TRoad() {
    fConn->Disconnect();
    fLocator->Stop();
    fLocator->Unload();
    fLocator.reset();
    TFontLocator::UnregisterProvider(TFontLocatorProviderClass::Of<TFileSystemProvider>());
    fPre->Stop();
    fGrabber->Stop();
    fIndexer->Stop();
    fPre->Unload();
    fGrabber->Unload();
    fIndexer->Unload();
    fPre.reset();
    fGrabber.reset();
    fIndexer.reset();
    fResMan.reset();
    fVault->Stop();
    fVault.reset();
    fNotifier.reset();
    fCycles.reset();
    fSync.reset();
  }

  void Index(const fs::path& aFolder) { fLocator->IndexDirectory(aFolder.string() + "/", false, true, false, false, 1); }

  // Nothing is located, looked up, grabbed or indexed any more and every batch is committed.
  bool Idle() {
    return fLocator->Providers()[0]->PendingCount() == 0 && fPre->Pool().JobCount() == 0 &&
           fGrabber->Pool().JobCount() == 0 && fIndexer->Pool().Idle() && !fCycles->CycleActive();
  }

  std::string Trace() {
    return "located pending " + std::to_string(fLocator->Providers()[0]->PendingCount()) + ", pre-indexer jobs " +
           std::to_string(fPre->Pool().JobCount()) + ", grabber jobs " + std::to_string(fGrabber->Pool().JobCount()) +
           ", indexer jobs waiting " + std::to_string(fIndexer->Pool().JobCount()) + " of " +
           std::to_string(fIndexer->Pool().PendingJobs()) + " pending, indexer idle " + std::to_string(fIndexer->Pool().Idle()) + ", cycle active " +
           std::to_string(fCycles->CycleActive()) + ", files stored " + std::to_string(Files()) + ", faces " +
           std::to_string(Faces());
  }

  int64_t Count(const char* aSQL) {
    auto rs = fConn->NewResultSet();
    TDBRow* row = nullptr;
    if (!fConn->Query(aSQL, rs.get()) || !rs->FetchRow(row)) return -1;
    return row->FieldByIndex(0)->AsInt64();
  }
  // Files stored (resources rows and error rows) and faces stored.
  int64_t Files() { return Count("SELECT (SELECT COUNT(*) FROM resources) + (SELECT COUNT(*) FROM resources_error)"); }
  int64_t Faces() { return Count("SELECT COUNT(*) FROM fonts_data"); }
  // The bytes of file data the vault stored (every entry's files).
  int64_t VaultBytes() {
    std::unique_ptr<TDBConnection> vault = TVaultDBMgr::NewConnection("bench vault");
    auto rs = vault->NewResultSet();
    TDBRow* row = nullptr;
    const int64_t bytes = vault->Query("SELECT IFNULL(SUM(file_size), 0) FROM files", rs.get()) && rs->FetchRow(row)
                              ? row->FieldByIndex(0)->AsInt64()
                              : -1;
    rs.reset();
    vault->Disconnect();
    return bytes;
  }
  // File data read and waiting for the indexer (held under the memory brake).
  int64_t Queued() { return fIndexer->Pool().QueuedSize(); }
  // The indexer's batches committed so far.
  uint32_t Commits() { return fIndexer->Pool().CommitCount(); }

  // Waits for the cycle to start and to complete (at most aLimit seconds); false on time-out.
  bool WaitComplete(double aLimit, const std::function<void()>& aTick = {}) {
    const auto start = Clock::now();
    const uint32_t firstCycle = fCycles->CycleId();
    while (Seconds(start) < aLimit) {
      if (aTick) aTick();
      if ((fCycles->CycleId() != firstCycle || Seconds(start) > 1) && Idle()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TCycleManager> fCycles;
  std::unique_ptr<TChangeNotifier> fNotifier;
  std::unique_ptr<TResourceVault> fVault;
  std::unique_ptr<TResourceManager> fResMan;
  std::unique_ptr<TResourceGrabber> fGrabber;
  std::unique_ptr<TFontIndexer> fIndexer;
  std::unique_ptr<TFontPreIndexer> fPre;
  std::unique_ptr<TFontLocator> fLocator;
  std::unique_ptr<TDBConnection> fConn;
};

// The peer's programs over aFolder with a font configuration and cache folder of their own.
class TPeer {
 public:
  TPeer(const fs::path& aWork, const fs::path& aFolder) : fWork(aWork), fFolder(aFolder) {
    fs::create_directories(aWork / "fc-cache");
    std::ofstream(aWork / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << aFolder.string() << "</dir>\n  <cachedir>" << (aWork / "fc-cache").string()
        << "</cachedir>\n</fontconfig>\n";
  }

  // fc-scan over the folder, or over its files 16 processes at a time (32 files each) when
  // aSixteen; the faces it found, or -1 when it failed.
  int FcScan(double& aSeconds, bool aSixteen) {
    const fs::path out = fWork / (aSixteen ? "fc-scan-16.txt" : "fc-scan.txt");
    const std::string scan = "fc-scan --format '%{index}\\n' ";
    const std::string command = aSixteen ? Files() + " | xargs -0 -P 16 -n 32 " + scan : scan + Quote(fFolder.string());
    if (Run(command + " >" + Quote(out.string()), aSeconds) != 0) return -1;
    std::ifstream in(out);
    int faces = 0;
    for (std::string line; std::getline(in, line);) ++faces;
    return faces;
  }
  // sha512sum over every file below the folder, 16 processes at a time when aSixteen; false when
  // it failed.
  bool Sha512sum(double& aSeconds, bool aSixteen) {
    return Run(Files() + " | xargs -0 " + (aSixteen ? "-P 16 -n 32 " : "") + "sha512sum >/dev/null", aSeconds) == 0;
  }
  // fc-cache --really-force; false when it failed.
  bool FcCache(double& aSeconds) {
    return Run("fc-cache --really-force " + Quote(fFolder.string()) + " >/dev/null", aSeconds) == 0;
  }

 private:
  // Lists the folder's files, each name ended by a zero byte.
  std::string Files() const { return "find " + Quote(fFolder.string()) + " -type f -print0"; }
  int Run(const std::string& aCommand, double& aSeconds) {
    // Exported: every program of a pipeline reads the same configuration.
    const std::string command =
        "FONTCONFIG_FILE=" + Quote((fWork / "fonts.conf").string()) + "; export FONTCONFIG_FILE; " + aCommand + " 2>/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    aSeconds = Seconds(start);
    return status;
  }
  fs::path fWork, fFolder;
};

// The time `dd conv=fdatasync` takes to write aBytes (in 4 MiB blocks) to a new file at aPath,
// on the disk the vault was written to; the file is removed again. -1 when dd failed.
double DdSyncedSeconds(const fs::path& aPath, int64_t aBytes) {
  constexpr int64_t kBlock = 4 << 20;
  vm::testing::RunCommand("sync");
  const std::string command = "dd if=/dev/zero of=" + Quote(aPath.string()) + " bs=4M count=" +
                              std::to_string((aBytes + kBlock - 1) / kBlock) + " conv=fdatasync 2>/dev/null";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(start);
  std::error_code ec;
  fs::remove(aPath, ec);
  return status == 0 ? seconds : -1;
}

size_t CountFiles(const fs::path& aFolder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(aFolder))
    if (e.is_regular_file()) ++n;
  return n;
}

// One indexing run of the service's road over a folder, from empty databases until the cycle is
// complete.
struct TEngineRun {
  double Seconds = 0;
  int64_t Files = 0, Faces = 0, MaxQueued = 0, VaultBytes = 0;
  uint32_t Commits = 0;
  long Peak = 0, StartRss = 0;
  // The breakdown at the highest resident sample: file data held by the indexer, the heap's blocks
  // in use and the free blocks its arenas keep resident.
  long TopRss = 0;
  int64_t TopQueued = 0;
  platform::HeapUsage TopHeap;
  double At[2] = {0, 0};  // at a quarter and at half of the files
};

// Indexes aFolder under the fresh root the caller made; false (with aError) when the cycle did
// not complete. aMarks: note the time at a quarter and half of the files as well.
bool RunEngine(const fs::path& aFolder, bool aMarks, TEngineRun& aRun, std::string& aError) {
  const int64_t expected = static_cast<int64_t>(CountFiles(aFolder));
  const int64_t marks[2] = {expected / 4, expected / 2};
  int next = 0;
  // What earlier runs and the corpus left in the heap is not the indexing's.
  platform::ReleaseFreeHeapMemory();
  ResetPeakRss();
  aRun.StartRss = RssMiB();
  {
    TRoad road;
    const auto start = Clock::now();
    road.Index(aFolder);
    // VELMORA_BENCH_TRACE=1 prints where the road stands every half second (standard error).
    const bool trace = std::getenv("VELMORA_BENCH_TRACE") != nullptr;
    int polls = 0;
    auto tick = [&] {
      const int64_t queued = road.Queued();
      const long rss = RssMiB();
      aRun.MaxQueued = std::max(aRun.MaxQueued, queued);
      ++polls;
      if (rss > aRun.TopRss || (trace && polls % 100 == 0)) {
        const platform::HeapUsage heap = platform::CurrentHeapUsage();
        if (rss > aRun.TopRss) {
          aRun.TopRss = rss;
          aRun.TopQueued = queued;
          aRun.TopHeap = heap;
        }
        if (trace && polls % 100 == 0)
          std::fprintf(stderr,
                       "%.1f s: %s, queued %lld MiB, resident %ld MiB, heap in use %llu MiB (%llu mapped), arena free "
                       "%llu MiB\n",
                       Seconds(start), road.Trace().c_str(), static_cast<long long>(queued >> 20), rss,
                       static_cast<unsigned long long>(heap.InUse >> 20),
                       static_cast<unsigned long long>(heap.Mapped >> 20),
                       static_cast<unsigned long long>(heap.ArenaFree >> 20));
      }
      if (!aMarks || next >= 2 || polls % 20 != 0) return;  // a count every 100 ms
      const int64_t stored = road.Files();
      while (next < 2 && stored >= marks[next]) aRun.At[next++] = Seconds(start);
    };
    if (!road.WaitComplete(1800, tick)) {
      aError = "the cycle did not complete within 1800 s";
      return false;
    }
    aRun.Seconds = Seconds(start);
    aRun.Faces = road.Faces();
    aRun.Files = road.Files();
    aRun.VaultBytes = road.VaultBytes();
    aRun.Commits = road.Commits();
  }
  aRun.Peak = PeakRssMiB();
  return true;
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  const size_t n = aValues.size();
  return n == 0 ? 0 : n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

// Indexes aFolder with the service's road and times the peers over it in turn, aRounds times
// (service, the two tools one after the other, the two tools 16 at a time; each timed every
// round, each service run under a fresh root named aRootName); prints a line per round and the
// minimum and median of each ratio, each line starting with aLabel. aMarks: print the time at a
// quarter and half of the files as well.
void IndexAgainstPeer(benchmark::State& aState, const std::string& aRootName, const fs::path& aFolder,
                      const char* aLabel, bool aMarks, int aRounds) {
  TPeer peer(aFolder.parent_path() / (aFolder.filename().string() + ".peer"), aFolder);
  double cacheSeconds = 0;
  std::vector<double> serialRatios, parallelRatios, engineTimes, vaultShares;
  long peak = 0;
  for (int round = 0; round < aRounds; ++round) {
    TEngineRun run;
    // What earlier steps wrote (the corpus, the last round's vault, since removed) is on the disk
    // before the service starts, so that its syncs do not wait behind those bytes; the peers only
    // read.
    vm::testing::RunCommand("sync");
    {
      TBenchRoot root(aRootName);
      if (!root.Ok) {
        aState.SkipWithError(("databases: " + root.Error).c_str());
        return;
      }
      std::string error;
      if (!RunEngine(aFolder, aMarks, run, error)) {
        aState.SkipWithError(error.c_str());
        return;
      }
    }
    // The vault's bytes over the service's time, beside dd writing and syncing as many bytes.
    const double ddSeconds =
        run.VaultBytes > 0 ? DdSyncedSeconds(aFolder.parent_path() / "dd-synced.bin", run.VaultBytes) : -1;
    const double vaultRate = run.VaultBytes / 1e6 / run.Seconds, ddRate = run.VaultBytes / 1e6 / ddSeconds;
    if (ddSeconds > 0) vaultShares.push_back(vaultRate / ddRate);
    double scanSeconds = 0, shaSeconds = 0, scanParallel = 0, shaParallel = 0;
    const int peerFaces = peer.FcScan(scanSeconds, false);
    const int parallelFaces = peer.FcScan(scanParallel, true);
    if (peerFaces < 0 || parallelFaces < 0 || !peer.Sha512sum(shaSeconds, false) ||
        !peer.Sha512sum(shaParallel, true)) {
      aState.SkipWithError("fc-scan or sha512sum failed");
      return;
    }
    if (round == 0 && !peer.FcCache(cacheSeconds)) cacheSeconds = -1;
    const double serial = scanSeconds + shaSeconds, parallel = scanParallel + shaParallel;
    serialRatios.push_back(serial / run.Seconds);
    parallelRatios.push_back(parallel / run.Seconds);
    engineTimes.push_back(run.Seconds);
    peak = std::max(peak, run.Peak);
    std::printf("%s, round %d: %lld files, %lld faces indexed in %.2f s; fc-scan (%d faces) %.2f s + sha512sum %.2f "
                "s = %.2f s (%.2fx); 16 at a time (%d faces) %.2f s + %.2f s = %.2f s (%.2fx); peak RSS %ld MiB (%ld MiB "
                "before indexing), queued file data at most %lld MiB, %u batches committed\n",
                aLabel, round + 1, static_cast<long long>(run.Files), static_cast<long long>(run.Faces), run.Seconds,
                peerFaces, scanSeconds, shaSeconds, serial, serial / run.Seconds, parallelFaces, scanParallel, shaParallel, parallel,
                parallel / run.Seconds, run.Peak, run.StartRss, static_cast<long long>(run.MaxQueued >> 20), run.Commits);
    std::printf("%s, round %d: at the highest resident sample (%ld MiB): queued file data %lld MiB, heap in use %llu "
                "MiB (%llu in blocks mapped alone), free in the arenas %llu MiB\n",
                aLabel, round + 1, run.TopRss, static_cast<long long>(run.TopQueued >> 20),
                static_cast<unsigned long long>(run.TopHeap.InUse >> 20),
                static_cast<unsigned long long>(run.TopHeap.Mapped >> 20),
                static_cast<unsigned long long>(run.TopHeap.ArenaFree >> 20));
    std::printf("%s, round %d: vault %.0f MB stored and synced at %.0f MB/s; dd conv=fdatasync of the same size "
                "%.2f s, %.0f MB/s; the vault's rate %.0f%% of dd's (target 80%%)\n",
                aLabel, round + 1, run.VaultBytes / 1e6, vaultRate, ddSeconds, ddRate,
                ddSeconds > 0 ? 100 * vaultRate / ddRate : 0.0);
    if (aMarks)
      std::printf("%s, round %d: at a quarter of the files %.2f s, at half %.2f s, all %.2f s (second half / first "
                  "half: %.2f, linear = 1.0)\n",
                  aLabel, round + 1, run.At[0], run.At[1], run.Seconds,
                  run.At[1] > 0 ? (run.Seconds - run.At[1]) / run.At[1] : 0.0);
    aState.counters["files"] = static_cast<double>(run.Files);
    aState.counters["faces"] = static_cast<double>(run.Faces);
  }
  const double serialMin = *std::min_element(serialRatios.begin(), serialRatios.end());
  const double parallelMin = *std::min_element(parallelRatios.begin(), parallelRatios.end());
  aState.SetIterationTime(Median(engineTimes));
  aState.counters["speed_vs_serial_min"] = serialMin;
  aState.counters["speed_vs_serial_median"] = Median(serialRatios);
  aState.counters["speed_vs_16_min"] = parallelMin;
  aState.counters["speed_vs_16_median"] = Median(parallelRatios);
  aState.counters["peak_rss_MiB"] = static_cast<double>(peak);
  aState.counters["vault_share_of_dd_median"] = Median(vaultShares);
  std::printf("%s: %d rounds; the peer's time over the service's: fc-scan then sha512sum min %.2fx, median %.2fx "
              "(target 2.0); the two 16 at a time min %.2fx, median %.2fx (target 1.0); peak RSS at most %ld MiB "
              "(limit 320); the vault's rate over dd's median %.0f%% (target 80%%); fc-cache %.2f s (information only)\n",
              aLabel, aRounds, serialMin, Median(serialRatios), parallelMin, Median(parallelRatios), peak,
              100 * Median(vaultShares), cacheSeconds);
}

// The rounds of each benchmark: VELMORA_BENCH_ROUNDS, else 3.
int Rounds() {
  const char* text = std::getenv("VELMORA_BENCH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 3;
  return rounds >= 1 ? rounds : 3;
}

// The folder indexed, beside the service's root so that every round's fresh root leaves it.
class TCorpusFolder {
 public:
  explicit TCorpusFolder(const std::string& aName)
      : Path(fs::temp_directory_path() / (aName + "." + std::to_string(getpid()))) {
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TCorpusFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

// A copy of /usr/share/fonts at aTarget; false (the bench skipped with the reason) when it failed.
bool CopySystemFonts(benchmark::State& aState, const fs::path& aTarget) {
  if (std::system(("cp -r /usr/share/fonts " + Quote(aTarget.string())).c_str()) == 0) return true;
  aState.SkipWithError("cannot copy /usr/share/fonts");
  return false;
}

void BM_IndexSystemFonts(benchmark::State& aState) {
  for (auto _ : aState) {
    TCorpusFolder folder("indexing_bench_corpus");
    const fs::path fonts = folder.Path / "fonts";
    if (!CopySystemFonts(aState, fonts)) return;
    IndexAgainstPeer(aState, "indexing_bench", fonts, "system fonts", false, Rounds());
  }
}
BENCHMARK(BM_IndexSystemFonts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IndexDistinctCorpus(benchmark::State& aState) {
  for (auto _ : aState) {
    TCorpusFolder folder("indexing_bench_corpus");
    const fs::path corpus = folder.Path / "corpus";
    if (vm::testing::MakeDistinctCorpus("/usr/share/fonts", corpus, 16) == 0) {
      aState.SkipWithError("no seed fonts");
      return;
    }
    IndexAgainstPeer(aState, "indexing_bench", corpus, "distinct corpus", true, Rounds());
  }
}
BENCHMARK(BM_IndexDistinctCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A root of the real service program, installed and started once (its databases at their current
// versions), with one library row for aFolder that is due to be refreshed; Error says what failed.
class TServiceRoot {
 public:
  TServiceRoot(const std::string& aName, const fs::path& aFolder)
      : Path(fs::temp_directory_path() / (aName + "." + std::to_string(getpid()))), Log(Path / "kerndale.log") {
    fs::remove_all(Path);
    fs::create_directories(Path);
    if (vm::testing::RunCommand(Environment() + " " + Quote(VELMORA_KERNDALE) + " /install /silent >/dev/null 2>&1; echo $?")
            .rfind("0", 0) != 0) {
      Error = "install failed";
      return;
    }
    {
      const auto service = Start();
      const bool running = WaitForLog("----- RUNNING -----", 120);
      if (!benchservice::StopService(*service) || !running) {
        Error = "the first start failed; see " + Log.string();
        return;
      }
    }
    for (const auto& e : fs::recursive_directory_iterator(Path))
      if (e.path().filename() == "fonts.db3") Database = e.path();
    const std::string row = "INSERT INTO library (path, recursive, flags, provider, forcerefresh, interval) VALUES (" +
                            Quote(aFolder.string() + "/") + ", '-', 3, 'F', 'Y', 0);";
    if (Database.empty() || vm::testing::RunCommand("sqlite3 " + Quote(Database.string()) + " " + Quote(row) +
                                                   " >/dev/null 2>&1; echo $?").rfind("0", 0) != 0) {
      Error = "the library row could not be written";
      return;
    }
  }
  ~TServiceRoot() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  std::unique_ptr<vm::testing::TestProcess> Start() const {
    vm::testing::TestProcess::Options options;
    options.outputFile = "/dev/null";
    options.errorFile = Log.string();
    options.environment = {"VELMORA_ROOT=" + Path.string()};
    return std::make_unique<vm::testing::TestProcess>(std::vector<std::string>{VELMORA_KERNDALE, "/foreground"},
                                                      options);
  }
  // The files the service's database holds a row for, or -1.
  int64_t Files() const {
    const std::string out = vm::testing::RunCommand(
        "sqlite3 -cmd '.timeout 20000' " + Quote(Database.string()) +
        " 'SELECT (SELECT COUNT(*) FROM resources) + (SELECT COUNT(*) FROM resources_error);' 2>/dev/null");
    char* end = nullptr;
    const long long n = std::strtoll(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : n;
  }
  fs::path Path, Log, Database;
  std::string Error;

 private:
  std::string Environment() const { return "VELMORA_ROOT=" + Quote(Path.string()); }
  bool WaitForLog(const std::string& aLine, int aSeconds) const {
    const auto start = Clock::now();
    while (Seconds(start) < aSeconds) {
      std::ifstream in(Log);
      for (std::string line; std::getline(in, line);)
        if (line.find(aLine) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

void BM_IndexSystemFontsFromStart(benchmark::State& aState) {
  for (auto _ : aState) {
    TCorpusFolder folder("indexing_bench_corpus");
    const fs::path fonts = folder.Path / "fonts";
    if (!CopySystemFonts(aState, fonts)) return;
    // The files the service takes, as its locator picks them: those of a font format's extension
    // and PostScript outlines; each gets a row.
    int64_t expected = 0;
    for (const auto& e : fs::recursive_directory_iterator(fonts)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() &&
          (IsRegisteredFontExtension(LowerCaseAscii(e.path().extension().string())) || IsPostScriptOutlineName(name)))
        ++expected;
    }
    TPeer peer(folder.Path / "fonts.peer", fonts);
    std::vector<double> ratios, times;
    for (int round = 0; round < Rounds(); ++round) {
      TServiceRoot root("indexing_bench.service", fonts);
      if (!root.Error.empty()) {
        aState.SkipWithError(root.Error.c_str());
        return;
      }
      vm::testing::RunCommand("sync");
      const auto start = Clock::now();
      const auto service = root.Start();
      int64_t files = 0;
      while ((files = root.Files()) < expected && Seconds(start) < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const double seconds = Seconds(start);
      const bool stopped = benchservice::StopService(*service);
      if (files < expected || !stopped) {
        aState.SkipWithError(("the service did not index the copy or did not stop cleanly; see " + root.Log.string()).c_str());
        return;
      }
      double scanSeconds = 0, shaSeconds = 0;
      if (peer.FcScan(scanSeconds, false) < 0 || !peer.Sha512sum(shaSeconds, false)) {
        aState.SkipWithError("fc-scan or sha512sum failed");
        return;
      }
      const double serial = scanSeconds + shaSeconds;
      ratios.push_back(serial / seconds);
      times.push_back(seconds);
      std::printf("system fonts from the service's start, round %d: %lld files indexed in %.2f s from the program's "
                  "start; fc-scan %.2f s + sha512sum %.2f s = %.2f s (%.2fx)\n",
                  round + 1, static_cast<long long>(files), seconds, scanSeconds, shaSeconds, serial, serial / seconds);
    }
    aState.SetIterationTime(Median(times));
    aState.counters["speed_vs_serial_min"] = *std::min_element(ratios.begin(), ratios.end());
    aState.counters["speed_vs_serial_median"] = Median(ratios);
    std::printf("system fonts from the service's start: %d rounds; the peer's time over the service's: fc-scan then "
                "sha512sum min %.2fx, median %.2fx (target 1.5)\n",
                Rounds(), *std::min_element(ratios.begin(), ratios.end()), Median(ratios));
  }
}
BENCHMARK(BM_IndexSystemFontsFromStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
