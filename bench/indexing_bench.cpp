// The indexing road over real folders, from an empty database until the cycle is complete: the
// file-system locator, the pre-indexer, the resource grabber, the indexer pool with its storage,
// the resource manager and the vault (every file hashed, analysed, stored and archived).
//
// BM_IndexSystemFonts indexes a private copy of everything under /usr/share/fonts and, in the same
// run, times `fc-cache --really-force` over the same copy with a configuration and cache folder of
// its own; it prints both rates in faces per second and their ratio (target: 2x fc-cache).
// BM_IndexGeneratedCorpus indexes 20,000 distinct font files (copies of small real fonts, each
// made distinct by the creation date in its 'head' table, checksums fixed) and prints the time at
// 5,000, 10,000 and 20,000 stored files with the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

#include "common/threading/mrewsync.h"
#include "platform/testsupport/fontcorpus.h"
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
using vm::testing::MakeDistinctFont;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Quote(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double Seconds(Clock::time_point aFrom) { return std::chrono::duration<double>(Clock::now() - aFrom).count(); }

long PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A root of its own with the service's databases at their current versions.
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
           ", indexer idle " + std::to_string(fIndexer->Pool().Idle()) + ", cycle active " +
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
  // File data read and waiting for the indexer (held under the memory brake).
  int64_t Queued() { return fIndexer->Pool().QueuedSize(); }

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

// fc-cache over aFolder with a configuration and cache folder of its own; its time in seconds, or
// a negative value when it failed.
double TimeFcCache(const fs::path& aWork, const fs::path& aFolder) {
  const fs::path cache = aWork / "fc-cache";
  fs::create_directories(cache);
  const fs::path conf = aWork / "fonts.conf";
  {
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << aFolder.string() << "</dir>\n  <cachedir>" << cache.string() << "</cachedir>\n</fontconfig>\n";
  }
  const std::string command = "FONTCONFIG_FILE=" + Quote(conf.string()) + " fc-cache --really-force " +
                              Quote(aFolder.string()) + " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(start);
  return status == 0 ? seconds : -1;
}

int FcFaces(const fs::path& aWork, const fs::path& aFolder) {
  const std::string command = "FONTCONFIG_FILE=" + Quote((aWork / "fonts.conf").string()) + " fc-list --format '%{file}\\n' | grep -c " +
                              Quote("^" + aFolder.string());
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  int count = -1;
  if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

void BM_IndexSystemFonts(benchmark::State& aState) {
  for (auto _ : aState) {
    TBenchRoot root("indexing_bench");
    if (!root.Ok) {
      aState.SkipWithError(("databases: " + root.Error).c_str());
      return;
    }
    const fs::path fonts = root.Path / "fonts";
    if (std::system(("cp -r /usr/share/fonts " + Quote(fonts.string())).c_str()) != 0) {
      aState.SkipWithError("cannot copy /usr/share/fonts");
      return;
    }
    const double fcSeconds = TimeFcCache(root.Path, fonts);
    const int fcFaces = FcFaces(root.Path, fonts);
    double seconds = 0;
    int64_t faces = 0, files = 0;
    {
      TRoad road;
      const auto start = Clock::now();
      road.Index(fonts);
      // VELMORA_BENCH_TRACE=1 prints where the road stands every half second (standard error).
      const bool trace = std::getenv("VELMORA_BENCH_TRACE") != nullptr;
      int polls = 0;
      auto tick = [&] {
        if (trace && ++polls % 100 == 0) std::fprintf(stderr, "%.1f s: %s\n", Seconds(start), road.Trace().c_str());
      };
      if (!road.WaitComplete(600, tick)) {
        aState.SkipWithError("the cycle did not complete within 600 s");
        return;
      }
      seconds = Seconds(start);
      faces = road.Faces();
      files = road.Files();
    }
    aState.SetIterationTime(seconds);
    const double rate = faces / seconds;
    const double fcRate = fcSeconds > 0 ? fcFaces / fcSeconds : 0;
    aState.counters["files"] = static_cast<double>(files);
    aState.counters["faces"] = static_cast<double>(faces);
    aState.counters["faces_per_s"] = rate;
    aState.counters["fc_faces"] = fcFaces;
    aState.counters["fc_faces_per_s"] = fcRate;
    const double ratio = fcRate > 0 ? rate / fcRate : 0;
    aState.counters["speed_vs_fc_cache"] = ratio;
    aState.counters["peak_rss_MiB"] = static_cast<double>(PeakRssMiB());
    std::printf("indexing: %lld files, %lld faces in %.2f s (%.0f faces/s); fc-cache: %d faces in %.2f s (%.0f faces/s);"
                " %.2fx fc-cache (target 2x, goal 3x)\n",
                static_cast<long long>(files), static_cast<long long>(faces), seconds, rate, fcFaces, fcSeconds, fcRate,
                ratio);
  }
}
BENCHMARK(BM_IndexSystemFonts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IndexGeneratedCorpus(benchmark::State& aState) {
  constexpr int kFiles = 20000;
  for (auto _ : aState) {
    TBenchRoot root("indexing_corpus_bench");
    if (!root.Ok) {
      aState.SkipWithError(("databases: " + root.Error).c_str());
      return;
    }
    // Small TrueType and OpenType fonts of the system as the seeds.
    std::vector<std::string> seeds;
    for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts")) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".ttf" && ext != ".otf") || e.file_size() > 64 * 1024) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!MakeDistinctFont(data, 1).empty()) seeds.push_back(std::move(data));
    }
    if (seeds.empty()) {
      aState.SkipWithError("no seed fonts");
      return;
    }
    const fs::path corpus = root.Path / "corpus";
    for (int i = 0; i < kFiles; ++i) {
      const fs::path folder = corpus / ("f" + std::to_string(i / 500));
      if (i % 500 == 0) fs::create_directories(folder);
      std::ofstream(folder / ("font" + std::to_string(i) + ".ttf"), std::ios::binary)
          << MakeDistinctFont(seeds[i % seeds.size()], 0x10000u + static_cast<uint32_t>(i));
    }
    TRoad road;
    const int marks[] = {5000, 10000, 20000};
    double at[3] = {0, 0, 0};
    int next = 0;
    int64_t files = 0;
    const auto start = Clock::now();
    road.Index(corpus);
    int64_t maxQueued = 0;
    int polls = 0;
    auto tick = [&] {
      maxQueued = std::max(maxQueued, road.Queued());
      if (++polls % 20 != 0 || next >= 3) return;  // a count every 100 ms
      files = road.Files();
      while (next < 3 && files >= marks[next]) at[next++] = Seconds(start);
    };
    if (!road.WaitComplete(1800, tick)) {
      aState.SkipWithError("the cycle did not complete within 1800 s");
      return;
    }
    const double seconds = Seconds(start);
    files = road.Files();
    while (next < 3 && files >= marks[next]) at[next++] = seconds;
    aState.SetIterationTime(seconds);
    for (int i = 0; i < 3; ++i) aState.counters["s_at_" + std::to_string(marks[i])] = at[i];
    aState.counters["files"] = static_cast<double>(files);
    aState.counters["faces"] = static_cast<double>(road.Faces());
    aState.counters["peak_rss_MiB"] = static_cast<double>(PeakRssMiB());
    aState.counters["max_queued_MiB"] = static_cast<double>(maxQueued >> 20);
    std::printf("corpus: %lld files stored in %.2f s; at 5,000: %.2f s, 10,000: %.2f s, 20,000: %.2f s "
                "(second half / first half: %.2f, linear = 1.0); queued file data at most %lld MiB (brake 256 MiB), "
                "peak RSS %ld MiB\n",
                static_cast<long long>(files), seconds, at[0], at[1], at[2],
                at[1] > 0 ? (at[2] - at[1]) / at[1] : 0.0, static_cast<long long>(maxQueued >> 20), PeakRssMiB());
  }
}
BENCHMARK(BM_IndexGeneratedCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
