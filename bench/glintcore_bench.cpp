// Round trips of a small request through the client library against a real `kerndale`, beside a
// raw Unix-socket echo measured in the same run, with the ratio printed at the end:
//   - BM_GlintRoundTrips/threads:N (N = 1, 8, 64): N threads share one client of the built
//     libglintcore.so (loaded with dlopen, its exports bound by name) and each asks the cycle
//     manager node for its report (CINF, answered with IRDY) and waits for its own answer, again
//     and again. The cycle node is used because its requests carry ids and callbacks: every
//     caller waits for its own answer, which the settings node's GSET (one store per node, no
//     request id) cannot give.
//   - BM_RawEcho/threads:N: N threads, each with its own Unix socket connection to an echo
//     thread, a 64-byte message framed with a 4-byte length, as the pipe frames packets.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/cyclemanager.h"
#include "clientlib/tests/servicehost.h"
#include "platform/dynlib.h"

using namespace vm;

namespace {

std::mutex gRateLock;
std::map<std::string, double> gRate;  // round trips per second by benchmark and thread count

// A signal one waiter waits on.
struct TSignal {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  void Set() {
    {
      std::lock_guard g(lock);
      done = true;
    }
    cv.notify_one();
  }
  bool Wait() {
    std::unique_lock g(lock);
    const bool ok = cv.wait_for(g, std::chrono::seconds(30), [&] { return done; });
    done = false;
    return ok;
  }
};

class THost final : public glinttest::TGlintHostBase {
 public:
  void IOnReadyToRock() override { ready.Set(); }
  TSignal ready;
};

// The service on the bench's root and one connected client of the library.
struct TGlintSession {
  THost host;
  platform::DynLibHandle library = nullptr;
  IVMKDSClient* client = nullptr;
  IGlintCycleManager* cycle = nullptr;
  std::string error;

  TGlintSession() {
    error = glinttest::StartKerndale();
    if (!error.empty()) return;
    library = platform::LoadDynamicLibrary(VELMORA_GLINTCORE, error);
    if (!library) return;
    auto getClient = reinterpret_cast<TGetClientInterface>(platform::FindDynamicSymbol(library, "GetClientInterface"));
    if (!getClient) {
      error = "an export is missing";
      return;
    }
    const TGlintClientIdentRecord record = glinttest::HostRecord();
    if (getClient(&record, &host, &client) != kGlintClientCreated) {
      error = "no client";
      return;
    }
    if (const int32_t connect = client->Connect(); connect != kGlintConnectOk) {
      error = "no connection (" + std::to_string(connect) + ")";
      return;
    }
    if (!host.ready.Wait()) {
      error = "the service did not report ready";
      return;
    }
    if (!client->GetInterface(IID_IGlintCycleManager, reinterpret_cast<void**>(&cycle))) error = "no cycle manager";
  }
  ~TGlintSession() {
    if (cycle) cycle->Release();
    if (client) {
      TSignal stopped;
      client->Disconnect([](void* aSignal) { static_cast<TSignal*>(aSignal)->Set(); }, &stopped);
      stopped.Wait();
      client->Release();
    }
    glinttest::StopKerndale();
  }
};

std::unique_ptr<TGlintSession> gSession;
std::once_flag gSessionOnce;

// Per benchmark run: the round trips of all threads and the longest thread's time.
struct TTally {
  std::mutex lock;
  int64_t count = 0;
  double seconds = 0;
  void Add(int64_t aCount, double aSeconds) {
    std::lock_guard g(lock);
    count += aCount;
    seconds = std::max(seconds, aSeconds);
  }
  void Publish(const std::string& aName) {
    std::lock_guard g(lock);
    if (seconds > 0) {
      std::lock_guard r(gRateLock);
      gRate[aName] = static_cast<double>(count) / seconds;
    }
    count = 0;
    seconds = 0;
  }
};

TTally gGlintTally;
std::atomic<int> gGlintDone{0};

void BM_GlintRoundTrips(benchmark::State& state) {
  std::call_once(gSessionOnce, [] { gSession = std::make_unique<TGlintSession>(); });
  if (!gSession->error.empty()) {
    state.SkipWithError(gSession->error.c_str());
    return;
  }
  TSignal answered;
  auto onInfo = [](void* aSignal, int32_t, const void*, int32_t) { static_cast<TSignal*>(aSignal)->Set(); };
  int64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gSession->cycle->IRequestCycleInfo(onInfo, &answered);
    if (!answered.Wait()) {
      state.SkipWithError("an answer did not come");
      break;
    }
    ++count;
  }
  gGlintTally.Add(count, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (++gGlintDone == state.threads()) {
    gGlintDone = 0;
    gGlintTally.Publish("glint/" + std::to_string(state.threads()));
  }
  state.SetItemsProcessed(count);
}
BENCHMARK(BM_GlintRoundTrips)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// One echo connection: a socket pair whose far end an echo thread serves.
struct TEchoLink {
  int near = -1, far = -1;
  std::thread echo;
  TEchoLink() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    near = fds[0];
    far = fds[1];
    echo = std::thread([fd = far] {
      char buffer[4 + 64];
      for (;;) {
        if (!ReadAll(fd, buffer, sizeof buffer) || !WriteAll(fd, buffer, sizeof buffer)) return;
      }
    });
  }
  ~TEchoLink() {
    if (near >= 0) shutdown(near, SHUT_RDWR);
    if (echo.joinable()) echo.join();
    if (near >= 0) close(near);
    if (far >= 0) close(far);
  }
  static bool ReadAll(int aFd, char* aBuffer, size_t aSize) {
    for (size_t got = 0; got < aSize;) {
      const ssize_t n = read(aFd, aBuffer + got, aSize - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  static bool WriteAll(int aFd, const char* aBuffer, size_t aSize) {
    for (size_t put = 0; put < aSize;) {
      const ssize_t n = write(aFd, aBuffer + put, aSize - put);
      if (n <= 0) return false;
      put += static_cast<size_t>(n);
    }
    return true;
  }
};

TTally gRawTally;
std::atomic<int> gRawDone{0};

void BM_RawEcho(benchmark::State& state) {
  TEchoLink link;
  char message[4 + 64] = {64, 0, 0, 0};
  int64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!TEchoLink::WriteAll(link.near, message, sizeof message) || !TEchoLink::ReadAll(link.near, message, sizeof message)) {
      state.SkipWithError("the echo broke");
      break;
    }
    ++count;
  }
  gRawTally.Add(count, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (++gRawDone == state.threads()) {
    gRawDone = 0;
    gRawTally.Publish("raw/" + std::to_string(state.threads()));
  }
  state.SetItemsProcessed(count);
}
BENCHMARK(BM_RawEcho)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

void PrintSummary() {
  std::lock_guard g(gRateLock);
  std::printf("\nRound trips per second, library (CINF through libglintcore.so to kerndale) against raw echo:\n");
  for (int n : {1, 8, 64}) {
    const double glint = gRate.count("glint/" + std::to_string(n)) ? gRate["glint/" + std::to_string(n)] : 0;
    const double raw = gRate.count("raw/" + std::to_string(n)) ? gRate["raw/" + std::to_string(n)] : 0;
    if (glint > 0 && raw > 0)
      std::printf("  %2d threads: library %.0f rt/s, raw %.0f rt/s: %.1f%% of raw\n", n, glint, raw, 100 * glint / raw);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The service and its pipe live under a root of the bench's own.
  bool ownRoot = false;
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("VELMORA_ROOT", tmpl.c_str(), 1);
      ownRoot = true;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  gSession.reset();
  PrintSummary();
  benchmark::Shutdown();
  if (ownRoot) {
    std::error_code ec;
    std::filesystem::remove_all(std::getenv("VELMORA_ROOT"), ec);
  }
  return 0;
}
