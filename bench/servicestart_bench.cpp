// The service program's start and stop: the time from starting `kerndale /foreground` until a
// client on the command pipe is told scReady, on an empty root (targets: at most 100 ms) and with a
// main database of 100,000 font rows (at most 250 ms), and the time from SIGTERM until the process
// has ended with those rows. Each runs the real program under a root of its own (installed and
// started once, the full one then filled through the sqlite3 program).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchservice.h"
#include "common/threading/threadex.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/status.h"
#include "platform/sysinfo.h"

using namespace vm;
namespace fs = std::filesystem;

namespace {

constexpr int kFontRows = 100000;
using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& aText) { return "'" + aText + "'"; }

// The machine's load average over the last minute (-1 when it cannot be read).
double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  if (!(in >> load)) return -1;
  return load;
}

// A root of the bench, installed (and filled) once; aName tells the roots apart.
struct TBenchRoot {
  fs::path Root;
  fs::path Log;
  bool Ok = false;
  std::string Error;

  explicit TBenchRoot(const std::string& aName) {
    Root = fs::temp_directory_path() / ("servicestart_bench." + aName + "." + std::to_string(platform::CurrentProcessId()));
    fs::create_directories(Root);
    Log = Root / "kerndale.log";
  }
  ~TBenchRoot() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  // The service started from here on, and this program's pipe client, use this root.
  void Use() const { setenv("VELMORA_ROOT", Root.c_str(), 1); }
};

TBenchRoot& FullRoot() {
  static TBenchRoot root("full");
  return root;
}
TBenchRoot& EmptyRoot() {
  static TBenchRoot root("empty");
  return root;
}
TBenchRoot* gCurrent = &FullRoot();
TBenchRoot& BenchRoot() { return *gCurrent; }

using Service = std::unique_ptr<testing::TestProcess>;

Service StartService() { return benchservice::StartService(VELMORA_KERNDALE, BenchRoot().Log.string()); }

bool StopService(const Service& aService) { return benchservice::StopService(*aService); }

// Connects to the command pipe again and again until the service says scReady (true) or the time
// is up (false). A client that connects too early is told scStarting and dropped, as every client.
bool WaitForReady(int aSeconds = 120) {
  const auto deadline = Clock::now() + std::chrono::seconds(aSeconds);
  auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
  auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Bench", TVMKDSGuidBytes{});
  while (Clock::now() < deadline) {
    std::unique_ptr<TVMKDSCommandSocket> socket;
    try {
      socket = TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName));
    } catch (const std::exception&) {
      socket.reset();
    }
    if (!socket) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    std::mutex lock;  // guards status
    std::atomic<bool> answered{false};
    uint32_t status = scUninitialized;
    auto router = TThreadEx::Create<TVMKDSCommandRouter>(false, 1, 0);
    router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    router->OnRouterStatus = [&](uint32_t aStatus, uint32_t, const std::string&) {
      std::lock_guard g(lock);
      status = aStatus;
      answered = true;
    };
    router->AddSocket(std::move(socket));
    while (!answered && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    router.reset();
    std::lock_guard g(lock);
    if (status == scReady) return true;
    if (status == scFatalError) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Install and one start that upgrades the databases (and makes the vault); then, unless
// aEmpty, the font rows. The root is the current one from here on.
bool PrepareRoot(bool aEmpty) {
  gCurrent = aEmpty ? &EmptyRoot() : &FullRoot();
  TBenchRoot& root = BenchRoot();
  root.Use();
  if (root.Ok) return true;
  const std::string install = Quote(VELMORA_KERNDALE) + " /install /silent >/dev/null 2>&1";
  if (std::system(install.c_str()) != 0) {
    root.Error = "install failed";
    return false;
  }
  const Service service = StartService();
  const bool ready = WaitForReady();
  if (!StopService(service) || !ready) {
    root.Error = "the first start failed; see " + root.Log.string();
    return false;
  }
  if (aEmpty) {
    root.Ok = true;
    return true;
  }
  fs::path db;
  for (const auto& e : fs::recursive_directory_iterator(root.Root)) {
    if (e.path().filename() == "fonts.db3") db = e.path();
  }
  const std::string sql =
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFontRows) +
      ") INSERT INTO fonts (collection_id, resource_id, available, installed, loaded, vault_id, used, changes) "
      "SELECT i / 4, i, CASE WHEN i % 50 = 0 THEN 'N' ELSE 'Y' END, CASE WHEN i % 7 = 0 THEN 'Y' ELSE 'N' END, "
      "CASE WHEN i % 11 = 0 THEN 'Y' ELSE 'N' END, i, 1700000000 + i * 37, i % 5 FROM n; COMMIT;";
  const std::string fill = "sqlite3 " + Quote(db.string()) + " \"" + sql + "\"";
  if (db.empty() || std::system(fill.c_str()) != 0) {
    root.Error = "filling the fonts table failed";
    return false;
  }
  root.Ok = true;
  return true;
}

// From the start to scReady, on the empty root (aState.range(0) == 0) or with the font rows.
void BM_StartToReady(benchmark::State& aState) {
  const bool empty = aState.range(0) == 0;
  if (!PrepareRoot(empty)) {
    aState.SkipWithError(BenchRoot().Error.c_str());
    return;
  }
  std::vector<double> times;
  for (auto _ : aState) {
    const auto before = Clock::now();
    const Service service = StartService();
    const bool ready = WaitForReady();
    const auto took = Clock::now() - before;
    const bool stopped = StopService(service);
    if (!ready || !stopped) {
      aState.SkipWithError("the service did not become ready or did not stop cleanly");
      break;
    }
    aState.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  aState.counters["font_rows"] = empty ? 0 : kFontRows;
  aState.counters["target_ms"] = empty ? 100 : 250;
  // The spread of the runs and how busy the machine was, for reading the mean above.
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    aState.counters["min_ms"] = times.front();
    aState.counters["median_ms"] = times[times.size() / 2];
    aState.counters["max_ms"] = times.back();
  }
  aState.counters["load1"] = LoadAverage();
}
BENCHMARK(BM_StartToReady)->Arg(0)->Arg(kFontRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SigtermToExit(benchmark::State& aState) {
  if (!PrepareRoot(false)) {
    aState.SkipWithError(BenchRoot().Error.c_str());
    return;
  }
  for (auto _ : aState) {
    const Service service = StartService();
    if (!WaitForReady()) {
      StopService(service);
      aState.SkipWithError("the service did not become ready");
      break;
    }
    const auto before = Clock::now();
    const bool stopped = StopService(service);
    const auto took = Clock::now() - before;
    if (!stopped) {
      aState.SkipWithError("the service did not stop cleanly");
      break;
    }
    aState.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  aState.counters["font_rows"] = kFontRows;
}
BENCHMARK(BM_SigtermToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
